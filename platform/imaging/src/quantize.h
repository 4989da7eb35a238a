// Colour reduction to a palette of at most 256 entries, for the GIF encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "pixels.h"

namespace pictavo::imaging {

// Pixels whose alpha is below this become the transparent index; the others keep their colour
// as it is (GIF has no partial transparency, and a half-visible pixel is better shown than lost).
inline constexpr std::uint8_t kGifAlphaThreshold = 128;

struct PaletteColor {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PaletteColor&) const = default;
};

struct IndexedImage {
    std::vector<PaletteColor> palette;  // 1..256 entries, the transparent one included
    int transparentIndex = -1;          // -1: every pixel is visible
    std::vector<std::uint8_t> indices;  // width x height, rows top-down
};

// Reduces pixels to a palette made for the picture. A picture of at most 256 colours (255 when
// some pixels are transparent) keeps its exact colours; otherwise the palette comes from a
// variance-minimising median cut refined by k-means, and pixels are mapped with serpentine
// Floyd-Steinberg error diffusion at half strength. Deterministic: the same pixels give the same
// result. Returns false only when memory runs out.
bool Quantize(const Pixels& pixels, IndexedImage& out);

}  // namespace pictavo::imaging
