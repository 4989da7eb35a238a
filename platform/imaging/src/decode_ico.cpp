// Icons and cursors: the largest image of the directory, a bitmap with its mask or a PNG.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec.h"
#include "decode_common.h"
#include "decode_dib.h"
#include "error.h"
#include "exif.h"

namespace pictavo::imaging {
namespace {

constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{1} << 30;

struct Entry {
    std::uint64_t offset = 0, bytes = 0;
    bool png = false;
    std::uint64_t area = 0;
    int depth = 0;
};

// Looks at the data an entry points to: the directory's own sizes are often wrong, the data's
// header is what will be decoded.
bool Inspect(const ByteSource& src, Entry& e) {
    // At most 32 header bytes are read, and an entry shorter than 16 bytes is refused.
    std::uint8_t h[32] = {};
    if (e.bytes < 16 || !src.Read(e.offset, h, std::min<std::uint64_t>(sizeof h, e.bytes)))
        return false;
    if (std::memcmp(h, "\x89PNG\r\n\x1A\n", 8) == 0) {
        if (e.bytes < 26) return false;
        e.png = true;
        // PNG signature: width and height come from IHDR at bytes 16 and 20. Depth is bit depth
        // times channels by colour type, with unknown types giving 0. For example, 8-bit RGBA
        // (type 6) gives 32.
        e.area = std::uint64_t{detail::Be32(h + 16)} * detail::Be32(h + 20);
        static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
        e.depth = h[24] * (h[25] <= 6 ? kChannels[h[25]] : 0);
        return true;
    }
    // A 12-byte core header has 16-bit fields; larger headers have signed 32-bit ones. The stored
    // height counts colour and mask rows, so it is halved: a stored 32 x 64 gives an area of 32 x
    // 32 = 1024.
    const std::uint32_t size = detail::Le32(h);
    if (size < 12 || e.bytes < 16) return false;
    std::int64_t w, hgt;
    if (size == 12) {
        w = detail::Le16(h + 4);
        hgt = detail::Le16(h + 6) / 2;
        e.depth = detail::Le16(h + 10);
    } else {
        w = static_cast<std::int32_t>(detail::Le32(h + 4));
        hgt = static_cast<std::int32_t>(detail::Le32(h + 8));
        // A negative height marks a top-down bitmap; only its magnitude counts.
        if (hgt < 0) hgt = -hgt;
        hgt /= 2;
        e.depth = detail::Le16(h + 14);
    }
    // A stored height of 1 halves to 0 and is refused like any other empty size.
    if (w <= 0 || hgt <= 0) return false;
    e.area = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(hgt);
    return true;
}

Status ReadEntry(const ByteSource& src, const Entry& e, std::vector<std::uint8_t>& out) {
    // The cap is checked before resizing, so a huge directory size cannot trigger an allocation.
    if (e.bytes > kMaxEntryBytes) return Fail(ValueOverflow, "icon image above the limit of 1 GiB");
    try {
        out.resize(static_cast<std::size_t>(e.bytes));
    } catch (const std::bad_alloc&) {
        return Fail(OutOfMemory, "icon: not enough memory for the image data");
    }
    if (!src.Read(e.offset, out.data(), out.size())) return Fail(GenericError, "icon is truncated");
    return Ok;
}

// A PNG inside the icon, opened by the PNG decoder over an in-memory stream.
Status OpenEmbeddedPng(std::vector<std::uint8_t>& bytes, OpenedImage& out) {
    // The stream reads the caller's buffer directly, so bytes must outlive it and anything opened
    // over it.
    UniqueFile stream(fmemopen(bytes.data(), bytes.size(), "rb"));
    if (!stream) return Fail(OutOfMemory, "icon: cannot open the embedded PNG");
    if (Status s = OpenPng(stream, out); s != Ok)
        return FailIfUnset(s, "icon: the embedded PNG cannot be read");
    return Ok;
}

class IcoDecoder final : public Decoder {
public:
    IcoDecoder(UniqueFile file, Entry entry) : file_(std::move(file)), entry_(entry) {}

    // The entry is read again from the file on every call. For a PNG, the embedded decoder runs
    // while bytes is still alive in this frame.
    Status Decode(int minWidth, int minHeight, RowSink& sink) override {
        detail::FileByteSource src(file_.get());
        std::vector<std::uint8_t> bytes;
        if (Status s = ReadEntry(src, entry_, bytes); s != Ok) return s;
        if (entry_.png) {
            OpenedImage inner;
            if (Status s = OpenEmbeddedPng(bytes, inner); s != Ok) return s;
            return inner.decoder->Decode(minWidth, minHeight, sink);
        }
        return DecodeBitmap(bytes, sink);
    }

private:
    static Status DecodeBitmap(const std::vector<std::uint8_t>& bytes, RowSink& sink) {
        SpanSource mem(bytes);
        detail::DibLayout dib;
        // icon = true: ParseDib halves the height to the colour rows and puts pixelOffset right
        // after the palette.
        if (Status s = detail::ParseDib(mem, 0, std::nullopt, true, dib); s != Ok) return s;
        detail::DibReader reader(mem, dib);
        if (Status s = reader.Prepare(); s != Ok) return s;

        // The AND mask follows the colour bitmap; it marks transparent pixels unless the bitmap
        // carries its own alpha. A file that lacks it is drawn opaque.
        const std::uint64_t maskStride = (static_cast<std::uint64_t>(dib.width) + 31) / 32 * 4;
        // The 1-bit AND mask starts right after the colour rows, with rows padded to 4 bytes. For
        // example, width 48 gives (48 + 31) / 32 * 4 = 8 bytes. The mask is used only for
        // uncompressed bitmaps without alpha whose mask lies fully inside the entry.
        const std::uint64_t maskOffset =
            dib.pixelOffset + dib.stride * static_cast<std::uint64_t>(dib.height);
        const bool useMask =
            !reader.HasAlpha() && dib.compression == 0 && maskOffset <= bytes.size() &&
            maskStride * static_cast<std::uint64_t>(dib.height) <= bytes.size() - maskOffset;
        auto maskRow = [&](int y) {
            // Mask rows follow the colour bitmap's row order.
            const std::uint64_t stored = dib.topDown
                                             ? static_cast<std::uint64_t>(y)
                                             : static_cast<std::uint64_t>(dib.height - 1 - y);
            return bytes.data() + maskOffset + stored * maskStride;
        };
        bool masked = false;
        if (useMask) {
            // The mask counts only if some bit is set; an all-clear mask leaves the image opaque.
            for (int y = 0; y < dib.height && !masked; ++y) {
                const std::uint8_t* m = maskRow(y);
                for (int x = 0; x < dib.width; ++x)
                    if (m[x / 8] & (0x80 >> (x % 8))) {
                        masked = true;
                        break;
                    }
            }
        }
        std::vector<std::uint8_t> row(static_cast<std::size_t>(dib.width) * 4);
        if (Status s = sink.Begin(dib.width, dib.height, reader.HasAlpha() || masked); s != Ok)
            return s;
        for (int y = 0; y < dib.height; ++y) {
            if (Status s = reader.Row(y, row.data()); s != Ok) return s;
            if (masked) {
                const std::uint8_t* m = maskRow(y);
                for (int x = 0; x < dib.width; ++x)
                    if (m[x / 8] & (0x80 >> (x % 8)))
                        std::memset(&row[static_cast<std::size_t>(x) * 4], 0, 4);
            }
            if (Status s = sink.Row(row.data()); s != Ok) return s;
        }
        return sink.Finish();
    }

    UniqueFile file_;
    Entry entry_;
};

}  // namespace

Status OpenIco(UniqueFile& file, OpenedImage& out) {
    detail::FileByteSource src(file.get());
    // The header holds a reserved word of 0, a type of 1 or 2, and the image count. Directory
    // entries are 16 bytes each, with the data size at +8 and the offset at +12.
    std::uint8_t header[6];
    if (!src.Read(0, header, sizeof header) || detail::Le16(header) != 0 ||
        (detail::Le16(header + 2) != 1 && detail::Le16(header + 2) != 2))
        return Fail(GenericError, "icon header is missing");
    const unsigned count = detail::Le16(header + 4);
    if (count == 0) return Fail(GenericError, "icon holds no image");
    std::vector<std::uint8_t> directory(std::size_t{count} * 16);
    if (!src.Read(6, directory.data(), directory.size()))
        return Fail(GenericError, "icon directory is truncated");

    // The largest image by area, then by colour depth; the first of equals.
    Entry best;
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        Entry e;
        e.bytes = detail::Le32(&directory[i * 16 + 8]);
        e.offset = detail::Le32(&directory[i * 16 + 12]);
        // Entries pointing outside the file, or whose data does not inspect, are skipped rather
        // than failing the open.
        if (e.offset > src.Size() || e.bytes > src.Size() - e.offset) continue;
        if (!Inspect(src, e)) continue;
        // Area decides first and depth breaks ties. A strict comparison keeps the first entry
        // among equals.
        if (!found || e.area > best.area || (e.area == best.area && e.depth > best.depth)) {
            best = e;
            found = true;
        }
    }
    if (!found)
        return Fail(GenericError, "icon holds no readable image (entries truncated or damaged)");

    std::vector<std::uint8_t> bytes;
    if (Status s = ReadEntry(src, best, bytes); s != Ok) return s;
    OpenedImage opened;
    if (best.png) {
        if (Status s = OpenEmbeddedPng(bytes, opened); s != Ok) return s;
        // The PNG's info and properties stay in opened.
        opened.decoder.reset();  // it reads from the buffer; decoding goes through the icon
    } else {
        SpanSource mem(bytes);
        detail::DibLayout dib;
        if (Status s = detail::ParseDib(mem, 0, std::nullopt, true, dib); s != Ok) return s;
        opened.info.width = dib.width;
        opened.info.height = dib.height;
        // The DPI is fixed at 96 here; the DIB header's dpiX and dpiY are not used.
        opened.info.hasAlpha = true;  // the mask or the alpha channel; known after decoding
        opened.info.dpiX = opened.info.dpiY = 96.0;
    }
    opened.decoder = std::make_unique<IcoDecoder>(std::move(file), best);
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
