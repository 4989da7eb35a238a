// LZW compression of a TIFF strip (codes most significant bit first, widened one code early,
// Clear 256 and end 257, at most 12 bits). libtiff's own encoder spent about 60 % of a photo's
// conversion to TIFF in its probing hash. Here a string of one byte and the next byte find their
// code in a table with a place for each such pair; a longer string and a byte look in a set of
// two slots of a small table and probe no further. A pair pushed out of its set by two later
// ones is simply not found: its code is written one byte earlier, which costs a little size and
// never correctness, since a reader builds its table from the codes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pictavo::imaging {

class TiffLzwEncoder {
public:
    // The most bytes a strip of this many bytes can compress to.
    static std::size_t Bound(std::size_t bytes);

    TiffLzwEncoder();

    // Starts a strip written into out, which holds at least Bound(the strip's bytes).
    void Begin(std::span<std::uint8_t> out);
    // The strip's next bytes; a strip may come in any number of pieces.
    void Add(std::span<const std::uint8_t> bytes);
    // Ends the strip; returns its compressed size.
    std::size_t Finish();

private:
    static constexpr std::uint32_t kClear = 256;
    static constexpr std::uint32_t kEnd = 257;
    static constexpr std::uint32_t kFirst = 258;
    // A reader widens its codes when its table, one entry behind ours, reaches 2^width - 1, and
    // stops at 12 bits: the table starts afresh before it would need a 4095th entry.
    static constexpr std::uint32_t kLast = 4094;
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // 2^14 sets of two 8-byte slots, 256 KiB. Measured against libtiff's output: one slot per
    // set (2^15) made a flat-coloured drawing 6 to 7 % larger and photos 0.1 to 0.5 %; two
    // slots keep every corpus file within 0.3 %. Smaller tables were no faster.
    static constexpr int kSetBits = 14;

    // Codes go out most significant bit first, in whole 32-bit words as soon as they fill.
    struct Bits {
        std::uint8_t* out = nullptr;
        std::uint64_t pending = 0;
        int count = 0;
        void Put(std::uint32_t code, int width) {
            pending = (pending << width) | code;
            count += width;
            if (count >= 32) {
                count -= 32;
                const auto word = static_cast<std::uint32_t>(pending >> count);
                out[0] = static_cast<std::uint8_t>(word >> 24);
                out[1] = static_cast<std::uint8_t>(word >> 16);
                out[2] = static_cast<std::uint8_t>(word >> 8);
                out[3] = static_cast<std::uint8_t>(word);
                out += 4;
            }
        }
    };

    struct Table {
        std::uint64_t generation = 0;
        std::uint32_t next = kFirst;
        int width = 9;
        // Counts the entry a reader adds for the code just written: wider codes from here on,
        // or a Clear and a fresh table.
        void Advance(Bits& bits) {
            ++next;
            if (next == kLast)
                Restart(bits);
            else if (next == (1u << width))
                ++width;
        }
        void Restart(Bits& bits) {
            bits.Put(kClear, width);
            ++generation;
            next = kFirst;
            width = 9;
        }
    };

    // A slot: generation << 32 | string code << 20 | byte << 12 | the pair's code; the newer of
    // a set's two comes first. Bumping the
    // generation on a Clear empties the table without touching it (2^32 Clears, some 40 TB of
    // input, before a generation could repeat).
    std::vector<std::uint64_t> slots_;
    // The pairs of a single byte and the next, 512 KiB: generation << 12 | code. One lookup per
    // code written comes here (about 40 % of a photograph's), mostly to a few hot rows, which
    // stay in the fastest cache, and none of them can push a longer pair out of its set: files
    // within 0.05 % of libtiff's size instead of 0.3 %, and 2 to 7 % less time per conversion.
    std::vector<std::uint64_t> singles_;
    Table table_;
    Bits bits_;
    std::uint32_t prefix_ = kNone;  // the code of the string matched so far
    std::uint8_t* start_ = nullptr;
};

}  // namespace pictavo::imaging
