// PNG over libpng: header and ancillary chunks on open, rows on demand.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec.h"
#include "decode_common.h"
#include "error.h"
#include "exif.h"
#include "property_tags.h"

namespace pictavo::imaging {
namespace {

// Ancillary chunks are metadata: a few MiB is plenty, and the cap bounds what a zTXt or iCCP
// bomb can make libpng inflate.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;
// Passed to png_set_chunk_cache_max below: bounds how many ancillary chunks libpng will store for
// one read, so a file made of thousands of small text chunks cannot grow the info struct without
// limit.
constexpr png_uint_32 kMaxCachedChunks = 1000;
// Chunks after the image data are looked for by walking the chunk list; this bounds the walk.
constexpr int kMaxChunksWalked = 1 << 20;
// Cap on the bytes CollectTrailingChunks copies from after the image data, counted as length + 12
// per chunk and excluding the signature and header it starts with; the walk stops at the first
// chunk that would pass it.
constexpr std::uint64_t kMaxTrailingMetadata = 16u << 20;

// Filled by OnError just before it jumps and read afterwards by Session::Failure; a longer libpng
// message is cut to fit the buffer.
struct ErrorState {
    char message[256];
    Status status;
};

// libpng reports errors only as text, so running out of memory is recognised by its wording and
// anything else counts as damaged data. png_longjmp returns control to the setjmp of whichever
// Session member is running; this function must never return to libpng.
void OnError(png_structp png, png_const_charp msg) {
    auto* err = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "%s", msg ? msg : "unknown error");
    const std::string_view text(err->message);
    err->status =
        (text.find("Out of memory") != text.npos || text.find("out of memory") != text.npos ||
         text.find("Insufficient memory") != text.npos)
            ? OutOfMemory
            : GenericError;
    png_longjmp(png, 1);
}

// Warnings are dropped and the read continues; only png_error stops a session.
void OnWarning(png_structp, png_const_charp) {}

// Read position into a byte block, with pos <= size kept by ReadFromMemory.
struct MemoryInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// Comparing against size - pos cannot overflow where pos + length could. With size 100, pos 96 and
// a request for 8, 8 > 4 raises "end of data", which longjmps through OnError;
// CollectTrailingChunks relies on exactly that ending.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (length > in->size - in->pos) png_error(png, "end of data");
    std::memcpy(out, in->data + in->pos, length);
    in->pos += length;
}

// libpng's own reader calls fread for every piece it wants, and it takes an eXIf chunk one byte
// at a time: on a large chunk the stream's locking costs more than everything else. Only this
// thread reads the stream.
void ReadFromFile(png_structp png, png_bytep out, png_size_t length) {
    // A short read, at end of file or on an error, becomes a png_error and so a jump back to the
    // active setjmp.
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (fread_unlocked(out, 1, length, file) != length) png_error(png, "end of file");
}

// One libpng read: the structs and the guarded calls into it. Every setjmp sits in a small
// member function whose frame holds nothing with a destructor.
class Session {
public:
    // err_ must be ready before Create hands its address to libpng as the error pointer.
    Session() {
        err_.message[0] = '\0';
        err_.status = Ok;
    }
    // Frees whatever Create managed to make; with no info struct it passes nullptr for it.
    ~Session() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // file, or (file == nullptr) the memory input. A session for the pixels alone skips the EXIF
    // chunk, which the opening session has read already.
    bool Create(std::FILE* file, MemoryInput* memory, bool pixelsOnly = false) {
        // The error pointer lets OnError find this session's ErrorState. png_ is stored before the
        // check so the destructor frees it even when the info struct cannot be made.
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err_, OnError, OnWarning);
        if (!png_) return NoMemory();
        info_ = png_create_info_struct(png_);
        if (!info_) return NoMemory();
        // Set only after both structs exist: failures before this point return through NoMemory,
        // everything that fails after it lands here and returns false.
        if (setjmp(png_jmpbuf(png_))) return false;
        if (file)
            png_set_read_fn(png_, file, ReadFromFile);
        else
            png_set_read_fn(png_, memory, ReadFromMemory);
        // A pixels-only session never keeps eXIf, so the decode does not read and store the EXIF
        // data a second time.
        if (pixelsOnly) {
            static const png_byte kExif[] = "eXIf";
            png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kExif, 1);
        }
        // libpng rejects a header whose width or height is above these limits, before any row
        // memory is sized from it.
        png_set_user_limits(png_, static_cast<png_uint_32>(kMaxSide),
                            static_cast<png_uint_32>(kMaxSide));
        png_set_chunk_cache_max(png_, kMaxCachedChunks);
        // Caps a single chunk allocation, including what a compressed zTXt, iTXt or iCCP inflates
        // to.
        png_set_chunk_malloc_max(png_, kMaxChunkBytes);
        return true;
    }

    // Reads every chunk up to the first image data; on failure the reason is in err_.
    bool ReadInfo() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_info(png_, info_);
        return true;
    }

    // Asks libpng for 8-bit BGRA whatever the file holds. Returns the number of passes.
    bool SetUpBgra(int* passes) {
        // Order matters: palette and low-depth grey are widened to 8 bits, tRNS becomes an alpha
        // channel, 16 bits become 8, grey becomes RGB, channels are swapped to BGR, and only files
        // without any alpha get an opaque 0xFF filler, so every layout ends as 4 bytes a pixel.
        // png_read_update_info must come last so the row size reflects all of it;
        // set_interlace_handling yields 7 for Adam7, 1 otherwise.
        if (setjmp(png_jmpbuf(png_))) return false;
        const int colorType = png_get_color_type(png_, info_);
        const int depth = png_get_bit_depth(png_, info_);
        const bool trns = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (trns) png_set_tRNS_to_alpha(png_);
        if (depth == 16) png_set_scale_16(png_);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png_);
        png_set_bgr(png_);
        if (!(colorType & PNG_COLOR_MASK_ALPHA) && !trns)
            png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
        *passes = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        return true;
    }

    // Only valid when the file has one pass: each call fills count rows in order.
    bool ReadRows(png_bytepp rows, png_uint_32 count) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_rows(png_, rows, nullptr, count);
        return true;
    }

    // Reads all passes into the full set of rows; needed for interlaced files.
    bool ReadImage(png_bytepp rows) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_image(png_, rows);
        return true;
    }

    // Out-of-memory keeps libpng's own message; everything else is reported as damaged data, with
    // "unknown error" when no message was recorded.
    Status Failure(const char* during) const {
        if (err_.status == OutOfMemory)
            return Fail(OutOfMemory, std::string("PNG ") + during + ": " + err_.message);
        return Fail(GenericError, std::string("PNG ") + during + ": corrupt or truncated data: " +
                                      (err_.message[0] ? err_.message : "unknown error"));
    }

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    // Used for failures before any setjmp exists, so it must return rather than jump; setting
    // OutOfMemory makes Failure report it as such.
    bool NoMemory() {
        std::snprintf(err_.message, sizeof err_.message, "cannot create the PNG reader");
        err_.status = OutOfMemory;
        return false;
    }

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    ErrorState err_;
};

// Which text keywords become which property; other keywords are dropped.
struct TextTag {
    const char* keyword;
    std::uint32_t id;
};
// Each keyword appears once, so a text chunk matches at most one entry.
constexpr TextTag kTextTags[] = {
    {"Title", PropertyTagImageTitle},
    {"Author", PropertyTagArtist},
    {"Description", PropertyTagImageDescription},
    {"Copyright", PropertyTagCopyright},
    {"Software", PropertyTagSoftwareUsed},
    {"Source", PropertyTagEquipModel},
};

// ASCII-only case-insensitive equality. The loop stops at the first end of string, so both must
// end together: "title" matches "Title", but "Titles" stops at 's' against '\0' and fails.
bool SameKeyword(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// Sets the item unless one with its id was found earlier in the file.
void SetFirst(PropertyList& props, Property p) {
    // Values from the opening session are set before trailing chunks are parsed, so a chunk before
    // the image data wins over a later one with the same meaning, and among repeated text keywords
    // the first wins.
    if (!props.Find(p.id)) props.Set(std::move(p));
}

// Text, time and EXIF: the chunks that may also follow the image data.
void CollectLateChunks(png_structp png, png_infop info, PropertyList& props) {
    png_textp text = nullptr;
    const int count = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < count; ++i) {
        if (!text[i].key) continue;
        for (const TextTag& tag : kTextTags) {
            if (!SameKeyword(text[i].key, tag.keyword)) continue;
            // iTXt entries carry compression values from PNG_ITXT_COMPRESSION_NONE up; their text
            // is UTF-8 and its length is in itxt_length, while tEXt and zTXt are Latin-1 with
            // text_length.
            const bool utf8 = text[i].compression >= PNG_ITXT_COMPRESSION_NONE;
            const std::size_t length = utf8 ? text[i].itxt_length : text[i].text_length;
            // A missing text pointer yields an empty value rather than a dereference.
            const std::string_view raw(text[i].text ? text[i].text : "", text[i].text ? length : 0);
            SetFirst(props,
                     MakeAscii(tag.id, utf8 ? detail::CleanUtf8(raw) : detail::Latin1ToUtf8(raw)));
        }
    }
    png_timep time = nullptr;
    // A date with impossible fields is skipped; second 60 allows a leap second.
    if (png_get_tIME(png, info, &time) && time && time->month >= 1 && time->month <= 12 &&
        time->day >= 1 && time->day <= 31 && time->hour <= 23 && time->minute <= 59 &&
        time->second <= 60) {
        char buf[32];
        // Colon-separated EXIF-style date; a year above 9999 just prints wider, still within the
        // buffer.
        std::snprintf(buf, sizeof buf, "%04u:%02u:%02u %02u:%02u:%02u", unsigned{time->year},
                      unsigned{time->month}, unsigned{time->day}, unsigned{time->hour},
                      unsigned{time->minute}, unsigned{time->second});
        SetFirst(props, MakeAscii(PropertyTagDateTime, buf));
    }
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif && exifSize > 0)
        ReadExif(std::span<const std::uint8_t>(exif, exifSize), props);
}

void CollectProperties(png_structp png, png_infop info, PropertyList& props, ImageInfo& imageInfo) {
    png_fixed_point gamma = 0;
    // gAMA holds file gamma times 100000; the stored rational is its inverse, so 45455 gives
    // 100000/45455, about 2.2.
    if (png_get_gAMA_fixed(png, info, &gamma) && gamma > 0) {
        const std::uint32_t r[] = {100000, static_cast<std::uint32_t>(gamma)};
        props.Set(MakeRationals(PropertyTagGamma, r));
    }
    png_fixed_point wx, wy, rx, ry, gx, gy, bx, by;
    // Each cHRM coordinate is fixed point times 100000 and stored as v/100000, e.g. a white x of
    // 31270 becomes 0.3127; a set with any negative value is dropped whole.
    if (png_get_cHRM_fixed(png, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by) && wx >= 0 &&
        wy >= 0 && rx >= 0 && ry >= 0 && gx >= 0 && gy >= 0 && bx >= 0 && by >= 0) {
        auto u = [](png_fixed_point v) { return static_cast<std::uint32_t>(v); };
        const std::uint32_t white[] = {u(wx), 100000, u(wy), 100000};
        const std::uint32_t primaries[] = {u(rx), 100000, u(ry), 100000, u(gx), 100000,
                                           u(gy), 100000, u(bx), 100000, u(by), 100000};
        props.Set(MakeRationals(PropertyTagWhitePoint, white));
        props.Set(MakeRationals(PropertyTagPrimaryChromaticities, primaries));
    }
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit)) {
        const std::uint8_t unitByte = static_cast<std::uint8_t>(unit);
        props.Set(MakeBytes(PropertyTagPixelUnit, PropertyTagTypeByte,
                            std::span<const std::uint8_t>(&unitByte, 1)));
        props.Set(MakeLongs(PropertyTagPixelPerUnitX, std::span<const std::uint32_t>(&resX, 1)));
        props.Set(MakeLongs(PropertyTagPixelPerUnitY, std::span<const std::uint32_t>(&resY, 1)));
        // Only a metre unit converts to dpi: 2835 pixels per metre times 0.0254 gives 72.0. With
        // an unknown unit the raw values are kept as properties but dpi is left alone.
        if (unit == PNG_RESOLUTION_METER && resX > 0 && resY > 0) {
            imageInfo.dpiX = resX * 0.0254;
            imageInfo.dpiY = resY * 0.0254;
        }
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) {
        const std::uint8_t b = static_cast<std::uint8_t>(intent);
        props.Set(MakeBytes(PropertyTagSRGBRenderingIntent, PropertyTagTypeByte,
                            std::span<const std::uint8_t>(&b, 1)));
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    // The profile arrives already inflated by libpng, so its size is bounded by the chunk
    // allocation cap.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) && profile &&
        profileSize > 0) {
        props.Set(MakeBytes(PropertyTagICCProfile, PropertyTagTypeByte,
                            std::span<const std::uint8_t>(profile, profileSize)));
        if (name) props.Set(MakeAscii(PropertyTagICCProfileDescriptor, detail::Latin1ToUtf8(name)));
    }
    png_uint_16p hist = nullptr;
    png_colorp palette = nullptr;
    int paletteSize = 0;
    // hIST is only meaningful with a palette; one count per palette entry is copied.
    if (png_get_hIST(png, info, &hist) && hist && png_get_PLTE(png, info, &palette, &paletteSize) &&
        paletteSize > 0) {
        std::vector<std::uint16_t> values(hist, hist + paletteSize);
        props.Set(MakeShorts(PropertyTagPaletteHistogram, values));
    }
    // Picks up the text, time and EXIF chunks that come before the image data.
    CollectLateChunks(png, info, props);
}

// libpng stops reading at the first image data, yet text, time and EXIF chunks may follow it.
// Walks the chunk list without inflating anything, copies those chunks, and lets libpng parse
// them from a small stream made of the signature, the header and the copied chunks.
void CollectTrailingChunks(std::FILE* file, PropertyList& props) {
    // The IHDR chunk right after the 8-byte signature: length, type, 13 data bytes and CRC, 25
    // bytes; anything else stops the walk before it starts.
    std::uint8_t ihdr[25];
    if (std::fseek(file, 8, SEEK_SET) != 0 ||
        std::fread(ihdr, 1, sizeof ihdr, file) != sizeof ihdr ||
        std::memcmp(ihdr + 4, "IHDR", 4) != 0 || detail::Be32(ihdr) != 13)
        return;
    std::vector<std::uint8_t> stream(ihdr, ihdr + sizeof ihdr);
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The stream begins as signature plus header, 33 bytes, which is what libpng needs before it
    // accepts further chunks.
    stream.insert(stream.begin(), std::begin(kSignature), std::end(kSignature));
    const std::size_t prefix = stream.size();
    // The first chunk after the header starts at byte 33.
    std::uint64_t offset = 8 + 25;
    bool afterData = false;
    for (int i = 0; i < kMaxChunksWalked; ++i) {
        std::uint8_t head[8];
        if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(head, 1, sizeof head, file) != sizeof head)
            break;
        const std::uint32_t length = detail::Be32(head);
        // Lengths above 2^31 - 1 are not valid PNG chunk lengths and end the walk.
        if (length > 0x7FFFFFFFu) break;
        const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
        if (type == "IEND") break;
        // Only chunks after the first IDAT are copied; those before it were already parsed by the
        // opening session.
        if (type == "IDAT") {
            afterData = true;
        } else if (afterData && (type == "tEXt" || type == "zTXt" || type == "iTXt" ||
                                 type == "tIME" || type == "eXIf")) {
            // stream.size() - prefix is what has been copied so far; each chunk takes its data
            // plus 12 bytes of length, type and CRC.
            if (stream.size() - prefix + length + 12 > kMaxTrailingMetadata) break;
            const std::size_t at = stream.size();
            stream.resize(at + length + 12);
            std::memcpy(stream.data() + at, head, 8);
            // Data and CRC are copied together so libpng checks the CRC as usual; a short read
            // drops the partial chunk and ends the walk.
            if (std::fread(stream.data() + at + 8, 1, length + 4, file) != length + 4) {
                stream.resize(at);
                break;
            }
        }
        // The next chunk header: an IDAT of length 8192 at offset 33 puts the next chunk at 33 +
        // 8192 + 12 = 8237.
        offset += std::uint64_t{length} + 12;
    }
    if (stream.size() == prefix) return;
    MemoryInput input{stream.data(), stream.size(), 0};
    Session session;
    if (!session.Create(nullptr, &input)) return;
    // The result is ignored on purpose: the stream has no image data, so ReadFromMemory raises
    // "end of data" after every copied chunk is in info.
    session.ReadInfo();  // ends in an error at the end of the stream; the chunks are parsed by then
    CollectLateChunks(session.png(), session.info(), props);
}

// Holds the file and the header's size and alpha from OpenPng; decoding is always at full size, so
// the minimum size arguments are ignored.
class PngDecoder final : public Decoder {
public:
    PngDecoder(UniqueFile file, png_uint_32 width, png_uint_32 height, bool hasAlpha)
        : file_(std::move(file)), width_(width), height_(height), hasAlpha_(hasAlpha) {}

    Status Decode(int, int, RowSink& sink) override {
        // The opening session and the trailing-chunk walk both moved the file position.
        if (!detail::Rewind(file_.get())) return Fail(GenericError, "PNG: cannot rewind the file");
        Session session;
        if (!session.Create(file_.get(), nullptr, true) || !session.ReadInfo())
            return session.Failure("header");
        // Buffers below are sized from the stored dimensions, so a file that now reports others is
        // refused.
        if (png_get_image_width(session.png(), session.info()) != width_ ||
            png_get_image_height(session.png(), session.info()) != height_)
            return Fail(GenericError, "PNG file changed since it was opened");
        int passes = 1;
        if (!session.SetUpBgra(&passes)) return session.Failure("decoding");
        const std::size_t stride = static_cast<std::size_t>(width_) * 4;
        // Confirms SetUpBgra produced exactly 4 bytes a pixel, matching the buffer stride.
        if (png_get_rowbytes(session.png(), session.info()) != stride)
            return Fail(GenericError, "PNG: unexpected row layout");
        const int w = static_cast<int>(width_), h = static_cast<int>(height_);

        if (passes > 1) {
            // Interlaced rows arrive in passes: the whole image has to be assembled first.
            Pixels image;
            if (Status s = Pixels::Allocate(w, h, image); s != Ok) return s;
            std::vector<png_bytep> rows(height_);
            for (int y = 0; y < h; ++y) rows[y] = image.Row(y);
            if (!session.ReadImage(rows.data())) return session.Failure("decoding");
            if (Status s = sink.Begin(w, h, hasAlpha_); s != Ok) return s;
            for (int y = 0; y < h; ++y)
                if (Status s = sink.Row(image.Row(y)); s != Ok) return s;
            return sink.Finish();
        }

        // Rows are decoded into one reused block of 16 rows and handed to the sink one by one.
        constexpr png_uint_32 kBatch = 16;
        std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[stride * kBatch]);
        if (!buffer) return Fail(OutOfMemory, "PNG: not enough memory for a row buffer");
        png_bytep rows[kBatch];
        for (png_uint_32 i = 0; i < kBatch; ++i) rows[i] = buffer.get() + i * stride;
        if (Status s = sink.Begin(w, h, hasAlpha_); s != Ok) return s;
        for (png_uint_32 y = 0; y < height_;) {
            // The last batch is shorter: a height of 37 reads 16, 16 and 5 rows.
            const png_uint_32 n = std::min(kBatch, height_ - y);
            if (!session.ReadRows(rows, n)) return session.Failure("decoding");
            for (png_uint_32 i = 0; i < n; ++i)
                if (Status s = sink.Row(rows[i]); s != Ok) return s;
            y += n;
        }
        return sink.Finish();
    }

private:
    UniqueFile file_;
    png_uint_32 width_, height_;
    bool hasAlpha_;
};

}  // namespace

Status OpenPng(UniqueFile& file, OpenedImage& out) {
    // The header's size is checked before libpng sees it, so that a bomb is refused as one.
    std::uint8_t head[24];
    // Signature 8 bytes, then the IHDR length, its type at 12 and width and height at 16 and 20. A
    // file that does not match here is left for libpng to reject; zero sizes are likewise left to
    // libpng.
    if (std::fread(head, 1, sizeof head, file.get()) == sizeof head &&
        std::memcmp(head + 12, "IHDR", 4) == 0) {
        const std::uint32_t w = detail::Be32(head + 16), h = detail::Be32(head + 20);
        if (w > 0 && h > 0)
            if (Status s = CheckDimensions(w, h); s != Ok) return s;
    }
    // libpng must start reading at the signature.
    if (!detail::Rewind(file.get())) return Fail(GenericError, "PNG: cannot rewind the file");

    OpenedImage opened;
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
    {
        // Scoped so libpng's structs, and the text and profile pointers into them, are released
        // once their values are copied into opened and before the trailing walk seeks the same
        // file.
        Session session;
        if (!session.Create(file.get(), nullptr) || !session.ReadInfo())
            return session.Failure("header");
        png_structp png = session.png();
        png_infop info = session.info();
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        if (Status s = CheckDimensions(width, height); s != Ok) return s;
        // A tRNS chunk counts as alpha as well, matching the alpha SetUpBgra adds for it.
        hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                   png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        CollectProperties(png, info, opened.properties, opened.info);
    }
    // Runs after the opening session so SetFirst keeps earlier values over later ones.
    CollectTrailingChunks(file.get(), opened.properties);
    opened.info.width = static_cast<int>(width);
    opened.info.height = static_cast<int>(height);
    opened.info.hasAlpha = hasAlpha;
    // Ownership of the file passes to the decoder, which reopens its reading from the start on
    // each Decode.
    opened.decoder = std::make_unique<PngDecoder>(std::move(file), width, height, hasAlpha);
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
