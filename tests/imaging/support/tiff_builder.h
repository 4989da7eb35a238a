// Builds small TIFF structures byte by byte, in either byte order, so that tests can make exactly
// the (valid or broken) EXIF blocks they need. Also: wrapping a block as a JPEG APP1 segment.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace pictavo::test {

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint8_t> value;  // already in the builder's byte order (use the Pack helpers)
    std::uint32_t count = 0;          // 0: derived from value and type
};

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian);

    // Encoders of values in this builder's byte order.
    std::vector<std::uint8_t> Shorts(std::initializer_list<std::uint16_t> v) const;
    std::vector<std::uint8_t> Longs(std::initializer_list<std::uint32_t> v) const;
    std::vector<std::uint8_t> Rationals(std::initializer_list<std::uint32_t> numDen) const;
    static std::vector<std::uint8_t> Text(const std::string& s, bool nul = true);

    // Appends a directory (entries sorted by tag) with its long values behind it; returns its
    // offset. Each entry's value field position is remembered for Patch().
    std::uint32_t Ifd(std::vector<TiffEntry> entries, std::uint32_t next = 0);
    // Appends raw bytes (word-aligned) and returns their offset.
    std::uint32_t Blob(const std::vector<std::uint8_t>& bytes);
    // Overwrites the 4-byte value field of the entry tag of directory ifd.
    void Patch(std::uint32_t ifd, std::uint16_t tag, std::uint32_t value);
    // Overwrites the next-directory pointer of directory ifd.
    void PatchNext(std::uint32_t ifd, std::uint32_t next);
    void Put32(std::size_t at, std::uint32_t v);

    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    bool big_;
    std::vector<std::uint8_t> bytes_;
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::size_t> fields_;
    std::map<std::uint32_t, std::size_t> nexts_;
};

// The TIFF structure of the first "Exif\0\0" APP1 segment of a JPEG; empty when there is none.
std::vector<std::uint8_t> ExifPayload(const std::vector<std::uint8_t>& jpeg);
// The JPEG with its EXIF APP1 segments removed and one holding tiff inserted after SOI.
std::vector<std::uint8_t> WithExif(const std::vector<std::uint8_t>& jpeg,
                                   const std::vector<std::uint8_t>& tiff);

}  // namespace pictavo::test
