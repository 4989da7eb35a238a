// Writing property items as little-endian TIFF directories: a stand-alone EXIF block for JPEG
// APP1 and PNG eXIf, or extra directories appended to a TIFF file another library wrote.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "exif.h"
#include "exif_internal.h"

namespace pictavo::imaging {

using namespace exif_detail;

namespace {

struct OutEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> data;  // little-endian value; unused when verbatim
    bool verbatim = false;           // an entry kept from an existing file: field copied as is
    std::uint8_t field[4] = {};
    // Among entries for one tag the stronger wins (see Strength).
    int strength = 0;
};

// Which entry wins when two claim one tag of a directory: a standard thumbnail id over
// kThumbnailBase | tag, a property item over a file's own non-structural entry, the pointers
// and sizes we write ourselves over any item, and a file's own structural entry over all.
enum Strength : int {
    kWeakEntry = 1,        // a kThumbnailBase | tag item, or a file's own non-structural entry
    kItemEntry = 2,        // a property item under its own or standard id
    kOwnLayoutEntry = 3,   // a directory pointer, thumbnail offset, length or compression
    kFileLayoutEntry = 4,  // a file's own structural entry, kept as it is
};

using Directory = std::vector<OutEntry>;

struct Collected {
    Directory ifd0, exif, gps, interop, ifd1;
    std::vector<std::uint8_t> thumbnail;
    bool thumbnailRaw = false;
    // libtiff knows the interoperability pointer only as a tag of the first directory: found in
    // the EXIF directory, it is an unknown field its readers warn about. A TIFF file keeps it in
    // IFD0, where those readers pass it by and exiftool still follows it.
    bool interopInIfd0 = false;
};

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::vector<std::uint8_t> Le32(std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    Put32(b, 0, v);
    return b;
}

// Adds or replaces the entry for e.tag; an equal or stronger entry replaces a weaker one.
void Place(Directory& dir, OutEntry e) {
    for (OutEntry& old : dir) {
        if (old.tag == e.tag) {
            if (e.strength >= old.strength) old = std::move(e);
            return;
        }
    }
    dir.push_back(std::move(e));
}

Directory* DirectoryFor(Collected& c, ExifDirectory d) {
    switch (d) {
        case ExifDirectory::Ifd0:
            return &c.ifd0;
        case ExifDirectory::Exif:
            return &c.exif;
        case ExifDirectory::Gps:
            return &c.gps;
        case ExifDirectory::Interop:
            return &c.interop;
        case ExifDirectory::Ifd1:
            return &c.ifd1;
        case ExifDirectory::None:
            break;
    }
    return nullptr;
}

// The thumbnail compression item says 1 (uncompressed): the bytes are written as one strip.
bool IsRawThumbnail(const PropertyList& properties) {
    const Property* p = properties.Find(PropertyTagThumbnailCompression);
    if (!p) return false;
    if (p->type == PropertyTagTypeShort && p->value.size() >= 2)
        return (p->value[0] | p->value[1] << 8) == kCompressionNone;
    if (p->type == PropertyTagTypeLong && p->value.size() >= 4)
        return Get32(p->value.data()) == kCompressionNone;
    return false;
}

// EXIF allows PixelXDimension and PixelYDimension as SHORT or LONG; libtiff takes only LONG and
// drops a SHORT one with a warning. In a TIFF file they are written as the LONGs of the same
// numbers.
bool WidenedForTiff(const Property& p, OutEntry& e) {
    if ((p.id != PropertyTagExifPixXDim && p.id != PropertyTagExifPixYDim) ||
        p.type != PropertyTagTypeShort)
        return false;
    e.type = PropertyTagTypeLong;
    e.data.clear();
    for (std::size_t i = 0; i + 1 < p.value.size(); i += 2) {
        e.data.insert(e.data.end(), {p.value[i], p.value[i + 1], 0, 0});
    }
    return true;
}

// Sorts the items into their directories. The ICC profile is left out of a stand-alone EXIF
// block (JPEG and PNG carry it in their own segment or chunk, and it could fill the block).
Collected Collect(const PropertyList& properties, bool forTiff, bool dropMakerNote) {
    Collected c;
    c.interopInIfd0 = forTiff;
    for (const Property& p : properties.Items()) {
        const ExifDirectory d = DirectoryOf(p.id);
        if (d == ExifDirectory::None || IsStructuralProperty(p.id)) continue;
        if (p.id == PropertyTagICCProfile && !forTiff) continue;
        if (p.id == PropertyTagExifMakerNote && dropMakerNote) continue;
        if (p.id == PropertyTagThumbnailData) {
            c.thumbnail = p.value;
            continue;
        }
        const std::size_t unit = PropertyTypeSize(p.type);
        if (unit == 0 || p.value.size() % unit != 0) continue;
        if (p.value.size() / unit > std::numeric_limits<std::uint32_t>::max()) continue;
        OutEntry e;
        e.tag = TagOf(p.id);
        e.type = p.type;
        e.count = static_cast<std::uint32_t>(p.value.size() / unit);
        e.data = p.value;
        if (forTiff) WidenedForTiff(p, e);
        e.strength = (p.id & 0xFFFF0000u) == kThumbnailBase ? kWeakEntry : kItemEntry;
        Place(*DirectoryFor(c, d), std::move(e));
    }
    c.thumbnailRaw = IsRawThumbnail(properties);
    return c;
}

void SortByTag(Directory& dir) {
    std::sort(dir.begin(), dir.end(),
              [](const OutEntry& a, const OutEntry& b) { return a.tag < b.tag; });
}

// Appends one directory, word-aligned, with its out-of-line values behind it. Returns its
// offset; fieldAt gives where each tag's value field was written, for patching pointers.
std::size_t WriteIfd(std::vector<std::uint8_t>& out, const Directory& dir, std::uint32_t next,
                     std::vector<std::pair<std::uint16_t, std::size_t>>& fieldAt) {
    if (out.size() & 1) out.push_back(0);
    const std::size_t at = out.size();
    out.resize(at + 2 + 12 * dir.size() + 4, 0);
    Put16(out, at, static_cast<std::uint16_t>(dir.size()));
    for (std::size_t i = 0; i < dir.size(); ++i) {
        const OutEntry& e = dir[i];
        const std::size_t p = at + 2 + 12 * i;
        Put16(out, p, e.tag);
        Put16(out, p + 2, e.type);
        Put32(out, p + 4, e.count);
        if (e.verbatim)
            std::memcpy(&out[p + 8], e.field, 4);
        else if (e.data.size() <= 4)
            std::copy(e.data.begin(), e.data.end(), out.begin() + p + 8);
        fieldAt.emplace_back(e.tag, p + 8);
    }
    Put32(out, at + 2 + 12 * dir.size(), next);
    for (std::size_t i = 0; i < dir.size(); ++i) {
        const OutEntry& e = dir[i];
        if (e.verbatim || e.data.size() <= 4) continue;
        if (out.size() & 1) out.push_back(0);
        Put32(out, at + 2 + 12 * i + 8, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return at;
}

void Patch(std::vector<std::uint8_t>& out,
           const std::vector<std::pair<std::uint16_t, std::size_t>>& fieldAt, std::uint16_t tag,
           std::size_t value) {
    for (const auto& [t, at] : fieldAt)
        if (t == tag) Put32(out, at, static_cast<std::uint32_t>(value));
}

OutEntry Pointer(std::uint16_t tag, std::uint32_t value = 0) {
    return OutEntry{tag, PropertyTagTypeLong, 1, Le32(value), false, {}, kOwnLayoutEntry};
}

// Appends IFD0 and the sub-directories that are not empty, returns the offset of IFD0 (0 when
// nothing at all was to be written). ifd0Next is IFD0's next pointer unless a thumbnail follows.
std::size_t WriteDirectories(std::vector<std::uint8_t>& out, Collected c, bool withThumbnail,
                             std::uint32_t ifd0Next) {
    if (!withThumbnail || c.thumbnail.empty()) {
        c.ifd1.clear();
        c.thumbnail.clear();
    }
    const bool thumbnail = !c.thumbnail.empty();
    if (thumbnail) {
        const auto size = static_cast<std::uint32_t>(c.thumbnail.size());
        if (c.thumbnailRaw) {
            Place(c.ifd1, Pointer(PropertyTagStripOffsets));
            Place(c.ifd1, Pointer(PropertyTagStripBytesCount, size));
        } else {
            // Readers find a JPEG thumbnail by these two tags and expect compression 6 with them.
            const bool hasCompression =
                std::any_of(c.ifd1.begin(), c.ifd1.end(),
                            [](const OutEntry& e) { return e.tag == PropertyTagCompression; });
            if (!hasCompression && c.thumbnail.size() >= 2 && c.thumbnail[0] == 0xFF &&
                c.thumbnail[1] == 0xD8)
                Place(c.ifd1, OutEntry{PropertyTagCompression,
                                       PropertyTagTypeShort,
                                       1,
                                       {kCompressionOldJpeg, 0},
                                       false,
                                       {},
                                       kOwnLayoutEntry});
            Place(c.ifd1, Pointer(PropertyTagJPEGInterFormat));
            Place(c.ifd1, Pointer(PropertyTagJPEGInterLength, size));
        }
    }
    if (!c.interop.empty())
        Place(c.interopInIfd0 ? c.ifd0 : c.exif, Pointer(PropertyTagExifInterop));
    if (!c.exif.empty()) Place(c.ifd0, Pointer(PropertyTagExifIFD));
    if (!c.gps.empty()) Place(c.ifd0, Pointer(PropertyTagGpsIFD));
    if (c.ifd0.empty() && !thumbnail) return 0;
    for (const Directory* d : {&c.ifd0, &c.exif, &c.gps, &c.interop, &c.ifd1})
        if (d->size() > 0xFFFF) return 0;  // a directory counts its entries in 16 bits
    for (Directory* d : {&c.ifd0, &c.exif, &c.gps, &c.interop, &c.ifd1}) SortByTag(*d);

    std::vector<std::pair<std::uint16_t, std::size_t>> ifd0Fields, exifFields, ifd1Fields, unused;
    const std::size_t ifd0 = WriteIfd(out, c.ifd0, ifd0Next, ifd0Fields);
    if (!c.exif.empty())
        Patch(out, ifd0Fields, PropertyTagExifIFD, WriteIfd(out, c.exif, 0, exifFields));
    if (!c.interop.empty())
        Patch(out, c.interopInIfd0 ? ifd0Fields : exifFields, PropertyTagExifInterop,
              WriteIfd(out, c.interop, 0, unused));
    if (!c.gps.empty()) Patch(out, ifd0Fields, PropertyTagGpsIFD, WriteIfd(out, c.gps, 0, unused));
    if (thumbnail) {
        const std::size_t ifd1 = WriteIfd(out, c.ifd1, 0, ifd1Fields);
        Put32(out, ifd0 + 2 + 12 * c.ifd0.size(), static_cast<std::uint32_t>(ifd1));
        if (out.size() & 1) out.push_back(0);
        Patch(out, ifd1Fields,
              c.thumbnailRaw ? PropertyTagStripOffsets : PropertyTagJPEGInterFormat, out.size());
        out.insert(out.end(), c.thumbnail.begin(), c.thumbnail.end());
    }
    return ifd0;
}

std::vector<std::uint8_t> Serialize(const Collected& c, bool withThumbnail) {
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    if (WriteDirectories(out, c, withThumbnail, 0) == 0) return {};
    // Offsets are 32-bit; the caps on values keep a block far below that, but say so here.
    if (out.size() > std::numeric_limits<std::uint32_t>::max()) return {};
    return out;
}

// Whether what a file's own entry refers to lies within the file's first size bytes: its value
// when that is stored out of line, and for a pointer to a sub-directory, the directory's entries.
// An entry that refers past the end refers to nothing yet; once directories are appended there it
// would take them for its value or its directory (a stale EXIF pointer would turn the appended
// GPS directory into an EXIF one, and the GPS items would be lost).
bool RefersWithinFile(const std::vector<std::uint8_t>& tiff, std::size_t size, const OutEntry& e) {
    const std::uint64_t at = Get32(e.field);
    const bool pointer = e.tag == PropertyTagExifIFD || e.tag == PropertyTagGpsIFD ||
                         e.tag == PropertyTagExifInterop || e.tag == kTiffTagSubIfds;
    if (pointer && e.count == 1 && (e.type == PropertyTagTypeLong || e.type == kTiffTypeIfd)) {
        if (at == 0) return true;  // no directory, as readers take it
        if (at + 2 > size) return false;
        const std::uint64_t entries = tiff[at] | tiff[at + 1] << 8;
        return at + 2 + 12 * entries <= size;
    }
    const std::size_t unit = e.type == kTiffTypeIfd ? 4 : PropertyTypeSize(e.type);
    if (unit == 0) return true;  // a type no reader sizes: nothing to mistake
    const std::uint64_t bytes = std::uint64_t{e.count} * unit;
    return bytes <= 4 || (at <= size && bytes <= size - at);
}

}  // namespace

std::vector<std::uint8_t> BuildExif(const PropertyList& properties,
                                    const ExifBuildOptions& options) {
    auto within = [&](const std::vector<std::uint8_t>& b) {
        return options.maxBytes == 0 || b.size() <= options.maxBytes;
    };

    const Collected all = Collect(properties, false, false);
    std::vector<std::uint8_t> out = Serialize(all, options.includeThumbnail);
    if (within(out)) return out;
    out = Serialize(all, false);
    if (within(out)) return out;
    out = Serialize(Collect(properties, false, true), false);
    if (within(out)) return out;
    return {};
}

bool AppendTiffMetadata(std::vector<std::uint8_t>& tiff, const PropertyList& properties) {
    const std::size_t size = tiff.size();
    if (size < 8 || tiff[0] != 'I' || tiff[1] != 'I' || tiff[2] != 42 || tiff[3] != 0) return false;
    const std::uint32_t first = Get32(&tiff[4]);
    if (first < 8 || first > size || size - first < 2) return false;
    const std::size_t count = tiff[first] | tiff[first + 1] << 8;
    if (size - first - 2 < 12 * count + 4) return false;
    const std::uint32_t oldNext = Get32(&tiff[first + 2 + 12 * count]);

    Collected c = Collect(properties, true, false);
    c.ifd1.clear();
    c.thumbnail.clear();
    if (c.ifd0.empty() && c.exif.empty() && c.gps.empty() && c.interop.empty()) return true;

    // The file's own entries stay as they are (their out-of-line values stay where they lie);
    // items replace the file's entries for the same tag unless the tag is structural.
    // Of entries repeating a tag, readers take the last: that one stays or goes, never an earlier
    // one in its place.
    std::vector<bool> seen(0x10000);
    for (std::size_t i = count; i-- > 0;) {
        const std::uint8_t* p = &tiff[first + 2 + 12 * i];
        OutEntry e;
        e.tag = static_cast<std::uint16_t>(p[0] | p[1] << 8);
        e.type = static_cast<std::uint16_t>(p[2] | p[3] << 8);
        e.count = Get32(p + 4);
        e.verbatim = true;
        std::memcpy(e.field, p + 8, 4);
        e.strength = IsStructuralTag(e.tag) ? kFileLayoutEntry : kWeakEntry;
        if (seen[e.tag]) continue;
        seen[e.tag] = true;
        if (!RefersWithinFile(tiff, size, e)) continue;
        // Our own sub-directories replace any the file pointed to.
        if ((e.tag == PropertyTagExifIFD && !c.exif.empty()) ||
            (e.tag == PropertyTagGpsIFD && !c.gps.empty()) ||
            (e.tag == PropertyTagExifInterop && !c.interop.empty()))
            continue;
        const bool taken = std::any_of(c.ifd0.begin(), c.ifd0.end(),
                                       [&](const OutEntry& x) { return x.tag == e.tag; });
        if (taken && e.strength < kFileLayoutEntry) continue;
        Place(c.ifd0, std::move(e));
    }

    const std::size_t before = tiff.size();
    const std::size_t ifd0 = WriteDirectories(tiff, std::move(c), false, oldNext);
    if (ifd0 == 0 || tiff.size() > std::numeric_limits<std::uint32_t>::max()) {
        tiff.resize(before);
        return false;
    }
    Put32(tiff, 4, static_cast<std::uint32_t>(ifd0));
    return true;
}

}  // namespace pictavo::imaging
