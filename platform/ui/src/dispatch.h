// Message delivery: a message reaches the object of its window (the attached one, else the
// stand-in) and runs through its message map, always on the window thread.
#pragma once

#include "platform/ui/types.h"

// Dispatches to the window's object on the window thread; 0 when the window is gone.
LRESULT DispatchMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// The same from inside a Qt event: an exception must not cross Qt's event loop, so it is reported
// to the user in a message box and the program goes on.
LRESULT DeliverFromEvent(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// A control tells its parent: WM_COMMAND with the control's id and this code.
void NotifyParent(HWND control, UINT code);
