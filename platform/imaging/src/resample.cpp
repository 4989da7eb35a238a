#include "resample.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "error.h"
#include "resample_kernels.h"

namespace pictavo::imaging {
namespace rd = resample_detail;

namespace {

// Lanczos3 sampled at x0, x0 + step, ...: sinc(x) sinc(x / 3) = 3 sin(t) sin(3t) / (pi x)^2
// with t = pi x / 3, sin 3t = sin t (3 - 4 sin^2 t), and sin t stepped by rotation. A large
// reduction takes tens of taps per output; one sine and cosine per output instead of a sine per
// tap is most of what computing the weights costs.
void Lanczos3Row(double x0, double step, std::size_t count, double* out) {
    const double delta = M_PI * step / 3.0;
    const double cd = std::cos(delta), sd = std::sin(delta);
    double s = std::sin(M_PI * x0 / 3.0), c = std::cos(M_PI * x0 / 3.0);
    for (std::size_t k = 0; k < count; ++k) {
        const double x = x0 + static_cast<double>(k) * step;
        if (std::fabs(x) >= 3.0) {
            out[k] = 0.0;
        } else if (std::fabs(x) < 1e-9) {
            out[k] = 1.0;
        } else {
            const double t = M_PI * x / 3.0;
            out[k] = s * s * (3.0 - 4.0 * s * s) / (3.0 * t * t);
        }
        const double next = s * cd + c * sd;
        c = c * cd - s * sd;
        s = next;
    }
}

// Catmull-Rom (bicubic, a = -0.5): interpolating, so an enlargement passes the source samples
// through, with one small negative lobe where Lanczos3 has two and visibly rings on hard edges
// once they are magnified.
void CatmullRomRow(double x0, double step, std::size_t count, double* out) {
    for (std::size_t k = 0; k < count; ++k) {
        const double x = std::fabs(x0 + static_cast<double>(k) * step);
        out[k] = x < 1.0   ? (1.5 * x - 2.5) * x * x + 1.0
                 : x < 2.0 ? ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0
                           : 0.0;
    }
}

struct Kernel {
    void (*row)(double x0, double step, std::size_t count, double* out);
    double radius;
};
constexpr Kernel kReduce{Lanczos3Row, 3.0};
constexpr Kernel kEnlarge{CatmullRomRow, 2.0};

// Destination pixels whose centre i + 0.5 lies in [pos, pos + len), clipped to the buffer.
void Covered(double pos, double len, int dstLen, int& first, int& end) {
    const double lo = std::clamp(std::ceil(pos - 0.5), 0.0, static_cast<double>(dstLen));
    const double hi = std::clamp(std::ceil(pos + len - 0.5), 0.0, static_cast<double>(dstLen));
    first = static_cast<int>(lo);
    end = std::max(first, static_cast<int>(hi));
}

// Weights of all outputs, back to back, before they are laid out with a common stride.
struct Lists {
    std::vector<int> start, offset, n;
    std::vector<std::int16_t> w;
};

// Fixed-point weights of one output: scaled, rounded, their sum forced to exactly one (so a
// constant row stays constant), zero weights trimmed at both ends (they cost a multiply each).
void AddOutput(const std::vector<double>& weights, double sum, int lo, std::vector<std::int32_t>& q,
               Lists& lists) {
    q.resize(weights.size());
    std::int32_t total = 0;
    std::size_t largest = 0;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        const double v =
            std::clamp(std::round(weights[k] / sum * rd::kWeightOne), -32767.0, 32767.0);
        q[k] = static_cast<std::int32_t>(v);
        total += q[k];
        if (q[k] > q[largest]) largest = k;
    }
    q[largest] = std::clamp(q[largest] + rd::kWeightOne - total, -32767, 32767);
    std::size_t b = 0, e = q.size();
    while (b + 1 < e && q[b] == 0) ++b;
    while (e - 1 > b && q[e - 1] == 0) --e;
    lists.start.push_back(lo + static_cast<int>(b));
    lists.offset.push_back(static_cast<int>(lists.w.size()));
    lists.n.push_back(static_cast<int>(e - b));
    for (std::size_t k = b; k < e; ++k) lists.w.push_back(static_cast<std::int16_t>(q[k]));
}

void Pack(rd::Taps& t, const Lists& lists) {
    const std::size_t count = lists.n.size();
    int widest = 1;
    for (int n : lists.n) widest = std::max(widest, n);
    t.stride = widest;
    t.start = lists.start;
    t.n = lists.n;
    t.w.assign(count * static_cast<std::size_t>(widest), 0);
    t.pairStride = (widest + 1) / 2;
    t.pairs.assign(count * static_cast<std::size_t>(t.pairStride), 0);
    for (std::size_t o = 0; o < count; ++o) {
        const std::int16_t* l = lists.w.data() + lists.offset[o];
        const int n = lists.n[o];
        std::copy(l, l + n, t.w.begin() + static_cast<std::ptrdiff_t>(o * widest));
        for (int k = 0; k < n; k += 2) {
            const std::uint32_t lo = static_cast<std::uint16_t>(l[k]);
            const std::uint32_t hi = k + 1 < n ? static_cast<std::uint16_t>(l[k + 1]) : 0u;
            t.pairs[o * t.pairStride + k / 2] = static_cast<std::int32_t>(lo | hi << 16);
        }
    }
}

// The taps mapping srcLen samples onto [pos, pos + len) of an axis of dstLen pixels. Output
// centres i + 0.5 map to source coordinate u = (i + 0.5 - pos) * srcLen / len, where source
// pixel j has its centre at j + 0.5.
void BuildTaps(int srcLen, double pos, double len, int dstLen, rd::Taps& t) {
    int first = 0, end = 0;
    Covered(pos, len, dstLen, first, end);
    t = rd::Taps{};
    t.first = first;
    t.count = end - first;
    Lists lists;
    t.identity = len == srcLen && pos == std::floor(pos);
    if (t.identity) {
        for (int i = first; i < end; ++i) {
            lists.start.push_back(static_cast<int>(static_cast<double>(i) - pos));
            lists.offset.push_back(static_cast<int>(lists.w.size()));
            lists.n.push_back(1);
            lists.w.push_back(static_cast<std::int16_t>(rd::kWeightOne));
        }
        Pack(t, lists);
        return;
    }
    const double scale = srcLen / len;
    const bool reduce = scale > 1.0;
    const Kernel& kernel = reduce ? kReduce : kEnlarge;
    // Reducing stretches the kernel over the source so that it also removes the frequencies the
    // smaller grid cannot hold (no aliasing); enlarging samples it at the source spacing.
    // (A kernel wider than three times the whole source covers all of it from anywhere, so the
    // stretch is capped there: it keeps the arithmetic finite for rects of almost no width.)
    const double stretch = reduce ? std::min(scale, static_cast<double>(srcLen)) : 1.0;
    const double support = kernel.radius * stretch;
    const double last = srcLen - 1.0;
    std::vector<double> weights;
    std::vector<std::int32_t> q;
    for (int i = first; i < end; ++i) {
        // Covered outputs map inside the source; the clamp only catches rounding and a scale
        // that overflowed (NaN fails the first test and lands on 0).
        double u = (i + 0.5 - pos) * scale;
        u = u >= 0.0 ? std::min(u, static_cast<double>(srcLen)) : 0.0;
        double lo = std::clamp(std::floor(u - support), 0.0, last);
        const double hi = std::clamp(std::ceil(u + support), 0.0, last);
        weights.resize(static_cast<std::size_t>(hi - lo) + 1);
        kernel.row((lo + 0.5 - u) / stretch, 1.0 / stretch, weights.size(), weights.data());
        double sum = 0;
        for (double w : weights) sum += w;
        // Normalising over the samples that exist is what keeps the edges: the kernel is not
        // fed phantom black pixels beyond the border, so there is no dark or translucent rim.
        if (!(sum > 1e-9)) {
            lo = std::clamp(std::floor(u), 0.0, last);
            weights.assign(1, 1.0);
            sum = 1.0;
        }
        AddOutput(weights, sum, static_cast<int>(lo), q, lists);
    }
    Pack(t, lists);
}

// Widens every output to the same multiple of `group` taps for kernels that read whole groups,
// moving the start left (with leading zero weights) where the group would pass the row end.
// Rows shorter than one group are read from a buffer widened to rowLen.
rd::Taps Grouped(const rd::Taps& t, int group, int srcLen, int& rowLen) {
    rd::Taps g;
    g.first = t.first;
    g.count = t.count;
    g.stride = (t.stride + group - 1) / group * group;
    rowLen = std::max(srcLen, g.stride);
    g.start.resize(t.count);
    g.n.assign(t.count, g.stride);
    g.w.assign(static_cast<std::size_t>(t.count) * g.stride, 0);
    for (int o = 0; o < t.count; ++o) {
        const int s = std::min(t.start[o], rowLen - g.stride);
        g.start[o] = s;
        const std::int16_t* from = t.w.data() + static_cast<std::size_t>(o) * t.stride;
        std::copy(from, from + t.n[o],
                  g.w.begin() + static_cast<std::ptrdiff_t>(o) * g.stride + (t.start[o] - s));
    }
    return g;
}

// 255 * 2^24 / ap, rounded: unpremultiplying by a multiply instead of three divisions a pixel.
constexpr std::array<std::uint32_t, rd::kPremulMax + 1> MakeReciprocals() {
    std::array<std::uint32_t, rd::kPremulMax + 1> r{};
    for (std::uint64_t a = 1; a <= rd::kPremulMax; ++a)
        r[a] = static_cast<std::uint32_t>(((255ull << 24) + a / 2) / a);
    return r;
}
constexpr auto kReciprocal = MakeReciprocals();

// Unpremultiplies one output row and composites it source-over the destination pixels.
void Composite(const std::int16_t* p, std::uint8_t* d, int count) {
    for (int i = 0; i < count; ++i, p += 4, d += 4) {
        const int ap = p[3];
        const int sa = (ap + (1 << (rd::kFracBits - 1))) >> rd::kFracBits;
        if (sa == 0) continue;  // nothing over something leaves it as it was
        const std::uint64_t r = kReciprocal[ap];
        std::uint32_t sc[3];
        for (int c = 0; c < 3; ++c)
            sc[c] = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                255, (static_cast<std::uint64_t>(p[c]) * r + (1u << 23)) >> 24));
        const int da = d[3];
        if (sa == 255 || da == 0) {
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(sc[c]);
            d[3] = static_cast<std::uint8_t>(sa);
            continue;
        }
        // Both translucent: out = src + dst * (1 - sa), in premultiplied terms scaled by 255.
        const std::uint32_t t = static_cast<std::uint32_t>(da * (255 - sa));
        const std::uint32_t ao = static_cast<std::uint32_t>(sa * 255) + t;
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<std::uint8_t>((sc[c] * sa * 255 + d[c] * t + ao / 2) / ao);
        d[3] = static_cast<std::uint8_t>((ao + 127) / 255);
    }
}

// Memory for the ring beyond which we refuse rather than thrash. Ordinary reductions need well
// under a megabyte (a 12-fold reduction to 1024 wide: 73 rows, 600 KB); only a destination a
// few pixels high drawn from a source tens of thousands of rows tall and wide comes near it.
constexpr std::uint64_t kMaxRingBytes = std::uint64_t{256} << 20;

}  // namespace

struct ScaleSink::State {
    const rd::KernelSet* kernels = nullptr;
    bool skipIdentity = false;
    bool copy = false;       // both axes identity: rows are copied, not filtered
    bool fullWidth = false;  // the drawn span is every pixel of a dst row
    int srcW = 0, srcH = 0;
    bool alpha = false;
    rd::Taps h, v;
    int rowLen = 0;  // pixels per source row as the horizontal kernel reads it
    int firstRow = 0, lastRow = -1;
    int ringRows = 0;
    std::size_t ringElems = 0;  // int16 per ring row
    std::vector<std::int16_t> ring;
    std::vector<std::uint8_t> widened;  // an opaque row widened to rowLen
    std::vector<std::int16_t> premul;   // a premultiplied source row, rowLen pixels
    std::vector<std::int16_t> out;      // one premultiplied output row
    std::vector<const std::int16_t*> rows;
    int nextIn = 0, nextOut = 0;
};

ScaleSink::ScaleSink(Pixels& dst, DestRect rect, ResampleMode mode)
    : dst_(dst), rect_(rect), mode_(mode) {
    dst_.zeroed = false;
}

ScaleSink::~ScaleSink() {
    if (!dst_.blank) return;
    for (; blankFrom_ < dst_.height; ++blankFrom_)
        std::memset(dst_.Row(blankFrom_), 0, static_cast<std::size_t>(dst_.width) * 4);
    dst_.blank = false;
}

void ScaleSink::Unblank(int y, bool spanOverwritten) {
    if (!dst_.blank) return;
    const std::size_t rowBytes = static_cast<std::size_t>(dst_.width) * 4;
    for (; blankFrom_ < y; ++blankFrom_) std::memset(dst_.Row(blankFrom_), 0, rowBytes);
    std::uint8_t* row = dst_.Row(y);
    if (spanOverwritten) {
        const std::size_t first = static_cast<std::size_t>(state_->h.first) * 4;
        const std::size_t end = first + static_cast<std::size_t>(state_->h.count) * 4;
        std::memset(row, 0, first);
        std::memset(row + end, 0, rowBytes - end);
    } else {
        std::memset(row, 0, rowBytes);
    }
    blankFrom_ = y + 1;
}

// Same size at a whole-pixel offset: every output is one source pixel at weight one. An opaque
// row is copied as it is: the filter would turn it to 16 bits and back to the same bytes. A
// translucent one still goes through the premultiplied form and the composite, so that both
// give exactly what the filtered drawing gives; only the passes that multiply by one are left.
void ScaleSink::CopyRow(int y, const std::uint8_t* bgra) {
    State& s = *state_;
    const int dy = s.v.first + (y - s.v.start[0]);
    Unblank(dy, !s.alpha);
    const std::uint8_t* p = bgra + 4 * static_cast<std::size_t>(s.h.start[0]);
    std::uint8_t* d = dst_.Row(dy) + 4 * static_cast<std::size_t>(s.h.first);
    if (s.alpha) {
        s.kernels->premultiply(p, s.out.data(), s.h.count);
        Composite(s.out.data(), d, s.h.count);
    } else {
        std::memcpy(d, p, static_cast<std::size_t>(s.h.count) * 4);
    }
}

Status ScaleSink::Begin(int width, int height, bool hasAlpha) {
    state_.reset();
    const DestRect& r = rect_;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
        !std::isfinite(r.height))
        return Fail(InvalidParameter, "the destination rectangle is not a finite number");
    if (!(r.width > 0) || !(r.height > 0))
        return Fail(InvalidParameter, "the destination rectangle has no area");
    if (Status s = CheckDimensions(width, height); s != Ok) return s;
    if (dst_.Empty() || dst_.width <= 0 || dst_.height <= 0)
        return Fail(InvalidParameter, "drawing into an empty bitmap");
    try {
        auto s = std::make_unique<State>();
        s->srcW = width;
        s->srcH = height;
        s->alpha = hasAlpha;
        s->kernels =
            mode_ == ResampleMode::Reference ? &rd::ReferenceKernels() : &rd::FastKernels();
        s->skipIdentity = mode_ == ResampleMode::Fast;
        BuildTaps(width, r.x, r.width, dst_.width, s->h);
        BuildTaps(height, r.y, r.height, dst_.height, s->v);
        s->copy = s->skipIdentity && s->h.identity && s->v.identity;
        s->fullWidth = s->h.first == 0 && s->h.count == dst_.width;
        if (s->copy && s->h.count > 0 && s->v.count > 0) {
            s->firstRow = s->v.start[0];
            s->lastRow = s->v.start[0] + s->v.count - 1;
            if (hasAlpha) s->out.assign(static_cast<std::size_t>(s->h.count) * 4, 0);
        } else if (s->h.count > 0 && s->v.count > 0) {
            s->rowLen = width;
            if (!(s->skipIdentity && s->h.identity) && s->kernels->horizontalGroup > 1) {
                s->h = Grouped(s->h, s->kernels->horizontalGroup, width, s->rowLen);
                if (s->kernels->prepareHorizontal) s->kernels->prepareHorizontal(s->h);
            }
            // The ring must hold every row from an output's first tap to the row at which it
            // is emitted (outputs are emitted in order, when the latest of them is complete).
            int doneAt = -1;
            s->firstRow = s->v.start[0];
            for (int o = 0; o < s->v.count; ++o) {
                doneAt = std::max(doneAt, s->v.start[o] + s->v.n[o] - 1);
                s->firstRow = std::min(s->firstRow, s->v.start[o]);
                s->ringRows = std::max(s->ringRows, doneAt - s->v.start[o] + 1);
            }
            s->lastRow = doneAt;
            s->ringElems = static_cast<std::size_t>(s->h.count) * 4;
            const std::uint64_t ringBytes =
                static_cast<std::uint64_t>(s->ringRows) * s->ringElems * sizeof(std::int16_t);
            if (ringBytes > kMaxRingBytes)
                return Fail(OutOfMemory, "the scaling window needs " + std::to_string(ringBytes) +
                                             " bytes of rows");
            s->ring.assign(static_cast<std::size_t>(s->ringRows) * s->ringElems, 0);
            s->rows.resize(s->ringRows);
            if (s->rowLen > width) s->widened.assign(static_cast<std::size_t>(s->rowLen) * 4, 0);
            if (hasAlpha) {
                s->premul.assign(static_cast<std::size_t>(s->rowLen) * 4, 0);
                s->out.assign(s->ringElems, 0);
            }
        }
        state_ = std::move(s);
    } catch (const std::bad_alloc&) {
        return Fail(OutOfMemory, "not enough memory to scale " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
    }
    return Ok;
}

Status ScaleSink::Row(const std::uint8_t* bgra) {
    if (!state_) return Fail(WrongState, "a row was delivered before a successful Begin");
    State& s = *state_;
    if (s.nextIn >= s.srcH) return Fail(GenericError, "more rows than the announced height");
    const int y = s.nextIn++;
    if (y < s.firstRow || y > s.lastRow) return Ok;
    if (s.copy) {
        CopyRow(y, bgra);
        return Ok;
    }

    std::int16_t* slot = s.ring.data() + static_cast<std::size_t>(y % s.ringRows) * s.ringElems;
    if (s.skipIdentity && s.h.identity) {
        // Same width at a whole-pixel offset: the horizontal pass would multiply by one.
        const std::uint8_t* p = bgra + 4 * static_cast<std::size_t>(s.h.start[0]);
        if (s.alpha) {
            s.kernels->premultiply(p, slot, s.h.count);
        } else {
            for (std::size_t e = 0; e < s.ringElems; ++e)
                slot[e] = static_cast<std::int16_t>(p[e] << rd::kFracBits);
        }
    } else if (s.alpha) {
        s.kernels->premultiply(bgra, s.premul.data(), s.srcW);
        s.kernels->horizontalPremul(s.premul.data(), slot, s.h);
    } else {
        const std::uint8_t* src = bgra;
        if (!s.widened.empty()) {
            std::memcpy(s.widened.data(), bgra, static_cast<std::size_t>(s.srcW) * 4);
            src = s.widened.data();
        }
        s.kernels->horizontalOpaque(src, slot, s.h);
    }

    const rd::Taps& v = s.v;
    while (s.nextOut < v.count && v.start[s.nextOut] + v.n[s.nextOut] - 1 <= y) {
        const int o = s.nextOut++;
        const int n = v.n[o];
        for (int k = 0; k < n; ++k)
            s.rows[k] = s.ring.data() +
                        static_cast<std::size_t>((v.start[o] + k) % s.ringRows) * s.ringElems;
        const std::int16_t* w = v.w.data() + static_cast<std::size_t>(o) * v.stride;
        const std::int32_t* pairs = v.pairs.data() + static_cast<std::size_t>(o) * v.pairStride;
        // A composite reads what is there; an opaque row replaces its span.
        Unblank(v.first + o, !s.alpha);
        std::uint8_t* d = dst_.Row(v.first + o) + 4 * static_cast<std::size_t>(s.h.first);
        const int elems = static_cast<int>(s.ringElems);
        if (s.alpha) {
            s.kernels->verticalPremul(s.rows.data(), w, pairs, n, elems, s.out.data());
            Composite(s.out.data(), d, s.h.count);
        } else {
            // An opaque source covers what was there: the filtered row is the result.
            s.kernels->verticalOpaque(s.rows.data(), w, pairs, n, elems, d);
        }
    }
    return Ok;
}

Status ScaleSink::Finish() {
    if (!state_) return Fail(WrongState, "Finish without a successful Begin");
    const State& s = *state_;
    if (s.nextIn != s.srcH) return Fail(GenericError, "fewer rows than the announced height");
    // Opaque rows over every pixel: the encoders need not look for alpha.
    if (!s.alpha && s.fullWidth && s.v.first == 0 && s.v.count == dst_.height) dst_.opaque = true;
    return Ok;
}

Status Resample(const Pixels& src, Pixels& dst, DestRect rect, ResampleMode mode) {
    if (src.Empty()) return Fail(InvalidParameter, "scaling an empty bitmap");
    ScaleSink sink(dst, rect, mode);
    if (Status s = sink.Begin(src.width, src.height, !src.IsOpaque()); s != Ok) return s;
    for (int y = 0; y < src.height; ++y)
        if (Status s = sink.Row(src.Row(y)); s != Ok) return s;
    return sink.Finish();
}

}  // namespace pictavo::imaging
