// JPEG over libjpeg-turbo: header and markers on open, pixels at a reduced DCT scale on demand.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "codec.h"
#include "decode_common.h"
#include "error.h"
#include "exif.h"
#include "jpeg_coefficients.h"
#include "property_tags.h"

namespace pictavo::imaging {
namespace {

// A progressive file may legally carry many scans, but hundreds of them only serve to make each
// one re-walk the whole coefficient buffer: refuse beyond this.
constexpr int kMaxScans = 500;
// Multi-scan files keep every coefficient in memory; libjpeg-turbo has no backing store, so this
// caps what such a file can make us allocate.
constexpr long kMaxJpegMemory = 1L << 30;
// Benign warnings are accepted, but not without end: each costs a pass over the damaged region.
constexpr int kMaxBenignWarnings = 10000;

struct ErrorManager {
    jpeg_error_mgr pub;  // first: libjpeg hands us a pointer to it
    std::jmp_buf jump;
    Status status;
    int benignWarnings;
    char message[JMSG_LENGTH_MAX];
};

struct ProgressManager {
    jpeg_progress_mgr pub;  // first
    ErrorManager* err;
};

[[noreturn]] void Raise(j_common_ptr cinfo, Status status) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->status = status;
    std::longjmp(err->jump, 1);
}

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    Status status = GenericError;
    switch (cinfo->err->msg_code) {
        case JERR_OUT_OF_MEMORY:
            status = OutOfMemory;
            break;
        case JERR_NO_BACKING_STORE:
            std::snprintf(err->message, sizeof err->message,
                          "JPEG needs more than the limit of %ld MiB of decoding memory",
                          kMaxJpegMemory >> 20);
            status = ValueOverflow;
            break;
        case JERR_IMAGE_TOO_BIG:
        case JERR_WIDTH_OVERFLOW:
            status = ValueOverflow;
            break;
        default:
            break;
    }
    Raise(cinfo, status);
}

// Warnings that mean the data is damaged (truncation, bad entropy codes, lost sync, inconsistent
// scans) stop the decode: a picture with grey or smeared blocks must not pass as converted.
// Accepted: extraneous bytes before a marker (padding that many cameras write), an unknown Adobe
// transform or JFIF revision, and a bad ICC marker (the profile is dropped, the pixels are fine).
void OnEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    ++cinfo->err->num_warnings;
    switch (cinfo->err->msg_code) {
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_ADOBE_XFORM:
        case JWRN_JFIF_MAJOR:
        case JWRN_BOGUS_ICC:
            if (++err->benignWarnings <= kMaxBenignWarnings) return;
            std::snprintf(err->message, sizeof err->message,
                          "more than %d warnings in the JPEG data", kMaxBenignWarnings);
            Raise(cinfo, GenericError);
        default:
            (*cinfo->err->format_message)(cinfo, err->message);
            Raise(cinfo, GenericError);
    }
}

void OnOutputMessage(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message,
                      "progressive JPEG has more than the limit of %d scans", kMaxScans);
        Raise(cinfo, ValueOverflow);
    }
}

// One decompression: the libjpeg object, its managers and the guarded calls into it. Every
// setjmp lives in one of the small member functions below, whose frames hold nothing with a
// destructor, so a longjmp out of libjpeg skips no C++ cleanup.
class Session {
public:
    Session() {
        cinfo_.err = jpeg_std_error(&err_.pub);
        err_.pub.error_exit = OnErrorExit;
        err_.pub.emit_message = OnEmitMessage;
        err_.pub.output_message = OnOutputMessage;
        err_.status = Ok;
        err_.benignWarnings = 0;
        err_.message[0] = '\0';
        progress_.pub.progress_monitor = OnProgress;
        progress_.err = &err_;
    }
    ~Session() {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Begin(std::FILE* file, bool saveMarkers) {
        created_ = true;  // jpeg_destroy_decompress is safe on a half-created object
        if (setjmp(err_.jump)) return false;
        jpeg_create_decompress(&cinfo_);
        cinfo_.progress = &progress_.pub;
        cinfo_.mem->max_memory_to_use = kMaxJpegMemory;
        jpeg_stdio_src(&cinfo_, file);
        if (saveMarkers) {
            jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
            jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
        }
        jpeg_read_header(&cinfo_, TRUE);
        return true;
    }

    bool Start() {
        if (setjmp(err_.jump)) return false;
        jpeg_start_decompress(&cinfo_);
        return true;
    }

    // For a decode apart: whole-image coefficients (a multi-scan file's) go to memory of our
    // own, in the rows' memory where they fit.
    void KeepCoefficientsApart(const RowMemory* rows) { coefficients_.Install(cinfo_, rows); }

    // After Start: every input a multi-scan file needs before its first row is read, what is
    // read from the coefficients from now on is only read top down.
    void OutputStarts() { coefficients_.ReleaseBehind(); }

    bool Read(JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got) {
        if (setjmp(err_.jump)) return false;
        *got = jpeg_read_scanlines(&cinfo_, rows, count);
        return true;
    }

    Status Failure(const char* during) const {
        std::string detail = std::string("JPEG ") + during + ": ";
        if (err_.status == GenericError) detail += "corrupt or truncated data: ";
        detail += err_.message[0] ? err_.message : "unknown error";
        return Fail(err_.status == Ok ? GenericError : err_.status, detail);
    }

    jpeg_decompress_struct& cinfo() { return cinfo_; }

private:
    jpeg_decompress_struct cinfo_{};
    ErrorManager err_{};
    ProgressManager progress_{};
    CoefficientMemory coefficients_;  // outlives the decompression, destroyed in ~Session
    bool created_ = false;
};

bool IsCmyk(J_COLOR_SPACE space) {
    return space == JCS_CMYK || space == JCS_YCCK;
}

// CMYK (as libjpeg delivers it) to BGRA in place. Photoshop writes Adobe-marked files with the
// ink values inverted; without the marker they are plain ink amounts.
void CmykToBgra(std::uint8_t* px, JDIMENSION width, bool inverted) {
    auto mul = [](unsigned a, unsigned b) {
        return static_cast<std::uint8_t>((a * b + 127) / 255);
    };
    for (JDIMENSION x = 0; x < width; ++x, px += 4) {
        unsigned c = px[0], m = px[1], y = px[2], k = px[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const std::uint8_t r = mul(c, k), g = mul(m, k), b = mul(y, k);
        px[0] = b;
        px[1] = g;
        px[2] = r;
        px[3] = 255;
    }
}

// A reduction the decoder makes in the DCT itself, and how much larger than the asked size its
// result must be. A DCT reduction keeps only the low frequencies of each 8 x 8 block, which
// aliases; the resampling pass after it filters that out in proportion to what it still reduces.
// At 1/8 a block yields only its mean and at 1/4 only its four lowest frequencies, so they need a
// further reduction by two (24 MP photos to 640 px, against a float Lanczos reduction: 44 dB from
// 1/8, 52 dB from 1/4 at 2.3; 12 MP to 1024 px: 43 dB from 1/4 at 1.04, 49 dB from 3/8 at 1.56);
// 3/8 needs a quarter more (at 1.03 it scored 44 dB where 1/2 at 1.37 gave 47). 1/2 is taken
// whenever it covers the size: a 50 % conversion then needs no resampling pass at all, at 44 dB.
struct DctScale {
    unsigned num, denom;
    double headroom;
};
constexpr DctScale kDctScales[] = {{1, 8, 2.0}, {1, 4, 2.0}, {3, 8, 1.25}, {1, 2, 1.0}};

// The smallest reduction whose size, with its headroom, covers minWidth x minHeight; full size
// when the caller asks for it (0) or nothing smaller will do.
DctScale ChooseScale(JDIMENSION width, JDIMENSION height, int minWidth, int minHeight) {
    constexpr DctScale kFull{1, 1, 1.0};
    if (minWidth <= 0 || minHeight <= 0) return kFull;
    for (const DctScale& s : kDctScales) {
        // Sizes as libjpeg computes them: rounded up.
        const std::uint64_t w = (std::uint64_t{width} * s.num + s.denom - 1) / s.denom;
        const std::uint64_t h = (std::uint64_t{height} * s.num + s.denom - 1) / s.denom;
        if (static_cast<double>(w) >= minWidth * s.headroom &&
            static_cast<double>(h) >= minHeight * s.headroom)
            return s;
    }
    return kFull;
}

void CollectProperties(jpeg_decompress_struct& cinfo, PropertyList& props) {
    bool haveExif = false;
    struct IccChunk {
        int seq;
        const std::uint8_t* data;
        std::size_t size;
    };
    std::vector<IccChunk> icc;
    int iccCount = -1;
    bool iccBad = false;
    static constexpr char kIcc[] = "ICC_PROFILE";  // with its NUL: 12 bytes
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        const std::size_t len = m->data_length;
        if (m->marker == JPEG_APP0 + 1 && !haveExif && len > 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            haveExif = true;
            ReadExif(std::span<const std::uint8_t>(m->data + 6, len - 6), props);
        } else if (m->marker == JPEG_APP0 + 2 && len >= 14 && std::memcmp(m->data, kIcc, 12) == 0) {
            const int seq = m->data[12], count = m->data[13];
            if (seq == 0 || count == 0 || seq > count || (iccCount >= 0 && count != iccCount))
                iccBad = true;
            iccCount = count;
            icc.push_back({seq, m->data + 14, len - 14});
        }
    }
    if (!icc.empty() && !iccBad && static_cast<int>(icc.size()) == iccCount) {
        std::vector<std::uint8_t> profile;
        for (int seq = 1; seq <= iccCount && !iccBad; ++seq) {
            int found = 0;
            for (const IccChunk& c : icc) {
                if (c.seq != seq) continue;
                ++found;
                profile.insert(profile.end(), c.data, c.data + c.size);
            }
            if (found != 1) iccBad = true;
        }
        if (!iccBad && !profile.empty())
            props.Set(MakeBytes(PropertyTagICCProfile, PropertyTagTypeByte, profile));
    }
    for (int t = 0; t < 2; ++t) {
        const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[t];
        if (!table) continue;
        std::uint16_t values[DCTSIZE2];
        for (int i = 0; i < DCTSIZE2; ++i) values[i] = table->quantval[i];  // natural order
        props.Set(
            MakeShorts(t == 0 ? PropertyTagLuminanceTable : PropertyTagChrominanceTable, values));
    }
}

// The rows of a started decompression, in order, to sink.
Status DeliverRows(Session& session, bool cmyk, RowSink& sink) {
    jpeg_decompress_struct& cinfo = session.cinfo();
    const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
    if (cinfo.output_components != 4 || w == 0 || h == 0)
        return Fail(GenericError, "JPEG: unexpected output layout");

    constexpr JDIMENSION kBatch = 8;  // a multiple of every rec_outbuf_height
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[stride * kBatch]);
    if (!buffer) return Fail(OutOfMemory, "JPEG: not enough memory for a row buffer");
    JSAMPROW rows[kBatch];
    for (JDIMENSION i = 0; i < kBatch; ++i) rows[i] = buffer.get() + i * stride;

    if (Status s = sink.Begin(static_cast<int>(w), static_cast<int>(h), false); s != Ok) return s;
    while (cinfo.output_scanline < h) {
        JDIMENSION got = 0;
        if (!session.Read(rows, kBatch, &got)) return session.Failure("decoding");
        if (got == 0) return Fail(GenericError, "JPEG: decoding made no progress");
        for (JDIMENSION i = 0; i < got; ++i) {
            if (cmyk) CmykToBgra(rows[i], w, cinfo.saw_Adobe_marker);
            if (Status s = sink.Row(rows[i]); s != Ok) return s;
        }
    }
    return sink.Finish();
}

// A multi-scan file keeps every DCT coefficient until its first row (2 bytes each: 3 bytes a
// pixel at 4:2:0, 6 at 4:4:4). A decode apart keeps them in memory of our own, outside
// libjpeg's accounting, up to this (64 megapixels at 4:2:0); beyond, libjpeg's own memory under
// its limit.
constexpr std::uint64_t kMaxOwnCoefficientBytes = std::uint64_t{192} << 20;

std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
    std::uint64_t total = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        total += std::uint64_t{cinfo.comp_info[c].width_in_blocks} *
                 cinfo.comp_info[c].height_in_blocks * sizeof(JBLOCK);
    return total;
}

// The whole decode at full size, on a handle of the file of its own, for another thread.
class JpegRowsApart final : public PendingRows {
public:
    JpegRowsApart(UniqueFile file, std::unique_ptr<Session> session, bool cmyk)
        : file_(std::move(file)), session_(std::move(session)), cmyk_(cmyk) {}

    Status Deliver(RowSink& sink) override {
        if (!session_) return Fail(WrongState, "JPEG rows already delivered");
        const std::unique_ptr<Session> session = std::move(session_);
        if (!session->Start()) return session->Failure("decoding");
        session->OutputStarts();
        return DeliverRows(*session, cmyk_, sink);
    }

private:
    UniqueFile file_;  // declared first: outlives the session that reads it
    std::unique_ptr<Session> session_;
    bool cmyk_;
};

class JpegDecoder final : public Decoder {
public:
    JpegDecoder(UniqueFile file, JDIMENSION width, JDIMENSION height)
        : file_(std::move(file)), width_(width), height_(height) {}

    Status Decode(int minWidth, int minHeight, RowSink& sink) override {
        std::unique_ptr<Session> session;
        bool cmyk = false;
        if (Status s = Prepare(minWidth, minHeight, session, cmyk); s != Ok) return s;
        if (!session->Start()) return session->Failure("decoding");
        return DeliverRows(*session, cmyk, sink);
    }

    Status DecodeApart(const RowMemory* into, std::unique_ptr<PendingRows>& rest) override {
        rest.reset();
        // A handle of its own (its own file position), on the file this decoder opened even
        // if the name now stands for another: the decode may outlive this decoder.
        char self[48];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(file_.get()));
        UniqueFile own(std::fopen(self, "rbe"));
        if (!own) return Ok;  // no such view of the process: decoded in place
        auto session = std::make_unique<Session>();
        if (!session->Begin(own.get(), false)) return session->Failure("header");
        jpeg_decompress_struct& cinfo = session->cinfo();
        if (cinfo.image_width != width_ || cinfo.image_height != height_)
            return Fail(GenericError, "JPEG file changed since it was opened");
        const bool cmyk = IsCmyk(cinfo.jpeg_color_space);
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
        if (CoefficientBytes(cinfo) <= kMaxOwnCoefficientBytes)
            session->KeepCoefficientsApart(into);
        rest = std::make_unique<JpegRowsApart>(std::move(own), std::move(session), cmyk);
        return Ok;
    }

private:
    // A session past the header, set up for the output both ways of decoding share.
    Status Prepare(int minWidth, int minHeight, std::unique_ptr<Session>& session, bool& cmyk) {
        if (!detail::Rewind(file_.get())) return Fail(GenericError, "JPEG: cannot rewind the file");
        session = std::make_unique<Session>();
        if (!session->Begin(file_.get(), false)) return session->Failure("header");
        jpeg_decompress_struct& cinfo = session->cinfo();
        if (cinfo.image_width != width_ || cinfo.image_height != height_)
            return Fail(GenericError, "JPEG file changed since it was opened");
        cmyk = IsCmyk(cinfo.jpeg_color_space);
        const DctScale scale = ChooseScale(width_, height_, minWidth, minHeight);
        cinfo.scale_num = scale.num;
        cinfo.scale_denom = scale.denom;
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
        return Ok;
    }

    UniqueFile file_;
    JDIMENSION width_, height_;
};

}  // namespace

Status OpenJpeg(UniqueFile& file, OpenedImage& out) {
    auto session = std::make_unique<Session>();
    if (!session->Begin(file.get(), true)) return session->Failure("header");
    jpeg_decompress_struct& cinfo = session->cinfo();
    if (Status s = CheckDimensions(cinfo.image_width, cinfo.image_height); s != Ok) return s;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
        case JCS_CMYK:
        case JCS_YCCK:
            break;
        default:
            return Fail(GenericError, "JPEG with " + std::to_string(cinfo.num_components) +
                                          " components in an unsupported colour space");
    }

    OpenedImage opened;
    opened.info.width = static_cast<int>(cinfo.image_width);
    opened.info.height = static_cast<int>(cinfo.image_height);
    opened.info.hasAlpha = false;
    if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
        if (cinfo.density_unit == 1) {
            opened.info.dpiX = cinfo.X_density;
            opened.info.dpiY = cinfo.Y_density;
        } else if (cinfo.density_unit == 2) {
            opened.info.dpiX = cinfo.X_density * 2.54;
            opened.info.dpiY = cinfo.Y_density * 2.54;
        }
    }
    CollectProperties(cinfo, opened.properties);
    const JDIMENSION w = cinfo.image_width, h = cinfo.image_height;
    session.reset();
    opened.decoder = std::make_unique<JpegDecoder>(std::move(file), w, h);
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
