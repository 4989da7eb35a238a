// Writers for the decoder tests: small images in every format and variant, made in the test with
// the codec libraries (or byte by byte where we need a layout no library writes).
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codec.h"
#include "error.h"
#include "tests/support/temp_dir.h"

// The HEVC encoder the tests use to make HEIF fixtures keeps a small allocation for the life of
// the process; it is not ours to free.
extern "C" [[gnu::used]] inline const char* __lsan_default_suppressions() {
    // LeakSanitizer reads one suppression per line; this one matches leaks whose stack contains
    // x265_malloc.
    return "leak:x265_malloc\n";
}

namespace fx {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace pictavo::imaging;

// A temporary directory whose File gives the path of a name inside it; File("") gives the
// directory itself, for listing it.
class TempDir : public test_support::TempDir {
public:
    std::string File(const std::string& name) const { return (*this / name).string(); }
};

// Writes the bytes exactly, replacing any file already at the path.
inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Reads every byte of the file; a path that cannot be opened gives no bytes.
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Low byte first; only the low 16 bits of v are kept.
inline void PutLe16(Bytes& b, unsigned v) {
    b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
inline void PutLe32(Bytes& b, std::uint32_t v) {
    b.insert(b.end(),
             {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}
// High byte first, as PNG lengths and CRCs need.
inline void PutBe32(Bytes& b, std::uint32_t v) {
    b.insert(b.end(),
             {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}
// Appends the characters without a terminator; a string_view built with a length keeps embedded
// NUL bytes, as ExifBlob needs.
inline void Append(Bytes& b, std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
}

// Pixels as stored by BMP and TIFF writers: 0xRRGGBB values as B, G, R bytes.
inline Bytes Bgr(std::initializer_list<std::uint32_t> rgb) {
    // For example, 0xFF0000 is stored as the bytes 00 00 FF.
    Bytes b;
    for (std::uint32_t c : rgb)
        b.insert(b.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
    return b;
}

// 32-bit little-endian values, as BMP palettes and 32-bit pixels store them.
inline Bytes Quad(std::initializer_list<std::uint32_t> argb) {
    // For example, 0x80123456 is stored as 56 34 12 80, that is B, G, R, A.
    Bytes b;
    for (std::uint32_t c : argb) PutLe32(b, c);
    return b;
}

// ---- Decoding -----------------------------------------------------------------------------------

struct Decoded {
    // Both statuses start as GenericError, so a step that never ran reads as failed; decode stays
    // GenericError when the open fails.
    Status open = GenericError;
    Status decode = GenericError;
    std::string error;
    ImageInfo info;
    PropertyList properties;
    Pixels pixels;
};

// Opens the file, copies its info and properties, then decodes into pixels through a CollectSink;
// minWidth and minHeight go to the decoder as they are.
inline Decoded Load(const std::string& path, int minWidth = 0, int minHeight = 0) {
    Decoded d;
    OpenedImage image;
    d.open = OpenImageFile(path, image);
    // LastError is read right after the failing step, before anything else can replace it.
    if (d.open != Ok) {
        d.error = LastError();
        return d;
    }
    d.info = image.info;
    d.properties = image.properties;
    CollectSink sink(d.pixels);
    d.decode = image.decoder->Decode(minWidth, minHeight, sink);
    if (d.decode != Ok) d.error = LastError();
    return d;
}

// 0xAARRGGBB of a decoded pixel.
inline std::uint32_t Px(const Pixels& p, int x, int y) {
    // Decoded pixels are stored as B, G, R, A bytes; for example 56 34 12 FF gives 0xFF123456.
    const std::uint8_t* q = p.Row(y) + 4 * x;
    return std::uint32_t{q[3]} << 24 | std::uint32_t{q[2]} << 16 | std::uint32_t{q[1]} << 8 | q[0];
}

// Compares all four channels, alpha included; for example 0xFF102030 and 0xFF0C2030 are near with
// tolerance 4 but not with tolerance 3.
inline bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int s = 0; s < 32; s += 8) {
        const int x = (a >> s) & 0xFF, y = (b >> s) & 0xFF;
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

// Eight upper-case hex digits, zero-padded, so 0xFF gives "000000FF".
inline std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// A little-endian EXIF block: IFD0 with Make "TestCam" and Orientation 6.
inline Bytes ExifBlob() {
    // A little-endian TIFF header whose first IFD is at offset 8, with two 12-byte entries. Make
    // is ASCII with 8 bytes at offset 38, since 8 + 2 + 2 * 12 + 4 = 38. Orientation is one SHORT
    // whose value 6 fills the value field. The next IFD is 0, and the string follows.
    Bytes b;
    Append(b, std::string_view("II*\0", 4));
    PutLe32(b, 8);
    PutLe16(b, 2);
    PutLe16(b, 0x010F);
    PutLe16(b, 2);
    PutLe32(b, 8);
    PutLe32(b, 38);
    PutLe16(b, 0x0112);
    PutLe16(b, 3);
    PutLe32(b, 1);
    PutLe32(b, 6);
    PutLe32(b, 0);
    Append(b, std::string_view("TestCam\0", 8));
    return b;
}

// A minimal well-formed RGB display profile (header only), as libpng checks one.
inline Bytes IccProfile(std::size_t size = 256) {
    // Only the header fields are set: size at 0, version at 8, device class at 12, colour space at
    // 16, connection space at 20, the signature at 36 and the illuminant at 68. The tag count at
    // 128 stays zero. size must be at least 80 for these writes to stay in bounds.
    Bytes p(size, 0);
    auto be32 = [&](std::size_t at, std::uint32_t v) {
        p[at] = std::uint8_t(v >> 24);
        p[at + 1] = std::uint8_t(v >> 16);
        p[at + 2] = std::uint8_t(v >> 8);
        p[at + 3] = std::uint8_t(v);
    };
    be32(0, static_cast<std::uint32_t>(size));
    be32(8, 0x02100000);
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], "RGB ", 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    be32(68, 0x0000F6D6);
    be32(72, 0x00010000);
    be32(76, 0x0000D32D);
    // From offset 132 on, each filler byte is its offset times 7, cut to 8 bits, so every byte
    // depends on its position.
    for (std::size_t i = 132; i < size; ++i) p[i] = static_cast<std::uint8_t>(i * 7);
    return p;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegOptions {
    J_COLOR_SPACE jpegSpace = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for the input
    bool adobeMarker = true;
    bool progressive = false;
    bool fullChroma = false;  // 4:4:4 instead of libjpeg's default 4:2:0
    // When set, these replace the scan script. They are set after jpeg_simple_progression, so they
    // win over it.
    const jpeg_scan_info* scans = nullptr;
    int scanCount = 0;
    int quality = 90;
    // 0 keeps the library's default density; otherwise the unit is dots per inch on both axes.
    int dpi = 0;
    std::vector<std::pair<int, Bytes>> markers;  // written right after the headers
    // Written with jpeg_write_icc_profile; an empty profile writes nothing.
    Bytes icc;
};

// samples: width * height * components, in the input colour space.
inline Bytes WriteJpeg(int w, int h, int components, J_COLOR_SPACE inSpace, const Bytes& samples,
                       const JpegOptions& o = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The library's standard error manager ends the process on a fatal error, so no status needs
    // checking here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the output buffer; it is copied out and released with free.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = inSpace;
    // The defaults depend on in_color_space, so they come after it. The colour space and sampling
    // changes come after the defaults, or the defaults would overwrite them.
    jpeg_set_defaults(&c);
    if (o.jpegSpace != JCS_UNKNOWN) jpeg_set_colorspace(&c, o.jpegSpace);
    c.write_Adobe_marker = o.adobeMarker;
    // Only the luma factors are lowered to 1; the chroma factors are already 1, so every component
    // has full resolution.
    if (o.fullChroma) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    // TRUE keeps the quantization tables within baseline limits.
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&c);
    if (o.scans) {
        c.scan_info = o.scans;
        c.num_scans = o.scanCount;
    }
    if (o.dpi) {
        c.density_unit = 1;
        c.X_density = c.Y_density = static_cast<UINT16>(o.dpi);
    }
    // Markers and the profile can be written only between jpeg_start_compress and the first
    // scanline, so they come here.
    jpeg_start_compress(&c, TRUE);
    for (const auto& [marker, data] : o.markers)
        jpeg_write_marker(&c, marker, data.data(), static_cast<unsigned>(data.size()));
    if (!o.icc.empty())
        jpeg_write_icc_profile(&c, o.icc.data(), static_cast<unsigned>(o.icc.size()));
    while (c.next_scanline < c.image_height) {
        // Row y starts at y * w * components bytes, so samples must hold all h rows.
        JSAMPROW row = const_cast<JSAMPROW>(
            samples.data() + static_cast<std::size_t>(c.next_scanline) * w * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&c);
    return out;
}

// Four quadrants: red, green / blue, white.
inline Bytes Quadrants(int w, int h) {
    // x >= w / 2 is the right half; for w = 5 that is columns 2 to 4, so an odd width gives the
    // right half the extra column.
    Bytes rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const std::uint32_t c =
                !bottom ? (!right ? 0xFF0000 : 0x00FF00) : (!right ? 0x0000FF : 0xFFFFFF);
            p[0] = std::uint8_t(c >> 16);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c);
        }
    return rgb;
}

inline Bytes Noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) {
        // A linear congruential step whose uint32 arithmetic wraps; the same seed always gives the
        // same bytes.
        seed = seed * 1664525u + 1013904223u;
        // The top 8 bits of each state become one byte.
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

// ---- PNG ----------------------------------------------------------------------------------------

// A PNG chunk with its CRC.
inline std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
    // Bit-reflected CRC-32 with polynomial 0xEDB88320, as PNG uses.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set, so the polynomial is applied only
        // then.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The big-endian length counts only the data. The CRC covers the type and the data, which is why
// start is taken after the length.
inline void PngChunk(Bytes& out, std::string_view type, const Bytes& data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    Append(out, type);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(out.data() + start, out.size() - start));
}

struct PngLayout {
    int width = 0, height = 0, colorType = PNG_COLOR_TYPE_RGB, depth = 8;
    bool interlace = false;
    Bytes rows;  // packed PNG rows without filter bytes
    std::vector<png_color> palette;
    Bytes trnsAlpha;           // palette transparency
    png_color_16 trnsColor{};  // colour key for grey/RGB
    // trnsColor is written only when this is set.
    bool hasTrnsColor = false;
    // Called before png_write_info and after the image data (late == true).
    void (*chunks)(png_structp, png_infop, bool late) = nullptr;
};

inline Bytes WritePng(const PngLayout& s) {
    Bytes out;
    // No error handlers are given, so libpng's default error handling applies.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The write callback appends each block to out; no flush callback is needed for memory.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.trnsAlpha.empty())
        png_set_tRNS(png, info, s.trnsAlpha.data(), static_cast<int>(s.trnsAlpha.size()), nullptr);
    if (s.hasTrnsColor)
        png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&s.trnsColor));
    if (s.chunks) s.chunks(png, info, false);
    png_write_info(png, info);
    // The row size comes from libpng after png_write_info, from width, depth and colour type; rows
    // must hold height times that many bytes.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<std::size_t>(s.height));
    for (int y = 0; y < s.height; ++y)
        rows[y] = const_cast<png_bytep>(s.rows.data() + y * rowBytes);
    // png_write_image runs the Adam7 passes itself, so the rows stay in plain top-down order even
    // when interlace is set.
    png_write_image(png, rows.data());
    // Late chunks are set after the image data, so png_write_end writes them before IEND.
    if (s.chunks) s.chunks(png, info, true);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- GIF ----------------------------------------------------------------------------------------

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    int transparent = NO_TRANSPARENT_COLOR;
    // In hundredths of a second, the GIF delay unit.
    int delay = 0;
    Bytes indices;  // row-major, top-down
    // Empty means the frame has no local map.
    std::vector<GifColorType> localMap;
};

// A loop below 0 writes no NETSCAPE2.0 extension; otherwise the count is written as a
// little-endian 16-bit value.
inline Bytes WriteGif(int sw, int sh, const std::vector<GifColorType>& globalMap,
                      const std::vector<GifFrame>& frames, int loop = -1) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int n) {
            auto* o = static_cast<Bytes*>(g->UserData);
            o->insert(o->end(), data, data + n);
            return n;
        },
        &error);
    // This selects the GIF89 header, which the extensions written below need.
    EGifSetGifVersion(gif, true);
    auto makeMap = [](const std::vector<GifColorType>& colors) -> ColorMapObject* {
        // An empty list means no map, and nullptr is passed on.
        if (colors.empty()) return nullptr;
        return GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    };
    ColorMapObject* global = makeMap(globalMap);
    // Colour resolution 8 and background index 0.
    EGifPutScreenDesc(gif, sw, sh, 8, 0, global);
    if (loop >= 0) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        const std::uint8_t block[3] = {1, std::uint8_t(loop), std::uint8_t(loop >> 8)};
        EGifPutExtensionBlock(gif, 3, block);
        EGifPutExtensionTrailer(gif);
    }
    for (const GifFrame& f : frames) {
        // Every frame gets a graphics control block with the given delay and transparent index and
        // unspecified disposal.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, f.delay, f.transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        ColorMapObject* local = makeMap(f.localMap);
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
        // GIF interlace stores rows in four passes, starting at 0, 4, 2, 1 with steps 8, 8, 4, 2.
        // For height 8 the order is 0; 4; 2, 6; 1, 3, 5, 7. The indices stay top-down, and only
        // the order of the lines changes.
        if (f.interlace) {
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < f.height; y += kStep[pass])
                    EGifPutLine(gif,
                                const_cast<GifPixelType*>(
                                    &f.indices[static_cast<std::size_t>(y) * f.width]),
                                f.width);
        } else {
            for (int y = 0; y < f.height; ++y)
                EGifPutLine(
                    gif,
                    const_cast<GifPixelType*>(&f.indices[static_cast<std::size_t>(y) * f.width]),
                    f.width);
        }
        if (local) GifFreeMapObject(local);
    }
    // Closing writes the trailer and frees gif; the global map is freed after it.
    EGifCloseFile(gif, &error);
    if (global) GifFreeMapObject(global);
    return out;
}

// ---- TIFF ---------------------------------------------------------------------------------------

struct TiffLayout {
    int width = 0, height = 0, samples = 3, bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    int extra = -1;                     // EXTRASAMPLE_* for the last sample, -1 none
    std::vector<std::uint16_t> extras;  // or the kinds of all extra samples
    int sampleFormat = SAMPLEFORMAT_UINT;
    bool planes = false;  // samples stored plane by plane
    int compression = COMPRESSION_LZW;
    int rowsPerStrip = 0;  // 0: libtiff's choice
    int tile = 0;          // tile side, 0: strips
    int orientation = ORIENTATION_TOPLEFT;
    // Three equal thirds, red then green then blue, as WriteTiff splits them.
    std::vector<std::uint16_t> colormap;  // 3 * 2^bits entries
    // Interleaved samples, top row first as stored; 16- and 32-bit samples in the machine's byte
    // order; rows of samples under 8 bits padded to a whole byte.
    Bytes data;
    // The same fields and data are written this many times, each page as a directory of its own.
    int pages = 1;
    // nullptr writes no description tag.
    const char* description = nullptr;
    // Called after the fields above are set, for fields of a layout's own.
    void (*fields)(TIFF*) = nullptr;
};

// Sets the size, sample layout and photometric; every other field keeps its default, such as LZW,
// top-left, one page and no data.
inline TiffLayout Tiff(int w, int h, int samples, int bits, int photometric = PHOTOMETRIC_RGB) {
    TiffLayout s;
    s.width = w;
    s.height = h;
    s.samples = samples;
    s.bits = bits;
    s.photometric = photometric;
    return s;
}

// Samples in the machine's byte order, as TiffLayout::data holds them.
template <typename T>
inline void PutNative(Bytes& b, std::initializer_list<T> values) {
    for (T v : values) {
        std::uint8_t raw[sizeof(T)];
        // memcpy keeps the host byte order; on a little-endian machine a uint16_t 0x0102 becomes
        // 02 01.
        std::memcpy(raw, &v, sizeof(T));
        b.insert(b.end(), raw, raw + sizeof(T));
    }
}

// The samples of one plane (or all of them, plane -1) of the region x0..x0+w, y0..y0+h of the
// layout, rows of stride bytes; parts outside the picture are zero.
inline Bytes TiffRegion(const TiffLayout& s, int plane, int x0, int y0, int w, int h,
                        std::size_t stride) {
    // A stored row is rounded up to a whole byte; for example width 3 with one 1-bit sample takes
    // (3 + 7) / 8 = 1 byte.
    const std::size_t rowBytes = (static_cast<std::size_t>(s.width) * s.samples * s.bits + 7) / 8;
    Bytes out(stride * static_cast<std::size_t>(h), 0);
    // This path serves interleaved samples under 8 bits. It copies whole bytes from byte offset x0
    // * bits / 8, so x0 must start a byte; w is not used, and n stops the copy at the row's end.
    if (plane < 0 && s.bits < 8) {  // one sample per pixel; regions start on a whole byte
        for (int y = 0; y < h && y0 + y < s.height; ++y) {
            const std::size_t from = static_cast<std::size_t>(x0) * s.bits / 8;
            const std::size_t n = std::min(stride, rowBytes - from);
            std::memcpy(&out[y * stride], &s.data[(y0 + y) * rowBytes + from], n);
        }
        return out;
    }
    // sb is bytes per sample; px is bytes per output pixel: one sample for a plane, every sample
    // when interleaved.
    const std::size_t sb = static_cast<std::size_t>(s.bits) / 8;
    const std::size_t px = sb * (plane < 0 ? s.samples : 1);
    for (int y = 0; y < h && y0 + y < s.height; ++y)
        for (int x = 0; x < w && x0 + x < s.width; ++x) {
            // For 3 16-bit samples, x = 1 and plane 2, the pixel starts 6 bytes into the row and
            // its sample 4 bytes further on.
            const std::size_t at = (y0 + y) * rowBytes + (x0 + x) * sb * s.samples;
            // Parts of the region outside the picture stay zero, since out starts zeroed and the
            // loops stop at the picture's edge.
            std::memcpy(&out[y * stride + x * px], &s.data[at + (plane < 0 ? 0 : plane * sb)], px);
        }
    return out;
}

inline void WriteTiff(const std::string& path, const TiffLayout& s) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // Separate planes are written in one pass per sample, each holding one sample per pixel;
    // contiguous data takes one pass with every sample.
    const int planes = s.planes ? s.samples : 1;
    const int planeSamples = s.planes ? 1 : s.samples;
    // Each pass sets the fields again, because TIFFWriteDirectory ends a page and starts a new,
    // empty one.
    for (int page = 0; page < s.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                     s.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
        if (s.description) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, s.description);
        if (s.extra >= 0) {
            const std::uint16_t extra = static_cast<std::uint16_t>(s.extra);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // When both are given, this later setting replaces the single extra sample set above.
        if (!s.extras.empty())
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(s.extras.size()),
                         s.extras.data());
        if (!s.colormap.empty()) {
            const std::size_t n = s.colormap.size() / 3;
            // The colormap's red, green and blue thirds are passed as three arrays.
            TIFFSetField(tif, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n,
                         s.colormap.data() + 2 * n);
        }
        // The hook runs after the common fields and before the strip or tile layout and the data.
        if (s.fields) s.fields(tif);
        if (s.tile) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
            // Bytes in one tile row, for one plane or all samples; tiles that cross the picture's
            // edge are zero-filled by TiffRegion.
            const std::size_t stride =
                (static_cast<std::size_t>(s.tile) * planeSamples * s.bits + 7) / 8;
            for (int plane = 0; plane < planes; ++plane)
                for (int ty = 0; ty < s.height; ty += s.tile)
                    for (int tx = 0; tx < s.width; tx += s.tile) {
                        Bytes tile =
                            TiffRegion(s, s.planes ? plane : -1, tx, ty, s.tile, s.tile, stride);
                        TIFFWriteTile(tif, tile.data(), tx, ty, 0,
                                      static_cast<std::uint16_t>(plane));
                    }
        } else {
            // 0 leaves the strip height to TIFFDefaultStripSize.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         s.rowsPerStrip ? s.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
            const std::size_t stride =
                (static_cast<std::size_t>(s.width) * planeSamples * s.bits + 7) / 8;
            for (int plane = 0; plane < planes; ++plane)
                for (int y = 0; y < s.height; ++y) {
                    Bytes row = TiffRegion(s, s.planes ? plane : -1, 0, y, s.width, 1, stride);
                    // One scanline per row for each plane, in row order within the plane.
                    TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(plane));
                }
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// ---- BMP ----------------------------------------------------------------------------------------

struct BmpLayout {
    // 12 writes the short header with 16-bit sizes; 40 writes the common header; larger sizes add
    // four mask fields and zero padding up to the size.
    std::uint32_t headerSize = 40;
    std::int32_t width = 0, height = 0;
    int bpp = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;  // in the header (V3+) or after it (40-byte header)
    Bytes palette;                     // raw entries as stored
    // Written as is; what 0 means is left to the decoder.
    std::uint32_t colorsUsed = 0;
    Bytes pixels;  // stored rows, padding included
};

// A whole BMP file (or, with fileHeader false, the DIB an icon holds).
inline Bytes BuildBmp(const BmpLayout& s, bool fileHeader = true) {
    // info collects the header, then the masks of a 40-byte header, then the palette, which is
    // everything before the pixels.
    Bytes info;
    if (s.headerSize == 12) {
        PutLe32(info, 12);
        PutLe16(info, static_cast<unsigned>(s.width));
        PutLe16(info, static_cast<unsigned>(s.height));
        PutLe16(info, 1);
        PutLe16(info, static_cast<unsigned>(s.bpp));
    } else {
        PutLe32(info, s.headerSize);
        PutLe32(info, static_cast<std::uint32_t>(s.width));
        PutLe32(info, static_cast<std::uint32_t>(s.height));
        PutLe16(info, 1);
        PutLe16(info, static_cast<unsigned>(s.bpp));
        PutLe32(info, s.compression);
        // The image size field is the stored pixel byte count, padding included.
        PutLe32(info, static_cast<std::uint32_t>(s.pixels.size()));
        // The two resolution fields, in pixels per metre.
        PutLe32(info, 2835);
        PutLe32(info, 2835);
        PutLe32(info, s.colorsUsed);
        PutLe32(info, 0);
        // The masks are red, green, blue and alpha, zero where not given. The resize pads the rest
        // with zeros: for 124 that is 124 - 56 = 68 bytes.
        if (s.headerSize > 40) {
            for (std::size_t i = 0; i < 4; ++i) PutLe32(info, i < s.masks.size() ? s.masks[i] : 0);
            info.resize(s.headerSize, 0);
        }
    }
    // Only a 40-byte header takes the masks after it, and it takes as many as are given.
    if (s.headerSize == 40)
        for (std::uint32_t m : s.masks) PutLe32(info, m);
    info.insert(info.end(), s.palette.begin(), s.palette.end());
    Bytes out;
    // The file header is 14 bytes: "BM", the total size, a reserved zero and the pixel offset. For
    // a 2x2 24bpp picture the size is 14 + 40 + 16 = 70 and the offset 54.
    if (fileHeader) {
        out = {'B', 'M'};
        PutLe32(out, static_cast<std::uint32_t>(14 + info.size() + s.pixels.size()));
        PutLe32(out, 0);
        PutLe32(out, static_cast<std::uint32_t>(14 + info.size()));
    }
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

// ---- WebP ---------------------------------------------------------------------------------------

inline void PutChunk(Bytes& out, std::string_view fourcc, const Bytes& data) {
    Append(out, fourcc);
    // The size does not count the padding byte that keeps odd-sized data on an even length.
    PutLe32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
}

inline Bytes Riff(const Bytes& chunks) {
    Bytes out;
    Append(out, "RIFF");
    // The RIFF size counts "WEBP" and the chunks, but not the first 8 bytes.
    PutLe32(out, static_cast<std::uint32_t>(chunks.size() + 4));
    Append(out, "WEBP");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// The VP8L chunk payload of a lossless encoding of BGRA pixels.
inline Bytes Vp8lPayload(const Bytes& bgra, int w, int h) {
    std::uint8_t* encoded = nullptr;
    // The encoder returns a whole file: a 12-byte RIFF header, then the VP8L chunk, whose size is
    // read from bytes 16 to 19 and whose payload starts at 20.
    const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), w, h, w * 4, &encoded);
    Bytes file(encoded, encoded + size);
    WebPFree(encoded);
    const std::uint32_t len =
        file[16] | file[17] << 8 | file[18] << 16 | std::uint32_t(file[19]) << 24;
    return Bytes(file.begin() + 20, file.begin() + 20 + len);
}

inline void Put24(Bytes& b, std::uint32_t v) {
    b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
}

// A flags byte, three reserved zero bytes, then the canvas width and height minus one as 24-bit
// values; 40x48 stores 39 and 47. w and h must be at least 1.
inline Bytes Vp8x(std::uint8_t flags, std::uint32_t w, std::uint32_t h) {
    Bytes d = {flags, 0, 0, 0};
    Put24(d, w - 1);
    Put24(d, h - 1);
    return d;
}

}  // namespace fx
