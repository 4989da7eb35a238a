// Pieces shared by the EXIF reader and writer (exif_read.cpp, exif_write.cpp, exif_tags.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo::imaging::exif_detail {

inline constexpr std::uint16_t kTagCompression = 0x0103;
inline constexpr std::uint16_t kTagStripOffsets = 0x0111;
inline constexpr std::uint16_t kTagStripByteCounts = 0x0117;
inline constexpr std::uint16_t kTagJpegOffset = 0x0201;
inline constexpr std::uint16_t kTagJpegLength = 0x0202;
inline constexpr std::uint16_t kTagExifIfd = 0x8769;
inline constexpr std::uint16_t kTagGpsIfd = 0x8825;
inline constexpr std::uint16_t kTagInteropIfd = 0xA005;

inline constexpr std::uint32_t kIdThumbnailData = 0x501B;
inline constexpr std::uint32_t kIdThumbnailCompression = 0x5023;
inline constexpr std::uint32_t kIdMakerNote = 0x927C;
inline constexpr std::uint32_t kIdIccProfile = 0x8773;

// GPS tag numbers lie below this; elsewhere such numbers would collide with the GPS ids.
inline constexpr std::uint16_t kGpsTagEnd = 0x0020;

// Hostile files can claim anything: one value is capped so that a single entry cannot make us
// allocate without bound, and the total so that a TIFF with huge strip tables stays affordable.
inline constexpr std::size_t kMaxValueBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxTotalBytes = std::size_t{64} << 20;

// Real files hold a few hundred items; the cap bounds the work that forged directories can cause
// (items are merged into a list that is searched linearly).
inline constexpr std::size_t kMaxItems = 8192;

// The property id of an IFD1 (thumbnail) tag: the documented 0x50xx id, else kThumbnailBase | tag.
std::uint32_t ThumbnailIdForTag(std::uint16_t tag);

// True for TIFF tag numbers that describe a file's own layout.
bool IsStructuralTag(std::uint16_t tag);

}  // namespace pictavo::imaging::exif_detail
