// The flat interface: drawing contexts, and drawing an image scaled into a bitmap.
#include <cmath>
#include <cstring>
#include <memory>

#include "objects.h"
#include "resample.h"
#include "turn.h"

using namespace pictavo::imaging;

namespace {

bool FiniteRect(REAL x, REAL y, REAL w, REAL h) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
}

}  // namespace

Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    return Guarded([&] {
        auto* object = dynamic_cast<ImageObject*>(image);
        if (!object || !graphics) return Fail(InvalidParameter, "null argument");
        if (Status s = object->core()->Decode(); s != Ok) return s;
        *graphics = std::make_unique<GraphicsObject>(object->core()).release();
        return Ok;
    });
}

Status GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width,
                         REAL height) {
    return Guarded([&] {
        auto* context = dynamic_cast<GraphicsObject*>(graphics);
        ImageCore* source = CoreOf(image);
        if (!context || !source) return Fail(InvalidParameter, "null argument");
        if (!FiniteRect(x, y, width, height)) return Fail(InvalidParameter, "rectangle not finite");
        if (width <= 0 || height <= 0) return Ok;  // nothing to draw
        // A drawing still under way on either side ends first.
        if (Status s = context->target()->Settle(); s != Ok) return s;
        if (Status s = source->Settle(); s != Ok) return s;
        Pixels& target = context->target()->pixels;
        const DestRect rect{x, y, width, height};
        if (source == context->target().get()) {
            // Drawing an image onto itself reads from a copy.
            target.EnsureWritten();
            Pixels copy;
            if (Status s =
                    Pixels::Allocate(target.width, target.height, copy, Pixels::Fill::Overwrite);
                s != Ok)
                return s;
            std::memcpy(copy.data.get(), target.data.get(), target.stride * target.height);
            copy.opaque = target.opaque;
            return Resample(copy, target, rect);
        }
        if (!source->pixels.Empty()) {
            source->pixels.EnsureWritten();
            return Resample(source->pixels, target, rect);
        }
        if (!source->decoder) return Fail(WrongState, "image has no pixels");
        // Let the decoder reduce as far as the rectangle allows (JPEG DCT scaling); a rectangle
        // as large as the picture on either side needs the full size.
        const double needW = std::ceil(static_cast<double>(width));
        const double needH = std::ceil(static_cast<double>(height));
        const bool full = needW >= source->info.width || needH >= source->info.height;
        const int minW = full ? 0 : static_cast<int>(needW);
        const int minH = full ? 0 : static_cast<int>(needH);
        if (source->pendingTurn == RotateNoneFlipNone) {
            if (full && x == 0 && y == 0 && width == source->info.width &&
                height == source->info.height && target.width == source->info.width &&
                target.height == source->info.height && ProcessorToSpare()) {
                // The picture covers the bitmap at its own size: it is decoded on the bitmap's
                // own thread beside us, and a save can encode the rows as they come. A damaged
                // file then fails whatever reads the bitmap next (a save, a pixel read, a
                // flush) rather than this draw. A bitmap nobody has drawn on yet lends its
                // memory to the decoder meanwhile.
                RowMemory frame;
                const bool fresh = target.blank && target.zeroed;
                if (target.blank && target.data.get_deleter().largeBlock > 0) {
                    frame = {target.data.get(), target.data.get_deleter().largeBlock, target.stride,
                             target.height, target.zeroed};
                    target.zeroed = false;
                }
                std::unique_ptr<PendingRows> rest;
                if (Status s = source->decoder->DecodeApart(frame.data ? &frame : nullptr, rest);
                    s != Ok)
                    return s;
                if (rest) {
                    context->target()->fill = std::make_unique<PixelFill>(
                        std::move(rest), target, !source->info.hasAlpha, fresh);
                    return Ok;
                }
            }
            ScaleSink sink(target, rect);
            return source->decoder->Decode(minW, minH, sink);
        }
        // A turned picture is turned at the size the decoder delivers, before it is scaled: the
        // decoder sees the rectangle's sides as they lie in the file.
        Pixels turned;
        TurnSink sink(source->pendingTurn, turned);
        const bool swap = SwapsSides(source->pendingTurn);
        if (Status s = source->decoder->Decode(swap ? minH : minW, swap ? minW : minH, sink);
            s != Ok)
            return s;
        return Resample(turned, target, rect);
    });
}

Status GdipFlush(GpGraphics* graphics, FlushIntention intention) {
    return Guarded([&] {
        auto* context = dynamic_cast<GraphicsObject*>(graphics);
        if (!context) return Fail(InvalidParameter, "null argument");
        // Nothing is queued: a drawing under way is already started.
        if (intention != FlushIntentionSync) return Ok;
        ImageCore& target = *context->target();
        (void)target.Settle();  // a failure is kept in lateFailure
        const Status failed = target.lateFailure;
        if (failed == Ok) return Ok;
        target.lateFailure = Ok;
        return Fail(failed, std::move(target.lateDetail));
    });
}

Status GdipDeleteGraphics(GpGraphics* graphics) {
    return Guarded([&] {
        if (!graphics) return Fail(InvalidParameter, "null handle");
        std::unique_ptr<GpGraphics> owned(graphics);
        return Ok;
    });
}
