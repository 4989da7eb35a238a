// Painting a window: CPaintDC and the default erasing of a minimised window's background.
#include <QWidget>

#include "platform/ui/gdi.h"
#include "platform/ui/src/gdi_context.h"
#include "platform/ui/src/widgets.h"

CPaintDC::CPaintDC(CWnd* wnd) {
    QWidget* widget = wnd ? WidgetOf(wnd->m_hWnd) : nullptr;
    auto dc = std::make_unique<HDC__>();
    dc->widget = widget;
    dc->pen = &dc->stockPen;
    // Painting is possible only inside the window's paint event; elsewhere the context stays
    // inactive and draws nothing, like a device context without an invalid region.
    if (widget && widget->paintingActive() == false && widget->isVisible()) {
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
    dc->painter->fillRect(widget->rect(), widget->palette().color(QPalette::Window));
}
