// The command line of pictavo: files and folders to open with, --help and --version answered on
// the terminal without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "tests/support/command.h"

namespace {

using Action = PictavoCommandLine::Action;

struct Case {
    const char* name;
    std::vector<const char*> args;  // after the program's name
    Action action;
    std::vector<std::string> paths;
};

TEST(PictavoCommandLine, ReadsFilesFoldersAndItsTwoOptions) {
    const Case cases[] = {
        {"nothing: the empty window", {}, Action::Open, {}},
        {"files and folders in order",
         {"b.jpg", "photos", "/a/c.png"},
         Action::Open,
         {"b.jpg", "photos", "/a/c.png"}},
        {"-- lets names start with '-'",
         {"a.jpg", "--", "-style", "--help"},
         Action::Open,
         {"a.jpg", "-style", "--help"}},
        {"a lone '-' is a name", {"-"}, Action::Open, {"-"}},
        {"help wins over files", {"a.jpg", "--help"}, Action::Help, {}},
        {"version", {"--version", "a.jpg"}, Action::Version, {}},
        {"an unknown option", {"a.jpg", "--verbose"}, Action::Error, {}},
        {"a window system option is no option of ours", {"-style", "fusion"}, Action::Error, {}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"pictavo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const PictavoCommandLine line =
            ParsePictavoCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.action, c.action) << c.name;
        EXPECT_EQ(line.paths, c.paths) << c.name;
        EXPECT_EQ(line.error.empty(), c.action != Action::Error) << c.name;
    }
}

// The program itself, with no display at all: what it answers, it answers on the terminal.
TEST(PictavoCommandLine, HelpAndVersionAnswerWithoutADisplay) {
    // The test binary lives in <build>/tests, the program in <build>.
    const std::string program = test_support::Quote(
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "pictavo")
            .string());
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    std::string out;
    EXPECT_EQ(test_support::Run(noDisplay + program + " --version", &out), 0);
    EXPECT_EQ(out, PictavoVersionText());
    EXPECT_EQ(test_support::Run(noDisplay + program + " --help", &out), 0);
    EXPECT_EQ(out, PictavoHelpText());
    EXPECT_EQ(test_support::Run(noDisplay + program + " --frobnicate 2>&1", &out), 2);
    EXPECT_EQ(out,
              "pictavo: unknown option '--frobnicate'\n"
              "Try 'pictavo --help' for more information.\n");
    EXPECT_EQ(test_support::Run(noDisplay + program + " a.jpg 2>/dev/null", &out), 1)
        << "files to open need the window";
}

}  // namespace
