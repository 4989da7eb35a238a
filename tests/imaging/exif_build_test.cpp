// Building EXIF blocks from property items: where each item goes, well-formed directories,
// what is left out, the thumbnail and the size limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "exif_support.h"

namespace {

using namespace exif_test;

// ---- where items go ------------------------------------------------------------------------

TEST(ExifTags, DirectoryTagAndStructureOfIds) {
    using D = ExifDirectory;
    // One row per property id: the directory the builder puts it in, the tag it is written under,
    // and whether it is structural. The rows cover IFD0 tags, the pointer tags 0x8769, 0x8825 and
    // 0xA005, and strip and layout tags.
    struct Case {
        std::uint32_t id;
        D dir;
        std::uint16_t tag;
        bool structural;
    };
    // Ids with kInteropBase or kThumbnailBase keep their low 16 bits as the tag, so kThumbnailBase
    // | 0x0202 lands in IFD1 as 0x0202. The 0x50xx ids map to other tags: 0x501B becomes IFD1's
    // 0x0201. 0x00030001 still yields tag 0x0001 but has no directory.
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
    // The trace names the failing id, since a single row checks three functions.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id 0x" << std::hex << c.id);
        EXPECT_EQ(DirectoryOf(c.id), c.dir);
        EXPECT_EQ(TagOf(c.id), c.tag);
        EXPECT_EQ(IsStructuralProperty(c.id), c.structural);
    }
}

// ---- building a block ---------------------------------------------------------------------

// Walks a little-endian block: every directory sorted by tag, every out-of-line value and
// directory word-aligned and inside the block.
void ExpectWellFormed(const Bytes& b) {
    // An 8-byte header at least, whose IFD0 offset must be 8, so the first directory sits right
    // after it.
    ASSERT_GE(b.size(), 8u);
    ASSERT_EQ(U32(b, 4), 8u);
    // A stack of directory offsets still to walk; every pointer tag and next-IFD word found adds
    // to it.
    std::vector<std::uint32_t> todo = {8};
    std::set<std::uint32_t> seen;
    while (!todo.empty()) {
        const std::uint32_t at = todo.back();
        todo.pop_back();
        // Skipping offsets already walked keeps a next pointer that loops back from walking
        // forever.
        if (!seen.insert(at).second) continue;
        ASSERT_EQ(at % 2, 0u);
        ASSERT_LE(at + 2u, b.size());
        const std::size_t n = b[at] | b[at + 1] << 8;
        // Count word, 12 bytes per entry and the 4-byte next pointer: three entries at offset 8
        // need 8 + 2 + 36 + 4 = 50 bytes.
        ASSERT_LE(at + 2 + 12 * n + 4, b.size());
        int lastTag = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t p = at + 2 + 12 * i;
            const int tag = b[p] | b[p + 1] << 8;
            const int type = b[p + 2] | b[p + 3] << 8;
            // Strictly greater, so a repeated tag fails as well as a descending one.
            EXPECT_GT(tag, lastTag) << "entries not sorted";
            lastTag = tag;
            // The count is widened to 64 bits before multiplying, so a huge count times the type
            // size cannot wrap. Values of 4 bytes or less sit in the offset field itself, so only
            // larger ones are checked for alignment and bounds.
            const std::uint64_t size =
                std::uint64_t{U32(b, p + 4)} * PropertyTypeSize(static_cast<std::uint16_t>(type));
            if (size > 4) {
                EXPECT_EQ(U32(b, p + 8) % 2, 0u) << "value not word-aligned, tag " << tag;
                EXPECT_LE(U32(b, p + 8) + size, b.size());
            }
            // For the EXIF, GPS and interoperability pointers, the value field is the child
            // directory's offset.
            if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005) todo.push_back(U32(b, p + 8));
        }
        // A nonzero next-IFD word, such as IFD0's link to the thumbnail directory, is walked too.
        if (const std::uint32_t next = U32(b, at + 2 + 12 * n)) todo.push_back(next);
    }
}

// Items spread over IFD0, EXIF, GPS and interoperability. A size of zero leaves out the maker note
// or the thumbnail; a thumbnail also brings the IFD1 item 0x5032.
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
        // The first two bytes are the JPEG start-of-image marker; the read-back expects
        // compression 6 for it.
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
    // Default options: the thumbnail is included and there is no size limit.
    const Bytes block = BuildExif(items, {});
    ExpectWellFormed(block);
    const PropertyList back = Read(block);
    ExpectSameWritableItems(items, back);
    EXPECT_EQ(back.Find(0x0112)->type, 4);
    EXPECT_EQ(Number(*back.Find(0x5023)), 6u) << "a JPEG thumbnail gets compression 6";
    // The pointer items are not in the input: the builder writes them because items fall in the
    // EXIF, GPS and interoperability directories.
    EXPECT_NE(back.Find(0x8769), nullptr);
    EXPECT_NE(back.Find(0x8825), nullptr);
    EXPECT_NE(back.Find(0xA005), nullptr);
}

TEST(ExifBuild, LeavesOutWhatDoesNotBelong) {
    PropertyList items;
    // Type 3 is two bytes wide, so three bytes cannot be whole values.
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
    // With nothing writable, the result is empty rather than a header around an empty IFD0.
    EXPECT_TRUE(BuildExif(items, {}).empty());

    items.Set(MakeAscii(0x013B, "Artist"));
    const Bytes block = BuildExif(items, {});
    ASSERT_FALSE(block.empty());
    const PropertyList back = Read(block);
    // Exactly one item comes back: a lone IFD0 item brings no pointer or IFD1 entries with it.
    EXPECT_EQ(back.Size(), 1u);
    EXPECT_NE(back.Find(0x013B), nullptr);
}

TEST(ExifBuild, ThumbnailOnlyWithItsBytesAndWhenAsked) {
    PropertyList items = SampleItems(0, 0);
    items.Set(MakeAscii(0x5032, "orphan thumbnail tag"));
    // 0x5032 alone does not create IFD1; the thumbnail bytes must be there.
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
    // A strip layout copied from the source is not carried over. The builder writes one strip
    // whose 0x502C byte count is the 12 pixel bytes.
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
    // 30000 thumbnail bytes plus 20000 maker-note bytes push the full block past 50000.
    const PropertyList items = SampleItems(30000, 20000);
    const std::size_t full = BuildExif(items, {}).size();
    ASSERT_GT(full, 50000u);
    struct Case {
        std::size_t limit;
        bool thumbnail, makerNote, rest;
    };
    // Limit 0 means no limit, and the full size fits exactly. One byte less drops only the
    // thumbnail. 20400 still holds the 20000-byte maker note with the rest, 19000 does not, and 40
    // holds nothing.
    const Case cases[] = {
        {0, true, true, true},      {full, true, true, true},    {full - 1, false, true, true},
        {20400, false, true, true}, {19000, false, false, true}, {40, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit);
        const Bytes block = BuildExif(items, {.includeThumbnail = true, .maxBytes = c.limit});
        // A zero limit is no bound, so the size is only checked when a limit is set.
        if (c.limit) {
            EXPECT_LE(block.size(), c.limit);
        }
        const PropertyList back = Read(block);
        EXPECT_EQ(back.Find(0x501B) != nullptr, c.thumbnail);
        // The thumbnail's IFD1 tag goes together with its bytes.
        EXPECT_EQ(back.Find(0x5032) != nullptr, c.thumbnail);
        EXPECT_EQ(back.Find(0x927C) != nullptr, c.makerNote);
        EXPECT_EQ(back.Find(0x010F) != nullptr, c.rest);
        EXPECT_EQ(back.Find(kInteropBase | 1) != nullptr, c.rest);
    }
}

}  // namespace
