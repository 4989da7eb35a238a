/*
 * Builds TIFF byte streams in either byte order for tests, and moves EXIF blocks in and out of
 * JPEG files. Each Ifd call appends one directory, and any value longer than four bytes goes in a
 * blob after it. The builder remembers where each entry's value field and each directory's next
 * link sit, so Patch and PatchNext can point them at directories written later. ExifPayload and
 * WithExif walk the JPEG header segments up to the start of scan.
 */
#include "support/tiff_builder.h"

#include <algorithm>
#include <stdexcept>

namespace pictavo::test {

namespace {

// Bytes per value of an entry type, used to derive a count when none is given; any type not listed
// counts as 1 byte, so a 6-byte value of a type mapped to 2 gets count 3.
std::size_t UnitOf(std::uint16_t type) {
    switch (type) {
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 1;
    }
}

}  // namespace

TiffBuilder::TiffBuilder(bool bigEndian) : big_(bigEndian) {
    // The eight-byte header gives the byte order and points the first directory at offset 8, just
    // past the header.
    bytes_ = bigEndian ? std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                       : std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
}

std::vector<std::uint8_t> TiffBuilder::Shorts(std::initializer_list<std::uint16_t> v) const {
    std::vector<std::uint8_t> out;
    for (std::uint16_t x : v) {
        if (big_)
            out.insert(out.end(),
                       {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)});
        else
            out.insert(out.end(),
                       {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8)});
    }
    return out;
}

std::vector<std::uint8_t> TiffBuilder::Longs(std::initializer_list<std::uint32_t> v) const {
    std::vector<std::uint8_t> out;
    for (std::uint32_t x : v)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(x >> (big_ ? 24 - 8 * i : 8 * i)));
    return out;
}

// A rational is two longs, numerator then denominator, so pairs are written as flat longs.
std::vector<std::uint8_t> TiffBuilder::Rationals(
    std::initializer_list<std::uint32_t> numDen) const {
    return Longs(numDen);
}

std::vector<std::uint8_t> TiffBuilder::Text(const std::string& s, bool nul) {
    std::vector<std::uint8_t> out(s.begin(), s.end());
    if (nul) out.push_back(0);
    return out;
}

// Grows the buffer when needed, so it can write past the current end.
void TiffBuilder::Put32(std::size_t at, std::uint32_t v) {
    if (bytes_.size() < at + 4) bytes_.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        bytes_[at + i] = static_cast<std::uint8_t>(v >> (big_ ? 24 - 8 * i : 8 * i));
}

std::uint32_t TiffBuilder::Ifd(std::vector<TiffEntry> entries, std::uint32_t next) {
    // Entries are written in ascending tag order whatever order the caller gives.
    std::sort(entries.begin(), entries.end(),
              [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    // Pads to an even offset before the directory starts.
    if (bytes_.size() & 1) bytes_.push_back(0);
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    const auto n = static_cast<std::uint16_t>(entries.size());
    auto count16 = Shorts({n});
    bytes_.insert(bytes_.end(), count16.begin(), count16.end());
    // Reserves the 2-byte count, 12 bytes per entry and the 4-byte next link at once; with 3
    // entries at offset 8, the next link lands at 8+2+36=46.
    bytes_.resize(bytes_.size() + 12 * entries.size() + 4, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TiffEntry& e = entries[i];
        const std::size_t p = at + 2 + 12 * i;
        auto tag = Shorts({e.tag, e.type});
        std::copy(tag.begin(), tag.end(), bytes_.begin() + p);
        Put32(p + 4,
              e.count ? e.count : static_cast<std::uint32_t>(e.value.size() / UnitOf(e.type)));
        // Keyed by directory offset and tag; a duplicate tag keeps the later entry's field.
        fields_[{at, e.tag}] = p + 8;
        if (e.value.size() <= 4) std::copy(e.value.begin(), e.value.end(), bytes_.begin() + p + 8);
    }
    nexts_[at] = at + 2 + 12 * entries.size();
    Put32(nexts_[at], next);
    // Long values are appended only after the whole directory is reserved, so blobs follow it and
    // their offsets fill the value fields.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value.size() <= 4) continue;
        Put32(at + 2 + 12 * i + 8, Blob(entries[i].value));
    }
    return at;
}

std::uint32_t TiffBuilder::Blob(const std::vector<std::uint8_t>& b) {
    if (bytes_.size() & 1) bytes_.push_back(0);
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return at;
}

void TiffBuilder::Patch(std::uint32_t ifd, std::uint16_t tag, std::uint32_t value) {
    auto it = fields_.find({ifd, tag});
    // Patching an entry never written throws rather than writing somewhere arbitrary.
    if (it == fields_.end()) throw std::logic_error("no such entry to patch");
    Put32(it->second, value);
}

void TiffBuilder::PatchNext(std::uint32_t ifd, std::uint32_t next) {
    // at() throws std::out_of_range for an offset no Ifd call returned.
    Put32(nexts_.at(ifd), next);
}

std::vector<std::uint8_t> ExifPayload(const std::vector<std::uint8_t>& jpeg) {
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        const std::uint8_t marker = jpeg[p + 1];
        if (marker == 0xDA || marker == 0xD9) break;
        // A segment length counts its own two bytes, so the segment spans p to p+2+len.
        const std::size_t len = jpeg[p + 2] << 8 | jpeg[p + 3];
        if (len < 2 || p + 2 + len > jpeg.size()) break;
        static const std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && len >= 8 && std::equal(kExif, kExif + 6, jpeg.begin() + p + 4))
            return {jpeg.begin() + p + 10, jpeg.begin() + p + 2 + len};
        p += 2 + len;
    }
    return {};
}

std::vector<std::uint8_t> WithExif(const std::vector<std::uint8_t>& jpeg,
                                   const std::vector<std::uint8_t>& tiff) {
    if (tiff.size() + 8 > 0xFFFF)
        throw std::length_error("EXIF block too large for one APP1 segment");
    std::vector<std::uint8_t> out = {0xFF, 0xD8};
    // The 2 length bytes plus the 6-byte identifier; a 100-byte block gives length 108, and the
    // limit above keeps it within 16 bits.
    const std::size_t len = tiff.size() + 8;
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(len >> 8),
                           static_cast<std::uint8_t>(len), 'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) {
        const std::size_t seg = jpeg[p + 2] << 8 | jpeg[p + 3];
        if (seg < 2 || p + 2 + seg > jpeg.size()) break;
        // Any existing APP1 starting "Ex" is dropped so the new block is the only one; the other
        // header segments are copied, and from the start of scan on, the rest is copied as it is.
        const bool exif =
            jpeg[p + 1] == 0xE1 && seg >= 8 && jpeg[p + 4] == 'E' && jpeg[p + 5] == 'x';
        if (!exif) out.insert(out.end(), jpeg.begin() + p, jpeg.begin() + p + 2 + seg);
        p += 2 + seg;
    }
    out.insert(out.end(), jpeg.begin() + p, jpeg.end());
    return out;
}

}  // namespace pictavo::test
