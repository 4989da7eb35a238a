// The TIFF decoder: strips and tiles, alpha kinds, depths, palettes, orientation, properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode_fixtures.h"
#include "decode_properties.h"

namespace {

using namespace fx;

// A pixel the decoded picture must hold: exact, within a tolerance per channel, or only in the
// bits of a mask.
struct PixelCheck {
    int x, y;
    std::uint32_t argb;
    int tolerance = 0;
    std::uint32_t mask = 0xFFFFFFFF;
};

struct TiffCase {
    const char* name = nullptr;
    const char* file = nullptr;
    std::function<TiffLayout()> make = {};
    std::vector<PixelCheck> pixels = {};
    int width = 0, height = 0;          // 0: not checked
    std::optional<bool> hasAlpha = {};  // what the header promises; empty: not checked
    // An ASCII property and its text, and a numeric property and its elements; id 0: none.
    std::uint32_t textId = 0;
    std::string text = {};
    std::uint32_t numbersId = 0;
    std::vector<std::uint32_t> numbers = {};
};

// Samples of a w x h gradient: red by column, green by row, blue 77; with spp 4 an alpha of 0 in
// the first column and 128 elsewhere.
Bytes Gradient(int w, int h, int spp) {
    Bytes b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            b.insert(b.end(), {std::uint8_t(x * 10), std::uint8_t(y * 10), 77});
            if (spp == 4) b.push_back(std::uint8_t(x == 0 ? 0 : 128));
        }
    return b;
}

// The cases, one per layout the decoder takes a path of its own for.
std::vector<TiffCase> TiffCases() {
    return {
        {.name = "RGB in several LZW strips",
         .file = "rgb.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(21, 13, 3, 8);
                 s.rowsPerStrip = 4;
                 s.data = Gradient(21, 13, 3);
                 s.description = "a test picture";
                 s.pages = 2;
                 return s;
             },
         .pixels = {{5, 9, 0xFF325A4D}, {20, 12, 0xFFC8784D}},
         .width = 21,
         .height = 13,
         .textId = 0x010E,
         .text = "a test picture"},
        {.name = "RGBA, unassociated alpha stays straight",
         .file = "rgba.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(8, 3, 4, 8);
                 s.extra = EXTRASAMPLE_UNASSALPHA;
                 s.data = Gradient(8, 3, 4);
                 return s;
             },
         .pixels = {{5, 2, 0x8032144D, 2}, {0, 1, 0x00000000, 0, 0xFF000000}},
         .hasAlpha = true},
        {.name = "unassociated alpha keeps the colour of a nearly transparent pixel",
         .file = "faint.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 4, 8);
                 s.extra = EXTRASAMPLE_UNASSALPHA;
                 s.data = {200, 100, 50, 1, 10, 20, 30, 255};
                 return s;
             },
         .pixels = {{0, 0, 0x01C86432}, {1, 0, 0xFF0A141E}}},
        {.name = "associated alpha is made straight",
         .file = "assoc.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(1, 1, 4, 8);
                 s.extra = EXTRASAMPLE_ASSOCALPHA;
                 s.data = {64, 32, 0, 128};
                 return s;
             },
         .pixels = {{0, 0, 0x80804000, 1}}},
        {.name = "16-bit grey, tiled",
         .file = "grey16.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(40, 20, 1, 16, PHOTOMETRIC_MINISBLACK);
                 s.tile = 16;
                 s.compression = COMPRESSION_ADOBE_DEFLATE;
                 for (int y = 0; y < 20; ++y)
                     for (int x = 0; x < 40; ++x)
                         PutLe16(s.data, static_cast<unsigned>(x * 1000 + y));
                 return s;
             },
         .pixels = {{39, 19, 0xFF979797, 1}, {17, 3, 0xFF424242, 1}},
         .width = 40},
        {.name = "palette",
         .file = "palette.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(4, 2, 1, 8, PHOTOMETRIC_PALETTE);
                 s.colormap.assign(3 * 256, 0);
                 s.colormap[1] = 0xFFFF;        // red of entry 1
                 s.colormap[256 + 2] = 0xFFFF;  // green of entry 2
                 s.data = {1, 2, 0, 1, 2, 2, 1, 0};
                 return s;
             },
         .pixels = {{0, 0, 0xFFFF0000}, {1, 1, 0xFF00FF00}}},
        {.name = "bottom-left orientation: rows as stored, the tag as a property",
         .file = "botleft.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 2, 3, 8);
                 s.orientation = ORIENTATION_BOTLEFT;
                 s.data = Bgr({0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000});
                 for (std::size_t i = 0; i < s.data.size(); i += 3)
                     std::swap(s.data[i], s.data[i + 2]);
                 return s;
             },
         .pixels = {{0, 0, 0xFF0000FF}, {0, 1, 0xFFFF0000}},
         .numbersId = 0x0112,
         .numbers = {4}},
    };
}

TEST(DecodeTiff, Variants) {
    TempDir dir;
    for (const TiffCase& c : TiffCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        WriteTiff(path, c.make());
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        if (c.width) {
            EXPECT_EQ(d.pixels.width, c.width);
        }
        if (c.height) {
            EXPECT_EQ(d.pixels.height, c.height);
        }
        if (c.hasAlpha) {
            EXPECT_EQ(d.info.hasAlpha, *c.hasAlpha);
        }
        for (const PixelCheck& p : c.pixels) {
            const std::uint32_t got = Px(d.pixels, p.x, p.y) & p.mask;
            if (p.tolerance == 0) {
                EXPECT_EQ(got, p.argb) << "at " << p.x << "," << p.y << ": " << Hex(got);
            } else {
                EXPECT_TRUE(Near(got, p.argb, p.tolerance))
                    << "at " << p.x << "," << p.y << ": " << Hex(got);
            }
        }
        if (c.textId) {
            EXPECT_EQ(PropText(d.properties, c.textId), c.text);
        }
        if (c.numbersId) {
            EXPECT_EQ(PropU32(d.properties, c.numbersId), c.numbers);
        }
    }
}

}  // namespace
