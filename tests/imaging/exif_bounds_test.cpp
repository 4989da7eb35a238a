// EXIF that claims far more than the file holds: thousands of entries, each a 16 MiB value that
// is not there, in a JPEG, a TIFF and a PNG. Opening such a file must cost in proportion to the
// file, not to the claims, and the picture must still open with what the EXIF really holds.
//
// The work is measured by what the reader allocates, counted by this binary's operator new while
// a file is opened: a reader that sizes a value before looking for its bytes asks for gigabytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "decode_fixtures.h"
#include "support/tiff_builder.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocated{0};

}  // namespace

// Kept out of line: inlined, the compiler would pair each delete with the new it sees and take
// the free() inside for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed))
        g_allocated.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace fx;
using pictavo::test::TiffBuilder;
using pictavo::test::TiffEntry;

constexpr std::uint32_t kClaim = 16u << 20;  // the largest value the reader takes at all
constexpr int kClaims = 1000;                // entries per directory
constexpr std::uint16_t kMake = 0x010F;

// kClaims entries of type UNDEFINED, each saying that 16 MiB start at offset 8.
std::vector<TiffEntry> Claims(std::uint16_t firstTag, TiffBuilder& t) {
    std::vector<TiffEntry> entries;
    for (int i = 0; i < kClaims; ++i)
        entries.push_back({static_cast<std::uint16_t>(firstTag + i), 7, t.Longs({8}), kClaim});
    return entries;
}

// The property ids of the claiming entries below.
bool Claimed(std::uint32_t id) {
    auto in = [&](std::uint32_t first) { return id >= first && id < first + kClaims; };
    return in(0x1000) || in(0xB000) || id < 0x20 || in(kInteropBase | 0x0001);
}

// An EXIF block whose IFD0, EXIF, GPS and interoperability directories are all claims, beside a
// Make that is really there. one = true: IFD0 alone (what fits a JPEG APP1 segment).
Bytes ClaimingExif(bool one) {
    TiffBuilder t(false);
    std::vector<TiffEntry> ifd0 = Claims(0x1000, t);
    ifd0.push_back({kMake, 2, t.Text("Pictavo")});
    if (one) {
        t.Ifd(ifd0);
        return t.Bytes();
    }
    ifd0.push_back({0x8769, 4, t.Longs({0})});
    ifd0.push_back({0x8825, 4, t.Longs({0})});
    const std::uint32_t at0 = t.Ifd(ifd0);
    std::vector<TiffEntry> exif = Claims(0xB000, t);
    exif.push_back({0xA005, 4, t.Longs({0})});
    const std::uint32_t atExif = t.Ifd(exif);
    // GPS tags are the numbers below 0x20; every one of them claims.
    std::vector<TiffEntry> gps;
    for (std::uint16_t tag = 0; tag < 0x20; ++tag) gps.push_back({tag, 7, t.Longs({8}), kClaim});
    const std::uint32_t atGps = t.Ifd(gps);
    const std::uint32_t atInterop = t.Ifd(Claims(0x0001, t));
    t.Patch(at0, 0x8769, atExif);
    t.Patch(at0, 0x8825, atGps);
    t.Patch(atExif, 0xA005, atInterop);
    return t.Bytes();
}

Bytes ClaimingJpeg() {
    JpegOptions o;
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes exif = ClaimingExif(true);
    app1.insert(app1.end(), exif.begin(), exif.end());
    o.markers.push_back({JPEG_APP0 + 1, app1});
    return WriteJpeg(8, 8, 3, JCS_RGB, Noise(8 * 8 * 3, 5), o);
}

// A whole TIFF whose own directory is sound and points to an EXIF directory of claims.
Bytes ClaimingTiff() {
    TiffBuilder t(false);
    const std::uint32_t ifd0 = t.Ifd({{0x0100, 3, t.Shorts({1})},
                                      {0x0101, 3, t.Shorts({1})},
                                      {0x0102, 3, t.Shorts({8})},
                                      {0x0103, 3, t.Shorts({1})},
                                      {0x0106, 3, t.Shorts({1})},
                                      {kMake, 2, t.Text("Pictavo")},
                                      {0x0111, 4, t.Longs({0})},
                                      {0x0115, 3, t.Shorts({1})},
                                      {0x0116, 4, t.Longs({1})},
                                      {0x0117, 4, t.Longs({1})},
                                      {0x8769, 4, t.Longs({0})}});
    t.Patch(ifd0, 0x0111, t.Blob({0x80}));
    t.Patch(ifd0, 0x8769, t.Ifd(Claims(0xB000, t)));
    return t.Bytes();
}

// A PNG with the four-directory block as its eXIf chunk, right after the header.
Bytes ClaimingPng() {
    PngLayout s;
    s.width = s.height = 4;
    s.rows = Noise(4 * 4 * 3, 9);
    Bytes png = WritePng(s);
    Bytes chunk;
    PngChunk(chunk, "eXIf", ClaimingExif(false));
    png.insert(png.begin() + 8 + 25, chunk.begin(), chunk.end());
    return png;
}

struct ClaimCase {
    const char* name;
    Bytes (*make)();
};

void PrintTo(const ClaimCase& c, std::ostream* os) {
    *os << c.name;
}

class ExifClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ExifClaims, CostFollowsTheFileNotTheClaims) {
    TempDir dir;
    const std::string path = dir.File(GetParam().name);
    const Bytes bytes = GetParam().make();
    WriteFile(path, bytes);

    OpenedImage image;
    g_allocated = 0;
    g_counting = true;
    const Status status = OpenImageFile(path, image);
    g_counting = false;
    ASSERT_EQ(status, Ok) << LastError();

    // The file itself, its directories as entries and the items found, a few times over; a
    // single claim taken at its word would be 16 MiB.
    EXPECT_LT(g_allocated.load(), 4 * bytes.size() + (std::uint64_t{1} << 20))
        << "bytes allocated while opening a file of " << bytes.size() << " bytes";
    ASSERT_NE(image.properties.Find(kMake), nullptr) << "the EXIF that is there was not read";
    EXPECT_EQ(image.properties.Find(kMake)->value, TiffBuilder::Text("Pictavo"));
    for (const Property& p : image.properties.Items())
        EXPECT_FALSE(Claimed(p.id)) << "item 0x" << std::hex << p.id << " read from nowhere";

    Pixels pixels;
    CollectSink sink(pixels);
    EXPECT_EQ(image.decoder->Decode(0, 0, sink), Ok) << LastError();
}

INSTANTIATE_TEST_SUITE_P(Formats, ExifClaims,
                         ::testing::Values(ClaimCase{"claims.jpg", ClaimingJpeg},
                                           ClaimCase{"claims.tif", ClaimingTiff},
                                           ClaimCase{"claims.png", ClaimingPng}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             return name.substr(name.find('.') + 1);
                         });

}  // namespace
