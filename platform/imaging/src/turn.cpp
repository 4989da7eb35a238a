#include "turn.h"

#include <cstring>

#include "error.h"

namespace pictavo::imaging {

namespace {

int Quarters(RotateFlipType turn) {
    return static_cast<int>(turn) & 3;
}

bool Mirrors(RotateFlipType turn) {
    return (static_cast<int>(turn) & 4) != 0;
}

// Where a source pixel lands, as an affine map of its coordinates: x' = a x + b y + c and
// y' = d x + e y + f, built by applying the quarter turns and the mirror one after the other.
struct Placement {
    std::int64_t a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
    std::int64_t width = 0, height = 0;  // of the picture placed so far
};

Placement Place(RotateFlipType turn, int width, int height) {
    Placement p;
    p.width = width;
    p.height = height;
    for (int q = 0; q < Quarters(turn); ++q) {
        // A quarter turn clockwise takes (x, y) of a w x h picture to (h - 1 - y, x).
        const Placement was = p;
        p.a = -was.d;
        p.b = -was.e;
        p.c = was.height - 1 - was.f;
        p.d = was.a;
        p.e = was.b;
        p.f = was.c;
        p.width = was.height;
        p.height = was.width;
    }
    if (Mirrors(turn)) {
        p.a = -p.a;
        p.b = -p.b;
        p.c = p.width - 1 - p.c;
    }
    return p;
}

}  // namespace

bool SwapsSides(RotateFlipType turn) {
    return (Quarters(turn) & 1) != 0;
}

RotateFlipType Compose(RotateFlipType first, RotateFlipType then) {
    // A mirror followed by a turn equals the opposite turn followed by the mirror.
    const int quarters =
        Mirrors(first) ? Quarters(first) - Quarters(then) + 4 : Quarters(first) + Quarters(then);
    const bool mirror = Mirrors(first) != Mirrors(then);
    return static_cast<RotateFlipType>((quarters & 3) | (mirror ? 4 : 0));
}

Status TurnSink::Begin(int width, int height, bool hasAlpha) {
    if (width <= 0 || height <= 0) return Fail(InvalidParameter, "turning an empty picture");
    const Placement p = Place(turn_, width, height);
    // Every pixel is written by the rows that follow.
    if (Status s = Pixels::Allocate(static_cast<int>(p.width), static_cast<int>(p.height), out_,
                                    Pixels::Fill::Overwrite);
        s != Ok)
        return s;
    out_.opaque = !hasAlpha;
    width_ = width;
    height_ = height;
    next_ = 0;
    hasAlpha_ = hasAlpha;
    const auto stride = static_cast<std::ptrdiff_t>(out_.stride);
    origin_ = static_cast<std::ptrdiff_t>(p.f) * stride + static_cast<std::ptrdiff_t>(p.c) * 4;
    stepX_ = static_cast<std::ptrdiff_t>(p.d) * stride + static_cast<std::ptrdiff_t>(p.a) * 4;
    stepY_ = static_cast<std::ptrdiff_t>(p.e) * stride + static_cast<std::ptrdiff_t>(p.b) * 4;
    return Ok;
}

// A quarter turn writes one column of the output per row: a pixel into each of width output
// rows. The lines touched stay in the cache for the rows that follow, which fill them up.
Status TurnSink::Row(const std::uint8_t* bgra) {
    if (next_ >= height_) return Fail(GenericError, "decoder delivered too many rows");
    std::uint8_t* at = out_.data.get() + origin_ + next_ * stepY_;
    if (stepX_ == 4) {
        std::memcpy(at, bgra, static_cast<std::size_t>(width_) * 4);
    } else {
        for (int x = 0; x < width_; ++x, at += stepX_) std::memcpy(at, bgra + 4 * x, 4);
    }
    ++next_;
    return Ok;
}

Status TurnSink::Finish() {
    if (next_ != height_) return Fail(GenericError, "decoder delivered too few rows");
    return Ok;
}

Status Turn(const Pixels& src, RotateFlipType turn, Pixels& dst) {
    if (src.Empty()) return Fail(InvalidParameter, "turning an empty bitmap");
    TurnSink sink(turn, dst);
    if (Status s = sink.Begin(src.width, src.height, !src.opaque); s != Ok) return s;
    for (int y = 0; y < src.height; ++y)
        if (Status s = sink.Row(src.Row(y)); s != Ok) return s;
    return sink.Finish();
}

}  // namespace pictavo::imaging
