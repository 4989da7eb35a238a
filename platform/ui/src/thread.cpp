// Threads behind handles.
#include "platform/ui/thread.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ui/src/window_thread.h"

namespace {

struct ThreadState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    DWORD exitCode = 0;
};

// What a thread handle points to; the thread keeps its own reference to the state.
struct ThreadHandle {
    std::shared_ptr<ThreadState> state;
};

}  // namespace

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE proc, void* parameter, DWORD,
                    DWORD* threadId) {
    if (!proc) return nullptr;
    auto state = std::make_shared<ThreadState>();
    auto handle = std::make_unique<ThreadHandle>(ThreadHandle{state});
    try {
        std::thread worker([state, proc, parameter] {
            DWORD code = 0xFFFFFFFF;
            try {
                code = proc(parameter);
            } catch (...) {
                // An exception must not end the process from a worker.
            }
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->exitCode = code;
            state->finished.notify_all();
        });
        if (threadId) *threadId = static_cast<DWORD>(std::hash<std::thread::id>{}(worker.get_id()));
        worker.detach();  // nobody has to wait for it; WaitForSingleObject can
    } catch (const std::system_error&) {
        return nullptr;
    }
    return handle.release();  // owned by the caller until CloseHandle
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto* thread = static_cast<ThreadHandle*>(handle);
    if (!thread) return WAIT_FAILED;
    std::unique_lock lock(thread->state->mutex);
    const auto done = [&] { return thread->state->done; };
    if (milliseconds == INFINITE) {
        thread->state->finished.wait(lock, done);
        return WAIT_OBJECT_0;
    }
    return thread->state->finished.wait_for(lock, std::chrono::milliseconds(milliseconds), done)
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
}

DWORD MsgWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (!handle || !OnWindowThread()) return WaitForSingleObject(handle, milliseconds);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Short waits between rounds of the queue: a send from the worker is answered within
        // a few milliseconds, and a worker that has ended is seen as soon.
        if (WaitForSingleObject(handle, 5) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (milliseconds != INFINITE &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds))
            return WaitForSingleObject(handle, 0);
    }
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    auto* thread = static_cast<ThreadHandle*>(handle);
    if (!thread || !exitCode) return FALSE;
    std::lock_guard lock(thread->state->mutex);
    *exitCode = thread->state->done ? thread->state->exitCode : 259;  // STILL_ACTIVE
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle) return FALSE;
    delete static_cast<ThreadHandle*>(handle);
    return TRUE;
}
