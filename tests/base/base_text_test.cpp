// Code page functions: character-wise searches, numbers, UTF-16 conversion, file existence and
// the message-box seam.
#include <gtest/gtest.h>

#include "tests/support/locale_guard.h"

#include <unistd.h>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/file.h"
#include "platform/base/mbstring.h"
#include "platform/base/msgbox.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the code-page layer under chosen locales. It covers multibyte searches, lengths and steps
// that treat a double-byte character as one unit so its trail byte never matches, and comparison
// and number reading against C library results. It also covers UTF-16 conversion with escapes for
// undecodable bytes and the conversion calls' refusals, the code set picked at start, file
// existence including paths longer than PATH_MAX, and the replaceable message-box handler. ToWide
// and ToNarrow make the usual two calls, one for the length and one into a buffer of exactly that
// length.
const unsigned char* U(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

std::u16string ToWide(const std::string& text) {
    // With length -1 the count includes the terminator, so a working conversion gives at least 1;
    // zero or less returns a marker text so the comparison shows the failure.
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return u"<failed>";
    // The buffer holds all n units including the terminator, and the second call must write
    // exactly that many; the terminator is dropped afterwards so comparisons see only the text.
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n), n);
    wide.pop_back();  // the terminator
    return wide;
}

std::string ToNarrow(const std::u16string& wide, BOOL* usedDefault = nullptr) {
    // usedDefault goes to both calls, so what the caller reads is the flag set by the second, real
    // conversion.
    int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, usedDefault);
    if (n <= 0) return "<failed>";
    std::string text(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), n, nullptr, usedDefault), n);
    text.pop_back();
    return text;
}

// Offsets in path: "D:\" is bytes 0 to 2, the four double-byte characters start at 3, 5, 8 and 10
// with the real backslash at 7 between them, and ".jpg" follows, giving 12 characters.
TEST(MbSearch, GbkTrailBytesNeverMatch) {
    REQUIRE_LOCALE(guard, "zh_CN.GBK");
    // 乗 81 5C, 禱 B6 5C, 籠 BB 5C, 鉢 E3 5C: every trail byte is '\'.
    const char* path = "D:\\\x81\x5C\xB6\x5C\\\xBB\x5C\xE3\x5C.jpg";
    // Backslash bytes also sit at 4, 6, 9 and 11, but as trail bytes they are skipped, so the last
    // real one is at 7.
    EXPECT_EQ(_mbsrchr(U(path), '\\'), U(path) + 7);
    EXPECT_EQ(_mbschr(U(path + 3), '\\'), U(path) + 7);
    // A double-byte character is searched for by its lead and trail byte combined into one value.
    EXPECT_EQ(_mbschr(U(path), 0x815C), U(path) + 3) << "a double-byte character by its value";
    EXPECT_EQ(_mbsrchr(U("\x81\x5C"), '\\'), nullptr);
    // The bytes 5C B6 do occur at 4 and 5, but 4 is a trail byte, so a match may not start there.
    EXPECT_EQ(_mbsstr(U(path), U("\x5C\xB6")), nullptr) << "no match starting on a trail byte";
    EXPECT_EQ(_mbsstr(U(path), U("\xB6\x5C\\")), U(path) + 5);
    EXPECT_EQ(_mbslen(U(path)), 12u);
    // From a lead byte the step covers both bytes, landing on the next character at 5.
    EXPECT_EQ(_mbsinc(U(path + 3)), U(path) + 5);
    EXPECT_EQ(MbReverseFindChar("\x81\x5C", '\\'), -1);
    // Bytes are a, bar at 1, 81 at 2, 7C at 3, b, bar at 5; the search starts at the lead byte 2,
    // which takes byte 3 as its trail, so the next bar is at 5.
    EXPECT_EQ(MbFindChar("a|\x81|b|", '|', 2), 5) << "81 7C is one character, so its 7C is no bar";
    EXPECT_EQ(MbFindChar("a:\x81:b", ':', 2), 3) << "81 3A is no character: the 3A stands alone";
}

// Bytes: 中 at 0 to 2, 文 at 3 to 5, slashes at 6 and 9, the undecodable FF at 8 and the terminator
// at 11; FF counts as one character of its own, making 7.
TEST(MbSearch, Utf8AndUndecodableBytes) {
    REQUIRE_LOCALE(guard, "C.UTF-8");
    const char* text = "中文/x\xFF/y";  // 中文 6 bytes, then an invalid byte
    EXPECT_EQ(_mbsrchr(U(text), '/'), U(text) + 9);
    EXPECT_EQ(_mbschr(U(text), '/'), U(text) + 6);
    // A multibyte UTF-8 character is passed as its bytes packed into one number, lead byte
    // highest.
    EXPECT_EQ(_mbschr(U(text), 0xE69687), U(text) + 3) << "文 as its three bytes";
    EXPECT_EQ(_mbslen(U(text)), 7u);
    EXPECT_EQ(_mbschr(U(text), 0), U(text) + 11) << "the terminator is found";
}

// The last two cases show bytes compared as unsigned: 5C above 40 in the trail byte, and 'a'
// (0x61) below the lead byte 0x81.
TEST(MbCompare, OrdersLikeTheCLibrary) {
    struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"image/jpeg", "image/jpeg", 0},
        {"image/JPEG", "image/jpeg", -1},
        {"abc", "ab", 1},
        {"", "a", -1},
        {"\x81\x5C", "\x81\x40", 1},
        {"a", "\x81\x40", -1},
    };
    for (const auto& c : cases) {
        int r = _mbscmp(U(c.a), U(c.b));
        // Only the sign is specified, so r is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// Reading stops at the first non-digit after optional blanks and sign, so "0x10" gives 0 and "12
// 34" gives 12; values past the int range stop at INT_MAX or INT_MIN instead of wrapping.
TEST(Numbers, ReadAsTheCLibraryReads) {
    struct {
        const char* text;
        int value;
    } cases[] = {
        {"1024", 1024},
        {"  42px", 42},
        {"-7", -7},
        {"+8", 8},
        {"px", 0},
        {"", 0},
        {"0x10", 0},
        {"12 34", 12},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(_ttoi(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(_ttoi(nullptr), 0);
    char* end = nullptr;
    const char* t = " 1.5e2x";
    EXPECT_DOUBLE_EQ(_tcstod(t, &end), 150.0);
    // In " 1.5e2x" the space is byte 0 and the x is byte 6, so end lands on the first character
    // not read.
    EXPECT_EQ(end, t + 6);
}

TEST(CodePage, RoundTripInUtf8) {
    REQUIRE_LOCALE(guard, "C.UTF-8");
    EXPECT_EQ(ToWide("/out/照片.jpg"), u"/out/照片.jpg");
    EXPECT_EQ(ToWide("\xF0\x9F\x93\xB7"), u"\U0001F4F7") << "outside the BMP: a surrogate pair";
    // Bytes that are no UTF-8 travel as U+DC00 + byte and come back unchanged.
    std::string odd = "a\xFF\xC3/\xED\xA0\x80z";
    // Each byte that does not form valid UTF-8 becomes its own escape, even the three that follow
    // one another after the slash, and the conversion back restores the exact bytes.
    std::u16string wide = ToWide(odd);
    EXPECT_EQ(wide, (std::u16string{u'a', 0xDCFF, 0xDCC3, u'/', 0xDCED, 0xDCA0, 0xDC80, u'z'}));
    EXPECT_EQ(ToNarrow(wide), odd);
    // used starts TRUE so only a call that clears it passes; a character outside the BMP is
    // representable in UTF-8 and needs no default.
    BOOL used = TRUE;
    EXPECT_EQ(ToNarrow(u"\U0001F4F7", &used), "\xF0\x9F\x93\xB7");
    EXPECT_FALSE(used);
}

TEST(CodePage, RoundTripInGbk) {
    REQUIRE_LOCALE(guard, "zh_CN.GBK");
    EXPECT_EQ(ToWide("\xD5\xD5\xC6\xAC\\\x81\x5C"), u"照片\\乗");
    EXPECT_EQ(ToNarrow(u"照片\\乗"), "\xD5\xD5\xC6\xAC\\\x81\x5C");
    // used starts FALSE so the TRUE must come from the call; the emoji's two surrogates give a
    // single '?'.
    BOOL used = FALSE;
    EXPECT_EQ(ToNarrow(u"a\U0001F4F7b", &used), "a?b") << "GBK has no camera emoji";
    EXPECT_TRUE(used);
    std::string truncated = "x\x81";  // a lead byte without its trail
    // The lone lead byte at the end takes the same escape as an undecodable UTF-8 byte and
    // round-trips unchanged.
    EXPECT_EQ(ToWide(truncated), (std::u16string{u'x', 0xDC81}));
    EXPECT_EQ(ToNarrow(ToWide(truncated)), truncated);
}

TEST(CodePage, BuffersLengthsAndRefusals) {
    REQUIRE_LOCALE(guard, "C.UTF-8");
    WCHAR small[3];
    // small holds 3 units but "abcd" with its terminator needs 5, so the call returns 0.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, small, 3), 0) << "too small";
    // With an explicit length of 2 only "ab" is converted and no terminator is added.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", 2, small, 3), 2) << "no terminator asked for";
    EXPECT_EQ(small[0], u'a');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "", -1, nullptr, 0), 1) << "the terminator alone";
    // An explicit length of zero converts nothing and gives 0, not a terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, nullptr, 0), 0);
    // Code page 65001 is refused even though the locale is already UTF-8.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "abc", -1, nullptr, 0), 0)
        << "only the system code page";
    // MB_ERR_INVALID_CHARS turns the undecodable byte into a failure instead of an escape.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\xFF", -1, nullptr, 0), 0);
    // Escapes only stand for bytes from 0x80 up: an escaped '/' or NUL is no way into a path.
    EXPECT_EQ(ToNarrow(std::u16string{u'a', 0xDC2F, 0xDC00, u'b'}), "a??b");
    EXPECT_EQ(ToNarrow(std::u16string{u'a', 0xD800, u'b'}), "a?b") << "a lone high surrogate";
    char out[2];
    // 照 takes three bytes in UTF-8 plus the terminator, more than out's two, so the call returns
    // 0.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"照", -1, out, 2, nullptr, nullptr), 0);
}

TEST(CodePage, InitPicksUtf8) {
    // The ctype locale is "C" while LC_ALL names GBK; InitSystemCodePage still reports UTF-8.
    test_support::CtypeLocale guard("C");
    setenv("LC_ALL", "zh_CN.GBK", 1);
    std::string codeSet = InitSystemCodePage();
    // LC_ALL is removed right after the call so later tests do not inherit it.
    unsetenv("LC_ALL");
    EXPECT_EQ(codeSet, "UTF-8");
}

// A dangling link counts as existing, a trailing slash is accepted on a folder but refused on a
// file, and empty or null paths give false.
TEST(PathFileExists, FilesFoldersLinksAndLongPaths) {
    const test_support::TempDir temp;
    const std::string dir = temp.path();
    std::string file = dir + "/a.jpg";
    std::ofstream(file) << "x";
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/dangling");
    EXPECT_TRUE(PathFileExists(file.c_str()));
    EXPECT_TRUE(PathFileExists(dir.c_str()));
    EXPECT_TRUE(PathFileExists((dir + "/").c_str()));
    EXPECT_TRUE(PathFileExists((dir + "/dangling").c_str())) << "saving would replace it";
    EXPECT_FALSE(PathFileExists((dir + "/b.jpg").c_str()));
    EXPECT_FALSE(PathFileExists((file + "/").c_str())) << "a file is no folder";
    EXPECT_FALSE(PathFileExists(""));
    EXPECT_FALSE(PathFileExists(nullptr));

    // A tree deeper than PATH_MAX: the kernel refuses the whole path, the walk finds it.
    std::string deep = dir;
    // 25 levels of 200 characters plus a slash each add 5025 bytes, past 4096 whatever the
    // temporary folder's length.
    std::string segment(200, 'd');
    // The tree is built by entering each new level, so every mkdir and the final file see only a
    // short relative name.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string relative;
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(mkdir(segment.c_str(), 0755), 0);
        ASSERT_EQ(chdir(segment.c_str()), 0);
        deep += "/" + segment;
        relative += (i ? "/" : "") + segment;
    }
    std::ofstream("photo.jpg") << "x";
    // Leaving for the root makes the later checks resolve the long absolute path without help from
    // the working folder.
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_GT(deep.size(), 4096u);
    EXPECT_TRUE(PathFileExists((deep + "/photo.jpg").c_str()));
    // A doubled trailing slash after a folder still finds it.
    EXPECT_TRUE(PathFileExists((deep + "//").c_str()));
    EXPECT_FALSE(PathFileExists((deep + "/other.jpg").c_str()));
    EXPECT_FALSE(PathFileExists((deep + "/photo.jpg/").c_str()));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Even relative to dir the path is over 5000 bytes, so it too needs the walk.
    EXPECT_TRUE(PathFileExists((relative + "/photo.jpg").c_str())) << "relative long path";
    // Returning to the root keeps the process out of the temporary tree after the test.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(MessageBox, SeamAnswersAndRecords) {
    struct Asked {
        std::string text, caption;
        UINT type;
    };
    std::vector<Asked> asked;
    // The handler checks the owner, records the text, caption and type of each call and answers
    // IDOK; previous keeps whatever handler was installed before.
    auto previous =
        SetMessageBoxHandler([&](HWND owner, const char* text, const char* caption, UINT type) {
            EXPECT_EQ(owner, nullptr);
            asked.push_back({text, caption, type});
            return IDOK;
        });
    EXPECT_EQ(MessageBox(nullptr, "question", "提示", MB_OKCANCEL | MB_ICONQUESTION), IDOK);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "提示");
    EXPECT_EQ(asked[0].type, MB_OKCANCEL | MB_ICONQUESTION);
    // With no handler each box answers as if closed: Cancel for OK/Cancel, No for Yes/No, OK for a
    // lone OK; asked stays at one, so the removed handler is not called.
    SetMessageBoxHandler(nullptr);
    // Nobody to ask: the answer of a box that was closed.
    EXPECT_EQ(MessageBox(nullptr, "q", "c", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "q", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(nullptr, "q", "c", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(asked.size(), 1u);
    // Restoring the earlier handler leaves later tests with what they had.
    SetMessageBoxHandler(previous);
}

}  // namespace
