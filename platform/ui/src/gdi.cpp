// GDI objects, system colours and metrics: what drawing needs before any window exists.
#include "platform/ui/gdi.h"

#include <QApplication>
#include <QPalette>

namespace {

// Copies only the red, green and blue channels; the colour's alpha is dropped.
COLORREF FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

}  // namespace

// Without an application object a default-constructed palette stands in, so the call works before
// any window exists; an index not listed returns 0.
DWORD GetSysColor(int index) {
    const QPalette palette = QApplication::instance() ? QApplication::palette() : QPalette();
    switch (index) {
        case COLOR_WINDOW:
            return FromQColor(palette.color(QPalette::Base));
        case COLOR_WINDOWTEXT:
            return FromQColor(palette.color(QPalette::Text));
        case COLOR_HIGHLIGHT:
            return FromQColor(palette.color(QPalette::Highlight));
        case COLOR_HIGHLIGHTTEXT:
            return FromQColor(palette.color(QPalette::HighlightedText));
        case COLOR_3DFACE:
            return FromQColor(palette.color(QPalette::Button));
        case COLOR_3DSHADOW:
            return FromQColor(palette.color(QPalette::Dark));
        case COLOR_GRAYTEXT:
            // Unlike the other entries, this one reads the disabled colour group, which is where
            // the palette keeps greyed text.
            return FromQColor(palette.color(QPalette::Disabled, QPalette::Text));
        case COLOR_BTNTEXT:
            return FromQColor(palette.color(QPalette::ButtonText));
        case COLOR_3DHILIGHT:
            return FromQColor(palette.color(QPalette::Light));
        case COLOR_3DDKSHADOW:
            return FromQColor(palette.color(QPalette::Shadow));
        case COLOR_3DLIGHT:
            return FromQColor(palette.color(QPalette::Midlight));
        default:
            return 0;
    }
}

// These are fixed sizes, not read from the desktop; icon.cpp takes SM_CXICON as the size each
// loaded icon is scaled to, and any other index returns 0.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

// Only clears the flag; the return value says whether the object had been created, so a second
// call returns FALSE.
BOOL CGdiObject::DeleteObject() {
    const BOOL was = m_valid;
    m_valid = false;
    return was;
}

// Only records the values, so it never fails.
BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    m_style = style;
    m_width = width;
    m_color = color;
    m_valid = true;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
    m_color = color;
    m_valid = true;
    return TRUE;
}

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
    m_rect = RECT{left, top, right, bottom};
    m_valid = true;
    return TRUE;
}

// A null rectangle fails and leaves the region as it was.
BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : FALSE;
}
