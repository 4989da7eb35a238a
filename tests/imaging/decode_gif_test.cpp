// The GIF decoder: the first frame on the logical screen, transparency, interlacing, frame
// properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode_fixtures.h"
#include "decode_properties.h"

namespace {

using namespace fx;

const std::vector<GifColorType> kGifPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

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
        GifFrame f = Frame(2, 1, 3, 2, [](int x, int) { return x == 1 ? 3 : 1; });
        f.transparent = 3;
        f.localMap = {{10, 20, 30}, {200, 100, 50}, {0, 0, 0}, {1, 2, 3}};
        const std::string path = dir.File("partial.gif");
        WriteFile(path, WriteGif(6, 4, kGifPalette, {f}));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_TRUE(d.info.hasAlpha);
        EXPECT_EQ(d.pixels.width, 6);
        EXPECT_EQ(Px(d.pixels, 0, 0), 0u) << "outside the frame";
        EXPECT_EQ(Px(d.pixels, 2, 1), 0xFFC86432u);
        EXPECT_EQ(Px(d.pixels, 3, 1), 0u) << "transparent index";
        EXPECT_EQ(Px(d.pixels, 4, 2), 0xFFC86432u);
        EXPECT_EQ(Px(d.pixels, 4, 3), 0u);
        EXPECT_EQ(PropU32(d.properties, 0x5104), std::vector<std::uint32_t>{3});
    }
    {
        SCOPED_TRACE("interlaced");
        GifFrame f = Frame(0, 0, 3, 11, [](int, int y) { return y % 4; });
        f.interlace = true;
        const std::string path = dir.File("interlaced.gif");
        WriteFile(path, WriteGif(3, 11, kGifPalette, {f}));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        for (int y = 0; y < 11; ++y) {
            const std::uint32_t want = 0xFF000000u | (y % 4 == 1   ? 0xFF0000u
                                                      : y % 4 == 2 ? 0xFF00u
                                                      : y % 4 == 3 ? 0xFFu
                                                                   : 0u);
            EXPECT_EQ(Px(d.pixels, 1, y), want) << "row " << y;
        }
    }
}

TEST(DecodeGif, AnimationGivesFirstFrameAndFrameProperties) {
    std::vector<GifFrame> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(Frame(0, 0, 4, 4, [i](int, int) { return i + 1; }));
        frames.back().delay = 10 * (i + 1);
    }
    TempDir dir;
    const std::string path = dir.File("anim.gif");
    WriteFile(path, WriteGif(4, 4, kGifPalette, frames, 0));
    Decoded d = Load(path);
    ASSERT_EQ(d.decode, Ok) << d.error;
    EXPECT_EQ(Px(d.pixels, 2, 2), 0xFFFF0000u) << "first frame only";
    EXPECT_EQ(PropU32(d.properties, 0x5100), (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(PropU32(d.properties, 0x5101), std::vector<std::uint32_t>{0});
    EXPECT_EQ(PropU32(d.properties, 0x5102).size(), 12u);
    EXPECT_EQ(d.properties.Find(0x5102)->type, PropertyTagTypeByte);
    EXPECT_EQ(PropU32(d.properties, 0x5103), std::vector<std::uint32_t>{0});
    EXPECT_EQ(d.properties.Find(0x5104), nullptr);
}

}  // namespace
