// Everything platform/base offers.
#pragma once

#include "platform/base/cstring.h"
#include "platform/base/file.h"
#include "platform/base/mbstring.h"
#include "platform/base/msgbox.h"
#include "platform/base/wintypes.h"
