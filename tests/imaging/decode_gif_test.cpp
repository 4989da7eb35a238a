// The GIF decoder: the first frame on the logical screen, transparency, interlacing, frame
// properties, and LZW data giflib would refuse: a code table that fills up and goes on without a
// clear code.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "decode_fixtures.h"
#include "decode_properties.h"

namespace {

using namespace fx;

const std::vector<GifColorType> kGifPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// Fills indices row by row with x varying fastest, so indices[y * w + x] holds index(x, y); each
// value is cast to a byte, so the callback must return 0..255.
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
        // Column 1 gives index 1 % 4 = 1, red in kGifPalette, which the decoder reports as
        // 0xFFFF0000 with full alpha.
        EXPECT_EQ(Px(d.pixels, 1, 0), 0xFFFF0000u);
        EXPECT_EQ(Px(d.pixels, 3, 3), 0xFF0000FFu);
        // Column 4 wraps to index 4 % 4 = 0, black, so the whole palette is used across the five
        // columns.
        EXPECT_EQ(Px(d.pixels, 4, 2), 0xFF000000u);
    }
    {
        SCOPED_TRACE("partial frame with transparency and a local palette");
        // The frame covers screen columns 2..4 and rows 1..2 of a 6 x 4 screen; its middle column
        // (screen x = 3) uses index 3 and the rest index 1.
        GifFrame f = Frame(2, 1, 3, 2, [](int x, int) { return x == 1 ? 3 : 1; });
        f.transparent = 3;
        // Local map entry 1 is (200, 100, 50), which is 0xFFC86432 on the screen; the local map
        // must win over kGifPalette, where index 1 is red.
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
        // Row 3 lies below the frame (rows 1..2), so it stays transparent like the area left of
        // it.
        EXPECT_EQ(Px(d.pixels, 4, 3), 0u);
        // The value expected in property 0x5104 is the one set as f.transparent above.
        EXPECT_EQ(PropU32(d.properties, 0x5104), std::vector<std::uint32_t>{3});
    }
    {
        SCOPED_TRACE("interlaced");
        // Eleven rows give every interlace pass at least one row, and the expected colour depends
        // only on the display row, so a row placed out of order shows as a wrong colour.
        GifFrame f = Frame(0, 0, 3, 11, [](int, int y) { return y % 4; });
        f.interlace = true;
        const std::string path = dir.File("interlaced.gif");
        WriteFile(path, WriteGif(3, 11, kGifPalette, {f}));
        Decoded d = Load(path);
        ASSERT_EQ(d.decode, Ok) << d.error;
        for (int y = 0; y < 11; ++y) {
            // Example: row 6 gives 6 % 4 = 2, index 2, green, so want is 0xFF00FF00.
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
        // Frame i is filled with index i + 1 and gets delay 10 * (i + 1), so the frames differ in
        // both colour and delay.
        frames.push_back(Frame(0, 0, 4, 4, [i](int, int) { return i + 1; }));
        frames.back().delay = 10 * (i + 1);
    }
    TempDir dir;
    const std::string path = dir.File("anim.gif");
    WriteFile(path, WriteGif(4, 4, kGifPalette, frames, 0));
    Decoded d = Load(path);
    ASSERT_EQ(d.decode, Ok) << d.error;
    // Frame 0 is filled with index 1, red; a later frame showing through would give green or blue.
    EXPECT_EQ(Px(d.pixels, 2, 2), 0xFFFF0000u) << "first frame only";
    // One value per frame, in frame order, matching the delays set above.
    EXPECT_EQ(PropU32(d.properties, 0x5100), (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(PropU32(d.properties, 0x5101), std::vector<std::uint32_t>{0});
    EXPECT_EQ(PropU32(d.properties, 0x5102).size(), 12u);
    EXPECT_EQ(d.properties.Find(0x5102)->type, PropertyTagTypeByte);
    EXPECT_EQ(PropU32(d.properties, 0x5103), std::vector<std::uint32_t>{0});
    // No frame sets a transparent index, so this property must be absent rather than present with
    // some value.
    EXPECT_EQ(d.properties.Find(0x5104), nullptr);
}

// ---- LZW data of our own
// -------------------------------------------------------------------------

// Codes packed as GIF packs them: least significant bit first, into sub-blocks of up to 255 bytes.
class CodeWriter {
public:
    // Appends the code's low width bits above the count_ bits still pending, then moves out whole
    // bytes, lowest first. Example: Put(256, 9) on an empty writer pushes 0x00 and keeps one
    // pending bit set (bits_ = 1, count_ = 1). count_ stays below 8 between calls, so widths up to
    // 12 fit in the 32-bit buffer; code must be below 1 << width, or its upper bits overlap the
    // following codes.
    void Put(int code, int width) {
        bits_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Flushes the partial last byte with zero high bits, then splits the bytes into sub-blocks
    // each led by its length, and closes with a zero-length block. Example: 300 bytes become 255,
    // 255 bytes, 45, 45 bytes, 0. With nothing written the result is just the terminator.
    Bytes Blocks() {
        if (count_ > 0) bytes_.push_back(static_cast<std::uint8_t>(bits_));
        count_ = 0;
        Bytes out;
        for (std::size_t at = 0; at < bytes_.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, bytes_.size() - at);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), bytes_.begin() + at, bytes_.begin() + at + n);
        }
        out.push_back(0);
        return out;
    }

private:
    // The packed bytes before they are split into sub-blocks.
    Bytes bytes_;
    // Bits not yet forming a whole byte, in the low count_ bits.
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

// An LZW encoder that, unlike giflib's, lets the code table fill to 4,096 entries and goes on
// with it as it is (a deferred clear code). clearAfterFull >= 0 sends a clear code once that
// many codes were written with the table full; -1 never does. fullCodes counts those codes.
Bytes DeferredClearLzw(const Bytes& indices, int minCodeSize, int clearAfterFull = -1,
                       int* fullCodes = nullptr) {
    // For minCodeSize 8: clear is 256, end is 257, the first free code is 258 and codes start 9
    // bits wide.
    const int clear = 1 << minCodeSize, end = clear + 1;
    int width = minCodeSize + 1, next = end + 1, sinceFull = 0;
    std::unordered_map<std::uint32_t, int> table;
    CodeWriter w;
    w.Put(clear, width);
    // The input must hold at least one index; prefix is the code for the string matched so far.
    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        // A table key is the prefix code (at most 4095, 12 bits) joined with the next index (8
        // bits), which fits in 32 bits without collision.
        const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | indices[i];
        if (auto it = table.find(key); it != table.end()) {
            prefix = it->second;
            continue;
        }
        // The prefix is written at the width in force before the new entry is added, since the
        // width only grows after the addition below.
        w.Put(prefix, width);
        if (next < 4096) {
            table[key] = next++;
            // Width grows once next passes 1 << width: with width 9, defining code 512 makes next
            // 513 > 512, so codes from then on are 10 bits; growth stops at 12.
            if (next > (1 << width) && width < 12) ++width;
        } else {
            if (fullCodes) ++*fullCodes;
            // The clear comes after clearAfterFull + 1 codes with a full table, because sinceFull
            // is incremented before the comparison: with 700 it follows the 701st such code.
            if (clearAfterFull >= 0 && ++sinceFull > clearAfterFull) {
                // The clear is written at the full width before the width resets, as a reader
                // expects it at the width then in use.
                w.Put(clear, width);
                table.clear();
                next = end + 1;
                width = minCodeSize + 1;
                sinceFull = 0;
            }
        }
        // The unmatched index starts the next string.
        prefix = indices[i];
    }
    // Writes the pending string, then the end code, at the current width.
    w.Put(prefix, width);
    w.Put(end, width);
    return w.Blocks();
}

// A GIF of one frame covering the screen, palette entry i = (i, 255 - i, 7i), with the given
// image data after the minimum code size byte.
Bytes GifWithData(int w, int h, int minCodeSize, const Bytes& data, bool interlaced = false) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe16(b, static_cast<unsigned>(w));
    PutLe16(b, static_cast<unsigned>(h));
    // Per the GIF format: global colour table present, colour resolution 8 bits, table size 2^(7 +
    // 1) = 256 entries; then background index 0 and aspect 0.
    b.insert(b.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i)
        b.insert(b.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    // Image descriptor at (0, 0) covering the whole screen; there is no graphic control extension,
    // so there is no transparency.
    b.push_back(0x2C);
    PutLe16(b, 0);
    PutLe16(b, 0);
    PutLe16(b, static_cast<unsigned>(w));
    PutLe16(b, static_cast<unsigned>(h));
    // Only the interlace flag may be set; there is no local colour table, so the 256-entry global
    // table applies.
    b.push_back(interlaced ? 0x40 : 0);
    b.push_back(static_cast<std::uint8_t>(minCodeSize));
    b.insert(b.end(), data.begin(), data.end());
    // Trailer byte after the image data's terminator.
    b.push_back(0x3B);
    return b;
}

std::uint32_t PaletteColour(int i) {
    // Matches the palette written by GifWithData, including the byte wrap of i * 7. Example: i =
    // 40 gives (40, 215, 280 & 0xFF = 24), i.e. 0xFF28D718.
    return 0xFF000000u | std::uint32_t(i) << 16 | std::uint32_t(255 - i) << 8 |
           std::uint32_t((i * 7) & 0xFF);
}

// Indices that fill the code table quickly: noise over 2^bits colours, in runs of random length
// now and then so that long strings are coded too.
Bytes Indices(std::size_t n, int bits, std::uint32_t seed) {
    Bytes raw = Noise(n, seed);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = i > 0 && raw[i] < 40 ? out[i - 1] : std::uint8_t(raw[i] & ((1 << bits) - 1));
    return out;
}

struct LzwCase {
    const char* name;
    int width, height, minCodeSize;
    Bytes indices;
    int clearAfterFull = -1;
    bool interlaced = false;
    // False only where the table cannot fill, so the check on fullCodes is skipped for that case.
    bool fills = true;  // whether the code table fills up
};

TEST(DecodeGif, CodeTableFullWithoutClearCode) {
    const Bytes noise8 = Indices(160 * 120, 8, 7), noise2 = Indices(300 * 200, 2, 11);
    const std::vector<LzwCase> cases = {
        {"256 colours, the table full for most of the picture", 160, 120, 8, noise8},
        {"4 colours: long strings, the table full", 300, 200, 2, noise2},
        {"a clear code long after the table filled", 160, 120, 8, noise8, 700},
        {"interlaced, the table full", 160, 120, 8, noise8, -1, true},
        {"one colour: every string defined by its own code", 90, 90, 8, Bytes(90 * 90, 5), -1,
         false, false},
    };
    TempDir dir;
    for (const LzwCase& c : cases) {
        SCOPED_TRACE(c.name);
        int fullCodes = 0;
        const Bytes data = DeferredClearLzw(c.indices, c.minCodeSize, c.clearAfterFull, &fullCodes);
        if (c.fills) {
            // More than 500 codes written with a full table means the decoder spends a long
            // stretch with no free entry, not just a brief touch.
            EXPECT_GT(fullCodes, 500) << "the case must code with a full table";
        }
        const std::string path = dir.File("lzw.gif");
        WriteFile(path, GifWithData(c.width, c.height, c.minCodeSize, data, c.interlaced));
        Decoded d = Load(path);
        EXPECT_EQ(d.decode, Ok) << d.error;
        // A failed decode leaves no pixels to compare, so the case stops here after its failure is
        // recorded.
        if (d.decode != Ok) continue;  // the other cases still run
        // Interlaced data holds rows in the order of the passes.
        std::vector<int> order;
        if (c.interlaced) {
            // GIF interlace passes: rows 0, 8, 16, …, then 4, 12, …, then 2, 6, …, then the odd
            // rows. Data row k goes to display row order[k]; with 120 rows, pass one has 15 rows,
            // so order[15] is 4.
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < c.height; y += kStep[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < c.height; ++y) order.push_back(y);
        }
        int wrong = 0;
        for (int k = 0; k < c.height; ++k)
            for (int x = 0; x < c.width; ++x) {
                const int index = c.indices[static_cast<std::size_t>(k) * c.width + x];
                // Every mismatch is counted, but only the first three are reported, to keep the
                // output short.
                if (Px(d.pixels, x, order[k]) != PaletteColour(index) && wrong++ < 3)
                    ADD_FAILURE() << "at " << x << "," << order[k] << ": "
                                  << Hex(Px(d.pixels, x, order[k]));
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Data our decoder must refuse as giflib's did, with a reason, and data past the last pixel it
// must ignore.
TEST(DecodeGif, DamagedImageData) {
    const Bytes indices = Indices(40 * 30, 8, 3);
    // A valid 40 x 30 stream that is cut or changed to make the damaged cases.
    const Bytes good = DeferredClearLzw(indices, 8);
    auto codes = [](std::initializer_list<int> list, int width) {
        CodeWriter w;
        for (int c : list) w.Put(c, width);
        return w.Blocks();
    };
    // The first 200 bytes of the good data, with its leading length byte set to 199 to match the
    // bytes that follow, then a terminator: the stream is well formed but ends long before the
    // 1200th pixel.
    Bytes cut(good.begin(), good.begin() + 200);
    cut.push_back(0);
    cut[0] = 199;
    // Without its zero terminator, the data runs straight into the trailer byte and the end of the
    // file.
    Bytes noTerminator(good.begin(), good.end() - 1);
    struct Case {
        const char* name;
        int minCodeSize;
        Bytes data;
        bool ok;
    };
    // In order: data ending early, a file ending without a terminator, an end code after 2 of 1200
    // pixels, code 300 when only 258 could be next, code 258 right after a clear when nothing is
    // defined yet, an invalid minimum code size, and extra bytes after the end code that must be
    // ignored.
    const std::vector<Case> cases = {
        {"data cut short", 8, cut, false},
        {"file ends inside the data", 8, noTerminator, false},
        {"end code before the last pixel", 8, codes({256, 1, 2, 257}, 9), false},
        {"a code beyond the table", 8, codes({256, 1, 300}, 9), false},
        {"first code after a clear not a pixel", 8, codes({256, 258}, 9), false},
        {"minimum code size 0", 0, codes({1, 0}, 1), false},
        {"codes and blocks after the last pixel", 8,
         [&] {
             // Replaces the final terminator with a 3-byte sub-block and a new terminator, so data
             // follows the end code.
             Bytes more = good;
             more.pop_back();
             more.insert(more.end(), {3, 1, 2, 3, 0});
             return more;
         }(),
         true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("damaged.gif");
        WriteFile(path, GifWithData(40, 30, c.minCodeSize, c.data));
        Decoded d = Load(path);
        if (c.ok) {
            EXPECT_EQ(d.decode, Ok) << d.error;
            // The last pixel proves the whole picture was decoded before the extra data was
            // reached.
            EXPECT_EQ(Px(d.pixels, 39, 29), PaletteColour(indices.back()));
            continue;
        }
        // The refusal may come at open or at decode; whichever status came first must not be Ok.
        EXPECT_NE(d.open == Ok ? d.decode : d.open, Ok);
        EXPECT_NE(d.error.find("GIF"), std::string::npos) << d.error;
    }
}

}  // namespace
