// MessageBox: the one seam through which a user is asked something.
//
// The program that has a user installs the handler that shows the box (the window program a
// dialog, pictavo-convert a terminal prompt, a test a recorder). MessageBox may be called from
// any thread; calls are not serialised here, the handler decides.
#pragma once

#include <functional>

#include "platform/base/wintypes.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// What a message box of this type answers when the user closes it without choosing: Cancel
// (No, Abort) where the box offers it, else OK.
int MessageBoxCloseAnswer(UINT type);

// owner may be null (a box of a worker thread has none); text and caption are in the code page.
using MessageBoxHandler =
    std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;

// Installs handler and returns the one it replaces. With no handler, MessageBox answers as a
// user who closes the box would: Cancel (or No, Abort) where the box offers it, else OK.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
