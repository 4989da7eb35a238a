// The five encoders, each file read back by ImageMagick as the independent reader: sizes, the
// RGB/RGBA choice, alpha kept or composited over white, lossless formats exact, GIF colours close
// with a transparent index when needed, and write failures reported.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "encode_support.h"
#include "error.h"
#include "quantize.h"

namespace {

using namespace encode_test;

// Fixture for the encoder tests: identify and convert read every output, and each test writes into
// its own temporary directory.
class EncodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("identify");
        REQUIRE_TOOL("convert");
    }
    TempDir dir;
};

struct Format {
    const char* name;
    EncodeFn encode;
    bool lossless;  // pixels read back exactly (where alpha is not 0)
    // The output must report srgba for a translucent bitmap and srgb for an opaque one.
    bool keepsAlpha;
};
// JPEG and GIF are the lossy entries without an alpha channel; GIF's transparency is checked by
// its own tests.
const Format kFormats[] = {
    {"bmp", EncodeBmp, true, true},   {"jpeg", EncodeJpeg, false, false},
    {"gif", EncodeGif, false, false}, {"tiff", EncodeTiff, true, true},
    {"png", EncodePng, true, true},
};

// Alpha patterns that catch a format losing or inventing transparency: fully transparent,
// half transparent and opaque pixels side by side.
Pixels Translucent(int w, int h) {
    // Every third diagonal ((x + y) % 3 == 0) is fully transparent; elsewhere columns divisible by
    // 4 get alpha 128 and the rest 255: (2,1) is 0, (4,1) is 128, (1,0) is 255.
    Pixels px = Photo(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.Row(y)[x * 4 + 3] = (x + y) % 3 == 0 ? 0 : (x % 4 == 0 ? 128 : 255);
    return px;
}

// Opaque and translucent 37x23 bitmaps must keep their size; alpha-keeping formats must choose
// RGBA exactly when the bitmap has transparency, JPEG must always be RGB, and GIF's channels are
// not checked.
TEST_F(EncodeTest, EveryFormatKeepsTheSizeAndChoosesRgbOrRgbaByTheBitmap) {
    for (const Format& f : kFormats) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (alpha ? " translucent" : " opaque"));
            Pixels px = alpha ? Translucent(37, 23) : Photo(37, 23);
            fs::path path = dir / (std::string("out.") + f.name);
            ASSERT_EQ(EncodeTo(f.encode, px, path), Ok) << LastError();
            EXPECT_EQ(Identify(path, "%w %h"), "37 23");
            std::string channels = Identify(path, "%[channels]");
            if (f.keepsAlpha) {
                EXPECT_EQ(channels, alpha ? "srgba" : "srgb");
            } else if (std::string(f.name) == "jpeg") {
                EXPECT_EQ(channels, "srgb");
            }
        }
    }
}

// Flat areas and hard edges, as in a screenshot: the PNG encoder compresses these differently.
Pixels Drawing(int w, int h, bool alpha) {
    // 8x6 blocks cycle through four colours along diagonals, block = (x/8 + y/6) % 4, and blue
    // steps by 40 every 16 columns: (16,0) is block 2, colour {120, 155, 40}, alpha 90 when alpha
    // is asked for.
    return MakePixels(w, h, [&](int x, int y) -> std::array<int, 4> {
        int block = (x / 8 + y / 6) % 4;
        return {block * 60, 255 - block * 50, (x / 16) * 40, alpha && block == 2 ? 90 : 255};
    });
}

// Alpha must match everywhere and colour wherever alpha is not zero, as a fully transparent
// pixel's colour is not compared.
TEST_F(EncodeTest, LosslessFormatsReadBackExactlyWithTheirAlpha) {
    for (const Format& f : kFormats) {
        if (!f.lossless) continue;
        for (int kind = 0; kind < 4; ++kind) {
            // Bit 0 selects alpha and bit 1 the drawing, so kinds 0..3 cover all four pairs.
            const bool alpha = kind & 1, drawing = kind & 2;
            SCOPED_TRACE(std::string(f.name) + (drawing ? " drawing" : " photo") +
                         (alpha ? " translucent" : " opaque"));
            // Odd width: BMP rows need padding, TIFF and PNG strips end mid-row.
            Pixels px = drawing ? Drawing(53, 41, alpha)
                        : alpha ? Translucent(53, 41)
                                : Photo(53, 41);
            fs::path path = dir / (std::string("exact.") + f.name);
            ASSERT_EQ(EncodeTo(f.encode, px, path), Ok) << LastError();
            // Both are RGBA rows top-down, so index i is the same pixel in each.
            std::vector<std::uint8_t> want = Rgba(px), got = ReadRgba(path);
            ASSERT_EQ(got.size(), want.size());
            int wrong = 0;
            for (std::size_t i = 0; i < want.size(); i += 4) {
                bool visible = want[i + 3] != 0;
                if (got[i + 3] != want[i + 3] ||
                    (visible && std::memcmp(&got[i], &want[i], 3) != 0))
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// JPEG has no alpha, so each channel must read back as c*a/255 + 255*(255 - a)/255, within 3:
// black at alpha 128 gives 127, at 64 gives 191, transparent red gives 255.
TEST_F(EncodeTest, JpegCompositesTranslucentPixelsOverWhite) {
    struct Case {
        const char* what;
        std::array<int, 4> rgba;
        int expect;  // each channel read back
    };
    const Case cases[] = {
        {"half-transparent black is mid-grey", {0, 0, 0, 128}, 127},
        {"transparent red is white", {255, 0, 0, 0}, 255},
        {"opaque black stays black", {0, 0, 0, 255}, 0},
        {"quarter-visible black", {0, 0, 0, 64}, 191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only in the opaque case does the corner (0,0) get alpha 254, so no case's bitmap is
        // fully opaque.
        Pixels px = MakePixels(16, 16, [&](int x, int y) {
            // One opaque pixel keeps the bitmap from counting as opaque in the last case.
            return x == 0 && y == 0 && c.rgba[3] == 255 ? std::array<int, 4>{0, 0, 0, 254} : c.rgba;
        });
        fs::path path = dir / "white.jpg";
        ASSERT_EQ(EncodeTo(EncodeJpeg, px, path), Ok) << LastError();
        std::vector<std::uint8_t> got = ReadRgba(path);
        ASSERT_EQ(got.size(), 16u * 16u * 4u);
        // The centre pixel: away from the one odd pixel in the corner.
        const std::uint8_t* centre = &got[(8 * 16 + 8) * 4];
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(centre[ch], c.expect, 3) << "channel " << ch;
    }
}

// Default options must give quality 75, 2x2 luma with 1x1 chroma sampling, baseline Huffman coding
// and a JFIF APP0 carrying 300 by 150 dpi; setting jpegQuality to 95 must then show as 95.
TEST_F(EncodeTest, JpegDefaultsAreQuality75Subsampled420WithJfifDensity) {
    REQUIRE_TOOL("exiftool");
    Pixels px = Photo(120, 80);
    fs::path path = dir / "defaults.jpg";
    EncodeOptions options;
    options.dpiX = 300;
    options.dpiY = 150;
    ASSERT_EQ(EncodeTo(EncodeJpeg, px, path, {}, options), Ok) << LastError();
    EXPECT_EQ(Identify(path, "%Q"), "75");
    EXPECT_EQ(Identify(path, "%[jpeg:sampling-factor]"), "2x2,1x1,1x1");
    EXPECT_EQ(Identify(path, "%x %y %U"), "300 150 PixelsPerInch");
    std::vector<std::uint8_t> bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 20u);
    // Offset 6 follows SOI, the APP0 marker and its length, two bytes each; the 5 bytes compared
    // are "JFIF" and its NUL.
    EXPECT_EQ(std::memcmp(&bytes[6], "JFIF", 5), 0) << "JFIF APP0 first";
    EXPECT_EQ(RunCommand("exiftool -s3 -EncodingProcess " + Quote(path)),
              "Baseline DCT, Huffman coding\n");

    // The options object is reused, so the density stays and only the quality changes.
    options.jpegQuality = 95;
    ASSERT_EQ(EncodeTo(EncodeJpeg, px, path, {}, options), Ok) << LastError();
    EXPECT_EQ(Identify(path, "%Q"), "95");
}

// PSNR over the RGB bytes of two RGBA buffers, alpha skipped: 10*log10(255^2 / mean squared
// error). b must be at least as long as a, and identical buffers divide by zero to give infinity.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        for (int c = 0; c < 3; ++c, ++n) {
            double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
        }
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

TEST_F(EncodeTest, JpegOfAPhotoIsCloseToTheOriginal) {
    Pixels px = Photo(200, 150);
    fs::path path = dir / "photo.jpg";
    ASSERT_EQ(EncodeTo(EncodeJpeg, px, path), Ok) << LastError();
    std::vector<std::uint8_t> got = ReadRgba(path);
    ASSERT_EQ(got.size(), 200u * 150u * 4u);
    // 32 dB means a mean squared error under about 41 (65025 / 10^3.2), an RMS error near 6.4 per
    // channel.
    EXPECT_GT(Psnr(got, Rgba(px)), 32.0);
}

// Mean error of the picture and of its 4x4 block averages: dithering trades the first for the
// second, and a palette not made for the picture fails both.
struct ColourError {
    // Mean absolute error per channel over all pixels.
    double pixel = 0;
    // Mean absolute difference of the 16-pixel channel averages, per block and channel.
    double block = 0;
};
// Both measures use RGB only; blocks that would pass the right or bottom edge are left out, so a
// 256x192 picture gives 64*48 blocks and 9216 block terms. got must be as long as Rgba(px).
ColourError MeasureError(const std::vector<std::uint8_t>& got, const Pixels& px) {
    std::vector<std::uint8_t> want = Rgba(px);
    ColourError e;
    std::size_t n = 0;
    for (std::size_t i = 0; i < want.size(); i += 4)
        for (int c = 0; c < 3; ++c, ++n)
            e.pixel += std::abs(static_cast<int>(got[i + c]) - want[i + c]);
    e.pixel /= static_cast<double>(n);
    std::size_t blocks = 0;
    const int w = px.width;
    for (int by = 0; by + 4 <= px.height; by += 4)
        for (int bx = 0; bx + 4 <= w; bx += 4)
            for (int c = 0; c < 3; ++c, ++blocks) {
                int sa = 0, sb = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4 + c;
                        sa += got[i];
                        sb += want[i];
                    }
                // |sa - sb| / 16 is the difference of the block averages: sums of 16 values that
                // differ by 32 give 2.0.
                e.block += std::abs(sa - sb) / 16.0;
            }
    e.block /= static_cast<double>(blocks);
    return e;
}

TEST_F(EncodeTest, GifColoursStayCloseToThePhoto) {
    Pixels px = Photo(256, 192);
    fs::path path = dir / "photo.gif";
    ASSERT_EQ(EncodeTo(EncodeGif, px, path), Ok) << LastError();
    std::vector<std::uint8_t> got = ReadRgba(path);
    ASSERT_EQ(got.size(), 256u * 192u * 4u);
    ColourError e = MeasureError(got, px);
    // The grain of +-4 cannot be kept by any 256-colour palette; ImageMagick's own median cut and
    // dithering reach 5.4 on this picture. The grain is busy enough that little error is diffused
    // into it: half of every error everywhere gave 3.56 per pixel (and 1.13 per block), none at
    // all 1.66 per block, a visible banding; this gives 3.44 and 1.38.
    EXPECT_LT(e.pixel, 3.5);
    EXPECT_LT(e.block, 1.5);
    std::vector<std::uint8_t> bytes = ReadFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a") << "no extension needed";
}

// A pale sky over a busy, saturated foreground: the palette spends most entries below, and the
// sky's small errors must not pile up into single pixels of a far colour (a speck of orange in
// the blue) where the sky is smooth.
TEST_F(EncodeTest, GifSmoothSkyGetsNoStrayPixels) {
    // One generator for the whole picture, advanced in the order MakePixels visits pixels, so the
    // result is the same on every run.
    std::uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    Pixels px = MakePixels(320, 240, [&](int x, int y) -> std::array<int, 4> {
        // From row 150 down, each pixel is a random colour from one generator value; green spans
        // 0..127 and blue 0..63.
        if (y >= 150) {
            const std::uint32_t v = next();
            return {160 + static_cast<int>(v >> 25), static_cast<int>((v >> 9) & 127),
                    static_cast<int>((v >> 17) & 63), 255};
        }
        // Above it, a pale blue gradient with grain of -4..3 (next() >> 29 is 0..7): (0,0) is
        // about 150, 170, 205.
        const int grain = static_cast<int>(next() >> 29) - 4;
        return {150 + x / 16 + grain, 170 + x / 20 + y / 30 + grain, 205 + grain, 255};
    });
    fs::path path = dir / "sky.gif";
    ASSERT_EQ(EncodeTo(EncodeGif, px, path), Ok) << LastError();
    std::vector<std::uint8_t> got = ReadRgba(path), want = Rgba(px);
    ASSERT_EQ(got.size(), want.size());
    int stray = 0;
    // Only rows 0..139 are checked, a margin of ten rows above the foreground at row 150.
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * 320 + x) * 4;
            int d2 = 0;
            for (int c = 0; c < 3; ++c)
                d2 += (got[i + c] - want[i + c]) * (got[i + c] - want[i + c]);
            // A stray pixel is one whose squared RGB distance exceeds 48^2 = 2304, for example one
            // channel off by 49.
            if (d2 > 48 * 48) ++stray;
        }
    EXPECT_EQ(stray, 0);
}

TEST_F(EncodeTest, GifPaletteIsMadeForThePicture) {
    // 300+ shades of one narrow green range: a fixed palette would have a handful of them.
    Pixels px = MakePixels(160, 120, [](int x, int y) -> std::array<int, 4> {
        // Red spans 60..79, green 120..143 ((159 + 119)/12 = 23) and blue 50..61.
        return {60 + x / 8, 120 + (x + y) / 12, 50 + y / 10, 255};
    });
    fs::path path = dir / "greens.gif";
    ASSERT_EQ(EncodeTo(EncodeGif, px, path), Ok) << LastError();
    std::vector<std::uint8_t> got = ReadRgba(path);
    ASSERT_EQ(got.size(), 160u * 120u * 4u);
    ColourError e = MeasureError(got, px);
    // Bounds tighter than the photo's 3.5 and 1.5, as all colours here lie in a narrow range.
    EXPECT_LT(e.pixel, 1.0);
    EXPECT_LT(e.block, 0.5);
}

// Pictures of at most 256 colours, or 255 plus transparent pixels, must be written with no colour
// error at all.
TEST_F(EncodeTest, GifKeepsFewColoursExactly) {
    struct Case {
        const char* what;
        int colours;
        bool holes;
    };
    const Case cases[] = {{"two colours", 2, false},
                          {"256 colours", 256, false},
                          {"255 colours and transparency", 255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pixels px = MakePixels(64, 48, [&](int x, int y) -> std::array<int, 4> {
            // k cycles through 0..colours-1 along rows; the colour is distinct for each k because
            // its blue equals k.
            int k = (y * 64 + x) % c.colours;
            // A pixel is transparent where (x*7 + y) % 11 == 0, such as (0,0) and (3,1).
            int a = c.holes && (x * 7 + y) % 11 == 0 ? 0 : 255;
            return {(k * 37) & 255, (k * 91) & 255, k, a};
        });
        fs::path path = dir / "few.gif";
        ASSERT_EQ(EncodeTo(EncodeGif, px, path), Ok) << LastError();
        std::vector<std::uint8_t> want = Rgba(px), got = ReadRgba(path);
        ASSERT_EQ(got.size(), want.size());
        int wrong = 0;
        for (std::size_t i = 0; i < want.size(); i += 4)
            if (got[i + 3] != want[i + 3] ||
                (want[i + 3] && std::memcmp(&got[i], &want[i], 3) != 0))
                ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

// Alpha follows (x*3 + y*5) % 256; each read-back alpha must be 0 below kGifAlphaThreshold and 255
// otherwise, and the file must start with GIF89a.
TEST_F(EncodeTest, GifMarksPixelsBelowHalfAlphaTransparent) {
    Pixels px = Photo(90, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x)
            px.Row(y)[x * 4 + 3] = static_cast<std::uint8_t>((x * 3 + y * 5) % 256);
    fs::path path = dir / "alpha.gif";
    ASSERT_EQ(EncodeTo(EncodeGif, px, path), Ok) << LastError();
    std::vector<std::uint8_t> bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    std::vector<std::uint8_t> got = ReadRgba(path);
    ASSERT_EQ(got.size(), 90u * 60u * 4u);
    int wrong = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x) {
            int expect = px.Row(y)[x * 4 + 3] < kGifAlphaThreshold ? 0 : 255;
            if (got[(static_cast<std::size_t>(y) * 90 + x) * 4 + 3] != expect) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // The visible pixels' colours still follow the picture.
    double error = 0;
    int visible = 0;
    std::vector<std::uint8_t> want = Rgba(px);
    for (std::size_t i = 0; i < want.size(); i += 4)
        if (want[i + 3] >= kGifAlphaThreshold) {
            ++visible;
            for (int c = 0; c < 3; ++c)
                error += std::abs(static_cast<int>(got[i + c]) - want[i + c]);
        }
    // Mean absolute channel error over visible pixels only; the transparent ones' colours are not
    // compared.
    EXPECT_LT(error / (visible * 3), 6.0);
}

// Two encodes of the same translucent bitmap must produce identical bytes.
TEST_F(EncodeTest, GifOutputIsDeterministic) {
    Pixels px = Translucent(120, 90);
    fs::path a = dir / "a.gif", b = dir / "b.gif";
    ASSERT_EQ(EncodeTo(EncodeGif, px, a), Ok);
    ASSERT_EQ(EncodeTo(EncodeGif, px, b), Ok);
    EXPECT_EQ(ReadFile(a), ReadFile(b));
}

// Quantize on a 5x3 bitmap of one RGBA value: all transparent gives one entry used as transparent
// index 0, one opaque colour gives one entry and index -1; both keep 15 indices and must still
// encode as GIF.
TEST_F(EncodeTest, QuantizeHandlesDegeneratePictures) {
    struct Case {
        const char* what;
        std::array<int, 4> rgba;
        std::size_t paletteSize;
        int transparentIndex;
    };
    const Case cases[] = {
        {"all transparent", {10, 20, 30, 0}, 1, 0},
        {"one colour", {10, 20, 30, 255}, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lambda ignores x and y, so all 15 pixels are equal.
        Pixels px = MakePixels(5, 3, [&](int, int) { return c.rgba; });
        IndexedImage out;
        ASSERT_TRUE(Quantize(px, out));
        EXPECT_EQ(out.palette.size(), c.paletteSize);
        EXPECT_EQ(out.transparentIndex, c.transparentIndex);
        EXPECT_EQ(out.indices.size(), 15u);
        fs::path path = dir / "tiny.gif";
        ASSERT_EQ(EncodeTo(EncodeGif, px, path), Ok) << LastError();
        EXPECT_EQ(Identify(path, "%w %h"), "5 3");
    }
}

TEST_F(EncodeTest, TiffIsLzwWithPredictorAndDeclaresItsAlpha) {
    REQUIRE_TOOL("exiftool");
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "translucent" : "opaque");
        Pixels px = alpha ? Translucent(64, 40) : Photo(64, 40);
        fs::path path = dir / "lzw.tif";
        EncodeOptions options;
        options.dpiX = options.dpiY = 200;
        ASSERT_EQ(EncodeTo(EncodeTiff, px, path, {}, options), Ok) << LastError();
        EXPECT_EQ(Identify(path, "%C"), "LZW");
        std::string tags = RunCommand(
            "exiftool -n -s3 -Predictor -PlanarConfiguration -SamplesPerPixel "
            "-ExtraSamples -XResolution -ResolutionUnit " +
            Quote(path));
        // With -s3 an absent tag prints no line, so the opaque output must have no ExtraSamples: 3
        // samples, whereas the translucent one has 4 and ExtraSamples 2; both keep 200 dpi.
        EXPECT_EQ(tags, alpha ? "2\n1\n4\n2\n200\n2\n" : "2\n1\n3\n200\n2\n");
    }
}

// Opaque BMPs need a 40-byte info header, 24 bits and compression 0; translucent ones a 124-byte
// header, 32 bits, compression 3 and an alpha mask. u32 reads little-endian fields by offset.
TEST_F(EncodeTest, BmpHeadersMatchTheChosenDepth) {
    struct Case {
        bool alpha;
        std::uint32_t headerSize;
        std::uint16_t bits;
        std::uint32_t compression;
    };
    for (const Case& c : {Case{false, 40, 24, 0}, Case{true, 124, 32, 3}}) {
        SCOPED_TRACE(c.alpha ? "translucent" : "opaque");
        Pixels px = c.alpha ? Translucent(7, 5) : Photo(7, 5);
        fs::path path = dir / "h.bmp";
        ASSERT_EQ(EncodeTo(EncodeBmp, px, path), Ok) << LastError();
        std::vector<std::uint8_t> b = ReadFile(path);
        auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                              b[at + 3] << 24);
        };
        ASSERT_GE(b.size(), 54u);
        // Translucent rows are 7 x 4 = 28 bytes, already a multiple of 4.
        const std::uint32_t rowBytes = c.alpha ? 28 : 24;  // 7 x 3 = 21 padded to 24
        // Offset 2 holds the file size, 10 the pixel offset after the 14-byte file header and info
        // header, 14 the header size, 28 the bit count, 30 the compression; opaque: 14 + 40 + 24*5
        // = 174 bytes.
        EXPECT_EQ(u32(2), b.size());
        EXPECT_EQ(u32(10), 14 + c.headerSize);
        EXPECT_EQ(b.size(), 14 + c.headerSize + rowBytes * 5);
        EXPECT_EQ(u32(14), c.headerSize);
        EXPECT_EQ(b[28] | b[29] << 8, c.bits);
        EXPECT_EQ(u32(30), c.compression);
        // With default options: 96 / 0.0254 = 3779.5, stored as 3780.
        EXPECT_EQ(u32(38), 3780u) << "96 dpi in pixels per metre";
        if (c.alpha) {
            // Offset 66 is the fourth 32-bit mask after the 40 bytes that start at 14, present
            // only in the 124-byte header.
            EXPECT_EQ(u32(66), 0xFF000000u) << "alpha mask";
        }
    }
}

// 72 / 0.0254 = 2834.6, stored as 2835 pixels per metre with unit 1.
TEST_F(EncodeTest, PngRecordsTheResolution) {
    EncodeOptions options;
    options.dpiX = options.dpiY = 72;
    fs::path path = dir / "dpi.png";
    ASSERT_EQ(EncodeTo(EncodePng, Photo(10, 10), path, {}, options), Ok) << LastError();
    REQUIRE_TOOL("exiftool");
    EXPECT_EQ(
        RunCommand("exiftool -n -s3 -PixelsPerUnitX -PixelsPerUnitY -PixelUnits " + Quote(path)),
        "2835\n2835\n1\n");
}

// Random colours and alpha: every cell of the colour cube, the longest nearest-colour lists,
// and sides of one pixel where filters and dithering meet the edges.
Pixels Noise(int w, int h, std::uint32_t seed) {
    // Each pixel draws r, g, b, a from the shared seed; alpha below 40 becomes 0, 40..79 stays, 80
    // and above becomes 255, so every picture mixes transparent, translucent and opaque pixels.
    return MakePixels(w, h, [&](int, int) -> std::array<int, 4> {
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>(seed >> 24);
        };
        int r = next(), g = next(), b = next(), a = next();
        return {r, g, b, a < 40 ? 0 : a < 80 ? a : 255};
    });
}

TEST_F(EncodeTest, ThinTinyAndNoisyPicturesEncode) {
    struct Size {
        int w, h;
    };
    // Sides of 1 and 300 in each direction, 2x2, and 257x129, one past 256 and 128.
    const Size sizes[] = {{1, 1}, {1, 300}, {300, 1}, {2, 2}, {257, 129}};
    for (const Format& f : kFormats) {
        for (const Size& z : sizes) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(z.w) + "x" +
                         std::to_string(z.h));
            // Seed from the size: 1x1 gives 32, 257x129 gives 8096.
            Pixels px = Noise(z.w, z.h, static_cast<std::uint32_t>(z.w * 31 + z.h));
            fs::path path = dir / (std::string("noise.") + f.name);
            ASSERT_EQ(EncodeTo(f.encode, px, path), Ok) << LastError();
            EXPECT_EQ(Identify(path, "%w %h"), std::to_string(z.w) + " " + std::to_string(z.h));
            if (std::string(f.name) == "gif") {
                std::vector<std::uint8_t> got = ReadRgba(path), want = Rgba(px);
                ASSERT_EQ(got.size(), want.size());
                int wrong = 0;
                // GIF alpha must be exactly 0 or 255 by the threshold even on noise; colours are
                // not compared here.
                for (std::size_t i = 3; i < want.size(); i += 4)
                    wrong += got[i] != (want[i] < kGifAlphaThreshold ? 0 : 255);
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// Every encoder writes a 600x400 picture to /dev/full and must return Win32Error with the system's
// message in LastError.
TEST_F(EncodeTest, WriteFailuresAreReportedNotSwallowed) {
    // /dev/full accepts the open and fails every write with ENOSPC; the outputs are large enough
    // to overflow the stream's buffer.
    Pixels px = Photo(600, 400);
    // Alpha 200 in the first pixel of every third row makes the bitmap translucent.
    for (int y = 0; y < 400; y += 3) px.Row(y)[3] = 200;  // translucent: every format's alpha path
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        std::FILE* full = std::fopen("/dev/full", "wb");
        PICTAVO_REQUIRE(full ? std::nullopt
                             : std::optional<std::string>("/dev/full cannot be opened to write"));
        // Clears earlier errors so the check below sees only this encoder's message.
        ClearError();
        Status s = f.encode(px, {}, {}, full);
        std::fclose(full);
        EXPECT_EQ(s, Win32Error);
        EXPECT_NE(LastError().find("No space left"), std::string::npos) << LastError();
    }
}

// JPEG must refuse a width of 65501 and GIF one of 65536 with ValueOverflow, and the message must
// contain "65", with which both widths begin.
TEST_F(EncodeTest, OversizedSidesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        EncodeFn encode;
        int width;
    };
    for (const Case& c : {Case{"jpeg", EncodeJpeg, 65501}, Case{"gif", EncodeGif, 65536}}) {
        SCOPED_TRACE(c.name);
        Pixels px;
        // A one-row bitmap of the refused width; Allocate must succeed so that the refusal comes
        // from the encoder.
        ASSERT_EQ(Pixels::Allocate(c.width, 1, px), Ok);
        std::FILE* f = std::fopen((dir / "wide").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        Status s = c.encode(px, {}, {}, f);
        std::fclose(f);
        EXPECT_EQ(s, ValueOverflow);
        EXPECT_NE(LastError().find("65"), std::string::npos) << LastError();
    }
}

}  // namespace
