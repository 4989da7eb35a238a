// TIFF encoder over libtiff: LZW with horizontal differencing, 8-bit RGB or RGBA (unassociated
// alpha), compressed by our own encoder (tiff_lzw.h) and written by libtiff into memory so that the
// EXIF and GPS directories can be added after libtiff is done, then copied to the output stream.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "codec.h"
#include "error.h"
#include "exif.h"
#include "pixel_fill.h"
#include "property_tags.h"
#include "tiff_lzw.h"

namespace pictavo::imaging {
namespace {

// Uncompressed bytes per strip. LZW restarts its table every few KiB anyway, so larger strips
// gain almost nothing in size and cost readers memory.
constexpr std::size_t kStripBytes = 64 * 1024;

struct MemoryFile {
    std::vector<std::uint8_t> data;
    std::uint64_t pos = 0;
    bool outOfMemory = false;
    std::string error;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size < 0 || f->pos >= f->data.size()) return 0;
    std::uint64_t n =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->data.size() - f->pos);
    std::memcpy(buf, f->data.data() + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size < 0) return -1;
    std::uint64_t end = f->pos + static_cast<std::uint64_t>(size);
    // A classic TIFF cannot address more than 4 GiB.
    if (end > 0xFFFFFFFFu) return -1;
    try {
        if (end > f->data.size()) f->data.resize(end);
    } catch (const std::bad_alloc&) {
        f->outOfMemory = true;
        return -1;
    }
    if (size > 0) std::memcpy(f->data.data() + f->pos, buf, static_cast<std::size_t>(size));
    f->pos = end;
    return size;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->data.size();
    // libtiff passes negative relative offsets as wrapped unsigned values.
    f->pos = base + off;
    return f->pos;
}

int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->data.size();
}
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f->error.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        f->error = buf;
    }
    return 1;  // handled: nothing goes to the process-wide handler
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

Status LibraryFailure(const MemoryFile& file, const char* what) {
    if (file.outOfMemory) return Fail(OutOfMemory, "TIFF encoder: out of memory");
    return Fail(GenericError, std::string("TIFF encoder: ") + what +
                                  (file.error.empty() ? "" : ": " + file.error));
}

// The row as RGB or RGBA (kSamples) with horizontal differencing (Predictor 2): each sample minus
// the same sample of the pixel before it, modulo 256; the first pixel stays as it is.
template <int kSamples>
void DifferenceRow(const std::uint8_t* src, int width, std::uint8_t* dst) {
    std::uint8_t before[4] = {};
    for (int x = 0; x < width; ++x, src += 4, dst += kSamples) {
        const std::uint8_t sample[4] = {src[2], src[1], src[0], src[3]};
        for (int i = 0; i < kSamples; ++i) {
            dst[i] = static_cast<std::uint8_t>(sample[i] - before[i]);
            before[i] = sample[i];
        }
    }
}

}  // namespace

Status EncodeTiff(const Pixels& pixels, const PropertyList& properties,
                  const EncodeOptions& options, std::FILE* out) {
    if (pixels.Empty() || pixels.width <= 0 || pixels.height <= 0 || !out)
        return Fail(InvalidParameter, "nothing to encode");

    const bool opaque = options.arriving ? options.arriving->Opaque() : pixels.IsOpaque();
    const int samples = opaque ? 3 : 4;
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.width) * samples;

    MemoryFile file;
    // Room for the uncompressed pixels up front: growing by doubling would copy the file about
    // three times and fault in twice its pages. Only the pages written are ever touched.
    try {
        file.data.reserve(rowBytes * static_cast<std::size_t>(pixels.height) + kStripBytes);
    } catch (const std::bad_alloc&) {
        // Growing as it goes still works.
    }
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return Fail(OutOfMemory, "TIFF encoder: out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), OnError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), OnWarning, &file);
    {
        // "l": little-endian, which the metadata writer expects; "m": no memory mapping.
        std::unique_ptr<TIFF, TiffClose> tif(
            TIFFClientOpenExt("output.tif", "wlm", &file, ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, MapProc, UnmapProc, opts.get()));
        if (!tif) return LibraryFailure(file, "could not start the file");
        TIFF* t = tif.get();
        std::uint32_t rowsPerStrip =
            static_cast<std::uint32_t>(std::max<std::size_t>(1, kStripBytes / rowBytes));
        bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(pixels.width)) &&
                  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(pixels.height)) &&
                  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
                  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) &&
                  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                  // Set explicitly: left to its default, the rewritten first directory grows and
                  // overwrites what follows it.
                  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
                  // Horizontal differencing makes LZW worthwhile on photographs (about a third
                  // smaller) and every TIFF reader undoes it.
                  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
                  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        if (ok && !opaque) {
            static const std::uint16_t kExtra[1] = {EXTRASAMPLE_UNASSALPHA};
            ok = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, kExtra);
        }
        if (ok && options.dpiX > 0 && options.dpiY > 0 && options.dpiX < 1e7 &&
            options.dpiY < 1e7) {
            ok = TIFFSetField(t, TIFFTAG_XRESOLUTION, options.dpiX) &&
                 TIFFSetField(t, TIFFTAG_YRESOLUTION, options.dpiY) &&
                 TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        if (!ok) return LibraryFailure(file, "could not set the image fields");

        // Each strip is differenced and compressed here as its rows come, and handed to libtiff
        // whole: libtiff's LZW encoder costs more than everything else in a conversion.
        const std::size_t stripBytes = static_cast<std::size_t>(rowsPerStrip) * rowBytes;
        std::vector<std::uint8_t> row(rowBytes);
        std::vector<std::uint8_t> strip(TiffLzwEncoder::Bound(stripBytes));
        TiffLzwEncoder lzw;
        for (int y = 0; y < pixels.height; ++y) {
            // Rows a failed drawing never made: the caller reports the drawing's failure.
            if (options.arriving && !options.arriving->WaitRows(y + 1))
                return Fail(GenericError, "TIFF encoder: the picture's rows never came");
            const auto rowInStrip = static_cast<std::uint32_t>(y) % rowsPerStrip;
            if (rowInStrip == 0) lzw.Begin(strip);
            if (opaque)
                DifferenceRow<3>(pixels.Row(y), pixels.width, row.data());
            else
                DifferenceRow<4>(pixels.Row(y), pixels.width, row.data());
            lzw.Add(row);
            if (rowInStrip + 1 == rowsPerStrip || y + 1 == pixels.height) {
                const std::size_t size = lzw.Finish();
                if (TIFFWriteRawStrip(t, static_cast<std::uint32_t>(y) / rowsPerStrip, strip.data(),
                                      static_cast<tmsize_t>(size)) < 0)
                    return LibraryFailure(file, "could not write the image");
            }
        }
        if (!TIFFWriteDirectory(t)) return LibraryFailure(file, "could not write the directory");
    }
    if (!file.error.empty() || file.outOfMemory)
        return LibraryFailure(file, "could not finish the file");

    // Only an RGB profile describes these pixels; a CMYK or grey one would mislabel them.
    const PropertyList* metadata = &properties;
    PropertyList withoutProfile;
    if (const Property* icc = properties.Find(PropertyTagICCProfile);
        icc && !(icc->value.size() >= 128 && std::memcmp(icc->value.data() + 16, "RGB ", 4) == 0)) {
        withoutProfile = properties;
        withoutProfile.Remove(PropertyTagICCProfile);
        metadata = &withoutProfile;
    }
    if (!metadata->Empty()) {
        // The metadata only ever appends and repoints the header; undo both if it gives up, so a
        // metadata problem never costs the image.
        const std::size_t imageSize = file.data.size();
        std::uint8_t header[8];
        std::memcpy(header, file.data.data(), sizeof header);
        bool added = false;
        try {
            added = AppendTiffMetadata(file.data, *metadata);
        } catch (const std::bad_alloc&) {
            added = false;
        }
        if (!added) {
            file.data.resize(imageSize);
            std::memcpy(file.data.data(), header, sizeof header);
        }
    }

    if (std::fwrite(file.data.data(), 1, file.data.size(), out) != file.data.size()) {
        int e = errno ? errno : EIO;
        return Fail(Win32Error, std::string("could not write the TIFF file: ") + std::strerror(e));
    }
    return Ok;
}

}  // namespace pictavo::imaging
