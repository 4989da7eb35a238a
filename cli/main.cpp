// pictavo-convert: every file through the same ConvertJob and ConvertFile as the window program.
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/convert.h"
#include "options.h"
#include "platform/base/mbstring.h"
#include "platform/base/msgbox.h"
#include "terminal.h"

namespace {

// Files are handed out in order; a file whose output name an earlier file also produces waits
// until that one is done, so it finds the output existing exactly as with one job.
class Batch {
public:
    Batch(const Options& options) : m_options(options), m_outcomes(options.files.size()) {
        std::map<std::string, std::size_t> lastWithName;
        m_waitFor.assign(options.files.size(), kNone);
        m_done = std::vector<char>(options.files.size(), 0);
        for (std::size_t i = 0; i < options.files.size(); ++i) {
            CString output = OutputPathFor(options.files[i].c_str(), options.outputDir.c_str(),
                                           options.formatText.c_str());
            auto [it, fresh] = lastWithName.try_emplace(output.GetString(), i);
            if (!fresh) m_waitFor[i] = std::exchange(it->second, i);
        }
    }

    void Work() {
        for (std::size_t i; (i = m_next.fetch_add(1)) < m_outcomes.size();) {
            if (m_waitFor[i] != kNone) {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_done[m_waitFor[i]] != 0; });
            }
            ConvertJob job;
            job.index = static_cast<int>(i);
            job.sourcePath = m_options.files[i].c_str();
            job.outputDir = m_options.outputDir.c_str();
            job.formatText = m_options.formatText.c_str();
            job.keepExif = m_options.keepExif;
            job.size = m_options.size;
            ConvertOutcome outcome = ConvertFile(job);
            std::lock_guard lock(m_mutex);
            m_outcomes[i] = std::move(outcome);
            m_done[i] = 1;
            m_changed.notify_all();
        }
    }

    // Reports the files in their order as they complete; true when any failed.
    bool Report(Terminal& terminal) {
        bool anyFailed = false;
        for (std::size_t i = 0; i < m_outcomes.size(); ++i) {
            ConvertOutcome outcome;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_done[i] != 0; });
                outcome = m_outcomes[i];
            }
            std::string line;
            switch (outcome.result) {
                case ConvertResult::Written:
                    line = "OK";
                    break;
                case ConvertResult::Skipped:
                    line = "SKIPPED";
                    break;
                case ConvertResult::Failed:
                    line = "FAILED";
                    anyFailed = true;
                    break;
            }
            for (const std::string& field :
                 {EscapeField(m_options.files[i]), EscapeField(outcome.outputPath.GetString())})
                line.append(1, '\t').append(field);
            if (outcome.result == ConvertResult::Failed)
                line.append(1, '\t').append(EscapeField(outcome.reason.GetString()));
            terminal.Line(line);
            terminal.Progress(static_cast<int>(i + 1));
        }
        return anyFailed;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const Options& m_options;
    std::vector<ConvertOutcome> m_outcomes;
    std::vector<std::size_t> m_waitFor;
    std::vector<char> m_done;
    std::atomic<std::size_t> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

int JobCount(const Options& options) {
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(processors > 0 ? processors : 1);
    return std::max(1, std::min<int>(jobs, static_cast<int>(options.files.size())));
}

}  // namespace

int main(int argc, char** argv) {
    InitSystemCodePage();
    Options options;
    std::string error;
    switch (ParseOptions(argc, argv, &options, &error)) {
        case ParseResult::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case ParseResult::Version:
            std::printf("pictavo-convert %s\n", PICTAVO_VERSION);
            return 0;
        case ParseResult::UsageError:
            std::fprintf(stderr, "pictavo-convert: %s (see --help)\n", error.c_str());
            return 2;
        case ParseResult::Run:
            break;
    }

    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    GdiplusStartupOutput output{};
    if (GdiplusStartup(&token, &input, &output) != Ok) {
        std::fprintf(stderr, "pictavo-convert: the imaging service does not start: %s\n",
                     ImagingLastErrorDetail());
        return 1;
    }
    // Temporaries of an earlier run that was killed during a save.
    ImagingRemoveStaleTemporaries(options.outputDir.c_str());

    Terminal terminal(!options.quiet && isatty(STDERR_FILENO),
                      static_cast<int>(options.files.size()));
    ExistingPolicy policy = options.existing;
    if (!options.policyGiven && !isatty(STDIN_FILENO)) policy = ExistingPolicy::Skip;
    SetMessageBoxHandler([policy, &terminal](HWND, const char* text, const char* caption, UINT) {
        if (policy == ExistingPolicy::Overwrite) return IDOK;
        if (policy == ExistingPolicy::Skip) return IDCANCEL;
        return terminal.Ask(text, caption);
    });

    Batch batch(options);
    std::vector<std::thread> workers;
    int jobs = JobCount(options);
    for (int i = 0; i < jobs; ++i) workers.emplace_back([&batch] { batch.Work(); });
    bool anyFailed = batch.Report(terminal);
    for (std::thread& worker : workers) worker.join();
    terminal.Finish();
    SetMessageBoxHandler(nullptr);
    GdiplusShutdown(token);
    return anyFailed ? 1 : 0;
}
