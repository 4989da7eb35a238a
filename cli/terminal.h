// What pictavo-convert shows on the terminal: result lines, the progress bar and the
// overwrite question.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/base/wintypes.h"

// A name made safe for one tab-separated line: tab, newline and backslash escaped, and any
// other control character as \xHH.
std::string EscapeField(const std::string& text);

// The terminal's standard error, shared by the progress bar and the question so that they
// never write over each other.
class Terminal {
public:
    Terminal(bool showProgress, int total);
    // Writes a result line to standard output, keeping the bar below it.
    void Line(const std::string& line);
    void Progress(int done);
    void Finish();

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
    bool m_barShown = false;
    int m_forAll = 0;  // IDOK or IDCANCEL once the user answered for all files
};
