#include "engine/convert.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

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

// Which side of the conversion a failed call was on: reading the source or saving the output.
enum class Side { Source, Save };

// The plain reason for a failed status, per side.
struct StatusReason {
    Status status;
    const char* source;
    const char* save;
};
constexpr StatusReason kStatusReasons[] = {
    {FileNotFound, "cannot read the source", "cannot write to the folder"},
    {AccessDenied, "cannot read the source", "cannot write to the folder"},
    {Win32Error, "cannot read the source", "cannot write to the folder"},
    {UnknownImageFormat, "not an image", "cannot save the image"},
    {ValueOverflow, "image too large", "image too large"},
    {OutOfMemory, "not enough memory", "not enough memory"},
};
// Any other status: the file's content or the encoder failed.
constexpr StatusReason kOtherStatusReason = {GenericError, "damaged image",
                                             "cannot save the image"};

CString ReasonFor(Side side, Status status) {
    const StatusReason* row = &kOtherStatusReason;
    for (const StatusReason& r : kStatusReasons) {
        if (r.status == status) {
            row = &r;
            break;
        }
    }
    return Reason(side == Side::Source ? row->source : row->save, ImagingLastErrorDetail());
}

// The turn that shows a picture stored with an Orientation value upright; none for 1 and for
// values that are no orientation.
RotateFlipType UprightTurn(UINT orientation) {
    static constexpr RotateFlipType kTurns[] = {
        RotateNoneFlipNone,  // 1: as stored
        RotateNoneFlipX,     // 2: mirrored
        Rotate180FlipNone,   // 3: upside down
        RotateNoneFlipY,     // 4: mirrored upside down
        Rotate90FlipX,       // 5: on its side, mirrored (rows are the columns)
        Rotate90FlipNone,    // 6: turned a quarter anticlockwise
        Rotate270FlipX,      // 7: on its other side, mirrored
        Rotate270FlipNone,   // 8: turned a quarter clockwise
    };
    return orientation >= 1 && orientation <= 8 ? kTurns[orientation - 1] : RotateNoneFlipNone;
}

// The image's Orientation value (a SHORT, or a LONG from a file that wrote one); 0 for none.
UINT OrientationOf(GpImage* image) {
    UINT size = 0;
    if (GdipGetPropertyItemSize(image, PropertyTagOrientation, &size) != Ok ||
        size < sizeof(PropertyItem))
        return 0;
    auto block =
        std::make_unique<PropertyItem[]>((size + sizeof(PropertyItem) - 1) / sizeof(PropertyItem));
    if (GdipGetPropertyItem(image, PropertyTagOrientation, size, block.get()) != Ok) return 0;
    const PropertyItem& item = block[0];
    const auto* value = static_cast<const unsigned char*>(item.value);
    if (item.type == PropertyTagTypeShort && item.length >= 2) return value[0] | value[1] << 8;
    if (item.type == PropertyTagTypeLong && item.length >= 4)
        return value[0] | value[1] << 8 | value[2] << 16 | static_cast<UINT>(value[3]) << 24;
    return 0;
}

ConvertOutcome Failure(const CString& outputPath, const CString& reason) {
    return {ConvertResult::Failed, outputPath, reason};
}

// A step that ends the conversion says how; an empty result lets the next step run.
using Stop = std::optional<ConvertOutcome>;

// One file's conversion, step by step, in the order Convert() calls them. The members are
// declared in the order the steps fill them, so that a conversion that stops early releases
// its handles in the reverse order of taking them.
class CConversion {
public:
    explicit CConversion(const ConvertJob& job) : m_job(job) {}

    // The property items are read before anything else (the output name, the question), from
    // the source as it is now.
    void CaptureProperties() {
        if (m_job.keepExif != 0)
            m_captured = CapturePropertyItems(m_job.sourcePath, m_properties, m_propertyCount);
    }

    // An empty output folder would put the file at the root.
    Stop NameOutput() {
        m_outputPath = OutputPathFor(m_job.sourcePath, m_job.outputDir, m_job.formatText);
        if (m_outputPath.IsEmpty()) return Failure(m_outputPath, "no output folder");
        return {};
    }

    Stop DecideToWrite(const WriteDecision& decide) {
        if (!decide(m_outputPath))
            return ConvertOutcome{ConvertResult::Skipped, m_outputPath, CString()};
        return {};
    }

    // The imaging service takes UTF-16 paths.
    Stop WidenPaths() {
        if (!ToWidePath(m_job.sourcePath, m_wideSource) || !ToWidePath(m_outputPath, m_wideOutput))
            return Failure(m_outputPath, "the path cannot be converted");
        return {};
    }

    Stop LoadSource() {
        Status status;
        m_source = LoadImage(m_wideSource.get(), status);
        if (!m_source) return Failure(m_outputPath, ReasonFor(Side::Source, status));
        if (GdipGetImageWidth(m_source.get(), &m_sourceWidth) != Ok ||
            GdipGetImageHeight(m_source.get(), &m_sourceHeight) != Ok)
            return Failure(m_outputPath, ReasonFor(Side::Source, GenericError));
        if (m_sourceWidth > INT32_MAX || m_sourceHeight > INT32_MAX)
            return Failure(m_outputPath, "image too large");
        return {};
    }

    // A picture whose Orientation tag will not be in the output (EXIF not kept, or a format
    // that holds none) is turned upright first, so that it never appears on its side, and the
    // size applies to the upright picture. When the tag is carried, viewers turn the picture:
    // it stays as stored.
    Stop TurnUprightUnlessCarried() {
        if (OrientationCarried()) return {};
        const RotateFlipType turn = UprightTurn(OrientationOf(m_source.get()));
        if (turn == RotateNoneFlipNone) return {};
        if (Status status = GdipImageRotateFlip(m_source.get(), turn); status != Ok)
            return Failure(m_outputPath, ReasonFor(Side::Source, status));
        if (GdipGetImageWidth(m_source.get(), &m_sourceWidth) != Ok ||
            GdipGetImageHeight(m_source.get(), &m_sourceHeight) != Ok)
            return Failure(m_outputPath, ReasonFor(Side::Source, GenericError));
        return {};
    }

    Stop ComputeOutputSize() {
        m_targetWidth = static_cast<int>(m_sourceWidth);
        m_targetHeight = static_cast<int>(m_sourceHeight);
        if (!ComputeTargetSize(static_cast<int>(m_sourceWidth), static_cast<int>(m_sourceHeight),
                               m_targetWidth, m_targetHeight, m_job.size))
            return Failure(m_outputPath, "size too large");
        if (m_targetWidth <= 0 || m_targetHeight <= 0) {
            CString reason;
            reason.Format("target size is zero (%d x %d)", m_targetWidth, m_targetHeight);
            return Failure(m_outputPath, reason);
        }
        return {};
    }

    // A new 32-bit ARGB bitmap of the output size, the whole source drawn into it with the
    // service's defaults.
    Stop DrawScaled() {
        GpBitmap* bitmapHandle = nullptr;
        Status status = GdipCreateBitmapFromScan0(m_targetWidth, m_targetHeight, 0,
                                                  PixelFormat32bppARGB, nullptr, &bitmapHandle);
        m_bitmap.reset(status == Ok ? bitmapHandle : nullptr);
        if (!m_bitmap)
            return Failure(
                m_outputPath,
                ReasonFor(Side::Source, status == ValueOverflow ? ValueOverflow : OutOfMemory));
        GpGraphics* graphicsHandle = nullptr;
        status = GdipGetImageGraphicsContext(m_bitmap.get(), &graphicsHandle);
        m_graphics.reset(status == Ok ? graphicsHandle : nullptr);
        if (!m_graphics)
            return Failure(m_outputPath, Reason("cannot draw", ImagingLastErrorDetail()));
        status =
            GdipDrawImageRect(m_graphics.get(), m_source.get(), 0.0f, 0.0f,
                              static_cast<REAL>(m_targetWidth), static_cast<REAL>(m_targetHeight));
        // Pixels are decoded by the draw (or beside the save, see Save): a damaged file shows
        // there rather than at the load.
        if (status != Ok) return Failure(m_outputPath, ReasonFor(Side::Source, status));
        return {};
    }

    // By the format text itself; a missing encoder is reported when the save needs it.
    void FindEncoder() { m_haveEncoder = GetEncoderClsid(m_job.formatText, &m_encoder); }

    // The items exactly as the source held them; one the bitmap refuses is left out.
    void CarryPropertiesOver() {
        if (m_job.keepExif != 0 && m_captured && m_propertyCount > 0 && m_properties) {
            const auto* items = reinterpret_cast<const PropertyItem*>(m_properties.get());
            for (UINT i = 0; i < m_propertyCount; ++i)
                GdipSetPropertyItem(m_bitmap.get(), &items[i]);
        }
        m_properties.reset();
    }

    // The save replaces the output only with a complete file.
    Stop Save() {
        if (!m_haveEncoder)
            return Failure(m_outputPath, "no encoder for the format " + m_job.formatText);
        const Status status =
            GdipSaveImageToFile(m_bitmap.get(), m_wideOutput.get(), &m_encoder, nullptr);
        if (status != Ok) {
            // A picture drawn at its own size is decoded while the save encodes it: a damaged
            // source shows here, and the drawing says so.
            const Status drawn = m_graphics ? GdipFlush(m_graphics.get(), FlushIntentionSync) : Ok;
            if (drawn != Ok) return Failure(m_outputPath, ReasonFor(Side::Source, drawn));
            return Failure(m_outputPath, ReasonFor(Side::Save, status));
        }
        return {};
    }

    // The source goes first: when the output is the source itself, it was still open until now.
    ConvertOutcome Finish() {
        m_source.reset();
        m_graphics.reset();
        m_bitmap.reset();
        return {ConvertResult::Written, m_outputPath, CString()};
    }

private:
    // The captured items hold an Orientation and go into a format that writes them.
    bool OrientationCarried() const {
        if (m_job.keepExif == 0 || !m_captured || !m_properties ||
            !FormatHoldsExif(m_job.formatText))
            return false;
        const auto* items = reinterpret_cast<const PropertyItem*>(m_properties.get());
        for (UINT i = 0; i < m_propertyCount; ++i)
            if (items[i].id == PropertyTagOrientation) return true;
        return false;
    }

    const ConvertJob& m_job;
    PropertyBuffer m_properties;
    UINT m_propertyCount = 0;
    bool m_captured = false;
    CString m_outputPath;
    std::unique_ptr<WCHAR[]> m_wideSource, m_wideOutput;
    ImagePtr m_source;
    UINT m_sourceWidth = 0, m_sourceHeight = 0;
    int m_targetWidth = 0, m_targetHeight = 0;
    ImagePtr m_bitmap;
    GraphicsPtr m_graphics;
    CLSID m_encoder{};
    bool m_haveEncoder = false;
};

ConvertOutcome Convert(const ConvertJob& job, const WriteDecision& decide) {
    CConversion conversion(job);
    conversion.CaptureProperties();
    if (Stop stop = conversion.NameOutput()) return *stop;
    if (Stop stop = conversion.DecideToWrite(decide)) return *stop;
    if (Stop stop = conversion.WidenPaths()) return *stop;
    if (Stop stop = conversion.LoadSource()) return *stop;
    if (Stop stop = conversion.TurnUprightUnlessCarried()) return *stop;
    if (Stop stop = conversion.ComputeOutputSize()) return *stop;
    if (Stop stop = conversion.DrawScaled()) return *stop;
    conversion.FindEncoder();
    conversion.CarryPropertiesOver();
    if (Stop stop = conversion.Save()) return *stop;
    return conversion.Finish();
}

}  // namespace

bool AskBeforeReplacing(const CString& outputPath) {
    if (!PathFileExists(outputPath)) return true;
    CString question;
    question.Format(kOverwriteQuestion, outputPath.GetString());
    return MessageBox(nullptr, question, kOverwriteCaption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

ConvertOutcome ConvertFile(ConvertJob job) {
    return ConvertFile(std::move(job), AskBeforeReplacing);
}

ConvertOutcome ConvertFile(ConvertJob job, const WriteDecision& decide) {
    try {
        return Convert(job, decide);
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
