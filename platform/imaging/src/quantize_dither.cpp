// Mapping pixels to a palette: exact nearest entries through a cache of candidate lists, and
// Floyd-Steinberg error diffusion.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "quantize_internal.h"

namespace pictavo::imaging::quantize_detail {
namespace {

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
            const auto d = static_cast<std::uint32_t>(ColourDistance(r, g, b, palette_[list[i]]));
            bestKey = std::min(bestKey, (d << 8) | list[i]);
        }
        return static_cast<std::uint8_t>(bestKey & 0xFF);
    }

private:
    static constexpr std::size_t kSlot = 16;
    static constexpr int kLong = 255;  // the list did not fit in the slot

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
            dmin += kChannelWeight[c] * near * near;
            dmax += kChannelWeight[c] * far * far;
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

}  // namespace

// One k-means round on the picture's own pixels: the palette was fitted to a histogram whose
// cells stand for up to 64 nearby colours each, and moving every entry to the mean of the pixels
// it is nearest to recovers what the cells blurred (on a 640 px reduction of a 256-colour GIF
// that closes the last 0.02 dB to libimagequant's palette; a round costs about one dithering pass).
void RefineOnPixels(const Pixels& px, std::vector<PaletteColor>& palette, int colourCount) {
    std::vector<Entry> sums(static_cast<std::size_t>(colourCount), Entry{{0, 0, 0}, 0});
    NearestCache nearest(palette, colourCount);
    for (int y = 0; y < px.height; ++y) {
        const std::uint8_t* p = px.Row(y);
        for (int x = 0; x < px.width; ++x, p += 4) {
            if (p[3] < kGifAlphaThreshold) continue;
            Entry& s = sums[nearest.Lookup(p[2], p[1], p[0])];
            s.w += 1;
            s.c[0] += p[2];
            s.c[1] += p[1];
            s.c[2] += p[0];
        }
    }
    MoveToMeans(sums, palette);
}

// Maps pixels to the palette with Floyd-Steinberg error diffusion, alternating direction row by
// row so that the error does not drift to one side. How much of a pixel's error is passed on
// follows the picture around it: in a smooth area the diffusion is what hides the steps between
// palette entries (without it a sky shows bands), in a busy one the detail hides them already
// and diffused error only adds noise. Measured on three 24 MP photos reduced to 640 px
// (bench/quality.py, PSNR against a float Lanczos reduction): the whole error everywhere gave
// 34.01 dB and 460 pixels of a colour foreign to their flat surroundings (the error of a far
// palette entry carried on into a pale sky), half of it everywhere 38.06 dB, this 38.41 dB and
// no stray pixel (6/16 in smooth areas scored 38.46 but left faint bands in a sunset sky); none
// at all fails the banding test. Errors are kept in 256ths.
void Dither(const Pixels& px, const std::vector<PaletteColor>& palette, int colourCount,
            int transparentIndex, std::vector<std::uint8_t>& indices) {
    // The share passed on, in sixteenths: kSmoothShare where the picture's local contrast (the
    // sum over R, G, B of the central differences across and down) is at most kSmooth, falling
    // linearly to kBusyShare at kBusy and above.
    constexpr int kSmoothShare = 8, kBusyShare = 2, kSmooth = 4, kBusy = 24;
    NearestCache nearest(palette, colourCount);
    const std::size_t w = static_cast<std::size_t>(px.width);
    std::vector<int> errA((w + 2) * 3, 0), errB((w + 2) * 3, 0);
    int* cur = errA.data();
    int* next = errB.data();
    for (int y = 0; y < px.height; ++y) {
        const std::uint8_t* row = px.Row(y);
        const std::uint8_t* above = px.Row(y > 0 ? y - 1 : y);
        const std::uint8_t* below = px.Row(y + 1 < px.height ? y + 1 : y);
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
            const std::size_t left = x > 0 ? x - 1 : x, right = x + 1 < w ? x + 1 : x;
            int contrast = 0;
            for (int c = 0; c < 3; ++c)
                contrast += std::abs(row[right * 4 + c] - row[left * 4 + c]) +
                            std::abs(below[x * 4 + c] - above[x * 4 + c]);
            const int share = contrast <= kSmooth ? kSmoothShare
                              : contrast >= kBusy
                                  ? kBusyShare
                                  : kSmoothShare - (kSmoothShare - kBusyShare) *
                                                       (contrast - kSmooth) / (kBusy - kSmooth);
            const int* e = cur + (x + 1) * 3;
            int v[3];
            for (int c = 0; c < 3; ++c) v[c] = std::clamp(p[2 - c] + ((e[c] + 128) >> 8), 0, 255);
            const std::uint8_t k = nearest.Lookup(v[0], v[1], v[2]);
            out[x] = k;
            const PaletteColor& q = palette[k];
            const int err[3] = {(v[0] - q.r) * share, (v[1] - q.g) * share, (v[2] - q.b) * share};
            int* ahead = cur + (x + 1 + dir) * 3;
            int* under = next + (x + 1) * 3;
            int* underAhead = next + (x + 1 + dir) * 3;
            int* underBehind = next + (x + 1 - dir) * 3;
            for (int c = 0; c < 3; ++c) {
                ahead[c] += err[c] * 7;
                underBehind[c] += err[c] * 3;
                under[c] += err[c] * 5;
                underAhead[c] += err[c];
            }
        }
        std::swap(cur, next);
        std::fill(next, next + (w + 2) * 3, 0);
    }
}

}  // namespace pictavo::imaging::quantize_detail
