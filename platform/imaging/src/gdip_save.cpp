// The flat interface: saving an image through an encoder into a file that is replaced only when
// complete.
#include <cstring>
#include <string_view>

#include "atomic_file.h"
#include "objects.h"
#include "path.h"

using namespace pictavo::imaging;

namespace {

// Accepts only one kind of parameter: a single Long JPEG quality for the JPEG encoder. Any other
// parameter, or any parameter given to another encoder, fails the whole save. A null list keeps
// the defaults.
Status ReadOptions(const EncoderEntry& encoder, const EncoderParameters* params,
                   EncodeOptions& options) {
    if (!params) return Ok;
    for (UINT i = 0; i < params->Count; ++i) {
        const EncoderParameter& p = params->Parameter[i];
        const bool isJpeg = std::u16string_view(encoder.mimeType) == u"image/jpeg";
        if (isJpeg && p.Guid == EncoderQuality && p.Type == EncoderParameterValueTypeLong &&
            p.NumberOfValues == 1 && p.Value) {
            ULONG q = 0;
            // Value is untyped, so its bytes are copied out rather than read through a cast
            // pointer, and no alignment is assumed.
            std::memcpy(&q, p.Value, sizeof q);
            // q is unsigned, so 0 through 100 pass; 101 fails.
            if (q > 100) return Fail(InvalidParameter, "JPEG quality above 100");
            options.jpegQuality = static_cast<int>(q);
            continue;
        }
        return Fail(InvalidParameter, "encoder parameter not supported");
    }
    return Ok;
}

}  // namespace

Status GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !filename || !clsidEncoder) return Fail(InvalidParameter, "null argument");
        const EncoderEntry* encoder = FindEncoder(*clsidEncoder);
        if (!encoder) return Fail(UnknownImageFormat, "no encoder with that class id");
        EncodeOptions options;
        // The image's resolution is the default, and encoder parameters may only add a quality on
        // top of it.
        options.dpiX = core->info.dpiX;
        options.dpiY = core->info.dpiY;
        if (Status s = ReadOptions(*encoder, encoderParams, options); s != Ok) return s;
        const auto path = WidePathToNative(filename);
        if (!path) return Fail(InvalidParameter, "the file name cannot be represented");
        // An encoder that reads rows in order starts while a drawing still makes them.
        const bool overlap = core->fill && encoder->readsRowsInOrder;
        // With overlap the encoder takes rows from the fill as the drawing makes them; otherwise
        // the pixels are made complete before encoding starts.
        if (overlap) {
            options.arriving = core->fill.get();
        } else if (Status s = core->Materialize(); s != Ok) {
            return s;
        }
        // The encoder writes to the file's stream; only Commit puts it in place of the target, and
        // every failure below Abandons it.
        AtomicFile file;
        if (Status s = file.Open(*path); s != Ok) return s;
        const Status encoded =
            encoder->encode(core->pixels, core->properties, options, file.Stream());
        // A drawing that failed part way fails the save, whatever the encoder made of it.
        if (Status s = overlap ? core->Settle() : Ok; s != Ok) {
            file.Abandon();
            return s;
        }
        if (encoded != Ok) {
            file.Abandon();
            return FailIfUnset(encoded, "the encoder failed");
        }
        return file.Commit();
    });
}

void ImagingRemoveStaleTemporaries(const char* folder) {
    // A null folder does nothing.
    if (folder) RemoveStaleTemporaries(folder);
}
