// The sort header's drawing. All drawing objects live for one DrawItem call only.
#include "listview/sortheaderctrl.h"

#include "platform/ui/gdi.h"

// No column is the sort column at first, so DrawItem puts no triangle on any item until sortColumn
// is set.
CSortHeaderCtrl::CSortHeaderCtrl() : sortColumn(-1), sortAscending(1) {}

CSortHeaderCtrl::~CSortHeaderCtrl() = default;

void CSortHeaderCtrl::MarkSortColumn() {
    HDITEM item;
    item.mask = HDI_FORMAT;
    // GetItem fails while sortColumn is -1 or past the last item; then the format is left alone
    // and nothing is repainted.
    if (!GetItem(sortColumn, &item)) return;
    item.fmt |= HDF_OWNERDRAW;
    SetItem(sortColumn, &item);
    Invalidate(TRUE);
}

void CSortHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (!lpDrawItemStruct) return;
    CDC dc;
    dc.Attach(lpDrawItemStruct->hDC);
    // Clip region and pens are undone by RestoreDC at the end, and Detach hands the context back
    // to its owner without releasing it.
    const int saved = dc.SaveDC();
    const RECT r = lpDrawItemStruct->rcItem;

    CRgn region;
    region.CreateRectRgnIndirect(&r);
    dc.SelectClipRgn(&region);  // the context keeps its own copy
    region.DeleteObject();

    CBrush face(GetSysColor(COLOR_3DFACE));
    dc.FillRect(&r, &face);

    char text[256] = {};
    HDITEM item;
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = text;
    // One less than the buffer, so the zeroed last byte always ends the text.
    item.cchTextMax = 255;
    GetItem(static_cast<int>(lpDrawItemStruct->itemID), &item);

    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;
    if (item.fmt & HDF_CENTER)
        format |= DT_CENTER;
    else if (item.fmt & HDF_RIGHT)
        format |= DT_RIGHT;
    else
        format |= DT_LEFT;

    RECT t = r;
    // Pressed: the text moves as a pushed button's does; the triangle stays.
    if (lpDrawItemStruct->itemState == ODS_SELECTED) {
        t.left += 1;
        t.top += 2;
        t.right += 1;
    }
    // Everything scales with a quarter of the item's height. At height 20, o is 5: the text is
    // inset 5 at each side, the sort column's text ends 15 further left, and the triangle spans
    // right-15 to right-5.
    const int o = (r.bottom - r.top) / 4;
    const bool isSortColumn = static_cast<int>(lpDrawItemStruct->itemID) == sortColumn;
    if (isSortColumn) t.right -= 3 * o;
    t.left += o;
    t.right -= o;
    // A narrow item can leave the text rectangle empty or inverted; then no text is drawn.
    if (t.left < t.right) dc.DrawText(text, -1, &t, format);

    if (isSortColumn) {
        CPen light(PS_SOLID, 1, GetSysColor(COLOR_3DHILIGHT));
        CPen dark(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
        CPen* previous = dc.SelectObject(&light);
        const int right = r.right;
        const int bottom = r.bottom;
        // Ascending puts the apex at the top: the light pen draws the right edge and the base, the
        // dark pen the left edge, for a bevelled look. Descending mirrors this with the apex at
        // the bottom.
        if (sortAscending) {
            dc.MoveTo(right - 2 * o, o);
            dc.LineTo(right - o, bottom - o - 1);
            dc.LineTo(right - 3 * o - 2, bottom - o - 1);
            dc.SelectObject(&dark);
            dc.MoveTo(right - 3 * o - 1, bottom - o - 1);
            dc.LineTo(right - 2 * o, o - 1);
        } else {
            dc.MoveTo(right - o - 1, o);
            dc.LineTo(right - 2 * o - 1, bottom - o);
            dc.SelectObject(&dark);
            dc.MoveTo(right - 2 * o - 2, bottom - o);
            dc.LineTo(right - 3 * o - 1, o);
            dc.LineTo(right - o - 1, o);
        }
        // The previous pen goes back first, so neither pen is still selected when it is deleted.
        dc.SelectObject(previous);
        light.DeleteObject();
        dark.DeleteObject();
    }

    dc.RestoreDC(saved);
    dc.Detach();
}
