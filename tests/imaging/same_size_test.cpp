// Drawing a picture at its own size, and opacity known from the decoder: the copy gives exactly
// what the filter gives, a new bitmap reads as transparent black wherever a drawing left it, and
// the formats that settle opacity say so without anyone looking at the pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "decode_fixtures.h"
#include "pixels.h"
#include "resample.h"

namespace {

using namespace fx;

Pixels Noisy(int w, int h, bool alpha, std::uint32_t seed) {
    Pixels p;
    EXPECT_EQ(Pixels::Allocate(w, h, p), Ok);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = p.Row(y);
        for (int x = 0; x < 4 * w; ++x) row[x] = static_cast<std::uint8_t>(rng());
        // Alpha takes 0 and 255 often and everything between too.
        for (int x = 0; x < w; ++x) {
            const std::uint8_t a = row[4 * x + 3];
            row[4 * x + 3] = !alpha ? 255 : a < 60 ? 0 : a < 120 ? 255 : a;
        }
    }
    return p;
}

// A bitmap as the flat interface makes it (transparent black, not yet written), one written
// with zeros, or one holding a translucent colour for the drawing to composite over.
enum class Target { Blank, Zeroed, Coloured };

Pixels MakeTarget(int w, int h, Target kind) {
    Pixels p;
    EXPECT_EQ(Pixels::Allocate(w, h, p,
                               kind == Target::Blank ? Pixels::Fill::Deferred : Pixels::Fill::Zero),
              Ok);
    // Memory handed out again holds old bytes; fresh pages would hide a missing zero.
    if (kind == Target::Blank) std::memset(p.data.get(), 0xA5, p.stride * h);
    if (kind == Target::Coloured)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) std::memcpy(p.Row(y) + 4 * x, "\x10\x80\xF0\x60", 4);
    return p;
}

std::string FirstDifference(const Pixels& a, const Pixels& b) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 4; ++x)
            if (a.Row(y)[x] != b.Row(y)[x])
                return "byte " + std::to_string(x) + " of row " + std::to_string(y) + ": " +
                       std::to_string(a.Row(y)[x]) + " vs " + std::to_string(b.Row(y)[x]);
    return "";
}

struct CopyCase {
    const char* name;
    bool alpha;
    Target target;
    DestRect rect;  // always the source's own size
};

constexpr int kW = 301, kH = 203;
const CopyCase kCopyCases[] = {
    {"opaque onto a new bitmap", false, Target::Blank, {0, 0, kW, kH}},
    {"opaque shifted onto a new bitmap", false, Target::Blank, {3, -2, kW, kH}},
    {"opaque over colour, shifted", false, Target::Coloured, {-5, 4, kW, kH}},
    {"translucent onto a new bitmap", true, Target::Blank, {0, 0, kW, kH}},
    {"translucent shifted onto a new bitmap", true, Target::Blank, {7, 1, kW, kH}},
    {"translucent over colour", true, Target::Coloured, {0, 0, kW, kH}},
    {"translucent over colour, shifted", true, Target::Coloured, {-2, -3, kW, kH}},
};

// The copy against the filter run in full (the reference path never copies), onto a bitmap
// that reads the same: a blank one against one written with zeros.
TEST(SameSizeDraw, CopyGivesExactlyWhatTheFilterGives) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.name);
        const Pixels src = Noisy(kW, kH, c.alpha, 11);
        Pixels fast = MakeTarget(kW, kH, c.target);
        Pixels filtered = MakeTarget(kW, kH, c.target == Target::Blank ? Target::Zeroed : c.target);
        ASSERT_EQ(Resample(src, fast, c.rect, ResampleMode::Fast), Ok);
        ASSERT_EQ(Resample(src, filtered, c.rect, ResampleMode::Reference), Ok);
        EXPECT_FALSE(fast.blank);
        EXPECT_EQ(FirstDifference(fast, filtered), "");
    }
}

// An opaque picture at its own size is its own bytes.
TEST(SameSizeDraw, OpaquePictureLandsByteForByte) {
    const Pixels src = Noisy(kW, kH, false, 12);
    Pixels dst = MakeTarget(kW, kH, Target::Blank);
    ASSERT_EQ(Resample(src, dst, {0, 0, kW, kH}), Ok);
    EXPECT_EQ(FirstDifference(dst, src), "");
    EXPECT_TRUE(dst.opaque);
}

// A decode that stops part way leaves what it drew, and transparent black below: never the
// unwritten memory of a new bitmap.
TEST(SameSizeDraw, DrawingThatStopsLeavesTheRestTransparentBlack) {
    struct Stop {
        const char* name;
        DestRect rect;
        int rowsDelivered;
    };
    const Stop stops[] = {
        {"copy", {0, 0, 40, 30}, 12},
        {"reduction", {0, 0, 20, 15}, 12},
        {"no row at all", {0, 0, 40, 30}, 0},
    };
    const Pixels src = Noisy(40, 30, false, 13);
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.name);
        Pixels dst = MakeTarget(40, 30, Target::Blank);
        int lastDrawn = -1;
        {
            ScaleSink sink(dst, s.rect);
            ASSERT_EQ(sink.Begin(40, 30, false), Ok);
            for (int y = 0; y < s.rowsDelivered; ++y) ASSERT_EQ(sink.Row(src.Row(y)), Ok);
            // The sink ends without Finish, as on a failure.
        }
        for (int y = 0; y < 30 && dst.Row(y)[3] == 255; ++y) lastDrawn = y;
        EXPECT_FALSE(dst.blank);
        EXPECT_FALSE(dst.opaque);
        if (s.rect.width == 40) {
            EXPECT_EQ(lastDrawn, s.rowsDelivered - 1);
        } else {
            EXPECT_GE(lastDrawn, 0);
        }
        for (int y = lastDrawn + 1; y < 30; ++y)
            for (int x = 0; x < 40 * 4; ++x) {
                ASSERT_EQ(dst.Row(y)[x], 0) << "row " << y << " byte " << x;
            }
        for (int y = 0; s.rect.width == 40 && y <= lastDrawn; ++y) {
            ASSERT_EQ(std::memcmp(dst.Row(y), src.Row(y), 40 * 4), 0) << "row " << y;
        }
    }
}

// ---- Opacity known from the decoder -----------------------------------------------------------

struct OpacityCase {
    const char* name;
    const char* file;
    Bytes (*make)();
    bool opaque;
};

Bytes Jpeg() {
    return WriteJpeg(24, 16, 3, JCS_RGB, Noise(24 * 16 * 3, 1));
}
// A noisy 24 x 16 PNG: RGB or RGBA, the RGB one with a tRNS colour key (its first pixel) or not.
Bytes Png(int colorType, bool colourKey) {
    PngLayout s;
    s.width = 24;
    s.height = 16;
    s.colorType = colorType;
    s.rows = Noise(24 * 16 * (colorType == PNG_COLOR_TYPE_RGB ? 3 : 4), 2);
    if (colourKey) {
        s.hasTrnsColor = true;
        s.trnsColor.red = s.rows[0];
        s.trnsColor.green = s.rows[1];
        s.trnsColor.blue = s.rows[2];
    }
    return WritePng(s);
}
Bytes PngRgb() {
    return Png(PNG_COLOR_TYPE_RGB, false);
}
Bytes PngRgba() {
    return Png(PNG_COLOR_TYPE_RGB_ALPHA, false);
}
Bytes PngColourKey() {
    return Png(PNG_COLOR_TYPE_RGB, true);
}
Bytes Gif(int transparent) {
    GifFrame f;
    f.width = 24;
    f.height = 16;
    f.transparent = transparent;
    f.indices = Bytes(24 * 16);
    for (std::size_t i = 0; i < f.indices.size(); ++i) f.indices[i] = std::uint8_t(i % 4);
    return WriteGif(24, 16, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {f});
}
Bytes GifPlain() {
    return Gif(NO_TRANSPARENT_COLOR);
}
Bytes GifTransparent() {
    return Gif(2);
}

const OpacityCase kOpacityCases[] = {
    {"JPEG is always opaque", "a.jpg", Jpeg, true},
    {"PNG without alpha or tRNS", "rgb.png", PngRgb, true},
    {"PNG with an alpha channel", "rgba.png", PngRgba, false},
    {"PNG with a colour key", "key.png", PngColourKey, false},
    {"GIF without a transparent index", "plain.gif", GifPlain, true},
    {"GIF with a transparent index", "hole.gif", GifTransparent, false},
};

// What the decoder promised travels with the pixels: into a full decode, and through a drawing
// that covers a new bitmap whole, at the same size and reduced. A drawing that covers only part
// of it promises nothing.
TEST(KnownOpacity, FollowsWhatTheDecoderPromised) {
    TempDir dir;
    for (const OpacityCase& c : kOpacityCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        WriteFile(path, c.make());
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        EXPECT_EQ(d.pixels.opaque, c.opaque);
        EXPECT_EQ(d.info.hasAlpha, !c.opaque);

        const DestRect rects[] = {{0, 0, 24, 16}, {0, 0, 12, 8}, {1, 0, 24, 16}};
        for (const DestRect& r : rects) {
            SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                         std::to_string(r.width) + "x" + std::to_string(r.height));
            OpenedImage image;
            ASSERT_EQ(OpenImageFile(path, image), Ok);
            Pixels dst =
                MakeTarget(static_cast<int>(r.width), static_cast<int>(r.height), Target::Blank);
            ScaleSink sink(dst, r);
            ASSERT_EQ(image.decoder->Decode(0, 0, sink), Ok);
            EXPECT_EQ(dst.opaque, c.opaque && r.x == 0);
            // The flag never claims more than the pixels hold.
            for (int y = 0; dst.opaque && y < dst.height; ++y) {
                for (int x = 0; x < dst.width; ++x) ASSERT_EQ(dst.Row(y)[4 * x + 3], 255);
            }
        }
    }
}

// Whatever was known, IsOpaque() answers for the pixels: a translucent pixel set afterwards
// through the flat interface is seen.
TEST(KnownOpacity, PixelSetLaterIsSeen) {
    TempDir dir;
    const std::string path = dir.File("a.jpg");
    WriteFile(path, Jpeg());
    const std::u16string wide(path.begin(), path.end());
    GpImage* image = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(wide.c_str(), &image), Ok);
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(24, 16, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &g), Ok);
    ASSERT_EQ(GdipDrawImageRect(g, image, 0, 0, 24, 16), Ok);
    ARGB seen = 0;
    ASSERT_EQ(GdipBitmapGetPixel(bitmap, 5, 5, &seen), Ok);
    EXPECT_EQ(seen >> 24, 255u);
    ASSERT_EQ(GdipBitmapSetPixel(bitmap, 5, 5, 0x80FFFFFF), Ok);
    // The save must keep the half-transparent pixel: PNG with alpha, read back.
    const std::string out = dir.File("out.png");
    const std::u16string wideOut(out.begin(), out.end());
    UINT count = 0, size = 0;
    ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Ok);
    std::vector<std::uint8_t> block(size);
    auto* infos = reinterpret_cast<ImageCodecInfo*>(block.data());
    ASSERT_EQ(GdipGetImageEncoders(count, size, infos), Ok);
    ASSERT_EQ(GdipSaveImageToFile(bitmap, wideOut.c_str(), &infos[4].Clsid, nullptr), Ok);
    GdipDeleteGraphics(g);
    GdipDisposeImage(bitmap);
    GdipDisposeImage(image);
    Decoded back = Load(out);
    ASSERT_EQ(back.decode, Ok) << back.error;
    EXPECT_TRUE(back.info.hasAlpha);
    EXPECT_EQ(Px(back.pixels, 5, 5), 0x80FFFFFFu);
}

}  // namespace
