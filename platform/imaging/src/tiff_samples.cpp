/*
 * Converts one row of TIFF samples to straight BGRA, 4 bytes per pixel, always writing blue, green
 * and red in that order. ConvertRow picks the path by bit depth. Packed depths below 8 go to
 * ConvertPacked, and 8 bits to Convert8's integer code. 16 bits without associated alpha go to
 * Convert16's integer rounding. Everything else goes to ConvertWide, which works in float through
 * Nominal. Each path advances src by the layout's full sample count per pixel, so extra samples
 * past the alpha are skipped.
 */
#include "tiff_samples.h"

#include <cstring>

namespace pictavo::imaging::tiff {
namespace {

// A nominal 0..1 value as 8 bits, rounded; out-of-range and NaN values are clamped.
inline std::uint8_t Unit8(float v) {
    if (!(v > 0.f)) return 0;
    if (v >= 1.f) return 255;
    return static_cast<std::uint8_t>(v * 255.f + 0.5f);
}

// Divides associated alpha out of an 8-bit colour with rounding, clamping when the colour exceeds
// alpha. Example: c = 64, a = 128 gives (16320 + 64) / 128 = 128.
inline std::uint8_t Unpremultiply8(unsigned c, unsigned a) {
    if (a == 0) return 0;
    const unsigned v = (c * 255u + a / 2) / a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// 8-bit samples: exact integer arithmetic, and the common cases (RGB, RGBA, grey) without
// per-pixel branching on the layout.
void Convert8(const SampleLayout& l, const std::uint8_t* src, std::uint8_t* dst,
              std::uint32_t width) {
    const int n = l.samples;
    const int cs = l.ColourSamples();
    if (l.colour == Colour::Rgb) {
        if (l.alpha == Alpha::None) {
            for (std::uint32_t x = 0; x < width; ++x, src += n, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 255;
            }
        } else if (l.alpha == Alpha::Straight) {
            for (std::uint32_t x = 0; x < width; ++x, src += n, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
        } else {
            for (std::uint32_t x = 0; x < width; ++x, src += n, dst += 4) {
                const unsigned a = src[3];
                dst[3] = static_cast<std::uint8_t>(a);
                // At full alpha the division would return the colour unchanged, so it is skipped.
                if (a == 255) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                } else {
                    dst[0] = Unpremultiply8(src[2], a);
                    dst[1] = Unpremultiply8(src[1], a);
                    dst[2] = Unpremultiply8(src[0], a);
                }
            }
        }
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x, src += n, dst += 4) {
        // Alpha is the sample right after the colour samples; without one the pixel is opaque.
        const unsigned a = l.alpha == Alpha::None ? 255u : src[cs];
        if (l.colour == Colour::Palette) {
            // Only blue, green and red come from the palette; alpha is written below from the
            // sample.
            std::memcpy(dst, l.palette[src[0]].data(), 3);
        } else {
            unsigned g = l.alpha == Alpha::Associated ? Unpremultiply8(src[0], a) : src[0];
            if (l.colour == Colour::GreyInverted) g = 255 - g;
            // A fully transparent associated pixel stays black, even when it is inverted grey that
            // would otherwise turn white.
            if (l.alpha == Alpha::Associated && a == 0) g = 0;
            dst[0] = dst[1] = dst[2] = static_cast<std::uint8_t>(g);
        }
        dst[3] = static_cast<std::uint8_t>(a);
    }
}

// 1, 2 and 4 bits, one sample per pixel, the first pixel in the high bits of each byte.
void ConvertPacked(const SampleLayout& l, const std::uint8_t* src, std::uint8_t* dst,
                   std::uint32_t width) {
    const unsigned bits = static_cast<unsigned>(l.bits);
    const unsigned max = (1u << bits) - 1;
    for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
        // The bit offset is 64-bit so that wide rows cannot overflow it.
        const std::uint64_t bit = std::uint64_t{x} * bits;
        // The first pixel sits in the high bits. Example: with 2 bits, x = 1 gives bit 2, a shift
        // of 4 and a mask of 3.
        const unsigned v = (src[bit / 8] >> (8 - bits - bit % 8)) & max;
        if (l.colour == Colour::Palette) {
            std::memcpy(dst, l.palette[v].data(), 4);
            continue;
        }
        // The result is exact because 255 divides by 1, 3 and 15. Example: 4-bit 7 gives 1785 / 15
        // = 119.
        unsigned g = v * 255 / max;
        if (l.colour == Colour::GreyInverted) g = 255 - g;
        dst[0] = dst[1] = dst[2] = static_cast<std::uint8_t>(g);
        dst[3] = 255;
    }
}

// 16- and 32-bit integer and 32-bit float samples, as nominal 0..1 values in float: a 16-bit
// value is exact there, and v / 65535 * 255 never falls within float rounding of a half.
template <typename T>
float Nominal(T v);
template <>
float Nominal(std::uint16_t v) {
    return static_cast<float>(v) / 65535.f;
}
template <>
float Nominal(std::uint32_t v) {
    return static_cast<float>(static_cast<double>(v) / 4294967295.0);
}
template <>
float Nominal(float v) {
    return v;
}

// 16-bit samples without associated alpha need no division: integer rounding, the same values
// as the float path, at a fraction of its cost.
void Convert16(const SampleLayout& l, const std::uint8_t* bytes, std::uint8_t* dst,
               std::uint32_t width) {
    const std::size_t n = static_cast<std::size_t>(l.samples);
    const bool rgb = l.colour == Colour::Rgb, alpha = l.alpha != Alpha::None;
    const unsigned invert = l.colour == Colour::GreyInverted ? 65535u : 0u;
    // This rounds to nearest, and v * 255 stays within unsigned range. Example: 32768 gives
    // 8388607 / 65535 = 128.
    auto to8 = [](unsigned v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); };
    for (std::uint32_t x = 0; x < width; ++x, bytes += n * 2, dst += 4) {
        std::uint16_t v[4];
        // Only the used samples are copied, through memcpy, so the source needs no 16-bit
        // alignment.
        std::memcpy(v, bytes, (rgb ? 3u : 1u) * 2u + (alpha ? 2u : 0u));
        if (rgb) {
            dst[0] = to8(v[2]);
            dst[1] = to8(v[1]);
            dst[2] = to8(v[0]);
            dst[3] = alpha ? to8(v[3]) : 255;
        } else {
            // XOR with 65535 equals 65535 - v for a 16-bit value; with 0 it leaves v unchanged.
            dst[0] = dst[1] = dst[2] = to8(invert ^ v[0]);
            dst[3] = alpha ? to8(v[1]) : 255;
        }
    }
}

template <typename T>
void ConvertWide(const SampleLayout& l, const std::uint8_t* bytes, std::uint8_t* dst,
                 std::uint32_t width) {
    const int n = l.samples;
    const int cs = l.ColourSamples();
    for (std::uint32_t x = 0; x < width; ++x, bytes += n * sizeof(T), dst += 4) {
        T raw[4];
        std::memcpy(raw, bytes,
                    static_cast<std::size_t>(l.alpha == Alpha::None ? cs : cs + 1) * sizeof(T));
        const float a = l.alpha == Alpha::None ? 1.f : Nominal<T>(raw[cs]);
        float c[3];
        for (int k = 0; k < cs; ++k) {
            c[k] = Nominal<T>(raw[k]);
            // Associated alpha is divided out before scaling to 8 bits; zero alpha gives colour 0.
            if (l.alpha == Alpha::Associated) c[k] = a > 0.f ? c[k] / a : 0.f;
        }
        // Inversion is skipped for transparent associated pixels, matching Convert8, so they stay
        // black.
        if (l.colour == Colour::GreyInverted && !(l.alpha == Alpha::Associated && !(a > 0.f)))
            c[0] = 1.f - c[0];
        if (cs == 1) {
            dst[0] = dst[1] = dst[2] = Unit8(c[0]);
        } else {
            dst[0] = Unit8(c[2]);
            dst[1] = Unit8(c[1]);
            dst[2] = Unit8(c[0]);
        }
        dst[3] = Unit8(a);
    }
}

}  // namespace

void ConvertRow(const SampleLayout& l, const std::uint8_t* src, std::uint8_t* dst,
                std::uint32_t width) {
    if (l.bits < 8) return ConvertPacked(l, src, dst, width);
    if (l.bits == 8) return Convert8(l, src, dst, width);
    // Associated 16-bit samples need a division, so they take the float path.
    if (l.bits == 16 && l.alpha != Alpha::Associated) return Convert16(l, src, dst, width);
    if (l.bits == 16) return ConvertWide<std::uint16_t>(l, src, dst, width);
    // Past this point only 32-bit samples remain: float, or unsigned integer otherwise.
    if (l.format == SampleFormat::Float) return ConvertWide<float>(l, src, dst, width);
    return ConvertWide<std::uint32_t>(l, src, dst, width);
}

}  // namespace pictavo::imaging::tiff
