/*
 * Formats the run's text for a person and sends all terminal output through one mutex. The free
 * functions only format; Terminal draws the bar on standard error with a carriage return and an
 * erase-to-end-of-line sequence. Each public method that writes first clears the bar and then
 * redraws it, so result lines and the overwrite question never land inside the bar. Start resets
 * the count and clock that the rate is measured from, and an answer for all, kept in m_forAll,
 * answers every later question at once.
 */
#include "terminal.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/base/msgbox.h"

std::string EscapeField(const std::string& text) {
    std::string out;
    // Taken as unsigned so bytes above 0x7F pass unchanged instead of comparing as negative
    // control characters.
    for (unsigned char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F) {
            // Backslash, x, two hex digits and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DurationText(double seconds) {
    char text[32];
    // From 59.95 on the value is rounded to whole seconds, so 59.96 shows "1:00" rather than "60.0
    // s"; a negative duration shows as "0.0 s".
    if (seconds < 59.95) {
        std::snprintf(text, sizeof text, "%.1f s", seconds < 0 ? 0.0 : seconds);
        return text;
    }
    // 3723.4 rounds to 3723, at least an hour, giving "1:02:03".
    const long long whole = static_cast<long long>(seconds + 0.5);
    if (whole < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    return text;
}

std::string SummaryText(const Tally& tally, double seconds) {
    char text[128];
    std::snprintf(text, sizeof text, "%d OK, %d SKIPPED, %d FAILED in %s", tally.ok, tally.skipped,
                  tally.failed, DurationText(seconds).c_str());
    return text;
}

std::string ProgressText(int done, int total, double seconds) {
    // A total of 0 or less would divide by zero below.
    if (total <= 0) return std::string();
    constexpr int kWidth = 20;  // the whole line stays within 80 columns
    // Products are taken in long long so done x 20 and done x 100 cannot overflow int; 7 of 20
    // gives 7 marks and 35%.
    const int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    char text[160];
    int n = std::snprintf(text, sizeof text, "[%s] %d/%d %3d%%", bar.c_str(), done, total,
                          static_cast<int>(static_cast<long long>(done) * 100 / total));
    // Appended only when the first part fit; 10 done in 5 s of 40 gives "2.0 files/s" and "15.0 s
    // left".
    if (done > 0 && seconds > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
        const double rate = done / seconds;
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                      "  %.1f files/s  %s left", rate, DurationText((total - done) / rate).c_str());
    }
    return text;
}

Terminal::Terminal(bool showProgress, int total) : m_showProgress(showProgress), m_total(total) {}

// Caller holds m_mutex.
void Terminal::ClearBar() {
    if (!m_barShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_barShown = false;
}

// Caller holds m_mutex; nothing is drawn before a positive total is known.
void Terminal::DrawBar() {
    if (!m_showProgress || m_total <= 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // The line is redrawn whole each time: the previous one may have been longer.
    std::fprintf(stderr, "\r%s\033[K", ProgressText(m_done, m_total, seconds).c_str());
    std::fflush(stderr);
    m_barShown = true;
}

// Redraws at most once per 100 ms, and sets m_barShown so Start's ClearBar erases the count line.
void Terminal::Gathering(std::size_t found) {
    if (!m_showProgress) return;
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastGathering < std::chrono::milliseconds(100)) return;
    m_lastGathering = now;
    std::fprintf(stderr, "\rfinding images: %zu\033[K", found);
    std::fflush(stderr);
    m_barShown = true;
}

// Replaces the constructor's total with the count gathered.
void Terminal::Start(int total) {
    std::lock_guard lock(m_mutex);
    ClearBar();
    m_total = total;
    m_done = 0;
    m_start = std::chrono::steady_clock::now();
    DrawBar();
}

void Terminal::Line(const std::string& line) {
    std::lock_guard lock(m_mutex);
    ClearBar();
    // fwrite sends the bytes as they are, and the flush puts the line out before the bar is
    // redrawn.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    DrawBar();
}

// done is the count so far, not an increment.
void Terminal::Progress(int done) {
    std::lock_guard lock(m_mutex);
    m_done = done;
    DrawBar();
}

// Clears the bar even without progress; the summary goes to standard error, so standard output
// keeps only result lines.
void Terminal::Finish(const Tally& tally) {
    std::lock_guard lock(m_mutex);
    ClearBar();
    if (!m_showProgress) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::fprintf(stderr, "%s\n", SummaryText(tally, seconds).c_str());
    std::fflush(stderr);
}

// Returns IDOK or IDCANCEL, as the message box it stands in for would.
int Terminal::Ask(const char* text, const char* caption) {
    std::lock_guard lock(m_mutex);
    if (m_forAll != 0) return m_forAll;
    ClearBar();
    // The box's text ends its first line with "\r\n"; a terminal wants "\n" alone.
    std::string shown = text;
    // Erases only the '\r' of each pair.
    for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
    std::fprintf(stderr, "%s: %s\n", caption, shown.c_str());
    int answer = 0;
    while (answer == 0) {
        std::fputs("[o]verwrite, [s]kip, overwrite [a]ll, s[k]ip all? ", stderr);
        std::fflush(stderr);
        std::string reply;
        char c;
        ssize_t n;
        // Read the line byte by byte from the descriptor, so that nothing is buffered away.
        while ((n = ::read(STDIN_FILENO, &c, 1)) == 1 && c != '\n') reply += c;
        // End of input or a read error before any byte is taken as skip all; a last line without
        // its newline still counts as a reply.
        if (n <= 0 && reply.empty()) {
            std::fputs("\n(no answer: skipping this and every later existing file)\n", stderr);
            m_forAll = IDCANCEL;
            answer = IDCANCEL;
            break;
        }
        while (!reply.empty() && (reply.back() == '\r' || reply.back() == ' ')) reply.pop_back();
        while (!reply.empty() && reply.front() == ' ') reply.erase(0, 1);
        // "y" and "n" are accepted as well; anything else, an empty line included, asks again.
        if (reply == "o" || reply == "O" || reply == "y")
            answer = IDOK;
        else if (reply == "s" || reply == "S" || reply == "n")
            answer = IDCANCEL;
        else if (reply == "a" || reply == "A")
            answer = m_forAll = IDOK;
        else if (reply == "k" || reply == "K")
            answer = m_forAll = IDCANCEL;
    }
    DrawBar();
    return answer;
}
