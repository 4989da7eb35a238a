// Everything the window framework offers.
//
// Inside (src/), the files use each other one way, bottom to top:
//   foundations     text conversion, the window-thread queue, threads, the prompts seam,
//                   resources, GDI objects, icons: nothing here knows a window
//   handle table    window_table: handles, their widgets and objects; sends nothing
//   delivery        dispatch: a message to the window's object, on the window thread
//   widgets         device contexts, the list's Qt widgets, a window's text and style bits
//   window objects  CMenu, CWnd, the controls, the dialog's Qt window
//   dialogs         the template builder, the desktop's prompts, CWinApp, CDialog, the shell
// A lower file never calls a higher one; a message reaches a window object only through its
// virtual WindowProc. The order of the files is in CMakeLists.txt, and the test ui_layering
// checks it on the objects' symbols and on the includes.
#pragma once

#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/ole.h"
#include "platform/ui/prompts.h"
#include "platform/ui/resource.h"
#include "platform/ui/shell.h"
#include "platform/ui/thread.h"
#include "platform/ui/wnd.h"
