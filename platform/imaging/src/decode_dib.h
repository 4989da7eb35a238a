// Device-independent bitmaps: the pixel layout shared by BMP files and the images inside icons.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "exif.h"
#include "pixels.h"

namespace pictavo::imaging::detail {

struct DibLayout {
    int width = 0;
    int height = 0;  // rows of the colour bitmap (an icon's doubled height already halved)
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;      // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    std::uint32_t masks[4] = {};        // red, green, blue, alpha (bit fields and 16/32 bpp)
    bool alphaChannel = false;          // 32 bpp or an alpha mask: alpha used unless all zero
    std::vector<std::uint8_t> palette;  // BGRA quads
    std::uint64_t pixelOffset = 0;      // from the start of the source
    std::uint64_t stride = 0;           // bytes per stored row
    std::uint64_t dataEnd = 0;          // end of the bytes the bitmap may read
    double dpiX = 96.0, dpiY = 96.0;
    std::uint64_t profileOffset = 0, profileSize = 0;  // an embedded ICC profile (V5 header)
};

// Reads the info header at headerOffset and what follows it (bit field masks, palette).
// pixelOffset is the file header's offset of the pixels (BMP), or empty when they follow the
// palette (icons). icon halves the height and refuses what icons cannot hold. Dimensions are
// checked against the limits here, before anything is allocated.
Status ParseDib(const ByteSource& src, std::uint64_t headerOffset,
                std::optional<std::uint64_t> pixelOffset, bool icon, DibLayout& out);

// Delivers the rows of a parsed bitmap top-down as straight BGRA.
class DibReader {
public:
    DibReader(const ByteSource& src, const DibLayout& layout) : src_(src), dib_(layout) {}
    // Decodes compressed data and looks at the alpha channel; must precede Row().
    Status Prepare();
    // False promises that every alpha byte Row() delivers is 255.
    bool HasAlpha() const { return hasAlpha_; }
    Status Row(int y, std::uint8_t* bgra);

private:
    Status DecodeRle();
    Status ReadStoredRow(int y);
    void Convert(std::uint8_t* bgra) const;

    const ByteSource& src_;
    const DibLayout& dib_;
    bool hasAlpha_ = false;
    bool alphaUsed_ = false;
    std::vector<std::uint8_t> row_;
    Pixels rle_;  // whole decoded image, RLE only
};

}  // namespace pictavo::imaging::detail
