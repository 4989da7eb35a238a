/*
 * Decodes grey, inverted-grey, RGB and palette TIFF samples without libtiff's RGBA interface.
 * NativeLayout reads the first directory's tags and returns a SampleLayout, palette included, only
 * for combinations handled here, otherwise nullopt so the caller falls back to the RGBA path.
 * DecodeNative runs a NativeReader, which picks tiles, per-plane strips or contiguous strips and
 * gathers each band of rows in the file's own sample layout. Each row is converted by ConvertRow
 * into one reused BGRA row and given to the sink between Begin and Finish; read failures report
 * the first libtiff error the caller's context holds.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "error.h"
#include "tiff_native.h"

namespace pictavo::imaging::tiff {
namespace {

// A band of rows (a strip per plane, a row of tiles) is held in the file's own sample layout
// before conversion; no band may need more than the largest single allocation libtiff may make.
constexpr std::uint64_t kMaxBandBytes = std::uint64_t{1} << 30;
// Strips above this are read row by row instead, so that a file stored as one huge strip does
// not need its whole decoded picture in memory on top of ours.
constexpr std::uint64_t kMaxStripBytes = std::uint64_t{64} << 20;

// Uses the first libtiff message captured during this decode when there is one.
Status ReadFailure(const std::string& libtiffError) {
    return Fail(GenericError,
                "TIFF image data: corrupt or truncated data: " +
                    (libtiffError.empty() ? std::string("read failed") : libtiffError));
}

Status Inconsistent(const char* what) {
    return Fail(GenericError, std::string("TIFF: inconsistent ") + what);
}

// A buffer left uninitialised: a file that claims a huge strip or tile but holds little data
// fails on reading it without the memory ever being touched. Every byte read is written first.
using Buffer = std::unique_ptr<std::uint8_t[]>;
// Zero and anything above kMaxBandBytes are refused before allocating, so a size computed from
// oversized tags makes callers report OutOfMemory instead of attempting the allocation.
bool Allocate(Buffer& buffer, std::uint64_t n) {
    if (n == 0 || n > kMaxBandBytes) return false;
    buffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]);
    return buffer != nullptr;
}

// With wide set, scales 16 bits to 8 with rounding: 65535 gives 255 and 32768 gives
// (32768*255+32767)/65535 = 128. Otherwise the value is already 0 to 255 and is just narrowed.
std::uint8_t Colormap8(std::uint16_t v, bool wide) {
    return static_cast<std::uint8_t>(wide ? (v * 255u + 32767u) / 65535u : v);
}

// Serves a single Run over borrowed state. error_ is a reference to the context's string, so it
// shows the messages OnError stores during the reads. rowBytes_ is one row of samples in the
// file's layout, as layout.RowBytes computes it.
class NativeReader {
public:
    NativeReader(TIFF* tif, const SampleLayout& layout, std::uint32_t width, std::uint32_t height,
                 const std::string& error, RowSink& sink)
        : tif_(tif),
          layout_(layout),
          width_(width),
          height_(height),
          error_(error),
          sink_(sink),
          rowBytes_(layout.RowBytes(width)) {}

    // Allocates the single BGRA output row first (width times 4 bytes, checked against the side
    // limit), then picks tiles whenever the file is tiled, per-plane strips for separate planes,
    // and contiguous strips otherwise. Finish is called only after every row has gone through.
    Status Run() {
        std::size_t stride = 0;
        if (!CheckedImageBytes(width_, 1, 4, &stride, nullptr))
            return Fail(ValueOverflow,
                        "TIFF row above the limit of " + std::to_string(kMaxSide) + " pixels");
        if (!Allocate(out_, stride)) return Fail(OutOfMemory, "TIFF: not enough memory for a row");
        std::uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        // A single-sample image is laid out the same whether planar or not, so it takes the
        // contiguous path.
        separate_ = planar == PLANARCONFIG_SEPARATE && layout_.samples > 1;
        Status s = TIFFIsTiled(tif_) ? ByTiles() : separate_ ? ByPlaneStrips() : ByStrips();
        return s != Ok ? s : sink_.Finish();
    }

private:
    Status Begin() {
        return sink_.Begin(static_cast<int>(width_), static_cast<int>(height_),
                           layout_.alpha != Alpha::None);
    }
    // Converts one row from file layout into out_ and passes it on; the next call overwrites out_.
    Status Emit(const std::uint8_t* samples) {
        ConvertRow(layout_, samples, out_.get(), width_);
        return sink_.Row(out_.get());
    }
    // The samples worth reading from planes: the colour and the alpha, not other extras.
    int UsedSamples() const {
        return layout_.ColourSamples() + (layout_.alpha != Alpha::None ? 1 : 0);
    }
    // Used only where separate_ holds, which needs more than one sample and so, by NativeLayout,
    // at least 8 bits; whole bytes are therefore exact.
    std::size_t SampleBytes() const { return static_cast<std::size_t>(layout_.bits / 8); }

    // Deflate strips are decoded whole where they are of a sensible size: libtiff then inflates
    // with libdeflate, about twice as fast as its row-by-row zlib path. Other codecs decode as
    // fast row by row, and a row stays in the cache (LZW strips whole cost 3% more).
    Status ByStrips() {
        // The file's row must hold at least the rowBytes_ that ConvertRow reads; rows inside a
        // strip are then stepped by the file's own row size.
        const tmsize_t lineBytes = TIFFScanlineSize(tif_);
        if (lineBytes <= 0 || static_cast<std::uint64_t>(lineBytes) < rowBytes_)
            return Inconsistent("scanline size");
        const std::uint64_t stride = static_cast<std::uint64_t>(lineBytes);
        const std::uint32_t rowsPerStrip = RowsPerStrip();
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
        const bool deflate =
            compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
        // Example: width 4000, 8-bit RGB gives 12000-byte rows; 16 rows per strip is 192000 bytes,
        // read whole under Deflate, while a single 6000-row strip of 72000000 bytes is above 64
        // MiB and goes row by row.
        if (!deflate || stride * rowsPerStrip > kMaxStripBytes) return ByScanline(stride);
        Buffer strip;
        if (!Allocate(strip, stride * rowsPerStrip))
            return Fail(OutOfMemory, "TIFF: not enough memory for a strip");
        if (Status s = Begin(); s != Ok) return s;
        for (std::uint32_t y = 0; y < height_; y += rowsPerStrip) {
            const std::uint32_t rows = std::min(rowsPerStrip, height_ - y);
            // Each strip is read whole or the decode fails; the last strip is asked only for the
            // rows it holds.
            if (!ReadStrip(y, 0, strip.get(), stride * rows)) return ReadFailure(error_);
            for (std::uint32_t r = 0; r < rows; ++r)
                if (Status s = Emit(strip.get() + r * stride); s != Ok) return s;
        }
        return Ok;
    }

    // Rows are requested strictly in increasing order, as libtiff's scanline interface needs for
    // compressed data.
    Status ByScanline(std::uint64_t stride) {
        Buffer line;
        if (!Allocate(line, stride)) return Fail(OutOfMemory, "TIFF: not enough memory for a row");
        if (Status s = Begin(); s != Ok) return s;
        for (std::uint32_t y = 0; y < height_; ++y) {
            if (TIFFReadScanline(tif_, line.get(), y, 0) < 0) return ReadFailure(error_);
            if (Status s = Emit(line.get()); s != Ok) return s;
        }
        return Ok;
    }

    // Each plane's strip of a band is decoded once and interleaved into the band.
    Status ByPlaneStrips() {
        const std::uint32_t rowsPerStrip = RowsPerStrip();
        const std::size_t sb = SampleBytes();
        const tmsize_t lineBytes = TIFFScanlineSize(tif_);
        if (lineBytes <= 0 || static_cast<std::uint64_t>(lineBytes) < std::uint64_t{width_} * sb)
            return Inconsistent("scanline size");
        const std::uint64_t stride = static_cast<std::uint64_t>(lineBytes);
        Buffer strip, band;
        // strip holds one plane's strip in the file's rows, stride bytes each; band holds the
        // interleaved rows, rowBytes_ each.
        if (!Allocate(strip, stride * rowsPerStrip) || !Allocate(band, rowBytes_ * rowsPerStrip))
            return Fail(OutOfMemory, "TIFF: not enough memory for a strip of each plane");
        if (Status s = Begin(); s != Ok) return s;
        const std::size_t pixelBytes = sb * static_cast<std::size_t>(layout_.samples);
        for (std::uint32_t y = 0; y < height_; y += rowsPerStrip) {
            const std::uint32_t rows = std::min(rowsPerStrip, height_ - y);
            for (int plane = 0; plane < UsedSamples(); ++plane) {
                if (!ReadStrip(y, plane, strip.get(), stride * rows)) return ReadFailure(error_);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    // Sample x of this plane goes to byte x*pixelBytes + plane*sb of row r.
                    // Example: 16-bit RGBA has sb 2 and pixelBytes 8, so green (plane 1) of pixel
                    // 3 lands at byte 26.
                    std::uint8_t* dst = band.get() + r * rowBytes_ + plane * sb;
                    const std::uint8_t* src = strip.get() + r * stride;
                    for (std::uint32_t x = 0; x < width_; ++x, dst += pixelBytes, src += sb)
                        std::memcpy(dst, src, sb);
                }
            }
            for (std::uint32_t r = 0; r < rows; ++r)
                if (Status s = Emit(band.get() + r * rowBytes_); s != Ok) return s;
        }
        return Ok;
    }

    // A zero tag, or one above the height, means one strip for the whole image.
    std::uint32_t RowsPerStrip() const {
        std::uint32_t rows = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rows);
        return rows == 0 || rows > height_ ? height_ : rows;
    }

    // The strip holding row y of plane: bytes must come out whole, a short strip is damage.
    bool ReadStrip(std::uint32_t y, int plane, std::uint8_t* dst, std::uint64_t bytes) {
        // An index past the strip count is refused rather than passed on to libtiff.
        const std::uint32_t strip = TIFFComputeStrip(tif_, y, static_cast<std::uint16_t>(plane));
        if (strip >= TIFFNumberOfStrips(tif_)) return false;
        const tmsize_t got = TIFFReadEncodedStrip(tif_, strip, dst, static_cast<tmsize_t>(bytes));
        // A decode shorter than requested counts as failure, which callers report through
        // ReadFailure.
        return got >= 0 && static_cast<std::uint64_t>(got) == bytes;
    }

    // Fills band one row of tiles at a time: contiguous tiles are copied as byte runs at their
    // column offset, separate-plane tiles are interleaved sample by sample. Only columns and rows
    // inside the image are copied, so edge tiles' padding is dropped.
    Status ByTiles() {
        std::uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileLength);
        if (tileWidth == 0 || tileLength == 0) return Inconsistent("tile layout");
        const int planeSamples = separate_ ? 1 : layout_.samples;
        // Packed bytes per tile row of one plane, rounded up. Example: width 256, 3 samples of 8
        // bits gives 768.
        const std::uint64_t tileRowBytes =
            (std::uint64_t{tileWidth} * planeSamples * layout_.bits + 7) / 8;
        const tmsize_t tileBytes = TIFFTileSize(tif_);
        if (tileBytes <= 0 || static_cast<std::uint64_t>(tileBytes) < tileRowBytes * tileLength)
            return Inconsistent("tile layout");
        // A tile's columns land on whole bytes of the band only when the tile width does.
        if ((std::uint64_t{tileWidth} * planeSamples * layout_.bits) % 8 != 0)
            return Inconsistent("tile width for its sample size");
        // A band covers one tile's height at most; an image shorter than a tile needs fewer rows.
        const std::uint32_t bandRows = std::min(tileLength, height_);
        Buffer tile, band;
        if (!Allocate(tile, static_cast<std::uint64_t>(tileBytes)) ||
            !Allocate(band, rowBytes_ * bandRows))
            return Fail(OutOfMemory, "TIFF: not enough memory for a row of tiles");
        if (Status s = Begin(); s != Ok) return s;
        const std::size_t sb = SampleBytes();
        const std::size_t pixelBytes = sb * static_cast<std::size_t>(layout_.samples);
        for (std::uint32_t ty = 0; ty < height_; ty += tileLength) {
            const std::uint32_t rows = std::min(tileLength, height_ - ty);
            for (std::uint32_t tx = 0; tx < width_; tx += tileWidth) {
                const std::uint32_t cols = std::min(tileWidth, width_ - tx);
                for (int plane = 0; plane < (separate_ ? UsedSamples() : 1); ++plane) {
                    if (TIFFReadTile(tif_, tile.get(), tx, ty, 0,
                                     static_cast<std::uint16_t>(plane)) < 0)
                        return ReadFailure(error_);
                    for (std::uint32_t r = 0; r < rows; ++r) {
                        const std::uint8_t* src = tile.get() + r * tileRowBytes;
                        std::uint8_t* dst = band.get() + r * rowBytes_;
                        if (!separate_) {
                            const std::uint64_t at =
                                std::uint64_t{tx} * planeSamples * layout_.bits / 8;
                            const std::uint64_t n =
                                (std::uint64_t{cols} * planeSamples * layout_.bits + 7) / 8;
                            std::memcpy(dst + at, src, static_cast<std::size_t>(n));
                            continue;
                        }
                        dst += tx * pixelBytes + plane * sb;
                        for (std::uint32_t c = 0; c < cols; ++c, dst += pixelBytes, src += sb)
                            std::memcpy(dst, src, sb);
                    }
                }
            }
            // Rows go out only after every tile of the band is placed, top to bottom.
            for (std::uint32_t r = 0; r < rows; ++r)
                if (Status s = Emit(band.get() + r * rowBytes_); s != Ok) return s;
        }
        return Ok;
    }

    TIFF* tif_;
    const SampleLayout& layout_;
    std::uint32_t width_, height_;
    const std::string& error_;
    RowSink& sink_;
    std::uint64_t rowBytes_;
    bool separate_ = false;
    Buffer out_;
};

}  // namespace

// Returns nullopt for any photometric, sample format or depth outside the native cases, so the
// caller falls back to libtiff's RGBA interface. Accepted: unsigned 1, 2, 4, 8, 16 or 32 bits, or
// 32-bit float; palette only unsigned up to 8 bits; depths below 8 only with one sample. Missing
// depth, sample count and format take libtiff's defaults.
std::optional<SampleLayout> NativeLayout(TIFF* tif) {
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
    std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    SampleLayout l;
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
            l.colour = Colour::Grey;
            break;
        case PHOTOMETRIC_MINISWHITE:
            l.colour = Colour::GreyInverted;
            break;
        case PHOTOMETRIC_RGB:
            l.colour = Colour::Rgb;
            break;
        case PHOTOMETRIC_PALETTE:
            l.colour = Colour::Palette;
            break;
        default:
            return std::nullopt;
    }
    if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits != 32) return std::nullopt;
        l.format = SampleFormat::Float;
    } else if (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) {
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (l.colour == Colour::Palette && (bits > 8 || l.format != SampleFormat::Uint))
        return std::nullopt;
    // Fewer samples than the colour model needs cannot be converted, and packed sub-byte samples
    // are handled only one per pixel. Example: 4-bit RGB with 3 samples is refused.
    if (samples < l.ColourSamples() || (bits < 8 && samples != 1)) return std::nullopt;
    l.bits = bits;
    l.samples = samples;
    if (samples > l.ColourSamples()) {
        // An extra sample of unspecified meaning is taken as straight alpha, as ImageMagick and
        // libvips read it.
        std::uint16_t count = 0;
        std::uint16_t* types = nullptr;
        // Only the first extra sample decides: ASSOCALPHA means premultiplied, any other type
        // straight.
        l.alpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types) && count > 0 && types &&
                          types[0] == EXTRASAMPLE_ASSOCALPHA
                      ? Alpha::Associated
                      : Alpha::Straight;
    }
    if (l.colour == Colour::Palette) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return std::nullopt;
        // One colormap entry per index value: 256 for 8 bits, 2 for 1 bit.
        const int entries = 1 << bits;
        // Old writers stored 8-bit values in the 16-bit map; a map with no value above 255 is
        // read as such.
        bool wide = false;
        for (int i = 0; i < entries; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255) wide = true;
        for (int i = 0; i < entries; ++i)
            l.palette[i] = {Colormap8(blue[i], wide), Colormap8(green[i], wide),
                            Colormap8(red[i], wide), 255};
    }
    return l;
}

// layout must come from NativeLayout for the same handle; libtiffError is only read here, never
// cleared.
Status DecodeNative(TIFF* tif, const SampleLayout& layout, std::uint32_t width,
                    std::uint32_t height, const std::string& libtiffError, RowSink& sink) {
    return NativeReader(tif, layout, width, height, libtiffError, sink).Run();
}

}  // namespace pictavo::imaging::tiff
