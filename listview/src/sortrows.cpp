// Sorting by a click on a column header: the state in the header, the comparison of two rows'
// records.
#include <string_view>

#include "listview/sortcompare.h"
#include "listview/sortlistctrl.h"

void CSortListCtrl::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    const auto* info = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
    const int column = info->iSubItem;
    const int ascending = column == m_header.sortColumn ? (m_header.sortAscending == 0 ? 1 : 0) : 1;
    SortByColumn(column, ascending);
    *pResult = 0;
}

void CSortListCtrl::SortByColumn(int column, int ascending) {
    if (column < 0 || column >= GetColumnCount()) return;
    m_header.sortAscending = ascending;
    m_header.sortColumn = column;
    m_header.MarkSortColumn();
    // Item data that is no record of ours (set through the base class) is never read as one. The
    // rows are checked once here rather than in each of the sort's comparisons.
    m_foreignItemData = false;
    for (int row = 0; row < GetItemCount() && !m_foreignItemData; ++row) {
        const DWORD_PTR data = GetItemData(row);
        m_foreignItemData = data && !m_records.count(reinterpret_cast<const RowRecord*>(data));
    }
    // The rows move with their item data, so every record (and a run's outcome bound to it)
    // stays with its row.
    SortItems(&CSortListCtrl::CompareRows, reinterpret_cast<DWORD_PTR>(this));
}

int CSortListCtrl::CompareRows(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort) {
    const auto* list = reinterpret_cast<const CSortListCtrl*>(lParamSort);
    const int column = list->m_header.sortColumn;
    auto entry = [list, column](LPARAM data) -> std::string_view {
        // Only records of ours are read: item data set by anyone else counts as an empty text.
        const auto* record = reinterpret_cast<const RowRecord*>(data);
        if (!record || (list->m_foreignItemData && !list->m_records.count(record))) return {};
        if (column < 0 || column >= record->GetSize()) return {};
        return record->GetAt(column).View();
    };
    return CompareSortTexts(entry(lParam1), entry(lParam2), list->m_header.sortAscending != 0);
}
