// The PNG decoder: every colour type and bit depth, interlacing, transparency, chunks as
// properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode_fixtures.h"
#include "decode_properties.h"

namespace {

using namespace fx;

// One PNG variant, written at 11 × 9 and compared pixel by pixel against values computed from
// Sample.
struct PngCase {
    const char* name;
    int colorType, depth;
    bool interlace;
    int trns;  // 0 none, 1 palette alpha, 2 colour key
};

// Samples per pixel for each colour type. Palette images fall to the default of one index.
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
    // A multiplicative hash of position and channel, shifted and masked to the depth's range. The
    // int sum converts to unsigned, so the product wraps modulo 2^32 instead of overflowing.
    const unsigned max = (1u << depth) - 1;
    return ((x * 7 + y * 13 + ch * 5) * 2654435761u >> 7) & max;
}

std::uint8_t To8(unsigned v, int depth) {
    // Scales a sample to 8 bits. 16-bit values round, so 65535 gives 255 and 32768 gives 128.
    // Lower depths divide exactly because 255 is divisible by 1, 3, 15 and 255: depth 2 value 2
    // gives 2 × 255 / 3 = 170.
    if (depth == 16) return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    return static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
}

TEST(DecodePng, EveryColourTypeAndDepth) {
    // Interlaced cases and both kinds of tRNS, palette alpha and colour key, are mixed in with the
    // plain ones.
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
        PngLayout s;
        s.width = w;
        s.height = h;
        s.colorType = c.colorType;
        s.depth = c.depth;
        s.interlace = c.interlace;
        const int channels = Channels(c.colorType);
        const bool palette = c.colorType == PNG_COLOR_TYPE_PALETTE;
        if (palette) {
            // The palette has 2^depth entries, so every index a sample can produce exists. Palette
            // alpha gets one entry fewer, so the last index stays opaque through the size check
            // below.
            for (int i = 0; i < (1 << c.depth); ++i)
                s.palette.push_back(
                    {std::uint8_t(i * 40), std::uint8_t(255 - i * 10), std::uint8_t(i * 3)});
            if (c.trns == 1)
                for (int i = 0; i < (1 << c.depth) - 1; ++i)
                    s.trnsAlpha.push_back(std::uint8_t(i * 60 % 256));
        }
        // The key is the sample at (3, 2), so at least that pixel matches and turns transparent.
        const unsigned key = Sample(3, 2, 0, c.depth);
        if (c.trns == 2) {
            s.hasTrnsColor = true;
            // The grey key and the red key share one value.
            s.trnsColor.gray = s.trnsColor.red = static_cast<png_uint_16>(key);
            s.trnsColor.green = static_cast<png_uint_16>(Sample(3, 2, 1, c.depth));
            s.trnsColor.blue = static_cast<png_uint_16>(Sample(3, 2, 2, c.depth));
        }
        // Rows are packed to whole bytes. 11 grey pixels at 1 bit take (11 + 7) / 8 = 2 bytes, and
        // 11 RGB pixels at 16 bits take 528 bits, or 66 bytes.
        const std::size_t rowBytes = (static_cast<std::size_t>(w) * channels * c.depth + 7) / 8;
        // Samples below are OR-ed into place, so every row must start zeroed.
        s.rows.assign(rowBytes * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < channels; ++ch) {
                    const unsigned v = Sample(x, y, ch, c.depth);
                    std::uint8_t* row = &s.rows[y * rowBytes];
                    const std::size_t bit = (static_cast<std::size_t>(x) * channels + ch) * c.depth;
                    if (c.depth == 16) {
                        // 16-bit samples are stored high byte first.
                        row[bit / 8] = std::uint8_t(v >> 8);
                        row[bit / 8 + 1] = std::uint8_t(v);
                    } else {
                        // Sub-byte samples pack from the high bit. At depth 2, x = 5 starts at bit
                        // 10, so it goes into byte 1 shifted left by 8 − 2 − 2 = 4.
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
        // Alpha is expected whenever tRNS is present or the colour type carries an alpha channel.
        const bool alpha = c.trns != 0 || (c.colorType & PNG_COLOR_MASK_ALPHA);
        EXPECT_EQ(d.info.hasAlpha, alpha);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t r, g, b, a = 255;
                if (palette) {
                    // The palette index is the channel-0 sample, the same value the packing loop
                    // wrote.
                    const unsigned i = Sample(x, y, 0, c.depth);
                    r = s.palette[i].red;
                    g = s.palette[i].green;
                    b = s.palette[i].blue;
                    // Indices past the end of the tRNS list, here only the last one, keep alpha
                    // 255.
                    if (i < s.trnsAlpha.size()) a = s.trnsAlpha[i];
                } else if (channels <= 2) {
                    r = g = b = To8(Sample(x, y, 0, c.depth), c.depth);
                    if (channels == 2) a = To8(Sample(x, y, 1, c.depth), c.depth);
                    // The key is compared with the raw sample before scaling, so only exact
                    // matches become transparent.
                    if (c.trns == 2 && Sample(x, y, 0, c.depth) == key) a = 0;
                } else {
                    r = To8(Sample(x, y, 0, c.depth), c.depth);
                    g = To8(Sample(x, y, 1, c.depth), c.depth);
                    b = To8(Sample(x, y, 2, c.depth), c.depth);
                    if (channels == 4) a = To8(Sample(x, y, 3, c.depth), c.depth);
                    // For RGB, all three channels must equal the key for the pixel to turn
                    // transparent.
                    if (c.trns == 2 && Sample(x, y, 0, 8) == key &&
                        Sample(x, y, 1, 8) == s.trnsColor.green &&
                        Sample(x, y, 2, 8) == s.trnsColor.blue)
                        a = 0;
                }
                const std::uint32_t want = a << 24 | r << 16 | g << 8 | b;
                // 16-bit cases allow a difference of 1 for rounding to 8 bits; all other depths
                // must match exactly.
                ASSERT_TRUE(Near(Px(d.pixels, x, y), want, c.depth == 16 ? 1 : 0))
                    << "at " << x << "," << y << ": " << Hex(Px(d.pixels, x, y)) << " want "
                    << Hex(want);
            }
    }
}

// Assigned to PngLayout::chunks. When late is false it adds chunks placed before the image data,
// and when true it adds chunks placed after it.
void PngMetadataChunks(png_structp png, png_infop info, bool late) {
    if (!late) {
        // The test below expects this gamma value back as the pair {100000, 45455}.
        png_set_gAMA_fixed(png, info, 45455);
        png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
        // 3780 pixels per metre is 3780 × 0.0254 ≈ 96.01 dots per inch, the dpiX checked below.
        png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
        const Bytes profile = IccProfile();
        png_set_iCCP(png, info, "Test profile", 0, profile.data(),
                     static_cast<png_uint_32>(profile.size()));
        // png_text holds non-const char pointers, so the literals are kept in writable arrays.
        static char kTitle[] = "Title", kTitleText[] = "Caf\xE9", kAuthor[] = "Author",
                    kAuthorText[] = "\xE5\xBC\xA0\xE4\xB8\x89", kDesc[] = "Description",
                    kDescText[] = "compressed words, compressed words, compressed words",
                    kOther[] = "Comment", kOtherText[] = "dropped";
        // Four text chunks: plain tEXt, uncompressed iTXt, compressed zTXt, and a Comment entry
        // whose text must not reach any property.
        png_text text[4] = {};
        text[0].compression = PNG_TEXT_COMPRESSION_NONE;
        text[0].key = kTitle;
        text[0].text = kTitleText;
        text[1].compression = PNG_ITXT_COMPRESSION_NONE;
        text[1].key = kAuthor;
        text[1].text = kAuthorText;
        text[2].compression = PNG_TEXT_COMPRESSION_zTXt;
        text[2].key = kDesc;
        text[2].text = kDescText;
        text[3].compression = PNG_TEXT_COMPRESSION_NONE;
        text[3].key = kOther;
        text[3].text = kOtherText;
        png_set_text(png, info, text, 4);
        const Bytes exif = ExifBlob();
        // The same ExifBlob bytes the JPEG test puts in APP1 go into the eXIf chunk here.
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
        png_time t{2023, 12, 31, 23, 59, 58};
        // The tIME chunk is checked below as date and time text in colon-separated form.
        png_set_tIME(png, info, &t);
    }
}

TEST(DecodePng, ChunksBecomeProperties) {
    PngLayout s;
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
    // The white point arrives as two fractions over 100000, and the three primaries as twelve
    // values.
    EXPECT_EQ(PropU32(p, 0x0301), (std::vector<std::uint32_t>{100000, 45455}));
    EXPECT_EQ(PropU32(p, 0x013E), (std::vector<std::uint32_t>{31270, 100000, 32900, 100000}));
    EXPECT_EQ(PropU32(p, 0x013F).size(), 12u);
    // The pHYs unit and per-metre count become properties of their own besides dpiX.
    EXPECT_EQ(PropU32(p, 0x5110), std::vector<std::uint32_t>{1});
    EXPECT_EQ(PropU32(p, 0x5111), std::vector<std::uint32_t>{3780});
    EXPECT_NEAR(d.info.dpiX, 96.0, 0.1);
    // A missing profile compares as empty bytes instead of dereferencing null.
    EXPECT_EQ(p.Find(0x8773) ? p.Find(0x8773)->value : Bytes{}, IccProfile());
    EXPECT_EQ(PropText(p, 0x0302), "Test profile");
    EXPECT_EQ(PropText(p, 0x0320), "Caf\xC3\xA9") << "Latin-1 text arrives as UTF-8";
    EXPECT_EQ(PropText(p, 0x013B), "\xE5\xBC\xA0\xE4\xB8\x89");
    EXPECT_EQ(PropText(p, 0x010E), "compressed words, compressed words, compressed words");
    EXPECT_EQ(PropText(p, 0x8298), "(c) 2024 Somebody");
    EXPECT_EQ(PropText(p, 0x0132), "2023:12:31 23:59:58");
    // The camera make inside the eXIf chunk comes through alongside the text-chunk properties.
    EXPECT_EQ(PropText(p, 0x010F), "TestCam");
    // Every property is scanned to prove the Comment chunk's text was left out.
    for (const Property& item : p.Items())
        EXPECT_NE(PropText(p, item.id), "dropped") << std::hex << item.id;
}

TEST(DecodePng, SrgbAndHistogram) {
    PngLayout s;
    s.width = 2;
    s.height = 1;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.depth = 1;
    s.palette = {{255, 0, 0}, {0, 0, 255}};
    // 0x40 is binary 0100 0000, so pixel 0 uses index 0 (red) and pixel 1 uses index 1 (blue).
    s.rows = {0x40};
    // Chunks are added only on the early call. The saturation intent reads back as 2 and the
    // histogram as {7, 9}.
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
    EXPECT_EQ(PropU32(d.properties, 0x0303), std::vector<std::uint32_t>{2});
    EXPECT_EQ(PropU32(d.properties, 0x5113), (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(Px(d.pixels, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Px(d.pixels, 1, 0), 0xFF0000FFu);
}

}  // namespace
