// Colour reduction for the GIF encoder: the survey of the picture's colours, exact palettes
// for pictures of few colours, and the median cut and dithering for the rest.
#include "quantize.h"

#include <algorithm>
#include <bit>
#include <new>

#include "quantize_internal.h"

namespace pictavo::imaging {
namespace {

using namespace quantize_detail;

// Up to this many distinct colours the palette is fitted to the exact colours; beyond it, to a
// histogram at 6 bits per channel (a picture with more colours spans a range wide enough that
// the histogram still has far more cells than palette entries).
constexpr std::size_t kExactColourLimit = 1 << 16;

std::uint32_t RgbOf(const std::uint8_t* bgra) {
    return (std::uint32_t{bgra[2]} << 16) | (std::uint32_t{bgra[1]} << 8) | bgra[0];
}

// Distinct colours with their pixel counts, up to a limit (open addressing, 2x the limit).
class ColourCounts {
public:
    explicit ColourCounts(std::size_t limit) : limit_(limit), slots_(std::bit_ceil(limit * 2)) {
        keys_.assign(slots_, kEmpty);
        counts_.assign(slots_, 0);
    }
    bool Overflowed() const { return overflowed_; }
    std::size_t Count() const { return count_; }
    void Add(std::uint32_t rgb) {
        if (rgb == lastKey_) {
            ++counts_[lastSlot_];
            return;
        }
        std::size_t s = Slot(rgb);
        if (keys_[s] == kEmpty) {
            if (count_ == limit_) {
                overflowed_ = true;
                return;
            }
            keys_[s] = rgb;
            ++count_;
        }
        ++counts_[s];
        lastKey_ = rgb;
        lastSlot_ = s;
    }
    template <typename Fn>
    void ForEach(Fn fn) const {
        for (std::size_t s = 0; s < slots_; ++s)
            if (keys_[s] != kEmpty) fn(keys_[s], counts_[s]);
    }
    std::size_t Slot(std::uint32_t rgb) const {
        std::size_t s = (rgb * 2654435761u) & (slots_ - 1);
        while (keys_[s] != kEmpty && keys_[s] != rgb) s = (s + 1) & (slots_ - 1);
        return s;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    std::size_t limit_;
    std::size_t slots_;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint64_t> counts_;
    std::size_t count_ = 0;
    bool overflowed_ = false;
    std::uint32_t lastKey_ = kEmpty;
    std::size_t lastSlot_ = 0;
};

// The colour statistics of the picture's visible pixels.
struct Survey {
    std::uint64_t transparent = 0;
    std::vector<Entry> entries;  // exact colours, or 6-bit histogram cells
    bool exact = false;
};

Survey SurveyColours(const Pixels& px, ColourCounts& colours) {
    Survey s;
    for (int y = 0; y < px.height; ++y) {
        const std::uint8_t* p = px.Row(y);
        for (int x = 0; x < px.width; ++x, p += 4) {
            if (p[3] < kGifAlphaThreshold)
                ++s.transparent;
            else if (!colours.Overflowed())
                colours.Add(RgbOf(p));
        }
    }
    if (!colours.Overflowed()) {
        s.exact = true;
        s.entries.reserve(colours.Count());
        colours.ForEach([&](std::uint32_t rgb, std::uint64_t n) {
            s.entries.push_back(
                {{static_cast<double>(rgb >> 16), static_cast<double>((rgb >> 8) & 255),
                  static_cast<double>(rgb & 255)},
                 static_cast<double>(n)});
        });
        // The table's slot order depends only on the colours, but sorting makes that obvious.
        std::sort(s.entries.begin(), s.entries.end(), [](const Entry& a, const Entry& b) {
            return std::lexicographical_compare(a.c, a.c + 3, b.c, b.c + 3);
        });
        return s;
    }
    struct Cell {
        std::uint64_t count = 0;
        std::uint64_t sum[3] = {0, 0, 0};
    };
    std::vector<Cell> cells(std::size_t{1} << 18);
    for (int y = 0; y < px.height; ++y) {
        const std::uint8_t* p = px.Row(y);
        for (int x = 0; x < px.width; ++x, p += 4) {
            if (p[3] < kGifAlphaThreshold) continue;
            Cell& c =
                cells[(std::size_t{p[2]} >> 2 << 12) | (std::size_t{p[1]} >> 2 << 6) | (p[0] >> 2)];
            ++c.count;
            c.sum[0] += p[2];
            c.sum[1] += p[1];
            c.sum[2] += p[0];
        }
    }
    for (const Cell& c : cells)
        if (c.count) {
            double n = static_cast<double>(c.count);
            s.entries.push_back({{c.sum[0] / n, c.sum[1] / n, c.sum[2] / n}, n});
        }
    return s;
}

}  // namespace

bool Quantize(const Pixels& px, IndexedImage& out) try {
    out = IndexedImage{};
    ColourCounts colours(kExactColourLimit);
    Survey survey = SurveyColours(px, colours);
    const int maxColours = survey.transparent ? 255 : 256;
    const std::size_t total =
        static_cast<std::size_t>(px.width) * static_cast<std::size_t>(px.height);
    out.indices.resize(total);

    if (survey.exact && survey.entries.size() <= static_cast<std::size_t>(maxColours)) {
        // Few colours (drawings, screenshots, an earlier GIF): keep them exactly, no dithering.
        for (const Entry& e : survey.entries) out.palette.push_back(Rounded(e));
        std::vector<std::uint8_t> indexOfSlot(std::bit_ceil(kExactColourLimit * 2));
        for (std::size_t i = 0; i < out.palette.size(); ++i) {
            const PaletteColor& c = out.palette[i];
            indexOfSlot[colours.Slot((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) |
                                     c.b)] = static_cast<std::uint8_t>(i);
        }
        if (survey.transparent) {
            out.transparentIndex = static_cast<int>(out.palette.size());
            out.palette.push_back({0, 0, 0});
        }
        for (int y = 0; y < px.height; ++y) {
            const std::uint8_t* p = px.Row(y);
            std::uint8_t* dst = out.indices.data() + static_cast<std::size_t>(y) * px.width;
            for (int x = 0; x < px.width; ++x, p += 4)
                dst[x] = p[3] < kGifAlphaThreshold ? static_cast<std::uint8_t>(out.transparentIndex)
                                                   : indexOfSlot[colours.Slot(RgbOf(p))];
        }
        return true;
    }

    out.palette = MakePalette(survey.entries, maxColours);
    const int count = static_cast<int>(out.palette.size());
    if (!survey.exact) RefineOnPixels(px, out.palette, count);
    if (survey.transparent) {
        out.transparentIndex = count;
        out.palette.push_back({0, 0, 0});
    }
    Dither(px, out.palette, count, out.transparentIndex, out.indices);
    return true;
} catch (const std::bad_alloc&) {
    out = IndexedImage{};
    return false;
}

}  // namespace pictavo::imaging
