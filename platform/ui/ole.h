// OLE start-up on the window thread. Nothing of OLE needs setting up here; kept so that the
// start-up reads as the platform's.
#pragma once

#include "platform/ui/types.h"

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline HRESULT OleInitialize(void*) {
    return S_OK;
}
