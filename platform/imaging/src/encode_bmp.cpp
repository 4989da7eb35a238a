// BMP encoder: 24-bit BI_RGB bottom-up for opaque bitmaps; otherwise 32-bit with a
// BITMAPV5HEADER whose bit fields name an alpha mask, so that readers keep the alpha (a plain
// 32-bit BI_RGB file's fourth byte is ignored by most of them).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec.h"
#include "error.h"

namespace pictavo::imaging {
namespace {

// The BITMAPFILEHEADER holds "BM", the file size, a reserved field and the offset of the pixel
// data.
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t kV5HeaderSize = 124;   // BITMAPV5HEADER
// The compression code is BI_RGB for the 24-bit layout and BI_BITFIELDS for the 32-bit one, whose
// masks follow in the header.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;       // perceptual intent
// The batch size for pixel writes, so the file gets a few large fwrite calls rather than one per
// row.
constexpr std::size_t kWriteChunk = 256 * 1024;

// Writes little-endian, low byte first. Through Put32, 0x00FF0000 becomes the bytes 00 00 FF 00.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Converts dots per inch to pixels per metre. For example, 96 dpi gives 96 / 0.0254 ≈ 3779.5,
// which rounds to 3780. NaN fails the !(dpi > 0) test, so NaN, zero, negative and huge values all
// give 0.
std::int32_t PixelsPerMetre(double dpi) {
    if (!(dpi > 0) || dpi > 1e6) return 0;  // unknown
    return static_cast<std::int32_t>(std::lround(dpi / 0.0254));
}

}  // namespace

Status EncodeBmp(const Pixels& pixels, const PropertyList&, const EncodeOptions& options,
                 std::FILE* out) {
    if (pixels.Empty() || pixels.width <= 0 || pixels.height <= 0 || !out)
        return Fail(InvalidParameter, "nothing to encode");

    // Opaque images drop the fourth byte and use the short header. All others keep 4 bytes per
    // pixel and need the V5 masks.
    const bool opaque = pixels.IsOpaque();
    const std::uint32_t bytesPerPixel = opaque ? 3 : 4;
    const std::uint32_t headerSize = opaque ? kInfoHeaderSize : kV5HeaderSize;
    // Each row is padded to a multiple of 4 bytes. Example: an opaque row 5 pixels wide is 15
    // bytes, and (15 + 3) & ~3 = 16.
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(pixels.width) * bytesPerPixel + 3) & ~std::uint64_t{3};
    const std::uint64_t imageBytes = rowBytes * static_cast<std::uint64_t>(pixels.height);
    // The offset is 14 + 40 = 54 for an opaque image and 14 + 124 = 138 otherwise.
    const std::uint64_t offset = kFileHeaderSize + headerSize;
    // The file size goes in a 32-bit field. Width and height are stored as signed 32-bit values,
    // so each must be at most 0x7FFFFFFF.
    if (offset + imageBytes > 0xFFFFFFFFu || pixels.width > 0x7FFFFFFF ||
        pixels.height > 0x7FFFFFFF)
        return Fail(ValueOverflow, "the image is too large for a BMP file (4 GiB at most)");

    std::vector<std::uint8_t> header;
    header.reserve(offset);
    header.push_back('B');
    header.push_back('M');
    Put32(header, static_cast<std::uint32_t>(offset + imageBytes));
    Put32(header, 0);  // reserved
    Put32(header, static_cast<std::uint32_t>(offset));

    Put32(header, headerSize);
    Put32(header, static_cast<std::uint32_t>(pixels.width));
    // A positive height means the first stored row is the bottom one, which is why the write loop
    // starts at height - 1.
    Put32(header, static_cast<std::uint32_t>(pixels.height));  // positive: bottom-up
    Put16(header, 1);                                          // planes
    Put16(header, bytesPerPixel * 8);
    Put32(header, opaque ? kBiRgb : kBiBitfields);
    Put32(header, static_cast<std::uint32_t>(imageBytes));
    Put32(header, static_cast<std::uint32_t>(PixelsPerMetre(options.dpiX)));
    Put32(header, static_cast<std::uint32_t>(PixelsPerMetre(options.dpiY)));
    Put32(header, 0);  // colours used
    Put32(header, 0);  // colours important
    if (!opaque) {
        // In little-endian order, these masks put blue in the first byte, green in the second, red
        // in the third and alpha in the fourth.
        Put32(header, 0x00FF0000);  // red mask
        Put32(header, 0x0000FF00);  // green
        Put32(header, 0x000000FF);  // blue
        Put32(header, 0xFF000000);  // alpha
        Put32(header, kLcsSrgb);
        // Twelve zero DWORDs bring the header to 124 bytes: 40 + 16 for the masks + 4 + 48 + 16
        // for the fields written below.
        for (int i = 0; i < 9 + 3; ++i) Put32(header, 0);  // endpoints and gamma: unused for sRGB
        Put32(header, kLcsGmImages);
        Put32(header, 0);  // profile data
        Put32(header, 0);  // profile size
        Put32(header, 0);  // reserved
    }

    // fwrite need not set errno, so EIO stands in when it is zero.
    auto writeFailed = [] {
        int e = errno ? errno : EIO;
        return Fail(Win32Error, std::string("could not write the BMP file: ") + std::strerror(e));
    };
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return writeFailed();

    // Rows go out in batches of about kWriteChunk bytes; the padding bytes stay zero.
    const std::size_t rowsPerChunk = rowBytes >= kWriteChunk ? 1 : kWriteChunk / rowBytes;
    // The chunk is zeroed once. The copy loops never touch the padding bytes, so those stay zero
    // in every batch.
    std::vector<std::uint8_t> chunk(rowsPerChunk * rowBytes, 0);
    int y = pixels.height - 1;
    while (y >= 0) {
        std::size_t used = 0;
        for (std::size_t r = 0; r < rowsPerChunk && y >= 0; ++r, --y) {
            const std::uint8_t* src = pixels.Row(y);
            std::uint8_t* dst = chunk.data() + used;
            if (opaque) {
                // Source rows have 4 bytes per pixel. The first three are copied in order and the
                // fourth is dropped.
                for (int x = 0; x < pixels.width; ++x, src += 4, dst += 3) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                }
            } else {
                // The source bytes already match the masks' layout, so the row is copied as is.
                std::memcpy(dst, src, static_cast<std::size_t>(pixels.width) * 4);
            }
            used += rowBytes;
        }
        // Only the bytes of the rows actually filled are written, so a short last batch does not
        // write stale rows.
        if (std::fwrite(chunk.data(), 1, used, out) != used) return writeFailed();
    }
    return Ok;
}

}  // namespace pictavo::imaging
