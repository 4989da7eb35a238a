// The report list, its owner-drawn header, and the common dialogs through the seam.
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "platform/ui/prompt_script.h"
#include "platform/ui/qt_bridge.h"
#include "tests/support/gui_test.h"
#include "tests/ui/support/test_dialogs.h"

namespace {

using namespace test_support;

// Creates a modeless dialog for each test, so the tests call the list directly and read the
// QTreeWidget that shows it.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Create so the dialog template is loaded from the test module.
        AfxSetResourceHandle(&kTestModule);
        ASSERT_TRUE(dlg.Create());
        list = static_cast<CListCtrl*>(dlg.GetDlgItem(ID_LIST_PLAIN));
        tree = dynamic_cast<QTreeWidget*>(WidgetFromHandle(list->m_hWnd));
        ASSERT_NE(tree, nullptr);
    }
    // Undoes SetUp in reverse order, and also drops any prompts a test installed, so the next test
    // starts from nothing.
    void TearDown() override {
        dlg.DestroyWindow();
        SetUserPrompts(nullptr);
        AfxSetResourceHandle(nullptr);
    }
    RouteDlg dlg;
    CListCtrl* list = nullptr;
    QTreeWidget* tree = nullptr;
};

TEST_F(ListTest, RowsAndColumnsRefuseWhatIsOutsideThem) {
    EXPECT_EQ(list->GetHeaderCtrl()->GetItemCount(), 0);
    EXPECT_EQ(list->InsertColumn(0, "a", LVCFMT_LEFT, 50), 0);
    // 5 is past the end and appends as index 1, while -1 is refused with -1.
    EXPECT_EQ(list->InsertColumn(5, "b", LVCFMT_RIGHT, 60), 1) << "past the end appends";
    EXPECT_EQ(list->InsertColumn(-1, "c"), -1);
    EXPECT_EQ(list->GetColumnWidth(1), 60);
    EXPECT_EQ(list->GetColumnFormat(1), LVCFMT_RIGHT);

    EXPECT_EQ(list->InsertItem(0, "r0"), 0);
    // Row 10 is past the end and appends as row 1; inserting "top" at 0 then pushes r0 to row 1
    // and r1 to row 2.
    EXPECT_EQ(list->InsertItem(10, "r1"), 1);
    EXPECT_EQ(list->InsertItem(0, "top"), 0);
    EXPECT_EQ(list->InsertItem(-1, "no"), -1);
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_TRUE(list->SetItemText(1, 1, "cell"));
    // Only columns 0 and 1 and rows 0 to 2 exist, so column 2 and row 3 fail; reading outside them
    // gives empty text.
    EXPECT_FALSE(list->SetItemText(1, 2, "no such column"));
    EXPECT_FALSE(list->SetItemText(3, 0, "no such row"));
    EXPECT_EQ(list->GetItemText(1, 1), "cell");
    EXPECT_EQ(list->GetItemText(9, 0), "");
    EXPECT_FALSE(list->DeleteItem(3));
    EXPECT_FALSE(list->DeleteItem(-1));

    // A column inserted before others moves their texts along.
    EXPECT_EQ(list->InsertColumn(0, "new"), 0);
    // After the insert at 0, row 1's "r0" and "cell" move from columns 0 and 1 to columns 1 and 2,
    // and the new column starts empty.
    EXPECT_EQ(list->GetItemText(1, 1), "r0");
    EXPECT_EQ(list->GetItemText(1, 2), "cell");
    EXPECT_EQ(list->GetItemText(1, 0), "");
}

// A name that is not valid in the code page shows readably and reads back byte for byte.
TEST_F(ListTest, UndecodableBytesShowAsReplacementAndReadBackUnchanged) {
    ASSERT_EQ(list->InsertColumn(0, "name"), 0);
    const char legacy[] = "/photos/caf\xE9 \xB2\xE2\xCA\xD4 \xF0\x9F\x93\xB7.jpg";
    ASSERT_EQ(list->InsertItem(0, legacy), 0);
    // The stored bytes come back exactly as given, even though some do not decode.
    EXPECT_EQ(list->GetItemText(0, 0), legacy);
    const QModelIndex cell = tree->model()->index(0, 0);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The view shows what the delegate's displayText returns, so that is what is compared, not the
    // model's raw data.
    EXPECT_EQ(delegate->displayText(cell.data(), QLocale()),
              QStringLiteral("/photos/caf\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD 📷.jpg"));
}

TEST_F(ListTest, SelectionWalk) {
    list->InsertColumn(0, "a");
    for (int i = 0; i < 6; ++i) list->InsertItem(i, "row");
    for (int row : {1, 3, 4}) list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    std::vector<int> walked;
    // Starting from -1 searches from row 0; each call looks after the row given, and -1 ends the
    // walk.
    for (int row = list->GetNextItem(-1, LVNI_SELECTED); row != -1;
         row = list->GetNextItem(row, LVNI_SELECTED))
        walked.push_back(row);
    EXPECT_EQ(walked, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(list->GetSelectedCount(), 3u);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_ALL), 0);
    EXPECT_EQ(list->GetItemState(3, LVIS_SELECTED), LVIS_SELECTED);
    EXPECT_EQ(list->GetItemState(2, LVIS_SELECTED), 0u);
    EXPECT_TRUE(list->DeleteItem(3));
    // Row 4 moves up to 3 and stays selected along with row 1.
    EXPECT_EQ(list->GetSelectedCount(), 2u) << "deleting selects nothing else";
}

// The sort's lParam arrives as the third argument and serves as a flag: 0 sorts ascending,
// anything else reverses the result.
int CompareData(LPARAM a, LPARAM b, LPARAM descending) {
    const int r = a < b ? -1 : a > b ? 1 : 0;
    return descending ? -r : r;
}

// Not an ordering: for 1 and 2 the sum is 3, so both (1, 2) and (2, 1) return -1, each claiming
// its first argument is smaller.
int Inconsistent(LPARAM a, LPARAM b, LPARAM) {
    return (a + b) % 3 == 0 ? -1 : 1;
}

TEST_F(ListTest, SortMovesRowsWithTheirDataTextsAndSelection) {
    list->InsertColumn(0, "a");
    list->InsertColumn(1, "b");
    const int values[] = {5, 2, 9, 2, 7};
    for (int i = 0; i < 5; ++i) {
        list->InsertItem(i, std::to_string(values[i]).c_str());
        list->SetItemText(i, 1, ("v" + std::to_string(values[i])).c_str());
        list->SetItemData(i, static_cast<DWORD_PTR>(values[i]));
    }
    // Row 2 holds data 9, which must carry its selection to the last row after sorting.
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);  // the 9
    EXPECT_TRUE(list->SortItems(CompareData, 0));
    std::vector<DWORD_PTR> order;
    for (int i = 0; i < 5; ++i) {
        order.push_back(list->GetItemData(i));
        EXPECT_EQ(list->GetItemText(i, 0), std::to_string(list->GetItemData(i)).c_str());
        EXPECT_EQ(list->GetItemText(i, 1), ("v" + std::to_string(list->GetItemData(i))).c_str());
    }
    EXPECT_EQ(order, (std::vector<DWORD_PTR>{2, 2, 5, 7, 9}));
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 4);

    // A comparison that contradicts itself still gives some order of the same rows.
    for (int i = 5; i < 300; ++i)
        list->InsertItem(i, "x"), list->SetItemData(i, static_cast<DWORD_PTR>(i));
    // Rows with data 5 to 299 are added behind the five sorted ones, so every value except the
    // duplicate 2 appears once.
    EXPECT_TRUE(list->SortItems(Inconsistent, 0));
    EXPECT_EQ(list->GetItemCount(), 300);
    std::vector<DWORD_PTR> all, expected = {2, 2, 5, 7, 9};
    for (int i = 0; i < 300; ++i) all.push_back(list->GetItemData(i));
    for (int i = 5; i < 300; ++i) expected.push_back(static_cast<DWORD_PTR>(i));
    // Sorting both vectors compares them as multisets, so the sort's order does not matter.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected) << "every row is still there, once";
}

// Draws its items red with a blue line from x+2 to x+10 on row 2 (the end not painted).
class DrawingHeader : public CHeaderCtrl {
public:
    // Copies each DRAWITEMSTRUCT, so the test can read the last call after painting is done.
    std::vector<DRAWITEMSTRUCT> calls;
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        calls.push_back(*dis);
        CDC dc;
        // Attach borrows the DC it was handed; Detach at the end gives it back, so the CDC
        // destructor does not release it.
        dc.Attach(dis->hDC);
        // SaveDC and RestoreDC undo the clip region, so later drawing on the same DC is not
        // clipped to this item.
        const int saved = dc.SaveDC();
        CRgn clip;
        clip.CreateRectRgnIndirect(&dis->rcItem);
        dc.SelectClipRgn(&clip);
        CBrush red(RGB(255, 0, 0));
        dc.FillRect(&dis->rcItem, &red);
        CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
        // The old pen is selected back before blue goes out of scope, so the DC never holds a
        // destroyed pen.
        CPen* old = dc.SelectObject(&blue);
        dc.MoveTo(dis->rcItem.left + 2, 2);
        // LineTo leaves out its end point, so x from left+2 to left+9 on row 2 turns blue.
        dc.LineTo(dis->rcItem.left + 10, 2);
        dc.SelectObject(old);
        dc.RestoreDC(saved);
        dc.Detach();
    }
};

TEST_F(ListTest, OwnerDrawnHeaderItemsArePaintedByDrawItem) {
    list->InsertColumn(0, "plain", LVCFMT_LEFT, 60);
    list->InsertColumn(1, "owner", LVCFMT_LEFT, 60);
    DrawingHeader header;
    // Subclassing routes the header's owner-draw painting to DrawingHeader::DrawItem.
    ASSERT_TRUE(header.SubclassWindow(list->GetHeaderCtrl()->m_hWnd));
    HDITEM item;
    item.mask = HDI_FORMAT;
    ASSERT_TRUE(header.GetItem(1, &item));
    // Column 1 starts without owner draw; only it gets the flag, and column 0 stays drawn by the
    // platform.
    EXPECT_EQ(item.fmt & HDF_OWNERDRAW, 0);
    item.fmt |= HDF_OWNERDRAW;
    ASSERT_TRUE(header.SetItem(1, &item));
    char text[4];
    item.mask = HDI_TEXT;
    item.pszText = text;
    // Four chars hold three letters and the terminator, which gives "own".
    item.cchTextMax = sizeof text;
    ASSERT_TRUE(header.GetItem(1, &item));
    EXPECT_STREQ(text, "own") << "the text is cut to the buffer";

    tree->resize(300, 100);
    // The resize and grab paint the header, which calls DrawItem for the owner-drawn column.
    const QImage image = tree->header()->grab().toImage();
    ASSERT_FALSE(header.calls.empty());
    const DRAWITEMSTRUCT& call = header.calls.back();
    EXPECT_EQ(call.CtlType, ODT_HEADER);
    EXPECT_EQ(call.itemID, 1u);
    EXPECT_EQ(call.itemState, 0u);
    const int left = call.rcItem.left;
    // Column 0 is 60 wide, so column 1 starts at x 60.
    EXPECT_EQ(left, 60);
    EXPECT_EQ(image.pixelColor(left + 30, image.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(left + 2, 2), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(left + 9, 2), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(left + 10, 2), QColor(255, 0, 0))
        << "LineTo leaves out its end point";
    EXPECT_NE(image.pixelColor(30, image.height() / 2), QColor(255, 0, 0))
        << "column 0 stays the platform's";
    // The window belongs to the list and outlives this local object, so it is released before the
    // object goes out of scope.
    header.Detach();
}

// A filter string paired with the description and pattern pairs it should parse into.
struct FilterCase {
    const char* filter;
    std::vector<std::pair<const char*, const char*>> expected;
};

TEST(FileFilter, ParsesTheFrameworksBarForm) {
    // Descriptions and patterns alternate between bars, and "||" ends the list, so "c|d" is never
    // read; "odd|" lacks a pattern and yields nothing.
    const FilterCase cases[] = {
        {"image/jpg (*.jpg)|*.jpg|All File (*.*)|*.*||",
         {{"image/jpg (*.jpg)", "*.jpg"}, {"All File (*.*)", "*.*"}}},
        {"Pictures|*.png;*.gif|", {{"Pictures", "*.png;*.gif"}}},
        {"odd|", {}},
        {"", {}},
        {"a|b||c|d||", {{"a", "b"}}},
    };
    for (const FilterCase& c : cases) {
        const std::vector<FileFilter> parsed = ParseFileFilter(c.filter);
        ASSERT_EQ(parsed.size(), c.expected.size()) << c.filter;
        for (size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].description, c.expected[i].first) << c.filter;
            EXPECT_EQ(parsed[i].patterns, c.expected[i].second) << c.filter;
        }
    }
}

TEST_F(ListTest, CommonDialogsAskThroughTheSeam) {
    auto prompts = std::make_shared<CheckedPrompts>();
    SetUserPrompts(prompts);
    // Queued as the answer to the next open-files question.
    prompts->AnswerFiles({"/a/x.jpg", "/b/y.png", "/c/z.gif"});
    CFileDialog open(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                     "Pictures|*.jpg||", &dlg);
    ASSERT_EQ(open.DoModal(), IDOK);
    std::vector<CString> walked;
    // GetNextPathName advances pos and sets it to null after the last name, which ends the loop.
    for (POSITION pos = open.GetStartPosition(); pos;) walked.push_back(open.GetNextPathName(pos));
    EXPECT_EQ(walked, (std::vector<CString>{"/a/x.jpg", "/b/y.png", "/c/z.gif"}));
    // One question is recorded, with the OFN flags mapped across and the dialog's window as its
    // owner.
    const auto asked = prompts->Questions(ScriptedPrompts::Kind::OpenFiles);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].files.multiSelect);
    EXPECT_TRUE(asked[0].files.mustExist);
    EXPECT_EQ(asked[0].owner, dlg.m_hWnd);
    // No answer is left, so the dialog cancels and there is nothing to walk.
    EXPECT_EQ(open.DoModal(), IDCANCEL) << "unanswered: cancelled";
    EXPECT_EQ(open.GetStartPosition(), nullptr);

    prompts->AnswerFolder(CString("/out/put"));
    BROWSEINFO info;
    info.lpszTitle = "title";
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    // The returned item list belongs to the caller and is released with CoTaskMemFree below.
    PIDLIST_ABSOLUTE item = SHBrowseForFolder(&info);
    ASSERT_NE(item, nullptr);
    char path[MAX_PATH];
    EXPECT_TRUE(SHGetPathFromIDList(item, path));
    EXPECT_STREQ(path, "/out/put");
    char tiny[4];
    // Four chars cannot hold "/out/put", so the call fails and leaves an empty string.
    EXPECT_FALSE(SHGetPathFromIDListEx(item, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
    CoTaskMemFree(item);
    EXPECT_EQ(SHBrowseForFolder(&info), nullptr) << "unanswered: cancelled";
    EXPECT_EQ(prompts->Questions(ScriptedPrompts::Kind::BrowseFolder)[0].text, "title");

    // ShellExecute signals success with a value above 32; "explore" on a folder reaches the
    // prompts' OpenFolder with the path, while "print" must fail with 32 or less.
    EXPECT_GT(reinterpret_cast<INT_PTR>(
                  ShellExecute(nullptr, "explore", nullptr, nullptr, "/out/put", SW_SHOWNORMAL)),
              32);
    EXPECT_EQ(prompts->Questions(ScriptedPrompts::Kind::OpenFolder).back().text, "/out/put");
    EXPECT_LE(reinterpret_cast<INT_PTR>(
                  ShellExecute(nullptr, "print", nullptr, nullptr, "/out/put", SW_SHOWNORMAL)),
              32);
}

TEST(DesktopPrompts, OpeningAFolderThatDoesNotExistFails) {
    // Both a path that does not exist and an empty path return false.
    EXPECT_FALSE(MakeDesktopPrompts()->OpenFolder("/no/such/folder/anywhere"));
    EXPECT_FALSE(MakeDesktopPrompts()->OpenFolder(""));
}

}  // namespace
