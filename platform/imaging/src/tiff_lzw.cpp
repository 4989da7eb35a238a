#include "tiff_lzw.h"

namespace pictavo::imaging {

std::size_t TiffLzwEncoder::Bound(std::size_t bytes) {
    // One code per byte at most, of 12 bits at most; a Clear after every kLast - kFirst codes;
    // the first Clear, a Clear after the last code and the end code.
    const std::size_t codes = bytes + bytes / (kLast - kFirst) + 4;
    return (codes * 12 + 7) / 8;
}

TiffLzwEncoder::TiffLzwEncoder() : slots_(std::size_t{2} << kSetBits, 0), singles_(65536, 0) {}

void TiffLzwEncoder::Begin(std::span<std::uint8_t> out) {
    bits_ = Bits{out.data(), 0, 0};
    start_ = out.data();
    prefix_ = kNone;
    table_.width = 9;
    table_.Restart(bits_);
}

void TiffLzwEncoder::Add(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    if (p == end) return;
    // The state lives in locals here: stores through the output's bytes could alias members,
    // which would make the compiler reload every one of them after each store.
    std::uint32_t prefix = prefix_;
    if (prefix == kNone) prefix = *p++;
    std::uint64_t* const slots = slots_.data();
    std::uint64_t* const singles = singles_.data();
    Table table = table_;
    Bits bits = bits_;
    for (; p < end; ++p) {
        const std::uint32_t pair = prefix << 8 | *p;
        std::uint64_t* slot;
        std::uint64_t entry;
        if (prefix < 256) {
            // Every string starts here, right after a code is written.
            slot = singles + pair;
            if ((*slot >> 12) == table.generation) {
                prefix = static_cast<std::uint32_t>(*slot & 0xFFF);
                continue;
            }
            entry = table.generation << 12 | table.next;
        } else {
            // Multiplying spreads the pairs of one string, which differenced pictures make
            // mostly from a few small values, over the whole table.
            slot = slots + ((pair * 0x9E3779B1u) >> (32 - kSetBits)) * 2;
            const std::uint64_t tag = table.generation << 20 | pair;
            const std::uint64_t first = slot[0];
            if ((first >> 12) == tag) {
                prefix = static_cast<std::uint32_t>(first & 0xFFF);
                continue;
            }
            const std::uint64_t second = slot[1];
            if ((second >> 12) == tag) {
                prefix = static_cast<std::uint32_t>(second & 0xFFF);
                continue;
            }
            slot[1] = first;
            entry = tag << 12 | table.next;
        }
        bits.Put(prefix, table.width);
        *slot = entry;
        table.Advance(bits);
        prefix = *p;
    }
    prefix_ = prefix;
    table_ = table;
    bits_ = bits;
}

std::size_t TiffLzwEncoder::Finish() {
    if (prefix_ != kNone) {
        bits_.Put(prefix_, table_.width);
        table_.Advance(bits_);
    }
    bits_.Put(kEnd, table_.width);
    // The last bits, padded with zeros to a whole byte.
    for (int left = bits_.count; left > 0; left -= 8) {
        const int shift = left - 8;
        *bits_.out++ = static_cast<std::uint8_t>(shift >= 0 ? bits_.pending >> shift
                                                            : bits_.pending << -shift);
    }
    bits_.count = 0;
    prefix_ = kNone;
    return static_cast<std::size_t>(bits_.out - start_);
}

}  // namespace pictavo::imaging
