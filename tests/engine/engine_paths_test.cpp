// The format table, the path pieces of the output name and the UTF-16 paths.
#include <gtest/gtest.h>

#include "tests/support/locale_guard.h"

#include <clocale>
#include <string>

#include "engine/convert.h"

namespace {

TEST(ExtensionForFormat, TableOrderAndDefault) {
    struct {
        const char* format;
        const char* extension;
    } cases[] = {
        {"image/jpeg", ".jpg"}, {"image/bmp", ".bmp"},  {"image/gif", ".gif"},
        {"image/png", ".png"},  {"image/tiff", ".tif"}, {"image/icon", ".ico"},
        {"image/JPEG", ".jpg"}, {"", ".jpg"},           {"image/png ", ".jpg"},
        {"image/webp", ".jpg"}, {"image/tif", ".jpg"},  {"image/pngx", ".jpg"},
    };
    for (const auto& c : cases) EXPECT_STREQ(ExtensionForFormat(c.format), c.extension) << c.format;
}

struct PathCase {
    const char* path;
    const char* fileName;
    const char* baseName;
};

void CheckPieces(const PathCase* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_STREQ(FileNamePart(cases[i].path), cases[i].fileName) << cases[i].path;
        EXPECT_STREQ(BaseNamePart(cases[i].path), cases[i].baseName) << cases[i].path;
    }
}

TEST(PathPieces, Utf8) {
    REQUIRE_LOCALE(guard, "C.UTF-8");
    const PathCase cases[] = {
        {"/pics/a.b.jpeg", "a.b.jpeg", "a.b"},
        {"/pics/README", "README", ""},
        {"/pics/.hidden", ".hidden", ""},
        {"/pics.d/photo", "photo", ""},       // points in folder names never count
        {"photo.png", "photo.png", "photo"},  // no separator: the whole path
        {"/pics/", "", ""},
        {"", "", ""},
        {"C:\\in\\photo.png", "C:\\in\\photo.png",
         "C:\\in\\photo"},  // '\' is an ordinary character
        {"/照片/假期.照片.jpg", "假期.照片.jpg", "假期.照片"},
        {"/x/\xFF\xFE.jpg", "\xFF\xFE.jpg", "\xFF\xFE"},
        {"/a/b..jpg", "b..jpg", "b."},
    };
    CheckPieces(cases, std::size(cases));
}

TEST(PathPieces, GbkTrailBytesAreNoSeparators) {
    REQUIRE_LOCALE(guard, "zh_CN.GBK");
    // 乗 81 5C, 禱 B6 5C, 籠 BB 5C, 鉢 E3 5C: names whose trail bytes are '\' stay whole.
    const PathCase cases[] = {
        {"/\xD5\xD5\xC6\xAC/\x81\x5C.jpg", "\x81\x5C.jpg", "\x81\x5C"},
        {"/in/\xB6\x5C\xBB\x5C", "\xB6\x5C\xBB\x5C", ""},
        {"/in/a.\xE3\x5C", "a.\xE3\x5C", "a"},
    };
    CheckPieces(cases, std::size(cases));
    // The search the path pieces use must not take the trail byte of 乗 for a '\'.
    CString s("/in/x\x81\x5C");
    EXPECT_EQ(s.ReverseFind('\\'), -1);
}

TEST(OutputPathFor, JoinsFolderBaseNameAndExtension) {
    struct {
        const char* source;
        const char* dir;
        const char* format;
        const char* want;
    } cases[] = {
        {"/in/photo.png", "/out", "image/jpeg", "/out/photo.jpg"},
        {"/in/photo.png", "/", "image/png", "//photo.png"},  // a folder ending in '/' gets another
        {"/in/photo.png", "/out/", "image/tiff", "/out//photo.tif"},
        {"/in/README", "/out", "image/gif", "/out/.gif"},
        {"/in/a.b.jpeg", "out", "image/bmp", "out/a.b.bmp"},
        {"/in/photo.png", "/out", "image/JPEG", "/out/photo.jpg"},
        {"/in/photo.png", "", "image/jpeg", ""},  // never a path at the root
    };
    for (const auto& c : cases)
        EXPECT_STREQ(OutputPathFor(c.source, c.dir, c.format), c.want) << c.source;
}

TEST(ToWidePath, ConvertsAndTerminates) {
    REQUIRE_LOCALE(guard, "C.UTF-8");
    std::unique_ptr<WCHAR[]> wide;
    ASSERT_TRUE(ToWidePath("/out/照片.jpg", wide));
    EXPECT_EQ(std::u16string(wide.get()), u"/out/照片.jpg");
    ASSERT_TRUE(ToWidePath("/x/\xFF", wide));
    EXPECT_EQ(std::u16string(wide.get()), (std::u16string{u'/', u'x', u'/', 0xDCFF}));
    ASSERT_TRUE(ToWidePath("", wide)) << "the terminator alone is one unit";
    EXPECT_EQ(wide[0], 0);
}

}  // namespace
