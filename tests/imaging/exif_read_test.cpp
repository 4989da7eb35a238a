// Reading EXIF and TIFF directories into property items: what exiftool writes, in either byte
// order, and hand-built hostile structures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exif_support.h"

namespace {

using namespace exif_test;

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

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifToolFixture, ::testing::Values("II", "MM"),
                         [](const auto& info) {
                             return std::string(info.param) == "II" ? "Intel" : "Motorola";
                         });

// ---- hostile and unusual structures ------------------------------------------------------------

struct HostileCase {
    const char* name;
    std::function<Bytes()> make;
    ExifContext context;
    std::vector<std::uint32_t> present;
    std::vector<std::uint32_t> absent;
    std::vector<std::pair<std::uint32_t, Bytes>> values = {};  // items read with these bytes
};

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
         {},
         {{0x010F, Str(std::string("Real\0", 5))}}},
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
        for (const auto& [id, value] : c.values) {
            const Property* p = items.Find(id);
            ASSERT_NE(p, nullptr) << "expected 0x" << std::hex << id;
            EXPECT_EQ(p->value, value) << "0x" << std::hex << id;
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

}  // namespace
