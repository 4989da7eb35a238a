// WebP over libwebp's demuxer: a still image, or the first frame of an animation on its canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec.h"
#include "decode_common.h"
#include "error.h"
#include "exif.h"
#include "property_tags.h"

namespace pictavo::imaging {
namespace {

// A RIFF file cannot exceed 4 GiB; no WebP within the pixel ceiling comes near 1 GiB.
constexpr std::uint64_t kMaxWebpBytes = std::uint64_t{1} << 30;

// Lets the unique_ptr free the demuxer with WebPDemuxDelete, so every early return from Demux,
// Decode or OpenWebp releases it.
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using UniqueDemux = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// Owns one WebPIterator and releases it in the destructor. The iterator is zeroed first, so it is
// in a defined state even when Demux fails before a frame is fetched into it. Copying is deleted
// so the iterator is released exactly once.
class FrameIterator {
public:
    FrameIterator() { std::memset(&it_, 0, sizeof it_); }
    ~FrameIterator() { WebPDemuxReleaseIterator(&it_); }
    FrameIterator(const FrameIterator&) = delete;
    FrameIterator& operator=(const FrameIterator&) = delete;
    WebPIterator* get() { return &it_; }
    const WebPIterator* operator->() const { return &it_; }

private:
    WebPIterator it_;
};

// Does for WebPChunkIterator what FrameIterator does for frames. OpenWebp scopes each instance to
// a block so it is released right after its chunk is read.
class ChunkIterator {
public:
    ChunkIterator() { std::memset(&it_, 0, sizeof it_); }
    ~ChunkIterator() { WebPDemuxReleaseChunkIterator(&it_); }
    ChunkIterator(const ChunkIterator&) = delete;
    ChunkIterator& operator=(const ChunkIterator&) = delete;
    WebPChunkIterator* get() { return &it_; }
    const WebPChunkIterator* operator->() const { return &it_; }

private:
    WebPChunkIterator it_;
};

// Builds a GenericError failure whose message starts with a fixed WebP prefix.
Status Corrupt(const char* what) {
    return Fail(GenericError, std::string("WebP: corrupt or truncated data: ") + what);
}

// Reads the file, checks the extended header's canvas before libwebp sees it, demuxes, and
// finds the first frame with its true bitstream size.
Status Demux(std::FILE* file, std::vector<std::uint8_t>& data, UniqueDemux& demux,
             FrameIterator& frame) {
    // At most 1 GiB is read. The caller keeps data alive next to demux and frame because libwebp's
    // demuxer and frame fragment point into these bytes rather than copying them.
    if (Status s = detail::ReadWholeStream(file, kMaxWebpBytes, "WebP", data); s != Ok) return s;
    // The VP8X chunk tag sits at offset 12, after the 12-byte RIFF header. The canvas size is in
    // bytes 24 to 29, so 30 bytes must be present. Checking it here refuses an oversized canvas
    // before WebPDemux parses anything.
    if (data.size() >= 30 && std::memcmp(data.data() + 12, "VP8X", 4) == 0) {
        // Width minus one is stored as a 24-bit little-endian value. For example, the bytes FF 03
        // 00 give 1023 + 1 = 1024.
        const std::uint32_t w = 1 + (data[24] | data[25] << 8 | data[26] << 16);
        const std::uint32_t h = 1 + (data[27] | data[28] << 8 | data[29] << 16);
        if (Status s = CheckDimensions(w, h); s != Ok) return s;
    }
    WebPData input{data.data(), data.size()};
    demux.reset(WebPDemux(&input));
    if (!demux) return Corrupt("the container cannot be read");
    const std::uint32_t cw = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t ch = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    // Files without VP8X skip the check above, so the canvas the demuxer reports is always checked
    // here.
    if (Status s = CheckDimensions(cw, ch); s != Ok) return s;
    // Frame numbers in the demux API start at 1. This fills frame with the first frame's offset,
    // size, alpha flag and a fragment inside data.
    if (!WebPDemuxGetFrame(demux.get(), 1, frame.get())) return Corrupt("no frame");
    int fw = 0, fh = 0;
    // The demuxer's frame size must match what the bitstream header says, because Decode allocates
    // its buffer from frame->width and frame->height and then decodes the bitstream into it.
    if (!WebPGetInfo(frame->fragment.bytes, frame->fragment.size, &fw, &fh))
        return Corrupt("the first frame");
    if (fw != frame->width || fh != frame->height)
        return Corrupt("frame size differs from its bitstream");
    if (Status s = CheckDimensions(fw, fh); s != Ok) return s;
    return Ok;
}

// True only for a frame at the origin with exactly the canvas size. Any offset or smaller frame
// leaves canvas pixels uncovered, and callers then report alpha.
bool CoversCanvas(const WebPIterator& f, std::uint32_t w, std::uint32_t h) {
    return f.x_offset == 0 && f.y_offset == 0 && static_cast<std::uint32_t>(f.width) == w &&
           static_cast<std::uint32_t>(f.height) == h;
}

// Keeps the file and the canvas size from OpenWebp. Each Decode reads and demuxes the whole file
// again and compares the canvas against the stored size.
class WebpDecoder final : public Decoder {
public:
    WebpDecoder(UniqueFile file, int width, int height)
        : file_(std::move(file)), width_(width), height_(height) {}

    // The two int arguments are ignored. The first frame is decoded to BGRA at its own size, then
    // written to the sink as canvas-sized rows.
    Status Decode(int, int, RowSink& sink) override {
        std::vector<std::uint8_t> data;
        UniqueDemux demux;
        FrameIterator frame;
        if (Status s = Demux(file_.get(), data, demux, frame); s != Ok) return s;
        // A different canvas now would leave the sink with a size other than the one OpenWebp
        // reported.
        if (static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)) != width_ ||
            static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)) != height_)
            return Fail(GenericError, "WebP file changed since it was opened");
        Pixels pixels;
        if (Status s = Pixels::Allocate(frame->width, frame->height, pixels); s != Ok) return s;
        // The buffer size passed is stride × height, and the stride goes in separately, so padded
        // rows are filled correctly.
        if (!WebPDecodeBGRAInto(frame->fragment.bytes, frame->fragment.size, pixels.data.get(),
                                pixels.stride * static_cast<std::size_t>(pixels.height),
                                static_cast<int>(pixels.stride)))
            return Corrupt("the image data cannot be decoded");
        // Only the decoded pixels are used from here on. Releasing the compressed bytes lowers
        // peak memory while rows go to the sink.
        data.clear();
        data.shrink_to_fit();

        const bool covers = CoversCanvas(*frame.get(), width_, height_);
        // A frame with no alpha still needs alpha when it leaves canvas pixels transparent.
        const bool hasAlpha = frame->has_alpha || !covers;
        if (Status s = sink.Begin(width_, height_, hasAlpha); s != Ok) return s;
        if (covers) {
            for (int y = 0; y < height_; ++y)
                if (Status s = sink.Row(pixels.Row(y)); s != Ok) return s;
            return sink.Finish();
        }
        // Parts of the canvas the first frame leaves uncovered are transparent.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width_) * 4);
        // Example: with width_ 100, x_offset 90 and frame width 20, x0 is 90 and copy is min(20,
        // 10) = 10. Columns past the canvas edge are never copied.
        const int x0 = std::min(frame->x_offset, width_);
        const int copy = std::max(0, std::min(frame->width, width_ - x0));
        for (int y = 0; y < height_; ++y) {
            // Zeroing every row makes each uncovered pixel transparent black, including the
            // columns either side of the frame.
            std::memset(row.data(), 0, row.size());
            // Maps a canvas row to a frame row. With y_offset 10, canvas row 10 is frame row 0,
            // and canvas rows 0 to 9 stay fully transparent.
            const int fy = y - frame->y_offset;
            if (fy >= 0 && fy < frame->height)
                std::memcpy(row.data() + static_cast<std::size_t>(x0) * 4, pixels.Row(fy),
                            static_cast<std::size_t>(copy) * 4);
            if (Status s = sink.Row(row.data()); s != Ok) return s;
        }
        return sink.Finish();
    }

private:
    UniqueFile file_;
    int width_, height_;
};

}  // namespace

// Demuxes once to learn the canvas size, alpha, ICC profile and EXIF. Pixels are decoded later by
// WebpDecoder, which reads the file again. The file moves into the decoder, and out is assigned,
// only after every step has succeeded. On failure both are left as they were.
Status OpenWebp(UniqueFile& file, OpenedImage& out) {
    std::vector<std::uint8_t> data;
    UniqueDemux demux;
    FrameIterator frame;
    if (Status s = Demux(file.get(), data, demux, frame); s != Ok) return s;
    // These casts cannot overflow because Demux has already passed this canvas through
    // CheckDimensions.
    const int width = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int height = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));

    OpenedImage opened;
    opened.info.width = width;
    opened.info.height = height;
    opened.info.hasAlpha = frame->has_alpha || !CoversCanvas(*frame.get(), width, height);
    {
        ChunkIterator icc;
        // Only the first ICCP chunk is used, and an empty chunk is ignored.
        if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, icc.get()) && icc->chunk.size > 0)
            opened.properties.Set(
                MakeBytes(PropertyTagICCProfile, PropertyTagTypeByte,
                          std::span<const std::uint8_t>(icc->chunk.bytes, icc->chunk.size)));
    }
    {
        ChunkIterator exif;
        // Only the first EXIF chunk is used, and an empty chunk is ignored.
        if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, exif.get()) && exif->chunk.size > 0) {
            std::span<const std::uint8_t> bytes(exif->chunk.bytes, exif->chunk.size);
            // Some writers keep the JPEG marker's "Exif\0\0" in front of the TIFF structure.
            if (bytes.size() > 6 && std::memcmp(bytes.data(), "Exif\0\0", 6) == 0)
                bytes = bytes.subspan(6);
            ReadExif(bytes, opened.properties);
        }
    }
    // The file moves into the decoder last, so each earlier failure leaves it with the caller.
    opened.decoder = std::make_unique<WebpDecoder>(std::move(file), width, height);
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
