// The Windows scalar and pointer types that the application's code is written in.
// Kept identical to the aliases in platform/imaging/imaging.h, so both headers may be included
// together (an alias may be declared again when it names the same type).
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using WCHAR = char16_t;
using CHAR = char;
using TCHAR = char;  // the application is built for the multibyte code page
using INT_PTR = std::intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// A window handle. Only the window framework knows what stands behind it.
struct HWND__;
using HWND = HWND__*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
