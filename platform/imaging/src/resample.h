// Scaling: a separable filter with precomputed fixed-point weights, fed row by row.
#pragma once

#include "pixels.h"

namespace pictavo::imaging {

// Where the whole source lands in the destination, in destination pixels. Parts outside the
// destination buffer are clipped.
struct DestRect {
    double x = 0, y = 0, width = 0, height = 0;
};

enum class ResampleMode {
    Fast,       // the production path
    Reference,  // plain scalar code; Fast must equal it byte for byte
};

// A RowSink that scales the rows it receives into rect of dst, composited source-over what dst
// holds. The delivered source size (announced in Begin) may be a reduction of the image: the rect
// always receives the whole picture. Works premultiplied internally so that transparent pixels
// never bleed their colour; keeps only a ring of rows, not the whole source. A source that lands
// at its own size on whole pixels is copied, not filtered (the Fast mode only).
// A blank dst (Pixels::blank) gets its zeros only where the drawing does not cover it with opaque
// pixels, and is written whole when the sink ends, whether the drawing finished or not.
class ScaleSink final : public RowSink {
public:
    ScaleSink(Pixels& dst, DestRect rect, ResampleMode mode = ResampleMode::Fast);
    ~ScaleSink() override;
    Status Begin(int width, int height, bool hasAlpha) override;
    Status Row(const std::uint8_t* bgra) override;
    Status Finish() override;

    struct State;

private:
    // Makes dst row y ready to be written: the blank rows above it and, unless the write covers
    // the drawn span of the row with opaque pixels, the row itself become transparent black.
    void Unblank(int y, bool spanOverwritten);
    void CopyRow(int y, const std::uint8_t* bgra);

    Pixels& dst_;
    DestRect rect_;
    ResampleMode mode_;
    std::unique_ptr<State> state_;
    int blankFrom_ = 0;  // first dst row still blank (when dst is blank)
};

// Scales a whole buffer: feeds src through a ScaleSink.
Status Resample(const Pixels& src, Pixels& dst, DestRect rect,
                ResampleMode mode = ResampleMode::Fast);

}  // namespace pictavo::imaging
