// The TIFF decoder: strips, planes and tiles, alpha kinds, depths from 1 bit to float, palettes,
// the colour models left to libtiff, orientation, properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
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
    // Coordinates are column then row, and argb is compared against the pixel that Px returns
    // after masking with mask.
    int x, y;
    std::uint32_t argb;
    // A nonzero tolerance switches the check from exact equality to Near, which allows each
    // channel to differ by up to this amount.
    int tolerance = 0;
    // The mask is applied only to the decoded value, so argb must already hold zeros outside the
    // mask, as in the RGBA case that checks only alpha.
    std::uint32_t mask = 0xFFFFFFFF;
};

// Each case writes one TIFF from a layout, decodes it, and then checks only the fields it sets.
struct TiffCase {
    const char* name = nullptr;
    const char* file = nullptr;
    // The layout is built only when the test runs, so each case's sample bytes are made just
    // before WriteTiff writes them.
    std::function<TiffLayout()> make = {};
    std::vector<PixelCheck> pixels = {};
    int width = 0, height = 0;          // 0: not checked
    // The test checks whether the optional is engaged, not its value, so a stored false is still
    // compared.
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
    // Samples are interleaved per pixel in row order, three or four bytes each. The casts wrap for
    // columns or rows past 25, so the widths used here stay within that range.
    Bytes b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For example, pixel (5,9) gets red 50 (0x32), green 90 (0x5A) and blue 77 (0x4D),
            // which is the 0xFF325A4D expected in the first case.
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
                 // Thirteen rows at four per strip make strips of 4, 4, 4 and 1 rows, so row 12
                 // comes from the one-row final strip.
                 TiffLayout s = Tiff(21, 13, 3, 8);
                 s.rowsPerStrip = 4;
                 s.data = Gradient(21, 13, 3);
                 // The description is written as tag 0x010E, ImageDescription, which the case
                 // reads back as an ASCII property.
                 s.description = "a test picture";
                 s.pages = 2;
                 return s;
             },
         .pixels = {{5, 9, 0xFF325A4D}, {20, 12, 0xFFC8784D}},
         .width = 21,
         .height = 13,
         .textId = 0x010E,
         .text = "a test picture"},
        {.name = "RGB in several deflate strips, the last one short",
         .file = "rgb-deflate.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(21, 13, 3, 8);
                 s.compression = COMPRESSION_ADOBE_DEFLATE;
                 s.rowsPerStrip = 4;
                 s.data = Gradient(21, 13, 3);
                 return s;
             },
         .pixels = {{5, 9, 0xFF325A4D}, {20, 12, 0xFFC8784D}, {0, 3, 0xFF001E4D}}},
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
                 // The first pixel has alpha 1. Any premultiply-and-divide step would lose its
                 // colour, but straight alpha keeps 200, 100, 50 exactly.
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
                 // With alpha 128, 64·255/128 ≈ 127.5 gives 0x80 and 32·255/128 ≈ 63.75 gives
                 // 0x40, so the check allows one level.
                 s.data = {64, 32, 0, 128};
                 return s;
             },
         .pixels = {{0, 0, 0x80804000, 1}}},
        {.name = "16-bit grey, tiled",
         .file = "grey16.tif",
         .make =
             [] {
                 // At 40 by 20 with 16-pixel tiles, the image needs three tile columns and two
                 // tile rows, and the last column and row are partly outside the picture.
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
                 // The colormap holds all the reds, then all the greens, then all the blues, with
                 // 256 entries each for 8 bits.
                 s.colormap.assign(3 * 256, 0);
                 s.colormap[1] = 0xFFFF;        // red of entry 1
                 s.colormap[256 + 2] = 0xFFFF;  // green of entry 2
                 // Pixel (1,1) is data[4+1] = 2, entry 2, so it decodes to pure green.
                 s.data = {1, 2, 0, 1, 2, 2, 1, 0};
                 return s;
             },
         .pixels = {{0, 0, 0xFFFF0000}, {1, 1, 0xFF00FF00}}},
        {.name = "8-bit grey with unassociated alpha is not divided by it",
         .file = "grey-alpha.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 2, 8, PHOTOMETRIC_MINISBLACK);
                 s.extra = EXTRASAMPLE_UNASSALPHA;
                 // Alpha 4 leaves grey 48 (0x30) as it is. Dividing by the alpha would have pushed
                 // it toward white.
                 s.data = {48, 4, 200, 255};
                 return s;
             },
         .pixels = {{0, 0, 0x04303030}, {1, 0, 0xFFC8C8C8}},
         .hasAlpha = true},
        {.name = "8-bit grey with associated alpha is made straight",
         .file = "grey-assoc.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(1, 1, 2, 8, PHOTOMETRIC_MINISBLACK);
                 s.extra = EXTRASAMPLE_ASSOCALPHA;
                 // 24·255/128 ≈ 47.8 rounds to 48 (0x30), and this case is checked exactly.
                 s.data = {24, 128};
                 return s;
             },
         .pixels = {{0, 0, 0x80303030}}},
        {.name = "16-bit grey keeps its alpha",
         .file = "grey16-alpha.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 2, 16, PHOTOMETRIC_MINISBLACK);
                 s.extra = EXTRASAMPLE_UNASSALPHA;
                 // 12336 is 48·257 and 1028 is 4·257, so they give 0x30 and 0x04. An alpha of
                 // 32768 is 127.5 levels and is expected as 0x80.
                 PutNative<std::uint16_t>(s.data, {12336, 1028, 65535, 32768});
                 return s;
             },
         .pixels = {{0, 0, 0x04303030}, {1, 0, 0x80FFFFFF}},
         .hasAlpha = true},
        {.name = "16-bit RGB rounds to the nearest level",
         .file = "rgb16.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 3, 16);
                 // 4660/257 ≈ 18.1 gives 0x12. 128 and 129 lie on either side of half a level,
                 // about 0.498 and 0.502, so they give 0 and 1. Taking the high byte would have
                 // given 0 for both.
                 PutNative<std::uint16_t>(s.data, {4660, 32896, 65535, 128, 129, 0});
                 return s;
             },
         .pixels = {{0, 0, 0xFF1280FF}, {1, 0, 0xFF000100}},
         .hasAlpha = false},
        {.name = "16-bit associated alpha is divided out at full precision",
         .file = "rgba16-assoc.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(1, 1, 4, 16);
                 s.extra = EXTRASAMPLE_ASSOCALPHA;
                 // The alpha 1028 is 4 levels. 806/1028·255 ≈ 199.9 gives 0xC8, but reducing 806
                 // to 8 bits first would give 3·255/4 = 191.
                 PutNative<std::uint16_t>(s.data, {806, 403, 202, 1028});
                 return s;
             },
         .pixels = {{0, 0, 0x04C86432}}},
        {.name = "16-bit unassociated alpha keeps the colour of a faint pixel",
         .file = "rgba16-unassoc.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(1, 1, 4, 16);
                 s.extra = EXTRASAMPLE_UNASSALPHA;
                 // Each sample is an exact multiple of 257 (200, 100, 50 and 4 levels), so
                 // straight alpha must return those levels unchanged.
                 PutNative<std::uint16_t>(s.data, {51400, 25700, 12850, 1028});
                 return s;
             },
         .pixels = {{0, 0, 0x04C86432}}},
        {.name = "an extra sample of no stated kind is straight alpha",
         .file = "rgba-unspecified.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(1, 1, 4, 8);
                 s.extra = EXTRASAMPLE_UNSPECIFIED;
                 // The expected value matches the samples byte for byte, so the fourth sample is
                 // taken as straight alpha and not divided out.
                 s.data = {200, 100, 50, 4};
                 return s;
             },
         .pixels = {{0, 0, 0x04C86432}},
         .hasAlpha = true},
        {.name = "a second extra sample is stepped over",
         .file = "rgba-and-more.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 5, 16);
                 // With five samples per pixel, the fifth (999 and 7) must be skipped. Otherwise
                 // the second pixel would read its colour from the wrong offsets.
                 s.extras = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
                 PutNative<std::uint16_t>(s.data,
                                          {51400, 25700, 12850, 1028, 999, 0, 0, 65535, 65535, 7});
                 return s;
             },
         .pixels = {{0, 0, 0x04C86432}, {1, 0, 0xFF0000FF}}},
        {.name = "32-bit float RGBA, values outside 0..1 clamped",
         .file = "rgba-float.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(1, 1, 4, 32);
                 s.sampleFormat = SAMPLEFORMAT_IEEEFP;
                 s.extra = EXTRASAMPLE_UNASSALPHA;
                 // 1.5 clamps to 255 and -0.2 clamps to 0. 0.5·255 = 127.5 is expected as 0x80,
                 // and 0.25·255 = 63.75 gives 0x40.
                 PutNative<float>(s.data, {1.5f, 0.5f, -0.2f, 0.25f});
                 return s;
             },
         .pixels = {{0, 0, 0x40FF8000}},
         .hasAlpha = true},
        {.name = "32-bit float with associated alpha",
         .file = "rgba-float-assoc.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(1, 1, 4, 32);
                 s.sampleFormat = SAMPLEFORMAT_IEEEFP;
                 s.extra = EXTRASAMPLE_ASSOCALPHA;
                 // Dividing by alpha 0.2 gives 0.5 and 0.25, which are 0x80 and 0x40, and the
                 // alpha itself is 0.2·255 = 51 (0x33).
                 PutNative<float>(s.data, {0.1f, 0.05f, 0.f, 0.2f});
                 return s;
             },
         .pixels = {{0, 0, 0x33804000}}},
        {.name = "32-bit float grey, not-a-number as black",
         .file = "grey-float.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 1, 32, PHOTOMETRIC_MINISBLACK);
                 s.sampleFormat = SAMPLEFORMAT_IEEEFP;
                 // 0.2·255 = 51 gives 0x33. The NaN sample is expected as black with opaque alpha.
                 PutNative<float>(s.data, {0.2f, std::numeric_limits<float>::quiet_NaN()});
                 return s;
             },
         .pixels = {{0, 0, 0xFF333333}, {1, 0, 0xFF000000}},
         .hasAlpha = false},
        {.name = "32-bit integer grey",
         .file = "grey32.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 1, 32, PHOTOMETRIC_MINISBLACK);
                 // Only the top byte sets the level: 0x80000000 gives 0x80 and the maximum gives
                 // 0xFF.
                 PutNative<std::uint32_t>(s.data, {0x80000000u, 0xFFFFFFFFu});
                 return s;
             },
         .pixels = {{0, 0, 0xFF808080}, {1, 0, 0xFFFFFFFF}}},
        {.name = "RGB in planes, several strips",
         .file = "rgb-planes.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(5, 5, 3, 8);
                 s.planes = true;
                 // Five rows at two per strip give three strips for each of the three planes, the
                 // last one holding a single row.
                 s.rowsPerStrip = 2;
                 s.data = Gradient(5, 5, 3);
                 return s;
             },
         .pixels = {{4, 4, 0xFF28284D}, {1, 3, 0xFF0A1E4D}}},
        {.name = "16-bit RGBA in planes, tiled, edge tiles clipped",
         .file = "rgba16-planes-tiled.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(20, 18, 4, 16);
                 s.planes = true;
                 s.tile = 16;
                 s.extra = EXTRASAMPLE_UNASSALPHA;
                 for (int y = 0; y < 18; ++y)
                     for (int x = 0; x < 20; ++x)
                         PutNative<std::uint16_t>(
                             s.data, {std::uint16_t(x * 3000), std::uint16_t(y * 3000), 1000,
                                      std::uint16_t(x == 19 ? 32768 : 65535)});
                 return s;
             },
         .pixels = {{19, 17, 0x80DEC604}, {3, 2, 0xFF231704}, {16, 16, 0xFFBBBB04}},
         .width = 20,
         .height = 18,
         .hasAlpha = true},
        {.name = "8-bit RGB tiles, edge tiles clipped",
         .file = "rgb-tiled.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(20, 18, 3, 8);
                 s.tile = 16;
                 s.data = Gradient(20, 18, 3);
                 return s;
             },
         .pixels = {{19, 17, 0xFFBEAA4D}, {15, 15, 0xFF96964D}, {16, 0, 0xFFA0004D}}},
        {.name = "1-bit min-is-white in CCITT G4",
         .file = "fax.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(10, 2, 1, 1, PHOTOMETRIC_MINISWHITE);
                 s.compression = COMPRESSION_CCITTFAX4;
                 // A 10-pixel row takes two bytes. 0x80 sets x 0 and 0x40 in the second byte sets
                 // x 9, and with min-is-white a set bit is black. Row 1 is all white.
                 s.data = {0x80, 0x40, 0x00, 0x00};
                 return s;
             },
         .pixels = {{0, 0, 0xFF000000}, {1, 0, 0xFFFFFFFF}, {9, 0, 0xFF000000}, {5, 1, 0xFFFFFFFF}},
         .hasAlpha = false},
        {.name = "4-bit grey scaled to 8 bits",
         .file = "grey4.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(3, 1, 1, 4, PHOTOMETRIC_MINISBLACK);
                 // Each 4-bit level is multiplied by 17: nibble 5 gives 0x55, 15 gives 0xFF, and
                 // the padding nibble after x 2 is unused.
                 s.data = {0x5F, 0x00};
                 return s;
             },
         .pixels = {{0, 0, 0xFF555555}, {1, 0, 0xFFFFFFFF}, {2, 0, 0xFF000000}}},
        {.name = "1-bit grey, tiled",
         .file = "bilevel-tiled.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(20, 17, 1, 1, PHOTOMETRIC_MINISBLACK);
                 s.tile = 16;
                 // Twenty 1-bit pixels need three bytes per row, and the image has 17 rows.
                 s.data.assign(3 * 17, 0);
                 s.data[2 * 3 + 2] = 0x10;  // x 19 of row 2
                 return s;
             },
         .pixels = {{19, 2, 0xFFFFFFFF}, {18, 2, 0xFF000000}, {19, 16, 0xFF000000}}},
        {.name = "2-bit palette",
         .file = "palette2.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(5, 1, 1, 2, PHOTOMETRIC_PALETTE);
                 // Two bits give four entries per channel, so red, green and blue start at indices
                 // 0, 4 and 8.
                 s.colormap.assign(3 * 4, 0);
                 s.colormap[3] = 0xFFFF;          // red of entry 3
                 // 0x8080 is 128·257 and gives 0x80.
                 s.colormap[4 + 3] = 0x8080;      // green of entry 3
                 s.colormap[2 * 4 + 1] = 0xFFFF;  // blue of entry 1
                 s.data = {0xC6, 0xC0};           // 3 0 1 2 3
                 return s;
             },
         .pixels =
             {{0, 0, 0xFFFF8000}, {2, 0, 0xFF0000FF}, {4, 0, 0xFFFF8000}, {1, 0, 0xFF000000}}},
        {.name = "a palette map of 8-bit values, as old writers stored it",
         .file = "palette-8bit-map.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 1, 8, PHOTOMETRIC_PALETTE);
                 s.colormap.assign(3 * 256, 0);
                 // Every map value fits in 8 bits, and the expected 0xC8 shows they are read as
                 // 8-bit levels. Reading them as 16-bit values would scale them down to near zero.
                 s.colormap[1] = 200;
                 s.colormap[256 + 1] = 100;
                 s.colormap[512 + 1] = 50;
                 s.data = {1, 0};
                 return s;
             },
         .pixels = {{0, 0, 0xFFC86432}, {1, 0, 0xFF000000}}},
        {.name = "8-bit min-is-white",
         .file = "grey-inverted.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 1, 8, PHOTOMETRIC_MINISWHITE);
                 // Levels are inverted: 255-200 = 55 gives 0x37.
                 s.data = {0, 200};
                 return s;
             },
         .pixels = {{0, 0, 0xFFFFFFFF}, {1, 0, 0xFF373737}}},
        {.name = "CMYK through libtiff's colour conversion",
         .file = "cmyk.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(2, 1, 4, 8, PHOTOMETRIC_SEPARATED);
                 // No ink gives white, and full cyan removes red to give 0x00FFFF.
                 s.data = {0, 0, 0, 0, 255, 0, 0, 0};
                 return s;
             },
         .pixels = {{0, 0, 0xFFFFFFFF}, {1, 0, 0xFF00FFFF}},
         .hasAlpha = false},
        {.name = "YCbCr JPEG through libtiff's colour conversion",
         .file = "ycbcr-jpeg.tif",
         .make =
             [] {
                 TiffLayout s = Tiff(16, 16, 3, 8, PHOTOMETRIC_YCBCR);
                 s.compression = COMPRESSION_JPEG;
                 s.rowsPerStrip = 16;
                 s.fields = [](TIFF* tif) {
                     // This libtiff pseudo-tag makes the JPEG codec take RGB samples and do the
                     // YCbCr conversion itself. The decoded colour is lossy, hence the tolerance
                     // of 3.
                     TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
                 };
                 for (int i = 0; i < 16 * 16; ++i) s.data.insert(s.data.end(), {200, 100, 50});
                 return s;
             },
         .pixels = {{7, 9, 0xFFC86432, 3}},
         .hasAlpha = false},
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
    // One directory holds every case's file, so each case needs its own file name.
    TempDir dir;
    for (const TiffCase& c : TiffCases()) {
        // Any failure below is labelled with the name of the case that was running.
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        WriteTiff(path, c.make());
        Decoded d = Load(path);
        EXPECT_EQ(d.decode, Ok) << d.error;
        // Skipping to the next case avoids reading pixels from a failed decode.
        if (d.decode != Ok) continue;  // the other cases still run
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
            // The mask is applied before comparing, so bits outside it never cause a failure.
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

// A picture stored as one strip larger than the decoder decodes at once is read row by row.
TEST(DecodeTiff, OneHugeStripRowByRow) {
    // 2900·2900 pixels at eight bytes each is 67,280,000 bytes, all in a single strip.
    constexpr int kSide = 2900;  // 16-bit RGBA: 67 MB in one strip
    TiffLayout s = Tiff(kSide, kSide, 4, 16);
    s.extra = EXTRASAMPLE_UNASSALPHA;
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    // Setting rows per strip to the full height puts the whole picture in one strip.
    s.rowsPerStrip = kSide;
    s.data.resize(std::size_t{kSide} * kSide * 8);
    auto put = [&](int x, int y, std::initializer_list<std::uint16_t> v) {
        // Each call copies the four 16-bit values, eight bytes in native order, to the pixel at
        // (x,y).
        std::memcpy(&s.data[(std::size_t{kSide} * y + x) * 8], std::data(v), 8);
    };
    put(0, 0, {65535, 0, 0, 65535});
    // The last pixel is blue with alpha 32768, and it is expected as 0x800000FF.
    put(kSide - 1, kSide - 1, {0, 0, 65535, 32768});
    TempDir dir;
    const std::string path = dir.File("huge-strip.tif");
    WriteTiff(path, s);
    Decoded d = Load(path);
    ASSERT_EQ(d.decode, Ok) << d.error;
    EXPECT_EQ(Px(d.pixels, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Px(d.pixels, kSide - 1, kSide - 1), 0x800000FFu);
    // Every sample not set by put is zero, alpha included, so an untouched pixel decodes to 0.
    EXPECT_EQ(Px(d.pixels, 1, 1), 0u);
}

}  // namespace
