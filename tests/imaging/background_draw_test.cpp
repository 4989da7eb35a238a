// The rows of a JPEG drawn at its own size are made on the bitmap's own thread: every reader
// right after the draw sees the whole picture, the encoders that read rows in order encode
// them as they come, a drawing that fails late fails the save without losing anything, and the
// thread is taken only beside an idle processor.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "split_support.h"

namespace {

using namespace fx;

// ---- Readers while the rows are being made ------------------------------------------------------

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST(BackgroundDraw, EveryReaderRightAfterTheDrawSeesTheWholePicture) {
    TempDir dir;
    const std::string path = dir.File("photo.jpg");
    // Large enough that the rows are still being made when the draw returns.
    WriteFile(path, Photo(960, 720));
    Decoded single = Load(path);
    ASSERT_EQ(single.decode, Ok) << single.error;
    const Pixels& px = single.pixels;
    const int w = px.width, h = px.height;
    // What the encoders make of the whole picture, as they made it before the split.
    auto encoded = [&](EncodeFn encode) {
        const std::string file = dir.File("expected");
        UniqueFile f(std::fopen(file.c_str(), "wb"));
        EXPECT_EQ(encode(px, PropertyList{}, EncodeOptions{}, f.get()), Ok);
        f.reset();
        return ReadFile(file);
    };
    auto saved = [&](GpBitmap* bitmap, const char16_t* mime) {
        const std::string file = dir.File("saved");
        EXPECT_EQ(GdipSaveImageToFile(bitmap, Wide(file).c_str(), &EncoderFor(mime), nullptr), Ok)
            << ImagingLastErrorDetail();
        return ReadFile(file);
    };
    auto pixel = [](GpBitmap* bitmap, int x, int y) {
        ARGB c = 0;
        EXPECT_EQ(GdipBitmapGetPixel(bitmap, x, y, &c), Ok);
        return c;
    };

    struct Reader {
        const char* name;
        std::function<void(Drawing&)> read;
    };
    const Reader readers[] = {
        {"the last pixel",
         [&](Drawing& d) { EXPECT_EQ(pixel(d.bitmap, w - 1, h - 1), Px(px, w - 1, h - 1)); }},
        {"a pixel set, then read",
         [&](Drawing& d) {
             ASSERT_EQ(GdipBitmapSetPixel(d.bitmap, 3, h - 2, 0xFF123456), Ok);
             EXPECT_EQ(pixel(d.bitmap, 3, h - 2), 0xFF123456u);
             EXPECT_EQ(pixel(d.bitmap, 4, h - 2), Px(px, 4, h - 2));
         }},
        {"turned half round",
         [&](Drawing& d) {
             ASSERT_EQ(GdipImageRotateFlip(d.bitmap, Rotate180FlipNone), Ok);
             EXPECT_EQ(pixel(d.bitmap, 0, 0), Px(px, w - 1, h - 1));
         }},
        {"drawn onto another bitmap",
         [&](Drawing& d) {
             GpBitmap* other = nullptr;
             GpGraphics* g = nullptr;
             ASSERT_EQ(GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, &other),
                       Ok);
             ASSERT_EQ(GdipGetImageGraphicsContext(other, &g), Ok);
             EXPECT_EQ(
                 GdipDrawImageRect(g, d.bitmap, 0, 0, static_cast<REAL>(w), static_cast<REAL>(h)),
                 Ok);
             EXPECT_EQ(pixel(other, w - 1, h - 1), Px(px, w - 1, h - 1));
             GdipDeleteGraphics(g);
             GdipDisposeImage(other);
         }},
        {"drawn onto itself",
         [&](Drawing& d) {
             EXPECT_EQ(GdipDrawImageRect(d.graphics, d.bitmap, 0, 0, static_cast<REAL>(w),
                                         static_cast<REAL>(h)),
                       Ok);
             EXPECT_EQ(pixel(d.bitmap, w - 1, h - 1), Px(px, w - 1, h - 1));
         }},
        {"saved as JPEG, encoding as the rows come",
         [&](Drawing& d) { EXPECT_EQ(saved(d.bitmap, u"image/jpeg"), encoded(EncodeJpeg)); }},
        {"saved as TIFF, encoding as the rows come",
         [&](Drawing& d) { EXPECT_EQ(saved(d.bitmap, u"image/tiff"), encoded(EncodeTiff)); }},
        {"saved as PNG",
         [&](Drawing& d) { EXPECT_EQ(saved(d.bitmap, u"image/png"), encoded(EncodePng)); }},
        {"saved as BMP",
         [&](Drawing& d) { EXPECT_EQ(saved(d.bitmap, u"image/bmp"), encoded(EncodeBmp)); }},
        {"disposed of, never read", [](Drawing&) {}},
    };
    // A sanitizer's runtime starts a thread of its own with the first thread of ours.
    { Drawing warmUp(path, true); }
    const int threadsBefore = ThreadCount();
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        {
            Drawing d(path, true);
            ASSERT_EQ(d.drawn, Ok) << d.detail;
            r.read(d);
        }
        // Every thread a drawing started has ended with it.
        EXPECT_EQ(ThreadCount(), threadsBefore);
    }
}

// The draw splits only beside an idle processor: fewer runnable tasks than processors.
TEST(BackgroundDraw, SplitsOnlyWithAProcessorToSpare) {
    const struct {
        const char* loadavg;
        int processors;
        bool spare;
    } cases[] = {
        {"0.52 0.58 0.59 1/467 12345\n", 2, true},   // only the caller runs
        {"1.98 1.70 1.21 2/467 12345\n", 2, false},  // another task has the other one
        {"7.10 6.00 5.00 7/900 99\n", 8, true},
        {"0.00 0.00 0.00 1/80 1\n", 1, false},  // one processor: never
        {"0.52 0.58 0.59", 2, false},           // cut short
        {"0.52 0.58 0.59 x/467 1", 2, false},
        {"", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadavg);
        EXPECT_EQ(ProcessorToSpare(c.loadavg, c.processors), c.spare);
    }
}

// ---- A drawing whose rows come slowly, or never ------------------------------------------------

// Rows of a known pattern, each after a pause, and optionally a failure part way: what the
// output pass of a real decode can do only when memory runs out.
class ScriptedRows final : public PendingRows {
public:
    ScriptedRows(int width, int height, int failAt) : w_(width), h_(height), failAt_(failAt) {}
    static std::uint8_t Value(int x, int y, int c) {
        return static_cast<std::uint8_t>(x * 2 + y * 2 + c * 30);  // smooth: JPEG keeps it
    }
    Status Deliver(RowSink& sink) override {
        if (Status s = sink.Begin(w_, h_, false); s != Ok) return s;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w_) * 4);
        for (int y = 0; y < h_; ++y) {
            if (y == failAt_) return Fail(OutOfMemory, "no memory for the rows (scripted)");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int x = 0; x < w_; ++x) {
                for (int c = 0; c < 3; ++c) row[4 * x + c] = Value(x, y, c);
                row[4 * x + 3] = 255;
            }
            if (Status s = sink.Row(row.data()); s != Ok) return s;
        }
        return sink.Finish();
    }

private:
    int w_, h_, failAt_;
};

constexpr int kSlowW = 40, kSlowH = 48;

// A new bitmap being filled with the scripted rows in the background.
GpBitmap* FillingBitmap(int failAt) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(kSlowW, kSlowH, 0, PixelFormat32bppARGB, nullptr, &bitmap),
              Ok);
    ImageCore* core = CoreOf(bitmap);
    core->fill = std::make_unique<PixelFill>(std::make_unique<ScriptedRows>(kSlowW, kSlowH, failAt),
                                             core->pixels, true);
    return bitmap;
}

TEST(BackgroundDraw, EncodersThatReadRowsInOrderWaitForEachRow) {
    TempDir dir;
    Pixels expected;
    ASSERT_EQ(Pixels::Allocate(kSlowW, kSlowH, expected), Ok);
    for (int y = 0; y < kSlowH; ++y)
        for (int x = 0; x < kSlowW; ++x) {
            for (int c = 0; c < 3; ++c) expected.Row(y)[4 * x + c] = ScriptedRows::Value(x, y, c);
            expected.Row(y)[4 * x + 3] = 255;
        }
    for (const char16_t* mime : {u"image/jpeg", u"image/tiff"}) {
        SCOPED_TRACE(std::string(mime, mime + std::char_traits<char16_t>::length(mime)));
        GpBitmap* bitmap = FillingBitmap(-1);
        const std::string out = dir.File("out");
        ASSERT_EQ(GdipSaveImageToFile(bitmap, Wide(out).c_str(), &EncoderFor(mime), nullptr), Ok)
            << ImagingLastErrorDetail();
        GdipDisposeImage(bitmap);
        Decoded back = Load(out);
        ASSERT_EQ(back.decode, Ok) << back.error;
        if (mime == std::u16string_view(u"image/tiff")) {
            EXPECT_EQ(FirstDifference(back.pixels, expected), "");
        } else {
            // Lossy, but a row read before it was written would be far off.
            for (int y = 0; y < kSlowH; ++y)
                for (int x = 0; x < kSlowW; ++x)
                    ASSERT_TRUE(Near(Px(back.pixels, x, y), Px(expected, x, y), 12))
                        << x << "," << y << ": " << std::hex << Px(back.pixels, x, y) << " vs "
                        << Px(expected, x, y);
        }
    }
}

TEST(BackgroundDraw, DrawingThatFailsLateFailsTheSaveAndKeepsTheOlderFile) {
    TempDir dir;
    for (const char16_t* mime : {u"image/jpeg", u"image/tiff", u"image/png"}) {
        SCOPED_TRACE(std::string(mime, mime + std::char_traits<char16_t>::length(mime)));
        const std::string out = dir.File("out");
        WriteFile(out, Bytes{'o', 'l', 'd'});
        GpBitmap* bitmap = FillingBitmap(kSlowH / 2);
        EXPECT_EQ(GdipSaveImageToFile(bitmap, Wide(out).c_str(), &EncoderFor(mime), nullptr),
                  OutOfMemory);
        const std::string detail = ImagingLastErrorDetail();
        EXPECT_NE(detail.find("could not be drawn"), std::string::npos) << detail;
        EXPECT_NE(detail.find("no memory for the rows"), std::string::npos) << detail;
        GdipDisposeImage(bitmap);
        EXPECT_EQ(ReadFile(out), (Bytes{'o', 'l', 'd'}));
        int files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.File("")))
            ++files;
        EXPECT_EQ(files, 1) << "no temporary file is left";
    }
}

}  // namespace
