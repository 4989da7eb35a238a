// CSortListCtrl: columns from a column spec string, and rows whose records stay in step.
#include <string>
#include <vector>

#include "support/list_dialog.h"

namespace {

// A freshly created list has a header with no sort column (-1) and ascending set to 1, and starts
// with full-row selection on; SetFullRowSelect clears and restores only that extended-style bit.
TEST_F(SortListTest, BindingAttachesTheHeaderAndSelectsFullRows) {
    EXPECT_NE(dlg.list.GetSortHeader().m_hWnd, nullptr);
    EXPECT_EQ(dlg.list.GetSortHeader().sortColumn, -1);
    EXPECT_EQ(dlg.list.GetSortHeader().sortAscending, 1);
    EXPECT_TRUE(dlg.list.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
    dlg.list.SetFullRowSelect(FALSE);
    EXPECT_FALSE(dlg.list.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
    dlg.list.SetFullRowSelect(TRUE);
    EXPECT_TRUE(dlg.list.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
}

// One expected column: its header text, its LVCFMT_ alignment and its width as GetColumnWidth
// reports it.
struct Column {
    const char* heading;
    int format;
    int width;
};
struct HeadingCase {
    const char* spec;
    std::vector<Column> columns;
};
// A case reads as its column string in the test list (not as the bytes of the record, whose
// pointers would change the test's name with every build).
void PrintTo(const HeadingCase& c, std::ostream* os) {
    *os << '"' << c.spec << '"';
}

// Takes the dialog fixture from SortListTest and one HeadingCase per instance from the parameter
// list.
class SetHeadingsTest : public SortListTest, public ::testing::WithParamInterface<HeadingCase> {};

// SetHeadings is expected to return true even when it stops early, so the columns actually made
// are compared; the count is asserted first so the loop never reads a column that does not exist.
TEST_P(SetHeadingsTest, ReadsEntriesUntilTheFirstMalformedOne) {
    const HeadingCase& c = GetParam();
    EXPECT_TRUE(dlg.list.SetHeadings(c.spec));
    ASSERT_EQ(dlg.list.GetColumnCount(), static_cast<int>(c.columns.size())) << c.spec;
    for (size_t i = 0; i < c.columns.size(); ++i) {
        char text[64] = {};
        HDITEM item;
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ASSERT_TRUE(dlg.list.GetSortHeader().GetItem(static_cast<int>(i), &item));
        EXPECT_STREQ(text, c.columns[i].heading) << c.spec;
        EXPECT_EQ(dlg.list.GetColumnFormat(static_cast<int>(i)), c.columns[i].format) << c.spec;
        EXPECT_EQ(dlg.list.GetColumnWidth(static_cast<int>(i)), c.columns[i].width) << c.spec;
    }
}

// The cases fix the spec grammar: entries split by ';', each 'heading,width' or
// 'heading,format,width'. Format 1 gives center, 2 right, 3 or anything else left; an empty,
// non-numeric, zero or negative width becomes 1; a fourth field is ignored and spaces in a heading
// are kept. An entry without a comma, or an empty entry, ends the reading, so 'a,10;heading
// alone;c,30' yields only column a, while a trailing ';' is harmless.
INSTANTIATE_TEST_SUITE_P(
    ColumnStrings, SetHeadingsTest,
    ::testing::Values(HeadingCase{"状态,50;文件名,150;文件路径,400",
                                  {{"状态", LVCFMT_LEFT, 50},
                                   {"文件名", LVCFMT_LEFT, 150},
                                   {"文件路径", LVCFMT_LEFT, 400}}},
                      HeadingCase{"", {}},
                      HeadingCase{"a,10;heading alone;c,30", {{"a", LVCFMT_LEFT, 10}}},
                      HeadingCase{"a,10;;c,30", {{"a", LVCFMT_LEFT, 10}}},
                      HeadingCase{"a,10;", {{"a", LVCFMT_LEFT, 10}}},
                      HeadingCase{"c,1,20;r,2,30;l,3,40;l2,x,50;two,60",
                                  {{"c", LVCFMT_CENTER, 20},
                                   {"r", LVCFMT_RIGHT, 30},
                                   {"l", LVCFMT_LEFT, 40},
                                   {"l2", LVCFMT_LEFT, 50},
                                   {"two", LVCFMT_LEFT, 60}}},
                      HeadingCase{"e,;n,abc;z,0;m,-5",
                                  {{"e", LVCFMT_LEFT, 1},
                                   {"n", LVCFMT_LEFT, 1},
                                   {"z", LVCFMT_LEFT, 1},
                                   {"m", LVCFMT_LEFT, 1}}},
                      HeadingCase{",25", {{"", LVCFMT_LEFT, 25}}},
                      HeadingCase{" spaced , 40,5", {{" spaced ", LVCFMT_LEFT, 5}}},
                      HeadingCase{"w,2,30,junk", {{"w", LVCFMT_RIGHT, 30}}}));

// AddItem(index, texts) inserts at index and returns the row it landed on. Trace: c at 0, then a
// at 0 pushes c down, then b at 1 goes between them, giving a, b, c; 99 is past the end and lands
// at 3; a negative index is refused, so five rows remain.
TEST_F(SortListTest, RowsGoWhereTheyAreAddedAndKeepTheirRecords) {
    ASSERT_TRUE(dlg.list.SetHeadings("状态,50;文件名,150;文件路径,400"));
    EXPECT_EQ(dlg.list.AddItem(0, {"就绪", "c.jpg", "/p/c.jpg"}), 0);
    EXPECT_EQ(dlg.list.AddItem(0, {"就绪", "a.jpg", "/p/a.jpg"}), 0);
    EXPECT_EQ(dlg.list.AddItem(1, {"就绪", "b.jpg", "/p/b.jpg"}), 1);
    EXPECT_EQ(dlg.list.AddItem(99, {"就绪", "d.jpg", nullptr}), 3) << "past the end appends";
    EXPECT_EQ(dlg.list.AddItem(4, {"short"}), 4) << "missing texts are empty";
    EXPECT_LT(dlg.list.AddItem(-1, {"x", "y", "z"}), 0);
    // Row 4 got only one text, so its column 1 and 2 cells are empty, as is the null path of the
    // d.jpg row.
    EXPECT_EQ(Column(1), (std::vector<CString>{"a.jpg", "b.jpg", "c.jpg", "d.jpg", ""}));
    EXPECT_EQ(Column(2), (std::vector<CString>{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "", ""}));
    ExpectRecordsInStep();

    // Row 2 is the c.jpg row after the inserts; a null text is accepted, and a row past the end
    // returns false.
    EXPECT_TRUE(dlg.list.SetCellText(2, 0, "OK"));
    EXPECT_TRUE(dlg.list.SetCellText(3, 1, nullptr));
    EXPECT_FALSE(dlg.list.SetCellText(9, 0, "OK"));
    const CStringArray texts = dlg.list.GetRowTexts(2);
    ASSERT_EQ(texts.GetSize(), 3);
    EXPECT_EQ(texts[0], "OK");
    EXPECT_EQ(texts[2], "/p/c.jpg");
    ExpectRecordsInStep();

    // A column added later reaches every record.
    EXPECT_EQ(dlg.list.AddColumn(dlg.list.GetColumnCount(), "extra", LVCFMT_LEFT, 30), 3);
    // The new column must have grown every existing record to four entries.
    ExpectRecordsInStep();
    EXPECT_FALSE(dlg.list.ReloadRowRecord(-1));
    EXPECT_FALSE(dlg.list.ReloadRowRecord(dlg.list.GetItemCount()));
}

TEST_F(SortListTest, DeletingRowsAndSelections) {
    ASSERT_TRUE(dlg.list.SetHeadings("a,10;b,10"));
    // DeleteAllRows returns how many rows it removed: 0 on an empty list here, 3 at the end.
    EXPECT_EQ(dlg.list.DeleteAllRows(), 0);
    for (int i = 0; i < 6; ++i) dlg.list.AddItem(i, {std::to_string(i).c_str(), "x"});
    EXPECT_FALSE(dlg.list.DeleteRow(-1));
    EXPECT_FALSE(dlg.list.DeleteRow(6));
    EXPECT_EQ(dlg.list.GetNextSelectedRow(-1), -1);
    for (int row : {1, 3, 4}) dlg.list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_TRUE(dlg.list.IsRowSelected(3));
    EXPECT_FALSE(dlg.list.IsRowSelected(2));
    // A start below -1 still searches from the top and finds row 1; from 4, the last selected row,
    // nothing remains.
    EXPECT_EQ(dlg.list.GetNextSelectedRow(-7), 1);
    EXPECT_EQ(dlg.list.GetNextSelectedRow(1), 3);
    EXPECT_EQ(dlg.list.GetNextSelectedRow(4), -1);
    // Deleting from the highest index down keeps the other indexes valid: removing 1 first would
    // shift the selected rows 3 and 4 to 2 and 3.
    EXPECT_TRUE(dlg.list.DeleteRow(4));
    EXPECT_TRUE(dlg.list.DeleteRow(3));
    EXPECT_TRUE(dlg.list.DeleteRow(1));
    EXPECT_EQ(Column(0), (std::vector<CString>{"0", "2", "5"}));
    EXPECT_EQ(dlg.list.GetNextSelectedRow(-1), -1) << "no row is selected by the deletions";
    ExpectRecordsInStep();
    EXPECT_EQ(dlg.list.DeleteAllRows(), 3);
    EXPECT_EQ(dlg.list.GetItemCount(), 0);
}

TEST_F(SortListTest, RecordsTravelWithTheirRowsWhenTheControlSorts) {
    ASSERT_TRUE(dlg.list.SetHeadings("n,40;t,40"));
    const char* values[] = {"3", "1", "2"};
    for (int i = 0; i < 3; ++i)
        dlg.list.AddItem(i, {values[i], (std::string("t") + values[i]).c_str()});
    // The comparator gets each row's item data, which holds its RowRecord, and orders by the
    // column 0 text, so 3, 1, 2 become 1, 2, 3.
    dlg.list.SortItems(
        [](LPARAM a, LPARAM b, LPARAM) {
            return reinterpret_cast<const RowRecord*>(a)->GetAt(0).Compare(
                reinterpret_cast<const RowRecord*>(b)->GetAt(0));
        },
        0);
    EXPECT_EQ(Column(0), (std::vector<CString>{"1", "2", "3"}));
    ExpectRecordsInStep();
}

}  // namespace
