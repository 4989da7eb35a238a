// PNG encoder over libpng: 8-bit RGB for opaque bitmaps, RGBA otherwise, with the metadata a PNG
// can hold (eXIf, iCCP, text, tIME, gAMA, cHRM, sRGB, pHYs) taken from the property items.
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "codec.h"
#include "error.h"
#include "exif.h"
#include "property_tags.h"

namespace pictavo::imaging {
namespace {

// Two ways to compress, chosen by the picture. Measured on a 3-megapixel photograph: the
// Average filter with run-length-only deflate took a tenth of the CPU time of zlib level 6 with
// libpng's adaptive filters, for a file 1 % smaller (filtered photo bytes rarely repeat at a
// distance, so searching for matches is wasted; Average beat Paeth, Up and Sub there). Drawings
// and text do repeat: there run-length coding made files 3-6x larger, so they keep level 6
// with adaptive filters, which is quick on them anyway.
constexpr int kGraphicsLevel = 6;
constexpr int kPhotoLevel = 2;
constexpr int kRowSampleStep = 16;

struct TextKey {
    std::uint32_t id;
    const char* keyword;  // the registered PNG keywords
};
constexpr TextKey kTextKeys[] = {
    {PropertyTagImageTitle, "Title"},
    {PropertyTagArtist, "Author"},
    {PropertyTagImageDescription, "Description"},
    {PropertyTagCopyright, "Copyright"},
    {PropertyTagSoftwareUsed, "Software"},
};

// True when most sampled pixels differ from their left neighbour: the noise of a photograph.
bool LooksLikePhotograph(const Pixels& px) {
    std::uint64_t same = 0, total = 0;
    for (int y = 0; y < px.height; y += kRowSampleStep) {
        const std::uint8_t* row = px.Row(y);
        for (int x = 1; x < px.width; ++x)
            same += std::memcmp(row + 4 * (x - 1), row + 4 * x, 4) == 0;
        total += static_cast<std::uint64_t>(px.width - 1);
    }
    return total > 0 && same * 2 < total;
}

struct IoState {
    std::FILE* file;
    int writeErrno;
    char message[256];
};

struct Job {
    const Pixels* pixels;
    bool opaque;
    bool photograph;
    png_text* texts;
    int textCount;
    bool hasTime;
    png_time time;
    bool hasGamma;
    png_fixed_point gamma;
    bool hasChrm;
    png_fixed_point chrm[8];  // white x, y, red x, y, green x, y, blue x, y
    int srgbIntent;           // -1: none
    png_bytep exif;
    png_uint_32 exifSize;
    png_const_bytep icc;
    png_uint_32 iccSize;
    const char* iccName;
    png_uint_32 physX;
    png_uint_32 physY;
    int physUnit;
};

void OnError(png_structp png, png_const_charp message) {
    auto* io = static_cast<IoState*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "%s", message);
    png_longjmp(png, 1);
}

// Metadata libpng finds invalid (a malformed profile, impossible chromaticities) is dropped with a
// warning rather than failing the whole save.
void OnWarning(png_structp, png_const_charp) {}

void WriteData(png_structp png, png_bytep data, size_t length) {
    auto* io = static_cast<IoState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, io->file) != length) {
        io->writeErrno = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

void FlushData(png_structp) {}  // the caller flushes and syncs the whole file

// The only frame that may be left by longjmp: plain data only.
bool Write(png_structp png, png_infop info, const Job* job) {
    if (setjmp(png_jmpbuf(png))) return false;

    const Pixels& px = *job->pixels;
    png_set_benign_errors(png, 1);
    if (job->photograph) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_AVG);
        png_set_compression_strategy(png, Z_RLE);
        png_set_compression_level(png, kPhotoLevel);
    } else {
        png_set_compression_level(png, kGraphicsLevel);
    }
    png_set_compression_buffer_size(png, 64 * 1024);
    png_set_IHDR(png, info, static_cast<png_uint_32>(px.width), static_cast<png_uint_32>(px.height),
                 8, job->opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);

    if (job->hasGamma) png_set_gAMA_fixed(png, info, job->gamma);
    if (job->hasChrm) {
        const png_fixed_point* c = job->chrm;
        png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    if (job->icc)
        png_set_iCCP(png, info, job->iccName, PNG_COMPRESSION_TYPE_BASE, job->icc, job->iccSize);
    else if (job->srgbIntent >= 0)
        png_set_sRGB(png, info, job->srgbIntent);
    png_set_pHYs(png, info, job->physX, job->physY, job->physUnit);
    if (job->textCount > 0) png_set_text(png, info, job->texts, job->textCount);
    if (job->hasTime) png_set_tIME(png, info, &job->time);
    if (job->exif) png_set_eXIf_1(png, info, job->exifSize, job->exif);

    png_write_info(png, info);
    png_set_bgr(png);
    if (job->opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the 4th byte
    for (int y = 0; y < px.height; ++y) {
        // libpng copies each row before transforming it; the cast is its interface's.
        png_write_row(png, const_cast<png_bytep>(px.Row(y)));
    }
    // Passing info again would write eXIf a second time, after the image data.
    png_write_end(png, nullptr);
    return true;
}

struct PngWriteDeleter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteDeleter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

bool IsRgbIccProfile(const std::vector<std::uint8_t>& profile) {
    return profile.size() >= 128 && std::memcmp(profile.data() + 16, "RGB ", 4) == 0;
}

// The text of an ASCII item: its bytes up to the first NUL (the terminator is not written).
std::string ItemText(const Property& p) {
    const auto* b = reinterpret_cast<const char*>(p.value.data());
    return std::string(b, strnlen(b, p.value.size()));
}

bool IsAsciiText(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x7F || (c < 0x20 && c != '\n')) return false;
    return true;
}

bool IsUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        unsigned c = p[i];
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool ReadU32(const Property* p, std::size_t index, std::uint32_t& out) {
    if (!p || p->value.size() < (index + 1) * 4) return false;
    const std::uint8_t* b = p->value.data() + index * 4;
    out = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

// A rational item element times scale, rounded, in the range a png_fixed_point may hold.
bool RationalTimes(const Property* p, std::size_t index, double scale, png_fixed_point& out) {
    std::uint32_t num, den;
    if (!p || p->type != PropertyTagTypeRational || !ReadU32(p, index * 2, num) ||
        !ReadU32(p, index * 2 + 1, den) || den == 0)
        return false;
    double v = std::round(static_cast<double>(num) / den * scale);
    if (!(v >= 0 && v <= 2147483647.0)) return false;
    out = static_cast<png_fixed_point>(v);
    return true;
}

bool ParseTime(const std::string& s, png_time& t) {
    // "YYYY:MM:DD HH:MM:SS"
    if (s.size() != 19 || s[4] != ':' || s[7] != ':' || s[10] != ' ' || s[13] != ':' ||
        s[16] != ':')
        return false;
    auto num = [&](int at, int len, int& v) {
        v = 0;
        for (int i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!num(0, 4, year) || !num(5, 2, month) || !num(8, 2, day) || !num(11, 2, hour) ||
        !num(14, 2, minute) || !num(17, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    t.year = static_cast<png_uint_16>(year);
    t.month = static_cast<png_byte>(month);
    t.day = static_cast<png_byte>(day);
    t.hour = static_cast<png_byte>(hour);
    t.minute = static_cast<png_byte>(minute);
    t.second = static_cast<png_byte>(second);
    return true;
}

}  // namespace

Status EncodePng(const Pixels& pixels, const PropertyList& properties, const EncodeOptions& options,
                 std::FILE* out) {
    if (pixels.Empty() || pixels.width <= 0 || pixels.height <= 0 || !out)
        return Fail(InvalidParameter, "nothing to encode");

    Job job{};
    job.pixels = &pixels;
    job.opaque = pixels.IsOpaque();
    job.photograph = LooksLikePhotograph(pixels);
    job.srgbIntent = -1;

    // Text chunks: tEXt holds Latin-1, so only plain ASCII goes there; other UTF-8 text goes to
    // iTXt. Bytes that are not UTF-8 are taken as Latin-1 (what tEXt means), as they are.
    std::vector<std::string> textValues;
    textValues.reserve(std::size(kTextKeys));
    std::vector<png_text> texts;
    for (const TextKey& key : kTextKeys) {
        const Property* p = properties.Find(key.id);
        if (!p || p->type != PropertyTagTypeASCII) continue;
        std::string text = ItemText(*p);
        if (text.empty()) continue;
        bool itxt = !IsAsciiText(text) && IsUtf8(text);
        textValues.push_back(std::move(text));
        png_text t{};
        t.compression = itxt ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<png_charp>(key.keyword);
        t.text = textValues.back().data();
        t.text_length = textValues.back().size();
        texts.push_back(t);
    }
    job.texts = texts.data();
    job.textCount = static_cast<int>(texts.size());

    if (const Property* p = properties.Find(PropertyTagDateTime);
        p && p->type == PropertyTagTypeASCII)
        job.hasTime = ParseTime(ItemText(*p), job.time);

    // The gamma item holds the display exponent (2.2 as 100000/45455); gAMA holds its inverse.
    if (const Property* p = properties.Find(PropertyTagGamma);
        p && p->type == PropertyTagTypeRational) {
        std::uint32_t num, den;
        if (ReadU32(p, 0, num) && ReadU32(p, 1, den) && num != 0 && den != 0) {
            double v = std::round(100000.0 * den / num);
            if (v >= 1 && v <= 2147483647.0) {
                job.hasGamma = true;
                job.gamma = static_cast<png_fixed_point>(v);
            }
        }
    }
    {
        const Property* white = properties.Find(PropertyTagWhitePoint);
        const Property* prim = properties.Find(PropertyTagPrimaryChromaticities);
        bool ok = white && prim;
        for (int i = 0; ok && i < 2; ++i) ok = RationalTimes(white, i, 100000.0, job.chrm[i]);
        for (int i = 0; ok && i < 6; ++i) ok = RationalTimes(prim, i, 100000.0, job.chrm[2 + i]);
        job.hasChrm = ok;
    }

    // One colour space statement only: an RGB profile when there is one, else the sRGB intent.
    std::string iccName = "ICC profile";
    if (const Property* p = properties.Find(PropertyTagICCProfile);
        p && IsRgbIccProfile(p->value) && p->value.size() <= PNG_UINT_31_MAX) {
        job.icc = p->value.data();
        job.iccSize = static_cast<png_uint_32>(p->value.size());
        if (const Property* n = properties.Find(PropertyTagICCProfileDescriptor);
            n && n->type == PropertyTagTypeASCII) {
            std::string name = ItemText(*n);
            // A PNG keyword: 1-79 printable Latin-1 characters.
            bool valid = !name.empty() && name.size() <= 79;
            for (unsigned char c : name) valid = valid && ((c >= 0x20 && c < 0x7F) || c >= 0xA1);
            if (valid) iccName = name;
        }
        job.iccName = iccName.c_str();
    }
    if (const Property* p = properties.Find(PropertyTagSRGBRenderingIntent);
        p && !p->value.empty() && p->value[0] <= 3)
        job.srgbIntent = p->value[0];

    std::uint32_t physX = 0, physY = 0;
    if (ReadU32(properties.Find(PropertyTagPixelPerUnitX), 0, physX) &&
        ReadU32(properties.Find(PropertyTagPixelPerUnitY), 0, physY) && physX > 0 && physY > 0 &&
        physX <= PNG_UINT_31_MAX && physY <= PNG_UINT_31_MAX) {
        const Property* unit = properties.Find(PropertyTagPixelUnit);
        job.physX = physX;
        job.physY = physY;
        job.physUnit = unit && !unit->value.empty() && unit->value[0] == 0 ? PNG_RESOLUTION_UNKNOWN
                                                                           : PNG_RESOLUTION_METER;
    } else if (options.dpiX > 0 && options.dpiY > 0 && options.dpiX < 1e7 && options.dpiY < 1e7) {
        job.physX = static_cast<png_uint_32>(std::lround(options.dpiX / 0.0254));
        job.physY = static_cast<png_uint_32>(std::lround(options.dpiY / 0.0254));
        job.physUnit = PNG_RESOLUTION_METER;
    } else {
        job.physX = job.physY = 1;
        job.physUnit = PNG_RESOLUTION_UNKNOWN;
    }

    std::vector<std::uint8_t> exif = BuildExif(properties, {true, 0});
    if (!exif.empty() && exif.size() <= PNG_UINT_31_MAX) {
        job.exif = exif.data();
        job.exifSize = static_cast<png_uint_32>(exif.size());
    }

    IoState io{};
    io.file = out;
    PngWriteDeleter handles;
    handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWarning);
    if (!handles.png) return Fail(OutOfMemory, "PNG encoder: out of memory");
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) return Fail(OutOfMemory, "PNG encoder: out of memory");
    png_set_write_fn(handles.png, &io, WriteData, FlushData);

    if (!Write(handles.png, handles.info, &job)) {
        if (io.writeErrno)
            return Fail(Win32Error, std::string("could not write the PNG file: ") +
                                        std::strerror(io.writeErrno));
        if (std::strstr(io.message, "memory"))
            return Fail(OutOfMemory, std::string("PNG encoder: ") + io.message);
        return Fail(GenericError, std::string("PNG encoder: ") + io.message);
    }
    return Ok;
}

}  // namespace pictavo::imaging
