// LZW decompression of a GIF frame's image data. giflib parses the file around it; its own
// decompressor refuses a code table that fills up and goes on without a clear code (a deferred
// clear, which the format allows and other readers decode), so the codes are ours to decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pictavo::imaging {

// Where the compressed bytes come from: the frame's data sub-blocks, one at a time.
class LzwInput {
public:
    virtual ~LzwInput() = default;
    // The next sub-block, empty at the frame's block terminator; false when reading failed.
    virtual bool NextBlock(std::span<const std::uint8_t>& block) = 0;
};

class LzwDecoder {
public:
    enum class Result { Ok, ReadFailed, Corrupt, EndTooSoon };

    // minCodeSize: the frame's minimum code size, 1..8 (pixel indices of that many bits).
    LzwDecoder(int minCodeSize, LzwInput& input);
    bool ValidCodeSize() const { return valid_; }

    // Fills out with the next out.size() pixel indices of the frame.
    Result Read(std::span<std::uint8_t> out);

private:
    static constexpr int kMaxCodes = 4096;  // 12-bit codes
    static constexpr int kNoCode = -1;

    void Reset();
    // Reads the next code, fetching sub-blocks as needed.
    Result NextCode(int& code);
    // Enters the code into the table and writes its string backwards so that it ends at end.
    Result Expand(int code, std::uint8_t*& end);

    LzwInput& input_;
    bool valid_;
    int minCodeSize_, clear_, end_;
    int width_ = 0, next_ = 0, prev_ = kNoCode;
    int emitted_ = 0;  // codes read since the last clear code, for the code width
    bool ended_ = false;

    std::span<const std::uint8_t> block_;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;

    std::uint16_t prefix_[kMaxCodes];
    std::uint16_t length_[kMaxCodes];  // of each entry's string
    std::uint8_t suffix_[kMaxCodes];
    std::uint8_t first_[kMaxCodes];
    // The string of a code that did not fit the caller's buffer; pending_ is where the part not
    // yet handed out starts.
    std::uint8_t string_[kMaxCodes];
    int pending_ = kMaxCodes;
};

}  // namespace pictavo::imaging
