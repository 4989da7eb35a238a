// Times the scaler on the sizes the product meets, and (with --psnr DIR) measures its quality
// against ImageMagick's Lanczos reduction of the full photo.
//
//   resample_bench                   CPU ms per call, median of several, fast and reference paths
//   resample_bench --psnr DIR [N]    PSNR of N photos (default 5) of DIR, full decode and 1/4
//                                    DCT decode, against `convert -filter Lanczos -resize`
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pixels.h"
#include "resample.h"

using namespace pictavo::imaging;

namespace {

// A photo-like test card: smooth gradients with fine noise, so no branch sees only constants.
Pixels TestCard(int w, int h, bool alpha) {
    Pixels p;
    if (Pixels::Allocate(w, h, p) != Ok) std::abort();
    // The fixed seed gives the same card on every run, so timings compare like with like.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = p.Row(y);
        for (int x = 0; x < w; ++x) {
            // base runs from 0 to 254 across the diagonal, and each channel is offset by 20 more,
            // so the three differ.
            const int base = (x * 255 / w + y * 255 / h) / 2;
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = std::uint8_t(std::clamp(base + c * 20 + noise(rng), 0, 255));
            // The alpha ramp is 0 over the first columns and 255 over the last: for w = 3000, x up
            // to 200 gives 0 and x from 2750 on gives 255.
            row[4 * x + 3] = alpha ? std::uint8_t(std::clamp(x * 300 / w - 20, 0, 255)) : 255;
        }
    }
    return p;
}

// CPU time of this thread: on a shared machine wall time mostly measures the neighbours.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Scales the same source runs times into one destination and returns the middle value of the
// sorted per-call times.
double MedianMs(const Pixels& src, int dw, int dh, ResampleMode mode, int runs) {
    Pixels dst;
    if (Pixels::Allocate(dw, dh, dst) != Ok) std::abort();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // Clearing before the clock starts touches every destination page outside the timed span,
        // and each call starts from the same zeroed pixels.
        std::memset(dst.data.get(), 0, dst.stride * dst.height);
        const double t0 = ThreadMs();
        if (Resample(src, dst, {0, 0, double(dw), double(dh)}, mode) != Ok) std::abort();
        ms.push_back(ThreadMs() - t0);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

int Timings() {
    struct Case {
        const char* what;
        int sw, sh, dw, dh;
        bool alpha;
    };
    const Case cases[] = {
        {"12 MP JPEG at 1/4 DCT -> 1024 wide", 1068, 712, 1024, 682, false},
        {"12 MP full size -> 1024 wide", 4272, 2848, 1024, 683, false},
        {"12 MP PNG -> 50 %", 4272, 2848, 2136, 1424, false},
        {"6 MP RGBA -> 50 %", 3000, 2000, 1500, 1000, true},
    };
    std::printf("%-40s %-22s %10s %12s\n", "case", "size", "fast ms", "reference ms");
    std::printf("(thread CPU time, median)\n");
    for (const Case& c : cases) {
        const Pixels src = TestCard(c.sw, c.sh, c.alpha);
        // Sources above 4 MP get 7 runs and smaller ones 21; the reference path always gets 3, as
        // it is only compared.
        const int runs = c.sw * c.sh > 4000000 ? 7 : 21;
        const double fast = MedianMs(src, c.dw, c.dh, ResampleMode::Fast, runs);
        const double ref = MedianMs(src, c.dw, c.dh, ResampleMode::Reference, 3);
        char size[64];
        std::snprintf(size, sizeof size, "%dx%d->%dx%d", c.sw, c.sh, c.dw, c.dh);
        std::printf("%-40s %-22s %10.2f %12.2f\n", c.what, size, fast, ref);
    }
    return 0;
}

// ---- Quality ---------------------------------------------------------------------------------

struct PipeCloser {
    // pclose also waits for the command to end, so no child is left running once the pipe goes.
    void operator()(FILE* f) const {
        if (f) ::pclose(f);
    }
};

// Wraps s in single quotes for the shell and turns each quote inside into '\'' so it stays
// literal, e.g. it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Reads a binary PPM (P6, maxval 255) from a command's output into opaque BGRA.
bool ReadPpm(const std::string& command, Pixels& out) {
    std::unique_ptr<FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
    if (!pipe) return false;
    char magic[3] = {};
    int w = 0, h = 0, maxval = 0;
    // %2s reads at most two characters of the magic, leaving room for the terminator in the
    // three-byte array.
    if (std::fscanf(pipe.get(), "%2s %d %d %d", magic, &w, &h, &maxval) != 4) return false;
    // Consumes the single whitespace byte after maxval, so the binary pixels start at the next
    // read.
    std::fgetc(pipe.get());
    if (std::strcmp(magic, "P6") != 0 || maxval != 255 || Pixels::Allocate(w, h, out) != Ok)
        return false;
    std::vector<std::uint8_t> rgb(std::size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        // A short read, such as a command that failed part way, ends with false.
        if (std::fread(rgb.data(), 1, rgb.size(), pipe.get()) != rgb.size()) return false;
        std::uint8_t* row = out.Row(y);
        for (int x = 0; x < w; ++x) {
            // PPM rows are RGB, and the pixels here are stored B, G, R, A, so red and blue swap
            // places.
            row[4 * x + 0] = rgb[3 * x + 2];
            row[4 * x + 1] = rgb[3 * x + 1];
            row[4 * x + 2] = rgb[3 * x + 0];
            row[4 * x + 3] = 255;
        }
    }
    return true;
}

// Compares only the three colour channels, alpha ignored, over a's size; both images must be at
// least that large.
double Psnr(const Pixels& a, const Pixels& b) {
    double se = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.Row(y)[4 * x + c]) - b.Row(y)[4 * x + c];
                se += d * d;
            }
    const double mse = se / (3.0 * a.width * a.height);
    // Identical images would give an infinite value, so 99 dB stands in; for example an MSE of 1
    // gives 10 * log10(65025) = 48.13 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

int Quality(const std::string& dir, int limit) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    // Only files with the exact extension ".jpg" are taken, and sorting makes the first N the same
    // on every run.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".jpg") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (int(files.size()) > limit) files.resize(limit);
    double sumFull = 0, sumQuarter = 0;
    int n = 0;
    for (const auto& f : files) {
        Pixels full, quarter, magick;
        const std::string q = Quoted(f.string());
        // A photo that either decode cannot read, or that ImageMagick cannot scale, is skipped and
        // not counted in the mean.
        if (!ReadPpm("djpeg -pnm " + q, full) || !ReadPpm("djpeg -pnm -scale 1/4 " + q, quarter))
            continue;
        const int dw = 1024, dh = int(std::lround(1024.0 * full.height / full.width));
        // The "!" makes ImageMagick produce exactly dw x dh, ignoring aspect, so its image matches
        // the two scaled here pixel for pixel.
        const std::string size = std::to_string(dw) + "x" + std::to_string(dh) + "!";
        if (!ReadPpm("convert " + q + " -filter Lanczos -resize " + size + " ppm:-", magick))
            continue;
        Pixels a, b;
        if (Pixels::Allocate(dw, dh, a) != Ok || Pixels::Allocate(dw, dh, b) != Ok) return 1;
        // Both decodes are scaled to the same target with the default mode, so only the decode
        // size differs between the two scores.
        if (Resample(full, a, {0, 0, double(dw), double(dh)}) != Ok ||
            Resample(quarter, b, {0, 0, double(dw), double(dh)}) != Ok)
            return 1;
        const double pf = Psnr(a, magick), pq = Psnr(b, magick);
        std::printf("%-28s %dx%d -> %dx%d  full decode %.2f dB   1/4 DCT decode (%dx%d) %.2f dB\n",
                    f.filename().c_str(), full.width, full.height, dw, dh, pf, quarter.width,
                    quarter.height, pq);
        sumFull += pf;
        sumQuarter += pq;
        ++n;
    }
    if (n == 0) {
        std::printf("no photos decoded from %s\n", dir.c_str());
        return 1;
    }
    std::printf("mean over %d photos: full decode %.2f dB, 1/4 DCT decode %.2f dB\n", n,
                sumFull / n, sumQuarter / n);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--psnr") == 0)
        return Quality(argv[2], argc >= 4 ? std::atoi(argv[3]) : 5);
    return Timings();
}
