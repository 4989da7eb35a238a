// The listview tests' fixture: a dialog with one CSortListCtrl (control 1005, as in the main
// dialog), created before each test and destroyed after it.
#pragma once

#include <vector>

#include "listview/sortlistctrl.h"
#include "platform/ui/dialog.h"
#include "tests/support/gui_test.h"

class QWidget;

class ListDlg : public CDialog {
public:
    ListDlg();
    CSortListCtrl list;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

class SortListTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The texts of column c, top to bottom.
    std::vector<CString> Column(int c);
    // Every row has one record, as large as the column count, equal to its cells.
    void ExpectRecordsInStep();
    // The Qt widgets of the list and of its header.
    QWidget* ListWidget();
    QWidget* HeaderWidget();
    ListDlg dlg;
};
