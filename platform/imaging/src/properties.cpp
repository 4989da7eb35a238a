#include "properties.h"

#include <algorithm>
#include <cstring>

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
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3:
        case 8:
            return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
            return 4;  // LONG, SLONG, FLOAT
        case 5:
        case 10:
        case 12:
            return 8;  // RATIONAL, SRATIONAL, DOUBLE
        default:
            return 0;
    }
}

namespace {
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

Property MakeAscii(std::uint32_t id, std::string_view text) {
    Property p{id, 2, {}};
    p.value.assign(text.begin(), text.end());
    p.value.push_back(0);
    return p;
}

Property MakeShorts(std::uint32_t id, std::span<const std::uint16_t> values) {
    Property p{id, 3, {}};
    for (std::uint16_t v : values) PutLe(p.value, v, 2);
    return p;
}

Property MakeLongs(std::uint32_t id, std::span<const std::uint32_t> values) {
    Property p{id, 4, {}};
    for (std::uint32_t v : values) PutLe(p.value, v, 4);
    return p;
}

Property MakeRationals(std::uint32_t id, std::span<const std::uint32_t> numDenPairs) {
    Property p{id, 5, {}};
    for (std::uint32_t v : numDenPairs) PutLe(p.value, v, 4);
    return p;
}

Property MakeBytes(std::uint32_t id, std::uint16_t type, std::span<const std::uint8_t> bytes) {
    Property p{id, type, {}};
    p.value.assign(bytes.begin(), bytes.end());
    return p;
}

}  // namespace pictavo::imaging
