// File system queries of the platform.
#pragma once

#include "platform/base/wintypes.h"

// True when a file, folder or any other entry (a dangling symbolic link included) is named path.
// Works for paths of any length, also beyond PATH_MAX.
BOOL PathFileExists(const char* path);
