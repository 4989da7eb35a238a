// What pictavo-convert shows on the terminal: result lines, the progress bar and the
// overwrite question.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/base/wintypes.h"

// A name made safe for one tab-separated line: tab, newline and backslash escaped, and any
// other control character as \xHH.
std::string EscapeField(const std::string& text);

// "0.4 s", "59.9 s", "1:05", "2:03:04": a duration for a person to read.
std::string DurationText(double seconds);

// Counts of a finished run by result.
struct Tally {
    int ok = 0;
    int skipped = 0;
    int failed = 0;
};

// The summary line of a finished run, without the newline.
std::string SummaryText(const Tally& tally, double seconds);

// The progress line: bar, files done of the total, the rate and the time left, once a file is
// done and time has passed to measure a rate.
std::string ProgressText(int done, int total, double seconds);

// The terminal's standard error, shared by the progress bar and the question so that they
// never write over each other. Shows nothing at all when made without progress: a pipe keeps
// only the result lines.
class Terminal {
public:
    Terminal(bool showProgress, int total);
    // While the files are gathered, before the run: how many were found so far. Redrawn at most
    // ten times a second.
    void Gathering(std::size_t found);
    // The run begins now, with this many files; the rate and the time left count from here.
    void Start(int total);
    // Writes a result line to standard output, keeping the bar below it.
    void Line(const std::string& line);
    void Progress(int done);
    // Removes the bar and, with progress shown, writes the summary line.
    void Finish(const Tally& tally);

    // The overwrite question as a message box: shows text and caption, waits for an answer on
    // standard input. o: overwrite, s: skip, a: overwrite all, k: skip all. End of input skips
    // this file and all later ones. Questions never overlap.
    int Ask(const char* text, const char* caption);

private:
    void ClearBar();
    void DrawBar();

    std::mutex m_mutex;
    bool m_showProgress;
    int m_total;
    int m_done = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastGathering{};
    bool m_barShown = false;
    int m_forAll = 0;  // IDOK or IDCANCEL once the user answered for all files
};
