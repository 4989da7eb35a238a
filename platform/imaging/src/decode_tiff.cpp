// TIFF over libtiff: the first directory. Grey, RGB and palette samples of any depth are read
// and converted by our own code (tiff_native.h); the other photometric models go through
// libtiff's RGBA interface, strip by strip.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec.h"
#include "decode_common.h"
#include "error.h"
#include "exif.h"
#include "tiff_native.h"

namespace pictavo::imaging {
namespace {

// No single allocation of libtiff may exceed the pixel memory of the largest accepted image.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{1} << 30;

// The stream behind a TIFF handle and the first error libtiff reported on it.
struct TiffContext {
    // Used only when fd is negative, through fseek and fread; otherwise ReadProc uses pread on fd,
    // which leaves the FILE's own position where it was.
    std::FILE* file = nullptr;
    int fd = -1;
    // Total stream length from StreamSize: ReadProc clips every read to it and SizeProc reports it
    // to libtiff.
    std::uint64_t size = 0;
    // Our own read cursor, since pread keeps none: ReadProc advances it by the bytes delivered,
    // SeekProc sets it, and OpenTiffHandle rewinds it to 0.
    std::uint64_t pos = 0;
    // Holds only the first message (OnError ignores later ones); it is cleared before opening and
    // before each decode, so it describes the current operation.
    std::string error;
};

// Copies up to n bytes from pos, looping because pread and fread may return short counts; an error
// or end of data ends the loop and only the bytes copied are counted, so libtiff sees a truncated
// file as a short read. Example: size 100, pos 90, n 32 gives want 10 and a result of at most 10.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t n) {
    auto* ctx = static_cast<TiffContext*>(handle);
    if (n <= 0 || ctx->pos >= ctx->size) return 0;
    const std::uint64_t want =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(n), ctx->size - ctx->pos);
    std::uint64_t done = 0;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (done < want) {
        ssize_t got;
        if (ctx->fd >= 0) {
            got = pread(ctx->fd, p + done, static_cast<std::size_t>(want - done),
                        static_cast<off_t>(ctx->pos + done));
            // An interrupted pread is retried; any other negative result falls through to the
            // check below and ends the loop.
            if (got < 0 && errno == EINTR) continue;
        } else {
            if (std::fseek(ctx->file, static_cast<long>(ctx->pos + done), SEEK_SET) != 0) break;
            got = static_cast<ssize_t>(
                std::fread(p + done, 1, static_cast<std::size_t>(want - done), ctx->file));
        }
        if (got <= 0) break;
        done += static_cast<std::uint64_t>(got);
    }
    ctx->pos += done;
    return static_cast<tmsize_t>(done);
}

// The handle is opened read-only, so every write is refused with -1.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}

// Moves only the cursor and returns it; the stream is not touched until the next read, so a
// position past the end is accepted and just makes ReadProc return 0.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* ctx = static_cast<TiffContext*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = ctx->pos;
    else if (whence == SEEK_END)
        base = ctx->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // toff_t is unsigned; libtiff passes relative moves as two's complement.
    ctx->pos = base + offset;
    return ctx->pos;
}

int CloseProc(thandle_t) {
    return 0;
}  // the decoder owns the stream
toff_t SizeProc(thandle_t handle) {
    return static_cast<TiffContext*>(handle)->size;
}

// Formats into a 512-byte buffer, so longer messages are cut short, and prefixes the module when
// libtiff names one. Example: module "TIFFReadDirectory" with text "bad value" becomes
// "TIFFReadDirectory: bad value".
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* ctx = static_cast<TiffContext*>(user);
    if (ctx && ctx->error.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        ctx->error = module && *module ? std::string(module) + ": " + buf : std::string(buf);
    }
    return 1;  // handled: nothing reaches stderr
}

// Warnings are dropped without being recorded, so they never fill ctx.error or fail a decode.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Lets UniqueTiff close the handle on every early return; TIFFClose then calls CloseProc, which
// leaves the stream open.
struct TiffCloser {
    void operator()(TIFF* tif) const {
        if (tif) TIFFClose(tif);
    }
};
using UniqueTiff = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const {
        if (o) TIFFOpenOptionsFree(o);
    }
};

// Ties TIFFRGBAImageEnd to a successful Begin: the struct is zeroed first, End runs only when
// begun_ is set, and copying is deleted so End cannot run twice on the same state.
class RgbaImage {
public:
    RgbaImage() { std::memset(&img_, 0, sizeof img_); }
    ~RgbaImage() {
        if (begun_) TIFFRGBAImageEnd(&img_);
    }
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;

    // Asks libtiff whether its RGBA interface can read this directory, then starts it with
    // stop-on-error set. On failure libtiff's own message is preferred; when that is empty, the
    // first error OnError captured is used.
    Status Begin(TIFF* tif, TiffContext& ctx) {
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif, message))
            return Fail(GenericError, std::string("TIFF variant not supported: ") + message);
        if (!TIFFRGBAImageBegin(&img_, tif, 1, message)) {
            return Fail(GenericError,
                        std::string("TIFF: ") + (message[0] ? message : ctx.error.c_str()));
        }
        begun_ = true;
        // Rows are delivered as stored, first row first: like EXIF orientation elsewhere, the
        // Orientation tag is carried as a property, not applied to the pixels.
        img_.req_orientation = img_.orientation;
        return Ok;
    }
    TIFFRGBAImage& get() { return img_; }

private:
    TIFFRGBAImage img_;
    bool begun_ = false;
};

// Opens the first directory through the callbacks above, with libtiff's per-allocation cap and
// both handlers bound to ctx. Resetting pos and error first lets one context serve a fresh open;
// on failure the captured error, if any, says why.
Status OpenTiffHandle(TiffContext& ctx, UniqueTiff& out) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return Fail(OutOfMemory, "TIFF: cannot allocate the reader options");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &ctx);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &ctx);
    ctx.pos = 0;
    ctx.error.clear();
    // Mode "rm" is read-only with memory mapping disabled, so all data flows through ReadProc; the
    // null map and unmap procs fit that.
    UniqueTiff tif(TIFFClientOpenExt("TIFF", "rm", &ctx, ReadProc, WriteProc, SeekProc, CloseProc,
                                     SizeProc, nullptr, nullptr, options.get()));
    if (!tif)
        return Fail(
            GenericError,
            "TIFF header: corrupt or truncated data: " +
                (ctx.error.empty() ? std::string("cannot read the first directory") : ctx.error));
    out = std::move(tif);
    return Ok;
}

// Keeps the file, its context and the open handle together, because libtiff's callbacks point into
// ctx_. Members are destroyed in reverse order, so tif_ is closed first, then ctx_ freed, then
// file_ released.
class TiffDecoder final : public Decoder {
public:
    TiffDecoder(UniqueFile file, std::unique_ptr<TiffContext> ctx, UniqueTiff tif, std::uint32_t w,
                std::uint32_t h, std::optional<tiff::SampleLayout> layout)
        : file_(std::move(file)),
          ctx_(std::move(ctx)),
          tif_(std::move(tif)),
          width_(w),
          height_(h),
          layout_(std::move(layout)) {}

    // The two int arguments are ignored. Native layouts go to DecodeNative; every other model goes
    // through the RGBA interface one chunk of rows at a time, each row turned into BGRA with alpha
    // unpremultiplied and passed to sink between Begin and Finish.
    Status Decode(int, int, RowSink& sink) override {
        // Cleared so that a failure reports what this decode hit, not a message left from opening.
        ctx_->error.clear();
        if (layout_)
            return tiff::DecodeNative(tif_.get(), *layout_, width_, height_, ctx_->error, sink);
        RgbaImage image;
        if (Status s = image.Begin(tif_.get(), *ctx_); s != Ok) return s;
        TIFFRGBAImage& img = image.get();
        const bool alpha = img.alpha != 0;

        // One strip (or row of tiles) at a time: libtiff decodes each strip once.
        std::uint32_t chunk = 0;
        if (TIFFIsTiled(tif_.get())) {
            TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_TILELENGTH, &chunk);
        } else {
            TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ROWSPERSTRIP, &chunk);
        }
        // A zero tag, or one above the height, means a single chunk for the whole image. Example:
        // height 1000 with 1500 rows per strip gives chunk 1000.
        if (chunk == 0 || chunk > height_) chunk = height_;
        std::size_t stride = 0, bytes = 0;
        // Yields the BGRA row stride (4 bytes per pixel) and the chunk's byte size, failing when
        // the chunk is above the pixel limit, so no allocation is attempted for it.
        if (!CheckedImageBytes(width_, chunk, 4, &stride, &bytes))
            return Fail(ValueOverflow,
                        "TIFF strip above the limit of " + std::to_string(kMaxPixels) + " pixels");
        // One packed uint32 per pixel, as TIFFRGBAImageGet fills it; nothrow turns an allocation
        // failure into OutOfMemory instead of an exception.
        std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[bytes / 4]);
        if (!raster) return Fail(OutOfMemory, "TIFF: not enough memory for a strip");

        if (Status s = sink.Begin(static_cast<int>(width_), static_cast<int>(height_), alpha);
            s != Ok)
            return s;
        std::vector<std::uint8_t> row(stride);
        for (std::uint32_t y = 0; y < height_; y += chunk) {
            const std::uint32_t rows = std::min(chunk, height_ - y);
            // row_offset sets where in the image this call starts, so each call fetches the next
            // chunk; since the requested orientation is the stored one, raster row r is read at r
            // times width from its start.
            img.row_offset = static_cast<int>(y);
            img.col_offset = 0;
            if (!TIFFRGBAImageGet(&img, raster.get(), width_, rows))
                return Fail(GenericError,
                            "TIFF image data: corrupt or truncated data: " +
                                (ctx_->error.empty() ? std::string("read failed") : ctx_->error));
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint32_t* src = raster.get() + static_cast<std::size_t>(r) * width_;
                std::uint8_t* dst = row.data();
                for (std::uint32_t x = 0; x < width_; ++x, dst += 4) {
                    const std::uint32_t p = src[x];
                    // TIFFGetR, G, B and A unpack the libtiff pixel word; the bytes are written B,
                    // G, R, A for the sink, and A is 255 when there is no alpha.
                    dst[0] = static_cast<std::uint8_t>(TIFFGetB(p));
                    dst[1] = static_cast<std::uint8_t>(TIFFGetG(p));
                    dst[2] = static_cast<std::uint8_t>(TIFFGetR(p));
                    dst[3] = alpha ? static_cast<std::uint8_t>(TIFFGetA(p)) : 255;
                }
                // libtiff hands out alpha premultiplied, whichever kind the file stores.
                if (alpha) detail::UnpremultiplyBgra(row.data(), width_);
                if (Status s = sink.Row(row.data()); s != Ok) return s;
            }
        }
        return sink.Finish();
    }

private:
    UniqueFile file_;
    std::unique_ptr<TiffContext> ctx_;
    UniqueTiff tif_;
    std::uint32_t width_, height_;
    // Set when the samples are converted by our own code rather than libtiff's RGBA interface.
    std::optional<tiff::SampleLayout> layout_;
};

}  // namespace

// Measures the file, opens the handle and checks the first directory's size, then decides between
// the native path and the RGBA interface, which also sets hasAlpha. Resolution and EXIF follow,
// and file, context and handle move into a TiffDecoder. file is moved only at the end, so on any
// failure it stays with the caller.
Status OpenTiff(UniqueFile& file, OpenedImage& out) {
    auto ctx = std::make_unique<TiffContext>();
    ctx->file = file.get();
    // pread needs a descriptor; ReadProc falls back to fseek and fread only if fileno gives a
    // negative one.
    ctx->fd = fileno(file.get());
    if (!detail::StreamSize(file.get(), ctx->size))
        return Fail(GenericError, "TIFF: cannot measure the file");
    UniqueTiff tif;
    if (Status s = OpenTiffHandle(*ctx, tif); s != Ok) return s;

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return Fail(GenericError, "TIFF: the first directory has no image size");
    if (width == 0 || height == 0) return Fail(GenericError, "TIFF declares no pixels");
    if (Status s = CheckDimensions(width, height); s != Ok) return s;

    OpenedImage opened;
    std::optional<tiff::SampleLayout> layout = tiff::NativeLayout(tif.get());
    if (layout) {
        opened.info.hasAlpha = layout->alpha != tiff::Alpha::None;
    } else {
        // Begin on a probe rejects variants the RGBA interface cannot read while the image is
        // being opened, not at decode, and reports whether libtiff will deliver alpha; the probe
        // is ended when it leaves scope.
        RgbaImage probe;
        if (Status s = probe.Begin(tif.get(), *ctx); s != Ok) return s;
        opened.info.hasAlpha = probe.get().alpha != 0;
    }
    opened.info.width = static_cast<int>(width);
    opened.info.height = static_cast<int>(height);
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // Resolution is kept only when both axes are present, positive and below 1e6 and the unit is
    // not RESUNIT_NONE; centimetre values become dots per inch. Example: 118.11 per cm times 2.54
    // gives 300 dpi.
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) &&
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0 &&
        xres < 1e6f && yres < 1e6f && unit != RESUNIT_NONE) {
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        opened.info.dpiX = xres * scale;
        opened.info.dpiY = yres * scale;
    }
    // ReadProc positions itself at ctx.pos on every read, by pread or by fseek, so wherever this
    // leaves the FILE does not disturb later decoding.
    ReadExif(detail::FileByteSource(file.get()), ExifContext::TiffFile, opened.properties);
    opened.decoder = std::make_unique<TiffDecoder>(std::move(file), std::move(ctx), std::move(tif),
                                                   width, height, std::move(layout));
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
