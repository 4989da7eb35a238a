// Columns from a column spec string, and rows whose records stay in step with the control.
#include "listview/sortlistctrl.h"

#include "platform/base/mbstring.h"

BEGIN_MESSAGE_MAP(CSortListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSortListCtrl::CSortListCtrl() = default;

CSortListCtrl::~CSortListCtrl() = default;

void CSortListCtrl::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    // Only a header that already has a window can be subclassed, which routes its owner-drawn
    // items to CSortHeaderCtrl::DrawItem.
    if (CHeaderCtrl* header = GetHeaderCtrl(); header && header->m_hWnd)
        m_header.SubclassWindow(header->m_hWnd);
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

int CSortListCtrl::GetColumnCount() const {
    // m_header has a window only after subclassing; until then the control's own header is asked,
    // and 0 is returned when there is none.
    if (m_header.m_hWnd) return m_header.GetItemCount();
    const CHeaderCtrl* header = GetHeaderCtrl();
    return header ? header->GetItemCount() : 0;
}

BOOL CSortListCtrl::SetHeadings(const CString& spec) {
    const std::string_view text = spec.View();
    const int length = static_cast<int>(text.size());
    int start = 0;
    for (;;) {
        // Separators are searched by characters, so a double-byte character is never split.
        const int semicolon = start < length ? MbFindChar(text, ';', start) : -1;
        const int end = semicolon < 0 ? length : semicolon;
        const CString entry = start < length ? spec.Mid(start, end - start) : CString();
        if (entry.IsEmpty()) return TRUE;
        const int comma = entry.Find(',');
        if (comma < 0) return TRUE;
        const CString heading = entry.Left(comma);
        int format = LVCFMT_LEFT;
        int widthStart = comma + 1;
        // "Size,2,60" gives alignment 2 (right) and width 60. "Name,120" has no second comma, so
        // the text after the first comma is the width. "Name," leaves no width text, and the width
        // becomes 1.
        if (comma != entry.GetLength() - 1) {
            if (const int second = entry.Find(',', comma + 1); second >= 0) {
                const int align = _ttoi(entry.Mid(comma + 1, second - comma - 1));
                if (align == 1) format = LVCFMT_CENTER;
                if (align == 2) format = LVCFMT_RIGHT;
                widthStart = second + 1;
            }
        }
        int width = _ttoi(entry.Mid(widthStart));
        if (width < 1) width = 1;
        // Each column is appended after the current ones, so the columns follow the spec's order.
        // Columns added before a refusal stay in place.
        if (AddColumn(GetColumnCount(), heading, format, width, -1) == -1) return FALSE;
        if (semicolon < 0) return TRUE;
        start = semicolon + 1;
    }
}

int CSortListCtrl::AddColumn(int nCol, const char* heading, int nFormat, int nWidth, int nSubItem) {
    const int index = InsertColumn(nCol, heading, nFormat, nWidth, nSubItem);
    if (index > -1) {
        // Every existing record is resized and refilled from the control, so it again holds one
        // text per column.
        for (int row = 0; row < GetItemCount(); ++row) ReloadRowRecord(row);
    }
    return index;
}

int CSortListCtrl::AddItem(int nRow, std::initializer_list<const char*> texts) {
    const char* const* given = texts.begin();
    const size_t count = texts.size();
    // Past the given texts, or for a null entry, the text is empty.
    auto textAt = [&](size_t i) -> const char* { return i < count && given[i] ? given[i] : ""; };

    const int index = InsertItem(nRow, textAt(0));
    if (index < 0) return index;
    const int columns = GetColumnCount();
    CStringArray collected;
    collected.Add(textAt(0));
    for (int c = 1; c < columns; ++c) {
        SetItemText(index, c, textAt(static_cast<size_t>(c)));
        collected.Add(textAt(static_cast<size_t>(c)));
    }
    auto record = std::make_unique<RowRecord>();
    record->SetSize(columns);
    // The record gets exactly one entry per column; with no columns it stays empty even though
    // collected holds the first text.
    for (int c = 0; c < columns && c < collected.GetSize(); ++c) record->SetAt(c, collected[c]);
    // The item data and the map key are the same address; RecordOf relies on this to recognise
    // records of ours.
    SetItemData(index, reinterpret_cast<DWORD_PTR>(record.get()));
    m_records.emplace(record.get(), std::move(record));
    return index;
}

BOOL CSortListCtrl::SetCellText(int nRow, int nCol, const char* text) {
    const char* value = text ? text : "";
    if (!SetItemText(nRow, nCol, value)) return FALSE;
    // The record changes only after the control has accepted the text, and only for a column it
    // has an entry for.
    if (RowRecord* record = RecordOf(nRow); record && nCol >= 0 && nCol < record->GetSize())
        record->SetAt(nCol, value);
    return TRUE;
}

CStringArray CSortListCtrl::GetRowTexts(int nRow) const {
    CStringArray texts;
    const int columns = GetColumnCount();
    for (int c = 0; c < columns; ++c) texts.Add(GetItemText(nRow, c));
    return texts;
}

BOOL CSortListCtrl::DeleteRow(int nRow) {
    if (nRow < 0 || nRow >= GetItemCount()) return FALSE;
    // The record is looked up before deletion, because afterwards nRow names the following row. It
    // is freed only when the control deleted the row.
    const RowRecord* record = RecordOf(nRow);
    if (!DeleteItem(nRow)) return FALSE;
    FreeRecord(record);
    return TRUE;
}

int CSortListCtrl::DeleteAllRows() {
    int deleted = 0;
    while (GetItemCount() > 0) {
        const RowRecord* record = RecordOf(0);
        // Row 0 is deleted each time. A refusal ends the loop, and the count of rows deleted so
        // far is returned.
        if (!DeleteItem(0)) break;
        FreeRecord(record);
        ++deleted;
    }
    return deleted;
}

// Asking the control for the row's state gives the same answer as walking the selection, in
// constant time rather than once per selected row.
BOOL CSortListCtrl::IsRowSelected(int nRow) const {
    return GetItemState(nRow, LVIS_SELECTED) != 0;
}

int CSortListCtrl::GetNextSelectedRow(int nAfter) const {
    // Any value below -1 is treated as -1, which searches from the first row.
    return GetNextItem(nAfter < -1 ? -1 : nAfter, LVNI_SELECTED);
}

void CSortListCtrl::SetFullRowSelect(BOOL on) {
    const DWORD style = GetExtendedStyle();
    SetExtendedStyle(on ? (style | LVS_EX_FULLROWSELECT) : (style & ~LVS_EX_FULLROWSELECT));
}

BOOL CSortListCtrl::ReloadRowRecord(int nRow) {
    if (nRow < 0 || nRow >= GetItemCount()) return FALSE;
    RowRecord* record = RecordOf(nRow);
    if (!record) return FALSE;
    const int columns = GetColumnCount();
    // SetSize trims or extends the record to the current column count before it is refilled.
    record->SetSize(columns);
    for (int c = 0; c < columns; ++c) record->SetAt(c, GetItemText(nRow, c));
    return TRUE;
}

const RowRecord* CSortListCtrl::GetRowRecord(int nRow) const {
    return RecordOf(nRow);
}

void CSortListCtrl::OnDestroy() {
    for (int row = 0; row < GetItemCount(); ++row) {
        FreeRecord(RecordOf(row));
        // Zeroing the item data leaves no row holding the address of a freed record while the base
        // class tears the control down.
        SetItemData(row, 0);
    }
    CListCtrl::OnDestroy();
}

RowRecord* CSortListCtrl::RecordOf(int nRow) const {
    if (nRow < 0 || nRow >= GetItemCount()) return nullptr;
    const auto* address = reinterpret_cast<const RowRecord*>(GetItemData(nRow));
    // Only records of ours count: item data set by anyone else is not taken for one.
    auto it = m_records.find(address);
    return it == m_records.end() ? nullptr : it->second.get();
}

void CSortListCtrl::FreeRecord(const RowRecord* record) {
    // Erasing destroys the record through its unique_ptr. A null pointer, or an address not in the
    // map, changes nothing.
    if (record) m_records.erase(record);
}
