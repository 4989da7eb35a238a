// BMP files and the bitmap layout they share with icons. Our own code: every size, offset and
// count read from the file is checked against the bytes present before it is used.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "codec.h"
#include "decode_common.h"
#include "decode_dib.h"
#include "error.h"
#include "property_tags.h"

namespace pictavo::imaging {
namespace detail {
namespace {

// Compression codes as stored in the info header; OpenBmp tests 1 and 2 by value, so those must
// stay in step with these.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5,
                        kAlphaBitFields = 6;
// An embedded colour profile above 16 MiB is ignored rather than failing the file.
constexpr std::uint64_t kMaxProfileBytes = 16u << 20;
// RLE data is read whole; no picture within the pixel ceiling needs more than this.
constexpr std::uint64_t kMaxRleBytes = std::uint64_t{1} << 30;

// One channel of a bit-field pixel: its mask, how far to shift it down, and the largest value it
// can then hold.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // mask >> shift; 0 when the channel is absent
};

// The shift is the count of trailing zero bits; __builtin_ctz is undefined for zero, hence the
// early return leaving an absent channel. Mask 0x03E0 gives shift 5 and max 31.
Channel MakeChannel(std::uint32_t mask) {
    Channel c;
    if (!mask) return c;
    c.mask = mask;
    c.shift = __builtin_ctz(mask);
    c.max = mask >> c.shift;
    return c;
}

// Scales a field to 0..255 with rounding, passing 8-bit fields through: a 5-bit value of 16 gives
// (16*255 + 15)/31 = 132, and 31 gives 255. Callers check max first, since an absent channel would
// divide by zero.
inline std::uint8_t Extract(std::uint32_t px, const Channel& c) {
    const std::uint64_t v = (px & c.mask) >> c.shift;
    if (c.max == 255) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>((v * 255 + c.max / 2) / c.max);
}

Status Truncated(const char* what) {
    return Fail(GenericError, std::string("BMP is truncated: ") + what);
}

}  // namespace

// Reads the info header at headerOffset, then any bit-field masks and the palette after it, checks
// every offset against the source size and fills out only on success. An absent or zero
// pixelOffset means the pixels follow the palette; icon halves the height because colour and mask
// bitmaps are stacked.
Status ParseDib(const ByteSource& src, std::uint64_t headerOffset,
                std::optional<std::uint64_t> pixelOffset, bool icon, DibLayout& out) {
    // Headers longer than 124 bytes are read only up to 124, and shorter ones leave the rest of h
    // zero.
    std::uint8_t h[124] = {};
    if (!src.Read(headerOffset, h, 4)) return Truncated("the info header is missing");
    const std::uint32_t size = Le32(h);
    if (size < 12)
        return Fail(GenericError,
                    "BMP info header of " + std::to_string(size) + " bytes is too small");
    const std::size_t n = std::min<std::uint32_t>(size, sizeof h);
    if (!src.Read(headerOffset, h, n)) return Truncated("the info header is cut short");

    std::int64_t width = 0, height = 0;
    std::uint32_t compression = 0, colorsUsed = 0, xppm = 0, yppm = 0;
    int bpp = 0;
    std::size_t paletteEntryBytes = 4;
    if (size == 12) {  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
        width = Le16(h + 4);
        height = Le16(h + 6);
        bpp = Le16(h + 10);
        paletteEntryBytes = 3;
    } else {
        // Sizes are read as signed: a negative height means rows are stored top first, and a
        // negative width is rejected below.
        width = static_cast<std::int32_t>(Le32(h + 4));
        height = static_cast<std::int32_t>(Le32(h + 8));
        bpp = Le16(h + 14);
        compression = Le32(h + 16);
        xppm = Le32(h + 24);
        yppm = Le32(h + 28);
        colorsUsed = Le32(h + 32);
        // Sizes 16, 64 and 17 to 39 are read as OS/2 2.x headers, where codes 3 and 4 name codings
        // this reader does not handle.
        const bool os2v2 = size == 16 || size == 64 || (size > 16 && size < 40);
        if (os2v2 && compression == 3)
            return Fail(GenericError, "OS/2 bitmaps with Huffman coding are not supported");
        if (os2v2 && compression == 4)
            return Fail(GenericError, "OS/2 bitmaps with RLE24 coding are not supported");
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    // Halving follows sign removal, so a declared 32 becomes 16; a height of 1 becomes 0 and is
    // rejected next.
    if (icon) height /= 2;  // the colour bitmap and the mask are stacked
    if (width <= 0 || height <= 0) return Fail(GenericError, "BMP declares no pixels");
    if (Status s = CheckDimensions(width, height); s != Ok) return s;

    switch (bpp) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return Fail(GenericError,
                        "BMP with " + std::to_string(bpp) + " bits per pixel is not supported");
    }
    switch (compression) {
        case kRgb:
            break;
        case kRle8:
            if (bpp != 8) return Fail(GenericError, "BMP: RLE8 needs 8 bits per pixel");
            break;
        case kRle4:
            if (bpp != 4) return Fail(GenericError, "BMP: RLE4 needs 4 bits per pixel");
            break;
        case kBitFields:
        case kAlphaBitFields:
            if (bpp != 16 && bpp != 32)
                return Fail(GenericError, "BMP: bit fields need 16 or 32 bits per pixel");
            break;
        case kJpeg:
        case kPng:
            return Fail(GenericError, "BMP holding JPEG or PNG data is not supported");
        default:
            return Fail(GenericError,
                        "BMP compression " + std::to_string(compression) + " is not supported");
    }
    const bool rle = compression == kRle8 || compression == kRle4;
    // RLE rows are decoded bottom-up only, so a negative height with RLE is refused.
    if (rle && topDown) return Fail(GenericError, "BMP: top-down bitmaps cannot be RLE coded");

    DibLayout dib;
    dib.width = static_cast<int>(width);
    dib.height = static_cast<int>(height);
    dib.topDown = topDown;
    dib.bitsPerPixel = bpp;
    dib.compression = compression;
    // after tracks the offset just past what has been read so far: header, then masks, then
    // palette.
    std::uint64_t after = headerOffset + size;
    if (compression == kBitFields || compression == kAlphaBitFields) {
        std::uint8_t m[16] = {};
        // Headers of 52 bytes or more carry the masks inside at byte 40, with alpha only from 56
        // up; shorter headers have them after the header, with an alpha mask only for the alpha
        // bit-fields code.
        if (size >= 52) {
            std::memcpy(m, h + 40, size >= 56 ? 16 : 12);
        } else {
            const std::size_t bytes = compression == kAlphaBitFields ? 16 : 12;
            if (!src.Read(after, m, bytes)) return Truncated("the bit field masks are missing");
            after += bytes;
        }
        for (int i = 0; i < 4; ++i) dib.masks[i] = Le32(m + 4 * i);
        // An alpha mask alone is not enough: at least one colour mask must be set.
        if (!dib.masks[0] && !dib.masks[1] && !dib.masks[2])
            return Fail(GenericError, "BMP bit field masks are all empty");
    } else if (bpp == 16) {
        dib.masks[0] = 0x7C00;
        dib.masks[1] = 0x03E0;
        dib.masks[2] = 0x001F;
    } else if (bpp == 32) {
        dib.masks[0] = 0x00FF0000;
        dib.masks[1] = 0x0000FF00;
        dib.masks[2] = 0x000000FF;
        dib.masks[3] = 0xFF000000;
    }
    dib.alphaChannel = dib.masks[3] != 0;

    // A file declaring more than 65536 colours is rejected, which also bounds the palette skip
    // below.
    if (colorsUsed > 65536)
        return Fail(GenericError, "BMP palette of " + std::to_string(colorsUsed) + " colours");
    // Zero colours used means the full 2^bpp palette at 8 bits or fewer and none above; above 8
    // bits a declared count is still skipped past.
    const std::uint32_t entries = colorsUsed ? colorsUsed : (bpp <= 8 ? 1u << bpp : 0u);
    if (bpp <= 8) {
        // A full 256-entry table, opaque black by default, so an index past the stored palette
        // still reads defined memory.
        dib.palette.assign(256 * 4, 0);
        for (int i = 0; i < 256; ++i) dib.palette[4 * i + 3] = 255;
        // Only as many entries as the depth can address are stored: an 8-bit file declaring 300
        // colours reads 256 but skips 300.
        const std::uint32_t used = std::min(entries, 1u << bpp);
        std::vector<std::uint8_t> raw(used * paletteEntryBytes);
        if (!raw.empty() && !src.Read(after, raw.data(), raw.size()))
            return Truncated("the palette is cut short");
        // Blue, green and red are copied and alpha stays 255; the fourth stored byte is ignored,
        // and OS/2 entries have only three.
        for (std::uint32_t i = 0; i < used; ++i)
            std::memcpy(&dib.palette[4 * i], &raw[i * paletteEntryBytes], 3);
    }
    after += std::uint64_t{entries} * paletteEntryBytes;

    // A zero offset from the file header counts as absent.
    dib.pixelOffset = pixelOffset && *pixelOffset ? *pixelOffset : after;
    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits gives (72 + 31)/32*4 = 12
    // bytes.
    dib.stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    dib.dataEnd = src.Size();
    // RLE data has no fixed size, so only its start is checked; DecodeRle reads from there to the
    // end of the source.
    if (rle) {
        if (dib.pixelOffset >= dib.dataEnd) return Truncated("the pixel data is missing");
    } else {
        const std::uint64_t lastRow = (static_cast<std::uint64_t>(width) * bpp + 7) / 8;
        // The last row needs no padding: width 3 at 24 bits and height 2 needs 12 + 9 = 21 bytes.
        const std::uint64_t need = dib.stride * static_cast<std::uint64_t>(height - 1) + lastRow;
        // The second test subtracts instead of adding so the sum cannot wrap.
        if (dib.pixelOffset > dib.dataEnd || need > dib.dataEnd - dib.pixelOffset)
            return Truncated("the pixel data is cut short");
    }
    // Pixels per metre become dots per inch, so 2835 gives about 72; OS/2 1.x headers have no such
    // fields.
    if (xppm > 0 && yppm > 0 && size != 12) {
        dib.dpiX = xppm * 0.0254;
        dib.dpiY = yppm * 0.0254;
    }
    if (size >= 124 && Le32(h + 56) == 0x4D424544) {  // 'MBED': a profile inside the file
        // The profile offset counts from the start of the info header, not the file; a profile
        // that is empty, too large or outside the file is dropped and the bitmap still opens.
        const std::uint64_t offset = headerOffset + Le32(h + 112), bytes = Le32(h + 116);
        if (bytes > 0 && bytes <= kMaxProfileBytes && offset <= dib.dataEnd &&
            bytes <= dib.dataEnd - offset) {
            dib.profileOffset = offset;
            dib.profileSize = bytes;
        }
    }
    out = std::move(dib);
    return Ok;
}

// Must run once before Row. RLE images are decoded whole here; otherwise the row buffer is sized
// and, when there is an alpha mask, every row is read once to see whether alpha is really used.
Status DibReader::Prepare() {
    if (dib_.compression == kRle8 || dib_.compression == kRle4) return DecodeRle();
    try {
        row_.resize(static_cast<std::size_t>(dib_.stride));
    } catch (const std::bad_alloc&) {
        return Fail(OutOfMemory, "BMP: not enough memory for a row");
    }
    alphaUsed_ = false;
    hasAlpha_ = false;
    if (!dib_.alphaChannel) return Ok;
    // An alpha channel that is zero everywhere is unused (most writers leave it so): opaque.
    const Channel alpha = MakeChannel(dib_.masks[3]);
    const int bytes = dib_.bitsPerPixel / 8;
    bool anyZero = false, anyPartial = false;
    for (int y = 0; y < dib_.height; ++y) {
        if (Status s = ReadStoredRow(y); s != Ok) return s;
        for (int x = 0; x < dib_.width; ++x) {
            const std::uint8_t* p = &row_[static_cast<std::size_t>(x) * bytes];
            const std::uint32_t px = bytes == 4 ? Le32(p) : Le16(p);
            const std::uint8_t a = Extract(px, alpha);
            if (a != 0) alphaUsed_ = true;
            if (a == 0) anyZero = true;
            if (a != 255) anyPartial = true;
        }
    }
    // Alpha is reported only when some pixel is non-zero and some is not 255: all 255 keeps
    // alphaUsed_ but reports no alpha, while all zero clears alphaUsed_ so Convert writes 255.
    hasAlpha_ = alphaUsed_ && (anyZero || anyPartial);
    return Ok;
}

Status DibReader::ReadStoredRow(int y) {
    // Bottom-up files store the last display row first: with height 4, display row 0 is stored row
    // 3.
    const std::uint64_t stored = dib_.topDown ? static_cast<std::uint64_t>(y)
                                              : static_cast<std::uint64_t>(dib_.height - 1 - y);
    // Only the row's pixel bytes are read, not its padding, so the final row may end exactly at
    // the end of the file as ParseDib allows.
    const std::size_t bytes = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(dib_.width) * dib_.bitsPerPixel + 7) / 8);
    if (!src_.Read(dib_.pixelOffset + stored * dib_.stride, row_.data(), bytes))
        return Truncated("a row of pixels cannot be read");
    return Ok;
}

// Turns the row in row_ into BGRA at out, 4 bytes per pixel; out must hold width*4 bytes.
void DibReader::Convert(std::uint8_t* out) const {
    const int w = dib_.width;
    const std::uint8_t* in = row_.data();
    switch (dib_.bitsPerPixel) {
        case 1:
        case 4:
        case 8: {
            const int bpp = dib_.bitsPerPixel;
            for (int x = 0; x < w; ++x, out += 4) {
                unsigned index;
                // Packed pixels start at the high bits: at 4 bits pixel 0 is the upper nibble of
                // byte 0, at 1 bit it is the top bit.
                if (bpp == 8)
                    index = in[x];
                else if (bpp == 4)
                    index = (in[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                else
                    index = (in[x / 8] >> (7 - x % 8)) & 1;
                // An index never exceeds 255, so it stays inside the 256-entry table whatever the
                // stored palette size.
                std::memcpy(out, &dib_.palette[4 * index], 4);
            }
            return;
        }
        case 24:
            for (int x = 0; x < w; ++x, out += 4, in += 3) {
                // The stored order is already blue, green, red; only opaque alpha is added.
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
            return;
        // 16- and 32-bit pixels go through the masks, and a colour with no mask comes out 0.
        default: {
            const Channel r = MakeChannel(dib_.masks[0]), g = MakeChannel(dib_.masks[1]),
                          b = MakeChannel(dib_.masks[2]), a = MakeChannel(dib_.masks[3]);
            const int bytes = dib_.bitsPerPixel / 8;
            for (int x = 0; x < w; ++x, out += 4, in += bytes) {
                const std::uint32_t px = bytes == 4 ? Le32(in) : Le16(in);
                out[0] = b.max ? Extract(px, b) : 0;
                out[1] = g.max ? Extract(px, g) : 0;
                out[2] = r.max ? Extract(px, r) : 0;
                // alphaUsed_ decides rather than the mask, so an alpha channel that is zero
                // everywhere gives opaque pixels.
                out[3] = alphaUsed_ ? Extract(px, a) : 255;
            }
            return;
        }
    }
}

// Run-length data paints a bottom-up image; pixels that deltas, early line ends or an early end
// of bitmap skip stay transparent.
Status DibReader::DecodeRle() {
    // ParseDib guaranteed the pixel offset lies before the end for RLE, so this cannot wrap.
    const std::uint64_t available = dib_.dataEnd - dib_.pixelOffset;
    if (available > kMaxRleBytes)
        return Fail(ValueOverflow, "BMP: RLE data above the limit of 1 GiB");
    std::vector<std::uint8_t> data;
    try {
        data.resize(static_cast<std::size_t>(available));
    } catch (const std::bad_alloc&) {
        return Fail(OutOfMemory, "BMP: not enough memory for the RLE data");
    }
    if (!src_.Read(dib_.pixelOffset, data.data(), data.size()))
        return Truncated("the RLE data cannot be read");
    if (Status s = Pixels::Allocate(dib_.width, dib_.height, rle_); s != Ok) return s;

    const bool rle8 = dib_.compression == kRle8;
    const int w = dib_.width, h = dib_.height;
    const std::uint64_t total = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    std::uint64_t written = 0;
    int x = 0, y = 0;  // y counts stored rows from the bottom
    bool ended = false;
    // Writes one palette colour at the current position, turning stored row y into display row
    // h-1-y; positions outside the image advance x but are not drawn, and written counts only
    // pixels actually set.
    auto put = [&](unsigned index) {
        if (x < w && y < h) {
            std::memcpy(rle_.Row(h - 1 - y) + 4 * static_cast<std::size_t>(x),
                        &dib_.palette[4 * (index & 0xFF)], 4);
            ++written;
        }
        ++x;
    };
    const std::size_t n = data.size();
    std::size_t i = 0;
    while (!ended && i + 1 < n) {
        const unsigned count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            // An encoded run paints count pixels of one value, clipped at the row end; at 4 bits
            // the nibbles alternate, so count 5 with 0x12 paints indices 1, 2, 1, 2, 1.
            const unsigned paint =
                x < w ? std::min<unsigned>(count, static_cast<unsigned>(w - x)) : 0;
            for (unsigned k = 0; k < paint; ++k)
                put(rle8 ? value : (k % 2 ? value & 0x0F : value >> 4));
            // Pixels past the row end are dropped and x stays at w until the next line end.
            x += static_cast<int>(count - paint);
            if (x > w) x = w;
        } else if (value == 0) {  // end of line
            x = 0;
            if (++y >= h) ended = true;
        } else if (value == 1) {  // end of bitmap
            ended = true;
        } else if (value == 2) {  // delta
            // A delta missing its two bytes stops decoding and leaves the outcome to the check
            // after the loop.
            if (i + 1 >= n) break;
            // A delta moves right and up, since y counts from the bottom.
            x = std::min(x + data[i], w);
            y += data[i + 1];
            i += 2;
            if (y >= h) ended = true;
        } else {  // absolute run of value pixels, padded to a 16-bit boundary
            // An absolute run of value literal pixels, one byte each at 8 bits and two per byte at
            // 4 bits, padded to even: 3 pixels take 2 bytes at 4 bits, and at 8 bits take 3 but
            // skip 4.
            const std::size_t bytes = rle8 ? value : (value + 1) / 2;
            // A run longer than the data left stops decoding.
            if (bytes > n - i) break;
            for (unsigned k = 0; k < value && x < w; ++k)
                put(rle8 ? data[i + k] : (k % 2 ? data[i + k / 2] & 0x0F : data[i + k / 2] >> 4));
            if (x > w) x = w;
            i += (bytes + 1) & ~std::size_t{1};
        }
    }
    // Running out of data without an end marker fails only if pixels remain unpainted; any pixel
    // left unpainted makes the image report alpha.
    if (!ended && written < total) return Truncated("the RLE data ends before the bitmap does");
    hasAlpha_ = written < total;
    return Ok;
}

// Gives display row y, 0 at the top, as width BGRA pixels: from the buffer DecodeRle filled for
// RLE, otherwise read from the file row by row.
Status DibReader::Row(int y, std::uint8_t* bgra) {
    if (!rle_.Empty()) {
        std::memcpy(bgra, rle_.Row(y), static_cast<std::size_t>(dib_.width) * 4);
        return Ok;
    }
    if (Status s = ReadStoredRow(y); s != Ok) return s;
    Convert(bgra);
    return Ok;
}

}  // namespace detail

namespace {

// Owns the stream and the parsed layout; each Decode builds a fresh byte source and reader, so
// decoding always starts again from the file.
class BmpDecoder final : public Decoder {
public:
    BmpDecoder(UniqueFile file, detail::DibLayout layout)
        : file_(std::move(file)), layout_(std::move(layout)) {}

    // The two size arguments are ignored: pixels are always delivered at full size, top row first,
    // between sink.Begin and sink.Finish.
    Status Decode(int, int, RowSink& sink) override {
        detail::FileByteSource src(file_.get());
        detail::DibReader reader(src, layout_);
        if (Status s = reader.Prepare(); s != Ok) return s;
        std::vector<std::uint8_t> row;
        try {
            row.resize(static_cast<std::size_t>(layout_.width) * 4);
        } catch (const std::bad_alloc&) {
            return Fail(OutOfMemory, "BMP: not enough memory for a row");
        }
        // HasAlpha is only settled by Prepare, so Begin has to come after it.
        if (Status s = sink.Begin(layout_.width, layout_.height, reader.HasAlpha()); s != Ok)
            return s;
        for (int y = 0; y < layout_.height; ++y) {
            if (Status s = reader.Row(y, row.data()); s != Ok) return s;
            if (Status s = sink.Row(row.data()); s != Ok) return s;
        }
        return sink.Finish();
    }

private:
    UniqueFile file_;
    detail::DibLayout layout_;
};

}  // namespace

// Checks the 14-byte file header and parses the info header without decoding pixels, then hands
// the stream to a BmpDecoder; on any failure the caller keeps file.
Status OpenBmp(UniqueFile& file, OpenedImage& out) {
    detail::FileByteSource src(file.get());
    std::uint8_t header[14];
    if (!src.Read(0, header, sizeof header) || header[0] != 'B' || header[1] != 'M')
        return Fail(GenericError, "BMP file header is missing");
    detail::DibLayout layout;
    // Bytes 10 to 13 of the file header give the pixel offset, and the info header starts right
    // after, at byte 14.
    if (Status s = detail::ParseDib(src, 14, detail::Le32(header + 10), false, layout); s != Ok)
        return s;

    OpenedImage opened;
    opened.info.width = layout.width;
    opened.info.height = layout.height;
    // Known only after decoding; until then, alpha is possible wherever the layout allows it.
    opened.info.hasAlpha =
        layout.alphaChannel || layout.compression == 1 || layout.compression == 2;
    opened.info.dpiX = layout.dpiX;
    opened.info.dpiY = layout.dpiY;
    if (layout.profileSize) {
        std::vector<std::uint8_t> profile(static_cast<std::size_t>(layout.profileSize));
        // A profile that cannot be read is left out and the image still opens.
        if (src.Read(layout.profileOffset, profile.data(), profile.size()))
            opened.properties.Set(MakeBytes(PropertyTagICCProfile, PropertyTagTypeByte, profile));
    }
    // file is moved only here, after every check has passed, so the caller's stream is emptied
    // only on success.
    opened.decoder = std::make_unique<BmpDecoder>(std::move(file), std::move(layout));
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
