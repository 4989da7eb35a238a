// What an icon handle stands for, and the window icon made of a window's icons.
#pragma once

#include <QIcon>
#include <QPixmap>

#include "platform/ui/types.h"

struct HICON__ {
    QIcon icon;      // every size the resource has
    QPixmap pixmap;  // at the default icon size (SM_CXICON)
};

// The window icon made of a window's big and small icons (either may be null).
QIcon CombinedIcon(HICON big, HICON small);
