// SIMD kernels of the scaler: SSE2 (every x86-64) and AVX2 (compiled with a target attribute and
// chosen at run time), computing exactly what resample_scalar.cpp computes. All sums are exact
// 32-bit integer sums, so the order in which pmaddwd pairs the taps does not change the result.
#include <cstdint>
#include <cstring>

#include "resample_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PICTAVO_RESAMPLE_X86 1
#endif

namespace pictavo::imaging::resample_detail {

#ifdef PICTAVO_RESAMPLE_X86
namespace {

constexpr int kHGroup = 4;  // horizontal taps per step: four pixels, one 16-byte load

// Two rows of 4 pixels as 16-bit BGRA (lo: pixels 0,1; hi: pixels 2,3) become the pmaddwd pairs
// (p0, p2) and (p1, p3) of each channel.
inline void HorizontalStep(__m128i lo, __m128i hi, const std::int16_t* w, __m128i& acc) {
    const __m128i a = _mm_unpacklo_epi16(lo, hi);  // b0 b2 g0 g2 r0 r2 a0 a2
    const __m128i b = _mm_unpackhi_epi16(lo, hi);  // b1 b3 g1 g3 r1 r3 a1 a3
    // Loads this step's four int16 weights; after the shuffle the low 32-bit words are (w0,w2) and
    // (w1,w3), which match the pixel pairs held in a and b.
    __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w));
    wv = _mm_shufflelo_epi16(wv, _MM_SHUFFLE(3, 1, 2, 0));  // w0 w2 w1 w3
    // Broadcasting (w0,w2) makes each 32-bit result b0*w0 + b2*w2, and likewise for the other
    // channels; the second madd adds the pixel 1 and 3 terms, so acc gains all four taps per
    // channel.
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a, _mm_shuffle_epi32(wv, 0x00)));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(b, _mm_shuffle_epi32(wv, 0x55)));
}

// Each step loads 16 bytes (four pixels) and widens them to 16 bits against zero. The loop covers
// all t.stride weights of the output in groups of kHGroup, so it reads t.stride pixels from
// t.start[o] on.
void HorizontalOpaqueSse2(const std::uint8_t* src, std::int16_t* dst, const Taps& t) {
    const __m128i zero = _mm_setzero_si128();
    // This is half of the final divisor: adding it before the arithmetic shift rounds to nearest,
    // with ties going up. For example, a shift of 8 would add 128.
    const __m128i bias = _mm_set1_epi32(1 << (kWeightBits - kFracBits - 1));
    for (int o = 0; o < t.count; ++o) {
        const std::uint8_t* p = src + 4 * static_cast<std::size_t>(t.start[o]);
        const std::int16_t* w = t.w.data() + static_cast<std::size_t>(o) * t.stride;
        __m128i acc = zero;
        for (int k = 0; k < t.stride; k += kHGroup) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
            HorizontalStep(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero), w + k, acc);
        }
        acc = _mm_srai_epi32(_mm_add_epi32(acc, bias), kWeightBits - kFracBits);
        // packs saturates each channel's 32-bit result to int16; only the low 8 bytes, this
        // output's four samples, are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * o), _mm_packs_epi32(acc, acc));
    }
}

// Samples are already 16-bit, so four pixels take two 16-byte loads, at 4*k and 4*k + 8, and the
// result shifts by the full kWeightBits.
void HorizontalPremulSse2(const std::int16_t* src, std::int16_t* dst, const Taps& t) {
    const __m128i bias = _mm_set1_epi32(1 << (kWeightBits - 1));
    for (int o = 0; o < t.count; ++o) {
        const std::int16_t* p = src + 4 * static_cast<std::size_t>(t.start[o]);
        const std::int16_t* w = t.w.data() + static_cast<std::size_t>(o) * t.stride;
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < t.stride; k += kHGroup) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k + 8));
            HorizontalStep(lo, hi, w + k, acc);
        }
        acc = _mm_srai_epi32(_mm_add_epi32(acc, bias), kWeightBits);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * o), _mm_packs_epi32(acc, acc));
    }
}

// Sums 8 samples of n rows into two 4 x int32 accumulators, two rows per pmaddwd.
inline void VerticalSums(const std::int16_t* const* rows, const std::int32_t* pairs, int n, int e,
                         __m128i& lo, __m128i& hi) {
    lo = _mm_setzero_si128();
    hi = _mm_setzero_si128();
    int k = 0;
    // Unpack interleaves the two rows sample by sample, so madd multiplies the low 16 bits of
    // pairs[k / 2] with rows[k] and the high 16 bits with rows[k + 1]. lo collects samples e..e+3
    // and hi collects e+4..e+7.
    for (; k + 2 <= n; k += 2) {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + e));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + e));
        const __m128i w = _mm_set1_epi32(pairs[k / 2]);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(r0, r1), w));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(r0, r1), w));
    }
    // With an odd n, the last row is paired with zeros, so the high half of its pairs entry adds
    // nothing. For example, n = 5 runs the loop for rows 0-1 and 2-3, then this step for row 4
    // with pairs[2].
    if (k < n) {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + e));
        const __m128i z = _mm_setzero_si128();
        const __m128i w = _mm_set1_epi32(pairs[k / 2]);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(r0, z), w));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(r0, z), w));
    }
}

// This scalar tail uses the plain int16 weights. It sums in the same 32-bit integer arithmetic as
// the vector path, so a sample gets the same exact sum whichever path handles it.
inline std::int32_t VerticalSum(const std::int16_t* const* rows, const std::int16_t* w, int n,
                                int e) {
    std::int32_t sum = 0;
    for (int k = 0; k < n; ++k) sum += w[k] * rows[k][e];
    return sum;
}

// From sample `e` on (the AVX2 loop hands its remainder here).
void VerticalOpaqueFrom(const std::int16_t* const* rows, const std::int16_t* w,
                        const std::int32_t* pairs, int n, int e, int elems, std::uint8_t* dst) {
    // One rounding shift removes both the weight scale and the fractional bits of the intermediate
    // samples.
    constexpr int shift = kWeightBits + kFracBits;
    const __m128i bias = _mm_set1_epi32(1 << (shift - 1));
    // OR-ing 0xFF000000 into each 32-bit group sets byte 3 of every pixel to 255, as the scalar
    // tail does. This lines up only when e is a multiple of 4, and the callers here pass 0 or a
    // multiple of 16.
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; e + 8 <= elems; e += 8) {
        __m128i lo, hi;
        VerticalSums(rows, pairs, n, e, lo, hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, bias), shift);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, bias), shift);
        // packs narrows to int16 with saturation, then packus narrows to unsigned bytes clamped to
        // 0..255. The low 8 bytes hold samples e..e+7, the only ones stored.
        __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
        bytes = _mm_or_si128(bytes, opaque);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + e), bytes);
    }
    // Handles up to 7 remaining samples; for example, elems = 10 leaves e = 8 and 9 for this loop.
    for (; e < elems; ++e) dst[e] = (e & 3) == 3 ? 255 : ToByte(VerticalSum(rows, w, n, e));
}

void VerticalPremulFrom(const std::int16_t* const* rows, const std::int16_t* w,
                        const std::int32_t* pairs, int n, int e, int elems, std::int16_t* dst) {
    const __m128i bias = _mm_set1_epi32(1 << (kWeightBits - 1));
    const __m128i top = _mm_set1_epi16(kPremulMax);
    for (; e + 8 <= elems; e += 8) {
        __m128i lo, hi;
        VerticalSums(rows, pairs, n, e, lo, hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, bias), kWeightBits);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, bias), kWeightBits);
        __m128i v = _mm_packs_epi32(lo, hi);
        // Results are clamped to 0..kPremulMax before the 16-byte store of samples e..e+7.
        v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + e), v);
    }
    for (; e < elems; ++e) dst[e] = ToPremul(VerticalSum(rows, w, n, e));
}

// The SSE2 entry points start at sample 0, while the AVX2 kernels call the same routines to finish
// their remainder.
void VerticalOpaqueSse2(const std::int16_t* const* rows, const std::int16_t* w,
                        const std::int32_t* pairs, int n, int elems, std::uint8_t* dst) {
    VerticalOpaqueFrom(rows, w, pairs, n, 0, elems, dst);
}

void VerticalPremulSse2(const std::int16_t* const* rows, const std::int16_t* w,
                        const std::int32_t* pairs, int n, int elems, std::int16_t* dst) {
    VerticalPremulFrom(rows, w, pairs, n, 0, elems, dst);
}

// Premultiplies 2 pixels held as 16-bit BGRA.
inline __m128i Premultiply2(__m128i px) {
    // Selects word 3 of each pixel, its alpha, so that it is kept apart from the premultiplied
    // colour words.
    const __m128i alphaMask = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i factor = _mm_set1_epi16(16448);
    // Copies each pixel's alpha word over all four of its words, so the multiply below forms c * a
    // per channel.
    __m128i a = _mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i x = _mm_mullo_epi16(px, a);  // c * a fits in 16 unsigned bits
    // (x * 16448 + 2^15) >> 16: the high half plus the carry of the rounding bias.
    const __m128i q =
        _mm_add_epi16(_mm_mulhi_epu16(x, factor), _mm_srli_epi16(_mm_mullo_epi16(x, factor), 15));
    // The alpha word is not premultiplied but shifted left by kFracBits, as the scalar code stores
    // it; the q computed for it is dropped by the mask.
    const __m128i alpha = _mm_slli_epi16(px, kFracBits);
    return _mm_or_si128(_mm_andnot_si128(alphaMask, q), _mm_and_si128(alphaMask, alpha));
}

// Each iteration handles sixteen bytes, four pixels: the low and high eight bytes each widen to
// two pixels and fill 16 bytes of output. Fewer than four remaining pixels take the scalar loop.
void PremultiplySse2(const std::uint8_t* bgra, std::int16_t* dst, int pixels) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         Premultiply2(_mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 8),
                         Premultiply2(_mm_unpackhi_epi8(v, zero)));
    }
    for (; i < pixels; ++i) {
        const std::uint32_t a = bgra[4 * i + 3];
        for (int c = 0; c < 3; ++c) dst[4 * i + c] = Premultiply(bgra[4 * i + c], a);
        dst[4 * i + 3] = static_cast<std::int16_t>(a << kFracBits);
    }
}

// ---- AVX2: the horizontal pass eight taps per step (four per 128-bit lane), with the weights
// laid out once per scale so that the loop does no weight shuffles; the vertical pass 16 samples
// at a time. Unpack and pack work within lanes, so they undo each other.

#define PICTAVO_AVX2 __attribute__((target("avx2")))

constexpr int kAvx2HGroup = 8;

// Per output and step of 8 taps, two vectors of weight pairs d_j = (w_2j, w_2j+1):
// [d0 x4 | d2 x4] for the pixel pairs (0,1) and (4,5), [d1 x4 | d3 x4] for (2,3) and (6,7).
void PrepareHorizontalAvx2(Taps& t) {
    // Only whole groups of 8 taps are laid out, stride / 8 of them per output, each taking 16
    // int32 (two 256-bit vectors).
    const int steps = t.stride / kAvx2HGroup;
    t.packed.assign(static_cast<std::size_t>(t.count) * steps * 16, 0);
    std::int32_t* out = t.packed.data();
    for (int o = 0; o < t.count; ++o)
        for (int s = 0; s < steps; ++s) {
            const std::int16_t* w = t.w.data() + static_cast<std::size_t>(o) * t.stride + 8 * s;
            std::int32_t d[4];
            // Each d[j] holds w[2j] in its low 16 bits and w[2j+1] in its high 16. The uint16
            // casts stop a negative w[2j] from sign-extending over the high half.
            for (int j = 0; j < 4; ++j)
                d[j] = static_cast<std::int32_t>(
                    static_cast<std::uint16_t>(w[2 * j]) |
                    static_cast<std::uint32_t>(static_cast<std::uint16_t>(w[2 * j + 1])) << 16);
            // Vector 0 gets d0 in its low lane and d2 in its high lane; vector 1 gets d1 and d3.
            // Each is repeated four times, matching the pixel pairs that the AVX2 horizontal
            // shuffles form.
            const int order[2][2] = {{0, 2}, {1, 3}};
            for (int v = 0; v < 2; ++v)
                for (int lane = 0; lane < 2; ++lane)
                    for (int i = 0; i < 4; ++i) *out++ = d[order[v][lane]];
        }
}

// Joins two unaligned 16-byte loads into one 256-bit value, with lo in the low lane.
PICTAVO_AVX2 inline __m256i Load2x128(const void* lo, const void* hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(lo))),
        _mm_loadu_si128(static_cast<const __m128i*>(hi)), 1);
}

// Adds the two lanes' channel sums of one output and stores its 4 int16 samples.
PICTAVO_AVX2 inline void StoreHorizontal(__m256i acc, __m128i bias, int shift, std::int16_t* dst) {
    // Each lane holds per-channel sums over different taps, so adding the lanes gives the full
    // sums. The shift amount arrives at run time, which is why the vector-count shift is used.
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    sum = _mm_sra_epi32(_mm_add_epi32(sum, bias), _mm_cvtsi32_si128(shift));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(sum, sum));
}

// Reads the weights from t.packed as PrepareHorizontalAvx2 lays them out. w advances two vectors
// per step and is never reset between outputs, because those layouts are stored output after
// output. A -1 index in the byte shuffle yields zero, which widens each byte to 16 bits.
PICTAVO_AVX2 void HorizontalOpaqueAvx2(const std::uint8_t* src, std::int16_t* dst, const Taps& t) {
    // Bytes of 4 pixels to the 16-bit pairs (p0,p1) and (p2,p3) of each channel.
    const __m256i pairsA = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                            0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    // pairsB takes bytes 8 to 15 of each lane, pixels (2,3) and (6,7), which are matched with the
    // second weight vector's d1 and d3.
    const __m256i pairsB =
        _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12,
                         -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m128i bias = _mm_set1_epi32(1 << (kWeightBits - kFracBits - 1));
    const int steps = t.stride / kAvx2HGroup;
    const __m256i* w = reinterpret_cast<const __m256i*>(t.packed.data());
    for (int o = 0; o < t.count; ++o) {
        const std::uint8_t* p = src + 4 * static_cast<std::size_t>(t.start[o]);
        __m256i acc = _mm256_setzero_si256();
        // Each step covers 8 pixels, 32 bytes, so p advances by 32 and w by two vectors.
        for (int s = 0; s < steps; ++s, p += 32, w += 2) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            acc = _mm256_add_epi32(
                acc, _mm256_madd_epi16(_mm256_shuffle_epi8(v, pairsA), _mm256_loadu_si256(w)));
            acc = _mm256_add_epi32(
                acc, _mm256_madd_epi16(_mm256_shuffle_epi8(v, pairsB), _mm256_loadu_si256(w + 1)));
        }
        StoreHorizontal(acc, bias, kWeightBits - kFracBits, dst + 4 * o);
    }
    // Clears the upper register halves before returning to code that may run SSE instructions, for
    // the slowdown described in VerticalOpaqueAvx2.
    _mm256_zeroupper();
}

PICTAVO_AVX2 void HorizontalPremulAvx2(const std::int16_t* src, std::int16_t* dst, const Taps& t) {
    // 16-bit samples of 2 pixels to their pairs: b0 b1 g0 g1 r0 r1 a0 a1.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0,
                                           1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m128i bias = _mm_set1_epi32(1 << (kWeightBits - 1));
    const int steps = t.stride / kAvx2HGroup;
    const __m256i* w = reinterpret_cast<const __m256i*>(t.packed.data());
    for (int o = 0; o < t.count; ++o) {
        const std::int16_t* p = src + 4 * static_cast<std::size_t>(t.start[o]);
        __m256i acc = _mm256_setzero_si256();
        // p points to int16 samples, so 32 elements make up the 8 pixels of one step.
        for (int s = 0; s < steps; ++s, p += 32, w += 2) {
            // Lanes as the opaque kernel has them: pixels (0,1 | 4,5) and (2,3 | 6,7).
            const __m256i a = Load2x128(p, p + 16);
            // b holds pixels (2,3) in its low lane and (6,7) in its high lane, pairing with the d1
            // and d3 weights.
            const __m256i b = Load2x128(p + 8, p + 24);
            acc = _mm256_add_epi32(
                acc, _mm256_madd_epi16(_mm256_shuffle_epi8(a, pairs), _mm256_loadu_si256(w)));
            acc = _mm256_add_epi32(
                acc, _mm256_madd_epi16(_mm256_shuffle_epi8(b, pairs), _mm256_loadu_si256(w + 1)));
        }
        StoreHorizontal(acc, bias, kWeightBits, dst + 4 * o);
    }
    _mm256_zeroupper();
}

// Works like VerticalSums on 16 samples. Because unpack stays within lanes, lo holds samples
// e..e+3 and e+8..e+11, while hi holds e+4..e+7 and e+12..e+15.
PICTAVO_AVX2 inline void VerticalSumsAvx2(const std::int16_t* const* rows,
                                          const std::int32_t* pairs, int n, int e, __m256i& lo,
                                          __m256i& hi) {
    lo = _mm256_setzero_si256();
    hi = _mm256_setzero_si256();
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + e));
        const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + e));
        const __m256i w = _mm256_set1_epi32(pairs[k / 2]);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(r0, r1), w));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(r0, r1), w));
    }
    if (k < n) {
        const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + e));
        const __m256i z = _mm256_setzero_si256();
        const __m256i w = _mm256_set1_epi32(pairs[k / 2]);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(r0, z), w));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(r0, z), w));
    }
}

PICTAVO_AVX2 void VerticalOpaqueAvx2(const std::int16_t* const* rows, const std::int16_t* w,
                                     const std::int32_t* pairs, int n, int elems,
                                     std::uint8_t* dst) {
    constexpr int shift = kWeightBits + kFracBits;
    const __m256i bias = _mm256_set1_epi32(1 << (shift - 1));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int e = 0;
    // Handles 16 samples per step. For elems = 40 this covers 0..31, and VerticalOpaqueFrom
    // finishes 32..39 in one 8-sample step, leaving nothing for its scalar tail.
    for (; e + 16 <= elems; e += 16) {
        __m256i lo, hi;
        VerticalSumsAvx2(rows, pairs, n, e, lo, hi);
        lo = _mm256_srai_epi32(_mm256_add_epi32(lo, bias), shift);
        hi = _mm256_srai_epi32(_mm256_add_epi32(hi, bias), shift);
        // Packing within lanes restores sample order in each lane, leaving e..e+7 and e+8..e+15 in
        // the low 8 bytes of lanes 0 and 1.
        __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), _mm256_setzero_si256());
        bytes = _mm256_permute4x64_epi64(bytes, 0x08);  // the two lanes' low halves together
        bytes = _mm256_or_si256(bytes, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + e), _mm256_castsi256_si128(bytes));
    }
    // GCC does not always clear the upper halves before calling into SSE code; dirty upper
    // state makes every later SSE instruction (libm's sin included) several times slower.
    _mm256_zeroupper();
    // Finishes from e, a multiple of 16, so the alpha positions of the OR mask stay aligned.
    VerticalOpaqueFrom(rows, w, pairs, n, e, elems, dst);
}

PICTAVO_AVX2 void VerticalPremulAvx2(const std::int16_t* const* rows, const std::int16_t* w,
                                     const std::int32_t* pairs, int n, int elems,
                                     std::int16_t* dst) {
    const __m256i bias = _mm256_set1_epi32(1 << (kWeightBits - 1));
    const __m256i top = _mm256_set1_epi16(kPremulMax);
    int e = 0;
    // Follows the same flow as VerticalOpaqueAvx2, but stores the clamped 16-bit results whole, 32
    // bytes per step; the remaining samples go to VerticalPremulFrom.
    for (; e + 16 <= elems; e += 16) {
        __m256i lo, hi;
        VerticalSumsAvx2(rows, pairs, n, e, lo, hi);
        lo = _mm256_srai_epi32(_mm256_add_epi32(lo, bias), kWeightBits);
        hi = _mm256_srai_epi32(_mm256_add_epi32(hi, bias), kWeightBits);
        __m256i v = _mm256_packs_epi32(lo, hi);
        v = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), top);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + e), v);
    }
    _mm256_zeroupper();
    VerticalPremulFrom(rows, w, pairs, n, e, elems, dst);
}

// Premultiplication as Premultiply2 does it, four pixels at a time.
PICTAVO_AVX2 void PremultiplyAvx2(const std::uint8_t* bgra, std::int16_t* dst, int pixels) {
    const __m256i alphaMask = _mm256_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    const __m256i factor = _mm256_set1_epi16(16448);
    int i = 0;
    for (; i + 4 <= pixels; i += 4) {
        // Zero-extends 16 bytes into sixteen 16-bit words, putting four pixels in one register
        // where Premultiply2 needs two unpacks.
        const __m256i px =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 4 * i)));
        __m256i a = _mm256_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3));
        a = _mm256_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256i x = _mm256_mullo_epi16(px, a);
        const __m256i q = _mm256_add_epi16(_mm256_mulhi_epu16(x, factor),
                                           _mm256_srli_epi16(_mm256_mullo_epi16(x, factor), 15));
        const __m256i alpha = _mm256_slli_epi16(px, kFracBits);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(dst + 4 * i),
            _mm256_or_si256(_mm256_andnot_si256(alphaMask, q), _mm256_and_si256(alphaMask, alpha)));
    }
    _mm256_zeroupper();
    // Up to 3 pixels remain here. PremultiplySse2's vector loop does not run for fewer than four,
    // so they go through its scalar loop.
    PremultiplySse2(bgra + 4 * i, dst + 4 * i, pixels - i);
}

// Fields are given by position: the five kernels, then kHGroup, then null where kAvx2 has
// PrepareHorizontalAvx2.
constexpr KernelSet kSse2{HorizontalOpaqueSse2,
                          HorizontalPremulSse2,
                          VerticalOpaqueSse2,
                          VerticalPremulSse2,
                          PremultiplySse2,
                          kHGroup,
                          nullptr};
constexpr KernelSet kAvx2{HorizontalOpaqueAvx2, HorizontalPremulAvx2, VerticalOpaqueAvx2,
                          VerticalPremulAvx2,   PremultiplyAvx2,      kAvx2HGroup,
                          PrepareHorizontalAvx2};

bool HasAvx2() {
    // __builtin_cpu_init sets up the CPU data that __builtin_cpu_supports reads, which matters
    // when this runs during static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

const KernelSet* Sse2Kernels() {
    return &kSse2;
}
const KernelSet* Avx2Kernels() {
    // Detection runs once, on the first call; later calls reuse the result.
    static const bool available = HasAvx2();
    return available ? &kAvx2 : nullptr;
}
const KernelSet& FastKernels() {
    // The set is chosen on the first call and then fixed: AVX2 when the CPU supports it, otherwise
    // SSE2.
    static const KernelSet& chosen = Avx2Kernels() ? *Avx2Kernels() : kSse2;
    return chosen;
}

#else
// Without x86 intrinsics there are no SIMD sets, and FastKernels falls back to the scalar
// reference kernels.
const KernelSet* Sse2Kernels() {
    return nullptr;
}
const KernelSet* Avx2Kernels() {
    return nullptr;
}
const KernelSet& FastKernels() {
    return ReferenceKernels();
}
#endif

}  // namespace pictavo::imaging::resample_detail
