// The application's resources: dialogs 100, 102, 129, string 101, icons 128 and 131, version.
#pragma once

#include "platform/ui/resource.h"
#include "res/resource.h"

const ResourceModule& PictavoResources();
