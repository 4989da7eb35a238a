// OLE on the window thread: its start-up, which has nothing to set up here and is kept so that the
// start-up reads as the platform's, and the automation date parser.
#pragma once

#include "platform/ui/types.h"

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline HRESULT OleInitialize(void*) {
    return S_OK;
}

// An automation date: days since 30 December 1899, the time of day as the fraction.
using DATE = double;
using LCID = DWORD;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Reads text as a date, a time, or both, as a user of the locale writes them (what is accepted:
// platform/ui/dateparse.h). Both default locales are the user's own, read once. S_OK with *date
// set; DISP_E_TYPEMISMATCH when text is no date; E_INVALIDARG for a null argument or another
// locale. flags are accepted and ignored.
HRESULT VarDateFromStr(const WCHAR* text, LCID lcid, ULONG flags, DATE* date);
