// Pieces shared by the colour quantiser's files: the palette search (quantize_palette.cpp),
// the mapping of pixels to a palette (quantize_dither.cpp) and the driver (quantize.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pixels.h"
#include "quantize.h"

namespace pictavo::imaging::quantize_detail {

// Distances weigh green most and blue least, roughly as the eye does; the same weights drive the
// palette search and the pixel mapping so that both agree on what "near" means.
inline constexpr int kWeightR = 3;
inline constexpr int kWeightG = 4;
inline constexpr int kWeightB = 2;
inline constexpr int kChannelWeight[3] = {kWeightR, kWeightG, kWeightB};

// The weighted squared distance between a colour and a palette entry.
inline int ColourDistance(int r, int g, int b, const PaletteColor& p) {
    const int dr = r - p.r, dg = g - p.g, db = b - p.b;
    return kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
}

struct Entry {
    double c[3];  // r, g, b: the mean colour of what the entry stands for
    double w;     // pixel count
};

inline PaletteColor Rounded(const Entry& e) {
    auto ch = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
    return {ch(e.c[0]), ch(e.c[1]), ch(e.c[2])};
}

// At most maxColours entries for the colours of entries (reordered on the way): a
// variance-minimising median cut refined by k-means.
std::vector<PaletteColor> MakePalette(std::vector<Entry>& entries, int maxColours);

// Moves each entry of palette to the mean colour of its sums (weighted sums of colours and their
// total weight); an entry with no weight stays. True when any entry changed.
bool MoveToMeans(const std::vector<Entry>& sums, std::vector<PaletteColor>& palette);

// Moves each of the first colourCount entries of palette to the mean of the visible pixels
// nearest to it (one k-means round on the pixels themselves).
void RefineOnPixels(const Pixels& px, std::vector<PaletteColor>& palette, int colourCount);

// Maps pixels to the first colourCount entries of palette with error diffusion; pixels below
// the alpha threshold get transparentIndex. indices holds width x height entries.
void Dither(const Pixels& px, const std::vector<PaletteColor>& palette, int colourCount,
            int transparentIndex, std::vector<std::uint8_t>& indices);

}  // namespace pictavo::imaging::quantize_detail
