// A JPEG drawn at its own size is decoded in two halves: the file is read and checked in the
// draw, and the rows are made afterwards (on the bitmap's own thread). The rows are the single
// pass's, and a damaged file fails the draw exactly as the single pass fails it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

}  // namespace
