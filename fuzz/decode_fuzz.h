// Shared body of the decoder fuzz targets: the input becomes an anonymous file, the decoder's
// open function reads it, and every decode the caller could ask for runs into a sink that
// discards the rows but checks their count.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "codec.h"
#include "error.h"

namespace pictavo::imaging::fuzz {

class DiscardSink final : public RowSink {
public:
    Status Begin(int w, int h, bool) override {
        if (w <= 0 || h <= 0) __builtin_trap();
        width_ = w;
        height_ = h;
        return Ok;
    }
    Status Row(const std::uint8_t* bgra) override {
        // Touch both ends of the row so that a short buffer shows under the sanitizers.
        checksum_ += bgra[0] + bgra[static_cast<std::size_t>(width_) * 4 - 1];
        if (++rows_ > height_) __builtin_trap();
        return Ok;
    }
    Status Finish() override {
        if (rows_ != height_) __builtin_trap();
        return Ok;
    }
    unsigned Checksum() const { return checksum_; }

private:
    int width_ = 0, height_ = 0, rows_ = 0;
    unsigned checksum_ = 0;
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
    // A decoder that splits its work finds every damage in the first half, as the single pass
    // finds it, and the second half delivers the single pass's rows.
    std::unique_ptr<PendingRows> rest;
    const Status input = image.decoder->DecodeInput(0, 0, rest);
    if ((input == Ok) != (single == Ok) && (input == Ok ? rest != nullptr : true)) __builtin_trap();
    if (rest) {
        DiscardSink split;
        if (rest->Deliver(split) != Ok || split.Checksum() != full.Checksum()) __builtin_trap();
    }
    DiscardSink reduced;
    image.decoder->Decode(image.info.width / 8 + 1, image.info.height / 8 + 1, reduced);
    return 0;
}

}  // namespace pictavo::imaging::fuzz
