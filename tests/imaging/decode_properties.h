// Reading decoded property items back in the decoder tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "properties.h"

namespace fx {

using namespace pictavo::imaging;

// The text of an ASCII item without its NUL; "<missing>" when there is none.
inline std::string PropText(const PropertyList& props, std::uint32_t id) {
    const Property* p = props.Find(id);
    if (!p || p->value.empty()) return "<missing>";
    return std::string(p->value.begin(), p->value.end() - (p->value.back() == 0 ? 1 : 0));
}

// The elements of a BYTE, SHORT or LONG item; a RATIONAL gives numerator, denominator pairs.
inline std::vector<std::uint32_t> PropU32(const PropertyList& props, std::uint32_t id) {
    std::vector<std::uint32_t> v;
    const Property* p = props.Find(id);
    if (!p) return v;
    const std::size_t size = PropertyTypeSize(p->type);
    for (std::size_t i = 0; size && i + size <= p->value.size(); i += size) {
        std::uint32_t x = 0;
        for (std::size_t k = 0; k < std::min<std::size_t>(size, 4); ++k)
            x |= std::uint32_t{p->value[i + k]} << (8 * k);
        v.push_back(x);
        if (size == 8) {
            std::uint32_t d = 0;
            for (std::size_t k = 0; k < 4; ++k) d |= std::uint32_t{p->value[i + 4 + k]} << (8 * k);
            v.push_back(d);
        }
    }
    return v;
}

}  // namespace fx
