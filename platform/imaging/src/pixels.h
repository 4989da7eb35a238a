// Pixel buffers of the imaging service and the one place that sizes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/imaging/imaging.h"

namespace pictavo::imaging {

// The largest image, source or target, that the service accepts: 2^28 pixels (1 GiB at 32 bpp).
// Checked on every header before any pixel memory is allocated.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
// No side may exceed this, whatever the other side is.
inline constexpr std::int64_t kMaxSide = 1 << 20;

// Checks width x height against the limits and computes the row stride and total bytes of a
// buffer of bytesPerPixel-sized pixels without overflow. On refusal returns false and, when
// reason is given, a sentence naming the limit.
bool CheckedImageBytes(std::int64_t width, std::int64_t height, std::size_t bytesPerPixel,
                       std::size_t* stride, std::size_t* total, const char** reason = nullptr);

// Refuses a header that exceeds the limits; records the reason as the thread's error detail.
Status CheckDimensions(std::int64_t width, std::int64_t height);

struct PixelMemoryFree {
    std::size_t largeBlock = 0;  // bytes of a large block (see large_memory.h); 0: from malloc
    void operator()(std::uint8_t* p) const;
};
using PixelMemory = std::unique_ptr<std::uint8_t[], PixelMemoryFree>;

// 32-bit pixels, in memory B, G, R, A (the words read 0xAARRGGBB on little-endian), straight
// (not premultiplied) alpha, rows top-down.
struct Pixels {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes per row
    PixelMemory data;

    // What a fresh buffer holds.
    enum class Fill {
        Zero,       // transparent black, written at once
        Deferred,   // transparent black, written only where a use needs it (see blank)
        Overwrite,  // nothing defined: the caller writes every pixel before anything reads one
    };
    // Allocates a buffer; refuses sizes above the limits.
    static Status Allocate(int width, int height, Pixels& out, Fill fill = Fill::Zero);

    // Transparent black that is not written yet (Fill::Deferred). A draw that covers the whole
    // buffer with opaque pixels never needs those zeros; a 12-megapixel frame costs 48 MB of
    // stores and page faults to clear. Whoever reads or partly writes the buffer calls
    // EnsureWritten() first, or writes the zeros itself where it needs them (ScaleSink).
    bool blank = false;
    // While blank: every byte of the memory is 0 (fresh from the system), so that clearing it
    // costs nothing. Whoever writes into a blank buffer clears this first.
    bool zeroed = false;
    // Known to hold only opaque pixels (every alpha byte 255), so IsOpaque() need not look:
    // set by whoever wrote every pixel from a source whose decoder promised no alpha.
    bool opaque = false;

    void EnsureWritten();

    std::uint8_t* Row(int y) { return data.get() + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* Row(int y) const {
        return data.get() + static_cast<std::size_t>(y) * stride;
    }
    bool Empty() const { return !data; }
    // True when every alpha byte is 255 (known, or found by looking at every pixel).
    bool IsOpaque() const;
};

// Receives decoded rows in order, y = 0 .. height - 1. Lets a decoder feed a scaler row by row so
// that a large image never needs to be held whole.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Called once before any row. hasAlpha false promises every alpha byte is 255.
    virtual Status Begin(int width, int height, bool hasAlpha) = 0;
    // One row of width BGRA pixels, straight alpha.
    virtual Status Row(const std::uint8_t* bgra) = 0;
    // Called once after the last row.
    virtual Status Finish() = 0;
};

// A sink that stores the rows into a Pixels buffer of the announced size.
class CollectSink final : public RowSink {
public:
    explicit CollectSink(Pixels& out) : out_(out) {}
    ~CollectSink() override;
    Status Begin(int width, int height, bool hasAlpha) override;
    Status Row(const std::uint8_t* bgra) override;
    Status Finish() override;

private:
    Pixels& out_;
    int next_ = 0;
};

}  // namespace pictavo::imaging
