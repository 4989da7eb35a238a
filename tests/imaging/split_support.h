// Helpers of the tests of JPEG decoding apart, on the bitmap's own thread: drawing through the
// flat interface, encoders by MIME type, pixels compared, a photograph-like picture.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "decode_fixtures.h"
#include "objects.h"

namespace fx {

inline const CLSID& EncoderFor(const char16_t* mime) {
    for (const EncoderEntry& e : Encoders())
        if (std::u16string_view(e.mimeType) == mime) return e.clsid;
    ADD_FAILURE() << "no encoder";
    return Encoders()[0].clsid;
}

inline std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

inline std::string FirstDifference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 4; ++x)
            if (a.Row(y)[x] != b.Row(y)[x])
                return "byte " + std::to_string(x) + " of row " + std::to_string(y);
    return "";
}

// Handles of the flat interface, released in the right order.
struct Drawing {
    GpImage* source = nullptr;
    GpBitmap* bitmap = nullptr;
    GpGraphics* graphics = nullptr;
    Status drawn = GenericError;
    std::string detail;

    // The source drawn over a new bitmap of its own size, as a same-size conversion does; with
    // background set, always decoded apart on the bitmap's thread, whether a processor is
    // spare or not.
    explicit Drawing(const std::string& path, bool background = false) {
        const std::u16string wide = Wide(path);
        if (GdipLoadImageFromFile(wide.c_str(), &source) != Ok) return;
        UINT w = 0, h = 0;
        GdipGetImageWidth(source, &w);
        GdipGetImageHeight(source, &h);
        if (GdipCreateBitmapFromScan0(static_cast<INT>(w), static_cast<INT>(h), 0,
                                      PixelFormat32bppARGB, nullptr, &bitmap) != Ok ||
            GdipGetImageGraphicsContext(bitmap, &graphics) != Ok)
            return;
        if (background) {
            ImageCore* target = CoreOf(bitmap);
            std::unique_ptr<PendingRows> rest;
            drawn = CoreOf(source)->decoder->DecodeApart(nullptr, rest);
            if (rest)
                target->fill = std::make_unique<PixelFill>(std::move(rest), target->pixels, true);
            else if (drawn == Ok)
                ADD_FAILURE() << "no decode apart";
        } else {
            drawn = GdipDrawImageRect(graphics, source, 0, 0, static_cast<REAL>(w),
                                      static_cast<REAL>(h));
        }
        detail = ImagingLastErrorDetail();
    }
    ~Drawing() {
        if (graphics) GdipDeleteGraphics(graphics);
        if (bitmap) GdipDisposeImage(bitmap);
        if (source) GdipDisposeImage(source);
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

inline  // A smooth picture with some grain, like a photograph: small files at large sizes.
    Bytes
    Photo(int w, int h, const JpegOptions& o = {}) {
    Bytes rgb(static_cast<std::size_t>(w) * h * 3);
    const Bytes noise = Noise(rgb.size(), 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            const std::uint8_t* n = &noise[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x * 255 / w / 2 + n[0] / 4);
            p[1] = static_cast<std::uint8_t>(y * 255 / h / 2 + n[1] / 4);
            p[2] = static_cast<std::uint8_t>((x + y) % 256 / 2 + n[2] / 4);
        }
    return WriteJpeg(w, h, 3, JCS_RGB, rgb, o);
}

}  // namespace fx
