#include "quantize.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace pictavo::imaging {
namespace {

// Distances weigh green most and blue least, roughly as the eye does; the same weights drive the
// palette search and the pixel mapping so that both agree on what "near" means.
constexpr int kWeightR = 3;
constexpr int kWeightG = 4;
constexpr int kWeightB = 2;
constexpr double kWeight[3] = {kWeightR, kWeightG, kWeightB};

constexpr int kKMeansRounds = 4;

struct Colour3 {
    double c[3];  // r, g, b
};

// A histogram cell at 5 bits per channel; keeping the sums makes its mean exact.
struct Bin {
    std::uint64_t count = 0;
    std::uint64_t sum[3] = {0, 0, 0};
};

// A non-empty cell: its mean colour and how many pixels it holds.
struct Entry {
    double c[3];
    double w;
};

struct Box {
    std::size_t begin, end;
    double sse;  // weighted sum of squared distances to the box mean
};

int Distance(int r, int g, int b, const PaletteColor& p) {
    int dr = r - p.r, dg = g - p.g, db = b - p.b;
    return kWeightR * dr * dr + kWeightG * dg * dg + kWeightB * db * db;
}

int Nearest(int r, int g, int b, const std::vector<PaletteColor>& palette, int count) {
    int best = 0, bestDist = Distance(r, g, b, palette[0]);
    for (int i = 1; i < count && bestDist > 0; ++i) {
        int d = Distance(r, g, b, palette[i]);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// The distinct colours of a picture, as long as there are few of them.
class ExactColours {
public:
    explicit ExactColours(int limit) : limit_(limit) { keys_.fill(kEmpty); }
    bool Overflowed() const { return overflowed_; }
    int Count() const { return count_; }
    void Add(std::uint32_t rgb) {
        if (overflowed_ || rgb == last_) return;
        last_ = rgb;
        std::size_t slot = Slot(rgb);
        if (keys_[slot] == rgb) return;
        if (count_ == limit_) {
            overflowed_ = true;
            return;
        }
        keys_[slot] = rgb;
        ++count_;
    }
    // The colours in ascending order, and their indices assigned in that order.
    std::vector<PaletteColor> Finish() {
        std::vector<std::uint32_t> sorted;
        for (std::uint32_t k : keys_)
            if (k != kEmpty) sorted.push_back(k);
        std::sort(sorted.begin(), sorted.end());
        std::vector<PaletteColor> palette;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            index_[Slot(sorted[i])] = static_cast<std::uint8_t>(i);
            palette.push_back({static_cast<std::uint8_t>(sorted[i] >> 16),
                               static_cast<std::uint8_t>(sorted[i] >> 8),
                               static_cast<std::uint8_t>(sorted[i])});
        }
        return palette;
    }
    std::uint8_t IndexOf(std::uint32_t rgb) const { return index_[Slot(rgb)]; }

private:
    static constexpr std::size_t kSlots = 1024;  // 4 x the limit keeps probes short
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    std::size_t Slot(std::uint32_t rgb) const {
        std::size_t s = (rgb * 2654435761u) >> 22;
        while (keys_[s] != kEmpty && keys_[s] != rgb) s = (s + 1) & (kSlots - 1);
        return s;
    }
    std::array<std::uint32_t, kSlots> keys_;
    std::array<std::uint8_t, kSlots> index_{};
    int limit_;
    int count_ = 0;
    bool overflowed_ = false;
    std::uint32_t last_ = kEmpty;
};

std::uint32_t RgbOf(const std::uint8_t* bgra) {
    return (std::uint32_t{bgra[2]} << 16) | (std::uint32_t{bgra[1]} << 8) | bgra[0];
}

void BoxStats(const std::vector<Entry>& entries, Box& box, Colour3* mean) {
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

    std::vector<Colour3> centres(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) BoxStats(entries, boxes[i], &centres[i]);

    // k-means on the histogram cells moves each colour to the mean of what it ends up standing
    // for, which the cut boxes only approximate.
    std::vector<PaletteColor> palette(centres.size());
    auto round = [&] {
        for (std::size_t i = 0; i < centres.size(); ++i)
            palette[i] = {static_cast<std::uint8_t>(std::clamp(centres[i].c[0] + 0.5, 0.0, 255.0)),
                          static_cast<std::uint8_t>(std::clamp(centres[i].c[1] + 0.5, 0.0, 255.0)),
                          static_cast<std::uint8_t>(std::clamp(centres[i].c[2] + 0.5, 0.0, 255.0))};
    };
    round();
    const int count = static_cast<int>(palette.size());
    std::vector<Entry> sums(palette.size());
    for (int round_ = 0; round_ < kKMeansRounds; ++round_) {
        std::fill(sums.begin(), sums.end(), Entry{{0, 0, 0}, 0});
        for (const Entry& e : entries) {
            int k = Nearest(static_cast<int>(e.c[0] + 0.5), static_cast<int>(e.c[1] + 0.5),
                            static_cast<int>(e.c[2] + 0.5), palette, count);
            sums[k].w += e.w;
            for (int c = 0; c < 3; ++c) sums[k].c[c] += e.w * e.c[c];
        }
        for (std::size_t i = 0; i < sums.size(); ++i)
            if (sums[i].w > 0)
                for (int c = 0; c < 3; ++c) centres[i].c[c] = sums[i].c[c] / sums[i].w;
        round();
    }
    return palette;
}

// Maps pixels to the palette with Floyd-Steinberg error diffusion, alternating direction row by
// row so that the error does not drift to one side. Errors are kept in sixteenths.
void Dither(const Pixels& px, const std::vector<PaletteColor>& palette, int colourCount,
            int transparentIndex, std::vector<std::uint8_t>& indices) {
    // Nearest colour per 6-bit cell, found once per cell: photographs touch a small fraction of
    // the cells, and the diffusion absorbs the cell's rounding.
    std::vector<std::int16_t> cache(std::size_t{1} << 18, -1);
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
            int* e = cur + (x + 1) * 3;
            if (p[3] < kGifAlphaThreshold) {
                out[x] = static_cast<std::uint8_t>(transparentIndex);
                continue;  // a hole carries no error across it
            }
            int v[3];
            for (int c = 0; c < 3; ++c) v[c] = std::clamp(p[2 - c] + ((e[c] + 8) >> 4), 0, 255);
            std::size_t key = (static_cast<std::size_t>(v[0] >> 2) << 12) |
                              (static_cast<std::size_t>(v[1] >> 2) << 6) | static_cast<std::size_t>(v[2] >> 2);
            int k = cache[key];
            if (k < 0) {
                k = Nearest((v[0] & ~3) + 2, (v[1] & ~3) + 2, (v[2] & ~3) + 2, palette, colourCount);
                cache[key] = static_cast<std::int16_t>(k);
            }
            out[x] = static_cast<std::uint8_t>(k);
            const PaletteColor& q = palette[static_cast<std::size_t>(k)];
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

}  // namespace

bool Quantize(const Pixels& px, IndexedImage& out) try {
    out = IndexedImage{};
    std::vector<Bin> bins(std::size_t{1} << 15);
    ExactColours exact(256);
    std::uint64_t transparent = 0;
    for (int y = 0; y < px.height; ++y) {
        const std::uint8_t* p = px.Row(y);
        for (int x = 0; x < px.width; ++x, p += 4) {
            if (p[3] < kGifAlphaThreshold) {
                ++transparent;
                continue;
            }
            exact.Add(RgbOf(p));
            Bin& b = bins[(std::size_t{p[2]} >> 3 << 10) | (std::size_t{p[1]} >> 3 << 5) | (p[0] >> 3)];
            ++b.count;
            b.sum[0] += p[2];
            b.sum[1] += p[1];
            b.sum[2] += p[0];
        }
    }
    const int maxColours = transparent ? 255 : 256;
    const std::size_t total = static_cast<std::size_t>(px.width) * static_cast<std::size_t>(px.height);
    out.indices.resize(total);

    if (!exact.Overflowed() && exact.Count() <= maxColours) {
        // Few colours (drawings, screenshots, an earlier GIF): keep them exactly, no dithering.
        out.palette = exact.Finish();
        const int colours = static_cast<int>(out.palette.size());
        if (transparent) {
            out.transparentIndex = colours;
            out.palette.push_back({0, 0, 0});
        }
        for (int y = 0; y < px.height; ++y) {
            const std::uint8_t* p = px.Row(y);
            std::uint8_t* dst = out.indices.data() + static_cast<std::size_t>(y) * px.width;
            for (int x = 0; x < px.width; ++x, p += 4)
                dst[x] = p[3] < kGifAlphaThreshold ? static_cast<std::uint8_t>(out.transparentIndex)
                                                   : exact.IndexOf(RgbOf(p));
        }
        return true;
    }

    std::vector<Entry> entries;
    for (const Bin& b : bins)
        if (b.count)
            entries.push_back({{static_cast<double>(b.sum[0]) / b.count, static_cast<double>(b.sum[1]) / b.count,
                                static_cast<double>(b.sum[2]) / b.count},
                               static_cast<double>(b.count)});
    out.palette = MakePalette(entries, maxColours);
    const int colours = static_cast<int>(out.palette.size());
    if (transparent) {
        out.transparentIndex = colours;
        out.palette.push_back({0, 0, 0});
    }
    Dither(px, out.palette, colours, out.transparentIndex, out.indices);
    return true;
} catch (const std::bad_alloc&) {
    out = IndexedImage{};
    return false;
}

}  // namespace pictavo::imaging
