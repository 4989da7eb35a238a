// Text functions of the system code page: the locale's multibyte encoding (LC_CTYPE).
//
// Searches step through whole characters (mbrlen), never bytes: in a double-byte code page the
// trail byte of a character may equal '\\' or '/', and such a byte is no separator. A byte that
// the locale cannot decode counts as a character of its own.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/wintypes.h"

// Sets LC_CTYPE from the environment and falls back to C.UTF-8 when that is not UTF-8, so that
// every program of ours sees file names the same way. Returns the code set in force.
const char* InitSystemCodePage();

// Bytes of the character that starts at text (1 for an undecodable byte); 0 when length is 0.
std::size_t MbCharLength(const char* text, std::size_t length);

// Index-based searches used by CString and the path routines; -1 when not found.
int MbFindChar(std::string_view text, char ch, int start = 0);
int MbReverseFindChar(std::string_view text, char ch);
int MbFindText(std::string_view text, std::string_view sub, int start = 0);

// The C library's multibyte functions of the same names. A character c above 0xFF is a
// double-byte character given as lead << 8 | trail (and likewise for longer ones).
int _mbscmp(const unsigned char* a, const unsigned char* b);
const unsigned char* _mbschr(const unsigned char* text, unsigned int c);
const unsigned char* _mbsrchr(const unsigned char* text, unsigned int c);
const unsigned char* _mbsstr(const unsigned char* text, const unsigned char* sub);
const unsigned char* _mbsinc(const unsigned char* text);
std::size_t _mbslen(const unsigned char* text);  // in characters

// Numbers as the C library reads them (leading white space, a sign, digits up to the first
// other character; no digits gives 0). _ttoi saturates at INT_MIN/INT_MAX instead of being
// undefined on overflow, so a caller can refuse a number that does not fit.
int _ttoi(const char* text);
double _tcstod(const char* text, char** end);

// Code page conversion.
inline constexpr UINT CP_ACP = 0;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// Decodes text of the code page into UTF-16. A byte the locale cannot decode becomes the lone
// surrogate U+DC00 + byte, so that any file name survives the way to UTF-16 and back.
// multiByteLength -1 means up to and including the terminator. With wideLength 0 the function
// returns the number of UTF-16 units needed; otherwise the number written, or 0 when the buffer
// is too small, the code page is not CP_ACP, or (with MB_ERR_INVALID_CHARS) a byte is invalid.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int multiByteLength,
                        WCHAR* wide, int wideLength);

// Encodes UTF-16 into the code page. A lone surrogate U+DC80..U+DCFF becomes its byte again;
// a character the code page cannot hold becomes defaultChar ("?" when null) and sets
// *usedDefaultChar. Lengths and result as for MultiByteToWideChar.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideLength,
                        char* multiByte, int multiByteLength, const char* defaultChar,
                        BOOL* usedDefaultChar);
