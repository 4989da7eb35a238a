// GIF encoder over giflib: one 8-bit frame with a palette made for the picture (quantize.h) and,
// when some pixels are transparent, a GIF89a graphic control extension naming the transparent
// index.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "codec.h"
#include "error.h"
#include "quantize.h"

namespace pictavo::imaging {
namespace {

// The logical screen and image descriptors store width and height in 16-bit fields.
constexpr int kGifMaxSide = 65535;

// Reached by WriteGif through giflib's UserData pointer. writeErrno holds the errno of the first
// failed write, or 0.
struct OutputState {
    std::FILE* file;
    int writeErrno;
};

// The output callback for giflib, which returns the number of bytes written. Once a write has
// failed, later calls return 0 without touching the file, so the first error is the one reported.
int WriteGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* state = static_cast<OutputState*>(gif->UserData);
    // A zero or negative length is returned unchanged without writing.
    if (length <= 0) return length;
    if (state->writeErrno) return 0;
    if (std::fwrite(data, 1, static_cast<std::size_t>(length), state->file) !=
        static_cast<std::size_t>(length)) {
        state->writeErrno = errno ? errno : EIO;
        return 0;
    }
    return length;
}

// Closes the handle on early returns. The close error is discarded because a failure is already
// being reported.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// A recorded write error comes first, since giflib reports it only as its own failure code. Out of
// memory keeps its own status, and other codes get giflib's text when it has one.
Status GifFailure(const OutputState& state, int code, const char* what) {
    if (state.writeErrno)
        return Fail(Win32Error, std::string("could not write the GIF file: ") +
                                    std::strerror(state.writeErrno));
    if (code == E_GIF_ERR_NOT_ENOUGH_MEM) return Fail(OutOfMemory, "GIF encoder: out of memory");
    const char* reason = GifErrorString(code);
    return Fail(GenericError,
                std::string("GIF encoder: ") + what + (reason ? std::string(": ") + reason : ""));
}

}  // namespace

Status EncodeGif(const Pixels& pixels, const PropertyList&, const EncodeOptions&, std::FILE* out) {
    if (pixels.Empty() || pixels.width <= 0 || pixels.height <= 0 || !out)
        return Fail(InvalidParameter, "nothing to encode");
    if (pixels.width > kGifMaxSide || pixels.height > kGifMaxSide)
        return Fail(ValueOverflow, "GIF cannot hold an image wider or taller than 65535 pixels");

    IndexedImage indexed;
    // A failed Quantize is reported as running out of memory.
    if (!Quantize(pixels, indexed))
        return Fail(OutOfMemory, "GIF encoder: out of memory for the palette");

    // A GIF colour table has a power-of-two size, at least 2.
    int tableSize = 2;
    while (tableSize < static_cast<int>(indexed.palette.size())) tableSize *= 2;
    // Table entries past the palette are black. For example, 5 colours give a table of 8 whose
    // last 3 entries are 0, 0, 0.
    std::vector<GifColorType> colours(static_cast<std::size_t>(tableSize), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < indexed.palette.size(); ++i)
        colours[i] = {indexed.palette[i].r, indexed.palette[i].g, indexed.palette[i].b};
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(tableSize, colours.data()));
    if (!map) return Fail(OutOfMemory, "GIF encoder: out of memory");

    // state is declared before gif, so it is destroyed after gif and stays valid for every
    // WriteGif call, including the one made while closing.
    OutputState state{out, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&state, WriteGif, &error));
    if (!gif) return GifFailure(state, error, "could not start the file");
    const bool transparent = indexed.transparentIndex >= 0;
    // GIF89a only when the graphic control extension needs it.
    EGifSetGifVersion(gif.get(), transparent);
    // With transparency, the background colour index is the transparent one.
    const int background = transparent ? indexed.transparentIndex : 0;
    // Writes the logical screen with 8 bits of colour resolution and map as the global colour
    // table.
    if (EGifPutScreenDesc(gif.get(), pixels.width, pixels.height, 8, background, map.get()) ==
        GIF_ERROR)
        return GifFailure(state, gif->Error, "could not write the header");
    if (transparent) {
        // The extension only names the transparent index. There is no delay, no user input and no
        // disposal.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = indexed.transparentIndex;
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
            return GifFailure(state, gif->Error, "could not write the transparency");
    }
    // One non-interlaced image covering the whole screen, with no local table, so the global map
    // applies.
    if (EGifPutImageDesc(gif.get(), 0, 0, pixels.width, pixels.height, false, nullptr) == GIF_ERROR)
        return GifFailure(state, gif->Error, "could not write the image header");
    for (int y = 0; y < pixels.height; ++y) {
        // The indices are stored row after row with width entries each and no padding.
        GifPixelType* row = indexed.indices.data() + static_cast<std::size_t>(y) * pixels.width;
        if (EGifPutLine(gif.get(), row, pixels.width) == GIF_ERROR)
            return GifFailure(state, gif->Error, "could not compress the image");
    }
    // Closing writes the trailer; giflib frees the handle whatever happens.
    if (EGifCloseFile(gif.release(), &error) == GIF_ERROR)
        return GifFailure(state, error, "could not finish the file");
    // A write failure recorded during close is reported even when EGifCloseFile returned success.
    if (state.writeErrno) return GifFailure(state, 0, "could not finish the file");
    return Ok;
}

}  // namespace pictavo::imaging
