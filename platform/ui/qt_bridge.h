// For code that must reach the Qt widget behind a window (tests, screenshots).
#pragma once

#include "platform/ui/types.h"

class QWidget;

QWidget* WidgetFromHandle(HWND handle);  // null for a handle that names no window
HWND HandleFromWidget(const QWidget* widget);
