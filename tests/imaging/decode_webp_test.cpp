// The WebP decoder: lossless stills, the extended format with metadata, animations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "decode_fixtures.h"
#include "decode_properties.h"

namespace {

using namespace fx;

// Builds a w*h bitmap of one colour by appending one 32-bit value per pixel through PutLe32, so
// the buffer is 4*w*h bytes and pixel n starts at byte 4*n.
Bytes SolidBgra(int w, int h, std::uint32_t argb) {
    Bytes b;
    for (int i = 0; i < w * h; ++i) PutLe32(b, argb);
    return b;
}

TEST(DecodeWebp, StillAnimatedAndMetadata) {
    TempDir dir;
    {
        SCOPED_TRACE("lossless still with alpha");
        Bytes px = SolidBgra(5, 4, 0x80FF0000);
        // Pixel index 7 is (2,1) in a 5-wide image (1*5+2), so bytes 28..31 are overwritten; every
        // other pixel keeps 0x80FF0000, which is why (0,0) is expected unchanged.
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
        // A 3x2 canvas with two flag bits set, the ICCP chunk before the image and EXIF after it;
        // the decoder must expose both, 0x010F as text and 0x8773 as the raw profile bytes.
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
        // Builds an ANMF payload: position halved and sizes minus one, each in 24 bits, then the
        // value 100, a zero byte and the frame's own VP8L chunk; frame(2, 2, 4, 3, ...) writes 1,
        // 1, 3, 2.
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
        PutChunk(chunks, "VP8X", Vp8x(0x02 | 0x10, 8, 6));
        PutChunk(chunks, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
        // The first frame covers x 2..5, y 2..4 of the 8x6 canvas. The second fills the whole
        // canvas blue, yet (0,0) and (6,5) must read 0 and (3,3) red, so only the first frame is
        // composed onto a transparent canvas.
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
        EXPECT_EQ(Px(d.pixels, 6, 5), 0u);
    }
}

}  // namespace
