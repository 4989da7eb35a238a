// The palette for a picture of many colours: a median cut that minimises the weighted variance,
// refined by k-means.
#include <algorithm>
#include <cstddef>
#include <numeric>

#include "quantize_internal.h"

namespace pictavo::imaging::quantize_detail {
namespace {

constexpr int kKMeansRounds = 4;

struct Box {
    std::size_t begin, end;
    double sse;  // weighted sum of squared distances to the box mean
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
            const int d = ColourDistance(r, g, b, pal[static_cast<std::size_t>(order_[i])]);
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

// Weighted sums of a set of entries: enough for their mean and squared error along each axis.
struct Moments {
    double w = 0, s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};

    void Add(const Entry& e) {
        w += e.w;
        for (int c = 0; c < 3; ++c) {
            s1[c] += e.w * e.c[c];
            s2[c] += e.w * e.c[c] * e.c[c];
        }
    }
    // Weighted squared error along channel c about the mean.
    double Spread(int c) const { return kChannelWeight[c] * (s2[c] - s1[c] * s1[c] / w); }
};

Moments MomentsOf(const std::vector<Entry>& entries, const Box& box) {
    Moments m;
    for (std::size_t i = box.begin; i < box.end; ++i) m.Add(entries[i]);
    return m;
}

void BoxStats(const std::vector<Entry>& entries, Box& box, Entry* mean) {
    const Moments m = MomentsOf(entries, box);
    box.sse = 0;
    for (int c = 0; c < 3; ++c) {
        box.sse += m.Spread(c);
        if (mean) mean->c[c] = m.s1[c] / m.w;
    }
    if (mean) mean->w = m.w;
    if (box.sse < 0) box.sse = 0;  // rounding
}

// Splits box along its widest weighted axis at the cut that leaves the least total squared
// error (a one-dimensional optimum, better than cutting at the median).
bool SplitBox(std::vector<Entry>& entries, Box& box, Box& other) {
    if (box.end - box.begin < 2) return false;
    const Moments all = MomentsOf(entries, box);
    int axis = 0;
    double widest = -1;
    for (int c = 0; c < 3; ++c) {
        double v = all.Spread(c);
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
    Moments left;
    double bestSse = -1;
    std::size_t bestCut = 0;
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
        left.Add(entries[i]);
        double rw = all.w - left.w, sse = 0;
        for (int c = 0; c < 3; ++c) {
            double l1 = left.s1[c], l2 = left.s2[c];
            double r1 = all.s1[c] - l1, r2 = all.s2[c] - l2;
            sse += kChannelWeight[c] * ((l2 - l1 * l1 / left.w) + (r2 - r1 * r1 / rw));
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

}  // namespace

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
        if (!MoveToMeans(sums, palette)) break;
    }
    return palette;
}

bool MoveToMeans(const std::vector<Entry>& sums, std::vector<PaletteColor>& palette) {
    bool moved = false;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (sums[i].w <= 0) continue;  // an unused colour stays where it is
        Entry mean{{sums[i].c[0] / sums[i].w, sums[i].c[1] / sums[i].w, sums[i].c[2] / sums[i].w},
                   0};
        PaletteColor p = Rounded(mean);
        moved = moved || !(p == palette[i]);
        palette[i] = p;
    }
    return moved;
}

}  // namespace pictavo::imaging::quantize_detail
