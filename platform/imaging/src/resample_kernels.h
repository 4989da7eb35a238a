// The inner loops of the scaler, shared by the scalar reference and the SIMD variants. Every
// variant computes exactly the same integers; only the order of the (exact) sums differs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pictavo::imaging::resample_detail {

// Weights are fixed point with 14 fraction bits: the largest that keeps a weight (at most about
// 1.3 after edge renormalisation) times a 16-bit sample, summed in pairs, inside 32 bits.
inline constexpr int kWeightBits = 14;
inline constexpr int kWeightOne = 1 << kWeightBits;
// Horizontally filtered rows keep 6 fraction bits in int16: room for Lanczos overshoot up to
// about 128 % of full scale without clipping, and 1/64-level precision between the passes.
inline constexpr int kFracBits = 6;
inline constexpr int kPremulMax = 255 << kFracBits;

// The taps of one axis: output o (destination index first + o) reads n[o] source samples from
// start[o] with the weights w[o * stride .. o * stride + n[o]).
struct Taps {
    int first = 0;
    int count = 0;
    int stride = 0;
    std::vector<int> start;
    std::vector<int> n;
    std::vector<std::int16_t> w;
    // The vertical kernels read weights two at a time: (w[k] | w[k + 1] << 16), the odd last
    // one paired with 0; pairStride per output.
    int pairStride = 0;
    std::vector<std::int32_t> pairs;
    // Every output copies one source sample at weight 1, in order.
    bool identity = false;
    // The weights rearranged by a kernel variant that wants them in its own order (see
    // KernelSet::prepareHorizontal); empty otherwise.
    std::vector<std::int32_t> packed;
};

// Rows are BGRA, 4 samples per pixel. dst of the horizontal kernels holds t.count pixels.
struct KernelSet {
    // 8-bit straight samples (an opaque source) -> int16 with kFracBits fraction bits.
    void (*horizontalOpaque)(const std::uint8_t* src, std::int16_t* dst, const Taps& t);
    // int16 premultiplied samples with kFracBits fraction bits -> the same.
    void (*horizontalPremul)(const std::int16_t* src, std::int16_t* dst, const Taps& t);
    // Sums n rows (elems int16 each) with weights w / pairs; writes 8-bit BGRA with alpha 255.
    void (*verticalOpaque)(const std::int16_t* const* rows, const std::int16_t* w,
                           const std::int32_t* pairs, int n, int elems, std::uint8_t* dst);
    // The same, writing premultiplied int16 clamped to 0..kPremulMax.
    void (*verticalPremul)(const std::int16_t* const* rows, const std::int16_t* w,
                           const std::int32_t* pairs, int n, int elems, std::int16_t* dst);
    // Straight 8-bit BGRA -> premultiplied int16 with kFracBits fraction bits.
    void (*premultiply)(const std::uint8_t* bgra, std::int16_t* dst, int pixels);
    // How many taps the horizontal kernels read per output: the Taps they receive have n[o] ==
    // stride == a multiple of this, with start[o] + stride within the row (1: trimmed taps).
    int horizontalGroup;
    // Rearranges grouped horizontal taps into t.packed once per scale; may be null.
    void (*prepareHorizontal)(Taps& t);
};

const KernelSet& ReferenceKernels();
// The fastest variant the processor runs, chosen once.
const KernelSet& FastKernels();
// Each compiled variant, for tests and benchmarks; null when this processor lacks it.
const KernelSet* Sse2Kernels();
const KernelSet* Avx2Kernels();

// The scalar arithmetic every variant reproduces.
inline std::int16_t SaturateS16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}
inline std::int16_t FromOpaqueSum(std::int32_t sum) {
    constexpr int shift = kWeightBits - kFracBits;
    return SaturateS16((sum + (1 << (shift - 1))) >> shift);
}
inline std::int16_t FromPremulSum(std::int32_t sum) {
    return SaturateS16((sum + (1 << (kWeightBits - 1))) >> kWeightBits);
}
inline std::uint8_t ToByte(std::int32_t sum) {
    constexpr int shift = kWeightBits + kFracBits;
    return static_cast<std::uint8_t>(
        std::clamp<std::int32_t>((sum + (1 << (shift - 1))) >> shift, 0, 255));
}
inline std::int16_t ToPremul(std::int32_t sum) {
    return static_cast<std::int16_t>(
        std::clamp<std::int32_t>((sum + (1 << (kWeightBits - 1))) >> kWeightBits, 0, kPremulMax));
}
// round(c * a * 64 / 255), computed as (c * a * 16448 + 2^15) >> 16 so that SIMD can do it
// with 16-bit multiplies; exact at a = 255 (gives c << 6) and within 0.75 elsewhere.
inline std::int16_t Premultiply(std::uint32_t c, std::uint32_t a) {
    return static_cast<std::int16_t>((c * a * 16448u + 32768u) >> 16);
}

}  // namespace pictavo::imaging::resample_detail
