// The size texts apart from the window: the split of preset items (also in double-byte code
// pages), the bounded reading of typed numbers, and the summary line.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/imaging/imaging.h"
#include "sizing/sizetext.h"
#include "tests/support/command.h"
#include "tests/support/locale_guard.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

struct SplitCase {
    const char* text;
    const char* width;
    const char* height;
};

void ExpectSplits(const SplitCase* cases, size_t count, const char* where) {
    for (size_t i = 0; i < count; ++i) {
        const PresetTexts texts = SplitPresetText(cases[i].text);
        EXPECT_STREQ(texts.width, cases[i].width) << where << ": " << cases[i].text;
        EXPECT_STREQ(texts.height, cases[i].height) << where << ": " << cases[i].text;
    }
}

TEST(SplitPresetText, ItemsAndOddTexts) {
    const SplitCase cases[] = {
        {"320*200", "320", "200"},
        {"2048*1536", "2048", "1536"},
        {"iPod Photo:220*176", "220", "176"},
        {"Sony PSP:480*272", "480", "272"},
        {"a:b:3*4", "b:3", "4"},      // the name ends at the first ':'
        {":480*272", ":480", "272"},  // a ':' first is no name
        {"1*2*3", "1", "2*3"},        // the first '*' splits
        {"640", "", "640"},           // no '*': all is the height
        {"name:640", "", "640"},
        {"*5", "", "5"},
        {"5*", "5", ""},
        {"", "", ""},
    };
    ExpectSplits(cases, std::size(cases), "C.UTF-8");
}

// Under GBK: names of double-byte characters, some with a trail byte in the ASCII range
// (乗 81 5C, 丂 81 40, 亊 81 7E). Every GBK trail byte is 0x40 or above, so no character of
// this code page holds a ':' or '*' byte; a lead byte before such a byte is no character and
// stands alone, so the ':' or '*' after it still counts.
TEST(SplitPresetText, DoubleByteNamesUnderGbk) {
    REQUIRE_LOCALE(gbk, "zh_CN.GBK");
    const SplitCase cases[] = {
        {"\xCB\xF7\xC4\xE1 PSP:480*272", "480", "272"},      // 索尼 PSP:480*272
        {"\x81\x5C\x81\x40\x81\x7E:220*176", "220", "176"},  // 乗丂亊:220*176
        {"\x81:3*4", "3", "4"},                              // a lone lead byte, then ':'
        {"1\x81*2", "1\x81", "2"},                           // a lone lead byte, then '*'
        {"\xB6\x5C*\xBB\x5C", "\xB6\x5C", "\xBB\x5C"},       // 禱*籠
        {"\xCB\xF7\xC4\xE1", "", "\xCB\xF7\xC4\xE1"},        // no '*'
    };
    ExpectSplits(cases, std::size(cases), "zh_CN.GBK");
}

// A code page where a double-byte character does end in ':': in JOHAB the fullwidth asterisk
// "＊" is DA 3A ("\xDA:"), the horizontal bar "―" D9 3A ("\xD9:"). A search comparing bytes
// would take those trail bytes for the name's end. No locale of the machine uses JOHAB, so the
// test makes one with localedef in a folder of its own (glibc reads LOCPATH at each setlocale).
class JohabLocale {
public:
    JohabLocale() {
        test_support::Run("localedef -c --no-warnings=ascii -i ko_KR -f JOHAB " +
                          test_support::Quote((m_dir / "ko_KR.JOHAB").string()) +
                          " >/dev/null 2>&1");
        if (const char* path = std::getenv("LOCPATH")) m_savedPath = path;
        setenv("LOCPATH", m_dir.path().c_str(), 1);
        m_saved = std::setlocale(LC_CTYPE, nullptr);
        m_ok = std::setlocale(LC_CTYPE, "ko_KR.JOHAB") != nullptr;
    }
    ~JohabLocale() {
        if (m_savedPath)
            setenv("LOCPATH", m_savedPath->c_str(), 1);
        else
            unsetenv("LOCPATH");
        std::setlocale(LC_CTYPE, m_saved.c_str());
    }
    // localedef and the locale sources come with the package locales, which the set-up installs.
    std::optional<std::string> missing() const {
        if (m_ok) return std::nullopt;
        return std::string("localedef could not make ko_KR.JOHAB (package locales)");
    }

private:
    test_support::TempDir m_dir;
    std::string m_saved;
    std::optional<std::string> m_savedPath;
    bool m_ok = false;
};

TEST(SplitPresetText, TrailBytesThatEqualTheColonUnderJohab) {
    JohabLocale johab;
    PICTAVO_REQUIRE(johab.missing());
    const SplitCase cases[] = {
        {"\xDA:480*272", "\xDA:480", "272"},   // ＊480*272: no name
        {"\xDA: PSP:480*272", "480", "272"},   // ＊ PSP:480*272
        {"\xD9:\xD9::220*176", "220", "176"},  // ――:220*176
        {"x:\xDA:*\xD9:", "\xDA:", "\xD9:"},   // x:＊*―
    };
    ExpectSplits(cases, std::size(cases), "ko_KR.JOHAB");
}

TEST(ReadSizeNumber, AtoiReadingWithinTheBoundOfTheUnit) {
    struct Case {
        const char* text;
        int unit;
        bool accepted;
        int value;
    };
    const Case cases[] = {
        {"0", 0, true, 0},
        {"640", 0, true, 640},
        {"007", 1, true, 7},
        {"000000000000000000000000000042", 0, true, 42},  // long, but a small number
        {"  12px", 0, true, 12},                          // as atoi: blanks, digits, stop
        {"x12", 0, true, 0},                              // no digits read: 0
        {"-5", 0, true, -5},
        {"1048576", 0, true, kMaxPixelSide},
        {"1048577", 0, false, 0},
        {"-1048577", 0, false, 0},
        {"1048577", 1, true, 1048577},
        {"104857600", 1, true, kMaxPercent},
        {"104857601", 1, false, 0},
        {"104857601", 2, false, 0},  // any nonzero unit is percent
        {"2147483647", 1, false, 0},
        {"2147483648", 0, false, 0},
        {"99999999999999999999999999", 1, false, 0},
        {"-99999999999999999999999999", 1, false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<int> value = ReadSizeNumber(c.text, c.unit);
        EXPECT_EQ(value.has_value(), c.accepted) << c.text << " unit " << c.unit;
        if (value && c.accepted) {
            EXPECT_EQ(*value, c.value) << c.text << " unit " << c.unit;
        }
    }
}

// The bounds are the service's own ceiling: its largest side can be asked for in pixels, and in
// percent from a source side of one pixel; one more is beyond anything it makes.
TEST(ReadSizeNumber, BoundsMeetTheImagingCeiling) {
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    auto makes = [](int width, int height) {
        GpBitmap* bitmap = nullptr;
        const Status status =
            GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap);
        if (bitmap) GdipDisposeImage(bitmap);
        return status == Ok;
    };
    EXPECT_TRUE(makes(kMaxPixelSide, 1));
    EXPECT_TRUE(makes(1, kMaxPixelSide));
    EXPECT_FALSE(makes(kMaxPixelSide + 1, 1));

    int w = 1, h = 1;
    ASSERT_TRUE(ComputeTargetSize(1, 1, w, h, {0, 1, 1, kMaxPercent, kMaxPercent}));
    EXPECT_EQ(w, kMaxPixelSide);
    EXPECT_EQ(h, kMaxPixelSide);
    // On the largest source sides the same numbers are refused by the size computation, not
    // computed with overflow.
    w = kMaxPixelSide, h = 256;
    EXPECT_FALSE(ComputeTargetSize(kMaxPixelSide, 256, w, h, {1, 1, 0, kMaxPercent, 0}));
    w = 1, h = kMaxPixelSide;
    EXPECT_FALSE(ComputeTargetSize(1, kMaxPixelSide, w, h, {1, 0, 0, kMaxPixelSide, 0}));
}

TEST(SizeSummaryText, EveryKindOfLine) {
    struct Case {
        SizeSettings size;
        const char* line;
    };
    const Case cases[] = {
        {{1, 0, 0, 800, 0}, "锁定图片比例: 以宽为基准,宽=800像素"},
        {{1, 1, 0, 50, 0}, "锁定图片比例: 以宽为基准,宽=50%"},
        {{1, 2, 1, -5, 9}, "锁定图片比例: 以宽为基准,宽=-5%"},  // nonzero width drives
        {{1, 0, 0, 0, 600}, "锁定图片比例: 以高为基准, 高=600像素"},
        {{1, 1, 1, 0, 150}, "锁定图片比例: 以高为基准, 高=150%"},
        {{1, 1, 0, 0, 0}, "锁定图片比例: 以高为基准, 高=0像素"},
        {{0, 0, 0, 1024, 768}, "自定义尺寸: 宽=1024像素, 高=768像素"},
        {{0, 1, 0, 50, 600}, "自定义尺寸: 宽=50%, 高=600像素"},
        {{0, 0, 3, 640, 25}, "自定义尺寸: 宽=640像素, 高=25%"},
        {{0, 0, 0, 0, 0}, "自定义尺寸: 宽=0像素, 高=0像素"},
        {{0, 1, 1, INT_MAX, INT_MIN}, "自定义尺寸: 宽=2147483647%, 高=-2147483648%"},
    };
    for (const Case& c : cases) EXPECT_EQ(SizeSummaryText(c.size), c.line) << c.line;
}

}  // namespace
