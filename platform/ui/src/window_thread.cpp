#include "platform/ui/src/window_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class Queue;

// Guards the queue pointer against a window system that goes away while a worker posts.
std::mutex g_mutex;
Queue* g_queue = nullptr;
std::thread::id g_windowThread;
// The calls themselves travel through this queue under our lock, not inside Qt's events: the
// hand-over from the posting thread is then ours to order (and visible to thread checkers).
std::deque<std::function<void()>> g_pending;

class Queue : public QObject {
public:
    explicit Queue(QObject* parent) : QObject(parent) {}
    ~Queue() override {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(g_mutex);
            if (g_queue == this) g_queue = nullptr;
            dropped.swap(g_pending);
        }
        // Destroyed unrun, outside the lock: a waiting sender learns that nobody will answer.
    }
};

// One wake-up per posted call; each runs the oldest call waiting.
void RunOnePending() {
    std::function<void()> call;
    {
        std::lock_guard lock(g_mutex);
        if (g_pending.empty()) return;
        call = std::move(g_pending.front());
        g_pending.pop_front();
    }
    call();
}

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
    g_pending.push_back(std::move(fn));
    if (QMetaObject::invokeMethod(g_queue, &RunOnePending, Qt::QueuedConnection)) return true;
    g_pending.pop_back();
    return false;
}
