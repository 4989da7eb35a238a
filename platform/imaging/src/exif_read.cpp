// Reading TIFF directories into property items. The input is untrusted: every offset and count is
// checked against the bytes present, each directory is visited once, sizes are capped, and an
// entry that cannot be read is skipped without giving up the rest.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "exif.h"
#include "exif_internal.h"

namespace pictavo::imaging {

using namespace exif_detail;

namespace {

struct RawEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> field{};  // the value, or the offset of the value, as stored
};

// Byte size of one element's unit that needs swapping: rationals swap per 32-bit half.
std::size_t SwapUnit(std::uint16_t type) {
    switch (type) {
        case PropertyTagTypeShort:
        case kTiffTypeSShort:
            return 2;
        case PropertyTagTypeLong:
        case PropertyTagTypeSLONG:
        case kTiffTypeFloat:
        case PropertyTagTypeRational:
        case PropertyTagTypeSRational:
            return 4;
        case kTiffTypeDouble:
            return 8;
        default:
            return 1;
    }
}

// IFD0 and EXIF tags are exposed under their own number, except numbers that are ids of another
// kind (GPS tags, thumbnail and other formats' pseudo tags): such an entry would pose as that item.
bool KeepsOwnId(std::uint16_t tag) {
    const ExifDirectory d = DirectoryOf(tag);
    return d == ExifDirectory::Ifd0 || d == ExifDirectory::Exif;
}

class ExifReader {
public:
    explicit ExifReader(const ByteSource& source) : source_(source), size_(source.Size()) {}

    std::size_t Read(ExifContext context, PropertyList& out) {
        std::uint32_t first = 0;
        if (!ReadHeader(first)) return 0;

        std::vector<RawEntry> ifd0;
        std::uint32_t next = 0;
        if (!ReadIfd(first, ifd0, &next)) return 0;
        std::uint32_t exifOffset = 0, gpsOffset = 0, interopOffset = 0;
        for (const RawEntry& e : ifd0) {
            if (!KeepsOwnId(e.tag)) continue;
            if (e.tag == PropertyTagExifIFD) exifOffset = PointerOf(e);
            if (e.tag == PropertyTagGpsIFD) gpsOffset = PointerOf(e);
            // Where libtiff keeps it in a TIFF file (one in the EXIF directory wins).
            if (e.tag == PropertyTagExifInterop) interopOffset = PointerOf(e);
            AddEntry(e, e.tag);
        }

        std::vector<RawEntry> entries;
        if (exifOffset != 0 && ReadIfd(exifOffset, entries, nullptr)) {
            for (const RawEntry& e : entries) {
                if (!KeepsOwnId(e.tag)) continue;
                if (e.tag == PropertyTagExifInterop) interopOffset = PointerOf(e);
                AddEntry(e, e.tag);
            }
        }
        if (interopOffset != 0 && ReadIfd(interopOffset, entries, nullptr)) {
            for (const RawEntry& e : entries) AddEntry(e, kInteropBase | e.tag);
        }
        if (gpsOffset != 0 && ReadIfd(gpsOffset, entries, nullptr)) {
            // A number outside the GPS range would name another directory's tag and land there.
            for (const RawEntry& e : entries)
                if (e.tag < kGpsTagEnd) AddEntry(e, e.tag);
        }
        if (context == ExifContext::Embedded && next != 0) ReadThumbnailIfd(next);

        for (Property& p : items_) out.Set(std::move(p));
        return items_.size();
    }

private:
    bool ReadHeader(std::uint32_t& first) {
        std::uint8_t h[8];
        if (!source_.Read(0, h, sizeof h)) return false;
        if (h[0] == 'I' && h[1] == 'I')
            big_ = false;
        else if (h[0] == 'M' && h[1] == 'M')
            big_ = true;
        else
            return false;
        if (Get16(h + 2) != 42) return false;
        first = Get32(h + 4);
        return first >= 8;
    }

    std::uint16_t Get16(const std::uint8_t* p) const {
        return big_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                    : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    }
    std::uint32_t Get32(const std::uint8_t* p) const {
        return big_ ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                          std::uint32_t{p[2]} << 8 | p[3]
                    : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                          std::uint32_t{p[1]} << 8 | p[0];
    }

    // Reads the entries of the directory at offset; false when it was seen before or is not
    // there. A count that runs past the end of the data marks bytes that are no directory (taking
    // the entries that fit would turn whatever follows into items); a missing next pointer is 0.
    bool ReadIfd(std::uint32_t offset, std::vector<RawEntry>& entries, std::uint32_t* next) {
        entries.clear();
        if (next) *next = 0;
        if (offset < 8 || !visited_.insert(offset).second) return false;
        std::uint8_t countBytes[2];
        if (!source_.Read(offset, countBytes, 2)) return false;
        const std::size_t count = Get16(countBytes);
        if (!Holds(offset + std::uint64_t{2}, std::uint64_t{count} * 12)) return false;
        std::vector<std::uint8_t> block(count * 12);
        if (!source_.Read(offset + 2, block.data(), block.size())) return false;
        entries.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = block.data() + i * 12;
            RawEntry e;
            e.tag = Get16(p);
            e.type = Get16(p + 2);
            e.count = Get32(p + 4);
            std::copy(p + 8, p + 12, e.field.begin());
            entries.push_back(e);
        }
        std::uint8_t nextBytes[4];
        if (next && source_.Read(offset + 2 + std::uint64_t{count} * 12, nextBytes, 4))
            *next = Get32(nextBytes);
        return true;
    }

    // The offset a directory pointer holds; 0 when the entry is not a single LONG or IFD value.
    std::uint32_t PointerOf(const RawEntry& e) const {
        if ((e.type != PropertyTagTypeLong && e.type != kTiffTypeIfd) || e.count != 1) return 0;
        return Get32(e.field.data());
    }

    // True when the source holds bytes bytes at offset. Checked before anything is allocated
    // for them: a claimed size costs nothing unless the bytes are really there.
    bool Holds(std::uint64_t offset, std::uint64_t bytes) const {
        return offset <= size_ && bytes <= size_ - offset;
    }

    // The value bytes of an entry in little-endian form; false when they cannot be had.
    bool ValueOf(const RawEntry& e, std::uint16_t type, std::vector<std::uint8_t>& value) {
        const std::size_t unit = PropertyTypeSize(type);
        if (unit == 0) return false;
        const std::uint64_t bytes = std::uint64_t{e.count} * unit;  // cannot overflow 64 bits
        if (bytes > kMaxValueBytes || bytes > kMaxTotalBytes - total_) return false;
        const std::uint32_t offset = Get32(e.field.data());
        if (bytes > 4 && !Holds(offset, bytes)) return false;
        value.resize(static_cast<std::size_t>(bytes));
        if (bytes <= 4) {
            std::copy_n(e.field.begin(), bytes, value.begin());
        } else {
            if (!source_.Read(offset, value.data(), value.size())) return false;
        }
        total_ += static_cast<std::size_t>(bytes);
        const std::size_t swap = SwapUnit(type);
        if (big_ && swap > 1)
            for (std::size_t i = 0; i + swap <= value.size(); i += swap)
                std::reverse(value.begin() + i, value.begin() + i + swap);
        return true;
    }

    void AddEntry(const RawEntry& e, std::uint32_t id) {
        // A pointer stored as the TIFF-EP "IFD" type is exposed as the LONG it is.
        const std::uint16_t type = e.type == kTiffTypeIfd ? PropertyTagTypeLong : e.type;
        Property p{id, type, {}};
        if (!ValueOf(e, type, p.value)) return;
        if (type == PropertyTagTypeASCII && (p.value.empty() || p.value.back() != 0))
            p.value.push_back(0);
        Add(std::move(p));
    }

    void Add(Property p) {
        auto it = index_.find(p.id);
        if (it != index_.end()) {
            items_[it->second] = std::move(p);
            return;
        }
        if (items_.size() >= kMaxItems) return;
        index_.emplace(p.id, items_.size());
        items_.push_back(std::move(p));
    }

    // First element of a SHORT or LONG entry (offsets, lengths, compression).
    bool FirstNumber(const RawEntry& e, std::uint32_t& v) const {
        if (e.count == 0) return false;
        if (e.type == PropertyTagTypeShort)
            v = Get16(e.field.data());
        else if (e.type == PropertyTagTypeLong || e.type == kTiffTypeIfd)
            v = Get32(e.field.data());
        else
            return false;
        return true;
    }

    // All elements of a SHORT or LONG array (the strip tables of a raw thumbnail).
    bool Numbers(const RawEntry& e, std::vector<std::uint32_t>& out) {
        const bool shorts = e.type == PropertyTagTypeShort;
        if (!shorts && e.type != PropertyTagTypeLong) return false;
        std::vector<std::uint8_t> bytes;
        if (!ValueOf(e, e.type, bytes)) return false;
        out.clear();
        for (std::size_t i = 0; i < bytes.size(); i += shorts ? 2 : 4) {
            out.push_back(shorts ? std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8
                                 : std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 |
                                       std::uint32_t{bytes[i + 2]} << 16 |
                                       std::uint32_t{bytes[i + 3]} << 24);
        }
        return true;
    }

    void ReadThumbnailIfd(std::uint32_t offset) {
        std::vector<RawEntry> entries;
        if (!ReadIfd(offset, entries, nullptr)) return;
        std::uint32_t jpegOffset = 0, jpegLength = 0, compression = 0;
        bool haveOffset = false, haveLength = false;
        const RawEntry* stripOffsets = nullptr;
        const RawEntry* stripCounts = nullptr;
        for (const RawEntry& e : entries) {
            // The JPEG pointers are rebuilt on writing around the thumbnail bytes.
            if (e.tag == PropertyTagJPEGInterFormat) {
                haveOffset = FirstNumber(e, jpegOffset);
                continue;
            }
            if (e.tag == PropertyTagJPEGInterLength) {
                haveLength = FirstNumber(e, jpegLength);
                continue;
            }
            if (e.tag == PropertyTagCompression) FirstNumber(e, compression);
            if (e.tag == PropertyTagStripOffsets) stripOffsets = &e;
            if (e.tag == PropertyTagStripBytesCount) stripCounts = &e;
            AddEntry(e, ThumbnailIdForTag(e.tag));
        }

        Property data{PropertyTagThumbnailData, PropertyTagTypeByte, {}};
        if (haveOffset && haveLength) {
            if (jpegLength == 0 || jpegLength > kMaxValueBytes ||
                jpegLength > kMaxTotalBytes - total_ || !Holds(jpegOffset, jpegLength))
                return;
            data.value.resize(jpegLength);
            if (!source_.Read(jpegOffset, data.value.data(), data.value.size())) return;
        } else if (compression == kCompressionNone && stripOffsets && stripCounts) {
            // An uncompressed thumbnail: its strips, joined.
            std::vector<std::uint32_t> offsets, counts;
            if (!Numbers(*stripOffsets, offsets) || !Numbers(*stripCounts, counts)) return;
            if (offsets.size() != counts.size()) return;
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < offsets.size(); ++i) {
                if (!Holds(offsets[i], counts[i])) return;
                sum += counts[i];
            }
            if (sum == 0 || sum > kMaxValueBytes || sum > kMaxTotalBytes - total_) return;
            data.value.resize(static_cast<std::size_t>(sum));
            std::size_t at = 0;
            for (std::size_t i = 0; i < offsets.size(); ++i) {
                if (!source_.Read(offsets[i], data.value.data() + at, counts[i])) return;
                at += counts[i];
            }
        } else {
            return;
        }
        total_ += data.value.size();
        Add(std::move(data));
    }

    const ByteSource& source_;
    const std::uint64_t size_;
    bool big_ = false;
    std::unordered_set<std::uint32_t> visited_;
    std::size_t total_ = 0;
    std::vector<Property> items_;
    std::unordered_map<std::uint32_t, std::size_t> index_;
};

}  // namespace

std::size_t ReadExif(const ByteSource& source, ExifContext context, PropertyList& out) {
    return ExifReader(source).Read(context, out);
}

}  // namespace pictavo::imaging
