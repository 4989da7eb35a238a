// The BMP decoder: header versions, depths, bit fields, palettes, run-length compression.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode_fixtures.h"

namespace {

using namespace fx;

// One BMP variant: the layout BuildBmp writes, the pixels the decoder must give, and whether the
// decoded picture must report transparency.
struct BmpCase {
    const char* name;
    BmpLayout spec;
    std::vector<std::uint32_t> want;  // top-down ARGB
    // True when the decoder must report the picture as not opaque; checked against !IsOpaque().
    bool alpha;
};

// Joins byte blocks in the given order; the cases use it to put each stored row next to its
// padding bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each value as a 16-bit little-endian pixel, for the 16bpp cases.
Bytes Shorts(std::initializer_list<unsigned> v) {
    Bytes b;
    for (unsigned x : v) PutLe16(b, x);
    return b;
}

// pal4 holds black, red, green and blue as B, G, R, 0 entries, so indices 1, 2 and 3 give red,
// green and blue.
std::vector<BmpCase> BmpCases() {
    const Bytes pal4 = Quad({0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
    // In the first case each 24bpp row is 6 pixel bytes plus 2 padding bytes; the first stored row
    // is the bottom one, so its blue and white land at want[2] and want[3].
    std::vector<BmpCase> c;
    // 2x2 images unless said otherwise; rows stored bottom-up, padded to 4 bytes.
    c.push_back({"24bpp bottom-up",
                 {40,
                  2,
                  2,
                  24,
                  0,
                  {},
                  {},
                  0,
                  Cat({Bgr({0x0000FF, 0xFFFFFF}), {0, 0}, Bgr({0xFF0000, 0x00FF00}), {0, 0}})},
                 {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
                 false});
    // A negative height stores the top row first, so the same picture needs its rows in the
    // opposite order; the expected pixels are the same as in the bottom-up case.
    c.push_back({"24bpp top-down",
                 {40,
                  2,
                  -2,
                  24,
                  0,
                  {},
                  {},
                  0,
                  Cat({Bgr({0xFF0000, 0x00FF00}), {0, 0}, Bgr({0x0000FF, 0xFFFFFF}), {0, 0}})},
                 {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
                 false});
    // Every alpha byte is zero, so the decoder must take the alpha as unused and give opaque
    // pixels.
    c.push_back({"32bpp zero alpha is opaque",
                 {40, 2, 1, 32, 0, {}, {}, 0, Quad({0x00123456, 0x00ABCDEF})},
                 {0xFF123456, 0xFFABCDEF},
                 false});
    // One alpha byte is nonzero, so every alpha is kept as stored, even the 0x00 of the second
    // pixel.
    c.push_back({"32bpp alpha used",
                 {40, 2, 1, 32, 0, {}, {}, 0, Quad({0x80123456, 0x00ABCDEF})},
                 {0x80123456, 0x00ABCDEF},
                 true});
    // Without bit fields, 16bpp is 5-5-5: 0x7C00 is full red and becomes 0xFF; 0x03FF is full
    // green and blue, giving cyan.
    c.push_back({"16bpp 555",
                 {40, 2, 1, 16, 0, {}, {}, 0, Shorts({0x7C00, 0x03FF})},
                 {0xFFFF0000, 0xFF00FFFF},
                 false});
    // Compression 3 with a 40-byte header: BuildBmp writes the three masks right after the header.
    c.push_back({"16bpp bit fields 565",
                 {40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, 0, Shorts({0xF800, 0x07E0})},
                 {0xFFFF0000, 0xFF00FF00},
                 false});
    // The 124-byte header holds the masks. For 0x112233FF the red mask picks 0x33, green 0x22,
    // blue 0x11 and alpha 0xFF, giving 0xFF332211; 0x44556600 gives 0x00665544.
    c.push_back({"32bpp V5 bit fields with alpha",
                 {124,
                  2,
                  1,
                  32,
                  3,
                  {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
                  {},
                  0,
                  Quad({0x112233FF, 0x44556600})},
                 {0xFF332211, 0x00665544},
                 true});
    // A 108-byte header with no compression; its mask fields are written as zero, and the zero
    // alpha still decodes as opaque.
    c.push_back(
        {"32bpp V4", {108, 1, 1, 32, 0, {}, {}, 0, Quad({0x00FF8000})}, {0xFFFF8000}, false});
    // Three index bytes plus one padding byte fill the 4-byte row.
    c.push_back({"8bpp palette",
                 {40, 3, 1, 8, 0, {}, pal4, 4, {1, 2, 3, 0}},
                 {0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                 false});
    // The high nibble comes first: 0x12 gives indices 1 and 2, 0x30 gives 3 and a padding nibble.
    c.push_back({"4bpp palette",
                 {40, 3, 1, 4, 0, {}, pal4, 4, {0x12, 0x30, 0, 0}},
                 {0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                 false});
    // The most significant bit comes first: 0xA0 0x80 are the bits 1010 0000 1, so pixels 0, 2 and
    // 8 are white; 9 pixels take 2 bytes, padded to 4.
    c.push_back({"1bpp palette",
                 {40, 9, 1, 1, 0, {}, Quad({0x000000, 0xFFFFFF}), 2, {0xA0, 0x80, 0, 0}},
                 {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000,
                  0xFF000000, 0xFF000000, 0xFFFFFFFF},
                 false});
    // RLE8: bottom row "1 1 2", end of line, a delta skips to the top row's third pixel: 3.
    c.push_back({"RLE8 with delta",
                 {40, 3, 2, 8, 1, {}, pal4, 4, {2, 1, 1, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 1}},
                 {0, 0, 0xFF0000FF, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00},
                 true});
    // RLE4: absolute run of three pixels (1 2 3), end of line, run of 3 alternating 2/1, end.
    c.push_back({"RLE4",
                 {40, 3, 2, 4, 2, {}, pal4, 4, {0, 3, 0x12, 0x30, 0, 0, 3, 0x21, 0, 1}},
                 {0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                 false});
    // The 12-byte header has 16-bit sizes and 3-byte palette entries; with colorsUsed 0 the
    // palette is written with all 256 entries.
    c.push_back({"OS/2 1.x",
                 {12,
                  2,
                  1,
                  8,
                  0,
                  {},
                  Cat({Bgr({0x000000, 0x102030, 0x405060}), Bytes(3 * 253, 0)}),
                  0,
                  {1, 2, 0, 0}},
                 {0xFF102030, 0xFF405060},
                 false});
    // A 64-byte header whose mask fields are written as zero; the pixels are read as plain 24bpp.
    c.push_back({"OS/2 2.x",
                 {64, 2, 1, 24, 0, {}, {}, 0, Cat({Bgr({0xABCDEF, 0x123456}), {0, 0}})},
                 {0xFFABCDEF, 0xFF123456},
                 false});
    return c;
}

TEST(DecodeBmp, Variants) {
    TempDir dir;
    int n = 0;
    for (const BmpCase& c : BmpCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a file of its own, v0.bmp, v1.bmp and so on.
        const std::string path = dir.File("v" + std::to_string(n++) + ".bmp");
        WriteFile(path, BuildBmp(c.spec));
        Decoded d = Load(path);
        ASSERT_EQ(d.open, Ok) << d.error;
        ASSERT_EQ(d.decode, Ok) << d.error;
        // The absolute height is used because a negative height only marks top-down storage.
        const int w = c.spec.width, h = std::abs(c.spec.height);
        ASSERT_EQ(d.pixels.width, w);
        ASSERT_EQ(d.pixels.height, h);
        // Pixel i is at x = i % w, y = i / w, which matches the top-down row-major order of want;
        // Hex makes a failure readable.
        for (int i = 0; i < w * h; ++i)
            EXPECT_EQ(Hex(Px(d.pixels, i % w, i / w)), Hex(c.want[i])) << "pixel " << i;
        EXPECT_EQ(d.pixels.IsOpaque(), !c.alpha);
    }
}

}  // namespace
