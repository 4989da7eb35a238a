// pictavo-convert on big jobs: folder trees with -r, names from lists (newline or NUL separated),
// the failures of a tree, and the progress and summary on a terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/support/program.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using cli_support::Lines;
using cli_support::Program;
using cli_support::Result;
using cli_support::RunProgram;
using test_support::Identify;
using test_support::Quote;
using test_support::WriteBytes;

// Every file and folder below root, as paths relative to it, sorted.
std::vector<std::string> Tree(const std::string& root) {
    // Sorting makes the result independent of the order in which the file system lists entries, so
    // whole trees can be compared as vectors.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        found.push_back(fs::relative(entry.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
}

using TreeTest = cli_support::ProgramTest;

// The walk leaves out hidden files and hidden folders. It converts photo.dat because its content
// is a picture, and it drops notes.jpg without a line and without a failure. Result lines follow
// the byte order of the source paths, and output folders are made only where a picture lands.
TEST_F(TreeTest, RecursiveMirrorsTheTreeIntoMadeSubFolders) {
    Picture("a.png");
    Picture("2024/june/b.jpg");
    Picture("2024/c.gif");
    Picture("2024/.thumbs/t.png");
    Picture(".hidden.png");
    // Byte E9 on its own is not valid UTF-8, yet the name must pass through to both the line and
    // the output unchanged.
    Picture("caf\xE9.png");                               // a Latin-1 name: not UTF-8
    fs::rename(Picture("photo.png"), in + "/photo.dat");  // found by content
    WriteBytes(in + "/notes.jpg", "words, not a picture");
    fs::create_directories(in + "/empty/inside");

    Result r = RunProgram("-r -o " + Quote(out) + " -s 20x10 " + Quote(in));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = {
        "OK\t" + in + "/2024/c.gif\t" + out + "/2024/c.jpg",
        "OK\t" + in + "/2024/june/b.jpg\t" + out + "/2024/june/b.jpg",
        "OK\t" + in + "/a.png\t" + out + "/a.jpg",
        "OK\t" + in + "/caf\xE9.png\t" + out + "/caf\xE9.jpg",
        "OK\t" + in + "/photo.dat\t" + out + "/photo.jpg",
    };
    EXPECT_EQ(Lines(r.out), expected);
    EXPECT_EQ(Tree(out),
              (std::vector<std::string>{"2024", "2024/c.jpg", "2024/june", "2024/june/b.jpg",
                                        "a.jpg", "caf\xE9.jpg", "photo.jpg"}))
        << "no folder is made for a folder without pictures";
    EXPECT_EQ(Identify(out + "/2024/june/b.jpg"), "20x10 JPEG");

    // The root with a trailing separator names its files with one separator, and a second run
    // finds every output in place.
    Result again = RunProgram("-r -o " + Quote(out) + " -s 20x10 " + Quote(in + "/"));
    EXPECT_EQ(again.status, 0);
    ASSERT_EQ(Lines(again.out).size(), expected.size());
    // Of the five lines in path order, the third belongs to a.png.
    EXPECT_EQ(Lines(again.out)[2], "SKIPPED\t" + in + "/a.png\t" + out + "/a.jpg");

    // Without -r a folder is one failed line, as before there was -r.
    Result plain = RunProgram("-o " + Quote(out) + " -s 20x10 " + Quote(in));
    EXPECT_EQ(plain.status, 1);
    ASSERT_EQ(Lines(plain.out).size(), 1u) << plain.out;
    EXPECT_EQ(plain.out.rfind("FAILED\t" + in + "\t", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("is a folder, not an image file"), std::string::npos) << plain.out;
}

TEST_F(TreeTest, SourcesOfOneOutputNameInATreeAsWithFiles) {
    // a.jpg and a.png both make sub/a.jpg: the first in name order is converted, the second
    // finds it existing, at any number of jobs.
    Picture("sub/a.jpg", 60, 40);
    Picture("sub/a.png", 30, 20);
    for (const char* jobs : {"1", "4"}) {
        // sub is removed for each job count, so every round starts without the shared output.
        fs::remove_all(out + "/sub");
        // -k -W 50% halves each source: a.jpg (60x40) becomes 30x20 and a.png (30x20) becomes
        // 15x10. The size of the result therefore shows which source wrote it.
        Result r = RunProgram("-r -j " + std::string(jobs) + " -o " + Quote(out) + " -k -W 50% " +
                              Quote(in));
        EXPECT_EQ(r.status, 0) << jobs;
        EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                    "OK\t" + in + "/sub/a.jpg\t" + out + "/sub/a.jpg",
                                    "SKIPPED\t" + in + "/sub/a.png\t" + out + "/sub/a.jpg",
                                }))
            << jobs;
        EXPECT_EQ(Identify(out + "/sub/a.jpg"), "30x20 JPEG") << jobs;
        Result replaced = RunProgram("-r --overwrite -j " + std::string(jobs) + " -o " +
                                     Quote(out) + " -k -W 50% " + Quote(in));
        EXPECT_EQ(replaced.status, 0);
        EXPECT_EQ(Identify(out + "/sub/a.jpg"), "15x10 JPEG") << "the last one wins";
    }
}

// A broken link and an unreadable folder each give a failed line with an empty output field. A
// plain file in place of the sub output folder fails every picture meant for it with the same
// reason. The rest is still converted, and the exit status is 1.
TEST_F(TreeTest, FilesAndFoldersThatFailAreLinesAndTheRestIsConverted) {
    REQUIRE_TOOL("setpriv");
    Picture("ok.png");
    Picture("locked/x.png");
    Picture("sub/s.png");
    Picture("sub/t.png");
    fs::create_symlink("nowhere.png", in + "/gone.png");
    fs::permissions(in + "/locked", fs::perms::none);
    WriteBytes(out + "/sub", "a file where the sub-folder would go");
    // Root reads any folder: the program runs without that privilege, as a user would.
    std::string asUser = geteuid() == 0 ? "setpriv --inh-caps=-all --bounding-set=-all " : "";
    Result r = RunProgram("-r -o " + Quote(out) + " -s 20x10 " + Quote(in), "/dev/null", asUser);
    EXPECT_EQ(r.status, 1);
    std::string madeNot =
        "cannot make the output folder " + out + "/sub: a file of that name exists";
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  "FAILED\t" + in + "/gone.png\t\tbroken symbolic link",
                  "FAILED\t" + in + "/locked\t\tcannot open the folder: " + "Permission denied",
                  "OK\t" + in + "/ok.png\t" + out + "/ok.jpg",
                  "FAILED\t" + in + "/sub/s.png\t" + out + "/sub/s.jpg\t" + madeNot,
                  "FAILED\t" + in + "/sub/t.png\t" + out + "/sub/t.jpg\t" + madeNot,
              }));
    // sub in the output is still the plain file that was written there, since nothing was
    // converted into it.
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"ok.jpg", "sub"}));
}

// The output folder lies inside the tree being walked, yet each run reports only a.png, so its own
// outputs are never taken as sources.
TEST_F(TreeTest, AnOutputFolderInsideTheTreeIsNoSource) {
    Picture("a.png");
    std::string small = in + "/small";
    fs::create_directory(small);
    for (const char* run : {"first", "second"}) {
        Result r = RunProgram("-r -o " + Quote(small) + " -s 20x10 " + Quote(in));
        EXPECT_EQ(r.status, 0) << run;
        ASSERT_EQ(Lines(r.out).size(), 1u) << run << ": " << r.out;
        EXPECT_NE(r.out.find("\t" + in + "/a.png\t" + small + "/a.jpg"), std::string::npos)
            << run << ": " << r.out;
    }
    EXPECT_EQ(Tree(small), std::vector<std::string>{"a.jpg"});

    // Nor is it a failure of the tree when the walk may not list it (write-only).
    REQUIRE_TOOL("setpriv");
    // With write and search permission only, the folder cannot be listed. The walk must still not
    // report it, and the existing a.jpg inside it is found and skipped.
    fs::permissions(small, fs::perms::owner_write | fs::perms::owner_exec);
    std::string asUser = geteuid() == 0 ? "setpriv --inh-caps=-all --bounding-set=-all " : "";
    Result r = RunProgram("-r -o " + Quote(small) + " -s 20x10 " + Quote(in), "/dev/null", asUser);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "SKIPPED\t" + in + "/a.png\t" + small + "/a.jpg\n");
}

TEST_F(TreeTest, NamesFromListsFollowTheArgumentsInOrder) {
    std::string a = Picture("a.png"), b = Picture("b.png"), c = Picture("c.png"),
                spaced = Picture("x y.png");
    // The list names a folder, so -r walks it. Its file lands at the top of out because mirroring
    // starts at the folder that was named.
    Picture("tree/t.png");
    // Blank lines are no names; the last name may lack its newline.
    WriteBytes(dir / "list", b + "\n\n" + spaced + "\n" + in + "/tree\n" + c);
    Result r = RunProgram("-r --files-from " + Quote(dir / "list") + " -o " + Quote(out) +
                          " -s 20x10 " + Quote(a));
    EXPECT_EQ(r.status, 0) << r.err;
    // The command-line file comes first, then the list entries in list order.
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "OK\t" + a + "\t" + out + "/a.jpg",
                                "OK\t" + b + "\t" + out + "/b.jpg",
                                "OK\t" + spaced + "\t" + out + "/x y.jpg",
                                "OK\t" + in + "/tree/t.png\t" + out + "/t.jpg",
                                "OK\t" + c + "\t" + out + "/c.jpg",
                            }));
}

TEST_F(TreeTest, NulSeparatedNamesCarryAnyByte) {
    const std::vector<std::string> names = {"new\nline.png", "tab\there.png", "caf\xE9.png",
                                            " lead and trail .png", "back\\slash.png"};
    std::string list;
    for (const std::string& name : names) list += Picture(name) + '\0';
    WriteBytes(dir / "list0", list);
    // The second argument of RunProgram is the file given as standard input, which "--files-from
    // -" reads.
    Result r = RunProgram("-0 --files-from - -o " + Quote(out) + " -s 20x10", dir / "list0");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(Lines(r.out).size(), names.size()) << r.out;
    // In result lines a newline in a name is printed as \n and a backslash is doubled, while the
    // output files keep the raw bytes.
    EXPECT_EQ(Lines(r.out)[0], "OK\t" + in + "/new\\nline.png\t" + out + "/new\\nline.jpg");
    EXPECT_EQ(Lines(r.out)[4], "OK\t" + in + "/back\\\\slash.png\t" + out + "/back\\\\slash.jpg");
    for (const std::string& name : names) {
        // Dropping the last four characters removes ".png" from each name.
        std::string output = out + "/" + name.substr(0, name.size() - 4) + ".jpg";
        EXPECT_EQ(Identify(output), "20x10 JPEG") << name;
    }

    // As a user writes it: find's names through a pipe, then the same again, all skipped.
    std::string piped = dir / "piped";
    fs::create_directory(piped);
    // The second pass writes into the same piped folder, so every output already exists and every
    // line must start with SKIPPED.
    for (const char* first : {"OK\t", "SKIPPED\t"}) {
        std::string lines;
        int status =
            test_support::Run("find " + Quote(in) + " -type f -print0 | " + Quote(Program()) +
                                  " -0 --files-from - -o " + Quote(piped) + " -s 20x10 2>/dev/null",
                              &lines);
        EXPECT_EQ(status, 0);
        std::vector<std::string> seen = Lines(lines);
        EXPECT_EQ(seen.size(), names.size());
        for (const std::string& line : seen) EXPECT_EQ(line.rfind(first, 0), 0u) << line;
    }
}

TEST_F(TreeTest, ProgressAndSummaryOnATerminalOnly) {
    REQUIRE_TOOL("script");
    Picture("a.png");
    Picture("b.png");
    Picture("sub/c.png");
    WriteBytes(in + "/d.png", "not a picture");
    fs::create_symlink("nowhere.png", in + "/gone.png");
    WriteBytes(out + "/b.jpg", "older");
    // 2>&1 >/dev/null sends standard error to the terminal that script records and discards the
    // result lines. The captured text is therefore only the progress and the summary.
    std::string command = Quote(Program()) + " -r --skip-existing -o " + Quote(out) + " -s 20x10 " +
                          Quote(in) + " 2>&1 >/dev/null";
    std::string shown;
    int status = test_support::Run("script -qec " + Quote(command) + " /dev/null", &shown);
    EXPECT_EQ(status, 1);
    // "d.png" is no picture by content; the broken link is a failure of the tree.
    EXPECT_NE(shown.find("4/4 100%"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" files/s "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // The summary must count a and sub/c as written, b as skipped because of --skip-existing, and
    // exactly one failure.
    EXPECT_NE(shown.find("2 OK, 1 SKIPPED, 1 FAILED in "), std::string::npos) << shown;

    // a.jpg is removed so the quiet run still has work to do, and -q must keep standard error
    // empty even so.
    fs::remove(out + "/a.jpg");
    std::string quiet;
    test_support::Run("script -qec " +
                          Quote(Quote(Program()) + " -q -r --skip-existing -o " + Quote(out) +
                                " -s 20x10 " + Quote(in) + " 2>&1 >/dev/null") +
                          " /dev/null",
                      &quiet);
    EXPECT_EQ(quiet, "") << "-q: nothing on standard error";

    // a.jpg is removed again, so the piped run converts one file and still shows no progress or
    // summary.
    fs::remove(out + "/a.jpg");
    Result piped = RunProgram("-r -o " + Quote(out) + " -s 20x10 " + Quote(in));
    EXPECT_EQ(Lines(piped.out).size(), 4u);
    EXPECT_EQ(piped.err, "") << "no progress and no summary on a pipe";
}

}  // namespace
