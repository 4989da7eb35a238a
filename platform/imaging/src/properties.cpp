/*
 * Keeps an image's properties as a list searched linearly by tag id, and builds property values as
 * little-endian byte strings. Set replaces an entry with the same id in place, keeping its
 * position, or appends, so it never adds a duplicate. Find and Remove act on the first match.
 * PropertyTypeSize gives the bytes of one element of a type. The Make helpers encode arrays of
 * each type as those elements.
 */
#include "properties.h"

#include <algorithm>

#include "property_tags.h"

namespace pictavo::imaging {

void PropertyList::Set(Property item) {
    for (Property& p : items_) {
        if (p.id == item.id) {
            p = std::move(item);
            return;
        }
    }
    items_.push_back(std::move(item));
}

const Property* PropertyList::Find(std::uint32_t id) const {
    for (const Property& p : items_)
        if (p.id == id) return &p;
    return nullptr;
}

bool PropertyList::Remove(std::uint32_t id) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [id](const Property& p) { return p.id == id; });
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
}

std::size_t PropertyTypeSize(std::uint16_t type) {
    switch (type) {
        case PropertyTagTypeByte:
        case PropertyTagTypeASCII:
        case kTiffTypeSByte:
        case PropertyTagTypeUndefined:
            return 1;
        case PropertyTagTypeShort:
        case kTiffTypeSShort:
            return 2;
        case PropertyTagTypeLong:
        case PropertyTagTypeSLONG:
        case kTiffTypeFloat:
            return 4;
        case PropertyTagTypeRational:
        case PropertyTagTypeSRational:
        case kTiffTypeDouble:
            return 8;
        // Any type not listed gives 0, so a caller can tell an unknown type from every known one.
        default:
            return 0;
    }
}

namespace {
// Lowest byte first: 0x0102 with 2 bytes gives 02 01; with bytes 2, the upper half of v is
// dropped.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

Property MakeAscii(std::uint32_t id, std::string_view text) {
    Property p{id, PropertyTagTypeASCII, {}};
    p.value.assign(text.begin(), text.end());
    // The terminating NUL is part of the value: "ab" gives 3 bytes.
    p.value.push_back(0);
    return p;
}

Property MakeShorts(std::uint32_t id, std::span<const std::uint16_t> values) {
    Property p{id, PropertyTagTypeShort, {}};
    for (std::uint16_t v : values) PutLe(p.value, v, 2);
    return p;
}

Property MakeLongs(std::uint32_t id, std::span<const std::uint32_t> values) {
    Property p{id, PropertyTagTypeLong, {}};
    for (std::uint32_t v : values) PutLe(p.value, v, 4);
    return p;
}

// The numbers go in as given, numerator then denominator, 4 bytes each: {1, 3} gives 8 bytes, one
// rational.
Property MakeRationals(std::uint32_t id, std::span<const std::uint32_t> numDenPairs) {
    Property p{id, PropertyTagTypeRational, {}};
    for (std::uint32_t v : numDenPairs) PutLe(p.value, v, 4);
    return p;
}

Property MakeBytes(std::uint32_t id, std::uint16_t type, std::span<const std::uint8_t> bytes) {
    Property p{id, type, {}};
    p.value.assign(bytes.begin(), bytes.end());
    return p;
}

}  // namespace pictavo::imaging
