// Small helpers the decoders share: file access that never trusts a length, byte-order reads and
// text conversion for metadata.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "exif.h"
#include "platform/imaging/imaging.h"

namespace pictavo::imaging::detail {

inline std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Size of the file behind a stream. Streams without a descriptor (fmemopen) are measured by
// seeking; the position is restored.
inline bool StreamSize(std::FILE* f, std::uint64_t& size) {
    const int fd = fileno(f);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    if (end < 0) return false;
    size = static_cast<std::uint64_t>(end);
    return true;
}

inline bool Rewind(std::FILE* f) {
    std::clearerr(f);
    return std::fseek(f, 0, SEEK_SET) == 0;
}

// Reads the whole stream into out. Refuses files above maxBytes with ValueOverflow naming what.
inline Status ReadWholeStream(std::FILE* f, std::uint64_t maxBytes, const char* what,
                              std::vector<std::uint8_t>& out) {
    std::uint64_t size = 0;
    if (!StreamSize(f, size))
        return Fail(GenericError, std::string("cannot measure the ") + what + " file");
    if (size > maxBytes)
        return Fail(ValueOverflow, std::string(what) + " file of " + std::to_string(size) +
                                       " bytes exceeds the limit of " + std::to_string(maxBytes) +
                                       " bytes");
    try {
        out.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return Fail(OutOfMemory, std::string("not enough memory to read the ") + what + " file");
    }
    if (!Rewind(f) || (size && std::fread(out.data(), 1, out.size(), f) != out.size()))
        return Fail(GenericError, std::string("cannot read the ") + what + " file");
    return Ok;
}

// Random access to an open file by pread, leaving the stream's own position alone. For a stream
// without a descriptor it falls back to seeking the stream.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(std::FILE* f) : file_(f), fd_(fileno(f)) {
        if (!StreamSize(f, size_)) size_ = 0;
    }
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, void* dst, std::size_t n) const override {
        if (offset > size_ || n > size_ - offset) return false;
        auto* p = static_cast<std::uint8_t*>(dst);
        if (fd_ < 0) {
            if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
            return std::fread(p, 1, n, file_) == n;
        }
        while (n > 0) {
            const ssize_t got = pread(fd_, p, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    std::FILE* file_;
    int fd_;
    std::uint64_t size_ = 0;
};

// Text from a file's metadata as UTF-8: Latin-1 bytes are converted, the text ends at the first
// NUL, and control characters other than tab and line breaks are dropped.
inline std::string Latin1ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in) {
        if (c == 0) break;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// UTF-8 text kept as it is when valid; invalid sequences become U+FFFD, so that a property never
// holds bytes a reader cannot decode.
inline std::string CleanUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == 0) break;
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= in.size();
        std::uint32_t cp = len == 1   ? c
                           : len == 2 ? (c & 0x1F)
                           : len == 3 ? (c & 0x0F)
                                      : (c & 0x07);
        for (int k = 1; ok && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
            if ((d >> 6) != 2) ok = false;
            cp = cp << 6 | (d & 0x3F);
        }
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                   (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (len == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        out.append(in.substr(i, static_cast<std::size_t>(len)));
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// Straight alpha from premultiplied, for libraries that hand out premultiplied pixels.
inline void UnpremultiplyBgra(std::uint8_t* px, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, px += 4) {
        const unsigned a = px[3];
        if (a == 255) continue;
        if (a == 0) {
            px[0] = px[1] = px[2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const unsigned v = (px[c] * 255u + a / 2) / a;
            px[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
    }
}

}  // namespace pictavo::imaging::detail
