#include "platform/ui/src/dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/base/cstring.h"
#include "platform/base/msgbox.h"

namespace {

class Queue;

// Guards the queue pointer against a window system that goes away while a worker posts.
std::mutex g_mutex;
Queue* g_queue = nullptr;
std::thread::id g_windowThread;

class Queue : public QObject {
public:
    explicit Queue(QObject* parent) : QObject(parent) {}
    ~Queue() override {
        std::lock_guard lock(g_mutex);
        if (g_queue == this) g_queue = nullptr;
    }
};

}  // namespace

void EnsureWindowThreadQueue() {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    std::lock_guard lock(g_mutex);
    if (g_queue) return;
    g_queue = new Queue(app);  // owned by the application object, gone with it
    g_windowThread = std::this_thread::get_id();
}

bool OnWindowThread() {
    std::lock_guard lock(g_mutex);
    return g_queue && g_windowThread == std::this_thread::get_id();
}

bool PostToWindowThread(std::function<void()> fn) {
    std::lock_guard lock(g_mutex);
    if (!g_queue) return false;
    return QMetaObject::invokeMethod(g_queue, std::move(fn), Qt::QueuedConnection);
}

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
