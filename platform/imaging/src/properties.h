// Property items as the service keeps them: an ordered list of {id, type, value bytes}.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pictavo::imaging {

struct Property {
    std::uint32_t id = 0;
    std::uint16_t type = 0;           // PropertyTagType*
    std::vector<std::uint8_t> value;  // little-endian; ASCII includes its NUL
};

// Property ids outside the 16-bit tag space, for EXIF directories whose tag numbers would clash
// with those of IFD0 and GPS: interoperability tag t is kInteropBase | t, and a thumbnail (IFD1)
// tag without one of the standard 0x50xx thumbnail ids is kThumbnailBase | t.
inline constexpr std::uint32_t kInteropBase = 0x00010000;
inline constexpr std::uint32_t kThumbnailBase = 0x00020000;

class PropertyList {
public:
    // Adds the item, or replaces the value and type of the item with the same id in place.
    void Set(Property item);
    const Property* Find(std::uint32_t id) const;
    bool Remove(std::uint32_t id);
    std::span<const Property> Items() const { return items_; }
    std::size_t Size() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    void Clear() { items_.clear(); }

private:
    std::vector<Property> items_;
};

// Size in bytes of one element of a property type (ASCII, BYTE and UNDEFINED 1; RATIONAL 8);
// 0 for a type the service does not know.
std::size_t PropertyTypeSize(std::uint16_t type);

// Helpers for building items in little-endian form.
Property MakeAscii(std::uint32_t id, std::string_view text);
Property MakeShorts(std::uint32_t id, std::span<const std::uint16_t> values);
Property MakeLongs(std::uint32_t id, std::span<const std::uint32_t> values);
Property MakeRationals(std::uint32_t id, std::span<const std::uint32_t> numDenPairs);
Property MakeBytes(std::uint32_t id, std::uint16_t type, std::span<const std::uint8_t> bytes);

}  // namespace pictavo::imaging
