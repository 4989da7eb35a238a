// Running pictavo-convert from a test as a user or a script runs it.
#pragma once

#include <string>
#include <vector>

namespace cli_support {

// The program beside the test binary's folder: <build>/cli/pictavo-convert.
std::string Program();

struct Result {
    int status;
    std::string out, err;
};

// Runs the program with arguments (already quoted for the shell) and standard input from
// stdinFile; prefix goes before the program (for example a command that runs it).
Result RunProgram(const std::string& args, const std::string& stdinFile = "/dev/null",
                  const std::string& prefix = "");

std::vector<std::string> Lines(const std::string& text);

}  // namespace cli_support
