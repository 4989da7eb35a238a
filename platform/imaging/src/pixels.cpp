/*
 * Sizes, allocates and frees pixel buffers, and collects decoded rows into them. CheckedImageBytes
 * is the single overflow-checked size computation. CheckDimensions turns its refusal into a
 * status. Allocate uses both before taking memory from malloc or from the kept large blocks. The
 * deleter tells the two apart by the block size it carries. CollectSink allocates in Begin, copies
 * rows in order, and on destruction zeroes the rows a failed decode never wrote.
 */
#include "pixels.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "error.h"
#include "large_memory.h"

namespace pictavo::imaging {

bool CheckedImageBytes(std::int64_t width, std::int64_t height, std::size_t bytesPerPixel,
                       std::size_t* stride, std::size_t* total, const char** reason) {
    const char* why = nullptr;
    if (width <= 0 || height <= 0) {
        why = "a side of 0 or less";
    } else if (width > kMaxSide || height > kMaxSide) {
        why = "a side above the limit";
    } else if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
               kMaxPixels) {
        why = "more pixels than the limit";
    } else if (bytesPerPixel == 0 || static_cast<std::uint64_t>(width) > SIZE_MAX / bytesPerPixel) {
        why = "a row too large";
    } else {
        const std::size_t row = static_cast<std::size_t>(width) * bytesPerPixel;
        if (static_cast<std::uint64_t>(height) > SIZE_MAX / row) {
            why = "an image too large";
        } else {
            if (stride) *stride = row;
            if (total) *total = row * static_cast<std::size_t>(height);
            return true;
        }
    }
    if (reason) *reason = why;
    return false;
}

Status CheckDimensions(std::int64_t width, std::int64_t height) {
    const char* why = nullptr;
    // The reason sentence is only used to refuse; the status is chosen again here, so a size that
    // is merely too large gives ValueOverflow, not InvalidParameter.
    if (CheckedImageBytes(width, height, 4, nullptr, nullptr, &why)) return Ok;
    if (width <= 0 || height <= 0)
        return Fail(InvalidParameter, "image of " + std::to_string(width) + " x " +
                                          std::to_string(height) + " pixels has no area");
    return Fail(ValueOverflow, "image of " + std::to_string(width) + " x " +
                                   std::to_string(height) + " pixels exceeds the limit of " +
                                   std::to_string(kMaxPixels) + " pixels (" +
                                   std::to_string(kMaxSide) + " per side)");
}

void PixelMemoryFree::operator()(std::uint8_t* p) const {
    // A nonzero size marks memory from TakeLargeBlock, which must go back with the mapped size it
    // was returned with, not the bytes asked.
    if (largeBlock)
        GiveBackLargeBlock(p, largeBlock);
    else
        std::free(p);
}

namespace {

// Frames of photos are large blocks (kept from one image to the next); small buffers come from
// malloc.
constexpr std::size_t kLargeFrom = 4 * kHugePage;

// kLargeFrom is 8 MiB: 1000 x 1000 x 4 = 4,000,000 bytes come from malloc, reported never zeroed;
// a 12-megapixel frame of 48 MB takes a large block.
PixelMemory AllocatePixelMemory(std::size_t total, bool* zeroed) {
    *zeroed = false;
    if (total < kLargeFrom) return PixelMemory(static_cast<std::uint8_t*>(std::malloc(total)));
    const LargeBlock block = TakeLargeBlock(total);
    *zeroed = block.zeroed;
    return PixelMemory(block.data, PixelMemoryFree{block.size});
}

}  // namespace

Status Pixels::Allocate(int width, int height, Pixels& out, Fill fill) {
    std::size_t stride = 0, total = 0;
    if (Status s = CheckDimensions(width, height); s != Ok) return s;
    // Cannot fail here: CheckDimensions just accepted the same sides with the same 4 bytes per
    // pixel.
    CheckedImageBytes(width, height, 4, &stride, &total);
    bool zeroed = false;
    PixelMemory data = AllocatePixelMemory(total, &zeroed);
    if (!data)
        return Fail(OutOfMemory, "not enough memory for " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
    // A kept block that is not fresh from the kernel holds an older image's pixels, so only
    // Fill::Zero on fresh memory may skip the memset.
    if (fill == Fill::Zero && !zeroed) std::memset(data.get(), 0, total);
    out.width = width;
    out.height = height;
    out.stride = stride;
    out.data = std::move(data);
    out.blank = fill == Fill::Deferred;
    out.zeroed = zeroed;
    out.opaque = false;
    return Ok;
}

void Pixels::EnsureWritten() {
    if (!blank) return;
    // Clears blank afterwards, so a second call writes nothing.
    if (!zeroed) std::memset(data.get(), 0, stride * static_cast<std::size_t>(height));
    blank = false;
}

bool Pixels::IsOpaque() const {
    if (opaque) return true;
    // Without the opaque flag this reads every pixel on each call; nothing is cached.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = Row(y);
        for (int x = 0; x < width; ++x)
            if (row[4 * x + 3] != 255) return false;
    }
    return true;
}

Status CollectSink::Begin(int width, int height, bool hasAlpha) {
    next_ = 0;
    if (Status s = Pixels::Allocate(width, height, out_, Pixels::Fill::Overwrite); s != Ok)
        return s;
    // Every pixel is written by Row, so the decoder's promise of no alpha makes the whole buffer
    // opaque.
    out_.opaque = !hasAlpha;
    return Ok;
}

Status CollectSink::Row(const std::uint8_t* bgra) {
    // The height bounds the copy, so a decoder sending extra rows cannot write past the buffer.
    if (next_ >= out_.height) return Fail(GenericError, "decoder delivered too many rows");
    std::memcpy(out_.Row(next_), bgra, static_cast<std::size_t>(out_.width) * 4);
    ++next_;
    return Ok;
}

Status CollectSink::Finish() {
    if (next_ != out_.height) return Fail(GenericError, "decoder delivered too few rows");
    return Ok;
}

CollectSink::~CollectSink() {
    // Rows a failed decode never delivered must not be read as whatever memory held.
    if (!out_.Empty() && next_ < out_.height) {
        std::memset(out_.Row(next_), 0,
                    out_.stride * static_cast<std::size_t>(out_.height - next_));
        out_.opaque = false;
    }
}

}  // namespace pictavo::imaging
