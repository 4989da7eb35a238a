// CSortListCtrl: a report-view list whose columns come from one column spec string and whose
// rows each carry a copy of their texts (the RowRecord) that travels with the row.
#pragma once

#include <initializer_list>
#include <memory>
#include <unordered_map>

#include "listview/sortheaderctrl.h"
#include "platform/ui/listctrl.h"

// One entry per column, in column order: a copy of the texts of its row.
using RowRecord = CStringArray;

class CSortListCtrl : public CListCtrl {
public:
    CSortListCtrl();
    ~CSortListCtrl() override;

    // "heading,width;heading,align,width;..." (align 1 centre, 2 right). Stops quietly at a
    // malformed entry; FALSE only when the control refused a column.
    BOOL SetHeadings(const CString& spec);
    int AddColumn(int nCol, const char* heading, int nFormat, int nWidth, int nSubItem = -1);
    // Inserts a row at nRow with one text per current column (missing or null texts are empty);
    // returns the new row's index or a negative value.
    int AddItem(int nRow, std::initializer_list<const char*> texts);
    BOOL SetCellText(int nRow, int nCol, const char* text);
    CStringArray GetRowTexts(int nRow) const;  // read from the control
    BOOL DeleteRow(int nRow);
    int DeleteAllRows();  // the number of rows deleted
    BOOL IsRowSelected(int nRow) const;
    int GetNextSelectedRow(int nAfter) const;  // -1 (or less): from the start; -1 when none
    void SetFullRowSelect(BOOL on);
    BOOL ReloadRowRecord(int nRow);
    // Sorts the rows by a column's texts (CompareRows), ascending when ascending is nonzero, and
    // marks the column in the header. A column outside the header's items changes nothing.
    void SortByColumn(int column, int ascending);
    // The sort's comparison: lParam1 and lParam2 are two rows' item data (their records),
    // lParamSort the list. -1 when row 1 comes first, 1 when row 2 does, 0 when equal.
    static int CompareRows(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

    CSortHeaderCtrl& GetSortHeader() { return m_header; }
    const CSortHeaderCtrl& GetSortHeader() const { return m_header; }
    int GetColumnCount() const;  // the header's item count, asked anew
    // The record of a row, or null.
    const RowRecord* GetRowRecord(int nRow) const;

protected:
    void PreSubclassWindow() override;
    void OnDestroy();
    // A click on a header item: that column ascending, or the sort column reversed.
    void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);

    CSortHeaderCtrl m_header;

    DECLARE_MESSAGE_MAP()

private:
    RowRecord* RecordOf(int nRow) const;
    void FreeRecord(const RowRecord* record);

    // The control owns the records; each row's item data holds its record's address.
    std::unordered_map<const RowRecord*, std::unique_ptr<RowRecord>> m_records;
    // Some row's item data is not a record of ours (found when a sort starts).
    bool m_foreignItemData = false;
};
