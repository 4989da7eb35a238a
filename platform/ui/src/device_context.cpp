// Device contexts over QPainter: the drawing calls of CDC, the context of a window's paint
// handler, and the context a control prepares for owner drawing.
#include "platform/ui/src/device_context.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "platform/ui/src/icon.h"
#include "platform/ui/src/text.h"
#include "platform/ui/src/window_table.h"

namespace {

QColor ToQColor(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// RECT's right and bottom are exclusive, so {10, 20, 30, 25} becomes a 20×5 QRect at (10, 20)
// whose right() is 29.
QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Every drawing call checks this: it needs a painter that has begun. Setters such as SetTextColor
// need only the context.
bool Active(HDC dc) {
    return dc && dc->painter && dc->painter->isActive();
}

}  // namespace

// The painter stays the caller's and must outlive the context. The pen points at the context's own
// stock pen, so it is valid for exactly as long as the context is.
std::unique_ptr<HDC__> MakeControlContext(QPainter* painter, QWidget* widget) {
    auto dc = std::make_unique<HDC__>();
    dc->painter = painter;
    dc->widget = widget;
    if (widget) painter->setFont(widget->font());
    dc->textColor = GetSysColor(COLOR_BTNTEXT);
    dc->backColor = GetSysColor(COLOR_3DFACE);
    dc->backMode = TRANSPARENT;
    dc->pen = &dc->stockPen;
    return dc;
}

// Only contexts the CDC made itself (as CPaintDC does) are deleted; attached ones stay with
// whoever passed them.
CDC::~CDC() {
    if (m_owned) delete m_hDC;
}

// Refuses a null handle, or a second one while one is held.
BOOL CDC::Attach(HDC hDC) {
    if (m_hDC || !hDC) return FALSE;
    m_hDC = hDC;
    m_owned = false;
    return TRUE;
}

// The handle goes back to the caller, and this CDC will no longer delete it.
HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    m_owned = false;
    return dc;
}

// The context's own fields and the painter's state are pushed together, so RestoreDC can pop them
// in step. Returns the new depth (1 for the first save), or 0 when nothing can be drawn.
int CDC::SaveDC() {
    if (!Active(m_hDC)) return 0;
    m_hDC->saved.push_back(
        {m_hDC->position, m_hDC->textColor, m_hDC->backColor, m_hDC->backMode, m_hDC->pen});
    m_hDC->painter->save();
    return static_cast<int>(m_hDC->saved.size());
}

BOOL CDC::RestoreDC(int nSaved) {
    if (!Active(m_hDC)) return FALSE;
    const int depth = static_cast<int>(m_hDC->saved.size());
    // A negative level counts back from the top: at depth 3, -1 gives 3 and -3 gives 1. Every
    // entry at or above the level is popped, so level 2 of 3 pops two and leaves one.
    const int level = nSaved < 0 ? depth + 1 + nSaved : nSaved;
    if (level < 1 || level > depth) return FALSE;
    while (static_cast<int>(m_hDC->saved.size()) >= level) {
        const HDC__::Saved s = m_hDC->saved.back();
        m_hDC->saved.pop_back();
        m_hDC->position = s.position;
        m_hDC->textColor = s.textColor;
        m_hDC->backColor = s.backColor;
        m_hDC->backMode = s.backMode;
        m_hDC->pen = s.pen;
        m_hDC->painter->restore();
    }
    return TRUE;
}

int CDC::SelectClipRgn(CRgn* rgn) {
    if (!Active(m_hDC)) return 0;
    if (!rgn || !rgn->IsValid()) {
        m_hDC->painter->setClipping(false);
        return 2;  // SIMPLEREGION: the whole surface
    }
    const QRect rect = ToQRect(rgn->m_rect);
    m_hDC->painter->setClipRect(rect, Qt::ReplaceClip);
    // Win32 region codes: 1 (NULLREGION) for an empty rectangle, 2 (SIMPLEREGION) otherwise.
    return rect.isEmpty() ? 1 : 2;
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) {
    if (!Active(m_hDC) || !rect || !brush || !brush->IsValid()) return;
    m_hDC->painter->fillRect(ToQRect(*rect), ToQColor(brush->m_color));
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    if (!Active(m_hDC) || !rect) return;
    m_hDC->painter->fillRect(ToQRect(*rect), ToQColor(color));
}

int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
    return DrawText(text.GetString(), text.GetLength(), rect, format);
}

int CDC::DrawText(const char* text, int count, LPRECT rect, UINT format) {
    if (!Active(m_hDC) || !rect || !text) return 0;
    QPainter* p = m_hDC->painter;
    // A negative count means the text runs to its terminating zero.
    QString s = count < 0 ? ToQt(text) : ToQt(text, count);
    if (!(format & DT_NOPREFIX)) s = StripPrefix(s);
    const QFontMetrics metrics(p->font());
    const QRect r = ToQRect(*rect);
    const bool single = (format & DT_SINGLELINE) != 0;
    // A single line must not break, so line breaks become spaces.
    if (single) s.replace(u'\n', u' ').remove(u'\r');
    // The text is elided only when it is too wide, and a negative width is clamped to 0.
    if ((format & DT_END_ELLIPSIS) && metrics.horizontalAdvance(s) > r.width())
        s = metrics.elidedText(s, Qt::ElideRight, std::max(r.width(), 0));

    // Center wins over right when both are set.
    int flags = (format & DT_CENTER)  ? Qt::AlignHCenter
                : (format & DT_RIGHT) ? Qt::AlignRight
                                      : Qt::AlignLeft;
    // Vertical alignment applies only to a single line; several lines always start at the top.
    if (single)
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
    else
        flags |= Qt::AlignTop;
    if (!single && (format & DT_WORDBREAK)) flags |= Qt::TextWordWrap;
    if (single) flags |= Qt::TextSingleLine;

    // A single line is measured in a very wide box, so its natural width is not cut to r. Several
    // lines are measured in r itself, so they wrap as they will be drawn.
    const QRect needed = metrics.boundingRect(
        single ? QRect(r.left(), r.top(), 1 << 20, metrics.height()) : r, flags, s);
    // Only right and bottom change; nothing is drawn.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + needed.width();
        rect->bottom = rect->top + needed.height();
        return needed.height();
    }
    p->save();
    // The clip is narrowed inside save/restore, so the caller's clip returns afterwards.
    if (!(format & DT_NOCLIP)) p->setClipRect(r, Qt::IntersectClip);
    // Only the part of the text's box that lies inside r is filled.
    if (m_hDC->backMode == OPAQUE) p->fillRect(needed.intersected(r), ToQColor(m_hDC->backColor));
    p->setPen(ToQColor(m_hDC->textColor));
    p->drawText(r, flags, s);
    p->restore();
    return needed.height();
}

CPoint CDC::MoveTo(int x, int y) {
    if (!m_hDC) return {};
    const CPoint previous(m_hDC->position.x(), m_hDC->position.y());
    m_hDC->position = QPoint(x, y);
    return previous;
}

// The position moves even when nothing is drawn, for example with a missing or non-solid pen.
BOOL CDC::LineTo(int x, int y) {
    if (!Active(m_hDC)) return FALSE;
    const QPoint from = m_hDC->position;
    m_hDC->position = QPoint(x, y);
    const CPen* pen = m_hDC->pen;
    if (!pen || pen->m_style != PS_SOLID) return TRUE;
    QPainter* p = m_hDC->painter;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    if (pen->m_width > 1) {
        // Flat caps keep a wide line from reaching past its end points.
        p->setPen(QPen(ToQColor(pen->m_color), pen->m_width, Qt::SolidLine, Qt::FlatCap));
        p->drawLine(from, QPoint(x, y));
    } else {
        // One-pixel lines step from the start point and stop before the end point.
        p->setPen(QPen(ToQColor(pen->m_color), 1));
        // Bresenham's stepping: from (0,0) to (3,1) it draws (0,0), (1,0) and (2,1), then stops at
        // (3,1) without drawing it.
        int x0 = from.x(), y0 = from.y();
        const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
        const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
        int err = dx + dy;
        while (!(x0 == x && y0 == y)) {
            p->drawPoint(x0, y0);
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    p->restore();
    return TRUE;
}

CPen* CDC::SelectObject(CPen* pen) {
    // A null pen changes nothing and returns null. The previous pen returned may be the stock pen.
    if (!m_hDC || !pen) return nullptr;
    CPen* previous = m_hDC->pen;
    m_hDC->pen = pen;
    return previous;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (!Active(m_hDC) || !icon) return FALSE;
    // The icon is drawn at its pixmap's own size.
    m_hDC->painter->drawPixmap(x, y, icon->pixmap);
    return TRUE;
}

COLORREF CDC::SetTextColor(COLORREF color) {
    if (!m_hDC) return 0;
    const COLORREF previous = m_hDC->textColor;
    m_hDC->textColor = color;
    return previous;
}

COLORREF CDC::GetTextColor() const {
    return m_hDC ? m_hDC->textColor : 0;
}

int CDC::SetBkMode(int mode) {
    if (!m_hDC) return 0;
    const int previous = m_hDC->backMode;
    // Of the calls here, only DrawText reads the mode, filling behind the text when it is OPAQUE.
    m_hDC->backMode = mode;
    return previous;
}

CPaintDC::CPaintDC(CWnd* wnd) {
    QWidget* widget = wnd ? WidgetOf(wnd->m_hWnd) : nullptr;
    auto dc = std::make_unique<HDC__>();
    dc->widget = widget;
    dc->pen = &dc->stockPen;
    // Painting is possible only inside the window's paint event; elsewhere the context stays
    // inactive and draws nothing, like a device context without an invalid region.
    if (widget && widget->paintingActive() == false && widget->isVisible()) {
        // The context owns this painter. Deleting the context ends it, and if begin fails the
        // painter stays null and the context stays inactive.
        dc->ownPainter = std::make_unique<QPainter>();
        if (dc->ownPainter->begin(widget)) {
            dc->painter = dc->ownPainter.get();
            dc->painter->setFont(widget->font());
        }
    }
    dc->textColor = GetSysColor(COLOR_WINDOWTEXT);
    dc->backColor = GetSysColor(COLOR_3DFACE);
    m_hDC = dc.release();
    m_owned = true;
}

CPaintDC::~CPaintDC() = default;

void EraseIconBackground(HDC dc, QWidget* widget) {
    if (!dc || !dc->painter || !dc->painter->isActive() || !widget) return;
    // The whole widget is filled with its palette's window color, not only the icon's area.
    dc->painter->fillRect(widget->rect(), widget->palette().color(QPalette::Window));
}
