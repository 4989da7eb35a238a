// What a device-context handle stands for: a QPainter and the platform's drawing state.
#pragma once

#include <QPainter>
#include <memory>
#include <vector>

#include "platform/ui/gdi.h"

struct HDC__ {
    QPainter* painter = nullptr;
    std::unique_ptr<QPainter> ownPainter;
    QWidget* widget = nullptr;
    QPoint position;
    COLORREF textColor = 0;
    COLORREF backColor = 0xFFFFFF;
    int backMode = OPAQUE;
    CPen* pen = nullptr;  // the selected pen; stockPen until the program selects one
    CPen stockPen{PS_SOLID, 1, 0};
    struct Saved {
        QPoint position;
        COLORREF textColor;
        COLORREF backColor;
        int backMode;
        CPen* pen;
    };
    std::vector<Saved> saved;
};

// A context over painter, prepared as a control prepares it for owner drawing: the widget's font,
// its button-text colour, transparent background.
std::unique_ptr<HDC__> MakeControlContext(QPainter* painter, QWidget* widget);
// The default erasing of a minimised window's background (WM_ICONERASEBKGND).
void EraseIconBackground(HDC dc, QWidget* widget);
