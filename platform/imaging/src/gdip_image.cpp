// The flat interface: images, bitmaps, property items.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "objects.h"
#include "path.h"
#include "turn.h"

using namespace pictavo::imaging;

namespace pictavo::imaging {

// Waits for a background fill to finish. A failure is stored in lateFailure and lateDetail so that
// a later flush can still report it, and it is also returned. The fill is dropped in both cases,
// so a second call returns Ok.
Status ImageCore::Settle() {
    if (!fill) return Ok;
    const Status status = fill->Join();
    if (status == Ok) {
        fill.reset();
        return Ok;
    }
    lateFailure = status;
    lateDetail = fill->Detail();
    fill.reset();
    return Fail(status, "the picture could not be drawn: " + lateDetail);
}

// Gives the image full-size pixels. It settles any fill first, and returns at once if pixels
// already exist or there is nothing to decode from.
Status ImageCore::Decode() {
    if (Status s = Settle(); s != Ok) return s;
    // Pixels present gives Ok. No pixels and no decoder gives WrongState.
    if (!pixels.Empty() || !decoder)
        return pixels.Empty() ? Fail(WrongState, "image has no pixels") : Ok;
    // Decoding goes into a local first, so a failed decode leaves pixels empty and pendingTurn
    // intact.
    Pixels decoded;
    // A deferred turn is applied while decoding. pendingTurn is cleared afterwards, because the
    // pixels then already show it.
    if (pendingTurn != RotateNoneFlipNone) {
        TurnSink sink(pendingTurn, decoded);
        if (Status s = decoder->Decode(0, 0, sink); s != Ok) return s;
    } else {
        CollectSink sink(decoded);
        if (Status s = decoder->Decode(0, 0, sink); s != Ok) return s;
    }
    pixels = std::move(decoded);
    pendingTurn = RotateNoneFlipNone;
    return Ok;
}

// Only values 0 to 7 are turns. An undecoded image does not decode here: the turn is composed into
// pendingTurn and takes effect at the next decode.
Status ImageCore::RotateFlip(RotateFlipType turn) {
    if (static_cast<int>(turn) < 0 || static_cast<int>(turn) > 7)
        return Fail(InvalidParameter, "not a kind of turn");
    if (Status s = Settle(); s != Ok) return s;
    if (pixels.Empty()) {
        if (!decoder) return Fail(WrongState, "image has no pixels");
        pendingTurn = Compose(pendingTurn, turn);
    } else {
        // As with every pixel read here, EnsureWritten runs before Turn reads the pixels.
        pixels.EnsureWritten();
        Pixels turned;
        if (Status s = Turn(pixels, turn, turned); s != Ok) return s;
        pixels = std::move(turned);
    }
    // The reported sides follow the turn on both branches. For example, 640×480 reads as 480×640
    // after a turn that swaps sides, even while the pixels are still undecoded.
    if (SwapsSides(turn)) std::swap(info.width, info.height);
    return Ok;
}

// Used before pixels are read or written directly: the pixel calls, saving and graphics contexts.
// After it returns Ok, pixels is non-empty and written.
Status ImageCore::Materialize() {
    if (Status s = Decode(); s != Ok) return s;
    pixels.EnsureWritten();
    return Ok;
}

}  // namespace pictavo::imaging

namespace {

// Property values larger than this are refused when set: no format holds more in one item.
constexpr std::size_t kMaxPropertyBytes = std::size_t{1} << 26;

// Only loading and bitmap creation check this; the other calls work on existing objects without
// it.
Status Started() {
    return ServiceStarted() ? Ok
                            : Fail(GdiplusNotInitialized, "the imaging service is not started");
}

// One record plus its value bytes, e.g. a 10-byte value needs sizeof(PropertyItem) + 10.
std::size_t ItemRecordBytes(const Property& p) {
    return sizeof(PropertyItem) + p.value.size();
}

// Writes one record at *record, its value at *values, advancing the value cursor.
void FillItem(const Property& p, PropertyItem* record, BYTE*& values) {
    record->id = p.id;
    record->length = static_cast<ULONG>(p.value.size());
    record->type = p.type;
    // An empty value gets a null pointer and moves the cursor by zero, so the next value starts at
    // the same place.
    record->value = p.value.empty() ? nullptr : values;
    if (!p.value.empty()) std::memcpy(values, p.value.data(), p.value.size());
    values += p.value.size();
}

}  // namespace

// Opening reads the size, properties and decoder without decoding pixels. The pixels stay empty
// until something calls Decode.
Status GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
    return Guarded([&] {
        if (!filename || !image) return Fail(InvalidParameter, "no file name or no result slot");
        if (Status s = Started(); s != Ok) return s;
        const auto path = WidePathToNative(filename);
        if (!path) return Fail(InvalidParameter, "the file name cannot be represented");
        OpenedImage opened;
        if (Status s = OpenImageFile(*path, opened); s != Ok) return s;
        auto core = std::make_shared<ImageCore>();
        core->info = opened.info;
        core->properties = std::move(opened.properties);
        core->decoder = std::move(opened.decoder);
        *image = std::make_unique<ImageObject>(std::move(core)).release();
        return Ok;
    });
}

// Reads info.width, which RotateFlip keeps turned, so no decoding is needed.
Status GdipGetImageWidth(GpImage* image, UINT* width) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !width) return Fail(InvalidParameter, "null argument");
        *width = static_cast<UINT>(core->info.width);
        return Ok;
    });
}

Status GdipGetImageHeight(GpImage* image, UINT* height) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !height) return Fail(InvalidParameter, "null argument");
        *height = static_cast<UINT>(core->info.height);
        return Ok;
    });
}

// Bitmaps made in memory have no decoder and report ARGB. A loaded picture reports ARGB only if it
// has alpha.
Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !format) return Fail(InvalidParameter, "null argument");
        *format =
            (core->info.hasAlpha || !core->decoder) ? PixelFormat32bppARGB : PixelFormat24bppRGB;
        return Ok;
    });
}

Status GdipImageRotateFlip(GpImage* image, RotateFlipType rfType) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core) return Fail(InvalidParameter, "null argument");
        return core->RotateFlip(rfType);
    });
}

Status GdipGetPropertyCount(GpImage* image, UINT* count) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !count) return Fail(InvalidParameter, "null argument");
        *count = static_cast<UINT>(core->properties.Size());
        return Ok;
    });
}

Status GdipGetPropertyIdList(GpImage* image, UINT count, PROPID* list) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !list) return Fail(InvalidParameter, "null argument");
        const auto items = core->properties.Items();
        // The count must equal the number of items exactly, as returned by GdipGetPropertyCount.
        if (count != items.size()) return Fail(InvalidParameter, "count does not match");
        for (std::size_t i = 0; i < items.size(); ++i) list[i] = items[i].id;
        return Ok;
    });
}

Status GdipGetPropertyItemSize(GpImage* image, PROPID id, UINT* size) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !size) return Fail(InvalidParameter, "null argument");
        const Property* p = core->properties.Find(id);
        if (!p) return Fail(PropertyNotFound, "no such property");
        *size = static_cast<UINT>(ItemRecordBytes(*p));
        return Ok;
    });
}

Status GdipGetPropertyItem(GpImage* image, PROPID id, UINT size, PropertyItem* buffer) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !buffer) return Fail(InvalidParameter, "null argument");
        const Property* p = core->properties.Find(id);
        if (!p) return Fail(PropertyNotFound, "no such property");
        if (size != ItemRecordBytes(*p)) return Fail(InvalidParameter, "size does not match");
        // buffer + 1 is the first byte past the record, so the value sits directly behind it. This
        // is the layout that GdipGetPropertyItemSize sized.
        BYTE* values = reinterpret_cast<BYTE*>(buffer + 1);
        FillItem(*p, buffer, values);
        return Ok;
    });
}

Status GdipGetPropertySize(GpImage* image, UINT* totalBufferSize, UINT* numProperties) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !totalBufferSize || !numProperties)
            return Fail(InvalidParameter, "null argument");
        // Summed in 64 bits, so the check below catches totals that do not fit the UINT result.
        std::uint64_t total = 0;
        for (const Property& p : core->properties.Items()) total += ItemRecordBytes(p);
        if (total > UINT32_MAX) return Fail(ValueOverflow, "property items too large");
        *totalBufferSize = static_cast<UINT>(total);
        *numProperties = static_cast<UINT>(core->properties.Size());
        return Ok;
    });
}

// One block: the records, then every value packed behind them in record order.
Status GdipGetAllPropertyItems(GpImage* image, UINT totalBufferSize, UINT numProperties,
                               PropertyItem* allItems) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !allItems) return Fail(InvalidParameter, "null argument");
        const auto items = core->properties.Items();
        std::uint64_t total = 0;
        for (const Property& p : items) total += ItemRecordBytes(p);
        // Both values must match exactly, as GdipGetPropertySize reports them.
        if (numProperties != items.size() || totalBufferSize != total)
            return Fail(InvalidParameter, "size or count does not match the image's items");
        // All records come first. FillItem then packs each value behind them in record order,
        // advancing values.
        BYTE* values = reinterpret_cast<BYTE*>(allItems + items.size());
        for (std::size_t i = 0; i < items.size(); ++i) FillItem(items[i], &allItems[i], values);
        return Ok;
    });
}

Status GdipSetPropertyItem(GpImage* image, const PropertyItem* item) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core || !item) return Fail(InvalidParameter, "null argument");
        // The element size comes from the type, and 0 means an unknown type. For example, a length
        // of 6 with 4-byte elements is refused as a partial element.
        const std::size_t unit = PropertyTypeSize(item->type);
        if (unit == 0) return Fail(InvalidParameter, "unknown property type");
        if (item->length % unit != 0) return Fail(InvalidParameter, "length is not whole elements");
        if (item->length > 0 && !item->value) return Fail(InvalidParameter, "no value");
        // 1 << 26 is 67,108,864 bytes.
        if (item->length > kMaxPropertyBytes)
            return Fail(ValueOverflow, "property value too large");
        Property p{item->id, item->type, {}};
        const auto* bytes = static_cast<const BYTE*>(item->value);
        // The value is copied, so the caller's buffer is not used after this call.
        if (item->length > 0) p.value.assign(bytes, bytes + item->length);
        core->properties.Set(std::move(p));
        return Ok;
    });
}

Status GdipRemovePropertyItem(GpImage* image, PROPID id) {
    return Guarded([&] {
        ImageCore* core = CoreOf(image);
        if (!core) return Fail(InvalidParameter, "null argument");
        // Remove reports false when no item has this id.
        return core->properties.Remove(id) ? Ok : Fail(PropertyNotFound, "no such property");
    });
}

Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap) {
    return Guarded([&] {
        if (!bitmap) return Fail(InvalidParameter, "no result slot");
        if (Status s = Started(); s != Ok) return s;
        // Checked before allocation: sides must be positive.
        if (width <= 0 || height <= 0) return Fail(InvalidParameter, "a side of 0 or less");
        if (format != PixelFormat32bppARGB)
            return Fail(NotImplemented, "only 32-bit ARGB bitmaps are made");
        // The pixels are always allocated here, never placed over caller memory.
        if (scan0 || stride != 0)
            return Fail(NotImplemented, "bitmaps over caller memory are not made");
        auto core = std::make_shared<ImageCore>();
        // Usually drawn over whole by an opaque picture next: zeros written now would be lost.
        if (Status s = Pixels::Allocate(width, height, core->pixels, Pixels::Fill::Deferred);
            s != Ok)
            return s;
        // The sides are recorded in info, which the width and height calls read.
        core->info.width = width;
        core->info.height = height;
        core->info.hasAlpha = true;
        *bitmap = std::make_unique<ImageObject>(std::move(core)).release();
        return Ok;
    });
}

Status GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
    return Guarded([&] {
        ImageCore* core = CoreOf(bitmap);
        if (!core || !color) return Fail(InvalidParameter, "null argument");
        if (Status s = core->Materialize(); s != Ok) return s;
        if (x < 0 || y < 0 || x >= core->pixels.width || y >= core->pixels.height)
            return Fail(InvalidParameter, "outside the bitmap");
        // Each pixel is 4 bytes, so x = 3 starts at byte 12 of row y.
        std::memcpy(color, core->pixels.Row(y) + 4 * x, 4);
        return Ok;
    });
}

Status GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color) {
    return Guarded([&] {
        ImageCore* core = CoreOf(bitmap);
        if (!core) return Fail(InvalidParameter, "null argument");
        if (Status s = core->Materialize(); s != Ok) return s;
        if (x < 0 || y < 0 || x >= core->pixels.width || y >= core->pixels.height)
            return Fail(InvalidParameter, "outside the bitmap");
        std::memcpy(core->pixels.Row(y) + 4 * x, &color, 4);
        // The top byte is alpha. Any alpha other than 255 clears opaque, and nothing here sets it
        // back.
        if (color >> 24 != 255) core->pixels.opaque = false;
        return Ok;
    });
}

Status GdipDisposeImage(GpImage* image) {
    return Guarded([&] {
        if (!image) return Fail(InvalidParameter, "null handle");
        // The unique_ptr deletes the object at the end of this scope.
        std::unique_ptr<GpImage> owned(image);
        return Ok;
    });
}

// Blocks from here are released with GdipFree.
void* GdipAlloc(std::size_t size) {
    return std::malloc(size);
}

void GdipFree(void* ptr) {
    std::free(ptr);
}

// Points into the string that LastError returns, and stays valid only while that string is
// unchanged.
const char* ImagingLastErrorDetail() {
    return LastError().c_str();
}
