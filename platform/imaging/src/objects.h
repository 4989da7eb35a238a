// The objects behind the flat interface's handles.
#pragma once

#include <memory>
#include <new>
#include <string>

#include "codec.h"
#include "error.h"
#include "pixel_fill.h"

namespace pictavo::imaging {

// What an image is: a file opened for lazy decoding, or pixels in memory. Shared between the
// image handle and any drawing context on it, so that either may be released first.
struct ImageCore {
    ImageInfo info;
    PropertyList properties;
    std::unique_ptr<Decoder> decoder;  // set for an image loaded from a file
    Pixels pixels;                     // a bitmap's pixels; a loaded image's once materialised
    // A turn asked of a loaded image before its pixels were decoded: applied as they are. info
    // already has the turned size.
    RotateFlipType pendingTurn = RotateNoneFlipNone;
    // A drawing into pixels still under way on its own thread. Declared after pixels, so it is
    // stopped and joined before they go. Nothing reads or changes pixels before Settle(), except
    // an encoder that waits for each row through the fill.
    std::unique_ptr<PixelFill> fill;

    // Waits for a drawing under way to end; its failure, if any, is this call's (once), and is
    // kept for a flush.
    Status Settle();
    // How the last drawing that went on after its draw failed, for GdipFlush (Ok: none did).
    Status lateFailure = Ok;
    std::string lateDetail;
    // Makes pixels hold the full-size picture (decodes a loaded image once). A blank bitmap
    // stays blank: a drawing onto it writes its zeros only where it needs them.
    Status Decode();
    // Decode(), and the zeros of a blank bitmap written: the pixels are there to be read.
    Status Materialize();
    // Turns the picture: the pixels at once when they are there, else as they are decoded.
    Status RotateFlip(RotateFlipType turn);
};

class ImageObject final : public GpBitmap {
public:
    explicit ImageObject(std::shared_ptr<ImageCore> core) : core_(std::move(core)) {}
    const std::shared_ptr<ImageCore>& core() const { return core_; }

private:
    std::shared_ptr<ImageCore> core_;
};

class GraphicsObject final : public GpGraphics {
public:
    explicit GraphicsObject(std::shared_ptr<ImageCore> target) : target_(std::move(target)) {}
    const std::shared_ptr<ImageCore>& target() const { return target_; }

private:
    std::shared_ptr<ImageCore> target_;
};

inline ImageCore* CoreOf(GpImage* image) {
    auto* object = dynamic_cast<ImageObject*>(image);
    return object ? object->core().get() : nullptr;
}

// Runs an interface call: clears the thread's detail, turns exceptions into statuses.
template <typename F>
Status Guarded(F&& body) noexcept {
    try {
        ClearError();
        return body();
    } catch (const std::bad_alloc&) {
        return Fail(OutOfMemory, "out of memory");
    } catch (...) {
        return Fail(GenericError, "unexpected internal failure");
    }
}

bool ServiceStarted();

}  // namespace pictavo::imaging
