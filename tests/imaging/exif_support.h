// Helpers shared by the EXIF tests: running exiftool and ImageMagick as independent readers
// and writers, small value builders, and a camera-like JPEG that exiftool writes in either byte
// order.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exif.h"
#include "platform/imaging/imaging.h"
#include "support/tiff_builder.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace exif_test {

namespace fs = std::filesystem;
using namespace pictavo::imaging;
using pictavo::test::ExifPayload;
using pictavo::test::TiffBuilder;
using pictavo::test::TiffEntry;
using pictavo::test::WithExif;
using Bytes = std::vector<std::uint8_t>;

// ---- tools -------------------------------------------------------------------------------------

using test_support::TempDir;

// What command printed (its errors are not wanted), and its exit status in *status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    const int rc = test_support::Run(command + " 2>/dev/null", &out);
    if (status) *status = rc;
    return out;
}

inline std::string Quote(const fs::path& p) {
    return test_support::Quote(p.string());
}

inline Bytes ReadFile(const fs::path& p) {
    const std::string bytes = test_support::ReadBytes(p.string());
    return Bytes(bytes.begin(), bytes.end());
}

inline void WriteFile(const fs::path& p, const Bytes& b) {
    test_support::WriteBytes(p.string(), std::string(b.begin(), b.end()));
}

// exiftool's view of a file: "Group:Tag" -> value text, for the TIFF-structure groups only.
// Binary values come base64-encoded (-b), so byte differences show; -MakerNotes adds the raw
// maker note, which exiftool otherwise hides when it does not know the maker's format.
inline std::map<std::string, std::string> ExifToolTags(const fs::path& file,
                                                       const fs::path& config) {
    static const std::set<std::string> kGroups = {"IFD0", "ExifIFD", "GPS", "InteropIFD", "IFD1"};
    const std::string json = Shell("exiftool -config " + Quote(config) +
                                   " -j -a -G1 -u -n -b -all -MakerNotes " + Quote(file));
    std::map<std::string, std::string> tags;
    std::size_t pos = 0;
    while (pos < json.size()) {
        std::size_t end = json.find('\n', pos);
        if (end == std::string::npos) end = json.size();
        std::string line = json.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t q1 = line.find('"');
        const std::size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
        const std::size_t colon = q2 == std::string::npos ? q2 : line.find(':', q2);
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(q1 + 1, q2 - q1 - 1);
        const std::string group = key.substr(0, key.find(':'));
        if (!kGroups.count(group)) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() &&
               (value.back() == ',' || value.back() == ' ' || value.back() == '\r'))
            value.pop_back();
        tags[key] = value;
    }
    return tags;
}

// ---- values ------------------------------------------------------------------------------------

inline Bytes Le16(std::initializer_list<std::uint16_t> v) {
    Bytes b;
    for (auto x : v) {
        b.push_back(static_cast<std::uint8_t>(x));
        b.push_back(static_cast<std::uint8_t>(x >> 8));
    }
    return b;
}

inline Bytes Le32(std::initializer_list<std::uint32_t> v) {
    Bytes b;
    for (auto x : v)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    return b;
}

inline Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline std::uint32_t U32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// The first element of a SHORT or LONG item.
inline std::uint32_t Number(const Property& p) {
    if (p.type == PropertyTagTypeShort && p.value.size() >= 2) return p.value[0] | p.value[1] << 8;
    if (p.type == PropertyTagTypeLong && p.value.size() >= 4) return U32(p.value, 0);
    ADD_FAILURE() << "item 0x" << std::hex << p.id << " is not a SHORT or LONG";
    return 0;
}

inline PropertyList Read(const Bytes& tiff, ExifContext context = ExifContext::Embedded) {
    PropertyList out;
    ReadExif(SpanSource(tiff), context, out);
    return out;
}

// Items BuildExif writes back, compared by id, type and value.
inline void ExpectSameWritableItems(const PropertyList& expected, const PropertyList& actual) {
    const Property* thumb = expected.Find(0x501B);
    for (const Property& p : expected.Items()) {
        if (DirectoryOf(p.id) == ExifDirectory::None || IsStructuralProperty(p.id)) continue;
        if (DirectoryOf(p.id) == ExifDirectory::Ifd1 && !thumb) continue;
        const Property* q = actual.Find(p.id);
        ASSERT_NE(q, nullptr) << "item 0x" << std::hex << p.id << " missing";
        EXPECT_EQ(q->type, p.type) << "item 0x" << std::hex << p.id;
        EXPECT_EQ(q->value, p.value) << "item 0x" << std::hex << p.id;
    }
}

// A block of one IFD0 holding entries, in either byte order.
inline Bytes OneIfd(std::vector<TiffEntry> entries, bool big = false) {
    TiffBuilder t(big);
    t.Ifd(std::move(entries));
    return t.Bytes();
}

// ---- exiftool-made fixtures --------------------------------------------------------------------

inline constexpr const char* kExifToolConfig = R"(%Image::ExifTool::UserDefined = (
    'Image::ExifTool::Exif::Main' => {
        0xc7ab => { Name => 'PictavoPrivate', Writable => 'string', WriteGroup => 'IFD0' },
        0x9f01 => { Name => 'PictavoBlob', Writable => 'undef', WriteGroup => 'ExifIFD' },
    },
);
1;
)";

class ExifToolFixture : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        REQUIRE_TOOL("exiftool");
        REQUIRE_TOOL("convert");
        config_ = dir_ / "exiftool.config";
        std::ofstream(config_) << kExifToolConfig;
        photo_ = dir_ / "photo.jpg";
        const fs::path thumb = dir_ / "thumb.jpg";
        int rc = 0;
        Shell("convert -size 48x32 gradient:red-blue -strip " + Quote(photo_), &rc);
        ASSERT_EQ(rc, 0);
        Shell("convert -size 16x12 gradient:green-yellow -strip -quality 80 " + Quote(thumb), &rc);
        ASSERT_EQ(rc, 0);
        const std::string args =
            " -q -overwrite_original -ExifByteOrder=" + std::string(GetParam()) +
            " -Make=Canon '-Model=EOS Test' -Orientation#=6 -XResolution=300 -YResolution=300"
            " -ResolutionUnit=inches -Artist=Someone '-Copyright=(c) Someone'"
            " -ExposureTime=1/250 -FNumber=2.8 -ISO=400 '-DateTimeOriginal=2021:05:06 07:08:09'"
            " -ExposureCompensation=-0.5 -ExifImageWidth=3000 -ExifImageHeight=2000 "
            "-UserComment=hello"
            " -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E"
            " -GPSAltitude=35.5 -GPSAltitudeRef=0 '-GPSDateStamp=2021:05:06' -InteropIndex=R98"
            " -PictavoPrivate=secret -PictavoBlob=blob-data '-ThumbnailImage<=" +
            thumb.string() + "'";
        Shell("exiftool -config " + Quote(config_) + args + " " + Quote(photo_), &rc);
        ASSERT_EQ(rc, 0);
        jpeg_ = ReadFile(photo_);
        tiff_ = ExifPayload(jpeg_);
        ASSERT_FALSE(tiff_.empty());
        ASSERT_EQ(tiff_[0], GetParam()[0]) << "exiftool did not use the byte order asked for";
    }

    TempDir dir_;
    fs::path config_, photo_;
    Bytes jpeg_, tiff_;
};

}  // namespace exif_test
