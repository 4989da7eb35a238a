// Fuzzes the five encoders with arbitrary small pictures and reads each result back with our own
// decoder: BMP, PNG and TIFF must return every pixel exactly (colour where visible, alpha always),
// GIF the size and the transparency split at half alpha, JPEG the size. Input: width and height
// from the first two bytes, a mode byte (opaque, translucent, few colours), then pixel bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec.h"
#include "error.h"
#include "quantize.h"

namespace {

using namespace pictavo::imaging;

// A stream in memory that the decoders can reopen from the start.
UniqueFile MemoryStream() {
    const int fd = memfd_create("roundtrip", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "w+b");
    if (!f) close(fd);
    return UniqueFile(f);
}

bool Decode(Status (*open)(UniqueFile&, OpenedImage&), UniqueFile& file, Pixels& out) {
    if (std::fflush(file.get()) != 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    OpenedImage image;
    if (open(file, image) != Ok || !image.decoder) return false;
    CollectSink sink(out);
    return image.decoder->Decode(0, 0, sink) == Ok;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int w = 1 + data[0] % 48, h = 1 + data[1] % 48, mode = data[2] % 3;
    const std::uint8_t* bytes = data + 3;
    const std::size_t n = size - 3;
    Pixels px;
    if (Pixels::Allocate(w, h, px) != Ok) return 0;
    std::size_t k = 0;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = px.Row(y);
        for (int x = 0; x < w * 4; ++x, ++k) {
            std::uint8_t v = bytes[k % n];
            if (mode == 2) v &= 0xC0;              // few colours: the exact-palette path of GIF
            if (x % 4 == 3 && mode == 0) v = 255;  // opaque
            row[x] = v;
        }
    }

    struct Case {
        EncodeFn encode;
        Status (*open)(UniqueFile&, OpenedImage&);
        bool exact;
        bool gif;
        // Our TIFF decoder reads through libtiff's RGBA interface, which premultiplies: colours
        // of translucent pixels come back only as exact as alpha allows.
        bool viaPremultiplied;
        bool isBmp;
    };
    const Case cases[] = {
        {EncodeBmp, OpenBmp, true, false, false, true},
        {EncodePng, OpenPng, true, false, false, false},
        {EncodeTiff, OpenTiff, true, false, true, false},
        {EncodeJpeg, OpenJpeg, false, false, false, false},
        {EncodeGif, OpenGif, false, true, false, false},
    };
    bool allTransparent = true;
    for (int y = 0; y < h && allTransparent; ++y)
        for (int x = 0; x < w && allTransparent; ++x) allTransparent = px.Row(y)[x * 4 + 3] == 0;

    for (const Case& c : cases) {
        // Our BMP decoder takes an alpha channel that is zero everywhere as unused (opaque), as
        // most 32-bit BMP writers leave it; a wholly transparent picture cannot survive that.
        if (c.isBmp && allTransparent) continue;
        UniqueFile file = MemoryStream();
        if (!file) return 0;
        ClearError();
        Check(c.encode(px, PropertyList{}, EncodeOptions{}, file.get()) == Ok);
        Pixels back;
        Check(Decode(c.open, file, back));
        Check(back.width == w && back.height == h);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* a = px.Row(y);
            const std::uint8_t* b = back.Row(y);
            for (int x = 0; x < w; ++x, a += 4, b += 4) {
                if (c.exact) {
                    Check(a[3] == b[3]);
                    if (a[3] == 255 || (a[3] != 0 && !c.viaPremultiplied)) {
                        Check(std::memcmp(a, b, 3) == 0);
                    } else if (a[3] != 0) {
                        for (int ch = 0; ch < 3; ++ch) {
                            int pa = (a[ch] * a[3] + 127) / 255, pb = (b[ch] * b[3] + 127) / 255;
                            Check(pa - pb <= 1 && pb - pa <= 1);
                        }
                    }
                } else if (c.gif) {
                    Check(b[3] == (a[3] < kGifAlphaThreshold ? 0 : 255));
                    // With few colours every visible pixel keeps its colour exactly.
                    if (mode == 2 && b[3] == 255) Check(std::memcmp(a, b, 3) == 0);
                } else {
                    Check(b[3] == 255);
                }
            }
        }
    }
    return 0;
}
