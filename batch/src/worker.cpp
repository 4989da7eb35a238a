// The worker of a batch run: the far side of the message protocol, and the threads that convert
// the files it has in hand.
#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "batch/batchconvertdlg.h"
#include "batch/runworker.h"
#include "batch/src/runjob.h"
#include "engine/batchorder.h"
#include "platform/ui/wnd.h"

namespace {

// A file in hand: the job the window built, its place in the run and its place in the order.
struct FileInHand {
    std::unique_ptr<RunJob> job;
    int place = 0;
    BatchOrder::Ticket ticket = 0;
};

// The conversions of one run: threads made as files come, up to the run's K, each taking the
// next file handed out and putting it back finished. Destroying it lets every file still in
// hand finish first, so no conversion outlives the worker.
class Converters {
public:
    Converters(int jobs, BatchOrder& order, const ConvertFunction& convert)
        : m_jobs(jobs), m_order(order), m_convert(convert) {}
    ~Converters() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;

    int InHand() {
        std::lock_guard lock(m_mutex);
        return m_inHand;
    }

    void Add(FileInHand file) {
        std::unique_lock lock(m_mutex);
        m_waiting.push_back(std::move(file));
        ++m_inHand;
        if (static_cast<int>(m_threads.size()) < std::min(m_inHand, m_jobs)) {
            try {
                m_threads.emplace_back([this] { Work(); });
            } catch (...) {
                // No thread to be had: with none at all the file is converted right here, so the
                // run still goes on, one file at a time.
                if (m_threads.empty()) ConvertNext(lock);
            }
        }
        lock.unlock();
        m_changed.notify_all();
    }

    // The files finished since the last call; waits for one when wait is set and none is.
    std::vector<FileInHand> TakeFinished(bool wait) {
        std::unique_lock lock(m_mutex);
        if (wait) m_changed.wait(lock, [&] { return !m_finished.empty() || m_inHand == 0; });
        std::vector<FileInHand> finished;
        for (FileInHand& file : m_finished) finished.push_back(std::move(file));
        m_inHand -= static_cast<int>(finished.size());
        m_finished.clear();
        return finished;
    }

private:
    void Work() {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_closing || !m_waiting.empty(); });
            if (m_waiting.empty()) return;  // closing, and nothing left in hand to convert
            ConvertNext(lock);
            lock.unlock();
            m_changed.notify_all();
        }
    }

    // Takes the next file waiting, converts it outside the lock and puts it back finished.
    void ConvertNext(std::unique_lock<std::mutex>& lock) {
        FileInHand file = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();
        Convert(file);
        lock.lock();
        m_finished.push_back(std::move(file));
    }

    void Convert(FileInHand& file) {
        const BatchOrder::Ticket ticket = file.ticket;
        try {
            file.job->outcome = m_convert(file.job->job, [this, ticket](const CString& output) {
                return m_order.MayWrite(ticket, output);
            });
        } catch (...) {
            file.job->outcome = {ConvertResult::Failed, CString(), "internal error"};
        }
        m_order.Done(ticket);
    }

    const int m_jobs;
    BatchOrder& m_order;
    const ConvertFunction& m_convert;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<FileInHand> m_waiting;   // handed out, not begun
    std::deque<FileInHand> m_finished;  // converted, not reported
    int m_inHand = 0;                   // handed out and not yet taken back finished
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

}  // namespace

int WindowJobCount() {
    return RunJobCount(std::getenv("PICTAVO_JOBS"), sysconf(_SC_NPROCESSORS_ONLN));
}

DWORD RunConvertWorker(RunId run, int jobs, const ConvertFunction& convert) {
    jobs = jobs < 1 ? 1 : jobs;
    try {
        // Declared before the converters, which use it until the last of them has ended.
        BatchOrder order;
        Converters converters(jobs, order, convert);
        bool handing = true;
        for (int n = 0;;) {
            // A file is reported first, so that its row shows before the next job is built.
            const bool full = !handing || converters.InHand() >= jobs;
            for (FileInHand& file : converters.TakeFinished(full))
                SendMessage(g_hMainWnd, WM_CONVERT_DONE, RunParam(run, file.place),
                            WM_CONVERT_DONE);
            if (!handing) {
                if (converters.InHand() == 0) break;
                continue;
            }
            if (converters.InHand() >= jobs) continue;
            // NEXT asks for the run's place n. The window chooses the row (the first one this
            // run has not reached yet), so n is the file's place in the run, not a row index:
            // rows added, deleted or re-sorted meanwhile cannot make a row come twice or never.
            std::unique_ptr<RunJob> job(reinterpret_cast<RunJob*>(
                SendMessage(g_hMainWnd, WM_CONVERT_NEXT, RunParam(run, n), WM_CONVERT_NEXT)));
            // The stop test: the window hands no job to a run that was stopped or superseded, so
            // a stopped worker ends once its files in hand are done, even when a newer run has
            // set the run flag again.
            if (!job) {
                handing = false;
                continue;
            }
            const BatchOrder::Ticket ticket = order.Enter(
                OutputPathFor(job->job.sourcePath, job->job.outputDir, job->job.formatText));
            converters.Add({std::move(job), n++, ticket});
        }
    } catch (...) {
        // Whatever escaped, the files in hand were finished by the converters' end, and the
        // window still hears that this run's worker has ended.
    }
    PostMessage(g_hMainWnd, WM_CONVERT_END, RunParam(run, 0), WM_CONVERT_END);
    return 0;
}

DWORD ConvertThreadProc(void* parameter) {
    const auto run = static_cast<RunId>(reinterpret_cast<std::uintptr_t>(parameter));
    const ConvertFunction convert = [](const ConvertJob& job, const WriteDecision& decide) {
        return ConvertFile(job, decide);
    };
    return RunConvertWorker(run, WindowJobCount(), convert);
}
