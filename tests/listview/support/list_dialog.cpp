/*
 * Builds a resource module holding one dialog template with a single report-style list view,
 * installs it as the resource handle before each test creates the dialog, and binds that control
 * to ListDlg::list through DoDataExchange; TearDown destroys the window, then clears the handle.
 * The helpers read column texts, compare each row's record with its cells, and reach the Qt
 * widgets behind the list's window handle.
 */
#include "support/list_dialog.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/resource.h"

namespace {

// The control id shared by the template and DDX_Control.
constexpr int kListId = 1005;
constexpr DialogControl kControls[] = {
    {ControlClass::ListView, nullptr, kListId, 7, 7, 345, 129,
     LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP},
};
constexpr DialogTemplate kDialogs[] = {
    {300, "list", "MS Shell Dlg", 9, 359, 150, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
     0, kControls},
};
const ResourceModule kModule = {kDialogs, {}, {}, nullptr};

}  // namespace

ListDlg::ListDlg() : CDialog(300) {}

void ListDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, kListId, list);
}

void SortListTest::SetUp() {
    AfxSetResourceHandle(&kModule);
    ASSERT_TRUE(dlg.Create());
}

void SortListTest::TearDown() {
    dlg.DestroyWindow();
    AfxSetResourceHandle(nullptr);
}

std::vector<CString> SortListTest::Column(int c) {
    std::vector<CString> texts;
    for (int r = 0; r < dlg.list.GetItemCount(); ++r) texts.push_back(dlg.list.GetItemText(r, c));
    return texts;
}

void SortListTest::ExpectRecordsInStep() {
    for (int r = 0; r < dlg.list.GetItemCount(); ++r) {
        const RowRecord* record = dlg.list.GetRowRecord(r);
        ASSERT_NE(record, nullptr) << "row " << r;
        // Asserted, so a missing or wrongly sized record stops the check before its entries are
        // indexed.
        ASSERT_EQ(record->GetSize(), dlg.list.GetColumnCount()) << "row " << r;
        for (int c = 0; c < dlg.list.GetColumnCount(); ++c)
            EXPECT_EQ(record->GetAt(c), dlg.list.GetItemText(r, c));
    }
}

QWidget* SortListTest::ListWidget() {
    return WidgetFromHandle(dlg.list.m_hWnd);
}

QWidget* SortListTest::HeaderWidget() {
    auto* tree = dynamic_cast<QTreeWidget*>(ListWidget());
    return tree ? tree->header() : nullptr;
}
