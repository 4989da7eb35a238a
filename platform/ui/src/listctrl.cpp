// CListCtrl and CHeaderCtrl over the list widget.
#include "platform/ui/listctrl.h"

#include <algorithm>
#include <cstring>

#include "platform/base/mbstring.h"
#include "platform/ui/src/list_widget.h"
#include "platform/ui/src/text.h"
#include "platform/ui/src/window_table.h"

namespace {

// Item data lives in column 0 of each row under this role, stored as qulonglong.
constexpr int kDataRole = Qt::UserRole;

ListView* ListOf(HWND handle) {
    return WidgetAs<ListView>(handle);
}

// The header is found through its parent widget; a handle whose widget is not a HeaderView, or
// whose parent is not a ListView, gives null.
ListView* ListOfHeader(HWND handle) {
    auto* header = WidgetAs<HeaderView>(handle);
    return header ? dynamic_cast<ListView*>(header->parentWidget()) : nullptr;
}

QTreeWidgetItem* Row(ListView* list, int row) {
    if (!list || row < 0 || row >= list->topLevelItemCount()) return nullptr;
    return list->topLevelItem(row);
}

// Rows are selected whole (SelectRows), so checking column 0 is enough.
bool RowSelected(ListView* list, int row) {
    return list->selectionModel()->isSelected(list->model()->index(row, 0));
}

// Column 0 stays valid even with no program columns, because the tree always keeps one column and
// the row text set by InsertItem lives there.
bool ValidColumn(ListView* list, int column) {
    return column >= 0 && column < std::max(list->columns, 1);
}

// Bottom-up merge sort: whatever the comparison answers (even inconsistently), it only ever
// picks one of two valid elements, so it cannot run outside the range.
template <typename Less>
void MergeSort(std::vector<int>& order, Less before) {
    // Each pass merges from order into buffer and then swaps them, so the sorted result always
    // ends up in order.
    std::vector<int> buffer(order.size());
    // Runs of width 1, 2, 4, … are merged in turn; for 5 elements the passes use widths 1, 2 and
    // 4, and an empty or one-element vector needs no pass.
    for (size_t width = 1; width < order.size(); width *= 2) {
        for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
            const size_t mid = std::min(lo + width, order.size());
            const size_t hi = std::min(lo + 2 * width, order.size());
            size_t i = lo, j = mid, k = lo;
            // The right element is taken only when it is strictly before the left one, so equal
            // elements keep their order and the sort is stable.
            while (i < mid && j < hi)
                buffer[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
            while (i < mid) buffer[k++] = order[i++];
            while (j < hi) buffer[k++] = order[j++];
        }
        // Every index of the range was written in this pass, so nothing stale from the previous
        // contents of buffer survives the swap.
        order.swap(buffer);
    }
}

}  // namespace

// ---- columns ----

int CListCtrl::InsertColumn(int nCol, const char* heading, int nFormat, int nWidth, int) {
    ListView* list = ListOf(m_hWnd);
    if (!list || nCol < 0) return -1;
    const int count = list->columns;
    // A position past the end appends: with 2 columns, nCol 5 becomes 2.
    nCol = std::min(nCol, count);
    const int total = count + 1;
    // The tree grows only when it needs to; with no program columns its own column 0 already
    // exists and is reused.
    if (list->columnCount() < total) list->setColumnCount(total);
    // Later columns move one place right, with their texts, headings and widths.
    QTreeWidgetItem* head = list->headerItem();
    // Copying from the last column down means each column is read before it is overwritten.
    for (int c = count; c > nCol; --c) {
        head->setText(c, head->text(c - 1));
        list->setColumnWidth(c, list->columnWidth(c - 1));
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            list->topLevelItem(r)->setText(c, list->topLevelItem(r)->text(c - 1));
    }
    // When appending, the new column is already empty in every row; when it is the first one, the
    // rows keep the column 0 text they were inserted with.
    for (int r = 0; r < list->topLevelItemCount() && nCol < count; ++r)
        list->topLevelItem(r)->setText(nCol, QString());
    head->setText(nCol, ToQt(heading));
    const int align = nFormat & LVCFMT_JUSTIFYMASK;
    head->setTextAlignment(nCol, (align == LVCFMT_CENTER  ? Qt::AlignHCenter
                                  : align == LVCFMT_RIGHT ? Qt::AlignRight
                                                          : Qt::AlignLeft) |
                                     Qt::AlignVCenter);
    // Only the justification bits of nFormat are kept, as the header format that the delegate
    // reads back.
    list->formats.insert(list->formats.begin() + nCol, HDF_STRING | align);
    list->columns = total;
    // A negative width means 100 program pixels; with textScale 1.25 the column is 125 screen
    // pixels wide.
    list->setColumnWidth(nCol, list->ToScreen(nWidth >= 0 ? nWidth : 100));
    list->SetColumnVisibility();
    return nCol;
}

BOOL CListCtrl::DeleteColumn(int nCol) {
    ListView* list = ListOf(m_hWnd);
    if (!list || nCol < 0 || nCol >= list->columns) return FALSE;
    QTreeWidgetItem* head = list->headerItem();
    // Later columns move one place left, and the last one falls away when the column count
    // shrinks.
    for (int c = nCol; c + 1 < list->columns; ++c) {
        head->setText(c, head->text(c + 1));
        head->setTextAlignment(c, Qt::Alignment(head->textAlignment(c + 1)));
        list->setColumnWidth(c, list->columnWidth(c + 1));
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            list->topLevelItem(r)->setText(c, list->topLevelItem(r)->text(c + 1));
    }
    list->formats.erase(list->formats.begin() + nCol);
    list->columns -= 1;
    // Deleting the last program column leaves the tree its own column 0 with a cleared heading,
    // which SetColumnVisibility then hides.
    list->setColumnCount(std::max(list->columns, 1));
    if (list->columns == 0) head->setText(0, QString());
    list->SetColumnVisibility();
    return TRUE;
}

int CListCtrl::GetColumnWidth(int nCol) const {
    ListView* list = ListOf(m_hWnd);
    // Screen pixels are converted back with rounding: 125 at textScale 1.25 gives 100. A column
    // index outside the program's columns gives 0.
    return list && nCol >= 0 && nCol < list->columns ? list->ToProgram(list->columnWidth(nCol)) : 0;
}

int CListCtrl::GetColumnFormat(int nCol) const {
    ListView* list = ListOf(m_hWnd);
    // Returns -1 for a column that does not exist, and otherwise only the justification bits.
    return list && nCol >= 0 && nCol < list->columns ? (list->formats[nCol] & LVCFMT_JUSTIFYMASK)
                                                     : -1;
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
    ListView* list = ListOf(m_hWnd);
    // Null when the header handle has no object in the window table or that object is not a
    // CHeaderCtrl.
    return list ? dynamic_cast<CHeaderCtrl*>(WindowTable::Target(list->header->handle)) : nullptr;
}

// ---- rows ----

int CListCtrl::GetItemCount() const {
    ListView* list = ListOf(m_hWnd);
    return list ? list->topLevelItemCount() : 0;
}

int CListCtrl::InsertItem(int nItem, const char* text) {
    ListView* list = ListOf(m_hWnd);
    if (!list || nItem < 0) return -1;
    // A position past the end appends; the index actually used is returned.
    const int index = std::min(nItem, list->topLevelItemCount());
    auto* item = new QTreeWidgetItem();
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setText(0, ToQt(text));
    // New rows start with data 0, so GetItemData and SortItems read 0 until SetItemData is called.
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(0));
    list->insertTopLevelItem(index, item);  // the list owns the item from here
    return index;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const char* text) {
    ListView* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = Row(list, nItem);
    if (!item || !ValidColumn(list, nSubItem)) return FALSE;
    item->setText(nSubItem, ToQt(text));
    return TRUE;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    ListView* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = Row(list, nItem);
    if (!item || !ValidColumn(list, nSubItem)) return {};
    return FromQt(item->text(nSubItem));
}

BOOL CListCtrl::SetItemToolTip(int nItem, const char* text) {
    ListView* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = Row(list, nItem);
    if (!item) return FALSE;
    // A null text clears the tip. It is set on every tree column so that it shows wherever the row
    // is hovered.
    const QString tip = ToQt(text ? text : "");
    for (int c = 0; c < list->columnCount(); ++c) item->setToolTip(c, tip);
    return TRUE;
}

CString CListCtrl::GetItemToolTip(int nItem) const {
    QTreeWidgetItem* item = Row(ListOf(m_hWnd), nItem);
    // Reads column 0, which holds the same tip as every other column.
    return item ? FromQt(item->toolTip(0)) : CString();
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR data) {
    QTreeWidgetItem* item = Row(ListOf(m_hWnd), nItem);
    if (!item) return FALSE;
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    QTreeWidgetItem* item = Row(ListOf(m_hWnd), nItem);
    return item ? static_cast<DWORD_PTR>(item->data(0, kDataRole).toULongLong()) : 0;
}

BOOL CListCtrl::DeleteItem(int nItem) {
    ListView* list = ListOf(m_hWnd);
    if (!Row(list, nItem)) return FALSE;
    // takeTopLevelItem gives up the list's ownership, so the item is deleted here.
    delete list->takeTopLevelItem(nItem);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    ListView* list = ListOf(m_hWnd);
    if (!list) return FALSE;
    list->clear();  // the items only; columns stay
    return TRUE;
}

// ---- selection ----

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    ListView* list = ListOf(m_hWnd);
    if (!list) return -1;
    // Starting at nItem + 1 means -1 begins the search at row 0. Without LVNI_SELECTED the next
    // row is returned, and other flags are ignored.
    for (int row = std::max(nItem + 1, 0); row < list->topLevelItemCount(); ++row) {
        if (!(nFlags & LVNI_SELECTED) || RowSelected(list, row)) return row;
    }
    return -1;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    ListView* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = Row(list, nItem);
    if (!item) return 0;
    UINT state = 0;
    if (RowSelected(list, nItem)) state |= LVIS_SELECTED;
    // The focused row is the tree's current item.
    if (list->currentItem() == item) state |= LVIS_FOCUSED;
    return state & nMask;
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    ListView* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = Row(list, nItem);
    if (!item) return FALSE;
    // NoUpdate moves the focus without touching the selection, which is handled on its own below.
    if (nMask & LVIS_FOCUSED) {
        if (nState & LVIS_FOCUSED)
            list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        else if (list->currentItem() == item)
            list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
    if (nMask & LVIS_SELECTED) item->setSelected((nState & LVIS_SELECTED) != 0);
    return TRUE;
}

UINT CListCtrl::GetSelectedCount() const {
    ListView* list = ListOf(m_hWnd);
    return list ? static_cast<UINT>(list->selectedItems().size()) : 0;
}

DWORD CListCtrl::GetExtendedStyle() const {
    ListView* list = ListOf(m_hWnd);
    return list ? list->exStyle : 0;
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    ListView* list = ListOf(m_hWnd);
    if (!list) return 0;
    const DWORD previous = list->exStyle;
    list->exStyle = dwNewStyle;
    // Only stored here; the delegate reads it on the next paint, so the view is repainted now.
    list->viewport()->update();
    return previous;
}

BOOL CListCtrl::SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    ListView* list = ListOf(m_hWnd);
    if (!list || !pfnCompare) return FALSE;
    const int count = list->topLevelItemCount();
    // The comparison receives each row's item data, not its row index, which is why the data is
    // collected first.
    std::vector<LPARAM> data(static_cast<size_t>(count));
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        data[i] = static_cast<LPARAM>(list->topLevelItem(i)->data(0, kDataRole).toULongLong());
        order[i] = i;
    }
    // All comparisons first (they may throw); the rows move only once the order is known.
    MergeSort(order, [&](int a, int b) {
        return pfnCompare(data[a], data[b], static_cast<LPARAM>(dwData)) < 0;
    });
    QTreeWidgetItem* current = list->currentItem();
    // Selection and the current item are read before the rows are taken out, since removing items
    // from the tree loses them.
    std::vector<bool> selected(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) selected[i] = list->topLevelItem(i)->isSelected();
    QList<QTreeWidgetItem*> items = list->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(count);
    for (int index : order) sorted.append(items[index]);
    list->addTopLevelItems(sorted);
    // Row i now holds the old row order[i], so it takes that row's selection.
    for (int i = 0; i < count; ++i) sorted[i]->setSelected(selected[order[i]]);
    // NoUpdate restores the focus without changing the selection just set.
    if (current) list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    return TRUE;
}

// ---- header ----

int CHeaderCtrl::GetItemCount() const {
    ListView* list = ListOfHeader(m_hWnd);
    // -1 when the handle is not the header of a list.
    return list ? list->columns : -1;
}

BOOL CHeaderCtrl::GetItem(int nPos, HDITEM* item) const {
    ListView* list = ListOfHeader(m_hWnd);
    if (!list || !item || nPos < 0 || nPos >= list->columns) return FALSE;
    // The whole stored format is returned, not just the justification bits that GetColumnFormat
    // gives.
    if (item->mask & HDI_FORMAT) item->fmt = list->formats[nPos];
    if (item->mask & HDI_WIDTH) item->cxy = list->ToProgram(list->columnWidth(nPos));
    if ((item->mask & HDI_TEXT) && item->pszText && item->cchTextMax > 0) {
        const CString text = FromQt(list->headerItem()->text(nPos));
        // Cut at a character boundary so that the buffer never ends in half a character.
        int length = 0;
        while (length < text.GetLength()) {
            // The step is at least 1 so that the loop always advances, even on a byte that starts
            // no valid character.
            const int step = static_cast<int>(std::max<size_t>(
                1, MbCharLength(text.GetString() + length, text.GetLength() - length)));
            // With cchTextMax 4 and the text "ab" followed by a 2-byte character, the loop stops
            // at length 2, leaving "ab" and the terminator.
            if (length + step > item->cchTextMax - 1) break;
            length += step;
        }
        std::memcpy(item->pszText, text.GetString(), static_cast<size_t>(length));
        item->pszText[length] = '\0';
    }
    return TRUE;
}

BOOL CHeaderCtrl::SetItem(int nPos, HDITEM* item) {
    ListView* list = ListOfHeader(m_hWnd);
    if (!list || !item || nPos < 0 || nPos >= list->columns) return FALSE;
    // Stored as given; HDF_OWNERDRAW here makes the header's paintSection send WM_DRAWITEM instead
    // of drawing the item itself.
    if (item->mask & HDI_FORMAT) list->formats[nPos] = item->fmt;
    if (item->mask & HDI_WIDTH) list->setColumnWidth(nPos, list->ToScreen(item->cxy));
    if ((item->mask & HDI_TEXT) && item->pszText)
        list->headerItem()->setText(nPos, ToQt(item->pszText));
    list->header->viewport()->update();
    return TRUE;
}

BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The header's owner drawing sends WM_DRAWITEM to the list, which hands it back here to
    // DrawItem; every other message goes the usual CWnd way.
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
}
