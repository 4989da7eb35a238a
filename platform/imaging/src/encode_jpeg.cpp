// JPEG encoder over libjpeg-turbo: baseline, 4:2:0, JFIF density from the bitmap's resolution,
// EXIF as APP1 and an RGB ICC profile as APP2.
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "codec.h"
#include "error.h"
#include "exif.h"
#include "pixel_fill.h"
#include "property_tags.h"

namespace pictavo::imaging {
namespace {

// libjpeg refuses larger sides; say so before it gets the chance.
constexpr int kJpegMaxSide = JPEG_MAX_DIMENSION;
// Room for the marker payload after the 2 length bytes, less "Exif\0\0".
constexpr std::size_t kExifPayloadMax = 65533 - 8;
constexpr std::size_t kOutBufferSize = 64 * 1024;
// An ICC profile is split over at most 255 APP2 markers of 65519 bytes each; libjpeg fails the
// whole image on a larger one, so it is left out instead.
constexpr std::size_t kIccMaxBytes = 255 * 65519;
constexpr int kRowsPerBatch = 16;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// A destination that checks every write, so a full disk is reported as such rather than as a
// generic libjpeg failure.
struct Destination {
    jpeg_destination_mgr pub;
    std::FILE* file;
    JOCTET* buffer;
    int writeErrno;  // 0 while every write succeeded
};

// Everything the compression needs, prepared before the setjmp frame so that no object with a
// destructor lives in it.
struct Job {
    const Pixels* pixels;
    const PixelFill* arriving;  // or null: every row is there
    bool opaque;
    int quality;
    UINT16 densityX;
    UINT16 densityY;
    UINT8 densityUnit;
    const JOCTET* exif;  // "Exif\0\0" + TIFF structure, or null
    unsigned exifSize;
    const JOCTET* icc;  // or null
    unsigned iccSize;
    JSAMPROW* rows;         // kRowsPerBatch row pointers
    std::uint8_t* scratch;  // kRowsPerBatch rows of 3-byte BGR, when not opaque
};

void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings do not make an encode fail

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutBufferSize;
}

boolean EmptyBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    if (std::fwrite(dest->buffer, 1, kOutBufferSize, dest->file) != kOutBufferSize) {
        dest->writeErrno = errno ? errno : EIO;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    std::size_t n = kOutBufferSize - dest->pub.free_in_buffer;
    if (n > 0 && std::fwrite(dest->buffer, 1, n, dest->file) != n) {
        dest->writeErrno = errno ? errno : EIO;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

// Straight alpha over white, rounded: a 50 % black pixel becomes 128, not black.
void CompositeOverWhite(const std::uint8_t* bgra, int width, std::uint8_t* bgr) {
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        unsigned a = bgra[3];
        if (a == 255) {
            bgr[0] = bgra[0];
            bgr[1] = bgra[1];
            bgr[2] = bgra[2];
            continue;
        }
        unsigned white = 255 * (255 - a);
        for (int c = 0; c < 3; ++c)
            bgr[c] = static_cast<std::uint8_t>((bgra[c] * a + white + 127) / 255);
    }
}

// The only frame that may be left by longjmp: plain data only.
bool Compress(jpeg_compress_struct* cinfo, ErrorManager* err, Destination* dest, const Job* job) {
    if (setjmp(err->jump)) return false;

    jpeg_create_compress(cinfo);
    cinfo->dest = &dest->pub;

    const Pixels& px = *job->pixels;
    cinfo->image_width = static_cast<JDIMENSION>(px.width);
    cinfo->image_height = static_cast<JDIMENSION>(px.height);
    cinfo->input_components = job->opaque ? 4 : 3;
    cinfo->in_color_space = job->opaque ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);  // YCbCr 4:2:0, islow DCT, standard Huffman tables, JFIF marker
    jpeg_set_quality(cinfo, job->quality, TRUE);
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->optimize_coding = FALSE;
    cinfo->density_unit = job->densityUnit;
    cinfo->X_density = job->densityX;
    cinfo->Y_density = job->densityY;

    jpeg_start_compress(cinfo, TRUE);
    if (job->exif) jpeg_write_marker(cinfo, JPEG_APP0 + 1, job->exif, job->exifSize);
    if (job->icc) jpeg_write_icc_profile(cinfo, job->icc, job->iccSize);

    while (cinfo->next_scanline < cinfo->image_height) {
        int y = static_cast<int>(cinfo->next_scanline);
        int n = px.height - y < kRowsPerBatch ? px.height - y : kRowsPerBatch;
        // Rows a failed drawing never made: the caller reports the drawing's failure.
        if (job->arriving && !job->arriving->WaitRows(y + n)) return false;
        for (int i = 0; i < n; ++i) {
            if (job->opaque) {
                // libjpeg only reads input rows; the cast is its interface's, not a write.
                job->rows[i] = const_cast<JSAMPROW>(px.Row(y + i));
            } else {
                std::uint8_t* bgr = job->scratch + static_cast<std::size_t>(i) * px.width * 3;
                CompositeOverWhite(px.Row(y + i), px.width, bgr);
                job->rows[i] = bgr;
            }
        }
        jpeg_write_scanlines(cinfo, job->rows, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_compress(cinfo);
    return true;
}

UINT16 DensityOf(double dpi) {
    double v = dpi + 0.5;
    return v >= 65535.0 ? 65535 : static_cast<UINT16>(v);
}

// Only an RGB profile describes the RGB pixels this encoder writes; a CMYK or grey profile would
// make colour-managed readers misinterpret them, so such a profile is left out.
bool IsRgbIccProfile(const std::vector<std::uint8_t>& profile) {
    return profile.size() >= 128 && std::memcmp(profile.data() + 16, "RGB ", 4) == 0;
}

}  // namespace

Status EncodeJpeg(const Pixels& pixels, const PropertyList& properties,
                  const EncodeOptions& options, std::FILE* out) {
    if (pixels.Empty() || pixels.width <= 0 || pixels.height <= 0 || !out)
        return Fail(InvalidParameter, "nothing to encode");
    if (pixels.width > kJpegMaxSide || pixels.height > kJpegMaxSide)
        return Fail(ValueOverflow, "JPEG cannot hold an image wider or taller than " +
                                       std::to_string(kJpegMaxSide) + " pixels");

    Job job{};
    job.pixels = &pixels;
    job.arriving = options.arriving;
    job.opaque = options.arriving ? options.arriving->Opaque() : pixels.IsOpaque();
    job.quality = options.jpegQuality < 0     ? 0
                  : options.jpegQuality > 100 ? 100
                                              : options.jpegQuality;
    if (options.dpiX > 0 && options.dpiY > 0 && options.dpiX < 1e6 && options.dpiY < 1e6) {
        job.densityUnit = 1;  // dots per inch
        job.densityX = DensityOf(options.dpiX);
        job.densityY = DensityOf(options.dpiY);
        if (job.densityX == 0) job.densityX = 1;
        if (job.densityY == 0) job.densityY = 1;
    } else {
        job.densityUnit = 0;  // aspect ratio only
        job.densityX = job.densityY = 1;
    }

    std::vector<std::uint8_t> exifSegment;
    std::vector<std::uint8_t> tiff = BuildExif(properties, {true, kExifPayloadMax});
    if (!tiff.empty()) {
        static constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
        exifSegment.assign(kExifHeader, kExifHeader + 6);
        exifSegment.insert(exifSegment.end(), tiff.begin(), tiff.end());
        job.exif = exifSegment.data();
        job.exifSize = static_cast<unsigned>(exifSegment.size());
    }
    if (const Property* icc = properties.Find(PropertyTagICCProfile);
        icc && IsRgbIccProfile(icc->value) && icc->value.size() <= kIccMaxBytes) {
        job.icc = icc->value.data();
        job.iccSize = static_cast<unsigned>(icc->value.size());
    }

    std::vector<JSAMPROW> rows(kRowsPerBatch);
    std::vector<std::uint8_t> scratch;
    if (!job.opaque) scratch.resize(static_cast<std::size_t>(pixels.width) * 3 * kRowsPerBatch);
    std::vector<JOCTET> buffer(kOutBufferSize);
    job.rows = rows.data();
    job.scratch = scratch.data();

    ErrorManager err{};
    jpeg_compress_struct cinfo{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    Destination dest{};
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyBuffer;
    dest.pub.term_destination = TermDestination;
    dest.file = out;
    dest.buffer = buffer.data();

    bool ok = Compress(&cinfo, &err, &dest, &job);
    jpeg_destroy_compress(&cinfo);
    if (!ok) {
        if (!err.message[0] && !dest.writeErrno)
            return Fail(GenericError, "JPEG encoder: the picture's rows never came");
        if (dest.writeErrno)
            return Fail(Win32Error, std::string("could not write the JPEG file: ") +
                                        std::strerror(dest.writeErrno));
        if (err.pub.msg_code == JERR_OUT_OF_MEMORY)
            return Fail(OutOfMemory, std::string("JPEG encoder: ") + err.message);
        return Fail(GenericError, std::string("JPEG encoder: ") + err.message);
    }
    return Ok;
}

}  // namespace pictavo::imaging
