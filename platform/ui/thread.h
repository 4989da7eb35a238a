// Threads. A worker reaches windows only through SendMessage/PostMessage (wnd.h).
#pragma once

#include <cstddef>

#include "platform/ui/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Starts proc(parameter) on a new thread at once (the thread is never waited for unless someone
// asks). The handle stays valid until CloseHandle; null when no thread could be made. An
// exception escaping proc ends the thread with exit code 0xFFFFFFFF instead of the process.
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE proc,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
// Waits until the thread has returned or the time is up (milliseconds or INFINITE).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// WaitForSingleObject for the window thread: what other threads send or post to it (messages,
// questions) is handled while it waits, so a worker that needs the window can still finish.
// On any other thread it is WaitForSingleObject.
DWORD MsgWaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode);
BOOL CloseHandle(HANDLE handle);
