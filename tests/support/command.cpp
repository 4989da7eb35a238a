/*
 * Runs shell commands with popen and collects all of their standard output. Quote turns any text
 * into one single-quoted shell word, for use in the command strings that callers build. Run closes
 * the pipe through a unique_ptr deleter that stores the pclose status, and RunCommand keeps only
 * the output.
 */
#include "tests/support/command.h"

#include <sys/wait.h>

#include <cstdio>
#include <memory>

namespace test_support {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int Run(const std::string& command, std::string* out) {
    struct Close {
        int* status;
        void operator()(FILE* pipe) const { *status = ::pclose(pipe); }
    };
    int status = -1;
    std::string text;
    {
        // The deleter writes pclose's status into status, so this scope must end before status is
        // read below.
        std::unique_ptr<FILE, Close> pipe(::popen(command.c_str(), "r"), Close{&status});
        if (!pipe) return -1;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, n);
    }
    if (out) *out = std::move(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    Run(command, &out);
    return out;
}

}  // namespace test_support
