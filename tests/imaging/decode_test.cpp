// Every decoder and its variants: sizes, pixel values, alpha, properties, DCT scaling, sniffing.
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <cmath>
#include <functional>

#include "decode_fixtures.h"

namespace {

using namespace fx;

// Looks the item up by id and turns its bytes into a string, dropping one trailing NUL only when
// the last byte is zero; bytes 'T','e','s','t',0 give "Test", while a value with no terminator is
// kept whole. An absent item and an empty value both give "<missing>", so a failed comparison
// prints something readable instead of touching a null pointer.
std::string PropText(const PropertyList& props, std::uint32_t id) {
    const Property* p = props.Find(id);
    // The empty check must come before back(), which has no defined result on an empty vector.
    if (!p || p->value.empty()) return "<missing>";
    return std::string(p->value.begin(), p->value.end() - (p->value.back() == 0 ? 1 : 0));
}

// Cuts the value into elements of PropertyTypeSize(type) bytes, each read little-endian. An
// element of up to four bytes becomes one number; an eight-byte element becomes two, numerator
// then denominator. An absent item gives an empty vector.
std::vector<std::uint32_t> PropU32(const PropertyList& props, std::uint32_t id) {
    std::vector<std::uint32_t> v;
    const Property* p = props.Find(id);
    if (!p) return v;
    // A size of zero for an unknown type ends the loop at once instead of looping forever;
    // trailing bytes too few for a whole element are ignored.
    const std::size_t size = PropertyTypeSize(p->type);
    for (std::size_t i = 0; size && i + size <= p->value.size(); i += size) {
        std::uint32_t x = 0;
        // At most four bytes go into x, so an eight-byte element contributes only its first half
        // here; SHORT bytes 0x06,0x00 give 6.
        for (std::size_t k = 0; k < std::min<std::size_t>(size, 4); ++k)
            x |= std::uint32_t{p->value[i + k]} << (8 * k);
        v.push_back(x);
        // The second four bytes of an eight-byte element follow as their own entry, which is why
        // one rational is expected as a pair such as {100000, 45455}.
        if (size == 8) {
            std::uint32_t d = 0;
            for (std::size_t k = 0; k < 4; ++k) d |= std::uint32_t{p->value[i + 4 + k]} << (8 * k);
            v.push_back(d);
        }
    }
    return v;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegCase {
    // Used both in the scoped trace and as the file name, so each case needs a distinct name.
    const char* name;
    // Called only inside the loop, so each case builds its encoded bytes just before they are
    // written.
    std::function<Bytes()> make;
    // Expected ARGB colours sampled near each corner, compared with a tolerance because JPEG is
    // lossy.
    std::uint32_t topLeft, topRight, bottomLeft, bottomRight;
};

// Fills a 32x32 four-ink buffer in quadrants: q = 2 for the bottom half plus 1 for the right half,
// so pixel (20, 5) gets q = 1 and the green inks. With inverted set each stored byte is 255 minus
// the ink amount.
Bytes CmykQuadrants(bool inverted) {
    // red, green / blue, white as ink amounts; Adobe files store them inverted.
    const std::uint8_t inks[4][4] = {
        {0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 0}};
    // One byte per ink per pixel, row-major: 32 * 32 * 4 = 4096 bytes.
    Bytes cmyk(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Pixel (5, 20) gives (1)*2 + (0) = 2, the blue quadrant; (20, 20) gives 3, white with
            // no ink.
            const int q = (y >= 16) * 2 + (x >= 16);
            for (int c = 0; c < 4; ++c)
                cmyk[(y * 32 + x) * 4 + c] = inverted ? 255 - inks[q][c] : inks[q][c];
        }
    return cmyk;
}

// Each variant is written to its own file, opened and decoded through Load, then checked for size,
// the absence of alpha and the colour of each quadrant.
TEST(DecodeJpeg, VariantsDecodeToTheirColours) {
    // All three four-ink cases expect the same red, green, blue and white as baseline, so the
    // decoder must tell inverted data with the Adobe marker from plain data without it, and handle
    // the YCCK encoding too. The grey case expects 40, 50, 200 and 210, which are 0x28, 0x32, 0xC8
    // and 0xD2.
    const JpegCase cases[] = {
        {"baseline", [] { return WriteJpeg(32, 32, 3, JCS_RGB, Quadrants(32, 32)); }, 0xFFFF0000,
         0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
        {"progressive",
         [] {
             JpegOptions o;
             o.progressive = true;
             return WriteJpeg(32, 32, 3, JCS_RGB, Quadrants(32, 32), o);
         },
         0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
        {"greyscale",
         [] {
             Bytes g(32 * 32);
             for (int y = 0; y < 32; ++y)
                 for (int x = 0; x < 32; ++x)
                     g[y * 32 + x] = (y >= 16 ? 200 : 40) + (x >= 16 ? 10 : 0);
             return WriteJpeg(32, 32, 1, JCS_GRAYSCALE, g);
         },
         0xFF282828, 0xFF323232, 0xFFC8C8C8, 0xFFD2D2D2},
        {"cmyk-adobe-inverted", [] { return WriteJpeg(32, 32, 4, JCS_CMYK, CmykQuadrants(true)); },
         0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
        {"cmyk-plain",
         [] {
             JpegOptions o;
             o.adobeMarker = false;
             return WriteJpeg(32, 32, 4, JCS_CMYK, CmykQuadrants(false), o);
         },
         0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
        {"ycck",
         [] {
             JpegOptions o;
             o.jpegSpace = JCS_YCCK;
             return WriteJpeg(32, 32, 4, JCS_CMYK, CmykQuadrants(true), o);
         },
         0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
    };
    TempDir dir;
    for (const JpegCase& c : cases) {
        // Every failure inside this loop pass is tagged with the case name, since the assertions
        // themselves are the same for all cases.
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".jpg");
        WriteFile(path, c.make());
        Decoded d = Load(path);
        // An ASSERT failure returns from the whole test, so later cases are not run once one fails
        // to open or decode.
        ASSERT_EQ(d.open, Ok) << d.error;
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.info.width, 32);
        EXPECT_FALSE(d.info.hasAlpha);
        ASSERT_EQ(d.pixels.width, 32);
        ASSERT_EQ(d.pixels.height, 32);
        // Points 4 and 27 sit well inside their quadrants, away from the boundary at 16 where
        // compression blends neighbouring colours; 12 is the tolerance handed to Near.
        EXPECT_TRUE(Near(Px(d.pixels, 4, 4), c.topLeft, 12)) << Hex(Px(d.pixels, 4, 4));
        EXPECT_TRUE(Near(Px(d.pixels, 27, 4), c.topRight, 12)) << Hex(Px(d.pixels, 27, 4));
        EXPECT_TRUE(Near(Px(d.pixels, 4, 27), c.bottomLeft, 12)) << Hex(Px(d.pixels, 4, 27));
        EXPECT_TRUE(Near(Px(d.pixels, 27, 27), c.bottomRight, 12)) << Hex(Px(d.pixels, 27, 27));
    }
}

// A 100x80 image is asked for at several minimum sizes. The decoder picks the smallest of 1/8,
// 1/4, 1/2 and full scale that still meets both minimums, with sizes rounded up: 1/8 gives 13x10
// (12.5 rounds up), 1/4 gives 25x20 and 1/2 gives 50x40. A minimum width of 51 rules out 50, so
// the full 100x80 is decoded.
TEST(DecodeJpeg, DctScalingPicksTheSmallestReductionThatCovers) {
    struct Case {
        int minW, minH, w, h;
    } const cases[] = {
        {0, 0, 100, 80},   // full size asked
        {13, 10, 13, 10},  // 1/8 is exactly enough (sizes round up)
        {14, 10, 25, 20},  // 1/8 too narrow -> 1/4
        {13, 11, 25, 20},  // 1/8 too short -> 1/4
        {26, 20, 50, 40},  // 1/2
        {51, 1, 100, 80},  // nothing smaller covers the width
        {1, 1, 13, 10},
    };
    TempDir dir;
    const std::string path = dir.File("scale.jpg");
    WriteFile(path, WriteJpeg(100, 80, 3, JCS_RGB, Quadrants(100, 80)));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minW) + "x" + std::to_string(c.minH));
        Decoded d = Load(path, c.minW, c.minH);
        ASSERT_EQ(d.decode, Ok) << d.error;
        // info.width keeps the stored width whatever the decoded scale.
        EXPECT_EQ(d.info.width, 100);
        EXPECT_EQ(d.pixels.width, c.w);
        EXPECT_EQ(d.pixels.height, c.h);
        // Samples one pixel in from opposite corners because the smallest result is only 13x10;
        // the top-left quadrant is red and the bottom-right one white.
        EXPECT_TRUE(Near(Px(d.pixels, 1, 1), 0xFFFF0000, 16)) << Hex(Px(d.pixels, 1, 1));
        EXPECT_TRUE(Near(Px(d.pixels, c.w - 2, c.h - 2), 0xFFFFFFFF, 16))
            << Hex(Px(d.pixels, c.w - 2, c.h - 2));
    }
}

// Puts an EXIF APP1 segment, a 70000-byte ICC profile, quality 50 tables and 300 dpi into one
// file, then checks that each comes back as a property or info field.
TEST(DecodeJpeg, PropertiesFromMarkers) {
    JpegOptions o;
    o.quality = 50;
    o.dpi = 300;
    Bytes app1;
    // The explicit length of six keeps both NULs; a plain string literal would stop at the first
    // one.
    Append(app1, std::string_view("Exif\0\0", 6));
    const Bytes exif = ExifBlob();
    app1.insert(app1.end(), exif.begin(), exif.end());
    // JPEG_APP0 + 1 is the APP1 marker code; the blob follows its six-byte header.
    o.markers.push_back({JPEG_APP0 + 1, app1});
    o.icc = IccProfile(70000);  // two APP2 chunks
    TempDir dir;
    const std::string path = dir.File("props.jpg");
    WriteFile(path, WriteJpeg(16, 16, 3, JCS_RGB, Quadrants(16, 16), o));
    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    EXPECT_EQ(PropText(d.properties, 0x010F), "TestCam");
    // The EXIF orientation of 6 is reported as a SHORT item, not used to turn the pixels.
    EXPECT_EQ(PropU32(d.properties, 0x0112), std::vector<std::uint32_t>{6})
        << "orientation is reported, not applied";
    EXPECT_EQ(d.pixels.width, 16);
    const Property* icc = d.properties.Find(0x8773);
    ASSERT_NE(icc, nullptr);
    // The reassembled ICC profile comes back as a BYTE item holding exactly the bytes that were
    // written.
    EXPECT_EQ(icc->type, PropertyTagTypeByte);
    EXPECT_EQ(icc->value, IccProfile(70000));
    // Quality 50 keeps the example tables of the JPEG standard, in natural order.
    const auto luma = PropU32(d.properties, 0x5090), chroma = PropU32(d.properties, 0x5091);
    ASSERT_EQ(luma.size(), 64u);
    ASSERT_EQ(chroma.size(), 64u);
    EXPECT_EQ(std::vector<std::uint32_t>(luma.begin(), luma.begin() + 8),
              (std::vector<std::uint32_t>{16, 11, 10, 16, 24, 40, 51, 61}));
    // Entry 8 opens the second row of the 8x8 table, so a table stored in any order other than row
    // by row fails this check.
    EXPECT_EQ(luma[8], 12u);
    EXPECT_EQ(std::vector<std::uint32_t>(chroma.begin(), chroma.begin() + 4),
              (std::vector<std::uint32_t>{17, 18, 24, 47}));
    // The density set through JpegOptions comes back as dpiX.
    EXPECT_DOUBLE_EQ(d.info.dpiX, 300.0);
}

// Writes the ICC profile as two hand-made APP2 segments with sequence 2 placed before sequence 1,
// so reading them in file order would give the wrong bytes.
TEST(DecodeJpeg, IccChunksOutOfOrderAreAssembledBySequence) {
    const Bytes profile = IccProfile(300);
    // Each chunk is the 12-byte signature, its sequence number, the total count of 2 and the
    // payload bytes [from, to) of the profile.
    auto chunk = [&](int seq, std::size_t from, std::size_t to) {
        Bytes m;
        // The length of 12 keeps the signature's trailing NUL.
        Append(m, std::string_view("ICC_PROFILE\0", 12));
        m.push_back(static_cast<std::uint8_t>(seq));
        m.push_back(2);
        m.insert(m.end(), profile.begin() + from, profile.begin() + to);
        return m;
    };
    JpegOptions o;
    // Bytes 100 to 300 go first and bytes 0 to 100 second; the decoder must sort by sequence
    // number to match profile.
    o.markers.push_back({JPEG_APP0 + 2, chunk(2, 100, 300)});
    o.markers.push_back({JPEG_APP0 + 2, chunk(1, 0, 100)});
    TempDir dir;
    const std::string path = dir.File("icc.jpg");
    WriteFile(path, WriteJpeg(8, 8, 3, JCS_RGB, Quadrants(8, 8), o));
    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    const Property* icc = d.properties.Find(0x8773);
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(icc->value, profile);
}

TEST(DecodeJpeg, ExifWrittenByExiftoolIsRead) {
    // std::system gives a nonzero status when the command cannot run, and the test is skipped
    // rather than failed; the redirection relies on a POSIX shell.
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    TempDir dir;
    const std::string path = dir.File("camera.jpg");
    WriteFile(path, WriteJpeg(64, 48, 3, JCS_RGB, Quadrants(64, 48)));
    // -n makes exiftool take the orientation and latitude as plain numbers, so orientation 8 is
    // stored as the value 8.
    const std::string cmd =
        "exiftool -q -overwrite_original -Make=Pictavo -Model='Test Model' "
        "-DateTimeOriginal='2024:05:06 07:08:09' -Orientation=8 -n -GPSLatitude=48.5 "
        "-GPSLatitudeRef=N '" +
        path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    ASSERT_EQ(d.decode, Ok) << d.error;
    // Make, Model and DateTimeOriginal are expected at ids 0x010F, 0x0110 and 0x9003.
    EXPECT_EQ(PropText(d.properties, 0x010F), "Pictavo");
    EXPECT_EQ(PropText(d.properties, 0x0110), "Test Model");
    EXPECT_EQ(PropText(d.properties, 0x9003), "2024:05:06 07:08:09");
    EXPECT_EQ(PropU32(d.properties, 0x0112), std::vector<std::uint32_t>{8});
    // The latitude reference lands as the text "N" under id 0x0001.
    EXPECT_EQ(PropText(d.properties, 0x0001), "N");
    // Orientation 8 would swap width and height if applied, so a width of 64 rather than 48 shows
    // the pixels are left as stored.
    EXPECT_EQ(d.pixels.width, 64) << "orientation 8 leaves the pixels as stored";
    EXPECT_TRUE(Near(Px(d.pixels, 2, 2), 0xFFFF0000, 16));
}

// ---- PNG ----------------------------------------------------------------------------------------

struct PngCase {
    // Shown in the scoped trace and used as the file name.
    const char* name;
    int colorType, depth;
    // Adam7 interlacing when true; w and h are chosen so every pass gets pixels.
    bool interlace;
    int trns;  // 0 none, 1 palette alpha, 2 colour key
};

// Samples per pixel for a colour type; the default case covers palette images, which store one
// index per pixel.
int Channels(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

// The sample stored at (x, y, channel) for a given bit depth.
unsigned Sample(int x, int y, int ch, int depth) {
    // The largest value at this depth: 1 for depth 1, 15 for depth 4, 65535 for depth 16.
    const unsigned max = (1u << depth) - 1;
    // The same (x, y, ch, depth) always gives the same value, so the check loop recomputes
    // expected samples instead of storing them; the product is taken in unsigned arithmetic and
    // wraps modulo 2^32 before the mask keeps it in range.
    return ((x * 7 + y * 13 + ch * 5) * 2654435761u >> 7) & max;
}

// Scales a sample to 8 bits the way the expected pixels need it: 16-bit values are rounded, (65535
// * 255 + 32767) / 65535 = 255, while lower depths divide exactly, so depth 2 value 1 gives 85 and
// depth 4 value 3 gives 51.
std::uint8_t To8(unsigned v, int depth) {
    if (depth == 16) return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    return static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
}

// Builds an 11x9 image for each colour type, depth, interlace and transparency mix, packs the
// samples by hand, decodes it and checks every pixel against values recomputed from Sample.
TEST(DecodePng, EveryColourTypeAndDepth) {
    const PngCase cases[] = {
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, 0},
        {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, 0},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, 0},
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, 0},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, 0},
        {"grey8-key", PNG_COLOR_TYPE_GRAY, 8, false, 2},
        {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0},
        {"greyalpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, 0},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, 0},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, 0},
        {"rgb8-key", PNG_COLOR_TYPE_RGB, 8, false, 2},
        {"rgb8-interlaced", PNG_COLOR_TYPE_RGB, 8, true, 0},
        {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0},
        {"rgba16-interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 0},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, 0},
        {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, 1},
        {"palette4", PNG_COLOR_TYPE_PALETTE, 4, true, 1},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, 1},
    };
    TempDir dir;
    const int w = 11, h = 9;  // odd sizes exercise sub-byte packing and every interlace pass
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        PngSpec s;
        s.width = w;
        s.height = h;
        s.colorType = c.colorType;
        s.depth = c.depth;
        s.interlace = c.interlace;
        // Palette images give 1 here, one index per pixel.
        const int channels = Channels(c.colorType);
        const bool palette = c.colorType == PNG_COLOR_TYPE_PALETTE;
        if (palette) {
            // One palette entry per possible index, 2^depth of them; the uint8_t casts wrap, so
            // for depth 8 entry 7 gets red 280 mod 256 = 24.
            for (int i = 0; i < (1 << c.depth); ++i)
                s.palette.push_back(
                    {std::uint8_t(i * 40), std::uint8_t(255 - i * 10), std::uint8_t(i * 3)});
            // The alpha table is one entry shorter than the palette, so the last index has no
            // alpha entry and must decode as opaque.
            if (c.trns == 1)
                for (int i = 0; i < (1 << c.depth) - 1; ++i)
                    s.trnsAlpha.push_back(std::uint8_t(i * 60 % 256));
        }
        // The key comes from pixel (3, 2)'s own samples, so at least that pixel matches it and
        // must decode as transparent.
        const unsigned key = Sample(3, 2, 0, c.depth);
        if (c.trns == 2) {
            s.hasTrnsColor = true;
            // Grey and red both take the key so one setup serves the grey and RGB key cases.
            s.trnsColor.gray = s.trnsColor.red = static_cast<png_uint_16>(key);
            s.trnsColor.green = static_cast<png_uint_16>(Sample(3, 2, 1, c.depth));
            s.trnsColor.blue = static_cast<png_uint_16>(Sample(3, 2, 2, c.depth));
        }
        // Bits per row rounded up to whole bytes: grey1 at width 11 needs 11 bits, so 2 bytes;
        // rgb16 needs 11 * 3 * 16 / 8 = 66 bytes.
        const std::size_t rowBytes = (static_cast<std::size_t>(w) * channels * c.depth + 7) / 8;
        // Rows start zeroed because sub-byte samples are ORed into place below.
        s.rows.assign(rowBytes * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < channels; ++ch) {
                    const unsigned v = Sample(x, y, ch, c.depth);
                    std::uint8_t* row = &s.rows[y * rowBytes];
                    // Bit offset of this sample in its row. For depth 2, grey, x = 5 gives bit 10:
                    // byte 1, shifted left by 8 - 2 - 2 = 4, so the leftmost sample sits in the
                    // high bits.
                    const std::size_t bit = (static_cast<std::size_t>(x) * channels + ch) * c.depth;
                    // 16-bit samples are written high byte first, the order PNG stores them in.
                    if (c.depth == 16) {
                        row[bit / 8] = std::uint8_t(v >> 8);
                        row[bit / 8 + 1] = std::uint8_t(v);
                    } else {
                        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - c.depth - bit % 8));
                    }
                }
        const std::string path = dir.File(std::string(c.name) + ".png");
        WriteFile(path, WritePng(s));
        Decoded d = Load(path);
        ASSERT_EQ(d.open, Ok) << d.error;
        ASSERT_EQ(d.decode, Ok) << d.error;
        ASSERT_EQ(d.pixels.width, w);
        ASSERT_EQ(d.pixels.height, h);
        // Alpha is expected from a tRNS chunk of either kind or from a colour type with the alpha
        // bit set.
        const bool alpha = c.trns != 0 || (c.colorType & PNG_COLOR_MASK_ALPHA);
        EXPECT_EQ(d.info.hasAlpha, alpha);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Starts opaque; only alpha channels, palette alpha or a key match lower it.
                std::uint32_t r, g, b, a = 255;
                if (palette) {
                    const unsigned i = Sample(x, y, 0, c.depth);
                    r = s.palette[i].red;
                    g = s.palette[i].green;
                    b = s.palette[i].blue;
                    // Indices past the end of the alpha table keep 255.
                    if (i < s.trnsAlpha.size()) a = s.trnsAlpha[i];
                } else if (channels <= 2) {
                    r = g = b = To8(Sample(x, y, 0, c.depth), c.depth);
                    if (channels == 2) a = To8(Sample(x, y, 1, c.depth), c.depth);
                    // The grey key is compared with the raw sample at the stored depth, before any
                    // scaling.
                    if (c.trns == 2 && Sample(x, y, 0, c.depth) == key) a = 0;
                } else {
                    r = To8(Sample(x, y, 0, c.depth), c.depth);
                    g = To8(Sample(x, y, 1, c.depth), c.depth);
                    b = To8(Sample(x, y, 2, c.depth), c.depth);
                    if (channels == 4) a = To8(Sample(x, y, 3, c.depth), c.depth);
                    // Only the 8-bit RGB case uses a colour key, so samples at depth 8 are the
                    // ones written and can be compared with the stored key directly.
                    if (c.trns == 2 && Sample(x, y, 0, 8) == key &&
                        Sample(x, y, 1, 8) == s.trnsColor.green &&
                        Sample(x, y, 2, 8) == s.trnsColor.blue)
                        a = 0;
                }
                const std::uint32_t want = a << 24 | r << 16 | g << 8 | b;
                // A tolerance of 1 at 16 bits allows for rounding when reducing to 8 bits; lower
                // depths must match exactly. ASSERT stops at the first wrong pixel rather than
                // reporting all 99.
                ASSERT_TRUE(Near(Px(d.pixels, x, y), want, c.depth == 16 ? 1 : 0))
                    << "at " << x << "," << y << ": " << Hex(Px(d.pixels, x, y)) << " want "
                    << Hex(want);
            }
    }
}

// Chunk callback for WritePng: called with late false for chunks placed before the image data and
// late true for the rest. The early call sets gamma, chromaticities, density, an ICC profile, four
// text items and an eXIf block.
void PngMetadataChunks(png_structp png, png_infop info, bool late) {
    if (!late) {
        png_set_gAMA_fixed(png, info, 45455);
        png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
        png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
        const Bytes profile = IccProfile();
        // The 0 argument is the compression type of the iCCP chunk.
        png_set_iCCP(png, info, "Test profile", 0, profile.data(),
                     static_cast<png_uint_32>(profile.size()));
        // The buffers are static so they outlive this call, and non-const because png_text holds
        // char pointers. The title text carries one single-byte Latin-1 character, which is
        // expected back as two UTF-8 bytes; the "Comment" item must not show up as any property.
        static char kTitle[] = "Title", kTitleText[] = "Caf\xE9", kAuthor[] = "Author",
                    kAuthorText[] = "\xE5\xBC\xA0\xE4\xB8\x89", kDesc[] = "Description",
                    kDescText[] = "compressed words, compressed words, compressed words",
                    kOther[] = "Comment", kOtherText[] = "dropped";
        png_text text[4] = {};
        text[0].compression = PNG_TEXT_COMPRESSION_NONE;
        text[0].key = kTitle;
        text[0].text = kTitleText;
        // An iTXt chunk holds UTF-8, so this text is expected back byte for byte.
        text[1].compression = PNG_ITXT_COMPRESSION_NONE;
        text[1].key = kAuthor;
        text[1].text = kAuthorText;
        // zTXt stores the text compressed; it is expected back expanded, under id 0x010E.
        text[2].compression = PNG_TEXT_COMPRESSION_zTXt;
        text[2].key = kDesc;
        text[2].text = kDescText;
        text[3].compression = PNG_TEXT_COMPRESSION_NONE;
        text[3].key = kOther;
        text[3].text = kOtherText;
        png_set_text(png, info, text, 4);
        const Bytes exif = ExifBlob();
        // The cast only satisfies the libpng signature, which takes a non-const pointer.
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()),
                       const_cast<png_bytep>(exif.data()));
    } else {
        // Written after the image data: found only by walking past it.
        static char kCopy[] = "Copyright", kCopyText[] = "(c) 2024 Somebody";
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = kCopy;
        text.text = kCopyText;
        png_set_text(png, info, &text, 1);
        // The fields are year, month, day, hour, minute and second; they are expected back as
        // "YYYY:MM:DD HH:MM:SS" text under id 0x0132.
        png_time t{2023, 12, 31, 23, 59, 58};
        png_set_tIME(png, info, &t);
    }
}

// Writes a small image with every chunk from PngMetadataChunks and checks the property each one
// becomes, including the text that follows the image data.
TEST(DecodePng, ChunksBecomeProperties) {
    PngSpec s;
    s.width = 4;
    s.height = 3;
    s.rows.assign(4 * 3 * 3, 0x80);
    s.chunks = PngMetadataChunks;
    TempDir dir;
    const std::string path = dir.File("meta.png");
    WriteFile(path, WritePng(s));
    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    ASSERT_EQ(d.decode, Ok) << d.error;
    const PropertyList& p = d.properties;
    // The gamma item holds one rational, returned as numerator 100000 then denominator 45455.
    EXPECT_EQ(PropU32(p, 0x0301), (std::vector<std::uint32_t>{100000, 45455}));
    // White point: two rationals, each over 100000.
    EXPECT_EQ(PropU32(p, 0x013E), (std::vector<std::uint32_t>{31270, 100000, 32900, 100000}));
    // Primaries: six rationals, so 12 numbers.
    EXPECT_EQ(PropU32(p, 0x013F).size(), 12u);
    EXPECT_EQ(PropU32(p, 0x5110), std::vector<std::uint32_t>{1});
    EXPECT_EQ(PropU32(p, 0x5111), std::vector<std::uint32_t>{3780});
    // 3780 per metre times 0.0254 metres per inch is about 96.01.
    EXPECT_NEAR(d.info.dpiX, 96.0, 0.1);
    EXPECT_EQ(p.Find(0x8773) ? p.Find(0x8773)->value : Bytes{}, IccProfile());
    EXPECT_EQ(PropText(p, 0x0302), "Test profile");
    EXPECT_EQ(PropText(p, 0x0320), "Caf\xC3\xA9") << "Latin-1 text arrives as UTF-8";
    EXPECT_EQ(PropText(p, 0x013B), "\xE5\xBC\xA0\xE4\xB8\x89");
    EXPECT_EQ(PropText(p, 0x010E), "compressed words, compressed words, compressed words");
    EXPECT_EQ(PropText(p, 0x8298), "(c) 2024 Somebody");
    EXPECT_EQ(PropText(p, 0x0132), "2023:12:31 23:59:58");
    // The make comes from ExifBlob inside the eXIf chunk, the same value the JPEG and WebP tests
    // expect.
    EXPECT_EQ(PropText(p, 0x010F), "TestCam");
    // Checks every item, so the "Comment" text is not stored under any id at all.
    for (const Property& item : p.Items())
        EXPECT_NE(PropText(p, item.id), "dropped") << std::hex << item.id;
}

// A two-pixel, 1-bit palette image with an sRGB intent and a histogram chunk.
TEST(DecodePng, SrgbAndHistogram) {
    PngSpec s;
    s.width = 2;
    s.height = 1;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.depth = 1;
    s.palette = {{255, 0, 0}, {0, 0, 255}};
    // 0x40 is bits 0 1: pixel 0 takes index 0 (red) and pixel 1 index 1 (blue).
    s.rows = {0x40};
    // A lambda without captures is assigned as the chunk callback; returning on the late call puts
    // both chunks before the image data.
    s.chunks = [](png_structp png, png_infop info, bool late) {
        if (late) return;
        png_set_sRGB(png, info, PNG_sRGB_INTENT_SATURATION);
        png_uint_16 hist[2] = {7, 9};
        png_set_hIST(png, info, hist);
    };
    TempDir dir;
    const std::string path = dir.File("srgb.png");
    WriteFile(path, WritePng(s));
    Decoded d = Load(path);
    ASSERT_EQ(d.decode, Ok) << d.error;
    // PNG_sRGB_INTENT_SATURATION has the value 2, reported as is.
    EXPECT_EQ(PropU32(d.properties, 0x0303), std::vector<std::uint32_t>{2});
    // One histogram count per palette entry, in palette order.
    EXPECT_EQ(PropU32(d.properties, 0x5113), (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(Px(d.pixels, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Px(d.pixels, 1, 0), 0xFF0000FFu);
}

// ---- GIF ----------------------------------------------------------------------------------------

const std::vector<GifColorType> kGifPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// Builds a frame whose indices come from index(x, y) row by row; each result is cast to one byte.
GifFrame Frame(int left, int top, int w, int h, std::function<int(int, int)> index) {
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = w;
    f.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.indices.push_back(static_cast<std::uint8_t>(index(x, y)));
    return f;
}

// Three separate GIFs: a full frame on the global palette, a partial frame with a local palette
// and a transparent index, and an interlaced frame.
TEST(DecodeGif, FirstFrameOnTheLogicalScreen) {
    TempDir dir;
    {
        SCOPED_TRACE("full frame, global palette");
        const std::string path = dir.File("plain.gif");
        WriteFile(path, WriteGif(5, 4, kGifPalette,
                                 {Frame(0, 0, 5, 4, [](int x, int) { return x % 4; })}));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_FALSE(d.info.hasAlpha);
        EXPECT_EQ(Px(d.pixels, 1, 0), 0xFFFF0000u);
        EXPECT_EQ(Px(d.pixels, 3, 3), 0xFF0000FFu);
        EXPECT_EQ(Px(d.pixels, 4, 2), 0xFF000000u);
    }
    {
        SCOPED_TRACE("partial frame with transparency and a local palette");
        // A 3x2 frame at (2, 1) on a 6x4 screen: frame column 1 lands on screen x = 3 and takes
        // index 3, the rest index 1.
        GifFrame f = Frame(2, 1, 3, 2, [](int x, int) { return x == 1 ? 3 : 1; });
        f.transparent = 3;
        // Local entry 1 is {200, 100, 50}, which is 0xC86432 and replaces the global red.
        f.localMap = {{10, 20, 30}, {200, 100, 50}, {0, 0, 0}, {1, 2, 3}};
        const std::string path = dir.File("partial.gif");
        WriteFile(path, WriteGif(6, 4, kGifPalette, {f}));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_TRUE(d.info.hasAlpha);
        EXPECT_EQ(d.pixels.width, 6);
        // Screen pixels not covered by the first frame decode as fully transparent zero.
        EXPECT_EQ(Px(d.pixels, 0, 0), 0u) << "outside the frame";
        EXPECT_EQ(Px(d.pixels, 2, 1), 0xFFC86432u);
        EXPECT_EQ(Px(d.pixels, 3, 1), 0u) << "transparent index";
        EXPECT_EQ(Px(d.pixels, 4, 2), 0xFFC86432u);
        // Row 3 is below the frame's rows 1 and 2, so it stays transparent.
        EXPECT_EQ(Px(d.pixels, 4, 3), 0u);
        // The frame's transparent index is reported as 3 under 0x5104.
        EXPECT_EQ(PropU32(d.properties, 0x5104), std::vector<std::uint32_t>{3});
    }
    {
        SCOPED_TRACE("interlaced");
        // Eleven rows are enough for each of the four interlace passes to hold rows, and y % 4
        // gives each stored row a distinct colour so reordering mistakes show.
        GifFrame f = Frame(0, 0, 3, 11, [](int, int y) { return y % 4; });
        f.interlace = true;
        const std::string path = dir.File("interlaced.gif");
        WriteFile(path, WriteGif(3, 11, kGifPalette, {f}));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        for (int y = 0; y < 11; ++y) {
            // Index 1 is red, 2 green, 3 blue and 0 black.
            const std::uint32_t want = 0xFF000000u | (y % 4 == 1   ? 0xFF0000u
                                                      : y % 4 == 2 ? 0xFF00u
                                                      : y % 4 == 3 ? 0xFFu
                                                                   : 0u);
            EXPECT_EQ(Px(d.pixels, 1, y), want) << "row " << y;
        }
    }
}

// Three 4x4 frames filled with index 1, 2 and 3 and delays of 10, 20 and 30; only the first is
// decoded, but every delay is reported.
TEST(DecodeGif, AnimationGivesFirstFrameAndFrameProperties) {
    std::vector<GifFrame> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(Frame(0, 0, 4, 4, [i](int, int) { return i + 1; }));
        frames.back().delay = 10 * (i + 1);
    }
    TempDir dir;
    const std::string path = dir.File("anim.gif");
    // The trailing 0 is passed to WriteGif as the loop count, reported back under 0x5101.
    WriteFile(path, WriteGif(4, 4, kGifPalette, frames, 0));
    Decoded d = Load(path);
    ASSERT_EQ(d.decode, Ok) << d.error;
    EXPECT_EQ(Px(d.pixels, 2, 2), 0xFFFF0000u) << "first frame only";
    EXPECT_EQ(PropU32(d.properties, 0x5100), (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(PropU32(d.properties, 0x5101), std::vector<std::uint32_t>{0});
    // Four palette entries of three bytes each, stored as a BYTE item.
    EXPECT_EQ(PropU32(d.properties, 0x5102).size(), 12u);
    EXPECT_EQ(d.properties.Find(0x5102)->type, PropertyTagTypeByte);
    EXPECT_EQ(PropU32(d.properties, 0x5103), std::vector<std::uint32_t>{0});
    // No frame sets a transparent index, so the item is absent.
    EXPECT_EQ(d.properties.Find(0x5104), nullptr);
}

// ---- BMP ----------------------------------------------------------------------------------------

struct BmpCase {
    const char* name;
    BmpSpec spec;
    // One expected ARGB value per pixel, row 0 first.
    std::vector<std::uint32_t> want;  // top-down ARGB
    // Whether the decoded image must report any non-opaque pixel.
    bool alpha;
};

// Writes each 0xRRGGBB value as three bytes in blue, green, red order, the low byte first.
Bytes Bgr(std::initializer_list<std::uint32_t> rgb) {
    Bytes b;
    for (std::uint32_t c : rgb)
        b.insert(b.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each value becomes four little-endian bytes, so 0x00FF0000 is 00 00 FF 00; this serves both for
// palette entries and for 32-bit pixels.
Bytes Quad(std::initializer_list<std::uint32_t> argb) {
    Bytes b;
    for (std::uint32_t c : argb) PutLe32(b, c);
    return b;
}

// Each value becomes two little-endian bytes, for 16-bit pixels.
Bytes Shorts(std::initializer_list<unsigned> v) {
    Bytes b;
    for (unsigned x : v) PutLe16(b, x);
    return b;
}

// The spec fields run: header size, width, height, bit depth, compression, bit masks, palette,
// colours used and pixel bytes. Compression 1 and 2 are the RLE8 and RLE4 codes and 3 means bit
// fields.
std::vector<BmpCase> BmpCases() {
    const Bytes pal4 = Quad({0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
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
    // A negative height stores the top row first, so the same colours appear in the opposite
    // stored order from the case above.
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
    // Every alpha byte is zero, so the alpha channel is ignored and both pixels decode opaque.
    c.push_back({"32bpp zero alpha is opaque",
                 {40, 2, 1, 32, 0, {}, {}, 0, Quad({0x00123456, 0x00ABCDEF})},
                 {0xFF123456, 0xFFABCDEF},
                 false});
    // One non-zero alpha makes the channel count, so the second pixel's zero alpha is kept.
    c.push_back({"32bpp alpha used",
                 {40, 2, 1, 32, 0, {}, {}, 0, Quad({0x80123456, 0x00ABCDEF})},
                 {0x80123456, 0x00ABCDEF},
                 true});
    // 0x7C00 sets all five red bits, giving red 255; 0x03FF sets green and blue, giving cyan.
    c.push_back({"16bpp 555",
                 {40, 2, 1, 16, 0, {}, {}, 0, Shorts({0x7C00, 0x03FF})},
                 {0xFFFF0000, 0xFF00FFFF},
                 false});
    c.push_back({"16bpp bit fields 565",
                 {40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, 0, Shorts({0xF800, 0x07E0})},
                 {0xFFFF0000, 0xFF00FF00},
                 false});
    // Masks for red, green, blue and alpha: pixel 0x112233FF gives red 0x33, green 0x22, blue 0x11
    // and alpha 0xFF, so 0xFF332211.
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
    // A 108-byte header with one pixel whose only alpha byte is zero, so it is opaque.
    c.push_back(
        {"32bpp V4", {108, 1, 1, 32, 0, {}, {}, 0, Quad({0x00FF8000})}, {0xFFFF8000}, false});
    // Indices 1, 2 and 3 plus one padding byte to reach four.
    c.push_back({"8bpp palette",
                 {40, 3, 1, 8, 0, {}, pal4, 4, {1, 2, 3, 0}},
                 {0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                 false});
    // Nibbles 1, 2, 3, then a padding nibble and two padding bytes.
    c.push_back({"4bpp palette",
                 {40, 3, 1, 4, 0, {}, pal4, 4, {0x12, 0x30, 0, 0}},
                 {0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                 false});
    // 0xA0 and 0x80 give bits 1 0 1 0 0 0 0 0 and 1: white, black, white, five blacks, white.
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
    // A 12-byte header with three-byte palette entries; with colours used at 0 the full 256-entry
    // table is read, hence 253 zero entries after the three given.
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
    // A 64-byte header; each 24-bit row of two pixels is 6 bytes plus 2 padding.
    c.push_back({"OS/2 2.x",
                 {64, 2, 1, 24, 0, {}, {}, 0, Cat({Bgr({0xABCDEF, 0x123456}), {0, 0}})},
                 {0xFFABCDEF, 0xFF123456},
                 false});
    return c;
}

// Decodes every BMP case and compares each pixel and the opacity flag with the expected values.
TEST(DecodeBmp, Variants) {
    TempDir dir;
    int n = 0;
    for (const BmpCase& c : BmpCases()) {
        SCOPED_TRACE(c.name);
        // Files are numbered instead of named after the case, since a name such as "OS/2 1.x"
        // contains a slash.
        const std::string path = dir.File("v" + std::to_string(n++) + ".bmp");
        WriteFile(path, BuildBmp(c.spec));
        Decoded d = Load(path);
        ASSERT_EQ(d.open, Ok) << d.error;
        ASSERT_EQ(d.decode, Ok) << d.error;
        const int w = c.spec.width, h = std::abs(c.spec.height);
        ASSERT_EQ(d.pixels.width, w);
        ASSERT_EQ(d.pixels.height, h);
        for (int i = 0; i < w * h; ++i)
            EXPECT_EQ(Hex(Px(d.pixels, i % w, i / w)), Hex(c.want[i])) << "pixel " << i;
        EXPECT_EQ(d.pixels.IsOpaque(), !c.alpha);
    }
}

// ---- ICO ----------------------------------------------------------------------------------------

Bytes IconDib(int size, int bpp, std::uint32_t colour, bool maskLeftHalf) {
    // An icon bitmap header carries twice the height: the colour image followed by a 1-bit mask of
    // the same size.
    BmpSpec s;
    s.width = size;
    s.height = size * 2;
    s.bpp = bpp;
    // Bytes per row rounded up to a multiple of 4; size 32 at 8 bits gives 32.
    const std::size_t stride = (static_cast<std::size_t>(size) * bpp + 31) / 32 * 4;
    if (bpp == 8) {
        s.palette = Quad({0, colour});
        s.colorsUsed = 2;
        // Every pixel takes index 1, the requested colour.
        s.pixels.assign(stride * size, 1);
    } else {
        for (int i = 0; i < size * size; ++i) PutLe32(s.pixels, 0xFF000000u | colour);
    }
    // Mask rows are 1 bit per pixel padded to 4 bytes: 4 bytes for both 16 and 32 pixels.
    const std::size_t maskStride = (static_cast<std::size_t>(size) + 31) / 32 * 4;
    for (int y = 0; y < size; ++y)
        for (std::size_t i = 0; i < maskStride; ++i)
            s.pixels.push_back(maskLeftHalf && static_cast<int>(i * 8) < size / 2 ? 0xFF : 0x00);
    return BuildBmp(s, false);
}

// Writes the 6-byte header (reserved 0, type, count), one 16-byte entry per image, then the image
// data in the same order.
Bytes BuildIco(const std::vector<Bytes>& images, int type = 1) {
    Bytes out;
    PutLe16(out, 0);
    PutLe16(out, static_cast<unsigned>(type));
    PutLe16(out, static_cast<unsigned>(images.size()));
    // The first image starts right after the header and all entries; each later offset adds the
    // previous image's size.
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

// Checks which image is chosen from an icon file: the larger area, the greater depth when areas
// match, and an embedded PNG.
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
        EXPECT_EQ(Px(d.pixels, 3, 5), 0u) << "masked";
        // Pixel 20 is right of the 16 masked columns, so it shows the red colour.
        EXPECT_EQ(Px(d.pixels, 20, 5), 0xFFFF0000u);
    }
    {
        SCOPED_TRACE("equal areas: the deeper one; cursor type");
        const std::string path = dir.File("b.cur");
        WriteFile(path,
                  BuildIco({IconDib(16, 8, 0xFF0000, false), IconDib(16, 32, 0x0000FF, false)}, 2));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        // Both images are 16x16, so the 32-bit blue one wins over the 8-bit red one.
        EXPECT_EQ(Px(d.pixels, 8, 8), 0xFF0000FFu);
    }
    {
        SCOPED_TRACE("a PNG inside");
        PngSpec s;
        s.width = 48;
        s.height = 48;
        s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        s.rows.assign(48 * 48 * 4, 0);
        // Each RGBA pixel gets blue 255 and alpha 128, expected straight as 0x800000FF.
        for (std::size_t i = 0; i < s.rows.size(); i += 4) {
            s.rows[i + 2] = 255;
            s.rows[i + 3] = 128;
        }
        const std::string path = dir.File("c.ico");
        WriteFile(path, BuildIco({IconDib(32, 32, 0xFF0000, false), WritePng(s)}));
        Decoded d = Load(path);
        ASSERT_EQ(d.open, Ok) << d.error;
        ASSERT_EQ(d.decode, Ok) << d.error;
        // The 48x48 PNG outranks the 32x32 bitmap.
        EXPECT_EQ(d.info.width, 48);
        EXPECT_EQ(Px(d.pixels, 10, 10), 0x800000FFu);
    }
}

// ---- TIFF ---------------------------------------------------------------------------------------

TEST(DecodeTiff, Variants) {
    TempDir dir;
    // Builds pixels with red x * 10, green y * 10 and blue 77, plus alpha 0 in column 0 and 128
    // elsewhere when four samples are asked for.
    auto rgb = [](int w, int h, int spp) {
        Bytes b;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                b.insert(b.end(), {std::uint8_t(x * 10), std::uint8_t(y * 10), 77});
                if (spp == 4) b.push_back(std::uint8_t(x == 0 ? 0 : 128));
            }
        return b;
    };
    {
        SCOPED_TRACE("RGB in several LZW strips");
        TiffSpec s = Tiff(21, 13, 3, 8);
        // 13 rows in strips of 4 makes four strips, the last holding a single row.
        s.rowsPerStrip = 4;
        s.data = rgb(21, 13, 3);
        s.description = "a test picture";
        s.pages = 2;
        const std::string path = dir.File("rgb.tif");
        WriteTiff(path, s);
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.pixels.width, 21);
        EXPECT_EQ(d.pixels.height, 13);
        // Pixel (5, 9) has red 50, green 90 and blue 77: 0x32, 0x5A, 0x4D.
        EXPECT_EQ(Px(d.pixels, 5, 9), 0xFF325A4Du);
        EXPECT_EQ(Px(d.pixels, 20, 12), 0xFFC8784Du);
        EXPECT_EQ(PropText(d.properties, 0x010E), "a test picture");
    }
    {
        SCOPED_TRACE("RGBA, unassociated alpha stays straight");
        TiffSpec s = Tiff(8, 3, 4, 8);
        s.extra = EXTRASAMPLE_UNASSALPHA;
        s.data = rgb(8, 3, 4);
        const std::string path = dir.File("rgba.tif");
        WriteTiff(path, s);
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_TRUE(d.info.hasAlpha);
        // Pixel (5, 2) is red 50, green 20, blue 77 with alpha 128, kept straight.
        EXPECT_TRUE(Near(Px(d.pixels, 5, 2), 0x8032144Du, 2)) << Hex(Px(d.pixels, 5, 2));
        EXPECT_EQ(Px(d.pixels, 0, 1) >> 24, 0u);
    }
    {
        SCOPED_TRACE("unassociated alpha keeps the colour of a nearly transparent pixel");
        TiffSpec s = Tiff(2, 1, 4, 8);
        s.extra = EXTRASAMPLE_UNASSALPHA;
        // The first pixel has alpha 1; its colour must come back unchanged rather than scaled by
        // alpha.
        s.data = {200, 100, 50, 1, 10, 20, 30, 255};
        const std::string path = dir.File("faint.tif");
        WriteTiff(path, s);
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(Px(d.pixels, 0, 0), 0x01C86432u) << Hex(Px(d.pixels, 0, 0));
        EXPECT_EQ(Px(d.pixels, 1, 0), 0xFF0A141Eu) << Hex(Px(d.pixels, 1, 0));
    }
    {
        SCOPED_TRACE("associated alpha is made straight");
        TiffSpec s = Tiff(1, 1, 4, 8);
        s.extra = EXTRASAMPLE_ASSOCALPHA;
        // Associated colour {64, 32, 0} at alpha 128 becomes about 64 * 255 / 128 = 127.5 and
        // 63.75, so 0x80 and 0x40 within 1.
        s.data = {64, 32, 0, 128};
        const std::string path = dir.File("assoc.tif");
        WriteTiff(path, s);
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_TRUE(Near(Px(d.pixels, 0, 0), 0x80804000u, 1)) << Hex(Px(d.pixels, 0, 0));
    }
    {
        SCOPED_TRACE("16-bit grey, tiled");
        TiffSpec s = Tiff(40, 20, 1, 16, PHOTOMETRIC_MINISBLACK);
        // 16-pixel tiles over 40x20 make 3x2 tiles, with partial tiles at the right and bottom
        // edges.
        s.tile = 16;
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) PutLe16(s.data, static_cast<unsigned>(x * 1000 + y));
        const std::string path = dir.File("grey16.tif");
        WriteTiff(path, s);
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.pixels.width, 40);
        EXPECT_TRUE(Near(Px(d.pixels, 39, 19), 0xFF979797u, 1)) << Hex(Px(d.pixels, 39, 19));
        EXPECT_TRUE(Near(Px(d.pixels, 17, 3), 0xFF424242u, 1)) << Hex(Px(d.pixels, 17, 3));
    }
    {
        SCOPED_TRACE("palette");
        TiffSpec s = Tiff(4, 2, 1, 8, PHOTOMETRIC_PALETTE);
        // Three blocks of 256 16-bit entries: all reds, then all greens, then all blues.
        s.colormap.assign(3 * 256, 0);
        s.colormap[1] = 0xFFFF;        // red of entry 1
        s.colormap[256 + 2] = 0xFFFF;  // green of entry 2
        // Row 0 starts with index 1, red; row 1 is 2 2 1 0, so (1, 1) is green.
        s.data = {1, 2, 0, 1, 2, 2, 1, 0};
        const std::string path = dir.File("palette.tif");
        WriteTiff(path, s);
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(Px(d.pixels, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(Px(d.pixels, 1, 1), 0xFF00FF00u);
    }
    {
        SCOPED_TRACE("bottom-left orientation: rows as stored, the tag as a property");
        TiffSpec s = Tiff(2, 2, 3, 8);
        s.orientation = ORIENTATION_BOTLEFT;
        // Bgr writes blue first; the swap below turns each triple into red, green, blue order, so
        // row 0 is blue and row 1 red.
        s.data = Bgr({0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000});
        for (std::size_t i = 0; i < s.data.size(); i += 3) std::swap(s.data[i], s.data[i + 2]);
        const std::string path = dir.File("botleft.tif");
        WriteTiff(path, s);
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(Px(d.pixels, 0, 0), 0xFF0000FFu);
        EXPECT_EQ(Px(d.pixels, 0, 1), 0xFFFF0000u);
        // The bottom-left orientation is reported as 4 while the rows stay in stored order.
        EXPECT_EQ(PropU32(d.properties, 0x0112), std::vector<std::uint32_t>{4});
    }
}

// ---- WebP ---------------------------------------------------------------------------------------

Bytes SolidBgra(int w, int h, std::uint32_t argb) {
    // PutLe32 of an ARGB value writes blue, green, red, alpha bytes, the order the lossless
    // payload takes.
    Bytes b;
    for (int i = 0; i < w * h; ++i) PutLe32(b, argb);
    return b;
}

TEST(DecodeWebp, StillAnimatedAndMetadata) {
    TempDir dir;
    {
        SCOPED_TRACE("lossless still with alpha");
        Bytes px = SolidBgra(5, 4, 0x80FF0000);
        // Byte offset 4 * 7 is pixel 7, which is (2, 1) in a 5-wide image; it becomes opaque blue.
        px[4 * 7 + 0] = 0xFF;
        px[4 * 7 + 1] = 0;
        px[4 * 7 + 2] = 0;
        px[4 * 7 + 3] = 0xFF;  // (2,1) blue
        Bytes chunks;
        PutChunk(chunks, "VP8L", Vp8lPayload(px, 5, 4));
        const std::string path = dir.File("still.webp");
        WriteFile(path, Riff(chunks));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.pixels.width, 5);
        EXPECT_EQ(Px(d.pixels, 0, 0), 0x80FF0000u);
        EXPECT_EQ(Px(d.pixels, 2, 1), 0xFF0000FFu);
    }
    {
        SCOPED_TRACE("extended still with EXIF and ICC");
        Bytes chunks;
        // Flags 0x20 and 0x08 announce the ICC and EXIF chunks of the extended format.
        PutChunk(chunks, "VP8X", Vp8x(0x20 | 0x08, 3, 2));
        PutChunk(chunks, "ICCP", IccProfile());
        PutChunk(chunks, "VP8L", Vp8lPayload(SolidBgra(3, 2, 0xFF00FF00), 3, 2));
        PutChunk(chunks, "EXIF", ExifBlob());
        const std::string path = dir.File("meta.webp");
        WriteFile(path, Riff(chunks));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(Px(d.pixels, 2, 1), 0xFF00FF00u);
        EXPECT_EQ(PropText(d.properties, 0x010F), "TestCam");
        ASSERT_NE(d.properties.Find(0x8773), nullptr);
        EXPECT_EQ(d.properties.Find(0x8773)->value, IccProfile());
    }
    {
        SCOPED_TRACE("animation: the first frame on a transparent canvas");
        // Builds an ANMF payload: x and y stored halved, width and height stored minus one, each
        // in 3 bytes, a 100 duration, a zero flags byte, then the frame's own lossless chunk.
        auto frame = [](int x, int y, int w, int h, std::uint32_t colour) {
            Bytes f;
            Put24(f, static_cast<std::uint32_t>(x / 2));
            Put24(f, static_cast<std::uint32_t>(y / 2));
            Put24(f, static_cast<std::uint32_t>(w - 1));
            Put24(f, static_cast<std::uint32_t>(h - 1));
            Put24(f, 100);
            f.push_back(0);
            PutChunk(f, "VP8L", Vp8lPayload(SolidBgra(w, h, colour), w, h));
            return f;
        };
        Bytes chunks;
        // Flags 0x02 and 0x10 announce animation and alpha on an 8x6 canvas.
        PutChunk(chunks, "VP8X", Vp8x(0x02 | 0x10, 8, 6));
        // Background colour and loop count, all zero.
        PutChunk(chunks, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
        // A red 4x3 frame at (2, 2) covers x 2 to 5 and y 2 to 4; the full blue second frame is
        // not used.
        PutChunk(chunks, "ANMF", frame(2, 2, 4, 3, 0xFFFF0000));
        PutChunk(chunks, "ANMF", frame(0, 0, 8, 6, 0xFF0000FF));
        const std::string path = dir.File("anim.webp");
        WriteFile(path, Riff(chunks));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.pixels.width, 8);
        EXPECT_EQ(d.pixels.height, 6);
        EXPECT_TRUE(d.info.hasAlpha);
        EXPECT_EQ(Px(d.pixels, 0, 0), 0u);
        EXPECT_EQ(Px(d.pixels, 3, 3), 0xFFFF0000u);
        // (6, 5) lies outside the first frame, so it keeps the transparent canvas.
        EXPECT_EQ(Px(d.pixels, 6, 5), 0u);
    }
}

// ---- HEIF ---------------------------------------------------------------------------------------

TEST(DecodeHeif, PrimaryImageWithExif) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // Without an HEVC encoder no fixture can be made, so the test is skipped after freeing the
    // context.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code !=
        heif_error_Ok) {
        heif_context_free(ctx);
        GTEST_SKIP() << "no HEVC encoder to make a fixture";
    }
    heif_image* image = nullptr;
    heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const Bytes rgb = Quadrants(64, 48);
    // Copies row by row because the plane's stride can exceed 64 * 3 bytes.
    for (int y = 0; y < 48; ++y) std::memcpy(plane + y * stride, &rgb[y * 64 * 3], 64 * 3);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image_handle* handle = nullptr;
    // The handle from encoding is what the EXIF block is attached to.
    heif_context_encode_image(ctx, image, encoder, nullptr, &handle);
    const Bytes exif = ExifBlob();
    heif_context_add_exif_metadata(ctx, handle, exif.data(), static_cast<int>(exif.size()));
    TempDir dir;
    const std::string path = dir.File("picture.heic");
    const heif_error written = heif_context_write_to_file(ctx, path.c_str());
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    // Checked only after every libheif object is released, so a failing ASSERT does not return
    // before cleanup.
    ASSERT_EQ(written.code, heif_error_Ok);

    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    ASSERT_EQ(d.decode, Ok) << d.error;
    EXPECT_EQ(d.pixels.width, 64);
    EXPECT_EQ(d.pixels.height, 48);
    // A wide tolerance of 24 covers the lossy HEVC encoding.
    EXPECT_TRUE(Near(Px(d.pixels, 5, 5), 0xFFFF0000u, 24)) << Hex(Px(d.pixels, 5, 5));
    EXPECT_TRUE(Near(Px(d.pixels, 58, 42), 0xFFFFFFFFu, 24)) << Hex(Px(d.pixels, 58, 42));
    EXPECT_EQ(PropText(d.properties, 0x010F), "TestCam");
    EXPECT_EQ(PropU32(d.properties, 0x0112), std::vector<std::uint32_t>{1})
        << "the container's transform is applied, so the EXIF turn is reset";
}

// ---- Sniffing and opening -----------------------------------------------------------------------

TEST(OpenImageFile, ContentDecidesNotTheName) {
    // Shows that the file's bytes, not its extension, choose the decoder, then checks the status
    // and message for bad input, a missing file, a folder, a pipe and an unreadable file.
    TempDir dir;
    PngSpec s;
    s.width = 2;
    s.height = 2;
    s.rows.assign(12, 200);
    const std::string png = dir.File("really-a-png.jpg");
    WriteFile(png, WritePng(s));
    Decoded d = Load(png);
    ASSERT_EQ(d.decode, Ok) << d.error;
    // Every sample was 200, so the pixel is 0xC8 in each colour.
    EXPECT_EQ(Px(d.pixels, 1, 1), 0xFFC8C8C8u);

    struct Case {
        const char* name;
        Bytes bytes;
        Status want;
    } const cases[] = {
        {"empty.png", {}, UnknownImageFormat},
        {"text.bmp",
         Bytes{'B', 'M', ' ', 'i', 's', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'b', 'i', 't', 'm', 'a',
               'p', '!'},
         UnknownImageFormat},
        {"zeros.ico", Bytes(64, 0), UnknownImageFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        WriteFile(path, c.bytes);
        Decoded r = Load(path);
        EXPECT_EQ(r.open, c.want);
        // Every failure must also carry a message.
        EXPECT_FALSE(r.error.empty());
    }
    Decoded missing = Load(dir.File("missing.png"));
    EXPECT_EQ(missing.open, FileNotFound);
    // The message for a missing file names it.
    EXPECT_NE(missing.error.find("missing.png"), std::string::npos);
    // File("") names the directory itself, whose message is expected to say "folder".
    Decoded folder = Load(dir.File(""));
    EXPECT_NE(folder.open, Ok);
    EXPECT_NE(folder.error.find("folder"), std::string::npos);
    const std::string fifo = dir.File("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Decoded pipe = Load(fifo);  // must not block waiting for a writer
    EXPECT_EQ(pipe.open, UnknownImageFormat);
    // Skipped when running as root, since file permissions do not stop root from reading.
    if (geteuid() != 0) {
        const std::string locked = dir.File("locked.png");
        WriteFile(locked, WritePng(s));
        // Mode 0 removes every permission, so opening must report AccessDenied.
        chmod(locked.c_str(), 0);
        EXPECT_EQ(Load(locked).open, AccessDenied);
    }
}

// Decodes through the same opened decoder twice into separate sinks; both passes must give
// identical rows.
TEST(OpenImageFile, DecodeTwiceGivesTheSameRows) {
    TempDir dir;
    const std::string path = dir.File("twice.jpg");
    WriteFile(path, WriteJpeg(40, 30, 3, JCS_RGB, Noise(40 * 30 * 3, 5)));
    OpenedImage image;
    ASSERT_EQ(OpenImageFile(path, image), Ok);
    Pixels a, b;
    CollectSink sa(a), sb(b);
    // Minimums of 0, 0 ask for the full size.
    ASSERT_EQ(image.decoder->Decode(0, 0, sa), Ok);
    ASSERT_EQ(image.decoder->Decode(0, 0, sb), Ok);
    ASSERT_EQ(a.height, b.height);
    // Each row is 40 pixels of 4 bytes, compared byte for byte.
    for (int y = 0; y < a.height; ++y) ASSERT_EQ(std::memcmp(a.Row(y), b.Row(y), 40 * 4), 0);
}

}  // namespace
