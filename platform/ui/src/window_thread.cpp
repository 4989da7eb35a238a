#include "platform/ui/src/window_thread.h"

#include <QCoreApplication>
#include <QEvent>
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

// The event that wakes the window thread for one posted call.
const QEvent::Type kWakeUp = static_cast<QEvent::Type>(QEvent::User + 1);

void RunOnePending();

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

protected:
    bool event(QEvent* e) override {
        // A wake-up was made and posted under our lock by another thread, and Qt hands it over
        // under a lock of its own that thread checkers cannot see: taking ours first puts this
        // thread after the poster before anything of the event is read.
        { std::lock_guard lock(g_mutex); }
        if (e->type() != kWakeUp) return QObject::event(e);
        RunOnePending();
        return true;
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
    // Qt takes the event; it is made here, under the lock, like the call it stands for.
    QCoreApplication::postEvent(g_queue, new QEvent(kWakeUp));
    return true;
}
