// Helpers shared by the encoder tests: generated pictures, encoding into a file, and the
// independent readers (ImageMagick's convert/identify, exiftool) run as commands. Tests using
// the readers require them first (REQUIRE_TOOL).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec.h"
#include "pixels.h"
#include "properties.h"
#include "tests/support/command.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace encode_test {

namespace fs = std::filesystem;
using namespace pictavo::imaging;

using test_support::Quote;
using test_support::RunCommand;
using test_support::TempDir;

inline std::vector<std::uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Fills a bitmap from fn(x, y) -> {r, g, b, a}.
inline Pixels MakePixels(int w, int h, const std::function<std::array<int, 4>(int, int)>& fn) {
    Pixels px;
    if (Pixels::Allocate(w, h, px) != Ok) return px;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = px.Row(y);
        for (int x = 0; x < w; ++x) {
            auto c = fn(x, y);
            row[x * 4 + 0] = static_cast<std::uint8_t>(c[2]);
            row[x * 4 + 1] = static_cast<std::uint8_t>(c[1]);
            row[x * 4 + 2] = static_cast<std::uint8_t>(c[0]);
            row[x * 4 + 3] = static_cast<std::uint8_t>(c[3]);
        }
    }
    return px;
}

// Smooth gradients with a little deterministic grain: a stand-in for a photograph, with far
// more than 256 colours.
inline Pixels Photo(int w, int h, int alpha = 255) {
    std::uint32_t seed = 12345;
    return MakePixels(w, h, [&](int x, int y) -> std::array<int, 4> {
        seed = seed * 1664525u + 1013904223u;
        int grain = static_cast<int>((seed >> 24) % 9) - 4;
        double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
        int r = static_cast<int>(128 + 100 * std::sin(fx * 6.3) * std::cos(fy * 4.1)) + grain;
        int g = static_cast<int>(30 + 200 * fx) + grain;
        int b = static_cast<int>(40 + 180 * fy * (1 - fx * 0.5)) + grain;
        auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
        return {clamp(r), clamp(g), clamp(b), alpha};
    });
}

inline Status EncodeTo(EncodeFn fn, const Pixels& px, const fs::path& path,
                       const PropertyList& props = {}, const EncodeOptions& options = {}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return Win32Error;
    Status s = fn(px, props, options, f);
    if (std::fclose(f) != 0 && s == Ok) s = Win32Error;
    return s;
}

// The picture as ImageMagick reads it: RGBA bytes, rows top-down.
inline std::vector<std::uint8_t> ReadRgba(const fs::path& path) {
    std::string raw = RunCommand("convert " + Quote(path) + "[0] -depth 8 rgba:- 2>/dev/null");
    return std::vector<std::uint8_t>(raw.begin(), raw.end());
}

inline std::string Identify(const fs::path& path, const std::string& format) {
    return RunCommand("identify -format '" + format + "' " + Quote(path) + "[0] 2>/dev/null");
}

// The bitmap's own pixels as RGBA bytes, for comparing with ReadRgba.
inline std::vector<std::uint8_t> Rgba(const Pixels& px) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(px.width) * px.height * 4);
    for (int y = 0; y < px.height; ++y) {
        const std::uint8_t* p = px.Row(y);
        for (int x = 0; x < px.width; ++x, p += 4) {
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            out.push_back(p[3]);
        }
    }
    return out;
}

}  // namespace encode_test
