// The GIF encoder's colour reduction against libimagequant on the same scaled pixels: each photo
// is decoded and drawn to WIDTH pixels wide once, then reduced to 256 colours by every method;
// the CPU time of the reduction alone is printed and the paletted result is written losslessly as
// PNG, for bench/quality.py to measure against the float reduction of the photo.
//
//   gif_quant_bench WIDTH OUTDIR FILE...
//
// Methods: "ours" (quantize.h, what the GIF encoder uses), and "liq-sS-dD": libimagequant at
// speed S with dithering level D. Output: "method<TAB>ms<TAB>file", files in OUTDIR/method/.
#include <libimagequant.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "codec.h"
#include "quantize.h"
#include "resample.h"

using namespace pictavo::imaging;

namespace {

struct Method {
    std::string name;
    int speed;  // 0: ours
    float dither;
};

// CPU time of the process (all its threads), in ms: the machine may be shared.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool Reduce(const Pixels& px, const Method& m, IndexedImage& out) {
    if (m.speed == 0) return Quantize(px, out);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(px.width) * px.height * 4);
    for (int y = 0; y < px.height; ++y) {
        const std::uint8_t* s = px.Row(y);
        std::uint8_t* d = rgba.data() + static_cast<std::size_t>(y) * px.width * 4;
        for (int x = 0; x < px.width; ++x, s += 4, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    }
    liq_attr* attr = liq_attr_create();
    liq_set_speed(attr, m.speed);
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), px.width, px.height, 0);
    liq_result* result = nullptr;
    bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
    if (ok) {
        liq_set_dithering_level(result, m.dither);
        out.indices.resize(static_cast<std::size_t>(px.width) * px.height);
        ok = liq_write_remapped_image(result, image, out.indices.data(), out.indices.size()) ==
             LIQ_OK;
        const liq_palette* pal = liq_get_palette(result);
        out.palette.clear();
        for (unsigned i = 0; ok && i < pal->count; ++i)
            out.palette.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
    }
    if (result) liq_result_destroy(result);
    if (image) liq_image_destroy(image);
    liq_attr_destroy(attr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: gif_quant_bench WIDTH OUTDIR FILE...\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const std::string outDir = argv[2];
    const std::vector<Method> methods = {
        {"ours", 0, 0},           {"liq-s4-d1.0", 4, 1.0f}, {"liq-s4-d0.5", 4, 0.5f},
        {"liq-s3-d0.5", 3, 0.5f}, {"liq-s1-d0.5", 1, 0.5f}, {"liq-s3-d0.3", 3, 0.3f},
        {"liq-s3-d0.0", 3, 0.0f}, {"liq-s1-d0.3", 1, 0.3f},
    };
    for (const Method& m : methods) ::mkdir((outDir + "/" + m.name).c_str(), 0777);
    for (int i = 3; i < argc; ++i) {
        const std::string path = argv[i];
        OpenedImage opened;
        if (OpenImageFile(path, opened) != Ok) return 1;
        const int height = static_cast<int>(
            static_cast<double>(opened.info.height) * width / opened.info.width + 0.5);
        Pixels scaled;
        if (Pixels::Allocate(width, height, scaled) != Ok) return 1;
        {
            ScaleSink sink(scaled, {0, 0, double(width), double(height)});
            if (opened.decoder->Decode(width, height, sink) != Ok) return 1;
        }
        std::string base = path.substr(path.find_last_of('/') + 1);
        base = base.substr(0, base.find_last_of('.'));
        for (const Method& m : methods) {
            IndexedImage indexed;
            const double t0 = CpuMs();
            if (!Reduce(scaled, m, indexed)) return 1;
            const double t1 = CpuMs();
            Pixels shown;
            if (Pixels::Allocate(width, height, shown) != Ok) return 1;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const PaletteColor& c =
                        indexed.palette[indexed.indices[static_cast<std::size_t>(y) * width + x]];
                    std::uint8_t* d = shown.Row(y) + 4 * x;
                    d[0] = c.b;
                    d[1] = c.g;
                    d[2] = c.r;
                    d[3] = 255;
                }
            const std::string out = outDir + "/" + m.name + "/" + base + ".png";
            std::FILE* f = std::fopen(out.c_str(), "wb");
            if (!f || EncodePng(shown, PropertyList{}, EncodeOptions{}, f) != Ok) return 1;
            std::fclose(f);
            std::printf("%s\t%.1f\t%s\n", m.name.c_str(), t1 - t0, out.c_str());
        }
    }
    return 0;
}
