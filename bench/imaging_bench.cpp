// Loads, scales and saves photos through the imaging service's flat interface, the way the
// conversion engine does, and prints the time each photo took.
//
//   imaging_bench MODE OUTDIR FILE...
//     MODE  jpeg1024   1024 wide (aspect kept), JPEG, EXIF carried over
//           png50      half size, PNG, EXIF carried over
//
// Output: one line per photo "ms<TAB>file", then "median<TAB>ms".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/imaging.h"

namespace {

// Each byte of the narrow path becomes one UTF-16 unit, unit for unit, with no multi-byte
// decoding.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Fills clsid with the encoder whose MIME type equals mime, and returns false when none matches or
// either query fails.
bool EncoderFor(const char16_t* mime, CLSID& clsid) {
    UINT count = 0, size = 0;
    // Two calls: the first gives the encoder count and the byte size of one block that holds the
    // ImageCodecInfo array together with the strings it points into.
    if (GdipGetImageEncodersSize(&count, &size) != Ok || size == 0) return false;
    std::vector<std::uint8_t> block(size);
    auto* infos = reinterpret_cast<ImageCodecInfo*>(block.data());
    if (GdipGetImageEncoders(count, size, infos) != Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (std::u16string_view(infos[i].MimeType) == mime) {
            clsid = infos[i].Clsid;
            return true;
        }
    return false;
}

// Converts one file the way the engine does and reports any failure on stderr; the caller's timing
// covers all of it, including the extra metadata load.
bool ConvertOne(const std::string& src, const std::string& dst, bool png) {
    const std::u16string wsrc = Wide(src), wdst = Wide(dst);
    // The engine captures the property items with a load of their own.
    std::vector<std::uint8_t> props;
    UINT propCount = 0;
    // This first load is used only to copy out the property items and is disposed straight away.
    if (GpImage* meta = nullptr; GdipLoadImageFromFile(wsrc.c_str(), &meta) == Ok) {
        UINT total = 0;
        GdipGetPropertySize(meta, &total, &propCount);
        props.resize(total);
        // With no properties, or a failed copy, propCount is set to 0, so the later loop never
        // reads the buffer.
        if (total == 0 ||
            GdipGetAllPropertyItems(meta, total, propCount,
                                    reinterpret_cast<PropertyItem*>(props.data())) != Ok)
            propCount = 0;
        GdipDisposeImage(meta);
    }
    GpImage* image = nullptr;
    if (GdipLoadImageFromFile(wsrc.c_str(), &image) != Ok) return false;
    UINT w = 0, h = 0;
    GdipGetImageWidth(image, &w);
    GdipGetImageHeight(image, &h);
    // For png50 each side is halved; for jpeg1024 the width is 1024 and the height is scaled and
    // truncated, e.g. 4272x2848 gives 1024 x 682.67, so 682.
    int tw = png ? static_cast<int>(w) / 2 : 1024;
    int th = png ? static_cast<int>(h) / 2 : static_cast<int>(1024.0 / w * h);
    GpBitmap* bitmap = nullptr;
    GpGraphics* graphics = nullptr;
    // A stride of 0 with a null scan0 leaves the pixel memory to the library.
    bool ok = GdipCreateBitmapFromScan0(tw, th, 0, PixelFormat32bppARGB, nullptr, &bitmap) == Ok &&
              GdipGetImageGraphicsContext(bitmap, &graphics) == Ok &&
              GdipDrawImageRect(graphics, image, 0, 0, static_cast<REAL>(tw),
                                static_cast<REAL>(th)) == Ok;
    CLSID clsid{};
    ok = ok && EncoderFor(png ? u"image/png" : u"image/jpeg", clsid);
    if (ok) {
        auto* items = reinterpret_cast<PropertyItem*>(props.data());
        // The captured items are set on the scaled bitmap just before saving, so the encoder
        // writes them into the output.
        for (UINT i = 0; i < propCount; ++i) GdipSetPropertyItem(bitmap, &items[i]);
        ok = GdipSaveImageToFile(bitmap, wdst.c_str(), &clsid, nullptr) == Ok;
    }
    if (!ok) std::fprintf(stderr, "%s: %s\n", src.c_str(), ImagingLastErrorDetail());
    GdipDisposeImage(image);
    // The graphics is deleted before the bitmap it draws on.
    if (graphics) GdipDeleteGraphics(graphics);
    if (bitmap) GdipDisposeImage(bitmap);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s jpeg1024|png50 OUTDIR FILE...\n", argv[0]);
        return 2;
    }
    // Any mode other than "png50" takes the jpeg1024 path.
    const bool png = std::strcmp(argv[1], "png50") == 0;
    const std::string outdir = argv[2];
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    GdiplusStartup(&token, &input, nullptr);
    std::vector<double> times;
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        std::string base = argv[i];
        base = base.substr(base.find_last_of('/') + 1);
        base = base.substr(0, base.find_last_of('.'));
        const std::string dst = outdir + "/" + base + (png ? ".png" : ".jpg");
        const auto t0 = std::chrono::steady_clock::now();
        if (!ConvertOne(argv[i], dst, png)) ++failures;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        times.push_back(ms);
        std::printf("%.1f\t%s\n", ms, argv[i]);
    }
    // argc of at least 4 guarantees at least one time here; with an even count the upper middle is
    // taken, e.g. index 2 of 4.
    std::sort(times.begin(), times.end());
    std::printf("median\t%.1f\n", times[times.size() / 2]);
    // A failed photo is still timed and printed, and only the exit code shows it.
    return failures ? 1 : 0;
}
