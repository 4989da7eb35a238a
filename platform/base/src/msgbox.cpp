/*
 * Routes MessageBox to a handler installed with SetMessageBoxHandler, which returns the one it
 * replaced. A mutex guards the shared handler, and MessageBox calls a copy of it outside the lock.
 * With no handler installed nothing is shown, and MessageBoxCloseAnswer supplies the result.
 */
#include "platform/base/msgbox.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(HandlerMutex());
    return std::exchange(Handler(), std::move(handler));
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    MessageBoxHandler handler;
    {
        // Copied out so that a box that stays open does not block another thread's install.
        std::lock_guard lock(HandlerMutex());
        handler = Handler();
    }
    if (!handler) return MessageBoxCloseAnswer(type);
    return handler(owner, text ? text : "", caption ? caption : "", type);
}

// Gives the answer for a box closed without a choice: Cancel where the box has one, otherwise No,
// Abort or OK.
int MessageBoxCloseAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        default:
            return IDOK;
    }
}
