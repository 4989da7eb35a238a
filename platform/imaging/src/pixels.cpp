#include "pixels.h"

#include <cstring>
#include <new>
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

Status Pixels::Allocate(int width, int height, Pixels& out) {
    std::size_t stride = 0, total = 0;
    if (Status s = CheckDimensions(width, height); s != Ok) return s;
    CheckedImageBytes(width, height, 4, &stride, &total);
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[total]);
    if (!data)
        return Fail(OutOfMemory, "not enough memory for " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
    std::memset(data.get(), 0, total);
    out.width = width;
    out.height = height;
    out.stride = stride;
    out.data = std::move(data);
    return Ok;
}

bool Pixels::IsOpaque() const {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = Row(y);
        for (int x = 0; x < width; ++x)
            if (row[4 * x + 3] != 255) return false;
    }
    return true;
}

Status CollectSink::Begin(int width, int height, bool /*hasAlpha*/) {
    next_ = 0;
    return Pixels::Allocate(width, height, out_);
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

}  // namespace pictavo::imaging
