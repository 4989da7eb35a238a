// GIF over giflib: the first frame composed onto the logical screen, its image data decompressed
// by our own LZW decoder (gif_lzw.h). Other frames are skipped without decompressing them; their
// delays are still recorded.
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec.h"
#include "decode_common.h"
#include "error.h"
#include "gif_lzw.h"
#include "property_tags.h"

namespace pictavo::imaging {
namespace {

// Frames beyond this are not walked: their delays would only grow one property without end.
constexpr int kMaxFramesWalked = 65536;

// giflib's input callback. UserData is the FILE handed to DGifOpen in OpenStream, and the return
// value is the count fread delivered, which may be short at the end of the file. A request for
// zero or fewer bytes reads nothing.
int ReadFromFile(GifFileType* gif, GifByteType* buffer, int length) {
    if (length <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(length),
                                       static_cast<std::FILE*>(gif->UserData)));
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        // The error code of closing is discarded: the handle is only being torn down.
        if (gif) DGifCloseFile(gif, &error);
    }
};
using UniqueGif = std::unique_ptr<GifFileType, GifCloser>;

// Only giflib's out-of-memory code becomes OutOfMemory; every other code is GenericError. The
// message uses GifErrorString's text, or "unknown error" when it returns null.
Status GifFailure(const char* during, int code) {
    const char* text = GifErrorString(code);
    const Status status = code == D_GIF_ERR_NOT_ENOUGH_MEM ? OutOfMemory : GenericError;
    return Fail(status, std::string("GIF ") + during +
                            ": corrupt or truncated data: " + (text ? text : "unknown error"));
}

Status OpenStream(std::FILE* file, UniqueGif& out) {
    // The same file is parsed twice, once by OpenGif for its metadata and again by
    // GifDecoder::Decode, so each pass must start giflib at offset 0. out is only assigned on
    // success.
    if (!detail::Rewind(file)) return Fail(GenericError, "GIF: cannot rewind the file");
    int error = 0;
    UniqueGif gif(DGifOpen(file, ReadFromFile, &error));
    if (!gif) return GifFailure("header", error);
    out = std::move(gif);
    return Ok;
}

// Skips the compressed data of the frame whose descriptor was just read.
bool SkipImageData(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    // DGifGetCode hands over the first sub-block and DGifGetCodeNext sets block to null after the
    // last one. Draining them all leaves the stream at the next record, where the caller reads the
    // next record type.
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// The data sub-blocks of the frame whose descriptor was just read, through giflib; the first
// one comes with the minimum code size and is fetched before the decoder is made.
class GifBlocks final : public LzwInput {
public:
    explicit GifBlocks(GifFileType* gif) : gif_(gif) {}

    // Must run once, before the decoder's first NextBlock. The first sub-block is kept in first_
    // so the LzwDecoder can be built with the minimum code size before any data is consumed.
    bool Start(int& minCodeSize) {
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_, &minCodeSize, &block) == GIF_ERROR) return false;
        first_ = block;
        started_ = true;
        return true;
    }
    // The first call returns the stashed block and later calls pull the next one from giflib. Byte
    // 0 of a giflib block is its length, so the span starts one byte in. The null block that ends
    // the data becomes an empty span returned with true, so the decoder sees an end rather than a
    // read failure.
    bool NextBlock(std::span<const std::uint8_t>& out) override {
        GifByteType* block = first_;
        if (started_) {
            started_ = false;
        } else if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) {
            return false;
        }
        out = block ? std::span<const std::uint8_t>(block + 1, block[0])
                    : std::span<const std::uint8_t>();
        return true;
    }

private:
    GifFileType* gif_;
    GifByteType* first_ = nullptr;
    bool started_ = false;
};

Status LzwFailure(LzwDecoder::Result result, const GifFileType* gif) {
    // ReadFailed means giflib itself failed, so gif->Error carries the cause. Every result other
    // than EndTooSoon is reported as an invalid code.
    switch (result) {
        case LzwDecoder::Result::ReadFailed:
            return GifFailure("image data", gif->Error);
        case LzwDecoder::Result::EndTooSoon:
            return Fail(GenericError,
                        "GIF image data: corrupt or truncated data: the data ends before the "
                        "last pixel");
        default:
            return Fail(GenericError, "GIF image data: corrupt or truncated data: invalid code");
    }
}

struct FirstFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    // Keeps NO_TRANSPARENT_COLOR unless a graphic control block before the first image sets it.
    int transparent = NO_TRANSPARENT_COLOR;
};

// Reads extensions up to the first image descriptor and reads that descriptor. Reports the
// transparent index of the frame's graphic control block.
Status FindFirstFrame(GifFileType* gif, FirstFrame& frame) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return GifFailure("header", gif->Error);
        if (type == TERMINATE_RECORD_TYPE) return Fail(GenericError, "GIF holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                return GifFailure("header", gif->Error);
            // ext[0] is the block's length, and a graphic control body needs 4 bytes. If several
            // such blocks precede the image, the last one decides the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                    frame.transparent = gcb.TransparentColor;
            }
            // Any extension's remaining sub-blocks are drained so the next record type is read at
            // a record boundary.
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return GifFailure("header", gif->Error);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return Fail(GenericError, "GIF: unexpected record");
        if (DGifGetImageDesc(gif) == GIF_ERROR) return GifFailure("frame header", gif->Error);
        const GifImageDesc& d = gif->Image;
        frame.left = d.Left;
        frame.top = d.Top;
        frame.width = d.Width;
        frame.height = d.Height;
        frame.interlaced = d.Interlace;
        // A frame with a zero side skips the limit check and still returns Ok. Decode then emits
        // an empty canvas for it.
        if (frame.width > 0 && frame.height > 0)
            if (Status s = CheckDimensions(frame.width, frame.height); s != Ok) return s;
        return Ok;
    }
}

bool CoversCanvas(const FirstFrame& f, int width, int height) {
    // Returns false when part of the canvas gets no frame pixel. For example, on a 100 x 100
    // canvas a frame at (10, 0) sized 90 x 100 returns false, and its uncovered column is emitted
    // as transparent black, so alpha is needed.
    return f.left == 0 && f.top == 0 && f.width >= width && f.height >= height;
}

class GifDecoder final : public Decoder {
public:
    GifDecoder(UniqueFile file, int width, int height)
        : file_(std::move(file)), width_(width), height_(height) {}

    // The requested minimum size is ignored. The stream is reopened and the first frame found
    // again because OpenGif closed its giflib handle.
    Status Decode(int, int, RowSink& sink) override {
        UniqueGif gif;
        if (Status s = OpenStream(file_.get(), gif); s != Ok) return s;
        FirstFrame frame;
        if (Status s = FindFirstFrame(gif.get(), frame); s != Ok) return s;

        // Palette as BGRA; entries the colour map lacks, and a missing map, read as black.
        std::uint8_t palette[256][4] = {};
        // A frame's local colour map takes precedence over the global one.
        const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        for (int i = 0; i < 256; ++i) {
            palette[i][3] = 255;
            if (map && i < map->ColorCount && map->Colors) {
                palette[i][0] = map->Colors[i].Blue;
                palette[i][1] = map->Colors[i].Green;
                palette[i][2] = map->Colors[i].Red;
            }
        }
        // All four bytes are cleared, so the transparent index becomes transparent black
        // regardless of its colour.
        if (frame.transparent >= 0 && frame.transparent < 256)
            std::memset(palette[frame.transparent], 0, 4);
        // Uses the same rule as OpenGif so Begin reports the alpha the open promised.
        const bool hasAlpha = frame.transparent >= 0 || !CoversCanvas(frame, width_, height_);

        const int fw = frame.width;
        // Only the frame rows that land on the canvas are kept.
        const int visibleRows = std::max(0, std::min(frame.height, height_ - frame.top));
        std::vector<GifByteType> line;
        std::vector<GifByteType> rows;  // interlaced frames only
        std::vector<std::uint8_t> out;
        try {
            // At least one byte, so data() is usable as a scratch row even for a zero-width frame.
            line.resize(static_cast<std::size_t>(std::max(fw, 1)));
            out.resize(static_cast<std::size_t>(width_) * 4);
            // Interlaced passes deliver rows out of order, so every visible row is buffered before
            // any row reaches the sink.
            if (frame.interlaced && fw > 0)
                rows.resize(static_cast<std::size_t>(fw) * static_cast<std::size_t>(visibleRows));
        } catch (const std::bad_alloc&) {
            return Fail(OutOfMemory, "GIF: not enough memory for the frame");
        }
        GifBlocks blocks(gif.get());
        std::unique_ptr<LzwDecoder> lzw;
        // The decoder exists only when some pixel is to be read. Every readLine call is guarded by
        // the same conditions, so lzw is never null there.
        if (fw > 0 && visibleRows > 0) {
            int minCodeSize = 0;
            if (!blocks.Start(minCodeSize)) return GifFailure("image data", gif->Error);
            lzw = std::make_unique<LzwDecoder>(minCodeSize, blocks);
            if (!lzw->ValidCodeSize())
                return Fail(GenericError, "GIF image data: corrupt or truncated data: code size " +
                                              std::to_string(minCodeSize));
        }
        auto readLine = [&](GifByteType* dst) {
            const LzwDecoder::Result r = lzw->Read({dst, static_cast<std::size_t>(fw)});
            return r == LzwDecoder::Result::Ok ? Ok : LzwFailure(r, gif.get());
        };
        if (frame.interlaced && lzw) {
            // The passes deliver rows 0,8,16..., then 4,12,..., then 2,6,10..., then the odd rows.
            // For a height of 10 that is 0,8 / 4 / 2,6 / 1,3,5,7,9. All frame rows are read to
            // keep the code stream in step; rows below the canvas go to the scratch line and are
            // dropped.
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kStart[pass]; y < frame.height; y += kStep[pass]) {
                    GifByteType* dst = y < visibleRows
                                           ? rows.data() + static_cast<std::size_t>(y) * fw
                                           : line.data();
                    if (Status s = readLine(dst); s != Ok) return s;
                }
            }
        }

        // Begin is called only after interlaced decoding, so an error in those data reaches the
        // sink before any row does.
        if (Status s = sink.Begin(width_, height_, hasAlpha); s != Ok) return s;
        // These bounds clip the frame to the canvas horizontally, with the sum taken in long. For
        // example, width_ 100, left 90 and fw 20 give x0 = 90 and x1 = 100, copying src[0..9].
        const int x0 = std::min(frame.left, width_),
                  x1 = static_cast<int>(std::min<long>(static_cast<long>(frame.left) + fw, width_));
        for (int y = 0; y < height_; ++y) {
            // Each canvas row starts as transparent black, so pixels outside the frame stay zero.
            std::memset(out.data(), 0, out.size());
            const int fy = y - frame.top;
            if (fw > 0 && fy >= 0 && fy < visibleRows) {
                const GifByteType* src;
                if (frame.interlaced) {
                    src = rows.data() + static_cast<std::size_t>(fy) * fw;
                } else {
                    // Non-interlaced frames are decoded one row per canvas row. Rows below the
                    // canvas are never read, because the loop ends with the canvas.
                    if (Status s = readLine(line.data()); s != Ok) return s;
                    src = line.data();
                }
                for (int x = x0; x < x1; ++x)
                    std::memcpy(&out[static_cast<std::size_t>(x) * 4], palette[src[x - frame.left]],
                                4);
            }
            if (Status s = sink.Row(out.data()); s != Ok) return s;
        }
        return sink.Finish();
    }

private:
    UniqueFile file_;
    int width_, height_;
};

}  // namespace

Status OpenGif(UniqueFile& file, OpenedImage& out) {
    UniqueGif gif;
    // Reads the logical screen, palette and per-frame metadata into properties. The giflib handle
    // is then closed and the file moves into a GifDecoder, which parses it again.
    if (Status s = OpenStream(file.get(), gif); s != Ok) return s;
    int width = gif->SWidth, height = gif->SHeight;
    // A zero-sized screen is not checked here; it is resolved from the first frame below.
    if (width > 0 && height > 0)
        if (Status s = CheckDimensions(width, height); s != Ok) return s;

    OpenedImage opened;
    PropertyList& props = opened.properties;
    if (gif->SColorMap && gif->SColorMap->Colors && gif->SColorMap->ColorCount > 0) {
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            // Stored as RGB triplets, three bytes per colour-map entry.
            rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
        }
        props.Set(MakeBytes(PropertyTagGlobalPalette, PropertyTagTypeByte, rgb));
    }
    const std::uint8_t background = static_cast<std::uint8_t>(gif->SBackGroundColor);
    props.Set(MakeBytes(PropertyTagIndexBackground, PropertyTagTypeByte,
                        std::span<const std::uint8_t>(&background, 1)));

    // Walk every record: the first frame must be complete; a damaged later frame only ends the
    // walk (its delay and those after it are not known).
    FirstFrame first;
    std::vector<std::uint32_t> delays;
    std::uint32_t pendingDelay = 0;
    int loopCount = -1;
    // frames counts image descriptors. The limit caps the delay list at kMaxFramesWalked entries.
    for (int frames = 0; frames < kMaxFramesWalked;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            // Errors before the first frame is complete fail the open; later ones only end the
            // walk with what was gathered.
            if (frames == 0) return GifFailure("header", gif->Error);
            break;
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
                if (frames == 0) return GifFailure("header", gif->Error);
                break;
            }
            bool netscape = false;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
                    // The delay waits for the next image, which claims it. pendingDelay is reset
                    // after each frame, so a frame without a control block gets 0.
                    pendingDelay = static_cast<std::uint32_t>(gcb.DelayTime);
                    if (frames == 0) first.transparent = gcb.TransparentColor;
                }
            } else if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
                       (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 ||
                        std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0)) {
                netscape = true;
            }
            bool failed = false;
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
                    failed = true;
                    break;
                }
                // The loop sub-block holds at least 3 bytes, starts with id 1, and then has a
                // little-endian 16-bit count. For example, the bytes 3, 1, 5, 0 give 5. The last
                // such block wins.
                if (netscape && ext && ext[0] >= 3 && ext[1] == 1) loopCount = ext[2] | ext[3] << 8;
            }
            if (failed) {
                if (frames == 0) return GifFailure("header", gif->Error);
                break;
            }
            continue;
        }
        // An unknown record ends the walk silently. If no frame was seen, the empty delay list
        // then reports that the GIF holds no image.
        if (type != IMAGE_DESC_RECORD_TYPE) break;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            if (frames == 0) return GifFailure("frame header", gif->Error);
            break;
        }
        if (frames == 0) {
            const GifImageDesc& d = gif->Image;
            first.left = d.Left;
            first.top = d.Top;
            first.width = d.Width;
            first.height = d.Height;
            if (first.width > 0 && first.height > 0)
                if (Status s = CheckDimensions(first.width, first.height); s != Ok) return s;
        }
        // A damaged later frame is still counted with its pending delay before the walk stops.
        const bool skipped = SkipImageData(gif.get());
        if (!skipped && frames == 0) return GifFailure("image data", gif->Error);
        delays.push_back(pendingDelay);
        pendingDelay = 0;
        ++frames;
        if (!skipped) break;
    }
    if (delays.empty()) return Fail(GenericError, "GIF holds no image");

    // A zero-sized logical screen occurs in the wild; the first frame then defines the canvas.
    if (width <= 0 || height <= 0) {
        // The canvas becomes the first frame's right and bottom edge. For example, left 5 and
        // width 20 give a width of 25.
        width = first.left + first.width;
        height = first.top + first.height;
        if (Status s = CheckDimensions(width, height); s != Ok) return s;
    }
    props.Set(MakeLongs(PropertyTagFrameDelay, delays));
    if (loopCount >= 0) {
        // The count comes from 16 bits, so the narrowing keeps its value.
        const std::uint16_t loops = static_cast<std::uint16_t>(loopCount);
        props.Set(MakeShorts(PropertyTagLoopCount, std::span<const std::uint16_t>(&loops, 1)));
    }
    if (first.transparent >= 0 && first.transparent < 256) {
        const std::uint8_t index = static_cast<std::uint8_t>(first.transparent);
        props.Set(MakeBytes(PropertyTagIndexTransparent, PropertyTagTypeByte,
                            std::span<const std::uint8_t>(&index, 1)));
    }

    opened.info.width = width;
    opened.info.height = height;
    opened.info.hasAlpha = first.transparent >= 0 || !CoversCanvas(first, width, height);
    // giflib's handle is closed before the file is moved away; Decode opens its own.
    gif.reset();
    opened.decoder = std::make_unique<GifDecoder>(std::move(file), width, height);
    out = std::move(opened);
    return Ok;
}

}  // namespace pictavo::imaging
