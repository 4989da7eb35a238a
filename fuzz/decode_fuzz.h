// Shared body of the decoder fuzz targets: the input becomes an anonymous file, the decoder's
// open function reads it, and every decode the caller could ask for runs into a sink that
// discards the rows but checks their count.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codec.h"
#include "error.h"

namespace pictavo::imaging::fuzz {

class DiscardSink : public RowSink {
public:
    Status Begin(int w, int h, bool) override {
        if (w <= 0 || h <= 0) __builtin_trap();
        width_ = w;
        height_ = h;
        return Ok;
    }
    Status Row(const std::uint8_t* bgra) override {
        // Every byte of the row: a short buffer shows under the sanitizers, a wrong pixel here.
        for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * 4; ++i)
            checksum_ = (checksum_ ^ bgra[i]) * 0x100000001B3u;
        if (++rows_ > height_) __builtin_trap();
        return Ok;
    }
    Status Finish() override {
        if (rows_ != height_) __builtin_trap();
        return Ok;
    }
    std::uint64_t Checksum() const { return checksum_; }

protected:
    int rows_ = 0;

private:
    int width_ = 0, height_ = 0;
    std::uint64_t checksum_ = 0xCBF29CE484222325u;
};

// Writes row y at into.data + y * into.stride, as a bitmap's drawing does, and checks the row
// as it then stands there (nothing when into has no memory).
class MemorySink final : public DiscardSink {
public:
    explicit MemorySink(const RowMemory& into) : into_(into) {}
    Status Row(const std::uint8_t* bgra) override {
        if (!into_.data) return DiscardSink::Row(bgra);
        std::uint8_t* at = into_.data + static_cast<std::size_t>(rows_) * into_.stride;
        std::memcpy(at, bgra, into_.stride);
        return DiscardSink::Row(at);
    }

private:
    RowMemory into_;
};

inline int RunDecoder(Status (*open)(UniqueFile&, OpenedImage&), const std::uint8_t* data,
                      std::size_t size) {
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    UniqueFile file(fdopen(fd, "rb"));
    if (!file) {
        close(fd);
        return 0;
    }
    OpenedImage image;
    ClearError();
    if (open(file, image) != Ok) {
        if (LastError().empty()) __builtin_trap();  // every refusal carries a reason
        return 0;
    }
    if (!image.decoder || image.info.width <= 0 || image.info.height <= 0) __builtin_trap();
    // Fuzzing spends its time on structure, not on decoding huge but valid pictures.
    if (static_cast<std::uint64_t>(image.info.width) *
            static_cast<std::uint64_t>(image.info.height) >
        (1u << 22))
        return 0;
    DiscardSink full;
    const Status single = image.decoder->Decode(0, 0, full);
    // A decode apart fails as the single pass fails and delivers its rows; so it does when its
    // coefficients may live in the memory the rows go to, which holds garbage at first.
    for (bool inRows : {false, true}) {
        std::vector<std::uint8_t> memory;
        RowMemory into;
        if (inRows) {
            into.stride = static_cast<std::size_t>(image.info.width) * 4;
            into.rows = image.info.height;
            into.size = into.stride * static_cast<std::size_t>(into.rows) + (std::size_t{1} << 20);
            memory.assign(into.size, 0xA5);
            into.data = memory.data();
        }
        std::unique_ptr<PendingRows> rest;
        const Status header = image.decoder->DecodeApart(inRows ? &into : nullptr, rest);
        if (header != Ok && single == Ok) __builtin_trap();
        if (rest) {
            MemorySink apart(into);
            const Status delivered = rest->Deliver(apart);
            if (delivered != single) __builtin_trap();
            if (delivered == Ok && apart.Checksum() != full.Checksum()) __builtin_trap();
        }
    }
    DiscardSink reduced;
    image.decoder->Decode(image.info.width / 8 + 1, image.info.height / 8 + 1, reduced);
    return 0;
}

}  // namespace pictavo::imaging::fuzz
