// The flat interface: start-up, drawing, the encoder list, saving.
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "atomic_file.h"
#include "objects.h"
#include "path.h"
#include "resample.h"

using namespace pictavo::imaging;

namespace {
// Startups minus shutdowns. The service counts as started while this is above zero.
std::atomic<int> g_startCount{0};

// Bytes of a zero-terminated UTF-16 string, including the terminator.
std::size_t WideBytes(const char16_t* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return (n + 1) * sizeof(WCHAR);
}

// The signatures the encoder records advertise: patterns with all-ones masks.
struct Signature {
    const char* name;
    std::vector<std::vector<BYTE>> patterns;
};
// One entry per encoder, in the order of Encoders().
const Signature& SignatureOf(std::size_t index) {
    static const Signature kSignatures[] = {
        {"bmp", {{'B', 'M'}}},
        {"jpeg", {{0xFF, 0xD8}}},
        {"gif", {{'G', 'I', 'F', '8', '9', 'a'}, {'G', 'I', 'F', '8', '7', 'a'}}},
        {"tiff", {{'I', 'I', 0x2A, 0x00}, {'M', 'M', 0x00, 0x2A}}},
        {"png", {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}}},
    };
    return kSignatures[index];
}

// Records, four strings each, and every pattern counted twice (pattern plus mask).
std::size_t EncoderBlockBytes() {
    std::size_t bytes = Encoders().size() * sizeof(ImageCodecInfo);
    for (std::size_t i = 0; i < Encoders().size(); ++i) {
        const EncoderEntry& e = Encoders()[i];
        bytes += WideBytes(e.codecName) + WideBytes(e.formatDescription) +
                 WideBytes(e.filenameExtension) + WideBytes(e.mimeType);
        for (const auto& p : SignatureOf(i).patterns) bytes += 2 * p.size();
    }
    return bytes;
}

// Rejects NaN and infinity in any of the four values.
bool FiniteRect(REAL x, REAL y, REAL w, REAL h) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
}

// No parameters keeps the defaults. Only a single Long quality value for the JPEG encoder is
// accepted; any other parameter fails the whole save before any file is opened.
Status ReadOptions(const EncoderEntry& encoder, const EncoderParameters* params,
                   EncodeOptions& options) {
    if (!params) return Ok;
    for (UINT i = 0; i < params->Count; ++i) {
        const EncoderParameter& p = params->Parameter[i];
        // JPEG is recognised by its MIME type.
        const bool isJpeg = std::u16string_view(encoder.mimeType) == u"image/jpeg";
        if (isJpeg && p.Guid == EncoderQuality && p.Type == EncoderParameterValueTypeLong &&
            p.NumberOfValues == 1 && p.Value) {
            ULONG q = 0;
            // Copied bytewise, so Value need not be aligned for ULONG.
            std::memcpy(&q, p.Value, sizeof q);
            // 0 to 100 is accepted; 101 is refused.
            if (q > 100) return Fail(InvalidParameter, "JPEG quality above 100");
            options.jpegQuality = static_cast<int>(q);
            continue;
        }
        return Fail(InvalidParameter, "encoder parameter not supported");
    }
    return Ok;
}

}  // namespace

namespace pictavo::imaging {
bool ServiceStarted() {
    // Acquire pairs this read with the updates made by startup and shutdown.
    return g_startCount.load(std::memory_order_acquire) > 0;
}
}  // namespace pictavo::imaging

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) {
    return Guarded([&] {
        if (!token || !input) return Fail(InvalidParameter, "null argument");
        if (input->GdiplusVersion != 1)
            return Fail(UnsupportedGdiplusVersion, "only version 1 is provided");
        // Suppressing the background thread requires an output record.
        if (input->SuppressBackgroundThread && !output)
            return Fail(InvalidParameter, "output record required");
        if (output) {
            output->NotificationHook = nullptr;
            output->NotificationUnhook = nullptr;
        }
        *token = static_cast<ULONG_PTR>(g_startCount.fetch_add(1) + 1);
        return Ok;
    });
}

// The token is ignored; each call removes one startup. On a failed exchange, compare_exchange_weak
// reloads n, and the loop stops at zero, so extra shutdowns never make the count negative.
void GdiplusShutdown(ULONG_PTR /*token*/) {
    int n = g_startCount.load();
    while (n > 0 && !g_startCount.compare_exchange_weak(n, n - 1)) {
    }
}

Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    return Guarded([&] {
        auto* object = dynamic_cast<ImageObject*>(image);
        if (!object || !graphics) return Fail(InvalidParameter, "null argument");
        // The target must have written pixels before anything draws into it.
        if (Status s = object->core()->Materialize(); s != Ok) return s;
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
        // An empty or inverted rectangle draws nothing and succeeds.
        if (width <= 0 || height <= 0) return Ok;  // nothing to draw
        Pixels& target = context->target()->pixels;
        const DestRect rect{x, y, width, height};
        // Resample would otherwise read pixels that it is overwriting.
        if (source == context->target().get()) {
            // Drawing an image onto itself reads from a copy.
            Pixels copy;
            if (Status s = Pixels::Allocate(target.width, target.height, copy); s != Ok) return s;
            std::memcpy(copy.data.get(), target.data.get(), target.stride * target.height);
            return Resample(copy, target, rect);
        }
        // An image with pixels is resampled straight into the rectangle.
        if (!source->pixels.Empty()) return Resample(source->pixels, target, rect);
        if (!source->decoder) return Fail(WrongState, "image has no pixels");
        // Let the decoder reduce as far as the rectangle allows (JPEG DCT scaling); a rectangle
        // as large as the picture on either side needs the full size.
        const double needW = std::ceil(static_cast<double>(width));
        const double needH = std::ceil(static_cast<double>(height));
        // For example, a 1000×800 picture drawn at 250.4×200 asks for at least 251×200. A
        // rectangle 1000 wide needs the full size, which is asked for with 0×0.
        const bool full = needW >= source->info.width || needH >= source->info.height;
        // The rows go through the sink into rect on target, never into source->pixels, so the
        // source stays undecoded after the draw.
        ScaleSink sink(target, rect);
        return source->decoder->Decode(full ? 0 : static_cast<int>(needW),
                                       full ? 0 : static_cast<int>(needH), sink);
    });
}

Status GdipDeleteGraphics(GpGraphics* graphics) {
    return Guarded([&] {
        if (!graphics) return Fail(InvalidParameter, "null handle");
        // The context is deleted when owned leaves scope.
        std::unique_ptr<GpGraphics> owned(graphics);
        return Ok;
    });
}

Status GdipGetImageEncodersSize(UINT* numEncoders, UINT* size) {
    return Guarded([&] {
        if (!numEncoders || !size) return Fail(InvalidParameter, "null argument");
        *numEncoders = static_cast<UINT>(Encoders().size());
        *size = static_cast<UINT>(EncoderBlockBytes());
        return Ok;
    });
}

// One block: the records, then their strings and signature bytes.
Status GdipGetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders) {
    return Guarded([&] {
        if (!encoders) return Fail(InvalidParameter, "null argument");
        // Exact values from GdipGetImageEncodersSize are required.
        if (numEncoders != Encoders().size() || size != EncoderBlockBytes())
            return Fail(InvalidParameter, "count or size does not match the encoder list");
        // Strings and signatures are packed behind the records, inside the caller's block.
        auto* cursor = reinterpret_cast<BYTE*>(encoders + Encoders().size());
        auto putString = [&cursor](const char16_t* s) {
            const std::size_t bytes = WideBytes(s);
            std::memcpy(cursor, s, bytes);
            const auto* placed = reinterpret_cast<const WCHAR*>(cursor);
            cursor += bytes;
            return placed;
        };
        for (std::size_t i = 0; i < Encoders().size(); ++i) {
            const EncoderEntry& e = Encoders()[i];
            ImageCodecInfo& info = encoders[i];
            info.Clsid = e.clsid;
            info.FormatID = e.formatId;
            info.CodecName = putString(e.codecName);
            info.DllName = nullptr;
            info.FormatDescription = putString(e.formatDescription);
            info.FilenameExtension = putString(e.filenameExtension);
            info.MimeType = putString(e.mimeType);
            info.Flags = ImageCodecFlagsEncoder | ImageCodecFlagsDecoder |
                         ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;
            info.Version = 1;
            const Signature& sig = SignatureOf(i);
            info.SigCount = static_cast<DWORD>(sig.patterns.size());
            // Each entry's patterns share one length.
            info.SigSize = static_cast<DWORD>(sig.patterns.front().size());
            info.SigPattern = cursor;
            for (const auto& p : sig.patterns) {
                std::memcpy(cursor, p.data(), p.size());
                cursor += p.size();
            }
            // One all-ones mask per pattern follows the patterns.
            info.SigMask = cursor;
            for (const auto& p : sig.patterns) {
                std::memset(cursor, 0xFF, p.size());
                cursor += p.size();
            }
        }
        return Ok;
    });
}

// Cheap checks come first: the encoder, its options and the path are all resolved before
// Materialize decodes. The output goes through AtomicFile: it is abandoned if encoding fails and
// committed only after a successful encode.
Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !filename || !clsidEncoder) return Fail(InvalidParameter, "null argument");
        const EncoderEntry* encoder = FindEncoder(*clsidEncoder);
        if (!encoder) return Fail(UnknownImageFormat, "no encoder with that class id");
        EncodeOptions options;
        // The resolution comes from the image info; ReadOptions then changes only the JPEG
        // quality.
        options.dpiX = core->info.dpiX;
        options.dpiY = core->info.dpiY;
        if (Status s = ReadOptions(*encoder, encoderParams, options); s != Ok) return s;
        const auto path = WidePathToNative(filename);
        if (!path) return Fail(InvalidParameter, "the file name cannot be represented");
        if (Status s = core->Materialize(); s != Ok) return s;
        AtomicFile file;
        if (Status s = file.Open(*path); s != Ok) return s;
        if (Status s = encoder->encode(core->pixels, core->properties, options, file.Stream());
            s != Ok) {
            file.Abandon();
            return FailIfUnset(s, "the encoder failed");
        }
        return file.Commit();
    });
}

// A null folder does nothing.
void ImagingRemoveStaleTemporaries(const char* folder) {
    if (folder) RemoveStaleTemporaries(folder);
}
