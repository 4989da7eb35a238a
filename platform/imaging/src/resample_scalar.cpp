// The scalar reference kernels: the definition of what every SIMD variant must compute.
#include <cstdint>

#include "resample_kernels.h"

namespace pictavo::imaging::resample_detail {
namespace {

// Each output o sums weighted 4-byte pixels starting at pixel t.start[o], with its weights at
// offset o * t.stride; the four channel sums stay apart in 32-bit integers and are converted only
// when the output is stored.
void HorizontalOpaque(const std::uint8_t* src, std::int16_t* dst, const Taps& t) {
    for (int o = 0; o < t.count; ++o) {
        const std::uint8_t* p = src + 4 * static_cast<std::size_t>(t.start[o]);
        const std::int16_t* w = t.w.data() + static_cast<std::size_t>(o) * t.stride;
        std::int32_t sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < t.n[o]; ++k)
            for (int c = 0; c < 4; ++c) sum[c] += w[k] * p[4 * k + c];
        for (int c = 0; c < 4; ++c) dst[4 * o + c] = FromOpaqueSum(sum[c]);
    }
}

// Walks the sources the same way as HorizontalOpaque, but over 16-bit samples (four per pixel),
// and converts each sum with FromPremulSum.
void HorizontalPremul(const std::int16_t* src, std::int16_t* dst, const Taps& t) {
    for (int o = 0; o < t.count; ++o) {
        const std::int16_t* p = src + 4 * static_cast<std::size_t>(t.start[o]);
        const std::int16_t* w = t.w.data() + static_cast<std::size_t>(o) * t.stride;
        std::int32_t sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < t.n[o]; ++k)
            for (int c = 0; c < 4; ++c) sum[c] += w[k] * p[4 * k + c];
        for (int c = 0; c < 4; ++c) dst[4 * o + c] = FromPremulSum(sum[c]);
    }
}

// Sample e of the output row is the weighted sum of sample e across the n input rows. Every fourth
// sample (e & 3 == 3, e.g. e = 7, the last sample of pixel 1) is written as 255 instead of its
// sum.
void VerticalOpaque(const std::int16_t* const* rows, const std::int16_t* w, const std::int32_t*,
                    int n, int elems, std::uint8_t* dst) {
    for (int e = 0; e < elems; ++e) {
        std::int32_t sum = 0;
        for (int k = 0; k < n; ++k) sum += w[k] * rows[k][e];
        dst[e] = (e & 3) == 3 ? 255 : ToByte(sum);
    }
}

void VerticalPremul(const std::int16_t* const* rows, const std::int16_t* w, const std::int32_t*,
                    int n, int elems, std::int16_t* dst) {
    for (int e = 0; e < elems; ++e) {
        std::int32_t sum = 0;
        for (int k = 0; k < n; ++k) sum += w[k] * rows[k][e];
        dst[e] = ToPremul(sum);
    }
}

// Channel 3 of each pixel is taken as alpha: it is stored shifted left by kFracBits, and the other
// three channels go through Premultiply with it.
void PremultiplyRow(const std::uint8_t* bgra, std::int16_t* dst, int pixels) {
    for (int i = 0; i < pixels; ++i) {
        const std::uint32_t a = bgra[4 * i + 3];
        for (int c = 0; c < 3; ++c) dst[4 * i + c] = Premultiply(bgra[4 * i + c], a);
        dst[4 * i + 3] = static_cast<std::int16_t>(a << kFracBits);
    }
}

}  // namespace

// One shared set, with 1 as its horizontal tap count and a null in place of a preparation
// function.
const KernelSet& ReferenceKernels() {
    static constexpr KernelSet kSet{HorizontalOpaque, HorizontalPremul, VerticalOpaque,
                                    VerticalPremul,   PremultiplyRow,   1,
                                    nullptr};
    return kSet;
}

}  // namespace pictavo::imaging::resample_detail
