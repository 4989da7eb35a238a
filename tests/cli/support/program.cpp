/*
 * Runs the built converter from the tests as a shell command and collects its exit status and
 * output. Program locates the executable from the test binary's own path. RunProgram builds one
 * shell line that feeds a file to standard input and sends standard error to a temporary file,
 * which it reads back after the run. ProgramTest checks for the program and the ImageMagick tools,
 * then makes the folders that Picture fills.
 */
#include "tests/cli/support/program.h"

#include <filesystem>
#include <sstream>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace cli_support {

namespace fs = std::filesystem;

std::string Program() {
    // The test binary lives in <build>/tests, the program in <build>/cli.
    std::error_code ec;
    // On failure ec is set instead of an exception being thrown, exe stays empty, and the result
    // is the relative path cli/pictavo-convert.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "cli" / "pictavo-convert").string();
}

Result RunProgram(const std::string& args, const std::string& stdinFile,
                  const std::string& prefix) {
    using test_support::Quote;
    test_support::TempDir capture;
    Result r;
    r.status = test_support::Run(prefix + Quote(Program()) + " " + args + " <" + Quote(stdinFile) +
                                     " 2>" + Quote(capture / "err"),
                                 &r.out);
    r.err = test_support::ReadBytes(capture / "err");
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void ProgramTest::SetUp() {
    // The build makes the program before these tests: without it the build is broken.
    ASSERT_TRUE(fs::exists(Program())) << Program() << " is not built";
    REQUIRE_TOOL("identify");
    REQUIRE_TOOL("convert");
    fs::create_directory(in);
    fs::create_directory(out);
}

std::string ProgramTest::Picture(const std::string& relative, int w, int h) {
    std::string path = in + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(test_support::MakePicture(path, w, h)) << relative;
    return path;
}

}  // namespace cli_support
