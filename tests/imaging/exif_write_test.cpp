// Writing property items back into files, read again by exiftool: rebuilt JPEG APP1 blocks of
// camera-like and real photographs, and directories appended to TIFF files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exif_support.h"

namespace {

using namespace exif_test;

TEST_P(ExifToolFixture, RebuiltBlockReadsTheSameInExifTool) {
    const PropertyList items = Read(tiff_);
    const Bytes block = BuildExif(items, {});
    ASSERT_GE(block.size(), 8u);
    // The header must read 'II', 42, then a first-directory offset of 8. This holds for both the
    // "II" and "MM" instances, so the rebuilt block is Intel-ordered whatever the source order.
    // ExpectSameWritableItems then checks that parsing the block gives back the same writable
    // items.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), (Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}));
    ExpectSameWritableItems(items, Read(block));

    const fs::path rebuilt = dir_ / "rebuilt.jpg";
    WriteFile(rebuilt, WithExif(jpeg_, block));
    auto before = ExifToolTags(photo_, config_);
    auto after = ExifToolTags(rebuilt, config_);
    // Requiring more than 25 tags keeps the final equality from passing vacuously when exiftool
    // reports next to nothing.
    ASSERT_GT(before.size(), 25u);
    // The thumbnail's offset depends on where the rebuilt layout places it, so it is the one tag
    // allowed to differ.
    before.erase("IFD1:ThumbnailOffset");
    after.erase("IFD1:ThumbnailOffset");
    EXPECT_EQ(before, after);
}

// Runs the round trip once per byte order of the fixture's source. The name generator turns "II"
// and "MM" into Intel and Motorola for the test names.
INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifToolFixture, ::testing::Values("II", "MM"),
                         [](const auto& info) {
                             return std::string(info.param) == "II" ? "Intel" : "Motorola";
                         });

// A camera-like block made by hand: a maker note, a user comment and a raw (uncompressed)
// thumbnail; exiftool must see the rebuilt one as it sees the original.
TEST(ExifRoundTrip, MakerNoteAndRawThumbnailSurviveInExifTool) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    // The same hand-made block is built in little-endian, then big-endian order, and each pass
    // runs the full check.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TiffBuilder t(big);
        Bytes makerNote = Str("opaque maker note ");
        // Appends 200 bytes of i*7 truncated to 8 bits, so the values wrap (i=40 gives 280, stored
        // as 24). The maker note is therefore opaque binary data rather than text.
        for (int i = 0; i < 200; ++i) makerNote.push_back(static_cast<std::uint8_t>(i * 7));
        // Twelve bytes are a 2x2 image of 8-bit RGB samples, matching IFD1's width 2, height 2 and
        // three samples per pixel.
        const Bytes pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        // IFD0's EXIF pointer (0x8769) starts as 0 and is patched once the EXIF directory's offset
        // is known.
        const std::uint32_t ifd0 = t.Ifd({{0x010F, 2, t.Text("Pictavo")},
                                          {0x0112, 3, t.Shorts({8})},
                                          {0x8769, 4, t.Longs({0})}});
        // Type 7 (UNDEFINED) makes the maker note a raw byte value rather than text or numbers.
        const std::uint32_t exif = t.Ifd({{0x927C, 7, makerNote},
                                          {0x9003, 2, t.Text("2020:01:02 03:04:05")},
                                          {0xA002, 3, t.Shorts({640})}});
        t.Patch(ifd0, 0x8769, exif);
        // Describes an uncompressed (compression 1) RGB strip thumbnail. Its StripOffsets entry is
        // 0 until the pixel blob is placed, and its byte count equals pixels.size(), 12.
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
        // Links IFD1 as IFD0's next directory, which is where the thumbnail is expected to live.
        t.PatchNext(ifd0, ifd1);
        t.Patch(ifd1, 0x0111, t.Blob(pixels));
        const Bytes original = t.Bytes();

        const PropertyList items = Read(original);
        ASSERT_NE(items.Find(0x927C), nullptr);
        EXPECT_EQ(items.Find(0x927C)->value, makerNote);
        // The reader exposes the strip thumbnail's bytes as item 0x501B, here exactly the raw
        // pixels.
        ASSERT_NE(items.Find(0x501B), nullptr);
        EXPECT_EQ(items.Find(0x501B)->value, pixels);
        EXPECT_EQ(Number(*items.Find(0x0112)), 8u);
        const Bytes block = BuildExif(items, {});
        ExpectSameWritableItems(items, Read(block));

        TempDir dir;
        // The config is only "1;", the true value exiftool's Perl config files must return, and
        // defines nothing else.
        std::ofstream(dir / "cfg") << "1;\n";
        int rc = 0;
        // -strip keeps the base JPEG free of metadata, so the APP1 block inserted into a.jpg and
        // b.jpg is the only difference between them.
        Shell("convert -size 8x8 xc:gray -strip " + Quote(dir / "base.jpg"), &rc);
        ASSERT_EQ(rc, 0);
        const Bytes base = ReadFile(dir / "base.jpg");
        WriteFile(dir / "a.jpg", WithExif(base, original));
        WriteFile(dir / "b.jpg", WithExif(base, block));
        auto a = ExifToolTags(dir / "a.jpg", dir / "cfg");
        auto b = ExifToolTags(dir / "b.jpg", dir / "cfg");
        // These two asserts make sure the comparison covers the maker note and the thumbnail, not
        // just the simple tags.
        ASSERT_TRUE(a.count("ExifIFD:MakerNoteUnknown")) << "exiftool did not see the maker note";
        ASSERT_TRUE(a.count("IFD1:StripByteCounts")) << "exiftool did not see the raw thumbnail";
        // The strip offset moves with the layout; all else must agree, maker note bytes included.
        a.erase("IFD1:StripOffsets");
        b.erase("IFD1:StripOffsets");
        // Erased only from a, since the rebuilt block b does not carry RowsPerStrip.
        a.erase("IFD1:RowsPerStrip");  // structural: omitted, the default (one strip) applies
        EXPECT_EQ(a, b);
    }
}

// Real photographs from the corpus, when it has been built.
TEST(ExifRoundTrip, CorpusPhotosAgreeInExifTool) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_PHOTO_CORPUS();
    const fs::path folder = test_support::PhotoCorpus() / "jpeg12";
    TempDir dir;
    std::ofstream(dir / "cfg") << "1;\n";
    std::vector<fs::path> photos;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".jpg") photos.push_back(e.path());
    // directory_iterator has no fixed order, so sorting makes the choice of the first four photos
    // repeatable.
    std::sort(photos.begin(), photos.end());
    if (photos.size() > 4) photos.resize(4);
    for (const fs::path& photo : photos) {
        SCOPED_TRACE(photo.string());
        const Bytes jpeg = ReadFile(photo);
        const Bytes tiff = ExifPayload(jpeg);
        // Photos without an EXIF payload are skipped rather than failed.
        if (tiff.empty()) continue;
        const PropertyList items = Read(tiff);
        // A JPEG segment's 16-bit length counts its own two bytes, leaving at most 65533 bytes of
        // payload. The 6-byte "Exif\0\0" header also comes out of that, hence the cap.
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

// ---- TIFF files --------------------------------------------------------------------------------

PropertyList TiffItems() {
    // Mixes items for IFD0, the EXIF, GPS and interop directories with structural and thumbnail
    // items that a TIFF append must not write.
    PropertyList l;
    l.Set(MakeAscii(0x010F, "Canon"));
    l.Set(MakeShorts(0x0112, std::vector<std::uint16_t>{6}));
    const std::uint32_t res[] = {300, 1};
    l.Set(MakeRationals(0x011A, res));
    const std::uint32_t exposure[] = {1, 250};
    l.Set(MakeRationals(0x829A, exposure));
    // Latitude as three rationals: 48/1 degrees, 51/1 minutes, 0/1 seconds.
    const std::uint32_t lat[] = {48, 1, 51, 1, 0, 1};
    l.Set(MakeRationals(0x0002, lat));
    l.Set(MakeAscii(0x0001, "N"));
    // kInteropBase keeps interop tag 1 apart from GPS tag 1 (GPSLatitudeRef), which shares the
    // number.
    l.Set(MakeAscii(kInteropBase | 1, "R98"));
    l.Set(MakeLongs(0x0111, std::vector<std::uint32_t>{4}));  // structural: the file's own wins
    // A structural width that the file's real width of 5 must override, as the expected ImageWidth
    // shows.
    l.Set(MakeLongs(0x0100, std::vector<std::uint32_t>{9999}));
    l.Set(MakeBytes(0x501B, 1, Bytes{0xFF, 0xD8, 0xFF, 0xD9}));  // no thumbnail in a TIFF
    return l;
}

TEST(ExifTiff, AppendedDirectoriesReadInExifToolAndPixelsStay) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    TempDir dir;
    int rc = 0;
    // LZW compression makes the strips opaque data that the append must leave in place for the
    // pixels to decode the same.
    Shell("convert -size 5x4 gradient:red-blue -depth 8 -compress lzw " + Quote(dir / "in.tif"),
          &rc);
    ASSERT_EQ(rc, 0);
    Bytes tiff = ReadFile(dir / "in.tif");
    ASSERT_EQ(tiff[0], 'I');
    const std::string pixelsBefore = Shell("convert " + Quote(dir / "in.tif") + " rgb:-");
    // The decoded image is 5 x 4 pixels x 3 bytes = 60 bytes of raw RGB.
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
    // No tag may start with "IFD1:" (rfind at position 0 is a prefix test), so the thumbnail item
    // never reaches a TIFF.
    for (const auto& [key, value] : tags) EXPECT_NE(key.rfind("IFD1:", 0), 0u) << key;

    const PropertyList back = Read(tiff, ExifContext::TiffFile);
    // Reading back the TIFF checks the latitude values, which the exiftool map only covers through
    // the reference letter.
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
    // Offset 4 holds the first directory's offset; appending puts the new IFD0 elsewhere, so it
    // must differ.
    const std::uint32_t ifd0 = U32(tiff, 4);
    ASSERT_NE(ifd0, first);
    // A directory is a 2-byte little-endian entry count, then 12-byte entries, then the 4-byte
    // next-directory offset read below.
    const std::size_t n = tiff[ifd0] | tiff[ifd0 + 1] << 8;
    EXPECT_EQ(U32(tiff, ifd0 + 2 + 12 * n), second);
    const PropertyList back = Read(tiff, ExifContext::TiffFile);
    // The written ASCII value includes its terminating NUL, hence the 6-byte string.
    EXPECT_EQ(back.Find(0x010F)->value, Str(std::string("Canon\0", 6)))
        << "the item wins over the file's entry";
    EXPECT_EQ(Number(*back.Find(0x0100)), 1u) << "the file's structural entry wins";
    EXPECT_EQ(back.Find(0x0111), nullptr) << "a structural item is never copied";

    struct Bad {
        const char* name;
        Bytes bytes;
    };
    // Byte 8 becomes 50 and, in the second buffer, byte 4 becomes 0xFE, producing the "overruns"
    // and "past the end" inputs listed below.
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
        // A refused file must come back byte for byte unchanged, not half-extended.
        EXPECT_EQ(copy, b.bytes);
    }

    Bytes untouched = OneIfd({{0x0100, 3, Le16({1})}});
    const Bytes original = untouched;
    PropertyList nothing;
    // The only item is structural, so nothing is writable; the call still reports success and
    // leaves the file alone.
    nothing.Set(MakeLongs(0x0111, std::vector<std::uint32_t>{8}));
    EXPECT_TRUE(AppendTiffMetadata(untouched, nothing));
    EXPECT_EQ(untouched, original) << "nothing to add changes nothing";
}

// A file's own entry that refers past the end of the file refers to nothing; the directories
// appended there must not become its value. The stale offset is aimed exactly where the GPS
// directory lands (found by a first append), the case in which a kept EXIF pointer made readers
// take the GPS directory for the EXIF one and lose the GPS items.
TEST(ExifTiff, EntriesReferringPastTheEndNeverReachTheAppendedDirectories) {
    struct Stale {
        const char* name;
        std::uint16_t tag, type;
        std::uint32_t count;
    };
    // Both cases hold an offset in the value field: a LONG directory pointer, and 24 ASCII bytes,
    // too long to fit in the entry itself.
    const Stale cases[] = {
        {"EXIF directory pointer", 0x8769, 4, 1},
        {"out-of-line text", 0x0131, 2, 24},
    };
    PropertyList items;
    items.Set(MakeAscii(0x010F, "Canon"));
    const std::uint32_t lat[] = {48, 1, 51, 1, 0, 1};
    items.Set(MakeRationals(0x0002, lat));
    items.Set(MakeAscii(0x0001, "N"));
    auto file = [](const Stale& c, std::uint32_t offset) {
        TiffBuilder t(false);
        t.Ifd({{0x0100, 3, t.Shorts({1})}, {c.tag, c.type, t.Longs({offset}), c.count}});
        return t.Bytes();
    };
    for (const Stale& c : cases) {
        SCOPED_TRACE(c.name);
        // The first file's offset, 0x7FFFFFF0, lies far past the end; appending to it reveals
        // where the GPS directory lands (gpsAt).
        Bytes first = file(c, 0x7FFFFFF0);
        ASSERT_TRUE(AppendTiffMetadata(first, items));
        const PropertyList firstItems = Read(first, ExifContext::TiffFile);
        ASSERT_NE(firstItems.Find(0x8825), nullptr);
        const std::uint32_t gpsAt = Number(*firstItems.Find(0x8825));

        // This file differs from the first only in the stale offset's value, so the same append
        // should place the GPS directory exactly at gpsAt.
        Bytes tiff = file(c, gpsAt);
        ASSERT_TRUE(AppendTiffMetadata(tiff, items));
        const PropertyList back = Read(tiff, ExifContext::TiffFile);
        for (std::uint32_t id : {0x010Fu, 0x0001u, 0x0002u}) {
            const Property* p = back.Find(id);
            EXPECT_TRUE(p && p->value == items.Find(id)->value)
                << "item 0x" << std::hex << id << " lost or changed";
        }
        EXPECT_EQ(back.Find(0x8769), nullptr) << "a pointer to nothing was kept";
        EXPECT_EQ(back.Find(0x0131), nullptr) << "a value from nowhere was kept";
        // The file's own width entry, which refers to nothing out of line, must be kept while both
        // stale entries are dropped.
        EXPECT_EQ(Number(*back.Find(0x0100)), 1u) << "the file's sound entries stay";
    }
}

}  // namespace
