// The icon and cursor decoder: the largest image with its mask, or a PNG inside.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode_fixtures.h"

namespace {

using namespace fx;

// Builds one DIB image as icons store it. The header height is twice the size because the colour
// rows are followed by a 1-bit mask of the same height. The bytes go to BuildIco as they are.
Bytes IconDib(int size, int bpp, std::uint32_t colour, bool maskLeftHalf) {
    BmpLayout s;
    s.width = size;
    s.height = size * 2;
    s.bpp = bpp;
    // Rows pad to 4 bytes. 32 pixels at 8 bits give (256 + 31) / 32 * 4 = 32 bytes, and 16 pixels
    // at 32 bits give 64.
    const std::size_t stride = (static_cast<std::size_t>(size) * bpp + 31) / 32 * 4;
    if (bpp == 8) {
        // Palette entry 1 holds the colour and every pixel byte is 1, so the whole image is that
        // colour.
        s.palette = Quad({0, colour});
        s.colorsUsed = 2;
        s.pixels.assign(stride * size, 1);
    } else {
        // The top byte is set so every 32-bit pixel is fully opaque.
        for (int i = 0; i < size * size; ++i) PutLe32(s.pixels, 0xFF000000u | colour);
    }
    const std::size_t maskStride = (static_cast<std::size_t>(size) + 31) / 32 * 4;
    // Each mask row is the same, so bottom-up row order doesn't matter. At size 32 the 4-byte mask
    // row has bytes 0 and 1 (pixels 0 to 15) set to 0xFF when maskLeftHalf is true, which masks
    // the left half.
    for (int y = 0; y < size; ++y)
        for (std::size_t i = 0; i < maskStride; ++i)
            s.pixels.push_back(maskLeftHalf && static_cast<int>(i * 8) < size / 2 ? 0xFF : 0x00);
    return BuildBmp(s, false);
}

// Writes the header (0, type, count), one 16-byte directory entry per image, then all image bytes
// back to back. The first image starts at 6 + 16 × count, which is 38 for two images, and each
// later offset adds the previous image's size.
Bytes BuildIco(const std::vector<Bytes>& images, int type = 1) {
    Bytes out;
    PutLe16(out, 0);
    PutLe16(out, static_cast<unsigned>(type));
    PutLe16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const Bytes& img : images) {
        out.insert(out.end(), {16, 16, 0, 0});  // deliberately wrong sizes: the data decides
        PutLe16(out, 1);
        PutLe16(out, 32);
        PutLe32(out, static_cast<std::uint32_t>(img.size()));
        PutLe32(out, offset);
        offset += static_cast<std::uint32_t>(img.size());
    }
    for (const Bytes& img : images) out.insert(out.end(), img.begin(), img.end());
    return out;
}

TEST(DecodeIco, LargestImageWithItsMaskOrPng) {
    TempDir dir;
    {
        SCOPED_TRACE("bitmaps: the larger one, masked");
        const std::string path = dir.File("a.ico");
        WriteFile(path,
                  BuildIco({IconDib(16, 32, 0x00FF00, false), IconDib(32, 8, 0xFF0000, true)}));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.pixels.width, 32);
        EXPECT_EQ(d.pixels.height, 32);
        // The 32 × 32 8-bit image wins over the 16 × 16 32-bit one, so size counts before depth.
        // Pixel 3 lies in the masked left half and reads as zero in every channel, while pixel 20
        // keeps opaque red.
        EXPECT_EQ(Px(d.pixels, 3, 5), 0u) << "masked";
        EXPECT_EQ(Px(d.pixels, 20, 5), 0xFFFF0000u);
    }
    {
        SCOPED_TRACE("equal areas: the deeper one; cursor type");
        const std::string path = dir.File("b.cur");
        WriteFile(path,
                  BuildIco({IconDib(16, 8, 0xFF0000, false), IconDib(16, 32, 0x0000FF, false)}, 2));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        // Both images are 16 × 16, and the 32-bit blue one is picked over the 8-bit red one even
        // with type 2 in the header.
        EXPECT_EQ(Px(d.pixels, 8, 8), 0xFF0000FFu);
    }
    {
        SCOPED_TRACE("a PNG inside");
        PngLayout s;
        s.width = 48;
        s.height = 48;
        s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        s.rows.assign(48 * 48 * 4, 0);
        // Every pixel is full blue with alpha 128, so the expected 0x800000FF shows alpha kept as
        // stored and not multiplied into the colour.
        for (std::size_t i = 0; i < s.rows.size(); i += 4) {
            s.rows[i + 2] = 255;
            s.rows[i + 3] = 128;
        }
        const std::string path = dir.File("c.ico");
        WriteFile(path, BuildIco({IconDib(32, 32, 0xFF0000, false), WritePng(s)}));
        Decoded d = Load(path);
        ASSERT_EQ(d.open, Ok) << d.error;
        ASSERT_EQ(d.decode, Ok) << d.error;
        // The 48-pixel PNG outranks the 32-pixel bitmap even though the directory claims 16 for
        // both.
        EXPECT_EQ(d.info.width, 48);
        EXPECT_EQ(Px(d.pixels, 10, 10), 0x800000FFu);
    }
}

}  // namespace
