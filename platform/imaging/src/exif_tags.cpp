// Which directory and tag number a property item belongs to, and which items are structural.
#include <cstring>

#include "exif.h"
#include "exif_internal.h"

namespace pictavo::imaging {

using namespace exif_detail;

namespace {

struct ThumbnailTag {
    std::uint16_t tag;
    std::uint16_t id;
};

// IFD1 tags with a documented thumbnail id; the table is sorted by both columns.
constexpr ThumbnailTag kThumbnailTags[] = {
    {0x0100, 0x5020}, {0x0101, 0x5021}, {0x0102, 0x5022}, {0x0103, 0x5023}, {0x0106, 0x5024},
    {0x010E, 0x5025}, {0x010F, 0x5026}, {0x0110, 0x5027}, {0x0111, 0x5028}, {0x0112, 0x5029},
    {0x0115, 0x502A}, {0x0116, 0x502B}, {0x0117, 0x502C}, {0x011A, 0x502D}, {0x011B, 0x502E},
    {0x011C, 0x502F}, {0x0128, 0x5030}, {0x012D, 0x5031}, {0x0131, 0x5032}, {0x0132, 0x5033},
    {0x013B, 0x5034}, {0x013E, 0x5035}, {0x013F, 0x5036}, {0x0211, 0x5037}, {0x0212, 0x5038},
    {0x0213, 0x5039}, {0x0214, 0x503A}, {0x8298, 0x503B},
};

bool InRange(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    return v >= lo && v <= hi;
}

// Tags in the EXIF number range that belong in IFD0 all the same (TIFF/EP, Windows XP* tags,
// Photoshop and GDAL private tags), and the GPS pointer.
bool IsIfd0TagInExifRange(std::uint16_t t) {
    return t == kTagGpsIfd || t == 0x8829 || t == 0x9212 || t == 0x9213 || t == 0x9216 ||
           t == 0x935C || InRange(t, 0x9C9B, 0x9C9F) || InRange(t, 0xA480, 0xA486);
}

bool IsExifTag(std::uint16_t t) {
    if (t == 0x829A || t == 0x829D) return true;  // ExposureTime, FNumber
    return InRange(t, 0x8822, 0xA5FF) && !IsIfd0TagInExifRange(t);
}

}  // namespace

bool SpanSource::Read(std::uint64_t offset, void* dst, std::size_t n) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (n != 0) std::memcpy(dst, bytes_.data() + offset, n);
    return true;
}

namespace exif_detail {

std::uint32_t ThumbnailIdForTag(std::uint16_t tag) {
    for (const ThumbnailTag& t : kThumbnailTags)
        if (t.tag == tag) return t.id;
    return kThumbnailBase | tag;
}

bool IsStructuralTag(std::uint16_t t) {
    // NewSubfileType/SubfileType would make a copied page claim to be a reduced image or a
    // mask; ImageWidth/Length and the rest state the layout of the file they came from and
    // would be wrong in any other file.
    return InRange(t, 0x00FE, 0x0103) || t == 0x0106 || t == 0x010A || t == 0x0111 ||
           InRange(t, 0x0115, 0x0119) || t == 0x011C || t == 0x0120 || t == 0x0121 || t == 0x0124 ||
           t == 0x0125 || t == 0x013D || t == 0x0140 || InRange(t, 0x0142, 0x0145) || t == 0x014A ||
           InRange(t, 0x0152, 0x0155) || t == 0x015B || InRange(t, 0x0200, 0x0209) ||
           t == kTagExifIfd || t == kTagGpsIfd || t == kTagInteropIfd;
}

}  // namespace exif_detail

ExifDirectory DirectoryOf(std::uint32_t id) {
    const std::uint32_t high = id & 0xFFFF0000u;
    if (high == kInteropBase) return ExifDirectory::Interop;
    if (high == kThumbnailBase) return ExifDirectory::Ifd1;
    if (high != 0) return ExifDirectory::None;
    if (id < kGpsTagEnd) return ExifDirectory::Gps;
    // Pseudo tags of other formats (PNG gamma, sRGB, title; JPEG tables; GIF and PNG extras)
    // have no place in a TIFF structure.
    if (InRange(id, 0x0300, 0x03FF) || InRange(id, 0x5100, 0x51FF)) return ExifDirectory::None;
    if (InRange(id, 0x5000, 0x50FF))
        return id == kIdThumbnailData || InRange(id, 0x5020, 0x503B) ? ExifDirectory::Ifd1
                                                                     : ExifDirectory::None;
    if (IsExifTag(static_cast<std::uint16_t>(id))) return ExifDirectory::Exif;
    return ExifDirectory::Ifd0;
}

std::uint16_t TagOf(std::uint32_t id) {
    if (id == kIdThumbnailData) return kTagJpegOffset;
    if (InRange(id, 0x5020, 0x503B)) {
        for (const ThumbnailTag& t : kThumbnailTags)
            if (t.id == id) return t.tag;
    }
    return static_cast<std::uint16_t>(id & 0xFFFF);
}

bool IsStructuralProperty(std::uint32_t id) {
    const std::uint32_t high = id & 0xFFFF0000u;
    if (high == kThumbnailBase) return IsStructuralTag(static_cast<std::uint16_t>(id));
    if (high != 0) return false;
    // Thumbnail strip layout is rebuilt around the thumbnail bytes; the JPEG tables belong to
    // the compressed data of the file they were read from.
    if (id == 0x5028 || id == 0x502B || id == 0x502C || id == 0x5090 || id == 0x5091) return true;
    if (id < kGpsTagEnd) return false;
    return IsStructuralTag(static_cast<std::uint16_t>(id));
}

}  // namespace pictavo::imaging
