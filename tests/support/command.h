// Running a shell command from a test and capturing what it printed.
#pragma once

#include <string>

namespace test_support {

// text as one word for the shell, whatever characters it holds.
std::string Quote(const std::string& text);

// Runs command with /bin/sh; returns its exit status (-1 when it did not exit normally) and puts
// its standard output into *out.
int Run(const std::string& command, std::string* out = nullptr);

// The standard output of command, whatever its exit status.
std::string RunCommand(const std::string& command);

}  // namespace test_support
