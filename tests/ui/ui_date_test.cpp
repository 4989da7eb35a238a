// The date parser: dates and times as users of several locales write them, read into automation
// dates, and what each locale refuses.
#include <gtest/gtest.h>

#include <QDate>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "platform/ui/dateparse.h"
#include "platform/ui/ole.h"

namespace {

// A day counts as 1.0, so one minute is 1/1440 of it; 905 * kMinute is 15:05 because 15 * 60 + 5 =
// 905, and 0.625 is 15:00 as 900 / 1440.
constexpr double kMinute = 1.0 / 1440;
// Lies far below every value the tables expect (the lowest is -657434, for 0100-01-01), so it
// cannot clash with a real answer.
constexpr double kNoDate = -1e9;  // the case expects the parser to refuse the text

// Days from 30 December 1899 to a date of the current year: the parser's year for a date that
// names none.
double ThisYear(int month, int day) {
    // Read on each call, and the cases call it while the suites are built, so their values follow
    // the year the run happens in.
    const int year = QDate::currentDate().year();
    // Subtracting 2415019 from the Julian day gives the day count described above; 5 January 2023
    // comes out as 44931, the value the en_US cases expect for "1/5/2023".
    return static_cast<double>(QDate(year, month, day).toJulianDay() - 2415019);
}

// One table row: the locale name handed to ParserFor, the UTF-8 text, and the expected day count
// with the time as its fraction.
struct DateCase {
    const char* locale;
    const char* text;
    double expected;  // kNoDate: no date
};
// gtest calls this to print a parameter, so a failing case shows its locale and text instead of
// raw struct bytes.
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.locale << " \"" << c.text << '"';
}

// Keeps one parser per locale name, built on first request and kept in a function-local static for
// the rest of the run; the unique_ptr keeps each parser at a fixed address, so the returned
// reference stays good as the map grows.
const LocaleDateParser& ParserFor(const std::string& locale) {
    static std::map<std::string, std::unique_ptr<LocaleDateParser>> parsers;
    auto& parser = parsers[locale];
    if (!parser) parser = std::make_unique<LocaleDateParser>(locale);
    return *parser;
}

class DateParseTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateParseTest, ReadsWhatTheLocaleWrites) {
    const DateCase& c = GetParam();
    // The parser takes UTF-16, so the UTF-8 literals (Chinese, umlauts, the U+3000 ideographic
    // space) go through QString first.
    const std::u16string text = QString::fromUtf8(c.text).toStdU16String();
    // Starting at the sentinel means a parser that returns false but writes a value shows that
    // value in the failure message.
    double date = kNoDate;
    const bool parsed = ParserFor(c.locale).Parse(text, &date);
    // An exact comparison works here because kNoDate is copied into the cases, never computed.
    if (c.expected == kNoDate) {
        EXPECT_FALSE(parsed) << "read as " << date;
    } else {
        // ASSERT ends the case at once, so EXPECT_NEAR never compares a sentinel left untouched by
        // a failed parse.
        ASSERT_TRUE(parsed);
        // 1e-9 of a day is under a tenth of a millisecond: tight enough to catch a wrong second
        // (about 1.16e-5 of a day) while allowing rounding in sums such as 905 * kMinute.
        EXPECT_NEAR(date, c.expected, 1e-9);
    }
}

// Month comes first here. "Jan 2023" gives 44927, four days before the 5th, so a missing day means
// the 1st. Two-digit 29 reads as 2029 (47123) and 30 as 1930 (10963). "12:00 AM" is midnight and
// "12:30 PM" is 750 minutes, not 12 hours past 12:30. Refusals cover dot separators, 29 February
// in a non-leap year, years outside 100 to 9999, and "15:05 PM", which mixes a 24-hour clock with
// PM.
INSTANTIATE_TEST_SUITE_P(
    EnUs, DateParseTest,
    ::testing::Values(
        DateCase{"en_US", "1/5/2023", 44931}, DateCase{"en_US", "01/05/2023", 44931},
        DateCase{"en_US", "1-5-2023", 44931}, DateCase{"en_US", "2023-01-05", 44931},
        DateCase{"en_US", "2023/1/5", 44931}, DateCase{"en_US", "Jan 5, 2023", 44931},
        DateCase{"en_US", "january 5 2023", 44931}, DateCase{"en_US", "5 JAN. 2023", 44931},
        DateCase{"en_US", "Thursday, January 5, 2023", 44931}, DateCase{"en_US", "Jan 2023", 44927},
        DateCase{"en_US", "1/5", ThisYear(1, 5)}, DateCase{"en_US", "Jan 5", ThisYear(1, 5)},
        // Two-digit years: up to 29 in this century, from 30 in the last.
        DateCase{"en_US", "1/5/23", 44931}, DateCase{"en_US", "1/5/29", 47123},
        DateCase{"en_US", "1/5/30", 10963},
        // Leading and trailing spaces.
        DateCase{"en_US", "  1/5/2023 \t", 44931},
        // Times: alone they are a fraction of day 0.
        DateCase{"en_US", "3:05 PM", 905 * kMinute},
        DateCase{"en_US", "3:05:30 pm", 905 * kMinute + 30 * kMinute / 60},
        DateCase{"en_US", "15:05", 905 * kMinute}, DateCase{"en_US", "12:00 AM", 0},
        DateCase{"en_US", "12:30 PM", 750 * kMinute}, DateCase{"en_US", "3 PM", 0.625},
        DateCase{"en_US", "1/5/2023 3:00 PM", 44931.625},
        DateCase{"en_US", "3:00 PM 1/5/2023", 44931.625},
        DateCase{"en_US", "2023-01-05T15:00:00", 44931.625},
        // Before 1899 the days are negative and the time is subtracted.
        DateCase{"en_US", "1800-01-01", -36522}, DateCase{"en_US", "1800-01-01 06:00", -36522.25},
        DateCase{"en_US", "12/30/1899", 0}, DateCase{"en_US", "12/29/1899 6:00 AM", -1.25},
        DateCase{"en_US", "0100-01-01", -657434}, DateCase{"en_US", "12/31/9999", 2958465},
        // Refused.
        DateCase{"en_US", "1.5", kNoDate}, DateCase{"en_US", "1.5.2023", kNoDate},
        DateCase{"en_US", "2023-02-30", kNoDate}, DateCase{"en_US", "2/29/2023", kNoDate},
        DateCase{"en_US", "13/5/2023", kNoDate}, DateCase{"en_US", "0099-12-31", kNoDate},
        DateCase{"en_US", "10000-01-01", kNoDate}, DateCase{"en_US", "15:05 PM", kNoDate},
        DateCase{"en_US", "24:00", kNoDate}, DateCase{"en_US", "10:60", kNoDate},
        DateCase{"en_US", "10:20:30.5", kNoDate}, DateCase{"en_US", "12", kNoDate},
        DateCase{"en_US", "-12", kNoDate}, DateCase{"en_US", "1,000", kNoDate},
        DateCase{"en_US", "", kNoDate}, DateCase{"en_US", "   ", kNoDate},
        DateCase{"en_US", "abc", kNoDate}, DateCase{"en_US", "January", kNoDate},
        DateCase{"en_US", "IMG_0001.jpg", kNoDate}, DateCase{"en_US", "/home/a/1-5.png", kNoDate},
        DateCase{"en_US", "1/5/2023/7", kNoDate}, DateCase{"en_US", "1/5-2023", kNoDate},
        DateCase{"en_US", "Janet 5 2023", kNoDate}, DateCase{"en_US", "OK", kNoDate}));

// Day comes first here, so "1/5/2023" is 1 May (45047), not 5 January as in en_US. "31.12.1799"
// gives -36523, one below 1 January 1800 (-36522 in the en_US table). An English month name and a
// comma separator are refused.
INSTANTIATE_TEST_SUITE_P(
    DeDe, DateParseTest,
    ::testing::Values(
        DateCase{"de_DE", "1.5", ThisYear(5, 1)}, DateCase{"de_DE", "1.5.", ThisYear(5, 1)},
        DateCase{"de_DE", "1.5.2023", 45047}, DateCase{"de_DE", "01.05.23", 45047},
        DateCase{"de_DE", "1/5/2023", 45047}, DateCase{"de_DE", "2023-05-01", 45047},
        DateCase{"de_DE", "1.5.2023 13:45", 45047 + 825 * kMinute},
        DateCase{"de_DE", "5. März 2023", 44990}, DateCase{"de_DE", "5. mär. 2023", 44990},
        DateCase{"de_DE", "Montag, 1. Mai 2023", 45047}, DateCase{"de_DE", "Mai 2023", 45047},
        DateCase{"de_DE", " 1.5.2023 ", 45047}, DateCase{"de_DE", "31.12.1799", -36523},
        DateCase{"de_DE", "30.2.2023", kNoDate}, DateCase{"de_DE", "5.13.2023", kNoDate},
        DateCase{"de_DE", "Mail 2023", kNoDate}, DateCase{"de_DE", "1,5", kNoDate},
        DateCase{"de_DE", "5 March 2023", kNoDate}));

// Year comes first here, so "23/1/5" is 2023 and "1/5/2023" is refused. "上午12:05" is 5 minutes
// because 12 in the morning is hour 0. In 15:05:09, 9 seconds add 0.15 minute. A day alone ("5日")
// is refused, and the U+3000 spaces are trimmed like ASCII ones.
INSTANTIATE_TEST_SUITE_P(
    ZhCn, DateParseTest,
    ::testing::Values(
        DateCase{"zh_CN", "2023/1/5", 44931}, DateCase{"zh_CN", "2023-01-05", 44931},
        DateCase{"zh_CN", "2023年1月5日", 44931}, DateCase{"zh_CN", "2023年1月5日星期四", 44931},
        DateCase{"zh_CN", "23/1/5", 44931}, DateCase{"zh_CN", "1/5", ThisYear(1, 5)},
        DateCase{"zh_CN", "1月5日", ThisYear(1, 5)}, DateCase{"zh_CN", "2023年1月", 44927},
        DateCase{"zh_CN", "下午3:05", 905 * kMinute}, DateCase{"zh_CN", "上午12:05", 5 * kMinute},
        DateCase{"zh_CN", "2023年1月5日 下午3:05", 44931 + 905 * kMinute},
        DateCase{"zh_CN", "2023/1/5 15:05:09", 44931 + 905 * kMinute + kMinute * 0.15},
        DateCase{"zh_CN", "\u30002023/1/5\u3000", 44931}, DateCase{"zh_CN", "1.5", kNoDate},
        DateCase{"zh_CN", "就绪", kNoDate}, DateCase{"zh_CN", "失败", kNoDate},
        DateCase{"zh_CN", "2023年2月30日", kNoDate}, DateCase{"zh_CN", "1/5/2023", kNoDate},
        DateCase{"zh_CN", "5日", kNoDate}));

// Other scripts and orders, read through the same tables.
INSTANTIATE_TEST_SUITE_P(Others, DateParseTest,
                         ::testing::Values(DateCase{"ja_JP", "2023年1月5日", 44931},
                                           DateCase{"ja_JP", "15時05分", 905 * kMinute},
                                           DateCase{"ko_KR", "2023. 1. 5.", 44931},
                                           DateCase{"ko_KR", "오후 3:05", 905 * kMinute},
                                           DateCase{"fr_FR", "05/01/2023", 44931},
                                           DateCase{"fr_FR", "5 janv. 2023", 44931},
                                           DateCase{"ru_RU", "5 января 2023 г.", 44931},
                                           DateCase{"ru_RU", "05.01.2023", 44931},
                                           DateCase{"es_ES", "5 de enero de 2023", 44931},
                                           DateCase{"C", "1/5/2023", 44931},
                                           DateCase{"C", "Jan 5, 2023", 44931}));

// The expected values are days plus fractions: 18:00 adds 0.75, and 06:00 before 1800 is
// subtracted to give -36522.25.
TEST(VarDateFromStrTest, ReadsTheUsersLocaleAndReportsFailure) {
    // ISO 8601 reads the same in every locale, so the test holds whatever the user's locale is.
    DATE date = 0;
    EXPECT_EQ(VarDateFromStr(u"2023-01-05 18:00", LOCALE_USER_DEFAULT, 0, &date), S_OK);
    EXPECT_DOUBLE_EQ(date, 44931.75);
    EXPECT_EQ(VarDateFromStr(u"1800-01-01 06:00", LOCALE_SYSTEM_DEFAULT, 0, &date), S_OK);
    EXPECT_DOUBLE_EQ(date, -36522.25);
    // A value no call would produce, so the refused call can be seen not to write.
    date = 7;
    EXPECT_EQ(VarDateFromStr(u"就绪", LOCALE_USER_DEFAULT, 0, &date), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(date, 7) << "a refused text leaves the date alone";
    // A null text or a null result pointer both give E_INVALIDARG instead of a parse.
    EXPECT_EQ(VarDateFromStr(nullptr, LOCALE_USER_DEFAULT, 0, &date), E_INVALIDARG);
    EXPECT_EQ(VarDateFromStr(u"2023-01-05", LOCALE_USER_DEFAULT, 0, nullptr), E_INVALIDARG);
    // A locale id other than the two defaults is refused with E_INVALIDARG, even for ISO text that
    // every locale reads.
    EXPECT_EQ(VarDateFromStr(u"2023-01-05", 0x0407, 0, &date), E_INVALIDARG);
}

}  // namespace
