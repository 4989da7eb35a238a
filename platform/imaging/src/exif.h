// EXIF and TIFF directory structures <-> property items.
//
// Reading maps IFD0 tags to their own ids, the EXIF sub-IFD and GPS tags likewise, interoperability
// tags to kInteropBase | tag, IFD1 tags to the standard 0x50xx thumbnail ids (kThumbnailBase | tag
// for the rest) with the thumbnail bytes as PropertyTagThumbnailData. Values are converted to
// little-endian element by element; UNDEFINED values (a maker note among them) are carried as
// opaque bytes. Every offset and count is checked against the bytes present; loops, overlong
// values and bad entries are skipped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "properties.h"

namespace pictavo::imaging {

// Random access to the bytes of a TIFF structure (a memory block, or a TIFF file on disk).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly n bytes at offset; false when they are not all there.
    virtual bool Read(std::uint64_t offset, void* dst, std::size_t n) const = 0;
};

class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, void* dst, std::size_t n) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

enum class ExifContext {
    Embedded,  // an EXIF block (JPEG APP1 after "Exif\0\0", PNG eXIf, WebP/HEIF Exif): IFD0 + IFD1
    TiffFile,  // a TIFF file's first directory: IFD0 only, all its tags, no IFD1
};

// Adds the items found to out (replacing equal ids). Never fails: what cannot be read is skipped.
// Returns the number of items added.
std::size_t ReadExif(const ByteSource& source, ExifContext context, PropertyList& out);
inline std::size_t ReadExif(std::span<const std::uint8_t> tiff, PropertyList& out) {
    return ReadExif(SpanSource(tiff), ExifContext::Embedded, out);
}

// Where an item belongs when written back.
enum class ExifDirectory { Ifd0, Exif, Gps, Interop, Ifd1, None };
ExifDirectory DirectoryOf(std::uint32_t propertyId);
// The TIFF tag number an item is written under in its directory.
std::uint16_t TagOf(std::uint32_t propertyId);

// True for items that describe a file's own structure (strip and tile layout, compression,
// sample layout, directory pointers, JPEG tables): encoders never copy them.
bool IsStructuralProperty(std::uint32_t propertyId);

struct ExifBuildOptions {
    bool includeThumbnail = true;  // IFD1 with the PropertyTagThumbnailData bytes
    std::size_t maxBytes = 0;      // 0 = no limit; else drop the thumbnail, then the maker note
};

// Builds a little-endian TIFF structure ("II*\0", IFD0 at offset 8) holding the EXIF-class items
// (IFD0, EXIF, GPS, interoperability, IFD1 and thumbnail), excluding structural ones and the ICC
// profile (JPEG and PNG carry it in their own segment or chunk).
// Returns an empty vector when no item belongs in it or it cannot fit options.maxBytes.
std::vector<std::uint8_t> BuildExif(const PropertyList& properties,
                                    const ExifBuildOptions& options);

// For a TIFF file written by another library: appends EXIF, GPS and interoperability directories
// and a new IFD0 holding the first directory's own entries plus the non-structural IFD0 items,
// then points the header at the new IFD0. tiff holds the whole little-endian file.
bool AppendTiffMetadata(std::vector<std::uint8_t>& tiff, const PropertyList& properties);

}  // namespace pictavo::imaging
