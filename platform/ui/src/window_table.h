// Handles and what stands behind them. Windows are made, used and destroyed on the window
// thread only; IsWindow may be asked from any thread. The table only keeps records: it sends no
// message and calls into no window object.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/resource.h"
#include "platform/ui/wnd.h"

struct WindowRecord {
    HWND handle = nullptr;
    QPointer<QWidget> widget;
    CWnd* wnd = nullptr;            // the object attached by the program, if any
    std::unique_ptr<CWnd> standIn;  // answers for the window while nothing is attached
    HWND parent = nullptr;          // parent of a control, owner of a dialog
    int id = 0;
    ControlClass kind = ControlClass::Static;
    bool isDialog = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::vector<HWND> children;  // in creation (tab) order
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
};

class WindowTable {
public:
    // Gives widget a handle. standIn answers for it until a program object is attached.
    static HWND Register(QWidget* widget, HWND parent, int id, std::unique_ptr<CWnd> standIn);
    static WindowRecord* Find(HWND handle);
    static bool Exists(HWND handle);  // any thread
    // The attached object, else the stand-in; null for a handle that names no window.
    static CWnd* Target(HWND handle);
    // The handle of widget or of the nearest ancestor that has one.
    static HWND HandleOf(const QWidget* widget);
    // The window and its descendants, the window first, each before its children.
    static std::vector<HWND> Subtree(HWND handle);
    // Takes the windows of a Subtree out of the table, and its first window out of its parent's
    // children; their records in that order, none when the first window is no longer there.
    static std::vector<std::unique_ptr<WindowRecord>> Remove(const std::vector<HWND>& subtree);
};

QWidget* WidgetOf(HWND handle);
template <typename W>
W* WidgetAs(HWND handle) {
    return dynamic_cast<W*>(WidgetOf(handle));
}
