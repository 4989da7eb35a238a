// Handles and what stands behind them. Windows are made, used and destroyed on the window
// thread only; IsWindow may be asked from any thread.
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
    std::unique_ptr<CMenu> systemMenu;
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
    // WM_DESTROY to the window, then to its children; then every object is detached and the
    // widgets are deleted.
    static void Destroy(HWND handle);
};

QWidget* WidgetOf(HWND handle);
template <typename W>
W* WidgetAs(HWND handle) {
    return dynamic_cast<W*>(WidgetOf(handle));
}

// Dispatches to the window's object on the window thread; 0 when the window is gone.
LRESULT DispatchMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// The same from inside a Qt event: exceptions are reported (RunHandler), never thrown into Qt.
LRESULT DeliverFromEvent(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// A control tells its parent: WM_COMMAND with the control's id and this code.
void NotifyParent(HWND control, UINT code);
