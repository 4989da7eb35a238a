// Pieces shared by the EXIF reader and writer (exif_read.cpp, exif_write.cpp, exif_tags.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "property_tags.h"

namespace pictavo::imaging::exif_detail {

// GPS tag numbers lie below this; elsewhere such numbers would collide with the GPS ids.
inline constexpr std::uint16_t kGpsTagEnd = 0x0020;

// Hostile files can claim anything: one value is capped so that a single entry cannot make us
// allocate without bound, and the total so that a TIFF with huge strip tables stays affordable.
inline constexpr std::size_t kMaxValueBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxTotalBytes = std::size_t{64} << 20;

// Real files hold a few hundred items; the cap bounds the work that forged directories can cause
// (items are merged into a list that is searched linearly).
inline constexpr std::size_t kMaxItems = 8192;

// The property id of an IFD1 (thumbnail) tag: its standard PropertyTagThumbnail* id, else
// kThumbnailBase | tag.
std::uint32_t ThumbnailIdForTag(std::uint16_t tag);

// True for TIFF tag numbers that describe a file's own layout.
bool IsStructuralTag(std::uint16_t tag);

}  // namespace pictavo::imaging::exif_detail
