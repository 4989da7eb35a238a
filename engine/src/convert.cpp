#include "engine/convert.h"

#include <new>
#include <stdexcept>
#include <string>

#include "platform/base/file.h"
#include "platform/base/mbstring.h"
#include "platform/base/msgbox.h"

namespace {

// Owners of the service's handles, so that every path out of a call releases them.
struct ImageDeleter {
    void operator()(GpImage* image) const { GdipDisposeImage(image); }
};
struct GraphicsDeleter {
    void operator()(GpGraphics* graphics) const { GdipDeleteGraphics(graphics); }
};
using ImagePtr = std::unique_ptr<GpImage, ImageDeleter>;
using GraphicsPtr = std::unique_ptr<GpGraphics, GraphicsDeleter>;

ImagePtr LoadImage(const WCHAR* path, Status& status) {
    GpImage* image = nullptr;
    status = GdipLoadImageFromFile(path, &image);
    return ImagePtr(status == Ok ? image : nullptr);
}

// A plain reason, then the service's own sentence when it adds something.
CString Reason(const char* plain, const char* detail = nullptr) {
    CString reason(plain);
    if (detail && *detail) {
        reason += ": ";
        reason += detail;
    }
    return reason;
}

// Why a source could not be read or decoded.
CString SourceReason(Status status) {
    const char* plain;
    switch (status) {
        case FileNotFound:
        case AccessDenied:
        case Win32Error:
            plain = "cannot read the source";
            break;
        case UnknownImageFormat:
            plain = "not an image";
            break;
        case ValueOverflow:
            plain = "image too large";
            break;
        case OutOfMemory:
            plain = "not enough memory";
            break;
        default:
            plain = "damaged image";
            break;
    }
    return Reason(plain, ImagingLastErrorDetail());
}

// Why the output could not be saved.
CString SaveReason(Status status) {
    const char* plain;
    switch (status) {
        case FileNotFound:
        case AccessDenied:
        case Win32Error:
            plain = "cannot write to the folder";
            break;
        case ValueOverflow:
            plain = "image too large";
            break;
        case OutOfMemory:
            plain = "not enough memory";
            break;
        default:
            plain = "cannot save the image";
            break;
    }
    return Reason(plain, ImagingLastErrorDetail());
}

ConvertOutcome Failure(const CString& outputPath, const CString& reason) {
    return {ConvertResult::Failed, outputPath, reason};
}

ConvertOutcome Convert(const ConvertJob& job) {
    // 1. The property items come first, before the output name and the question.
    PropertyBuffer properties;
    UINT propertyCount = 0;
    bool captured = false;
    if (job.keepExif != 0)
        captured = CapturePropertyItems(job.sourcePath, properties, propertyCount);

    // 2-4. The output name; an empty folder would put the file at the root.
    CString outputPath = OutputPathFor(job.sourcePath, job.outputDir, job.formatText);
    if (outputPath.IsEmpty()) return Failure(outputPath, "no output folder");

    // 5. Ask before an existing name is replaced.
    if (PathFileExists(outputPath)) {
        CString question;
        question.Format(kOverwriteQuestion, outputPath.GetString());
        if (MessageBox(nullptr, question, kOverwriteCaption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
            return {ConvertResult::Skipped, outputPath, CString()};
    }

    // 6. Paths for the service.
    std::unique_ptr<WCHAR[]> wideSource, wideOutput;
    if (!ToWidePath(job.sourcePath, wideSource) || !ToWidePath(outputPath, wideOutput))
        return Failure(outputPath, "the path cannot be converted");

    // 7-8. Load and measure.
    Status status;
    ImagePtr source = LoadImage(wideSource.get(), status);
    if (!source) return Failure(outputPath, SourceReason(status));
    UINT sourceWidth = 0, sourceHeight = 0;
    if (GdipGetImageWidth(source.get(), &sourceWidth) != Ok ||
        GdipGetImageHeight(source.get(), &sourceHeight) != Ok)
        return Failure(outputPath, SourceReason(GenericError));
    if (sourceWidth > INT32_MAX || sourceHeight > INT32_MAX)
        return Failure(outputPath, "image too large");

    // 9. The output size.
    int targetWidth = static_cast<int>(sourceWidth);
    int targetHeight = static_cast<int>(sourceHeight);
    if (!ComputeTargetSize(static_cast<int>(sourceWidth), static_cast<int>(sourceHeight),
                           targetWidth, targetHeight, job.size))
        return Failure(outputPath, "size too large");
    if (targetWidth <= 0 || targetHeight <= 0) {
        CString reason;
        reason.Format("target size is zero (%d x %d)", targetWidth, targetHeight);
        return Failure(outputPath, reason);
    }

    // 10-12. A new 32-bit ARGB bitmap, the whole source drawn into it with the defaults.
    GpBitmap* bitmapHandle = nullptr;
    status = GdipCreateBitmapFromScan0(targetWidth, targetHeight, 0, PixelFormat32bppARGB, nullptr,
                                       &bitmapHandle);
    ImagePtr bitmap(status == Ok ? bitmapHandle : nullptr);
    if (!bitmap)
        return Failure(outputPath,
                       SourceReason(status == ValueOverflow ? ValueOverflow : OutOfMemory));
    GpGraphics* graphicsHandle = nullptr;
    status = GdipGetImageGraphicsContext(bitmap.get(), &graphicsHandle);
    GraphicsPtr graphics(status == Ok ? graphicsHandle : nullptr);
    if (!graphics) return Failure(outputPath, Reason("cannot draw", ImagingLastErrorDetail()));
    status = GdipDrawImageRect(graphics.get(), source.get(), 0.0f, 0.0f,
                               static_cast<REAL>(targetWidth), static_cast<REAL>(targetHeight));
    // Pixels are decoded by the draw: a damaged file shows here rather than at the load.
    if (status != Ok) return Failure(outputPath, SourceReason(status));

    // 13. The encoder, by the format text itself.
    CLSID encoder{};
    bool haveEncoder = GetEncoderClsid(job.formatText, &encoder);

    // 14. The items exactly as the source held them; one the bitmap refuses is left out.
    if (job.keepExif != 0 && captured && propertyCount > 0 && properties) {
        const auto* items = reinterpret_cast<const PropertyItem*>(properties.get());
        for (UINT i = 0; i < propertyCount; ++i) GdipSetPropertyItem(bitmap.get(), &items[i]);
    }
    properties.reset();

    // 15. The save replaces the output only with a complete file.
    if (!haveEncoder) return Failure(outputPath, "no encoder for the format " + job.formatText);
    status = GdipSaveImageToFile(bitmap.get(), wideOutput.get(), &encoder, nullptr);
    if (status != Ok) return Failure(outputPath, SaveReason(status));

    // 16. The source goes first: when the output is the source itself, it was still open above.
    source.reset();
    graphics.reset();
    bitmap.reset();
    return {ConvertResult::Written, outputPath, CString()};
}

}  // namespace

ConvertOutcome ConvertFile(ConvertJob job) {
    try {
        return Convert(job);
    } catch (const std::bad_alloc&) {
        return Failure(CString(), "not enough memory");
    } catch (const std::exception& e) {
        return Failure(CString(), Reason("internal error", e.what()));
    } catch (...) {
        return Failure(CString(), "internal error");
    }
}

bool CapturePropertyItems(const CString& sourcePath, PropertyBuffer& buffer, UINT& count) {
    buffer.reset();
    count = 0;
    try {
        std::unique_ptr<WCHAR[]> widePath;
        if (!ToWidePath(sourcePath, widePath)) throw std::runtime_error("path cannot be converted");
        Status status;
        ImagePtr image = LoadImage(widePath.get(), status);
        UINT totalSize = 0, itemCount = 0;
        if (image && GdipGetPropertySize(image.get(), &totalSize, &itemCount) != Ok)
            totalSize = itemCount = 0;
        // The block is handed out even when empty; a failed allocation reads no items.
        PropertyBuffer block;
        try {
            block = std::make_unique_for_overwrite<unsigned char[]>(totalSize);
        } catch (const std::bad_alloc&) {
        }
        UINT filled = 0;
        if (block && totalSize > 0 && itemCount > 0 &&
            GdipGetAllPropertyItems(image.get(), totalSize, itemCount,
                                    reinterpret_cast<PropertyItem*>(block.get())) == Ok)
            filled = itemCount;
        buffer = std::move(block);
        count = filled;
        return true;
    } catch (...) {
        buffer.reset();
        count = 0;
        return false;
    }
}

bool GetEncoderClsid(const CString& mimeType, CLSID* clsid) {
    UINT encoderCount = 0, size = 0;
    GdipGetImageEncodersSize(&encoderCount, &size);
    if (size == 0) return false;
    // The records hold pointers: allocate in units that keep them aligned.
    if (static_cast<std::size_t>(encoderCount) * sizeof(ImageCodecInfo) > size) return false;
    std::unique_ptr<ImageCodecInfo[]> block;
    try {
        block = std::make_unique<ImageCodecInfo[]>((size + sizeof(ImageCodecInfo) - 1) /
                                                   sizeof(ImageCodecInfo));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (GdipGetImageEncoders(encoderCount, size, block.get()) != Ok) return false;
    for (UINT i = 0; i < encoderCount; ++i) {
        const WCHAR* mime = block[i].MimeType;
        if (!mime) continue;
        int bytes = WideCharToMultiByte(CP_ACP, 0, mime, -1, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) continue;
        CString narrow;
        char* out = narrow.GetBuffer(bytes);
        WideCharToMultiByte(CP_ACP, 0, mime, -1, out, bytes, nullptr, nullptr);
        narrow.ReleaseBuffer();
        if (narrow.Compare(mimeType) == 0) {
            *clsid = block[i].Clsid;
            return true;
        }
    }
    return false;
}
