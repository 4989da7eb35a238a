// A JPEG drawn at its own size is decoded apart, on the bitmap's own thread, while the caller
// goes on: the rows are the single pass's, also when a multi-scan file's coefficients live in
// the memory the rows go to, and a damaged file fails the rows exactly as the single pass fails
// (what reads the bitmap next, and a flush, report it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "split_support.h"

namespace {

using namespace fx;

// ---- The rows -----------------------------------------------------------------------------------

struct Variant {
    const char* name;
    Bytes (*make)();
};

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

// Writes the rows where a bitmap's drawing writes them, into memory that held garbage, and
// collects them as they then stand there.
class InMemorySink final : public RowSink {
public:
    InMemorySink(const RowMemory& into, Pixels& out) : into_(into), collect_(out) {}
    Status Begin(int w, int h, bool alpha) override {
        EXPECT_EQ(static_cast<std::size_t>(w) * 4, into_.stride);
        EXPECT_EQ(h, into_.rows);
        return collect_.Begin(w, h, alpha);
    }
    Status Row(const std::uint8_t* bgra) override {
        std::uint8_t* at = into_.data + static_cast<std::size_t>(next_++) * into_.stride;
        std::memcpy(at, bgra, into_.stride);
        return collect_.Row(at);
    }
    Status Finish() override { return collect_.Finish(); }

private:
    RowMemory into_;
    CollectSink collect_;
    int next_ = 0;
};

TEST(SplitDecode, RowsAreTheSinglePassRows) {
    TempDir dir;
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::string path = dir.File("v.jpg");
        WriteFile(path, v.make());
        Decoded single = Load(path);
        ASSERT_EQ(single.decode, Ok) << single.error;
        const int w = single.pixels.width, h = single.pixels.height;

        // Apart, into a sink of its own, then into the rows' memory: exactly as large as the
        // rows with the slack a bitmap's memory has (whole 2 MiB pages), either full of garbage
        // that a coefficient not cleared would pick up, or fresh (all zeros, and said so).
        enum Memory { Own, Used, Fresh };
        for (Memory m : {Own, Used, Fresh}) {
            SCOPED_TRACE(m == Own    ? "in memory of its own"
                         : m == Used ? "in used memory"
                                     : "in fresh memory");
            const bool inRows = m != Own;
            OpenedImage image;
            ASSERT_EQ(OpenImageFile(path, image), Ok);
            RowMemory into;
            std::vector<std::uint8_t> memory;
            if (inRows) {
                into.stride = static_cast<std::size_t>(w) * 4;
                into.rows = h;
                into.size = (into.stride * h + (std::size_t{2} << 20) - 1) /
                            (std::size_t{2} << 20) * (std::size_t{2} << 20);
                memory.assign(into.size, m == Fresh ? 0x00 : 0xA5);
                into.data = memory.data();
                into.zeroed = m == Fresh;
            }
            std::unique_ptr<PendingRows> rest;
            ASSERT_EQ(image.decoder->DecodeApart(inRows ? &into : nullptr, rest), Ok)
                << LastError();
            ASSERT_TRUE(rest) << "a JPEG always decodes apart";
            image.decoder.reset();  // the decode apart needs nothing of the decoder
            Pixels apart;
            if (inRows) {
                InMemorySink sink(into, apart);
                ASSERT_EQ(rest->Deliver(sink), Ok) << LastError();
            } else {
                CollectSink sink(apart);
                ASSERT_EQ(rest->Deliver(sink), Ok) << LastError();
            }
            EXPECT_EQ(FirstDifference(apart, single.pixels), "");
        }

        // And through the flat interface, read back pixel by pixel.
        Drawing d(path);
        ASSERT_EQ(d.drawn, Ok) << d.detail;
        const int step = std::max(1, w / kW);
        for (int y = 0; y < h; y += step)
            for (int x = 0; x < w; x += step) {
                ARGB c = 0;
                ASSERT_EQ(GdipBitmapGetPixel(d.bitmap, x, y, &c), Ok);
                ASSERT_EQ(c, Px(single.pixels, x, y)) << x << "," << y;
            }
    }
}

// The decode apart reads the file it was opened from, even when the name now stands for
// another file (a conversion that replaces its own source), from a position of its own: the
// source decoded again meanwhile does not move it.
TEST(SplitDecode, ReadsTheFileItWasOpenedFrom) {
    TempDir dir;
    const std::string path = dir.File("v.jpg");
    JpegOptions progressive;
    progressive.progressive = true;
    WriteFile(path, Photo(960, 720, progressive));  // many times libjpeg's read buffer
    Decoded single = Load(path);
    ASSERT_EQ(single.decode, Ok) << single.error;
    OpenedImage image;
    ASSERT_EQ(OpenImageFile(path, image), Ok);
    std::unique_ptr<PendingRows> rest;
    ASSERT_EQ(image.decoder->DecodeApart(nullptr, rest), Ok) << LastError();
    ASSERT_TRUE(rest);
    {
        Pixels again;
        CollectSink sink(again);
        ASSERT_EQ(image.decoder->Decode(0, 0, sink), Ok) << LastError();
    }
    const std::string other = dir.File("other.jpg");
    WriteFile(other, Grey());
    std::filesystem::rename(other, path);
    image.decoder.reset();
    Pixels apart;
    CollectSink sink(apart);
    ASSERT_EQ(rest->Deliver(sink), Ok) << LastError();
    EXPECT_EQ(FirstDifference(apart, single.pixels), "");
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

TEST(SplitDecode, DamagedFileFailsAsTheSinglePassFailsIt) {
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
            SCOPED_TRACE(background ? "apart" : "as the draw chooses");
            Drawing d(path, background);
            ASSERT_TRUE(d.graphics);
            // Apart, the draw only reads the header; the damage fails the save, and the flush
            // tells it for the source's, in the single pass's words.
            if (background) {
                EXPECT_EQ(d.drawn, Ok);
            }
            const std::string out = dir.File("out.jpg");
            WriteFile(out, Bytes{'o', 'l', 'd'});
            const Status saved = GdipSaveImageToFile(d.bitmap, Wide(out).c_str(),
                                                     &EncoderFor(u"image/jpeg"), nullptr);
            const Status flushed = GdipFlush(d.graphics, FlushIntentionSync);
            const std::string flushDetail = ImagingLastErrorDetail();
            const Status found = d.drawn != Ok ? d.drawn : flushed;
            EXPECT_EQ(found, single.decode);
            if (single.decode != Ok) {
                EXPECT_EQ(d.drawn != Ok ? d.detail : flushDetail, single.error);
                if (d.drawn == Ok) {  // the save found it: nothing is lost
                    EXPECT_NE(saved, Ok);
                    EXPECT_EQ(ReadFile(out), (Bytes{'o', 'l', 'd'}));
                }
            } else {
                EXPECT_EQ(saved, Ok) << ImagingLastErrorDetail();
            }
            // Told once.
            EXPECT_EQ(GdipFlush(d.graphics, FlushIntentionSync), Ok);
        }
    }
}

}  // namespace
