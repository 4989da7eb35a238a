// The icons, embedded from the PNG files next to this header (generated at build time).
#pragma once

#include <span>

#include "platform/ui/resource.h"

std::span<const IconResource> PictavoIcons();
