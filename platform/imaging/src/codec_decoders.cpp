// The decoder table and opening a file by its content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "codec.h"
#include "error.h"

namespace pictavo::imaging {
namespace {

using Head = std::span<const std::uint8_t>;

// True only when the head holds at least as many bytes as the magic and they match byte for byte,
// so a head shorter than a signature never matches.
bool StartsWith(Head head, std::string_view magic) {
    return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

bool SniffJpeg(Head h) {
    return StartsWith(h, "\xFF\xD8\xFF");
}

bool SniffPng(Head h) {
    return StartsWith(h, "\x89PNG\r\n\x1A\n");
}

bool SniffGif(Head h) {
    return StartsWith(h, "GIF87a") || StartsWith(h, "GIF89a");
}

// "BM" alone is too weak (plain text may start with it): the info header size must be one that a
// bitmap can have. OS/2 bitmap arrays ("BA") are not read: nothing current writes them.
bool SniffBmp(Head h) {
    // The 14-byte file header comes first, so the info header size sits at bytes 14 to 17, read
    // little-endian; a head under 18 bytes cannot be judged and is rejected.
    if (!StartsWith(h, "BM") || h.size() < 18) return false;
    const std::uint32_t infoSize =
        h[14] | h[15] << 8 | h[16] << 16 | static_cast<std::uint32_t>(h[17]) << 24;
    // Any size not listed here keeps the file from being recognised as BMP, even one ParseDib
    // would read.
    switch (infoSize) {
        case 12:
        case 16:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            return true;
        default:
            return false;
    }
}

// Icons and cursors: a reserved zero, type 1 or 2, at least one entry whose reserved byte is 0
// or 255 (both occur) and whose data lies behind the directory.
bool SniffIco(Head h) {
    // A six-byte directory header, then 16-byte entries; 22 bytes reaches the end of the first
    // entry, the only one checked.
    if (h.size() < 22 || h[0] != 0 || h[1] != 0 || (h[2] != 1 && h[2] != 2) || h[3] != 0)
        return false;
    const unsigned count = h[4] | h[5] << 8;
    if (count == 0) return false;
    const std::uint8_t* e = h.data() + 6;
    if (e[3] != 0 && e[3] != 255) return false;
    const std::uint32_t bytes =
        e[8] | e[9] << 8 | e[10] << 16 | static_cast<std::uint32_t>(e[11]) << 24;
    const std::uint32_t offset =
        e[12] | e[13] << 8 | e[14] << 16 | static_cast<std::uint32_t>(e[15]) << 24;
    // The first entry's data must be non-empty and start no earlier than the end of the whole
    // directory: with 2 entries the offset must be at least 6 + 32 = 38.
    return bytes != 0 && offset >= 6 + 16u * count;
}

// Classic TIFF and BigTIFF, both byte orders.
bool SniffTiff(Head h) {
    // The explicit length of 4 is needed because a literal with an embedded zero byte would
    // otherwise give a string_view ending at that zero.
    return StartsWith(h, std::string_view("II*\0", 4)) ||
           StartsWith(h, std::string_view("MM\0*", 4)) ||
           StartsWith(h, std::string_view("II+\0", 4)) ||
           StartsWith(h, std::string_view("MM\0+", 4));
}

bool SniffWebp(Head h) {
    // Only the RIFF tag and the form type at byte 8 are compared; the size field between them is
    // not checked.
    return h.size() >= 12 && StartsWith(h, "RIFF") && std::memcmp(h.data() + 8, "WEBP", 4) == 0;
}

// An ISO media file whose ftyp box names an image brand libheif decodes.
bool SniffHeif(Head h) {
    if (h.size() < 16 || std::memcmp(h.data() + 4, "ftyp", 4) != 0) return false;
    // The box size is big-endian; the major brand is at byte 8, bytes 12 to 15 are skipped, and
    // further brands follow from byte 16.
    std::size_t boxSize = static_cast<std::size_t>(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
    if (boxSize < 16) return false;
    // Brands beyond the sniffed head cannot be read, so the scan stops there: a 40-byte box with a
    // 32-byte head checks offsets 16, 20, 24 and 28.
    if (boxSize > h.size()) boxSize = h.size();
    static constexpr std::string_view kBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                                   "hevx", "mif1", "msf1", "avif", "avis"};
    auto known = [&](std::size_t at) {
        for (std::string_view b : kBrands)
            if (std::memcmp(h.data() + at, b.data(), 4) == 0) return true;
        return false;
    };
    if (known(8)) return true;
    for (std::size_t at = 16; at + 4 <= boxSize; at += 4)
        if (known(at)) return true;
    return false;
}

// Sniffers run in this order and the first match decides which decoder opens the file.
constexpr DecoderEntry kDecoders[] = {
    {"jpeg", SniffJpeg, OpenJpeg}, {"png", SniffPng, OpenPng},    {"gif", SniffGif, OpenGif},
    {"bmp", SniffBmp, OpenBmp},    {"ico", SniffIco, OpenIco},    {"tiff", SniffTiff, OpenTiff},
    {"webp", SniffWebp, OpenWebp}, {"heif", SniffHeif, OpenHeif},
};

// Maps the errno of a failed open, fstat or fdopen to a status category; codes not listed fall
// through to Win32Error. The strerror text is copied at once since a later call may overwrite it.
Status OpenFailure(int err, const std::string& path) {
    const std::string reason = std::strerror(err);
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return Fail(FileNotFound, "cannot open " + path + ": " + reason);
        case EACCES:
        case EPERM:
        case EROFS:
            return Fail(AccessDenied, "cannot open " + path + ": " + reason);
        case ENOMEM:
            return Fail(OutOfMemory, "cannot open " + path + ": " + reason);
        default:
            return Fail(Win32Error, "cannot open " + path + ": " + reason);
    }
}

}  // namespace

// A span over the static table, so entries and their names stay valid for the life of the program;
// its order is the sniffing order.
std::span<const DecoderEntry> Decoders() {
    return kDecoders;
}

Status OpenImageFile(const std::string& path, OpenedImage& out) {
    ClearError();
    if (path.empty()) return Fail(FileNotFound, "empty file name");
    // Non-blocking for the open only: a FIFO named like an image must not hang the worker.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return OpenFailure(errno, path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return OpenFailure(err, path);
    }
    // Only regular files are read: a directory is reported as access denied, anything else, such
    // as a FIFO or device, as an unknown format.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return Fail(AccessDenied, path + " is a folder, not an image file");
        return Fail(UnknownImageFormat, path + " is not a regular file");
    }
    // Blocking mode is restored for the reads that follow; if the flags cannot be fetched the
    // descriptor stays as opened.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // fdopen takes over the descriptor only on success, so its failure path closes it directly;
    // from here on the stream owns it.
    UniqueFile file(fdopen(fd, "rb"));
    if (!file) {
        const int err = errno;
        ::close(fd);
        return OpenFailure(err, path);
    }

    std::uint8_t head[64];
    // Up to 64 bytes are read; a shorter file is still sniffed on what it has, and only a read of
    // zero bytes counts as empty or failed.
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    if (got == 0) {
        if (std::ferror(file.get()))
            return Fail(GenericError, "cannot read " + path + ": read error");
        return Fail(UnknownImageFormat, path + " is empty");
    }
    // A short read of a small file sets end-of-file, which is cleared before rewinding so the
    // decoder starts at offset 0 on a clean stream.
    std::clearerr(file.get());
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        return Fail(GenericError, "cannot rewind " + path);

    const Head span(head, got);
    // The head must be exactly as long as ImagingSniffFormat clamps to, so both give the same
    // answer for a file.
    static_assert(sizeof head == kImagingSniffBytes);
    // If the matching decoder fails to open, no later entry is tried.
    for (const DecoderEntry& entry : kDecoders) {
        if (!entry.sniff(span)) continue;
        OpenedImage opened;
        // The open function gets the stream by reference and must move it into the decoder it
        // returns, which is why a null decoder is reported as an error.
        const Status s = entry.open(file, opened);
        if (s != Ok)
            return FailIfUnset(s, std::string("cannot read the ") + entry.name + " image " + path);
        if (!opened.decoder)
            return Fail(GenericError, std::string(entry.name) + " decoder kept no file");
        // out is assigned only on success, so a caller's previous value survives any failure.
        out = std::move(opened);
        return Ok;
    }
    return Fail(UnknownImageFormat, path + " is not an image file of a known format");
}

}  // namespace pictavo::imaging

const char* ImagingSniffFormat(const void* head, std::size_t size) {
    // A null head gives null, and so does a size of zero, because every sniffer rejects an empty
    // span.
    if (!head) return nullptr;
    // Loading reads no more than this either, so a longer head cannot change the answer.
    const std::span<const std::uint8_t> span(static_cast<const std::uint8_t*>(head),
                                             std::min(size, kImagingSniffBytes));
    for (const pictavo::imaging::DecoderEntry& entry : pictavo::imaging::Decoders())
        if (entry.sniff(span)) return entry.name;
    return nullptr;
}
