#include "gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace pictavo::imaging {

LzwDecoder::LzwDecoder(int minCodeSize, LzwInput& input)
    : input_(input),
      valid_(minCodeSize >= 1 && minCodeSize <= 8),
      minCodeSize_(valid_ ? minCodeSize : 8),
      clear_(1 << minCodeSize_),
      end_(clear_ + 1) {
    for (int i = 0; i < clear_; ++i) {
        prefix_[i] = 0;
        length_[i] = 1;
        suffix_[i] = first_[i] = static_cast<std::uint8_t>(i);
    }
    Reset();
}

void LzwDecoder::Reset() {
    width_ = minCodeSize_ + 1;
    next_ = end_ + 1;
    prev_ = kNoCode;
    emitted_ = 0;
}

LzwDecoder::Result LzwDecoder::NextCode(int& code) {
    while (bitCount_ < width_) {
        while (block_.empty()) {
            if (ended_) return Result::EndTooSoon;
            if (!input_.NextBlock(block_)) return Result::ReadFailed;
            if (block_.empty()) {
                ended_ = true;  // the block terminator: nothing may be read past it
                return Result::EndTooSoon;
            }
        }
        bits_ |= static_cast<std::uint32_t>(block_[0]) << bitCount_;
        bitCount_ += 8;
        block_ = block_.subspan(1);
    }
    code = static_cast<int>(bits_ & ((1u << width_) - 1));
    bits_ >>= width_;
    bitCount_ -= width_;
    return Result::Ok;
}

LzwDecoder::Result LzwDecoder::Expand(int code, std::uint8_t*& end) {
    std::uint8_t head;
    if (code < next_)
        head = first_[code];
    else if (code == next_ && next_ < kMaxCodes)
        head = first_[prev_];  // the entry being defined by this very code
    else
        return Result::Corrupt;
    // A full table stays as it is until a clear code: the deferred clear.
    if (next_ < kMaxCodes) {
        prefix_[next_] = static_cast<std::uint16_t>(prev_);
        suffix_[next_] = head;
        first_[next_] = first_[prev_];
        length_[next_] = static_cast<std::uint16_t>(length_[prev_] + 1);
        ++next_;
    }
    // Every entry's prefix is an older code, so the walk ends within the table's size.
    int c = code;
    while (c > end_) {
        *--end = suffix_[c];
        c = prefix_[c];
    }
    *--end = static_cast<std::uint8_t>(c);
    prev_ = code;
    return Result::Ok;
}

LzwDecoder::Result LzwDecoder::Read(std::span<std::uint8_t> out) {
    if (!valid_) return Result::Corrupt;
    std::size_t done = 0;
    while (done < out.size()) {
        if (pending_ < kMaxCodes) {
            const std::size_t n =
                std::min(static_cast<std::size_t>(kMaxCodes - pending_), out.size() - done);
            std::memcpy(out.data() + done, string_ + pending_, n);
            pending_ += static_cast<int>(n);
            done += n;
            continue;
        }
        int code = 0;
        if (Result r = NextCode(code); r != Result::Ok) return r;
        if (code == clear_) {
            Reset();
            continue;
        }
        if (code == end_) {
            ended_ = true;
            return Result::EndTooSoon;
        }
        // The encoder widens its codes as soon as its own table, one entry ahead of ours,
        // needs it; counting the codes read tracks that table, the first after a clear included.
        if (end_ + 1 + ++emitted_ > (1 << width_) && width_ < 12) ++width_;
        if (prev_ == kNoCode) {
            // The first code after a clear stands for a pixel.
            if (code >= clear_) return Result::Corrupt;
            out[done++] = static_cast<std::uint8_t>(code);
            prev_ = code;
            continue;
        }
        // A string that fits is written in place; a longer one waits in string_.
        const std::size_t length = code < next_ ? length_[code] : length_[prev_] + 1u;
        const bool fits = length <= out.size() - done;
        std::uint8_t* end = fits ? out.data() + done + length : string_ + kMaxCodes;
        if (Result r = Expand(code, end); r != Result::Ok) return r;
        if (fits)
            done += length;
        else
            pending_ = static_cast<int>(end - string_);
    }
    return Result::Ok;
}

}  // namespace pictavo::imaging
