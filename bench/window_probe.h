// How long the window thread takes to answer a call posted to it from another thread, asked every
// few milliseconds while the benchmark says it is busy: its worst and its 99th percentile.
#pragma once

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

class WindowProbe {
public:
    explicit WindowProbe(int everyMs) : m_thread([this, everyMs] { Loop(everyMs); }) {}
    ~WindowProbe() { Stop(); }

    void SetBusy(bool busy) { m_busy = busy; }

    // Ends the probe, on the window thread: a call of the probe still waiting is answered here,
    // so that the end never waits on a window thread that has stopped answering.
    void Stop() {
        m_probing = false;
        while (!m_ended) QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (m_thread.joinable()) m_thread.join();
        std::sort(m_roundTrips.begin(), m_roundTrips.end());
    }

    // After Stop.
    double WorstMs() const { return m_roundTrips.empty() ? 0 : m_roundTrips.back(); }
    double P99Ms() const {
        if (m_roundTrips.empty()) return 0;
        return m_roundTrips[std::min(m_roundTrips.size() - 1, m_roundTrips.size() * 99 / 100)];
    }
    size_t Count() const { return m_roundTrips.size(); }

private:
    void Loop(int everyMs) {
        using Clock = std::chrono::steady_clock;
        while (m_probing) {
            if (m_busy) {
                std::promise<void> answered;
                const Clock::time_point sent = Clock::now();
                QMetaObject::invokeMethod(
                    qApp, [&answered] { answered.set_value(); }, Qt::QueuedConnection);
                answered.get_future().wait();
                m_roundTrips.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
        }
        m_ended = true;
    }

    std::atomic<bool> m_busy{false}, m_probing{true}, m_ended{false};
    std::vector<double> m_roundTrips;  // the probe's thread's until it has ended
    std::thread m_thread;              // last: started once the rest is ready
};
