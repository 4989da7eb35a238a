// pictavo-convert: every file through the same ConvertJob and ConvertFile as the window program.
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/batchorder.h"
#include "engine/convert.h"
#include "options.h"
#include "platform/base/mbstring.h"
#include "platform/base/msgbox.h"
#include "sources.h"
#include "terminal.h"

namespace {

// Files are handed out in order and kept in order where one can see another (BatchOrder): a
// file whose output name an earlier file also produces waits until that one is done, so it finds
// the output existing exactly as with one job, and the questions come in the files' order.
class Batch {
public:
    Batch(const Options& options, std::vector<Source> sources)
        : m_options(options),
          m_sources(std::move(sources)),
          m_outcomes(m_sources.size()),
          m_folders(options.outputDir) {
        m_tickets.reserve(m_sources.size());
        for (const Source& source : m_sources)
            m_tickets.push_back(m_order.Enter(
                source.error.empty() ? OutputPathFor(source.path.c_str(), source.outputDir.c_str(),
                                                     options.formatText.c_str())
                                     : CString()));
        m_done = std::vector<char>(m_sources.size(), 0);
    }

    std::size_t Size() const { return m_sources.size(); }

    void Work() {
        for (std::size_t i; (i = m_next.fetch_add(1)) < m_outcomes.size();) {
            ConvertOutcome outcome = Convert(i);
            m_order.Done(m_tickets[i]);
            std::lock_guard lock(m_mutex);
            m_outcomes[i] = std::move(outcome);
            m_done[i] = 1;
            m_changed.notify_all();
        }
    }

    // Reports the files in their order as they complete, and counts them.
    Tally Report(Terminal& terminal) {
        Tally tally;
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
                    ++tally.ok;
                    break;
                case ConvertResult::Skipped:
                    line = "SKIPPED";
                    ++tally.skipped;
                    break;
                case ConvertResult::Failed:
                    line = "FAILED";
                    ++tally.failed;
                    break;
            }
            for (const std::string& field :
                 {EscapeField(m_sources[i].path), EscapeField(outcome.outputPath.GetString())})
                line.append(1, '\t').append(field);
            if (outcome.result == ConvertResult::Failed)
                line.append(1, '\t').append(EscapeField(outcome.reason.GetString()));
            terminal.Line(line);
            terminal.Progress(static_cast<int>(i + 1));
        }
        return tally;
    }

private:
    ConvertOutcome Convert(std::size_t i) {
        const Source& source = m_sources[i];
        // A tree entry that could not be read names no output.
        if (!source.error.empty())
            return {ConvertResult::Failed, CString(), CString(source.error.c_str())};
        if (std::string reason = m_folders.Ready(source.outputDir); !reason.empty()) {
            CString output = OutputPathFor(source.path.c_str(), source.outputDir.c_str(),
                                           m_options.formatText.c_str());
            return {ConvertResult::Failed, output, CString(reason.c_str())};
        }
        ConvertJob job;
        job.index = static_cast<int>(i);
        job.sourcePath = source.path.c_str();
        job.outputDir = source.outputDir.c_str();
        job.formatText = m_options.formatText.c_str();
        job.keepExif = m_options.keepExif;
        job.size = m_options.size;
        const BatchOrder::Ticket ticket = m_tickets[i];
        return ConvertFile(job, [this, ticket](const CString& outputPath) {
            return m_order.MayWrite(ticket, outputPath);
        });
    }

    const Options& m_options;
    std::vector<Source> m_sources;
    std::vector<ConvertOutcome> m_outcomes;
    OutputFolders m_folders;
    BatchOrder m_order;
    std::vector<BatchOrder::Ticket> m_tickets;
    std::vector<char> m_done;
    std::atomic<std::size_t> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

int JobCount(const Options& options, std::size_t files) {
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(processors > 0 ? processors : 1);
    return static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, files)));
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

    // Every name is known before the first conversion: a list that cannot be read is a usage
    // error like any other, and the progress counts the whole job.
    std::vector<std::string> names = options.files;
    bool listOnStdin = false;
    for (const std::string& list : options.lists) {
        if (!ReadNameList(list, options.nulSeparated, &names, &error)) {
            std::fprintf(stderr, "pictavo-convert: %s (see --help)\n", error.c_str());
            return 2;
        }
        listOnStdin = listOnStdin || list == "-";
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

    Terminal terminal(!options.quiet && isatty(STDERR_FILENO), 0);
    std::vector<Source> sources =
        GatherSources(options.outputDir, options.recursive, names,
                      [&terminal](std::size_t found) { terminal.Gathering(found); });
    // Standard input that held the names has no answers left to give.
    ExistingPolicy policy = options.existing;
    if (!options.policyGiven && (listOnStdin || !isatty(STDIN_FILENO)))
        policy = ExistingPolicy::Skip;
    SetMessageBoxHandler([policy, &terminal](HWND, const char* text, const char* caption, UINT) {
        if (policy == ExistingPolicy::Overwrite) return IDOK;
        if (policy == ExistingPolicy::Skip) return IDCANCEL;
        return terminal.Ask(text, caption);
    });

    Batch batch(options, std::move(sources));
    terminal.Start(static_cast<int>(batch.Size()));
    std::vector<std::thread> workers;
    int jobs = JobCount(options, batch.Size());
    for (int i = 0; i < jobs; ++i) workers.emplace_back([&batch] { batch.Work(); });
    Tally tally = batch.Report(terminal);
    for (std::thread& worker : workers) worker.join();
    terminal.Finish(tally);
    SetMessageBoxHandler(nullptr);
    GdiplusShutdown(token);
    return tally.failed > 0 ? 1 : 0;
}
