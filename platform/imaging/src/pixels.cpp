#include "pixels.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "error.h"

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
    std::free(p);
}

namespace {

// A frame of a photo is tens of megabytes, mapped afresh for every file: in 4 KiB pages that is
// one page fault per 4 KiB written (a fifth of the CPU time of a same-size conversion of a
// 12-megapixel JPEG, measured). Large buffers are aligned to and asked for in 2 MiB pages where
// the kernel gives them on request, 512 times fewer faults.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 4 * kHugePage;

std::uint8_t* AllocatePixelMemory(std::size_t total) {
    if (total < kHugeFrom) return static_cast<std::uint8_t*>(std::malloc(total));
    const std::size_t rounded = (total + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

Status Pixels::Allocate(int width, int height, Pixels& out, Fill fill) {
    std::size_t stride = 0, total = 0;
    if (Status s = CheckDimensions(width, height); s != Ok) return s;
    CheckedImageBytes(width, height, 4, &stride, &total);
    PixelMemory data(AllocatePixelMemory(total));
    if (!data)
        return Fail(OutOfMemory, "not enough memory for " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
    if (fill == Fill::Zero) std::memset(data.get(), 0, total);
    out.width = width;
    out.height = height;
    out.stride = stride;
    out.data = std::move(data);
    out.blank = fill == Fill::Deferred;
    out.opaque = false;
    return Ok;
}

void Pixels::EnsureWritten() {
    if (!blank) return;
    std::memset(data.get(), 0, stride * static_cast<std::size_t>(height));
    blank = false;
}

bool Pixels::IsOpaque() const {
    if (opaque) return true;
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
    out_.opaque = !hasAlpha;
    return Ok;
}

Status CollectSink::Row(const std::uint8_t* bgra) {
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
