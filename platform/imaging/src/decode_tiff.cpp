// TIFF over libtiff: the first directory, through libtiff's RGBA interface, strip by strip.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec.h"
#include "decode_common.h"
#include "error.h"
#include "exif.h"

namespace pictavo::imaging {
namespace {

// No single allocation of libtiff may exceed the pixel memory of the largest accepted image.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{1} << 30;

// The stream behind a TIFF handle and the first error libtiff reported on it.
struct TiffContext {
    std::FILE* file = nullptr;
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;
    std::string error;
};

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

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}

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

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* ctx = static_cast<TiffContext*>(user);
    if (ctx && ctx->error.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        ctx->error = module && *module ? std::string(module) + ": " + buf : std::string(buf);
    }
    return 1;  // handled: nothing reaches stderr
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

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

class RgbaImage {
public:
    RgbaImage() { std::memset(&img_, 0, sizeof img_); }
    ~RgbaImage() {
        if (begun_) TIFFRGBAImageEnd(&img_);
    }
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;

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

Status OpenTiffHandle(TiffContext& ctx, UniqueTiff& out) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return Fail(OutOfMemory, "TIFF: cannot allocate the reader options");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &ctx);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &ctx);
    ctx.pos = 0;
    ctx.error.clear();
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

class TiffDecoder final : public Decoder {
public:
    TiffDecoder(UniqueFile file, std::unique_ptr<TiffContext> ctx, UniqueTiff tif, std::uint32_t w,
                std::uint32_t h)
        : file_(std::move(file)),
          ctx_(std::move(ctx)),
          tif_(std::move(tif)),
          width_(w),
          height_(h) {}

    Status Decode(int, int, RowSink& sink) override {
        ctx_->error.clear();
        if (const int kind = DirectKind(tif_.get()); kind != kNotDirect)
            return DecodeDirect(kind, sink);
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
        if (chunk == 0 || chunk > height_) chunk = height_;
        if (IsTiledGrey16(tif_.get())) return DecodeTiledGrey16(chunk, sink);
        std::size_t stride = 0, bytes = 0;
        if (!CheckedImageBytes(width_, chunk, 4, &stride, &bytes))
            return Fail(ValueOverflow,
                        "TIFF strip above the limit of " + std::to_string(kMaxPixels) + " pixels");
        std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[bytes / 4]);
        if (!raster) return Fail(OutOfMemory, "TIFF: not enough memory for a strip");

        if (Status s = sink.Begin(static_cast<int>(width_), static_cast<int>(height_), alpha);
            s != Ok)
            return s;
        std::vector<std::uint8_t> row(stride);
        for (std::uint32_t y = 0; y < height_; y += chunk) {
            const std::uint32_t rows = std::min(chunk, height_ - y);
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
    // 8-bit RGB and RGBA in strips, the common case and what our own encoder writes, are read
    // scanline by scanline: libtiff's RGBA interface would premultiply unassociated alpha, losing
    // the colour of nearly transparent pixels, and costs a copy more.
    static constexpr int kNotDirect = 0, kRgb = 1, kStraightAlpha = 2, kAssociatedAlpha = 3;
    static int DirectKind(TIFF* tif) {
        std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
        std::uint16_t format = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return kNotDirect;
        if (TIFFIsTiled(tif) || bits != 8 || photometric != PHOTOMETRIC_RGB ||
            planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT)
            return kNotDirect;
        if (samples == 3) return kRgb;
        if (samples != 4) return kNotDirect;
        std::uint16_t extraCount = 0;
        std::uint16_t* extra = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) || extraCount != 1 ||
            !extra)
            return kNotDirect;
        if (extra[0] == EXTRASAMPLE_UNASSALPHA) return kStraightAlpha;
        if (extra[0] == EXTRASAMPLE_ASSOCALPHA) return kAssociatedAlpha;
        return kNotDirect;
    }

    Status DecodeDirect(int kind, RowSink& sink) {
        TIFF* tif = tif_.get();
        const int samples = kind == kRgb ? 3 : 4;
        const tmsize_t lineBytes = TIFFScanlineSize(tif);
        if (lineBytes < static_cast<tmsize_t>(std::uint64_t{width_} * samples))
            return Fail(GenericError, "TIFF: inconsistent scanline size");
        std::size_t stride = 0;
        if (!CheckedImageBytes(width_, 1, 4, &stride, nullptr))
            return Fail(ValueOverflow,
                        "TIFF row above the limit of " + std::to_string(kMaxSide) + " pixels");
        std::vector<std::uint8_t> line, row;
        try {
            line.resize(static_cast<std::size_t>(lineBytes));
            row.resize(stride);
        } catch (const std::bad_alloc&) {
            return Fail(OutOfMemory, "TIFF: not enough memory for a row");
        }
        if (Status s =
                sink.Begin(static_cast<int>(width_), static_cast<int>(height_), kind != kRgb);
            s != Ok)
            return s;
        for (std::uint32_t y = 0; y < height_; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                return Fail(GenericError,
                            "TIFF image data: corrupt or truncated data: " +
                                (ctx_->error.empty() ? std::string("read failed") : ctx_->error));
            const std::uint8_t* src = line.data();
            std::uint8_t* dst = row.data();
            for (std::uint32_t x = 0; x < width_; ++x, src += samples, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = samples == 4 ? src[3] : 255;
            }
            if (kind == kAssociatedAlpha) detail::UnpremultiplyBgra(row.data(), width_);
            if (Status s = sink.Row(row.data()); s != Ok) return s;
        }
        return sink.Finish();
    }

    // libtiff 4.5's RGBA path misplaces the pixels of a right edge tile clipped by the image
    // width when samples are 16-bit grey; such images are read tile by tile here.
    static bool IsTiledGrey16(TIFF* tif) {
        std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
        return TIFFIsTiled(tif) && bits == 16 && samples == 1 && planar == PLANARCONFIG_CONTIG &&
               (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    }

    Status DecodeTiledGrey16(std::uint32_t tileLength, RowSink& sink) {
        TIFF* tif = tif_.get();
        std::uint32_t tileWidth = 0;
        std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        const tmsize_t tileBytes = TIFFTileSize(tif);
        if (tileWidth == 0 ||
            tileBytes < static_cast<tmsize_t>(std::uint64_t{tileWidth} * tileLength * 2))
            return Fail(GenericError, "TIFF: inconsistent tile layout");
        std::size_t stride = 0, bytes = 0;
        if (!CheckedImageBytes(width_, tileLength, 4, &stride, &bytes))
            return Fail(ValueOverflow, "TIFF tile row above the limit of " +
                                           std::to_string(kMaxPixels) + " pixels");
        std::vector<std::uint8_t> tile, rows;
        try {
            tile.resize(static_cast<std::size_t>(tileBytes));
            rows.resize(bytes);
        } catch (const std::bad_alloc&) {
            return Fail(OutOfMemory, "TIFF: not enough memory for a row of tiles");
        }
        if (Status s = sink.Begin(static_cast<int>(width_), static_cast<int>(height_), false);
            s != Ok)
            return s;
        for (std::uint32_t ty = 0; ty < height_; ty += tileLength) {
            const std::uint32_t n = std::min(tileLength, height_ - ty);
            for (std::uint32_t tx = 0; tx < width_; tx += tileWidth) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                    return Fail(GenericError, "TIFF image data: corrupt or truncated data: " +
                                                  (ctx_->error.empty() ? std::string("read failed")
                                                                       : ctx_->error));
                const std::uint32_t cols = std::min(tileWidth, width_ - tx);
                for (std::uint32_t r = 0; r < n; ++r) {
                    std::uint8_t* dst = rows.data() + r * stride + std::size_t{tx} * 4;
                    for (std::uint32_t c = 0; c < cols; ++c, dst += 4) {
                        std::uint16_t v;
                        std::memcpy(&v, tile.data() + (std::size_t{r} * tileWidth + c) * 2, 2);
                        std::uint8_t g = static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
                        if (photometric == PHOTOMETRIC_MINISWHITE)
                            g = static_cast<std::uint8_t>(255 - g);
                        dst[0] = dst[1] = dst[2] = g;
                        dst[3] = 255;
                    }
                }
            }
            for (std::uint32_t r = 0; r < n; ++r)
                if (Status s = sink.Row(rows.data() + r * stride); s != Ok) return s;
        }
        return sink.Finish();
    }

    UniqueFile file_;
    std::unique_ptr<TiffContext> ctx_;
    UniqueTiff tif_;
    std::uint32_t width_, height_;
};

}  // namespace

Status OpenTiff(UniqueFile& file, OpenedImage& out) {
    auto ctx = std::make_unique<TiffContext>();
    ctx->file = file.get();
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
    {
        RgbaImage probe;
        if (Status s = probe.Begin(tif.get(), *ctx); s != Ok) return s;
        opened.info.hasAlpha = probe.get().alpha != 0;
    }
    opened.info.width = static_cast<int>(width);
    opened.info.height = static_cast<int>(height);
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) &&
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0 &&
        xres < 1e6f && yres < 1e6f && unit != RESUNIT_NONE) {
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        opened.info.dpiX = xres * scale;
        opened.info.dpiY = yres * scale;
    }
    ReadExif(detail::FileByteSource(file.get()), ExifContext::TiffFile, opened.properties);
    opened.decoder = std::make_unique<TiffDecoder>(std::move(file), std::move(ctx), std::move(tif),
                                                   width, height);
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
