// Our TIFF LZW encoder, judged by libtiff's decoder: the strips alone at every length through the
// first Clear (so that each code width change and the Clear fall on a strip's last code once),
// and whole pictures round trip through EncodeTiff into libtiff, ImageMagick and our own decoder,
// pixels equal byte for byte and libtiff silent.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode_fixtures.h"
#include "encode_support.h"
#include "error.h"
#include "tiff_lzw.h"

namespace {

using namespace encode_test;
using Bytes = std::vector<std::uint8_t>;

// What libtiff said while reading, beyond the pixels: any warning or error fails a case.
struct LibtiffMessages {
    std::string text;
    static int Handle(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        static_cast<LibtiffMessages*>(user)->text +=
            std::string(module ? module : "") + ": " + buf + "\n";
        return 1;
    }
};

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

TiffPtr OpenWithMessages(const fs::path& path, const char* mode, LibtiffMessages& messages) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), LibtiffMessages::Handle, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), LibtiffMessages::Handle, &messages);
    return TiffPtr(TIFFOpenExt(path.c_str(), mode, opts.get()));
}

// A reader stricter than libtiff's, which stops once it has the bytes it wants: the stream
// starts with a Clear, the table never needs a 4094th entry without one, codes widen one entry
// early, and it ends with the end code at the width then in force, padded with zero bits to the
// byte. Returns the bytes, or why the stream is wrong.
std::string StrictDecode(const Bytes& in, Bytes& out) {
    std::size_t bit = 0;
    auto read = [&](int width) {
        if (bit + static_cast<std::size_t>(width) > in.size() * 8) return -1;
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code = code << 1 | (in[bit / 8] >> (7 - bit % 8) & 1);
        return code;
    };
    struct Entry {
        int prefix;  // -1 for a single byte
        std::uint8_t last, first;
    };
    std::vector<Entry> table;
    int width = 9, prev = -1;
    auto expand = [&](int code) {
        Bytes s;
        for (int c = code; c >= 0; c = table[static_cast<std::size_t>(c)].prefix)
            s.insert(s.begin(), table[static_cast<std::size_t>(c)].last);
        return s;
    };
    if (read(9) != 256) return "no Clear first";
    for (bool fresh = true;;) {
        if (fresh) {
            table.clear();
            for (int i = 0; i < 258; ++i)
                table.push_back({-1, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)});
            width = 9;
            prev = -1;
            fresh = false;
        }
        const int code = read(width);
        if (code < 0) return "no end code";
        if (code == 257) break;
        if (code == 256) {
            fresh = true;
            continue;
        }
        if (prev < 0) {
            if (code > 255) return "a string code right after a Clear";
        } else {
            const std::size_t size = table.size();
            if (static_cast<std::size_t>(code) > size) return "a code not yet defined";
            if (size == 4093) return "the table full without a Clear";
            const std::uint8_t head = static_cast<std::size_t>(code) < size
                                          ? table[static_cast<std::size_t>(code)].first
                                          : table[static_cast<std::size_t>(prev)].first;
            table.push_back({prev, head, table[static_cast<std::size_t>(prev)].first});
            if (table.size() + 1 >= (std::size_t{1} << width) && width < 12) ++width;
        }
        const Bytes s = expand(code);
        out.insert(out.end(), s.begin(), s.end());
        prev = code;
    }
    if (in.size() * 8 - bit >= 8) return "bytes after the end code";
    for (; bit < in.size() * 8; ++bit)
        if (in[bit / 8] >> (7 - bit % 8) & 1) return "padding that is not zero";
    return "";
}

// Compresses data as one strip, in pieces of the given sizes (cycled), into a buffer of exactly
// the encoder's bound, which the sanitizers guard.
Bytes Compress(TiffLzwEncoder& lzw, const Bytes& data, const std::vector<std::size_t>& pieces) {
    Bytes out(TiffLzwEncoder::Bound(data.size()));
    lzw.Begin(out);
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        const std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
        lzw.Add(std::span(data).subspan(at, n));
        at += n;
    }
    const std::size_t size = lzw.Finish();
    EXPECT_LE(size, out.size());
    out.resize(size);
    return out;
}

// Writes the strips as a grey picture of one row each, every row as wide as the longest strip;
// libtiff's decoder gives the rows back, each compared over the bytes its strip held.
void ExpectLibtiffDecodes(const fs::path& path, const std::vector<Bytes>& sources,
                          const std::vector<Bytes>& strips) {
    std::size_t width = 0;
    for (const Bytes& s : sources) width = std::max(width, s.size());
    LibtiffMessages messages;
    {
        TiffPtr t = OpenWithMessages(path, "w", messages);
        ASSERT_TRUE(t) << messages.text;
        TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(strips.size()));
        TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, 1);
        for (std::size_t i = 0; i < strips.size(); ++i)
            ASSERT_GE(TIFFWriteRawStrip(t.get(), static_cast<std::uint32_t>(i),
                                        const_cast<std::uint8_t*>(strips[i].data()),
                                        static_cast<tmsize_t>(strips[i].size())),
                      0);
        ASSERT_TRUE(TIFFWriteDirectory(t.get()));
    }
    TiffPtr t = OpenWithMessages(path, "r", messages);
    ASSERT_TRUE(t) << messages.text;
    Bytes row(width);
    for (std::size_t i = 0; i < strips.size(); ++i) {
        SCOPED_TRACE("strip of " + std::to_string(sources[i].size()) + " bytes");
        // A strip shorter than the row ends early: libtiff decodes what there is and complains,
        // so it is asked for exactly the strip's bytes.
        const tmsize_t got =
            TIFFReadEncodedStrip(t.get(), static_cast<std::uint32_t>(i), row.data(),
                                 static_cast<tmsize_t>(sources[i].size()));
        ASSERT_EQ(got, static_cast<tmsize_t>(sources[i].size())) << messages.text;
        ASSERT_TRUE(std::equal(sources[i].begin(), sources[i].end(), row.begin()));
    }
    EXPECT_EQ(messages.text, "");
}

// Runs of random lengths, as a flat area is after differencing: the table fills with long
// strings of one byte.
Bytes Runs(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b;
    while (b.size() < n) {
        const auto value = static_cast<std::uint8_t>(random() % 4);
        b.insert(b.end(), std::min<std::size_t>(n - b.size(), 1 + random() % 300), value);
    }
    return b;
}

TEST(TiffLzwTest, StripsOfEveryLengthDecodeInLibtiff) {
    TempDir dir;
    TiffLzwEncoder lzw;  // one encoder for every strip, as a picture's strips share it
    struct Kind {
        const char* name;
        Bytes (*make)(std::size_t, std::uint32_t);
        std::size_t longest;
    };
    // Noise needs about one code per byte, so 4,400 bytes pass the first Clear (3,836 codes);
    // runs make long strings.
    const Kind kinds[] = {{"noise", fx::Noise, 4400}, {"runs", Runs, 40000}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const Bytes all = k.make(k.longest, 7);
        std::vector<Bytes> sources, strips;
        const std::size_t step = k.longest > 5000 ? 37 : 1;
        for (std::size_t n = 1; n <= k.longest; n += step) {
            sources.emplace_back(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
            // Pieces of 1, 2 and 61 bytes as well as whole: a strip arrives row by row.
            strips.push_back(
                Compress(lzw, sources.back(),
                         n % 2 ? std::vector<std::size_t>{n} : std::vector<std::size_t>{1, 2, 61}));
            Bytes strict;
            ASSERT_EQ(StrictDecode(strips.back(), strict), "") << n << " bytes";
            ASSERT_TRUE(strict == sources.back()) << n << " bytes";
        }
        ExpectLibtiffDecodes(dir / "strips.tif", sources, strips);
    }
}

TEST(TiffLzwTest, IncompressibleStripsStayWithinTheBound) {
    TiffLzwEncoder lzw;
    for (std::size_t n :
         {std::size_t{1}, std::size_t{4093}, std::size_t{64 * 1024}, std::size_t{1} << 20}) {
        SCOPED_TRACE(n);
        const Bytes noise = fx::Noise(n, 99);
        const Bytes packed = Compress(lzw, noise, {n});
        // Noise grows: about 12 bits a byte once the table is wide.
        if (n >= 64 * 1024) {
            EXPECT_GT(packed.size(), n * 5 / 4);
        }
    }
}

// ---- Whole pictures
// -------------------------------------------------------------------------------

// RGB or RGBA bytes of the bitmap, as a TIFF stores them.
Bytes Samples(const Pixels& px, bool alpha) {
    Bytes b;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const std::uint8_t* p = px.Row(y) + 4 * x;
            b.insert(b.end(), {p[2], p[1], p[0]});
            if (alpha) b.push_back(p[3]);
        }
    return b;
}

Bytes LibtiffPixels(const fs::path& path, std::string& messagesOut) {
    LibtiffMessages messages;
    Bytes b;
    TiffPtr t = OpenWithMessages(path, "r", messages);
    if (t) {
        const tmsize_t line = TIFFScanlineSize(t.get());
        std::uint32_t height = 0;
        TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height);
        Bytes row(static_cast<std::size_t>(line));
        for (std::uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(t.get(), row.data(), y, 0) < 0) break;
            b.insert(b.end(), row.begin(), row.end());
        }
    }
    messagesOut = messages.text;
    return b;
}

struct Picture {
    const char* name;
    int width, height;
    bool alpha;
    std::array<int, 4> (*pixel)(int x, int y, std::uint32_t noise);
};

// Test listings name a case, not its bytes.
void PrintTo(const Picture& p, std::ostream* os) {
    *os << p.name;
}

std::array<int, 4> Flat(int, int, std::uint32_t) {
    return {40, 120, 200, 255};
}
std::array<int, 4> Gradient(int x, int y, std::uint32_t) {
    return {x % 256, y % 256, (x + y) / 4 % 256, 255};
}
std::array<int, 4> Noisy(int, int, std::uint32_t n) {
    return {static_cast<int>(n & 255), static_cast<int>(n >> 8 & 255),
            static_cast<int>(n >> 16 & 255), 255};
}
std::array<int, 4> NoisyTranslucent(int, int, std::uint32_t n) {
    // Alpha never 0: a fully transparent pixel's colour is not every reader's to keep.
    return {static_cast<int>(n & 255), static_cast<int>(n >> 8 & 255),
            static_cast<int>(n >> 16 & 255), 1 + static_cast<int>(n >> 24) % 255};
}
std::array<int, 4> GradientTranslucent(int x, int y, std::uint32_t) {
    return {x % 256, y % 256, 90, 20 + (x + y) % 200};
}

const Picture kPictures[] = {
    {"1x1", 1, 1, false, Gradient},
    {"one row", 3001, 1, false, Noisy},
    {"one column", 1, 3001, false, Noisy},
    // 21 rows of 2,991 bytes a strip: strips end at odd places in the table.
    {"strips end mid-table", 997, 61, false, Gradient},
    {"flat colour", 640, 480, false, Flat},
    {"noise", 500, 300, false, Noisy},
    {"gradient", 777, 333, false, Gradient},
    {"RGBA noise", 301, 203, true, NoisyTranslucent},
    {"RGBA gradient", 640, 200, true, GradientTranslucent},
};

class TiffLzwPictureTest : public ::testing::TestWithParam<Picture> {};

TEST_P(TiffLzwPictureTest, ReadsBackExactlyInLibtiffImageMagickAndOurDecoder) {
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("convert");
    const Picture& pic = GetParam();
    std::uint32_t seed = 2026;
    const Pixels px = MakePixels(pic.width, pic.height, [&](int x, int y) {
        seed = seed * 1664525u + 1013904223u;
        return pic.pixel(x, y, seed ^ seed >> 15);
    });
    ASSERT_EQ(px.IsOpaque(), !pic.alpha);
    TempDir dir;
    const fs::path path = dir / "out.tif";
    ASSERT_EQ(EncodeTo(EncodeTiff, px, path), Ok) << LastError();
    const Bytes expected = Samples(px, pic.alpha);

    std::string messages;
    EXPECT_TRUE(LibtiffPixels(path, messages) == expected) << "libtiff";
    EXPECT_EQ(messages, "");
    {
        LibtiffMessages raw;
        TiffPtr t = OpenWithMessages(path, "r", raw);
        ASSERT_TRUE(t) << raw.text;
        std::uint32_t rowsPerStrip = 0;
        ASSERT_TRUE(TIFFGetField(t.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip));
        const auto height = static_cast<std::uint32_t>(pic.height);
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t.get()); ++s) {
            Bytes packed(static_cast<std::size_t>(TIFFRawStripSize(t.get(), s)));
            ASSERT_EQ(
                TIFFReadRawStrip(t.get(), s, packed.data(), static_cast<tmsize_t>(packed.size())),
                static_cast<tmsize_t>(packed.size()));
            Bytes strict;
            EXPECT_EQ(StrictDecode(packed, strict), "") << "strip " << s;
            const std::uint32_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
            EXPECT_EQ(strict.size(), rows * static_cast<std::size_t>(TIFFScanlineSize(t.get())))
                << "strip " << s;
        }
    }
    std::string info;
    EXPECT_EQ(test_support::Run("tiffinfo -D " + Quote(path) + " 2>&1", &info), 0);
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;

    const std::string magick =
        RunCommand("convert " + Quote(path) + " -depth 8 " + (pic.alpha ? "rgba:-" : "rgb:-"));
    EXPECT_TRUE(Bytes(magick.begin(), magick.end()) == expected) << "ImageMagick";

    const fx::Decoded ours = fx::Load(path.string());
    ASSERT_EQ(ours.decode, Ok) << ours.error;
    EXPECT_TRUE(Samples(ours.pixels, pic.alpha) == expected) << "our decoder";
}

INSTANTIATE_TEST_SUITE_P(Pictures, TiffLzwPictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
