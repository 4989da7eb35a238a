// CListCtrl (report view) and CHeaderCtrl (its header, with owner-drawn items).
#pragma once

#include "platform/ui/wnd.h"

inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
inline constexpr int LVCFMT_JUSTIFYMASK = 0x0003;

inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;

inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;

inline constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

inline constexpr UINT LVN_FIRST = 0u - 100u;
inline constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;  // the clicked column for LVN_COLUMNCLICK
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};
using LPNMLISTVIEW = NMLISTVIEW*;

// Comparison callback of SortItems: the item data of two rows and the caller's value.
using PFNLVCOMPARE = int (*)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

// Header items.
inline constexpr UINT HDI_WIDTH = 0x0001;
inline constexpr UINT HDI_TEXT = 0x0002;
inline constexpr UINT HDI_FORMAT = 0x0004;
inline constexpr int HDF_LEFT = 0x0000;
inline constexpr int HDF_RIGHT = 0x0001;
inline constexpr int HDF_CENTER = 0x0002;
inline constexpr int HDF_JUSTIFYMASK = 0x0003;
inline constexpr int HDF_OWNERDRAW = 0x8000;
inline constexpr int HDF_STRING = 0x4000;

struct HDITEM {
    UINT mask = 0;
    int cxy = 0;
    char* pszText = nullptr;  // buffer of cchTextMax bytes for reading, the text for writing
    int cchTextMax = 0;
    int fmt = 0;
};
using LPHDITEM = HDITEM*;

class CHeaderCtrl : public CWnd {
public:
    int GetItemCount() const;
    BOOL GetItem(int nPos, HDITEM* pHeaderItem) const;
    BOOL SetItem(int nPos, HDITEM* pHeaderItem);
    // Called for each item whose format has HDF_OWNERDRAW, while the header paints.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {}

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CListCtrl : public CWnd {
public:
    // Columns.
    int InsertColumn(int nCol, const char* heading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    BOOL DeleteColumn(int nCol);
    int GetColumnWidth(int nCol) const;
    int GetColumnFormat(int nCol) const;  // LVCFMT_xxx, or -1
    CHeaderCtrl* GetHeaderCtrl() const;

    // Rows. Indexes outside the list fail: -1 or FALSE, an empty text.
    int GetItemCount() const;
    int InsertItem(int nItem, const char* text);  // an index past the end appends
    BOOL SetItemText(int nItem, int nSubItem, const char* text);
    CString GetItemText(int nItem, int nSubItem) const;
    // The text shown when the pointer rests on the row (any of its cells); empty: none.
    BOOL SetItemToolTip(int nItem, const char* text);
    CString GetItemToolTip(int nItem) const;
    BOOL SetItemData(int nItem, DWORD_PTR data);
    DWORD_PTR GetItemData(int nItem) const;
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();

    // Selection.
    int GetNextItem(int nItem, int nFlags) const;  // after nItem (-1: from the start)
    UINT GetItemState(int nItem, UINT nMask) const;
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetSelectedCount() const;

    DWORD GetExtendedStyle() const;
    DWORD SetExtendedStyle(DWORD dwNewStyle);  // returns the previous style

    // Orders the rows by pfnCompare on their item data; the rows keep their data, texts and
    // selection. Any comparison (even an inconsistent one) gives some order and never fails.
    BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData);
};
