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

// IFD1 tags with a standard thumbnail id; the table is sorted by both columns.
constexpr ThumbnailTag kThumbnailTags[] = {
    {PropertyTagImageWidth, PropertyTagThumbnailImageWidth},
    {PropertyTagImageHeight, PropertyTagThumbnailImageHeight},
    {PropertyTagBitsPerSample, PropertyTagThumbnailBitsPerSample},
    {PropertyTagCompression, PropertyTagThumbnailCompression},
    {PropertyTagPhotometricInterp, PropertyTagThumbnailPhotometricInterp},
    {PropertyTagImageDescription, PropertyTagThumbnailImageDescription},
    {PropertyTagEquipMake, PropertyTagThumbnailEquipMake},
    {PropertyTagEquipModel, PropertyTagThumbnailEquipModel},
    {PropertyTagStripOffsets, PropertyTagThumbnailStripOffsets},
    {PropertyTagOrientation, PropertyTagThumbnailOrientation},
    {PropertyTagSamplesPerPixel, PropertyTagThumbnailSamplesPerPixel},
    {PropertyTagRowsPerStrip, PropertyTagThumbnailRowsPerStrip},
    {PropertyTagStripBytesCount, PropertyTagThumbnailStripBytesCount},
    {PropertyTagXResolution, PropertyTagThumbnailResolutionX},
    {PropertyTagYResolution, PropertyTagThumbnailResolutionY},
    {PropertyTagPlanarConfig, PropertyTagThumbnailPlanarConfig},
    {PropertyTagResolutionUnit, PropertyTagThumbnailResolutionUnit},
    {PropertyTagTransferFunction, PropertyTagThumbnailTransferFunction},
    {PropertyTagSoftwareUsed, PropertyTagThumbnailSoftwareUsed},
    {PropertyTagDateTime, PropertyTagThumbnailDateTime},
    {PropertyTagArtist, PropertyTagThumbnailArtist},
    {PropertyTagWhitePoint, PropertyTagThumbnailWhitePoint},
    {PropertyTagPrimaryChromaticities, PropertyTagThumbnailPrimaryChromaticities},
    {PropertyTagYCbCrCoefficients, PropertyTagThumbnailYCbCrCoefficients},
    {PropertyTagYCbCrSubsampling, PropertyTagThumbnailYCbCrSubsampling},
    {PropertyTagYCbCrPositioning, PropertyTagThumbnailYCbCrPositioning},
    {PropertyTagREFBlackWhite, PropertyTagThumbnailRefBlackWhite},
    {PropertyTagCopyright, PropertyTagThumbnailCopyRight},
};

struct IdRange {
    std::uint32_t first, last;
};

// The numbers of EXIF sub-directory tags, and tags in that range that belong in IFD0 all the
// same: TIFF/EP Interlace, SecurityClassification, ImageHistory and TIFF/EPStandardID, the
// Photoshop ImageSourceData, the Windows XPTitle..XPSubject tags, and the GDAL private tags.
constexpr IdRange kExifTags = {PropertyTagExifExposureProg, 0xA5FF};
constexpr std::uint16_t kTagTiffEpInterlace = 0x8829;
constexpr std::uint16_t kTagSecurityClassification = 0x9212;
constexpr std::uint16_t kTagImageHistory = 0x9213;
constexpr std::uint16_t kTagTiffEpStandardId = 0x9216;
constexpr std::uint16_t kTagImageSourceData = 0x935C;
constexpr IdRange kWindowsXpTags = {0x9C9B, 0x9C9F};
constexpr IdRange kGdalTags = {0xA480, 0xA486};

// Pseudo tags of other formats, none of which has a place in a TIFF structure: PNG gamma, sRGB
// and title; the thumbnail ids and JPEG tables; GIF frames and PNG extras.
constexpr IdRange kPngChunkIds = {0x0300, 0x03FF};
constexpr IdRange kThumbnailAndTableIds = {0x5000, 0x50FF};
constexpr IdRange kStandardThumbnailIds = {PropertyTagThumbnailImageWidth,
                                           PropertyTagThumbnailCopyRight};
constexpr IdRange kFrameAndExtraIds = {0x5100, 0x51FF};

bool InRange(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    return v >= lo && v <= hi;
}

bool InRange(std::uint32_t v, IdRange range) {
    return InRange(v, range.first, range.last);
}

bool IsIfd0TagInExifRange(std::uint16_t t) {
    return t == PropertyTagGpsIFD || t == kTagTiffEpInterlace || t == kTagSecurityClassification ||
           t == kTagImageHistory || t == kTagTiffEpStandardId || t == kTagImageSourceData ||
           InRange(t, kWindowsXpTags) || InRange(t, kGdalTags);
}

bool IsExifTag(std::uint16_t t) {
    if (t == PropertyTagExifExposureTime || t == PropertyTagExifFNumber) return true;
    return InRange(t, kExifTags) && !IsIfd0TagInExifRange(t);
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
    return InRange(t, PropertyTagNewSubfileType, PropertyTagCompression) ||
           t == PropertyTagPhotometricInterp || t == PropertyTagFillOrder ||
           t == PropertyTagStripOffsets ||
           InRange(t, PropertyTagSamplesPerPixel, PropertyTagMaxSampleValue) ||
           t == PropertyTagPlanarConfig || t == PropertyTagFreeOffset ||
           t == PropertyTagFreeByteCounts || t == PropertyTagT4Option || t == PropertyTagT6Option ||
           t == PropertyTagPredictor || t == PropertyTagColorMap ||
           InRange(t, PropertyTagTileWidth, PropertyTagTileByteCounts) || t == kTiffTagSubIfds ||
           InRange(t, PropertyTagExtraSamples, PropertyTagSMaxSampleValue) ||
           t == kTiffTagJpegTables || InRange(t, PropertyTagJPEGProc, PropertyTagJPEGACTables) ||
           t == PropertyTagExifIFD || t == PropertyTagGpsIFD || t == PropertyTagExifInterop;
}

}  // namespace exif_detail

ExifDirectory DirectoryOf(std::uint32_t id) {
    const std::uint32_t high = id & 0xFFFF0000u;
    if (high == kInteropBase) return ExifDirectory::Interop;
    if (high == kThumbnailBase) return ExifDirectory::Ifd1;
    if (high != 0) return ExifDirectory::None;
    if (id < kGpsTagEnd) return ExifDirectory::Gps;
    if (InRange(id, kPngChunkIds) || InRange(id, kFrameAndExtraIds)) return ExifDirectory::None;
    if (InRange(id, kThumbnailAndTableIds))
        return id == PropertyTagThumbnailData || InRange(id, kStandardThumbnailIds)
                   ? ExifDirectory::Ifd1
                   : ExifDirectory::None;
    if (IsExifTag(static_cast<std::uint16_t>(id))) return ExifDirectory::Exif;
    return ExifDirectory::Ifd0;
}

std::uint16_t TagOf(std::uint32_t id) {
    if (id == PropertyTagThumbnailData) return PropertyTagJPEGInterFormat;
    if (InRange(id, kStandardThumbnailIds)) {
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
    if (id == PropertyTagThumbnailStripOffsets || id == PropertyTagThumbnailRowsPerStrip ||
        id == PropertyTagThumbnailStripBytesCount || id == PropertyTagLuminanceTable ||
        id == PropertyTagChrominanceTable)
        return true;
    if (id < kGpsTagEnd) return false;
    return IsStructuralTag(static_cast<std::uint16_t>(id));
}

}  // namespace pictavo::imaging
