#include "tests/cli/support/program.h"

#include <filesystem>
#include <sstream>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace cli_support {

namespace fs = std::filesystem;

std::string Program() {
    // The test binary lives in <build>/tests, the program in <build>/cli.
    std::error_code ec;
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

}  // namespace cli_support
