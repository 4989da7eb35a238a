/*
 * Routes messages to the CWnd that WindowTable::Target finds for a handle. DeliverFromEvent wraps
 * that dispatch for calls coming from Qt events, so an exception from a handler ends as an error
 * message box instead of leaving the event handler. NotifyParent turns a control's signal into
 * WM_COMMAND to its parent. SendMessage dispatches directly on the window thread; from another
 * thread it queues the dispatch there and waits for the result, while PostMessage only queues it.
 */
#include "platform/ui/src/dispatch.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/msgbox.h"
#include "platform/ui/src/window_table.h"
#include "platform/ui/src/window_thread.h"
#include "platform/ui/wnd.h"

namespace {

// Whatever the handler throws is caught here: a std::exception shows its what() text in an error
// box, anything else shows a fixed text, and the caller carries on.
void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        CString text("The operation failed: ");
        text += e.what();
        MessageBox(nullptr, text, "Message", MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBox(nullptr, "The operation failed.", "Message", MB_OK | MB_ICONERROR);
    }
}

}  // namespace

LRESULT DispatchMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* target = WindowTable::Target(handle);
    return target ? target->WindowProc(message, wParam, lParam) : 0;
}

LRESULT DeliverFromEvent(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // When the handler throws, result is never assigned and the caller gets 0.
    RunHandler([&] { result = DispatchMessage(handle, message, wParam, lParam); });
    return result;
}

void NotifyParent(HWND control, UINT code) {
    WindowRecord* record = WindowTable::Find(control);
    if (!record || !record->parent) return;
    // Packed as the platform does: low word the control's id, high word the notification code,
    // lParam the control's handle. An id above 0xFFFF loses its high bits.
    DeliverFromEvent(record->parent, WM_COMMAND,
                     MAKEWPARAM(static_cast<WORD>(record->id), static_cast<WORD>(code)),
                     reinterpret_cast<LPARAM>(control));
}

// ---- messages between threads ----

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A direct call without RunHandler: an exception from the handler reaches the caller of
    // SendMessage.
    if (OnWindowThread()) return DispatchMessage(hWnd, message, wParam, lParam);
    if (!IsWindow(hWnd)) return 0;
    // Another thread: the window thread handles the message while this one waits for the result.
    auto promise = std::make_shared<std::promise<LRESULT>>();
    std::future<LRESULT> result = promise->get_future();
    // The promise is held by a shared_ptr because the queued lambda copies its captures and may
    // run after this stack frame has moved on; both sides share the one promise.
    const bool queued = PostToWindowThread([=] {
        try {
            promise->set_value(DispatchMessage(hWnd, message, wParam, lParam));
        } catch (...) {
            promise->set_exception(std::current_exception());  // rethrown in the sender
        }
    });
    // Nothing queued means nothing will ever fulfil the future, so waiting on it would block; the
    // sender gets 0 instead.
    if (!queued) return 0;
    try {
        return result.get();
    } catch (const std::future_error&) {
        return 0;  // the window system ended before the message was handled
    }
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(hWnd)) return FALSE;
    // The posted message goes through DeliverFromEvent, so a handler's exception becomes a message
    // box on the window thread and never reaches the poster. TRUE only says the message was
    // queued.
    return PostToWindowThread([=] { DeliverFromEvent(hWnd, message, wParam, lParam); }) ? TRUE
                                                                                        : FALSE;
}
