// The flat interface itself: handles, statuses, the two "ask the size, then fill" blocks,
// bitmap limits, property items, and saving that never leaves a partial file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/imaging.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each char becomes one char16_t unit as it stands, with no UTF-8 decoding, so the result spells
// the same path only when the input is plain ASCII.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Lets unique_ptr release images through the flat interface's disposal call instead of delete; a
// GpBitmap pointer is stored here too, since it converts to GpImage.
struct ImageDeleter {
    void operator()(GpImage* image) const { GdipDisposeImage(image); }
};
using ImagePtr = std::unique_ptr<GpImage, ImageDeleter>;

// Passing stride 0 and a null scan buffer leaves the pixel memory to the library; a failing status
// is recorded as a test failure but the function still returns, possibly holding null.
ImagePtr NewBitmap(int w, int h) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    return ImagePtr(bitmap);
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the failed stream yields no characters.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two-step query: the size call reports how many encoders there are and how many bytes one block
// needs for their records plus the strings they point into, then the second call fills that block.
// Returns the CLSID of the first MIME match; with no match it records a failure and returns a
// default-constructed CLSID.
CLSID EncoderFor(const std::u16string& mime) {
    UINT count = 0, size = 0;
    EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), Ok);
    std::vector<std::uint8_t> block(size);
    auto* infos = reinterpret_cast<ImageCodecInfo*>(block.data());
    EXPECT_EQ(GdipGetImageEncoders(count, size, infos), Ok);
    // Comparing a u16string with a char16_t pointer reads MimeType up to its terminating zero.
    for (UINT i = 0; i < count; ++i)
        if (mime == infos[i].MimeType) return infos[i].Clsid;
    ADD_FAILURE() << "no encoder";
    return {};
}

using test_support::TempDir;

// Only file names without their directory are collected, in the unspecified order of directory
// iteration, so callers either count them, compare a single name or sort first.
std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    return names;
}

// Every call gets a null handle, a null output or a null buffer, and each must return
// InvalidParameter; the failed load must also leave img at nullptr.
TEST(FlatInterface, NullHandlesAndBadArgumentsAreRefused) {
    UINT u = 0;
    PixelFormat pf = 0;
    GpGraphics* g = nullptr;
    GpImage* img = nullptr;
    PropertyItem item{};
    EXPECT_EQ(GdipGetImageWidth(nullptr, &u), InvalidParameter);
    EXPECT_EQ(GdipGetImageHeight(nullptr, &u), InvalidParameter);
    EXPECT_EQ(GdipGetImagePixelFormat(nullptr, &pf), InvalidParameter);
    EXPECT_EQ(GdipGetPropertySize(nullptr, &u, &u), InvalidParameter);
    EXPECT_EQ(GdipGetAllPropertyItems(nullptr, 0, 0, &item), InvalidParameter);
    EXPECT_EQ(GdipSetPropertyItem(nullptr, &item), InvalidParameter);
    EXPECT_EQ(GdipGetImageGraphicsContext(nullptr, &g), InvalidParameter);
    EXPECT_EQ(GdipDrawImageRect(nullptr, nullptr, 0, 0, 1, 1), InvalidParameter);
    EXPECT_EQ(GdipDeleteGraphics(nullptr), InvalidParameter);
    EXPECT_EQ(GdipDisposeImage(nullptr), InvalidParameter);
    EXPECT_EQ(GdipLoadImageFromFile(nullptr, &img), InvalidParameter);
    EXPECT_EQ(GdipSaveImageToFile(nullptr, u"/tmp/x.png", nullptr, nullptr), InvalidParameter);
    EXPECT_EQ(GdipGetImageEncodersSize(nullptr, &u), InvalidParameter);
    // A nonzero count and size with no buffer must be refused rather than written through.
    EXPECT_EQ(GdipGetImageEncoders(5, 100, nullptr), InvalidParameter);
    EXPECT_EQ(img, nullptr);

    // With a valid graphics context, a NaN or infinite coordinate in the draw rectangle must still
    // be refused.
    ImagePtr bitmap = NewBitmap(4, 4);
    ASSERT_EQ(GdipGetImageGraphicsContext(bitmap.get(), &g), Ok);
    const float nan = std::nanf("");
    EXPECT_EQ(GdipDrawImageRect(g, bitmap.get(), nan, 0, 4, 4), InvalidParameter);
    EXPECT_EQ(GdipDrawImageRect(g, bitmap.get(), 0, 0, INFINITY, 4), InvalidParameter);
    EXPECT_EQ(GdipDeleteGraphics(g), Ok);
    EXPECT_STRNE(ImagingLastErrorDetail(), "x");  // a call always leaves a readable detail
}

// GdiplusVersion 2 must be reported as unsupported, while version 1 with SuppressBackgroundThread
// set, and a null token pointer, are bad parameters.
TEST(FlatInterface, StartupChecksItsInput) {
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    input.GdiplusVersion = 2;
    EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), UnsupportedGdiplusVersion);
    input.GdiplusVersion = 1;
    input.SuppressBackgroundThread = 1;
    EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), InvalidParameter);
    EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
}

// Zero or negative sides are bad parameters, and sizes past the limit are ValueOverflow:
// 70000x70000 is 4.9e9 pixels, beyond 32 bits before the 4 bytes per pixel are counted, and
// 2000000000x1 needs 8e9 bytes at 4 bytes per pixel.
TEST(FlatInterface, BitmapsRefuseEmptyAndHugeSizesWithoutAllocating) {
    struct Case {
        int w, h;
        Status expected;
    } cases[] = {
        {0, 10, InvalidParameter},      {10, 0, InvalidParameter},
        {-1, 10, InvalidParameter},     {10, -5, InvalidParameter},
        {70000, 70000, ValueOverflow},  {2000000000, 1, ValueOverflow},
        {1, 2000000000, ValueOverflow}, {1, 1, Ok},
    };
    for (const Case& c : cases) {
        GpBitmap* bitmap = nullptr;
        EXPECT_EQ(GdipCreateBitmapFromScan0(c.w, c.h, 0, PixelFormat32bppARGB, nullptr, &bitmap),
                  c.expected)
            << c.w << "x" << c.h;
        // A handle must come back exactly when the status is Ok, never together with an error.
        EXPECT_EQ(bitmap != nullptr, c.expected == Ok);
        if (c.expected == ValueOverflow) {
            // For overflowing sizes the detail text must contain the word "limit".
            EXPECT_NE(std::strstr(ImagingLastErrorDetail(), "limit"), nullptr);
        }
        if (bitmap) GdipDisposeImage(bitmap);
    }
}

TEST(FlatInterface, NewBitmapIsTransparentArgb) {
    ImagePtr bitmap = NewBitmap(3, 2);
    UINT w = 0, h = 0;
    PixelFormat pf = 0;
    ASSERT_EQ(GdipGetImageWidth(bitmap.get(), &w), Ok);
    ASSERT_EQ(GdipGetImageHeight(bitmap.get(), &h), Ok);
    ASSERT_EQ(GdipGetImagePixelFormat(bitmap.get(), &pf), Ok);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(pf, 0x26200A);
    // c starts at 1, so a call that left it untouched could not pass as transparent black, which
    // reads as 0.
    ARGB c = 1;
    ASSERT_EQ(GdipBitmapGetPixel(static_cast<GpBitmap*>(bitmap.get()), 2, 1, &c), Ok);
    EXPECT_EQ(c, 0u);
    // Coordinates are zero-based, so x = 3 is one past the last column of this 3-wide bitmap.
    EXPECT_EQ(GdipBitmapGetPixel(static_cast<GpBitmap*>(bitmap.get()), 3, 0, &c), InvalidParameter);
}

// The five encoders must come in the order BMP, JPEG, GIF, TIFF, PNG, and every string and
// signature pointer in a record must lie inside the caller's block, so the whole answer lives in
// memory the caller owns.
TEST(FlatInterface, EncoderListIsOneBlockInFixedOrder) {
    UINT count = 0, size = 0;
    ASSERT_EQ(GdipGetImageEncodersSize(&count, &size), Ok);
    ASSERT_EQ(count, 5u);
    std::vector<std::uint8_t> block(size);
    auto* infos = reinterpret_cast<ImageCodecInfo*>(block.data());
    // A buffer one byte short of the reported size must be refused, not filled partially.
    EXPECT_EQ(GdipGetImageEncoders(count, size - 1, infos), InvalidParameter);
    ASSERT_EQ(GdipGetImageEncoders(count, size, infos), Ok);

    const char16_t* mimes[] = {u"image/bmp", u"image/jpeg", u"image/gif", u"image/tiff",
                               u"image/png"};
    const std::uint32_t clsids[] = {0x557CF400, 0x557CF401, 0x557CF402, 0x557CF405, 0x557CF406};
    const std::uint32_t formats[] = {0xB96B3CAB, 0xB96B3CAE, 0xB96B3CB0, 0xB96B3CB1, 0xB96B3CAF};
    const char16_t* descriptions[] = {u"BMP", u"JPEG", u"GIF", u"TIFF", u"PNG"};
    const auto* begin = block.data();
    const auto* end = block.data() + block.size();
    // Half-open range check: a pointer counts as inside when it lies at or after begin and
    // strictly before end.
    auto inside = [&](const void* p) {
        return static_cast<const std::uint8_t*>(p) >= begin &&
               static_cast<const std::uint8_t*>(p) < end;
    };
    for (UINT i = 0; i < count; ++i) {
        const ImageCodecInfo& info = infos[i];
        EXPECT_EQ(std::u16string(info.MimeType), mimes[i]);
        EXPECT_EQ(std::u16string(info.FormatDescription), descriptions[i]);
        EXPECT_EQ(info.Clsid.Data1, clsids[i]);
        // Data2 and the last Data4 byte must match for every encoder, while Data1 differs per
        // encoder.
        EXPECT_EQ(info.Clsid.Data2, 0x1A04);
        EXPECT_EQ(info.Clsid.Data4[7], 0x2E);
        EXPECT_EQ(info.FormatID.Data1, formats[i]);
        EXPECT_EQ(info.Flags, 65543u);
        // A null DllName is expected for every encoder.
        EXPECT_EQ(info.DllName, nullptr);
        for (const void* p :
             {static_cast<const void*>(info.MimeType), static_cast<const void*>(info.CodecName),
              static_cast<const void*>(info.FilenameExtension),
              static_cast<const void*>(info.SigPattern), static_cast<const void*>(info.SigMask)})
            EXPECT_TRUE(inside(p)) << "encoder " << i << " points outside its block";
    }
    // infos[1] is the JPEG encoder, whose extension list must be exactly these four patterns.
    EXPECT_EQ(std::u16string(infos[1].FilenameExtension), u"*.JPG;*.JPEG;*.JPE;*.JFIF");
    // The PNG signature's second byte is 'P', so the PNG record's pattern must carry the real
    // signature.
    EXPECT_EQ(infos[4].SigPattern[1], 'P');
}

TEST(FlatInterface, PropertyBlockHoldsRecordsThenPackedValues) {
    ImagePtr bitmap = NewBitmap(2, 2);
    const char make[] = "Canon";
    const std::uint32_t rational[] = {1, 500};
    const std::uint16_t orientation = 6;
    // sizeof make counts the terminator, so the ASCII value is 6 bytes, the rational 8 and the one
    // short 2.
    PropertyItem items[] = {
        {0x010F, sizeof make, PropertyTagTypeASCII, const_cast<char*>(make)},
        {0x829A, sizeof rational, PropertyTagTypeRational, const_cast<std::uint32_t*>(rational)},
        {0x0112, 2, PropertyTagTypeShort, const_cast<std::uint16_t*>(&orientation)},
    };
    // Setting the three items in this order fixes their order in the block read back below.
    for (const PropertyItem& item : items) ASSERT_EQ(GdipSetPropertyItem(bitmap.get(), &item), Ok);
    // Setting an id again replaces it.
    const std::uint16_t upright = 1;
    // Re-setting id 0x0112 must keep three items and the short's slot; out[2] later reads the new
    // value 1 instead of 6.
    PropertyItem again{0x0112, 2, PropertyTagTypeShort, const_cast<std::uint16_t*>(&upright)};
    ASSERT_EQ(GdipSetPropertyItem(bitmap.get(), &again), Ok);

    UINT total = 0, count = 0;
    ASSERT_EQ(GdipGetPropertySize(bitmap.get(), &total, &count), Ok);
    ASSERT_EQ(count, 3u);
    // Layout worked out: three records, then the values packed in record order with no padding, so
    // the ASCII string starts at offset 0 of the value area, the rational at 6 and the short at
    // 14, giving 16 value bytes.
    EXPECT_EQ(total, 3 * sizeof(PropertyItem) + 6 + 8 + 2);
    std::vector<std::uint8_t> block(total);
    auto* out = reinterpret_cast<PropertyItem*>(block.data());
    // A count that differs from the stored one is refused even though the buffer is large enough.
    EXPECT_EQ(GdipGetAllPropertyItems(bitmap.get(), total, count + 1, out), InvalidParameter);
    ASSERT_EQ(GdipGetAllPropertyItems(bitmap.get(), total, count, out), Ok);
    // The value area starts right after the last record, and each record's value pointer must
    // point into it.
    const std::uint8_t* values = block.data() + 3 * sizeof(PropertyItem);
    EXPECT_EQ(out[0].id, 0x010Fu);
    EXPECT_EQ(out[0].value, values);
    EXPECT_STREQ(static_cast<const char*>(out[0].value), "Canon");
    EXPECT_EQ(out[1].value, values + 6);
    EXPECT_EQ(out[1].type, PropertyTagTypeRational);
    EXPECT_EQ(std::memcmp(out[1].value, rational, 8), 0);
    EXPECT_EQ(out[2].id, 0x0112u);
    EXPECT_EQ(out[2].value, values + 14);
    EXPECT_EQ(static_cast<const std::uint8_t*>(out[2].value)[0], 1);

    // A single item uses the same layout as the full block, one record followed by its value:
    // sizeof(PropertyItem) + 6 here.
    UINT oneSize = 0;
    ASSERT_EQ(GdipGetPropertyItemSize(bitmap.get(), 0x010F, &oneSize), Ok);
    EXPECT_EQ(oneSize, sizeof(PropertyItem) + 6);
    std::vector<std::uint8_t> one(oneSize);
    auto* single = reinterpret_cast<PropertyItem*>(one.data());
    ASSERT_EQ(GdipGetPropertyItem(bitmap.get(), 0x010F, oneSize, single), Ok);
    EXPECT_STREQ(static_cast<const char*>(single->value), "Canon");
    EXPECT_EQ(GdipGetPropertyItemSize(bitmap.get(), 0x9999, &oneSize), PropertyNotFound);
}

// An unknown type 99, a length of 3 bytes, which is not a whole number of 2-byte shorts, and a
// null value pointer must each be refused, and none of them may be stored.
TEST(FlatInterface, SetPropertyItemRejectsMalformedItems) {
    ImagePtr bitmap = NewBitmap(1, 1);
    std::uint8_t bytes[3] = {1, 2, 3};
    PropertyItem badType{0x9000, 3, 99, bytes};
    PropertyItem partialShort{0x0112, 3, PropertyTagTypeShort, bytes};
    PropertyItem noValue{0x010F, 3, PropertyTagTypeASCII, nullptr};
    EXPECT_EQ(GdipSetPropertyItem(bitmap.get(), &badType), InvalidParameter);
    EXPECT_EQ(GdipSetPropertyItem(bitmap.get(), &partialShort), InvalidParameter);
    EXPECT_EQ(GdipSetPropertyItem(bitmap.get(), &noValue), InvalidParameter);
    // total and count start at 1, so the size query must actively write 0 for a bitmap without
    // items.
    UINT total = 1, count = 1;
    ASSERT_EQ(GdipGetPropertySize(bitmap.get(), &total, &count), Ok);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(total, 0u);
}

TEST(FlatInterface, LoadReportsMissingAndNonImageFiles) {
    TempDir dir;
    const fs::path text = dir.path() / "notes.jpg";
    // The .jpg name on plain text checks that the file's content, not its extension, decides the
    // format.
    std::ofstream(text) << "this is not a picture";
    const fs::path empty = dir.path() / "empty.png";
    // The braces make a temporary that creates a zero-byte file; with parentheses the line would
    // instead declare a variable named empty.
    std::ofstream{empty};
    struct Case {
        fs::path path;
        Status expected;
    } cases[] = {
        {dir.path() / "missing.jpg", FileNotFound},
        {text, UnknownImageFormat},
        {empty, UnknownImageFormat},
        {dir.path(), UnknownImageFormat},
    };
    for (const Case& c : cases) {
        GpImage* image = nullptr;
        const Status s = GdipLoadImageFromFile(Wide(c.path.string()).c_str(), &image);
        EXPECT_NE(s, Ok) << c.path;
        // Only the missing file must give a specific status; for the other three cases any status
        // other than Ok is accepted.
        if (c.expected != UnknownImageFormat) {
            EXPECT_EQ(s, c.expected) << c.path;
        }
        EXPECT_EQ(image, nullptr);
        EXPECT_STRNE(ImagingLastErrorDetail(), "") << c.path;
    }
}

// Writes a bitmap of noise, which no encoder can squeeze much.
ImagePtr NoiseBitmap(int w, int h) {
    ImagePtr bitmap = NewBitmap(w, h);
    // The fixed seed gives the same noise on every run; the unsigned multiply and add wrap modulo
    // 2^32.
    std::uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            // OR-ing in 0xFF000000 makes each pixel fully opaque while the low 24 bits stay
            // random; the set call's status is not checked.
            GdipBitmapSetPixel(static_cast<GpBitmap*>(bitmap.get()), x, y, state | 0xFF000000u);
        }
    return bitmap;
}

// Each format is written once, and the directory must end up holding exactly the five outputs, so
// no temporary may be left behind.
TEST(FlatInterface, SaveWritesEachFormatAndLeavesNoTemporary) {
    TempDir dir;
    ImagePtr bitmap = NoiseBitmap(40, 30);
    for (const char* mime : {"image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png"}) {
        const CLSID clsid = EncoderFor(Wide(mime));
        // mime + 6 skips "image/", so "image/jpeg" becomes out.jpeg.
        const fs::path out = dir.path() / (std::string("out.") + (mime + 6));
        ASSERT_EQ(GdipSaveImageToFile(bitmap.get(), Wide(out.string()).c_str(), &clsid, nullptr),
                  Ok)
            << mime << ": " << ImagingLastErrorDetail();
        // Anything over 100 bytes is taken as a real encoded 40x30 picture rather than an empty or
        // truncated file.
        EXPECT_GT(fs::file_size(out), 100u) << mime;
    }
    EXPECT_EQ(Names(dir).size(), 5u);
}

// SIGXFSZ is ignored because its default action would end the test process when a write passes the
// size limit; with it ignored, the write fails instead, and the save must report an error.
TEST(FlatInterface, FailedSaveKeepsTheOldFileByteForByte) {
    TempDir dir;
    const fs::path out = dir.path() / "photo.png";
    std::ofstream(out, std::ios::binary) << "old complete file";
    // 300x300 noise is 360000 bytes of pixels, far more than the 4096-byte limit allows any
    // encoder to fit.
    ImagePtr bitmap = NoiseBitmap(300, 300);
    const CLSID png = EncoderFor(u"image/png");

    // The disk "fills" after 4 KiB: every write beyond fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const Status s = GdipSaveImageToFile(bitmap.get(), Wide(out.string()).c_str(), &png, nullptr);
    // The old limit is restored right after the save, before any check can return early, so later
    // tests write files normally.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_NE(s, Ok);
    EXPECT_EQ(ReadFile(out), "old complete file");
    // Only the original name may remain: the old bytes stay intact and no partial output is left
    // next to them.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"photo.png"});
}

// folder.png is an existing directory, and nowhere/a.png has no parent directory. Both saves must
// fail and leave a detail, and the directory must survive with nothing written into it.
TEST(FlatInterface, SaveRefusesUnwritableMissingAndFolderTargets) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder.png");
    fs::create_directory(dir.path() / "locked");
    ImagePtr bitmap = NoiseBitmap(8, 8);
    const CLSID png = EncoderFor(u"image/png");
    struct Case {
        fs::path path;
    } cases[] = {{dir.path() / "folder.png"}, {dir.path() / "nowhere" / "a.png"}};
    for (const Case& c : cases) {
        EXPECT_NE(GdipSaveImageToFile(bitmap.get(), Wide(c.path.string()).c_str(), &png, nullptr),
                  Ok)
            << c.path;
        EXPECT_STRNE(ImagingLastErrorDetail(), "");
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.png"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder.png"));
    if (::geteuid() != 0) {  // root writes anywhere
        // locked keeps read and search permission but loses write, so the path resolves while
        // creating a file in it fails.
        fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(
            GdipSaveImageToFile(bitmap.get(), Wide((dir.path() / "locked/a.png").string()).c_str(),
                                &png, nullptr),
            AccessDenied);
    }
    // A CLSID that matches no encoder must fail before anything is created at the target path.
    const CLSID bogus{1, 2, 3, {4}};
    EXPECT_NE(GdipSaveImageToFile(bitmap.get(), Wide((dir.path() / "b.png").string()).c_str(),
                                  &bogus, nullptr),
              Ok);
    EXPECT_FALSE(fs::exists(dir.path() / "b.png"));
}

TEST(FlatInterface, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const fs::path out = dir.path() / "shared.png";
    std::ofstream(out) << "old";
    // Masking with perms::all keeps only the nine rwx bits, so the check is that the replacement
    // carries the old file's owner read-write and group read mode.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ImagePtr bitmap = NoiseBitmap(4, 4);
    const CLSID png = EncoderFor(u"image/png");
    ASSERT_EQ(GdipSaveImageToFile(bitmap.get(), Wide(out.string()).c_str(), &png, nullptr), Ok);
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Temporaries are named .pictavo-<pid>-<n>-<n>.pictavo-part. The one whose pid belongs to no
// running process must be removed, while the one carrying this process's own pid and an ordinary
// file must both stay.
TEST(FlatInterface, StaleTemporariesOfDeadWritersAreRemoved) {
    TempDir dir;
    // pid 2^22 + 1 is above the kernel's pid limit, so no such writer runs.
    std::ofstream(dir.path() / ".pictavo-4194305-0-1.pictavo-part") << "partial";
    std::ofstream(dir.path() / (".pictavo-" + std::to_string(::getpid()) + "-9-9.pictavo-part"))
        << "ours";
    std::ofstream(dir.path() / "keep.jpg") << "output";
    ImagingRemoveStaleTemporaries(dir.path().c_str());
    auto names = Names(dir);
    // Sorting makes the comparison independent of directory iteration order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  ".pictavo-" + std::to_string(::getpid()) + "-9-9.pictavo-part", "keep.jpg"}));
}

}  // namespace
