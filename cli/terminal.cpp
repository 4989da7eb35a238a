#include "terminal.h"

#include <unistd.h>
#include <cstring>
#include <iostream>

#include "platform/base/msgbox.h"

std::string EscapeField(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Terminal::Terminal(bool showProgress, int total) : m_showProgress(showProgress), m_total(total) {}

void Terminal::ClearBar() {
    if (!m_barShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_barShown = false;
}

void Terminal::DrawBar() {
    if (!m_showProgress || m_total <= 0) return;
    constexpr int kWidth = 30;
    int filled = static_cast<int>(static_cast<long long>(m_done) * kWidth / m_total);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %d/%d %3d%%", bar.c_str(), m_done, m_total,
                 static_cast<int>(static_cast<long long>(m_done) * 100 / m_total));
    std::fflush(stderr);
    m_barShown = true;
}

void Terminal::Line(const std::string& line) {
    std::lock_guard lock(m_mutex);
    ClearBar();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    DrawBar();
}

void Terminal::Progress(int done) {
    std::lock_guard lock(m_mutex);
    m_done = done;
    DrawBar();
}

void Terminal::Finish() {
    std::lock_guard lock(m_mutex);
    ClearBar();
}

int Terminal::Ask(const char* text, const char* caption) {
    std::lock_guard lock(m_mutex);
    if (m_forAll != 0) return m_forAll;
    ClearBar();
    // The box's text ends its first line with "\r\n"; a terminal wants "\n" alone.
    std::string shown = text;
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
        if (n <= 0 && reply.empty()) {
            std::fputs("\n(no answer: skipping this and every later existing file)\n", stderr);
            m_forAll = IDCANCEL;
            answer = IDCANCEL;
            break;
        }
        while (!reply.empty() && (reply.back() == '\r' || reply.back() == ' ')) reply.pop_back();
        while (!reply.empty() && reply.front() == ' ') reply.erase(0, 1);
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
