// EXIF reading and writing, checked against exiftool as an independent reader and writer, and
// against hand-built hostile structures.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "exif.h"
#include "support/tiff_builder.h"

namespace fs = std::filesystem;
using namespace pictavo::imaging;
using pictavo::test::ExifPayload;
using pictavo::test::TiffBuilder;
using pictavo::test::TiffEntry;
using pictavo::test::WithExif;
using Bytes = std::vector<std::uint8_t>;

namespace {

// ---- tools -------------------------------------------------------------------------------------

std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

bool Have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "pictavo-exif-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& name) const { return path / name; }
};

// exiftool's view of a file: "Group:Tag" -> value text, for the TIFF-structure groups only.
// Binary values come base64-encoded (-b), so byte differences show; -MakerNotes adds the raw
// maker note, which exiftool otherwise hides when it does not know the maker's format.
std::map<std::string, std::string> ExifToolTags(const fs::path& file, const fs::path& config) {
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

Bytes Le16(std::initializer_list<std::uint16_t> v) {
    Bytes b;
    for (auto x : v) {
        b.push_back(static_cast<std::uint8_t>(x));
        b.push_back(static_cast<std::uint8_t>(x >> 8));
    }
    return b;
}

Bytes Le32(std::initializer_list<std::uint32_t> v) {
    Bytes b;
    for (auto x : v)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    return b;
}

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// The first element of a SHORT or LONG item.
std::uint32_t Number(const Property& p) {
    if (p.type == 3 && p.value.size() >= 2) return p.value[0] | p.value[1] << 8;
    if (p.type == 4 && p.value.size() >= 4) return U32(p.value, 0);
    ADD_FAILURE() << "item 0x" << std::hex << p.id << " is not a SHORT or LONG";
    return 0;
}

PropertyList Read(const Bytes& tiff, ExifContext context = ExifContext::Embedded) {
    PropertyList out;
    ReadExif(SpanSource(tiff), context, out);
    return out;
}

// Items BuildExif writes back, compared by id, type and value.
void ExpectSameWritableItems(const PropertyList& expected, const PropertyList& actual) {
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

// ---- exiftool-made fixtures
// ----------------------------------------------------------------------

constexpr const char* kExifToolConfig = R"(%Image::ExifTool::UserDefined = (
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
        if (!Have("exiftool") || !Have("convert"))
            GTEST_SKIP() << "exiftool and ImageMagick convert are needed";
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

TEST_P(ExifToolFixture, ReadsEveryDirectoryAsLittleEndianItems) {
    const PropertyList items = Read(tiff_);
    struct Expect {
        std::uint32_t id;
        std::uint16_t type;
        Bytes value;
    };
    const Expect table[] = {
        {0x010F, 2, Str(std::string("Canon\0", 6))},  // ASCII length counts the NUL
        {0x0112, 3, Le16({6})},                       // 6 whatever the file's order
        {0x011A, 5, Le32({300, 1})},
        {0x013B, 2, Str(std::string("Someone\0", 8))},
        {0x829A, 5, Le32({1, 250})},
        {0x8827, 3, Le16({400})},
        {0x9204, 10, Le32({static_cast<std::uint32_t>(-1), 2})},  // SRATIONAL -1/2
        {0x9286, 7, Str(std::string("ASCII\0\0\0hello", 13))},
        {0x0001, 2, Str(std::string("N\0", 2))},  // GPS ids keep their numbers
        {0x0005, 1, Bytes{0}},
        {0x001D, 2, Str(std::string("2021:05:06\0", 11))},
        {kInteropBase | 0x0001, 2, Str(std::string("R98\0", 4))},
        {0x5023, 3, Le16({6})},                        // thumbnail compression
        {0xC7AB, 2, Str(std::string("secret\0", 7))},  // private IFD0 tag
        {0x9F01, 7, Str("blob-data")},                 // private UNDEFINED EXIF tag
    };
    for (const Expect& e : table) {
        const Property* p = items.Find(e.id);
        ASSERT_NE(p, nullptr) << "missing 0x" << std::hex << e.id;
        EXPECT_EQ(p->type, e.type) << "0x" << std::hex << e.id;
        EXPECT_EQ(p->value, e.value) << "0x" << std::hex << e.id;
    }
    const Property* lat = items.Find(0x0002);
    ASSERT_NE(lat, nullptr);
    ASSERT_EQ(lat->type, 5);
    ASSERT_EQ(lat->value.size(), 24u);
    EXPECT_EQ(U32(lat->value, 0), 48u);
    EXPECT_EQ(U32(lat->value, 4), 1u);
    EXPECT_EQ(Number(*items.Find(0xA002)), 3000u);
    EXPECT_EQ(Number(*items.Find(0xA003)), 2000u);
    for (std::uint32_t pointer : {0x8769u, 0x8825u, 0xA005u}) {
        const Property* p = items.Find(pointer);
        ASSERT_NE(p, nullptr) << std::hex << pointer;
        EXPECT_EQ(p->type, 4);
    }
    // The thumbnail is what exiftool extracts, and its pointers are not kept as items.
    const Bytes thumbnail = Str(Shell("exiftool -b -ThumbnailImage " + Quote(photo_)));
    ASSERT_GT(thumbnail.size(), 100u);
    ASSERT_NE(items.Find(0x501B), nullptr);
    EXPECT_EQ(items.Find(0x501B)->type, 1);
    EXPECT_EQ(items.Find(0x501B)->value, thumbnail);
    EXPECT_EQ(items.Find(kThumbnailBase | 0x0201), nullptr);
    EXPECT_EQ(items.Find(kThumbnailBase | 0x0202), nullptr);
}

TEST_P(ExifToolFixture, RebuiltBlockReadsTheSameInExifTool) {
    const PropertyList items = Read(tiff_);
    const Bytes block = BuildExif(items, {});
    ASSERT_GE(block.size(), 8u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), (Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}));
    ExpectSameWritableItems(items, Read(block));

    const fs::path rebuilt = dir_ / "rebuilt.jpg";
    WriteFile(rebuilt, WithExif(jpeg_, block));
    auto before = ExifToolTags(photo_, config_);
    auto after = ExifToolTags(rebuilt, config_);
    ASSERT_GT(before.size(), 25u);
    before.erase("IFD1:ThumbnailOffset");
    after.erase("IFD1:ThumbnailOffset");
    EXPECT_EQ(before, after);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifToolFixture, ::testing::Values("II", "MM"),
                         [](const auto& info) {
                             return std::string(info.param) == "II" ? "Intel" : "Motorola";
                         });

// A camera-like block made by hand: a maker note, a user comment and a raw (uncompressed)
// thumbnail; exiftool must see the rebuilt one as it sees the original.
TEST(ExifRoundTrip, MakerNoteAndRawThumbnailSurviveInExifTool) {
    if (!Have("exiftool") || !Have("convert"))
        GTEST_SKIP() << "exiftool and ImageMagick convert are needed";
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TiffBuilder t(big);
        Bytes makerNote = Str("opaque maker note ");
        for (int i = 0; i < 200; ++i) makerNote.push_back(static_cast<std::uint8_t>(i * 7));
        const Bytes pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        const std::uint32_t ifd0 = t.Ifd({{0x010F, 2, t.Text("Pictavo")},
                                          {0x0112, 3, t.Shorts({8})},
                                          {0x8769, 4, t.Longs({0})}});
        const std::uint32_t exif = t.Ifd({{0x927C, 7, makerNote},
                                          {0x9003, 2, t.Text("2020:01:02 03:04:05")},
                                          {0xA002, 3, t.Shorts({640})}});
        t.Patch(ifd0, 0x8769, exif);
        const std::uint32_t ifd1 =
            t.Ifd({{0x0100, 3, t.Shorts({2})},
                   {0x0101, 3, t.Shorts({2})},
                   {0x0102, 3, t.Shorts({8, 8, 8})},
                   {0x0103, 3, t.Shorts({1})},
                   {0x0106, 3, t.Shorts({2})},
                   {0x0111, 4, t.Longs({0})},
                   {0x0115, 3, t.Shorts({3})},
                   {0x0116, 3, t.Shorts({2})},
                   {0x0117, 4, t.Longs({static_cast<std::uint32_t>(pixels.size())})}});
        t.PatchNext(ifd0, ifd1);
        t.Patch(ifd1, 0x0111, t.Blob(pixels));
        const Bytes original = t.Bytes();

        const PropertyList items = Read(original);
        ASSERT_NE(items.Find(0x927C), nullptr);
        EXPECT_EQ(items.Find(0x927C)->value, makerNote);
        ASSERT_NE(items.Find(0x501B), nullptr);
        EXPECT_EQ(items.Find(0x501B)->value, pixels);
        EXPECT_EQ(Number(*items.Find(0x0112)), 8u);
        const Bytes block = BuildExif(items, {});
        ExpectSameWritableItems(items, Read(block));

        TempDir dir;
        std::ofstream(dir / "cfg") << "1;\n";
        int rc = 0;
        Shell("convert -size 8x8 xc:gray -strip " + Quote(dir / "base.jpg"), &rc);
        ASSERT_EQ(rc, 0);
        const Bytes base = ReadFile(dir / "base.jpg");
        WriteFile(dir / "a.jpg", WithExif(base, original));
        WriteFile(dir / "b.jpg", WithExif(base, block));
        auto a = ExifToolTags(dir / "a.jpg", dir / "cfg");
        auto b = ExifToolTags(dir / "b.jpg", dir / "cfg");
        ASSERT_TRUE(a.count("ExifIFD:MakerNoteUnknown")) << "exiftool did not see the maker note";
        ASSERT_TRUE(a.count("IFD1:StripByteCounts")) << "exiftool did not see the raw thumbnail";
        // The strip offset moves with the layout; all else must agree, maker note bytes included.
        a.erase("IFD1:StripOffsets");
        b.erase("IFD1:StripOffsets");
        a.erase("IFD1:RowsPerStrip");  // structural: omitted, the default (one strip) applies
        EXPECT_EQ(a, b);
    }
}

// Real photographs from the corpus, when it has been built.
TEST(ExifRoundTrip, CorpusPhotosAgreeInExifTool) {
    const fs::path folder = fs::path(PICTAVO_PHOTO_CORPUS_DIR) / "jpeg12";
    if (!fs::is_directory(folder) || !Have("exiftool"))
        GTEST_SKIP() << "photo corpus or exiftool not present";
    TempDir dir;
    std::ofstream(dir / "cfg") << "1;\n";
    std::vector<fs::path> photos;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".jpg") photos.push_back(e.path());
    std::sort(photos.begin(), photos.end());
    if (photos.size() > 4) photos.resize(4);
    for (const fs::path& photo : photos) {
        SCOPED_TRACE(photo.string());
        const Bytes jpeg = ReadFile(photo);
        const Bytes tiff = ExifPayload(jpeg);
        if (tiff.empty()) continue;
        const PropertyList items = Read(tiff);
        const Bytes block = BuildExif(items, {.includeThumbnail = true, .maxBytes = 65533 - 6});
        ASSERT_FALSE(block.empty());
        ExpectSameWritableItems(items, Read(block));
        WriteFile(dir / "rebuilt.jpg", WithExif(jpeg, block));
        auto a = ExifToolTags(photo, dir / "cfg");
        auto b = ExifToolTags(dir / "rebuilt.jpg", dir / "cfg");
        a.erase("IFD1:ThumbnailOffset");
        b.erase("IFD1:ThumbnailOffset");
        EXPECT_EQ(a, b);
    }
}

// ---- hostile and unusual structures ------------------------------------------------------------

struct HostileCase {
    const char* name;
    std::function<Bytes()> make;
    ExifContext context;
    std::vector<std::uint32_t> present;
    std::vector<std::uint32_t> absent;
};

Bytes OneIfd(std::vector<TiffEntry> entries, bool big = false) {
    TiffBuilder t(big);
    t.Ifd(std::move(entries));
    return t.Bytes();
}

TEST(ExifRead, HostileStructuresAreReadAsFarAsTheyHold) {
    const auto E = ExifContext::Embedded;
    const HostileCase cases[] = {
        {"truncated header", [] { return Bytes{'I', 'I', 42, 0, 8, 0}; }, E, {}, {0x010F}},
        {"bad magic",
         [] {
             Bytes b = OneIfd({{0x010F, 2, Str("A")}});
             b[2] = 43;
             return b;
         },
         E,
         {},
         {0x010F}},
        {"first IFD past the end",
         [] {
             Bytes b = OneIfd({{0x010F, 2, Str("A")}});
             b[4] = 0xF0;
             return b;
         },
         E,
         {},
         {0x010F}},
        {"IFD0 next points to itself",
         [] {
             TiffBuilder t(false);
             auto a = t.Ifd({{0x010F, 2, t.Text("Loop")}});
             t.PatchNext(a, a);
             return t.Bytes();
         },
         E,
         {0x010F},
         {}},
        {"IFD1 next points back to IFD0",
         [] {
             TiffBuilder t(true);
             auto a = t.Ifd({{0x010F, 2, t.Text("Loop")}});
             auto b = t.Ifd({{0x0103, 3, t.Shorts({6})}}, a);
             t.PatchNext(a, b);
             return t.Bytes();
         },
         E,
         {0x010F, 0x5023},
         {}},
        {"EXIF pointer to IFD0",
         [] {
             TiffBuilder t(false);
             auto a = t.Ifd({{0x010F, 2, t.Text("X")}, {0x8769, 4, t.Longs({8})}});
             (void)a;
             return t.Bytes();
         },
         E,
         {0x010F, 0x8769},
         {}},
        {"interop pointer to its own EXIF IFD",
         [] {
             TiffBuilder t(false);
             auto a = t.Ifd({{0x8769, 4, t.Longs({0})}});
             auto e =
                 t.Ifd({{0x9003, 2, t.Text("2020:01:01 00:00:00")}, {0xA005, 4, t.Longs({0})}});
             t.Patch(a, 0x8769, e);
             t.Patch(e, 0xA005, e);
             return t.Bytes();
         },
         E,
         {0x9003, 0xA005},
         {kInteropBase | 0x9003, kInteropBase | 0xA005}},
        {"value offset past the end",
         [] {
             TiffBuilder t(false);
             auto a = t.Ifd({{0x010F, 2, t.Text("A long maker name")}, {0x0110, 2, t.Text("ok")}});
             t.Patch(a, 0x010F, 0xFFFFFFF0);
             return t.Bytes();
         },
         E,
         {0x0110},
         {0x010F}},
        {"count times size wraps 32 bits",
         [] {
             return OneIfd({{0x0111, 4, Le32({16}), 0x40000001}, {0x0112, 3, Le16({1})}});
         },
         E,
         {0x0112},
         {0x0111}},
        {"huge rational count",
         [] {
             return OneIfd({{0x011A, 5, Le32({1}), 0xFFFFFFFF}, {0x0112, 3, Le16({1})}});
         },
         E,
         {0x0112},
         {0x011A}},
        {"unknown type",
         [] {
             return OneIfd({{0x011A, 99, Le32({1}), 1}, {0x0112, 3, Le16({1})}});
         },
         E,
         {0x0112},
         {0x011A}},
        {"directory count overruns the data",
         [] {
             Bytes b = OneIfd({{0x010F, 2, Str("A")}, {0x0112, 3, Le16({1})}});
             b[8] = 200;
             return b;
         },
         E,
         {},
         {0x010F, 0x0112}},
        {"thumbnail past the end",
         [] {
             TiffBuilder t(false);
             auto a = t.Ifd({{0x010F, 2, t.Text("X")}});
             auto b = t.Ifd({{0x0103, 3, t.Shorts({6})},
                             {0x0201, 4, t.Longs({8})},
                             {0x0202, 4, t.Longs({100000})}});
             t.PatchNext(a, b);
             return t.Bytes();
         },
         E,
         {0x010F, 0x5023},
         {0x501B, kThumbnailBase | 0x0201}},
        {"tags posing as other kinds of ids",
         [] {
             return OneIfd({{0x0001, 2, Str("N")},
                            {0x0320, 2, Str("T")},
                            {0x501B, 1, Str("abc")},
                            {0x5090, 3, Le16({1})},
                            {0x5100, 4, Le32({1})},
                            {0x0112, 3, Le16({1})}});
         },
         E,
         {0x0112},
         {0x0001, 0x0320, 0x501B, 0x5090, 0x5100}},
        {"GPS directory with a non-GPS tag",
         [] {
             TiffBuilder t(false);
             auto a = t.Ifd({{0x010F, 2, t.Text("Real")}, {0x8825, 4, t.Longs({0})}});
             auto g = t.Ifd({{0x0001, 2, t.Text("N")}, {0x010F, 2, t.Text("Fake")}});
             t.Patch(a, 0x8825, g);
             return t.Bytes();
         },
         E,
         {0x010F, 0x0001},
         {}},
        {"TIFF file context skips IFD1",
         [] {
             TiffBuilder t(false);
             auto a = t.Ifd({{0x0111, 4, t.Longs({8})}});
             auto b = t.Ifd({{0x0103, 3, t.Shorts({6})}});
             t.PatchNext(a, b);
             return t.Bytes();
         },
         ExifContext::TiffFile,
         {0x0111},
         {0x5023}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PropertyList items = Read(c.make(), c.context);
        for (std::uint32_t id : c.present)
            EXPECT_NE(items.Find(id), nullptr) << "expected 0x" << std::hex << id;
        for (std::uint32_t id : c.absent)
            EXPECT_EQ(items.Find(id), nullptr) << "unexpected 0x" << std::hex << id;
        if (std::string(c.name) == "GPS directory with a non-GPS tag") {
            EXPECT_EQ(items.Find(0x010F)->value, Str(std::string("Real\0", 5)));
        }
    }
}

TEST(ExifRead, ValuesBecomeLittleEndianPerElement) {
    struct Case {
        std::uint16_t type;
        Bytes bigEndian;
        Bytes little;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},                    // BYTE copied
        {7, {9, 8, 7, 6, 5, 4}, {9, 8, 7, 6, 5, 4}},              // UNDEFINED copied
        {3, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x12, 0x78, 0x56}},  // SHORT x2, inline
        {8, {0xFF, 0xFE}, {0xFE, 0xFF}},                          // SSHORT
        {4, {0, 0, 1, 2, 0, 0, 3, 4}, {2, 1, 0, 0, 4, 3, 0, 0}},  // LONG x2
        {9, {0xFF, 0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},  // SLONG
        {5, {0, 0, 0, 1, 0, 0, 0, 3}, {1, 0, 0, 0, 3, 0, 0, 0}},  // RATIONAL swaps halves
        {10, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}, {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}},
        {11, {0x3F, 0x80, 0, 0}, {0, 0, 0x80, 0x3F}},                          // FLOAT 1.0
        {12, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},  // DOUBLE 1.0
        {2, Str("abc"), Str(std::string("abc\0", 4))},                         // NUL appended
        {2, Str("abcdefg"), Str(std::string("abcdefg\0", 8))},                 // out of line too
        {2, Str(std::string("ok\0", 3)), Str(std::string("ok\0", 3))},         // kept as is
        {2, {}, Bytes{0}},                                                     // empty string
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " size " << c.bigEndian.size());
        for (bool big : {true, false}) {
            // Strings are stored alike in both orders; numbers in the file's order.
            const Bytes& stored = big || c.type == 2 ? c.bigEndian : c.little;
            const std::size_t unit = PropertyTypeSize(c.type);
            const PropertyList items = Read(OneIfd(
                {{0xC000, c.type, stored, static_cast<std::uint32_t>(stored.size() / unit)}}, big));
            const Property* p = items.Find(0xC000);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->type, c.type);
            EXPECT_EQ(p->value, c.little);
        }
    }
}

TEST(ExifRead, SizeCapsBoundOneValueAndTheTotal) {
    constexpr std::uint32_t kCap = 16u << 20;
    TiffBuilder t(false);
    // Five 16 MiB values sharing one region: four fit the 64 MiB total, the fifth does not;
    // a value one element over 16 MiB is refused on its own.
    std::vector<TiffEntry> entries;
    for (std::uint16_t tag = 0xC000; tag < 0xC005; ++tag)
        entries.push_back({tag, 7, Le32({0}), kCap});
    entries.push_back({0xC010, 4, Le32({0}), kCap / 4 + 1});
    const std::uint32_t ifd = t.Ifd(entries);
    const std::uint32_t blob = t.Blob(Bytes(kCap + 4, 0x5A));
    for (const TiffEntry& e : entries) t.Patch(ifd, e.tag, blob);
    PropertyList items;
    EXPECT_EQ(ReadExif(SpanSource(t.Bytes()), ExifContext::TiffFile, items), 4u);
    for (std::uint16_t tag = 0xC000; tag < 0xC004; ++tag) {
        ASSERT_NE(items.Find(tag), nullptr);
        EXPECT_EQ(items.Find(tag)->value.size(), kCap);
    }
    EXPECT_EQ(items.Find(0xC004), nullptr);
    EXPECT_EQ(items.Find(0xC010), nullptr);
}

TEST(ExifRead, ReplacesItemsOfTheSameIdAndCountsWhatItAdded) {
    PropertyList items;
    items.Set(MakeAscii(0x010F, "Old"));
    items.Set(MakeAscii(0x0320, "Title"));
    EXPECT_EQ(ReadExif(SpanSource(OneIfd({{0x010F, 2, Str("New")}, {0x0110, 2, Str("M")}})),
                       ExifContext::Embedded, items),
              2u);
    EXPECT_EQ(items.Size(), 3u);
    EXPECT_EQ(items.Find(0x010F)->value, Str(std::string("New\0", 4)));
    EXPECT_NE(items.Find(0x0320), nullptr);
}

// ---- where items go
// ------------------------------------------------------------------------------

TEST(ExifTags, DirectoryTagAndStructureOfIds) {
    using D = ExifDirectory;
    struct Case {
        std::uint32_t id;
        D dir;
        std::uint16_t tag;
        bool structural;
    };
    const Case cases[] = {
        {0x010F, D::Ifd0, 0x010F, false},
        {0x0112, D::Ifd0, 0x0112, false},
        {0x8298, D::Ifd0, 0x8298, false},
        {0x8773, D::Ifd0, 0x8773, false},
        {0x8825, D::Ifd0, 0x8825, true},
        {0x8769, D::Ifd0, 0x8769, true},
        {0x9C9B, D::Ifd0, 0x9C9B, false},
        {0xC7AB, D::Ifd0, 0xC7AB, false},
        {0x0100, D::Ifd0, 0x0100, true},
        {0x0111, D::Ifd0, 0x0111, true},
        {0x00FE, D::Ifd0, 0x00FE, true},
        {0x0213, D::Ifd0, 0x0213, false},
        {0x829A, D::Exif, 0x829A, false},
        {0x829D, D::Exif, 0x829D, false},
        {0x8827, D::Exif, 0x8827, false},
        {0x9000, D::Exif, 0x9000, false},
        {0x927C, D::Exif, 0x927C, false},
        {0xA002, D::Exif, 0xA002, false},
        {0xA005, D::Exif, 0xA005, true},
        {0xA500, D::Exif, 0xA500, false},
        {0x9F01, D::Exif, 0x9F01, false},
        {0x0000, D::Gps, 0x0000, false},
        {0x001F, D::Gps, 0x001F, false},
        {kInteropBase | 1, D::Interop, 0x0001, false},
        {kInteropBase | 0x1001, D::Interop, 0x1001, false},
        {0x501B, D::Ifd1, 0x0201, false},
        {0x5020, D::Ifd1, 0x0100, false},
        {0x5023, D::Ifd1, 0x0103, false},
        {0x5028, D::Ifd1, 0x0111, true},
        {0x502B, D::Ifd1, 0x0116, true},
        {0x502C, D::Ifd1, 0x0117, true},
        {0x5029, D::Ifd1, 0x0112, false},
        {0x503B, D::Ifd1, 0x8298, false},
        {kThumbnailBase | 0x9000, D::Ifd1, 0x9000, false},
        {kThumbnailBase | 0x0202, D::Ifd1, 0x0202, true},
        {0x0301, D::None, 0x0301, false},
        {0x0320, D::None, 0x0320, false},
        {0x5010, D::None, 0x5010, false},
        {0x5090, D::None, 0x5090, true},
        {0x5091, D::None, 0x5091, true},
        {0x5100, D::None, 0x5100, false},
        {0x00030001, D::None, 0x0001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id 0x" << std::hex << c.id);
        EXPECT_EQ(DirectoryOf(c.id), c.dir);
        EXPECT_EQ(TagOf(c.id), c.tag);
        EXPECT_EQ(IsStructuralProperty(c.id), c.structural);
    }
}

// ---- writing
// ---------------------------------------------------------------------------------------

// Walks a little-endian block: every directory sorted by tag, every out-of-line value and
// directory word-aligned and inside the block.
void ExpectWellFormed(const Bytes& b) {
    ASSERT_GE(b.size(), 8u);
    ASSERT_EQ(U32(b, 4), 8u);
    std::vector<std::uint32_t> todo = {8};
    std::set<std::uint32_t> seen;
    while (!todo.empty()) {
        const std::uint32_t at = todo.back();
        todo.pop_back();
        if (!seen.insert(at).second) continue;
        ASSERT_EQ(at % 2, 0u);
        ASSERT_LE(at + 2u, b.size());
        const std::size_t n = b[at] | b[at + 1] << 8;
        ASSERT_LE(at + 2 + 12 * n + 4, b.size());
        int lastTag = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t p = at + 2 + 12 * i;
            const int tag = b[p] | b[p + 1] << 8;
            const int type = b[p + 2] | b[p + 3] << 8;
            EXPECT_GT(tag, lastTag) << "entries not sorted";
            lastTag = tag;
            const std::uint64_t size =
                std::uint64_t{U32(b, p + 4)} * PropertyTypeSize(static_cast<std::uint16_t>(type));
            if (size > 4) {
                EXPECT_EQ(U32(b, p + 8) % 2, 0u) << "value not word-aligned, tag " << tag;
                EXPECT_LE(U32(b, p + 8) + size, b.size());
            }
            if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005) todo.push_back(U32(b, p + 8));
        }
        if (const std::uint32_t next = U32(b, at + 2 + 12 * n)) todo.push_back(next);
    }
}

PropertyList SampleItems(std::size_t thumbnailBytes, std::size_t makerNoteBytes) {
    PropertyList l;
    l.Set(MakeAscii(0x010F, "Maker"));
    l.Set(MakeLongs(0x0112, std::vector<std::uint32_t>{6}));  // a LONG stays a LONG
    const std::uint32_t ratio[] = {1, 250};
    l.Set(MakeRationals(0x829A, ratio));
    l.Set(MakeBytes(0x0000, 1, Bytes{2, 3, 0, 0}));
    l.Set(MakeAscii(kInteropBase | 1, "R98"));
    l.Set(MakeBytes(0x9F01, 7, Bytes{1, 2, 3}));  // odd length: the next value must be realigned
    l.Set(MakeAscii(0xA420, "unique-id"));
    if (makerNoteBytes) l.Set(MakeBytes(0x927C, 7, Bytes(makerNoteBytes, 0x4E)));
    if (thumbnailBytes) {
        Bytes thumb(thumbnailBytes, 0x11);
        thumb[0] = 0xFF;
        thumb[1] = 0xD8;
        l.Set(MakeBytes(0x501B, 1, thumb));
        l.Set(MakeAscii(0x5032, "thumb software"));
    }
    return l;
}

TEST(ExifBuild, WritesEveryDirectoryWellFormedAndExactly) {
    const PropertyList items = SampleItems(300, 40);
    const Bytes block = BuildExif(items, {});
    ExpectWellFormed(block);
    const PropertyList back = Read(block);
    ExpectSameWritableItems(items, back);
    EXPECT_EQ(back.Find(0x0112)->type, 4);
    EXPECT_EQ(Number(*back.Find(0x5023)), 6u) << "a JPEG thumbnail gets compression 6";
    EXPECT_NE(back.Find(0x8769), nullptr);
    EXPECT_NE(back.Find(0x8825), nullptr);
    EXPECT_NE(back.Find(0xA005), nullptr);
}

TEST(ExifBuild, LeavesOutWhatDoesNotBelong) {
    PropertyList items;
    items.Set(MakeBytes(0x010F, 3, Bytes{1, 2, 3}));  // length not a multiple of SHORT
    items.Set(MakeBytes(0x0110, 0, Bytes{1}));        // unknown type
    items.Set(MakeBytes(0x0131, 99, Bytes{1, 2, 3, 4}));
    items.Set(MakeShorts(0x5090, std::vector<std::uint16_t>(64, 1)));  // JPEG tables
    items.Set(MakeAscii(0x0320, "title"));                             // PNG pseudo tag
    items.Set(MakeLongs(0x5100, std::vector<std::uint32_t>{10}));      // GIF frame delay
    items.Set(MakeLongs(0x0111, std::vector<std::uint32_t>{1234}));    // strip offsets
    items.Set(MakeLongs(0x0100, std::vector<std::uint32_t>{4000}));    // the source's width
    items.Set(MakeLongs(0x8769, std::vector<std::uint32_t>{1234}));    // a stale pointer
    items.Set(MakeBytes(0x8773, 7, Bytes(100, 1)));                    // ICC: APP2's business
    items.Set(MakeAscii(0x00030001, "unknown id space"));
    EXPECT_TRUE(BuildExif(items, {}).empty());

    items.Set(MakeAscii(0x013B, "Artist"));
    const Bytes block = BuildExif(items, {});
    ASSERT_FALSE(block.empty());
    const PropertyList back = Read(block);
    EXPECT_EQ(back.Size(), 1u);
    EXPECT_NE(back.Find(0x013B), nullptr);
}

TEST(ExifBuild, ThumbnailOnlyWithItsBytesAndWhenAsked) {
    PropertyList items = SampleItems(0, 0);
    items.Set(MakeAscii(0x5032, "orphan thumbnail tag"));
    EXPECT_EQ(Read(BuildExif(items, {})).Find(0x5032), nullptr) << "IFD1 without a thumbnail";
    items = SampleItems(500, 0);
    const PropertyList without = Read(BuildExif(items, {.includeThumbnail = false}));
    EXPECT_EQ(without.Find(0x501B), nullptr);
    EXPECT_EQ(without.Find(0x5032), nullptr);
    EXPECT_NE(without.Find(0x010F), nullptr);
}

TEST(ExifBuild, UncompressedThumbnailIsWrittenAsOneStrip) {
    PropertyList items = SampleItems(0, 0);
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    items.Set(MakeBytes(0x501B, 1, pixels));
    items.Set(MakeShorts(0x5023, std::vector<std::uint16_t>{1}));
    items.Set(MakeLongs(0x502B, std::vector<std::uint32_t>{1}));  // the source's strip layout
    const Bytes block = BuildExif(items, {});
    ExpectWellFormed(block);
    const PropertyList back = Read(block);
    ASSERT_NE(back.Find(0x501B), nullptr);
    EXPECT_EQ(back.Find(0x501B)->value, pixels);
    ASSERT_NE(back.Find(0x502C), nullptr);
    EXPECT_EQ(Number(*back.Find(0x502C)), pixels.size());
    EXPECT_EQ(back.Find(0x502B), nullptr);
}

TEST(ExifBuild, SizeLimitDropsThumbnailThenMakerNoteThenEverything) {
    const PropertyList items = SampleItems(30000, 20000);
    const std::size_t full = BuildExif(items, {}).size();
    ASSERT_GT(full, 50000u);
    struct Case {
        std::size_t limit;
        bool thumbnail, makerNote, rest;
    };
    const Case cases[] = {
        {0, true, true, true},      {full, true, true, true},    {full - 1, false, true, true},
        {20400, false, true, true}, {19000, false, false, true}, {40, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit);
        const Bytes block = BuildExif(items, {.includeThumbnail = true, .maxBytes = c.limit});
        if (c.limit) {
            EXPECT_LE(block.size(), c.limit);
        }
        const PropertyList back = Read(block);
        EXPECT_EQ(back.Find(0x501B) != nullptr, c.thumbnail);
        EXPECT_EQ(back.Find(0x5032) != nullptr, c.thumbnail);
        EXPECT_EQ(back.Find(0x927C) != nullptr, c.makerNote);
        EXPECT_EQ(back.Find(0x010F) != nullptr, c.rest);
        EXPECT_EQ(back.Find(kInteropBase | 1) != nullptr, c.rest);
    }
}

// ---- TIFF files --------------------------------------------------------------------------------

PropertyList TiffItems() {
    PropertyList l;
    l.Set(MakeAscii(0x010F, "Canon"));
    l.Set(MakeShorts(0x0112, std::vector<std::uint16_t>{6}));
    const std::uint32_t res[] = {300, 1};
    l.Set(MakeRationals(0x011A, res));
    const std::uint32_t exposure[] = {1, 250};
    l.Set(MakeRationals(0x829A, exposure));
    const std::uint32_t lat[] = {48, 1, 51, 1, 0, 1};
    l.Set(MakeRationals(0x0002, lat));
    l.Set(MakeAscii(0x0001, "N"));
    l.Set(MakeAscii(kInteropBase | 1, "R98"));
    l.Set(MakeLongs(0x0111, std::vector<std::uint32_t>{4}));  // structural: the file's own wins
    l.Set(MakeLongs(0x0100, std::vector<std::uint32_t>{9999}));
    l.Set(MakeBytes(0x501B, 1, Bytes{0xFF, 0xD8, 0xFF, 0xD9}));  // no thumbnail in a TIFF
    return l;
}

TEST(ExifTiff, AppendedDirectoriesReadInExifToolAndPixelsStay) {
    if (!Have("exiftool") || !Have("convert"))
        GTEST_SKIP() << "exiftool and ImageMagick convert are needed";
    TempDir dir;
    int rc = 0;
    Shell("convert -size 5x4 gradient:red-blue -depth 8 -compress lzw " + Quote(dir / "in.tif"),
          &rc);
    ASSERT_EQ(rc, 0);
    Bytes tiff = ReadFile(dir / "in.tif");
    ASSERT_EQ(tiff[0], 'I');
    const std::string pixelsBefore = Shell("convert " + Quote(dir / "in.tif") + " rgb:-");
    ASSERT_EQ(pixelsBefore.size(), 5u * 4 * 3);

    ASSERT_TRUE(AppendTiffMetadata(tiff, TiffItems()));
    WriteFile(dir / "out.tif", tiff);
    EXPECT_EQ(Shell("convert " + Quote(dir / "out.tif") + " rgb:-"), pixelsBefore);
    std::ofstream(dir / "cfg") << "1;\n";
    const auto tags = ExifToolTags(dir / "out.tif", dir / "cfg");
    const std::map<std::string, std::string> expected = {
        {"IFD0:Make", "\"Canon\""},      {"IFD0:Orientation", "6"},
        {"IFD0:XResolution", "300"},     {"IFD0:ImageWidth", "5"},
        {"IFD0:ImageHeight", "4"},       {"ExifIFD:ExposureTime", "0.004"},
        {"GPS:GPSLatitudeRef", "\"N\""}, {"InteropIFD:InteropIndex", "\"R98\""},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(tags.count(key)) << key;
        EXPECT_EQ(tags.at(key), value) << key;
    }
    for (const auto& [key, value] : tags) EXPECT_NE(key.rfind("IFD1:", 0), 0u) << key;

    const PropertyList back = Read(tiff, ExifContext::TiffFile);
    EXPECT_EQ(back.Find(0x0002)->value, TiffItems().Find(0x0002)->value);
}

TEST(ExifTiff, KeepsTheNextDirectoryAndRefusesWhatItCannotExtend) {
    // Two pages: the new IFD0 must still lead to the second.
    TiffBuilder two(false);
    const std::uint32_t first =
        two.Ifd({{0x0100, 3, two.Shorts({1})}, {0x010F, 2, two.Text("File's own")}});
    const std::uint32_t second = two.Ifd({{0x0100, 3, two.Shorts({2})}});
    two.PatchNext(first, second);
    Bytes tiff = two.Bytes();
    ASSERT_TRUE(AppendTiffMetadata(tiff, TiffItems()));
    const std::uint32_t ifd0 = U32(tiff, 4);
    ASSERT_NE(ifd0, first);
    const std::size_t n = tiff[ifd0] | tiff[ifd0 + 1] << 8;
    EXPECT_EQ(U32(tiff, ifd0 + 2 + 12 * n), second);
    const PropertyList back = Read(tiff, ExifContext::TiffFile);
    EXPECT_EQ(back.Find(0x010F)->value, Str(std::string("Canon\0", 6)))
        << "the item wins over the file's entry";
    EXPECT_EQ(Number(*back.Find(0x0100)), 1u) << "the file's structural entry wins";
    EXPECT_EQ(back.Find(0x0111), nullptr) << "a structural item is never copied";

    struct Bad {
        const char* name;
        Bytes bytes;
    };
    Bytes overrun = OneIfd({{0x0100, 3, Le16({1})}});
    overrun[8] = 50;
    Bytes pastEnd = OneIfd({{0x0100, 3, Le16({1})}});
    pastEnd[4] = 0xFE;
    const Bad bad[] = {
        {"big-endian file", OneIfd({{0x0100, 3, Le16({1})}}, true)},
        {"too short", Bytes{'I', 'I', 42, 0}},
        {"first directory past the end", pastEnd},
        {"directory overruns the file", overrun},
        {"BigTIFF", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Bytes copy = b.bytes;
        EXPECT_FALSE(AppendTiffMetadata(copy, TiffItems()));
        EXPECT_EQ(copy, b.bytes);
    }

    Bytes untouched = OneIfd({{0x0100, 3, Le16({1})}});
    const Bytes original = untouched;
    PropertyList nothing;
    nothing.Set(MakeLongs(0x0111, std::vector<std::uint32_t>{8}));
    EXPECT_TRUE(AppendTiffMetadata(untouched, nothing));
    EXPECT_EQ(untouched, original) << "nothing to add changes nothing";
}

}  // namespace
