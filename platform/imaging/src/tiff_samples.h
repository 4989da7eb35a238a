// The TIFF sample layouts we convert ourselves (grey, RGB and palette; 1 to 32 bits, float;
// alpha of either kind) and the conversion of one row of them to straight BGRA. Photometric
// models with a colour transform of their own (YCbCr, CMYK, Lab, ...) stay with libtiff's RGBA
// interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pictavo::imaging::tiff {

enum class Colour { Grey, GreyInverted, Rgb, Palette };
enum class SampleFormat { Uint, Float };
enum class Alpha { None, Straight, Associated };

struct SampleLayout {
    Colour colour = Colour::Rgb;
    SampleFormat format = SampleFormat::Uint;
    int bits = 8;     // per sample: 1, 2 or 4 (one sample per pixel only), 8, 16 or 32
    int samples = 3;  // per pixel, extra samples included
    // The alpha is the first sample after the colour samples; further extra samples are ignored.
    Alpha alpha = Alpha::None;
    // Palette entries as BGRA, opaque; entries the file's map lacks stay black.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};

    int ColourSamples() const { return colour == Colour::Rgb ? 3 : 1; }
    // Bytes of one row of width pixels, all samples interleaved, padded to a whole byte.
    std::uint64_t RowBytes(std::uint64_t width) const {
        return (width * static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(bits) +
                7) /
               8;
    }
};

// Converts one row: src holds width pixels with their samples interleaved as the layout says
// (16- and 32-bit samples in the machine's byte order, as libtiff hands them out); dst receives
// width BGRA pixels with straight alpha. Deep and float samples are scaled to 8 bits with
// rounding after associated alpha is divided out, so that no precision is lost to an 8-bit
// premultiplied intermediate; unassociated alpha is never divided.
void ConvertRow(const SampleLayout& layout, const std::uint8_t* src, std::uint8_t* dst,
                std::uint32_t width);

}  // namespace pictavo::imaging::tiff
