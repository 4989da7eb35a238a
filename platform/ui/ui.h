// Everything the window framework offers.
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
