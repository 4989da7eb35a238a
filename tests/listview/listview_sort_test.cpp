// Typed sort: the comparison of two texts (number, date or text, chosen on the first), and
// sorting by clicks on the column headers.
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <ostream>
#include <string>
#include <vector>

#include "listview/sortcompare.h"
#include "support/list_dialog.h"
#include "tests/support/locale_guard.h"

namespace {

struct NumberCase {
    const char* text;
    bool number;
};
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class IsNumberTest : public ::testing::TestWithParam<NumberCase> {};

// The cases pin the rule: digits and '+' may appear anywhere, '-' only first; '+' and '-+' pass,
// while a lone '-', '1-2', an empty text, a leading space, a full-width digit, '3.5' and '1,000'
// fail.
TEST_P(IsNumberTest, DigitsPlusAnywhereMinusFirst) {
    EXPECT_EQ(IsNumber(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Texts, IsNumberTest,
                         ::testing::Values(NumberCase{"-12", true}, NumberCase{"+7", true},
                                           NumberCase{"1+2", true}, NumberCase{"+", true},
                                           NumberCase{"0", true}, NumberCase{"-+", true},
                                           NumberCase{"3.5", false}, NumberCase{"-", false},
                                           NumberCase{"1,000", false}, NumberCase{"12a", false},
                                           NumberCase{"1-2", false}, NumberCase{"", false},
                                           NumberCase{" 1", false}, NumberCase{"１", false}));

// One comparison: the two texts, the direction, the expected -1, 0 or 1, and a reason that is
// printed in the test's name.
struct PairCase {
    const char* a;
    const char* b;
    bool ascending;
    int expected;
    const char* why;
};
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << '"' << c.a << "\" \"" << c.b << "\" " << (c.ascending ? "up" : "down") << " (" << c.why
        << ')';
}

class CompareSortTextsTest : public ::testing::TestWithParam<PairCase> {};

// Which comparison runs depends on the first text only: '5' against 'x' compares as numbers, with
// 'x' reading 0, while 'x' against '5' compares as text.
TEST_P(CompareSortTextsTest, ChoosesByTheFirstText) {
    const PairCase& c = GetParam();
    EXPECT_EQ(CompareSortTexts(c.a, c.b, c.ascending), c.expected);
}

// Only texts that read the same in every locale: ISO dates and 24-hour times.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CompareSortTextsTest,
    ::testing::Values(
        PairCase{"9", "10", true, -1, "numbers by value"},
        PairCase{"9", "10", false, 1, "descending swaps"},
        PairCase{"-3", "2", true, -1, "negative first"},
        PairCase{" 12 ", "3", true, 1, "trimmed numbers"},
        PairCase{"\t12\r\n\v\f", "3", true, 1, "all of C's white space"},
        PairCase{"+7", "7", true, 0, "strtod reads +7"},
        PairCase{"1.5", "10", true, -1, "no number: as text"},
        PairCase{"", "a", true, -1, "empty first"}, PairCase{"a", "", true, 1, "empty first"},
        PairCase{"", "a", false, 1, "empty last descending"},
        PairCase{"  ", "", true, 0, "blank is empty"},
        PairCase{"ABC", "abc", true, -1, "capitals first"},
        PairCase{"OK", "就绪", true, -1, "status codes"},
        PairCase{"5", "x", true, 1, "number chosen on a: x reads 0"},
        PairCase{"x", "5", true, 1, "text chosen on a"},
        PairCase{"10:00", "9:00", true, 1, "times by time, not text"},
        PairCase{"2023-1-5", "2023-01-05", true, 0, "the same day"},
        PairCase{"2023-01-05 10:00", "2023-01-05", true, 1, "later in the day"},
        PairCase{"1899-12-29 06:00", "1899-12-29", true, 1, "before 1899: six o'clock later"},
        PairCase{"1899-12-29 06:00", "1899-12-30", true, -1, "before 1899: the next day"},
        PairCase{"1800-01-01", "2023-01-05", false, 1, "dates descending"},
        PairCase{"2023-01-05", "junk", true, -1, "no date: as text"}));

TEST(CompareTextsTest, StatusTextsByTheirCodesInTheCodePage) {
    // UTF-8: 失 E5 A4, 就 E5 B0, 跳 E8 B7.
    const char* utf8[] = {"OK", "失败", "就绪", "跳过"};
    // Each status text must sort before the next one, checked for the three neighbouring pairs.
    for (int i = 0; i + 1 < 4; ++i) EXPECT_EQ(CompareTexts(utf8[i], utf8[i + 1]), -1) << utf8[i];
    EXPECT_EQ(CompareTexts("就绪", "就绪"), 0);
    // An empty text sorts before any non-empty one.
    EXPECT_EQ(CompareTexts("", "OK"), -1);
}

TEST(CompareTextsTest, DoubleByteCharactersAsLeadTimesTrail) {
    REQUIRE_LOCALE(gbk, "zh_CN.GBK");
    // GBK: 就 BE CD, 失 CA A7, 跳 CC F8; a double-byte character after every single byte.
    const char ready[] = "\xBE\xCD\xD0\xF7", failed[] = "\xCA\xA7\xB0\xDC",
               skipped[] = "\xCC\xF8\xB9\xFD";
    // The same status order must hold for the GBK texts, with the plain 'OK' still first; the last
    // pair, compared the other way round, gives 1.
    EXPECT_EQ(CompareTexts("OK", ready), -1);
    EXPECT_EQ(CompareTexts(ready, failed), -1);
    EXPECT_EQ(CompareTexts(failed, skipped), -1);
    EXPECT_EQ(CompareTexts(skipped, "OK"), 1);
}

// Times on a day before 1900 must still order by clock time, and across midnight by day; a date
// that parses sorts before a text that is no date, whichever side it is on.
TEST(CompareDatesTest, FallsBackToTextAndOrdersNegativeDatesByTime) {
    EXPECT_EQ(CompareDates("1899-12-29 06:00", "1899-12-29 18:00"), -1);
    EXPECT_EQ(CompareDates("1899-12-29 18:00", "1899-12-29 06:00"), 1);
    EXPECT_EQ(CompareDates("1899-12-29 18:00", "1899-12-30 00:00"), -1);
    EXPECT_EQ(CompareDates("2023-01-05", "2023-1-5"), 0);
    EXPECT_EQ(CompareDates("2023-01-05", "x"), -1);
    EXPECT_EQ(CompareDates("x", "2023-01-05"), 1);
    // A non-number reads as 0, and a number is read only up to the first character strtod cannot
    // take, so '1+2' equals '1'.
    EXPECT_EQ(CompareNumbers("5", "x"), 1);
    EXPECT_EQ(CompareNumbers("1+2", "1"), 0);
}

class SortClickTest : public SortListTest {
protected:
    // Four rows mixing negative and multi-digit numbers, capital and empty names, and dates,
    // date-times and a bare time; the window is shown and events processed so the header has its
    // geometry before any click.
    void SetUp() override {
        SortListTest::SetUp();
        ASSERT_TRUE(dlg.list.SetHeadings("n,60;name,80;when,120"));
        const char* rows[][3] = {{"9", "b.jpg", "2023-01-05"},
                                 {"10", "a.jpg", "1800-01-01 06:00"},
                                 {"-3", "C.jpg", "15:00"},
                                 {"2", "", "1800-01-01"}};
        for (int i = 0; i < 4; ++i) dlg.list.AddItem(i, {rows[i][0], rows[i][1], rows[i][2]});
        dlg.ShowWindow(SW_SHOW);
        test_support::ProcessEvents();
    }
    // A click on a header item, as the user makes it.
    void ClickHeader(int column) {
        auto* header = dynamic_cast<QHeaderView*>(HeaderWidget());
        ASSERT_NE(header, nullptr);
        // sectionViewportPosition is relative to the header's viewport, so the click is sent to
        // the viewport, at the middle of the section.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        // Events are processed so the sort has run before the caller reads the rows.
        test_support::ProcessEvents();
    }
    std::pair<int, int> State() {
        return {dlg.list.GetSortHeader().sortColumn, dlg.list.GetSortHeader().sortAscending};
    }
    using Texts = std::vector<CString>;
};

// A click on a new column sorts it ascending and each further click on the same column reverses
// it; the name column puts the empty text first and capitals before lower case.
TEST_F(SortClickTest, AClickSortsAscendingAndTheNextReverses) {
    struct Click {
        int column;
        int ascending;  // the state expected after the click
        Texts texts;    // the clicked column, top to bottom
    };
    const Click clicks[] = {
        {0, 1, {"-3", "2", "9", "10"}},
        {0, 0, {"10", "9", "2", "-3"}},
        {0, 1, {"-3", "2", "9", "10"}},
        {1, 1, {"", "C.jpg", "a.jpg", "b.jpg"}},
        {2, 1, {"1800-01-01", "1800-01-01 06:00", "15:00", "2023-01-05"}},
        {2, 0, {"2023-01-05", "15:00", "1800-01-01 06:00", "1800-01-01"}},
    };
    for (const Click& click : clicks) {
        ClickHeader(click.column);
        EXPECT_EQ(State(), std::make_pair(click.column, click.ascending));
        EXPECT_EQ(Column(click.column), click.texts) << "column " << click.column;
    }
    ExpectRecordsInStep();
}

TEST_F(SortClickTest, RecordsAndStatusesTravelWithTheirRows) {
    std::vector<const RowRecord*> before;
    for (int r = 0; r < 4; ++r) before.push_back(dlg.list.GetRowRecord(r));
    // Set on the row whose name was empty, so the sort must read the changed text rather than the
    // one given at AddItem.
    ASSERT_TRUE(dlg.list.SetCellText(3, 1, "OK"));  // the row of "2"
    ClickHeader(1);
    EXPECT_EQ(Column(1), (Texts{"C.jpg", "OK", "a.jpg", "b.jpg"})) << "the sort sees OK";
    EXPECT_EQ(Column(0), (Texts{"-3", "2", "10", "9"}));
    // The record pointers themselves move with their rows: the OK row, once row 3, is now row 1,
    // and the b.jpg row, once row 0, is now last.
    EXPECT_EQ(dlg.list.GetRowRecord(1), before[3]);
    EXPECT_EQ(dlg.list.GetRowRecord(3), before[0]);
    ExpectRecordsInStep();
}

TEST_F(SortClickTest, AColumnOutsideTheHeaderChangesNothing) {
    // Sorted descending first, so any change made by the out-of-range calls would show in both the
    // state and the order.
    dlg.list.SortByColumn(0, 0);
    const Texts order = Column(0);
    for (int column : {-1, 3, 99}) {
        dlg.list.SortByColumn(column, 1);
        EXPECT_EQ(State(), std::make_pair(0, 0)) << column;
        EXPECT_EQ(Column(0), order) << column;
    }
}

// Row 0's item data now points at an int the list never made; the sort treats that row's text as
// empty, putting it first ascending and last descending, though its cell still shows 9.
TEST_F(SortClickTest, ItemDataOfAnyoneElseIsNeverReadAsARecord) {
    static const int foreign = 0;
    dlg.list.SetItemData(0, reinterpret_cast<DWORD_PTR>(&foreign));  // the row of "9"
    dlg.list.SortByColumn(0, 1);
    EXPECT_EQ(Column(0), (Texts{"9", "-3", "2", "10"})) << "its text counts as empty";
    dlg.list.SortByColumn(0, 0);
    EXPECT_EQ(Column(0), (Texts{"10", "2", "-3", "9"}));
}

// A row added after a sort is not placed by it: 100 stays on top and the state stays ascending
// until the next click re-sorts the whole column descending.
TEST_F(SortClickTest, RowsAddedLaterWaitForTheNextClick) {
    ClickHeader(0);
    dlg.list.AddItem(0, {"100", "z.jpg", ""});
    EXPECT_EQ(Column(0), (Texts{"100", "-3", "2", "9", "10"}));
    EXPECT_EQ(State(), std::make_pair(0, 1));
    ClickHeader(0);
    EXPECT_EQ(Column(0), (Texts{"100", "10", "9", "2", "-3"}));
}

}  // namespace
