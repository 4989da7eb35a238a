#include "quantize.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

namespace pictavo::imaging {
namespace {

// Distances weigh green most and blue least, roughly as the eye does; the same weights drive the
// palette search and the pixel mapping so that both agree on what "near" means.
constexpr int kWeightR = 3;
constexpr int kWeightG = 4;
constexpr int kWeightB = 2;
constexpr double kWeight[3] = {kWeightR, kWeightG, kWeightB};

constexpr int kKMeansRounds = 4;
// Up to this many distinct colours the palette is fitted to the exact colours; beyond it, to a
// histogram at 6 bits per channel (a picture with more colours spans a range wide enough that
// the histogram still has far more cells than palette entries).
constexpr std::size_t kExactColourLimit = 1 << 16;

struct Entry {
    double c[3];  // r, g, b: the mean colour of what the entry stands for
    double w;     // pixel count
};

struct Box {
    std::size_t begin, end;
    double sse;  // weighted sum of squared distances to the box mean
};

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

// Nearest palette colour under the weighted distance. Entries sorted by green let the search
// stop as soon as the green difference alone exceeds the best distance found.
class PaletteSearch {
public:
    void Reset(const std::vector<PaletteColor>& palette, int count) {
        palette_ = &palette;
        order_.resize(static_cast<std::size_t>(count));
        std::iota(order_.begin(), order_.end(), 0);
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return palette[a].g < palette[b].g; });
        greens_.resize(order_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) greens_[i] = palette[order_[i]].g;
    }
    int Nearest(int r, int g, int b) const {
        const auto& pal = *palette_;
        std::size_t start = static_cast<std::size_t>(
            std::lower_bound(greens_.begin(), greens_.end(), g) - greens_.begin());
        int best = -1, bestDist = 0x7FFFFFFF;
        auto consider = [&](std::size_t i) {
            const PaletteColor& p = pal[static_cast<std::size_t>(order_[i])];
            int dr = r - p.r, dg = g - p.g, db = b - p.b;
            int d = kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
            // Ties go to the lower index, so the result does not depend on the search order.
            if (d < bestDist || (d == bestDist && order_[i] < best)) {
                bestDist = d;
                best = order_[i];
            }
        };
        for (std::size_t i = start; i < order_.size(); ++i) {
            int dg = greens_[i] - g;
            if (kWeightG * dg * dg > bestDist) break;
            consider(i);
        }
        for (std::size_t i = start; i-- > 0;) {
            int dg = g - greens_[i];
            if (kWeightG * dg * dg > bestDist) break;
            consider(i);
        }
        return best;
    }

private:
    const std::vector<PaletteColor>* palette_ = nullptr;
    std::vector<int> order_;
    std::vector<int> greens_;
};

void BoxStats(const std::vector<Entry>& entries, Box& box, Entry* mean) {
    double w = 0, s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        const Entry& e = entries[i];
        w += e.w;
        for (int c = 0; c < 3; ++c) {
            s1[c] += e.w * e.c[c];
            s2[c] += e.w * e.c[c] * e.c[c];
        }
    }
    box.sse = 0;
    for (int c = 0; c < 3; ++c) {
        box.sse += kWeight[c] * (s2[c] - s1[c] * s1[c] / w);
        if (mean) mean->c[c] = s1[c] / w;
    }
    if (mean) mean->w = w;
    if (box.sse < 0) box.sse = 0;  // rounding
}

// Splits box along its widest weighted axis at the cut that leaves the least total squared
// error (a one-dimensional optimum, better than cutting at the median).
bool SplitBox(std::vector<Entry>& entries, Box& box, Box& other) {
    if (box.end - box.begin < 2) return false;
    double w = 0, s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        const Entry& e = entries[i];
        w += e.w;
        for (int c = 0; c < 3; ++c) {
            s1[c] += e.w * e.c[c];
            s2[c] += e.w * e.c[c] * e.c[c];
        }
    }
    int axis = 0;
    double widest = -1;
    for (int c = 0; c < 3; ++c) {
        double v = kWeight[c] * (s2[c] - s1[c] * s1[c] / w);
        if (v > widest) {
            widest = v;
            axis = c;
        }
    }
    auto first = entries.begin() + static_cast<std::ptrdiff_t>(box.begin);
    auto last = entries.begin() + static_cast<std::ptrdiff_t>(box.end);
    std::sort(first, last, [axis](const Entry& a, const Entry& b) {
        if (a.c[axis] != b.c[axis]) return a.c[axis] < b.c[axis];
        // A total order keeps the result independent of the sort's implementation.
        if (a.c[0] != b.c[0]) return a.c[0] < b.c[0];
        if (a.c[1] != b.c[1]) return a.c[1] < b.c[1];
        return a.c[2] < b.c[2];
    });
    double lw = 0, l1[3] = {0, 0, 0}, l2[3] = {0, 0, 0};
    double bestSse = -1;
    std::size_t bestCut = 0;
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
        const Entry& e = entries[i];
        lw += e.w;
        for (int c = 0; c < 3; ++c) {
            l1[c] += e.w * e.c[c];
            l2[c] += e.w * e.c[c] * e.c[c];
        }
        double rw = w - lw, sse = 0;
        for (int c = 0; c < 3; ++c) {
            double r1 = s1[c] - l1[c], r2 = s2[c] - l2[c];
            sse += kWeight[c] * ((l2[c] - l1[c] * l1[c] / lw) + (r2 - r1 * r1 / rw));
        }
        if (bestSse < 0 || sse < bestSse) {
            bestSse = sse;
            bestCut = i + 1;
        }
    }
    other = {bestCut, box.end, 0};
    box.end = bestCut;
    BoxStats(entries, box, nullptr);
    BoxStats(entries, other, nullptr);
    return true;
}

PaletteColor Rounded(const Entry& e) {
    auto ch = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
    return {ch(e.c[0]), ch(e.c[1]), ch(e.c[2])};
}

std::vector<PaletteColor> MakePalette(std::vector<Entry>& entries, int maxColours) {
    std::vector<Box> boxes;
    boxes.reserve(static_cast<std::size_t>(maxColours));
    Box all{0, entries.size(), 0};
    BoxStats(entries, all, nullptr);
    boxes.push_back(all);
    while (static_cast<int>(boxes.size()) < maxColours) {
        std::size_t pick = boxes.size();
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].end - boxes[i].begin >= 2 && boxes[i].sse > 0 &&
                (pick == boxes.size() || boxes[i].sse > boxes[pick].sse))
                pick = i;
        if (pick == boxes.size()) break;
        Box other{};
        if (!SplitBox(entries, boxes[pick], other)) break;
        boxes.push_back(other);
    }

    std::vector<Entry> centres(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) BoxStats(entries, boxes[i], &centres[i]);
    std::vector<PaletteColor> palette(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) palette[i] = Rounded(centres[i]);

    // k-means moves each colour to the mean of what it ends up standing for, which the cut boxes
    // only approximate.
    const int count = static_cast<int>(palette.size());
    PaletteSearch search;
    std::vector<Entry> sums(palette.size());
    for (int round = 0; round < kKMeansRounds; ++round) {
        search.Reset(palette, count);
        std::fill(sums.begin(), sums.end(), Entry{{0, 0, 0}, 0});
        for (const Entry& e : entries) {
            int k = search.Nearest(static_cast<int>(e.c[0] + 0.5), static_cast<int>(e.c[1] + 0.5),
                                   static_cast<int>(e.c[2] + 0.5));
            Entry& s = sums[static_cast<std::size_t>(k)];
            s.w += e.w;
            for (int c = 0; c < 3; ++c) s.c[c] += e.w * e.c[c];
        }
        bool moved = false;
        for (std::size_t i = 0; i < sums.size(); ++i) {
            if (sums[i].w <= 0) continue;  // an unused colour stays where it is
            Entry mean{
                {sums[i].c[0] / sums[i].w, sums[i].c[1] / sums[i].w, sums[i].c[2] / sums[i].w}, 0};
            PaletteColor p = Rounded(mean);
            moved = moved || !(p == palette[i]);
            palette[i] = p;
        }
        if (!moved) break;
    }
    return palette;
}

// Exact nearest palette entries, fast. For each cell of the colour cube met (5 bits per
// channel), the cache keeps the few entries that can be nearest to some colour inside it: an
// entry whose least distance to the cell exceeds the greatest distance of another entry never
// is. A cell's list sits in a fixed 16-byte slot, so a pixel costs one access to a table small
// enough to stay in cache (dithered colours hop between cells at random); a longer list is kept
// aside and the slot says where. Lists are drawn from those of coarse cells (3 bits) holding
// the cell, so building one costs a pass over a short list rather than over the palette.
class NearestCache {
public:
    NearestCache(const std::vector<PaletteColor>& palette, int count)
        : palette_(palette),
          count_(count),
          coarseStart_(std::size_t{1} << 9, 0),
          fine_((std::size_t{1} << 15) * kSlot, 0) {}

    std::uint8_t Lookup(int r, int g, int b) {
        const std::size_t cell = (static_cast<std::size_t>(r >> 3) << 10) |
                                 (static_cast<std::size_t>(g >> 3) << 5) |
                                 static_cast<std::size_t>(b >> 3);
        std::uint8_t* slot = fine_.data() + cell * kSlot;
        if (slot[0] == 0) BuildFine(r, g, b, slot);
        const std::uint8_t* list = slot + 1;
        int n = slot[0];
        if (n == kLong) {
            std::uint32_t at;
            std::memcpy(&at, slot + 1, sizeof at);
            list = long_.data() + at;
            n = list[-1] + 1;
        }
        // Distance and index packed in one key: the minimum picks the nearest, ties the lower
        // index, as a full search would, and compiles without unpredictable branches.
        std::uint32_t bestKey = 0xFFFFFFFF;
        for (int i = 0; i < n; ++i) {
            const PaletteColor& p = palette_[list[i]];
            int dr = r - p.r, dg = g - p.g, db = b - p.b;
            auto d = static_cast<std::uint32_t>(kWeightR * dr * dr + kWeightG * dg * dg +
                                                kWeightB * db * db);
            bestKey = std::min(bestKey, (d << 8) | list[i]);
        }
        return static_cast<std::uint8_t>(bestKey & 0xFF);
    }

private:
    static constexpr std::size_t kSlot = 16;
    static constexpr int kLong = 255;  // the list did not fit in the slot

    static int Distance(int r, int g, int b, const PaletteColor& p) {
        int dr = r - p.r, dg = g - p.g, db = b - p.b;
        return kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
    }
    static std::size_t CoarseCell(int r, int g, int b) {
        return (static_cast<std::size_t>(r >> 5) << 6) | (static_cast<std::size_t>(g >> 5) << 3) |
               static_cast<std::size_t>(b >> 5);
    }
    // Least and greatest weighted distance from entry i to the cell [lo, lo + size - 1]^3.
    void Bounds(int i, const int lo[3], int size, int& dmin, int& dmax) const {
        const PaletteColor& p = palette_[static_cast<std::size_t>(i)];
        const int v[3] = {p.r, p.g, p.b};
        dmin = dmax = 0;
        for (int c = 0; c < 3; ++c) {
            const int hi = lo[c] + size - 1;
            int near = v[c] < lo[c] ? lo[c] - v[c] : v[c] > hi ? v[c] - hi : 0;
            int far = std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - hi));
            dmin += static_cast<int>(kWeight[c]) * near * near;
            dmax += static_cast<int>(kWeight[c]) * far * far;
        }
    }
    // The entries of from[0..n) that can be nearest to a colour of the cell, in from's order.
    void Select(const std::uint8_t* from, int n, const int lo[3], int size) {
        lowest_.resize(static_cast<std::size_t>(n));
        int bound = 0x7FFFFFFF;
        for (int k = 0; k < n; ++k) {
            int dmax;
            Bounds(from[k], lo, size, lowest_[static_cast<std::size_t>(k)], dmax);
            bound = std::min(bound, dmax);
        }
        selected_.clear();
        for (int k = 0; k < n; ++k)
            if (lowest_[static_cast<std::size_t>(k)] <= bound) selected_.push_back(from[k]);
    }
    void BuildFine(int r, int g, int b, std::uint8_t* slot) {
        const std::size_t parent = CoarseCell(r, g, b);
        if (coarseStart_[parent] == 0) {
            if (all_.empty())
                for (int i = 0; i < count_; ++i) all_.push_back(static_cast<std::uint8_t>(i));
            const int lo[3] = {r & ~31, g & ~31, b & ~31};
            Select(all_.data(), count_, lo, 32);
            coarse_.push_back(static_cast<std::uint8_t>(selected_.size() - 1));
            coarseStart_[parent] = static_cast<std::uint32_t>(coarse_.size());
            coarse_.insert(coarse_.end(), selected_.begin(), selected_.end());
        }
        const std::uint8_t* from = coarse_.data() + coarseStart_[parent];
        const int lo[3] = {r & ~7, g & ~7, b & ~7};
        Select(from, from[-1] + 1, lo, 8);
        if (selected_.size() < kSlot) {
            slot[0] = static_cast<std::uint8_t>(selected_.size());
            std::copy(selected_.begin(), selected_.end(), slot + 1);
        } else {
            slot[0] = kLong;
            long_.push_back(static_cast<std::uint8_t>(selected_.size() - 1));
            const auto at = static_cast<std::uint32_t>(long_.size());
            std::memcpy(slot + 1, &at, sizeof at);
            long_.insert(long_.end(), selected_.begin(), selected_.end());
        }
    }

    const std::vector<PaletteColor>& palette_;
    int count_;
    std::vector<std::uint8_t> all_;
    std::vector<std::uint32_t>
        coarseStart_;                   // per coarse cell: where its list starts, 0 = not built
    std::vector<std::uint8_t> coarse_;  // per built coarse cell: count - 1, then entries
    std::vector<std::uint8_t> fine_;    // per fine cell: count (0 = not built), then entries
    std::vector<std::uint8_t> long_;    // lists too long for their slot: count - 1, entries
    std::vector<int> lowest_;
    std::vector<std::uint8_t> selected_;
};

// Maps pixels to the palette with Floyd-Steinberg error diffusion, alternating direction row by
// row so that the error does not drift to one side. Errors are kept in sixteenths.
void Dither(const Pixels& px, const std::vector<PaletteColor>& palette, int colourCount,
            int transparentIndex, std::vector<std::uint8_t>& indices) {
    NearestCache nearest(palette, colourCount);
    const std::size_t w = static_cast<std::size_t>(px.width);
    std::vector<int> errA((w + 2) * 3, 0), errB((w + 2) * 3, 0);
    int* cur = errA.data();
    int* next = errB.data();
    for (int y = 0; y < px.height; ++y) {
        const std::uint8_t* row = px.Row(y);
        std::uint8_t* out = indices.data() + static_cast<std::size_t>(y) * w;
        const bool ltr = (y & 1) == 0;
        const int dir = ltr ? 1 : -1;
        for (std::size_t i = 0; i < w; ++i) {
            const std::size_t x = ltr ? i : w - 1 - i;
            const std::uint8_t* p = row + x * 4;
            if (p[3] < kGifAlphaThreshold) {
                out[x] = static_cast<std::uint8_t>(transparentIndex);
                continue;  // a hole carries no error across it
            }
            const int* e = cur + (x + 1) * 3;
            int v[3];
            for (int c = 0; c < 3; ++c) v[c] = std::clamp(p[2 - c] + ((e[c] + 8) >> 4), 0, 255);
            const std::uint8_t k = nearest.Lookup(v[0], v[1], v[2]);
            out[x] = k;
            const PaletteColor& q = palette[k];
            const int err[3] = {v[0] - q.r, v[1] - q.g, v[2] - q.b};
            int* ahead = cur + (x + 1 + dir) * 3;
            int* below = next + (x + 1) * 3;
            int* belowAhead = next + (x + 1 + dir) * 3;
            int* belowBehind = next + (x + 1 - dir) * 3;
            for (int c = 0; c < 3; ++c) {
                ahead[c] += err[c] * 7;
                belowBehind[c] += err[c] * 3;
                below[c] += err[c] * 5;
                belowAhead[c] += err[c];
            }
        }
        std::swap(cur, next);
        std::fill(next, next + (w + 2) * 3, 0);
    }
}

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
