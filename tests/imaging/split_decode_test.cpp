// A JPEG drawn at its own size is decoded in two halves: the file is read and checked in the
// draw, the rows are made on the bitmap's own thread and a save encodes them as they come. The
// rows are the single pass's, a damaged file still fails the draw, every reader sees the whole
// picture, and a drawing that fails late fails the save without losing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "decode_fixtures.h"
#include "objects.h"

namespace {

using namespace fx;

const CLSID& EncoderFor(const char16_t* mime) {
    for (const EncoderEntry& e : Encoders())
        if (std::u16string_view(e.mimeType) == mime) return e.clsid;
    ADD_FAILURE() << "no encoder";
    return Encoders()[0].clsid;
}

std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

std::string FirstDifference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 4; ++x)
            if (a.Row(y)[x] != b.Row(y)[x])
                return "byte " + std::to_string(x) + " of row " + std::to_string(y);
    return "";
}

// Handles of the flat interface, released in the right order.
struct Drawing {
    GpImage* source = nullptr;
    GpBitmap* bitmap = nullptr;
    GpGraphics* graphics = nullptr;
    Status drawn = GenericError;
    std::string detail;

    // The source drawn over a new bitmap of its own size, as a same-size conversion does; with
    // background set, always in two halves, whether a processor is spare or not.
    explicit Drawing(const std::string& path, bool background = false) {
        const std::u16string wide = Wide(path);
        if (GdipLoadImageFromFile(wide.c_str(), &source) != Ok) return;
        UINT w = 0, h = 0;
        GdipGetImageWidth(source, &w);
        GdipGetImageHeight(source, &h);
        if (GdipCreateBitmapFromScan0(static_cast<INT>(w), static_cast<INT>(h), 0,
                                      PixelFormat32bppARGB, nullptr, &bitmap) != Ok ||
            GdipGetImageGraphicsContext(bitmap, &graphics) != Ok)
            return;
        if (background) {
            ImageCore* target = CoreOf(bitmap);
            std::unique_ptr<PendingRows> rest;
            drawn = CoreOf(source)->decoder->DecodeInput(0, 0, rest);
            if (rest)
                target->fill = std::make_unique<PixelFill>(std::move(rest), target->pixels, true);
            else if (drawn == Ok)
                ADD_FAILURE() << "no second half";
        } else {
            drawn = GdipDrawImageRect(graphics, source, 0, 0, static_cast<REAL>(w),
                                      static_cast<REAL>(h));
        }
        detail = ImagingLastErrorDetail();
    }
    ~Drawing() {
        if (graphics) GdipDeleteGraphics(graphics);
        if (bitmap) GdipDisposeImage(bitmap);
        if (source) GdipDisposeImage(source);
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

// ---- The rows -----------------------------------------------------------------------------------

struct Variant {
    const char* name;
    Bytes (*make)();
};

// A smooth picture with some grain, like a photograph: small files at large sizes.
Bytes Photo(int w, int h, const JpegOptions& o = {}) {
    Bytes rgb(static_cast<std::size_t>(w) * h * 3);
    const Bytes noise = Noise(rgb.size(), 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            const std::uint8_t* n = &noise[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / w / 2 + n[0] / 4);
            p[1] = static_cast<std::uint8_t>(y * 255 / h / 2 + n[1] / 4);
            p[2] = static_cast<std::uint8_t>((x + y) % 256 / 2 + n[2] / 4);
        }
    return WriteJpeg(w, h, 3, JCS_RGB, rgb, o);
}

constexpr int kW = 67, kH = 45;  // partial MCUs at both edges

Bytes Colour(const JpegOptions& o) {
    return WriteJpeg(kW, kH, 3, JCS_RGB, Noise(kW * kH * 3, 5), o);
}
Bytes Baseline420() {
    return Colour({});
}
Bytes Baseline444() {
    JpegOptions o;
    o.fullChroma = true;
    return Colour(o);
}
Bytes Progressive() {
    JpegOptions o;
    o.progressive = true;
    return Colour(o);
}
// Not progressive, yet one scan per component: decoded whole before the first row either way.
Bytes ScanPerComponent() {
    static const jpeg_scan_info kScans[] = {
        {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    JpegOptions o;
    o.scans = kScans;
    o.scanCount = 3;
    return Colour(o);
}
Bytes Grey() {
    return WriteJpeg(kW, kH, 1, JCS_GRAYSCALE, Noise(kW * kH, 6));
}
Bytes Cmyk() {
    return WriteJpeg(kW, kH, 4, JCS_CMYK, Noise(kW * kH * 4, 7));
}
Bytes Ycck() {
    JpegOptions o;
    o.jpegSpace = JCS_YCCK;
    return WriteJpeg(kW, kH, 4, JCS_CMYK, Noise(kW * kH * 4, 8), o);
}

// Megabytes of coefficients: the output pass gives them back as it moves down.
Bytes Large() {
    return Photo(1800, 1200);
}
// Progressive with the last bits of every coefficient never sent: libjpeg smooths the blocks,
// reading two rows of blocks above the row it makes.
Bytes LargeUnfinishedProgressive() {
    static const jpeg_scan_info kScans[] = {{3, {0, 1, 2}, 0, 0, 0, 1},
                                            {1, {0}, 1, 63, 0, 2},
                                            {1, {1}, 1, 63, 0, 1},
                                            {1, {2}, 1, 63, 0, 1}};
    JpegOptions o;
    o.scans = kScans;
    o.scanCount = 4;
    return Photo(1800, 1200, o);
}

const Variant kVariants[] = {
    {"baseline 4:2:0", Baseline420},
    {"baseline 4:4:4", Baseline444},
    {"progressive", Progressive},
    {"one scan per component", ScanPerComponent},
    {"grayscale", Grey},
    {"CMYK", Cmyk},
    {"YCCK", Ycck},
    {"large", Large},
    {"large progressive, unfinished", LargeUnfinishedProgressive},
};

TEST(SplitDecode, RowsAreTheSinglePassRows) {
    TempDir dir;
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::string path = dir.File("v.jpg");
        WriteFile(path, v.make());
        Decoded single = Load(path);
        ASSERT_EQ(single.decode, Ok) << single.error;

        OpenedImage image;
        ASSERT_EQ(OpenImageFile(path, image), Ok);
        std::unique_ptr<PendingRows> rest;
        ASSERT_EQ(image.decoder->DecodeInput(0, 0, rest), Ok) << LastError();
        ASSERT_TRUE(rest) << "a small JPEG always splits";
        image.decoder.reset();  // the second half needs nothing of the decoder or its file
        Pixels split;
        {
            CollectSink sink(split);
            ASSERT_EQ(rest->Deliver(sink), Ok) << LastError();
        }
        EXPECT_EQ(FirstDifference(split, single.pixels), "");

        // And through the flat interface, read back pixel by pixel.
        Drawing d(path);
        ASSERT_EQ(d.drawn, Ok) << d.detail;
        const int w = single.pixels.width, h = single.pixels.height;
        const int step = std::max(1, w / kW);
        for (int y = 0; y < h; y += step)
            for (int x = 0; x < w; x += step) {
                ARGB c = 0;
                ASSERT_EQ(GdipBitmapGetPixel(d.bitmap, x, y, &c), Ok);
                ASSERT_EQ(c, Px(single.pixels, x, y)) << x << "," << y;
            }
    }
}

// ---- Damaged files ------------------------------------------------------------------------------

struct Damage {
    const char* name;
    bool progressive;
    Bytes (*harm)(Bytes);
    bool fails;  // as the single pass finds it: the draw must agree in status and detail
};

// The entropy-coded data of a one-scan file starts after its SOS segment.
std::size_t ScanData(const Bytes& b) {
    for (std::size_t i = 2; i + 3 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDA) return i + 2 + (b[i + 2] << 8 | b[i + 3]);
    return b.size();
}

const Damage kDamages[] = {
    {"cut in the middle", false, [](Bytes b) { return Bytes(b.begin(), b.begin() + b.size() / 2); },
     true},
    {"cut near the end", false,
     [](Bytes b) { return Bytes(b.begin(), b.end() - static_cast<std::ptrdiff_t>(b.size() / 20)); },
     true},
    {"progressive cut", true,
     [](Bytes b) { return Bytes(b.begin(), b.begin() + b.size() * 2 / 3); }, true},
    {"a stray marker in the coded data", false,
     [](Bytes b) {
         const std::size_t at = ScanData(b) + 200;
         b[at] = 0xFF;
         b[at + 1] = 0xD5;
         return b;
     },
     true},
    {"coded data overwritten with a run of ones", false,
     [](Bytes b) {
         const std::size_t at = ScanData(b) + 100;
         for (std::size_t i = at; i < at + 64; i += 2) {
             b[i] = 0xFF;
             b[i + 1] = 0x00;  // stuffed: data, not a marker
         }
         return b;
     },
     false},
    // The reader meets the end of the file while it fills its buffer.
    {"no end-of-image marker", false, [](Bytes b) { return Bytes(b.begin(), b.end() - 2); }, true},
    {"progressive without end-of-image marker", true,
     [](Bytes b) { return Bytes(b.begin(), b.end() - 2); }, true},
    {"bytes after the end", false,
     [](Bytes b) {
         b.insert(b.end(), {0x12, 0x34, 0x56});
         return b;
     },
     false},
};

TEST(SplitDecode, DamagedFileFailsTheDrawAsTheSinglePassFailsIt) {
    TempDir dir;
    for (const Damage& c : kDamages) {
        SCOPED_TRACE(c.name);
        JpegOptions o;
        o.progressive = c.progressive;
        const std::string path = dir.File("d.jpg");
        WriteFile(path, c.harm(WriteJpeg(96, 64, 3, JCS_RGB, Noise(96 * 64 * 3, 9), o)));
        Decoded single = Load(path);
        ASSERT_EQ(single.open, Ok) << single.error;
        EXPECT_EQ(single.decode != Ok, c.fails) << single.error;

        for (bool background : {false, true}) {
            SCOPED_TRACE(background ? "in two halves" : "as the draw chooses");
            Drawing d(path, background);
            ASSERT_TRUE(d.graphics);
            EXPECT_EQ(d.drawn, single.decode);
            if (single.decode != Ok) {
                EXPECT_EQ(d.detail, single.error);
            }
        }
    }
}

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
