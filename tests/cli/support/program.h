// Running pictavo-convert from a test as a user or a script runs it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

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

// A temporary folder with an input and an output folder, for tests that convert pictures made
// by ImageMagick. Requires the program and ImageMagick's convert and identify.
class ProgramTest : public testing::Test {
protected:
    void SetUp() override;
    // A picture at a path below in, by its extension; its folders are made.
    std::string Picture(const std::string& relative, int w = 40, int h = 30);

    test_support::TempDir dir;
    std::string in = dir / "in";
    std::string out = dir / "out";
};

}  // namespace cli_support
