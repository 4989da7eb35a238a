// The JPEG decoder: colour spaces, progressive files, DCT scaling, markers as properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode_fixtures.h"
#include "decode_properties.h"
#include "tests/support/command.h"
#include "tests/support/requirements.h"

namespace {

using namespace fx;

// One decoding case. make builds the file's bytes when the loop reaches it, and the four colours
// are the expected opaque pixels of the four quadrants.
struct JpegCase {
    const char* name;
    std::function<Bytes()> make;
    std::uint32_t topLeft, topRight, bottomLeft, bottomRight;
};

Bytes CmykQuadrants(bool inverted) {
    // red, green / blue, white as ink amounts; Adobe files store them inverted.
    const std::uint8_t inks[4][4] = {
        {0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 0}};
    Bytes cmyk(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // q is 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right. Pixel (20, 5) gets q
            // = 1, the green inks {255, 0, 255, 0}, or {0, 255, 0, 255} when inverted.
            const int q = (y >= 16) * 2 + (x >= 16);
            for (int c = 0; c < 4; ++c)
                cmyk[(y * 32 + x) * 4 + c] = inverted ? 255 - inks[q][c] : inks[q][c];
        }
    return cmyk;
}

TEST(DecodeJpeg, VariantsDecodeToTheirColours) {
    // Each variant is 32 × 32 with its colour change at 16. All but greyscale expect the same four
    // colours, so the decoder has to undo inverted, plain and YCCK storage alike.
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
             // Levels 40, 50, 200 and 210 are the expected 0x28, 0x32, 0xC8 and 0xD2.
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
             // Without the Adobe marker the inks are written uninverted and must still decode to
             // the same colours.
             JpegOptions o;
             o.adobeMarker = false;
             return WriteJpeg(32, 32, 4, JCS_CMYK, CmykQuadrants(false), o);
         },
         0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
        {"ycck",
         [] {
             JpegOptions o;
             // The file is stored as YCCK while the input stays inverted CMYK.
             o.jpegSpace = JCS_YCCK;
             return WriteJpeg(32, 32, 4, JCS_CMYK, CmykQuadrants(true), o);
         },
         0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
    };
    TempDir dir;
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".jpg");
        WriteFile(path, c.make());
        Decoded d = Load(path);
        ASSERT_EQ(d.open, Ok) << d.error;
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.info.width, 32);
        // No variant reports alpha, the four-channel ones included.
        EXPECT_FALSE(d.info.hasAlpha);
        ASSERT_EQ(d.pixels.width, 32);
        ASSERT_EQ(d.pixels.height, 32);
        // Points 4 and 27 sit well inside their quadrants, away from the edge at 16 where lossy
        // blocks blur colours. Near gets 12 as its tolerance.
        EXPECT_TRUE(Near(Px(d.pixels, 4, 4), c.topLeft, 12)) << Hex(Px(d.pixels, 4, 4));
        EXPECT_TRUE(Near(Px(d.pixels, 27, 4), c.topRight, 12)) << Hex(Px(d.pixels, 27, 4));
        EXPECT_TRUE(Near(Px(d.pixels, 4, 27), c.bottomLeft, 12)) << Hex(Px(d.pixels, 4, 27));
        EXPECT_TRUE(Near(Px(d.pixels, 27, 27), c.bottomRight, 12)) << Hex(Px(d.pixels, 27, 27));
    }
}

// One 100 × 80 quadrant file is loaded with a different minimum width and height per case.
TEST(DecodeJpeg, DctScalingPicksTheSmallestReductionThatCoversWithRoomToFilter) {
    // 100 x 80: 1/8 gives 13 x 10, 1/4 25 x 20, 3/8 38 x 30, 1/2 50 x 40 (sizes round up). 1/8
    // and 1/4 must leave a further reduction by two, 3/8 by a quarter.
    struct Case {
        int minW, minH, w, h;
    } const cases[] = {
        {0, 0, 100, 80},   // full size asked
        {6, 5, 13, 10},    // 1/8 covers twice the size
        {7, 5, 25, 20},    // 1/8 not twice as wide -> 1/4
        {6, 6, 25, 20},    // 1/8 not twice as high -> 1/4
        {13, 10, 38, 30},  // 1/8 would cover it once, 1/4 not twice -> 3/8
        {30, 24, 38, 30},  // 3/8 with a quarter to spare
        {31, 24, 50, 40},  // 3/8 short of its quarter -> 1/2
        {50, 40, 50, 40},  // 1/2 exactly
        {51, 1, 100, 80},  // nothing smaller covers the width
        {1, 1, 13, 10},
    };
    TempDir dir;
    const std::string path = dir.File("scale.jpg");
    WriteFile(path, WriteJpeg(100, 80, 3, JCS_RGB, Quadrants(100, 80)));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minW) + "x" + std::to_string(c.minH));
        // The extra arguments are the minimum size wanted. info still reports the full 100 while
        // only the delivered pixels shrink.
        Decoded d = Load(path, c.minW, c.minH);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.info.width, 100);
        EXPECT_EQ(d.pixels.width, c.w);
        EXPECT_EQ(d.pixels.height, c.h);
        // Red near (1, 1) and white one pixel in from the far corner show the reduced image still
        // spans the whole picture.
        EXPECT_TRUE(Near(Px(d.pixels, 1, 1), 0xFFFF0000, 16)) << Hex(Px(d.pixels, 1, 1));
        EXPECT_TRUE(Near(Px(d.pixels, c.w - 2, c.h - 2), 0xFFFFFFFF, 16))
            << Hex(Px(d.pixels, c.w - 2, c.h - 2));
    }
}

TEST(DecodeJpeg, PropertiesFromMarkers) {
    JpegOptions o;
    o.quality = 50;
    o.dpi = 300;
    Bytes app1;
    // The APP1 payload is the six-byte Exif header, its two zero bytes included, followed by
    // ExifBlob's bytes.
    Append(app1, std::string_view("Exif\0\0", 6));
    const Bytes exif = ExifBlob();
    app1.insert(app1.end(), exif.begin(), exif.end());
    o.markers.push_back({JPEG_APP0 + 1, app1});
    o.icc = IccProfile(70000);  // two APP2 chunks
    TempDir dir;
    const std::string path = dir.File("props.jpg");
    WriteFile(path, WriteJpeg(16, 16, 3, JCS_RGB, Quadrants(16, 16), o));
    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    EXPECT_EQ(PropText(d.properties, 0x010F), "TestCam");
    EXPECT_EQ(PropU32(d.properties, 0x0112), std::vector<std::uint32_t>{6})
        << "orientation is reported, not applied";
    EXPECT_EQ(d.pixels.width, 16);
    // The 70000-byte profile cannot fit one marker segment, whose 16-bit length caps the payload
    // near 64 KiB. The decoder has to rejoin both parts into the exact original bytes.
    const Property* icc = d.properties.Find(0x8773);
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(icc->type, PropertyTagTypeByte);
    EXPECT_EQ(icc->value, IccProfile(70000));
    // Quality 50 keeps the example tables of the JPEG standard, in natural order.
    const auto luma = PropU32(d.properties, 0x5090), chroma = PropU32(d.properties, 0x5091);
    ASSERT_EQ(luma.size(), 64u);
    ASSERT_EQ(chroma.size(), 64u);
    // In natural order the first eight values are the table's first row, and luma[8] = 12 starts
    // the second. In zigzag order index 2 would already be 12, so these checks tell the orders
    // apart.
    EXPECT_EQ(std::vector<std::uint32_t>(luma.begin(), luma.begin() + 8),
              (std::vector<std::uint32_t>{16, 11, 10, 16, 24, 40, 51, 61}));
    EXPECT_EQ(luma[8], 12u);
    EXPECT_EQ(std::vector<std::uint32_t>(chroma.begin(), chroma.begin() + 4),
              (std::vector<std::uint32_t>{17, 18, 24, 47}));
    // The dpi set in the writer's options arrives as dpiX.
    EXPECT_DOUBLE_EQ(d.info.dpiX, 300.0);
}

// The profile is split into a 100-byte and a 200-byte chunk, each with the ICC_PROFILE tag, its
// sequence number and a total of 2. Chunk 2 is written first, so joining in file order would put
// bytes 100 to 299 ahead of 0 to 99.
TEST(DecodeJpeg, IccChunksOutOfOrderAreAssembledBySequence) {
    const Bytes profile = IccProfile(300);
    auto chunk = [&](int seq, std::size_t from, std::size_t to) {
        Bytes m;
        Append(m, std::string_view("ICC_PROFILE\0", 12));
        m.push_back(static_cast<std::uint8_t>(seq));
        m.push_back(2);
        m.insert(m.end(), profile.begin() + from, profile.begin() + to);
        return m;
    };
    JpegOptions o;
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
    REQUIRE_TOOL("exiftool");
    TempDir dir;
    const std::string path = dir.File("camera.jpg");
    WriteFile(path, WriteJpeg(64, 48, 3, JCS_RGB, Quadrants(64, 48)));
    // -n makes the tool take values as numbers, so Orientation=8 is stored as 8 and the latitude
    // as 48.5. The path is quoted for the shell.
    const std::string cmd =
        "exiftool -q -overwrite_original -Make=Pictavo -Model='Test Model' "
        "-DateTimeOriginal='2024:05:06 07:08:09' -Orientation=8 -n -GPSLatitude=48.5 "
        "-GPSLatitudeRef=N " +
        test_support::Quote(path);
    ASSERT_EQ(test_support::Run(cmd), 0);
    Decoded d = Load(path);
    ASSERT_EQ(d.open, Ok) << d.error;
    ASSERT_EQ(d.decode, Ok) << d.error;
    EXPECT_EQ(PropText(d.properties, 0x010F), "Pictavo");
    EXPECT_EQ(PropText(d.properties, 0x0110), "Test Model");
    EXPECT_EQ(PropText(d.properties, 0x9003), "2024:05:06 07:08:09");
    EXPECT_EQ(PropU32(d.properties, 0x0112), std::vector<std::uint32_t>{8});
    EXPECT_EQ(PropText(d.properties, 0x0001), "N");
    // Orientation 8 calls for a quarter turn, yet the width stays 64 rather than 48 and red stays
    // at the top-left.
    EXPECT_EQ(d.pixels.width, 64) << "orientation 8 leaves the pixels as stored";
    EXPECT_TRUE(Near(Px(d.pixels, 2, 2), 0xFFFF0000, 16));
}

}  // namespace
