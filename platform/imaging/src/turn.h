// Turning pictures by quarter turns and mirrors (the eight kinds of RotateFlipType).
#pragma once

#include "pixels.h"

namespace pictavo::imaging {

// True for the kinds that swap width and height.
bool SwapsSides(RotateFlipType turn);

// The single turn that does first, then then.
RotateFlipType Compose(RotateFlipType first, RotateFlipType then);

// A sink that stores the rows it receives into out, turned: out gets the turned size. Each row
// lands in its place as it arrives, so no unturned copy of the picture is ever held.
class TurnSink final : public RowSink {
public:
    TurnSink(RotateFlipType turn, Pixels& out) : turn_(turn), out_(out) {}
    Status Begin(int width, int height, bool hasAlpha) override;
    Status Row(const std::uint8_t* bgra) override;
    Status Finish() override;
    // What the decoder announced.
    bool HasAlpha() const { return hasAlpha_; }

private:
    RotateFlipType turn_;
    Pixels& out_;
    int width_ = 0, height_ = 0, next_ = 0;
    bool hasAlpha_ = true;
    // Where source pixel (x, y) lands: origin_ + x * stepX_ + y * stepY_, in bytes.
    std::ptrdiff_t origin_ = 0, stepX_ = 0, stepY_ = 0;
};

// dst = src turned; src's pixels must all be written (no zeros pending). Opacity known of src is
// known of dst.
Status Turn(const Pixels& src, RotateFlipType turn, Pixels& dst);

}  // namespace pictavo::imaging
