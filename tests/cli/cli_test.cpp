// pictavo-convert as a user or a script runs it: options, usage errors, result lines, exit
// codes, existing files, the terminal question and several jobs at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <map>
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
using test_support::ReadBytes;

// Every regular file of a folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
    // The map is keyed by bare file name, so the maps of two different target folders compare
    // directly whenever the same names hold the same bytes.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

// The fixture adds one requirement, the exiftool command, on top of the shared program set-up.
class CliTest : public cli_support::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The base set-up may already have skipped the test or failed fatally, and returning here
        // keeps the tool check from running after that.
        if (IsSkipped() || HasFatalFailure()) return;
        REQUIRE_TOOL("exiftool");
    }
};

// Every bad command line must exit with status 2 and print nothing on standard output. It must
// also write exactly one standard-error line that starts with the program name and contains the
// expected words. The check after the loop proves that no case wrote anything into out.
TEST_F(CliTest, UsageErrorsExitTwoWithOneLineAndConvertNothing) {
    std::string a = Quote(Picture("a.png", 40, 30));
    std::string o = "-o " + Quote(out);
    struct {
        std::string args;
        const char* says;
    } cases[] = {
        {a + " -W 10 -H 10", "no output folder"},
        {o + " " + a, "no size"},
        {o + " -W 10 " + a, "both sides are needed"},
        {o + " -H 10% " + a, "both sides are needed"},
        {o + " -k " + a, "no size"},
        {o + " -k -W 10 -H 10 " + a, "-k takes one side only"},
        {o + " -k -s 10x10 " + a, "-k takes one side"},
        {o + " -W ten -H 10 " + a, "bad width 'ten'"},
        {o + " -W 10 -H 0 " + a, "bad height '0'"},
        {o + " -W -5 -H 10 " + a, "bad width '-5'"},
        {o + " -W 10%% -H 10 " + a, "bad width"},
        {o + " -W 99999999999 -H 10 " + a, "bad width"},
        {o + " -s 10 " + a, "bad size '10'"},
        {o + " -s 10x10% " + a, "bad size"},
        {o + " -W 10 -H 10 -f webp " + a, "unknown format 'webp'"},
        {o + " -W 10 -H 10 -f image/JPEG " + a, "unknown format"},
        {"-o " + Quote(dir / "missing") + " -W 10 -H 10 " + a, "No such file or directory"},
        {"-o " + Quote(in + "/a.png") + " -W 10 -H 10 " + a, "is not a folder"},
        {o + " -W 10 -H 10", "no files to convert"},
        {o + " -W 10 -H 10 --overwrite --skip-existing " + a, "exclude each other"},
        {o + " -W 10 -H 10 -j 0 " + a, "bad job count"},
        {o + " -W 10 -H 10 --frobnicate " + a, "unknown option"},
        {o + " -W 10 -H 10 -Z " + a, "unknown option -Z"},
        {o + " -W 10 -H", "option --height needs a value"},
        {o + " -W 10 -H 10 -0 " + a, "-0 applies to the names of --files-from"},
        {o + " -W 10 -H 10 --files-from " + Quote(dir / "no-list"), "cannot read the list"},
        {o + " -W 10 -H 10 --files-from=", "the list name after --files-from is empty"},
    };
    for (const auto& c : cases) {
        Result r = RunProgram(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << c.args << "\n" << r.err;
        // rfind with a start position of 0 only looks at position 0, so comparing its result to 0
        // is a starts-with test.
        EXPECT_EQ(lines[0].rfind("pictavo-convert: ", 0), 0u) << r.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_TRUE(fs::is_empty(out));
}

// The help text must begin with the usage line and mention every long option, while the version
// output must match exactly.
TEST_F(CliTest, HelpAndVersion) {
    Result help = RunProgram("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: pictavo-convert -o DIR [options] FILE...\n", 0), 0u);
    for (const char* option : {"--output", "--format", "--width", "--height", "--size",
                               "--keep-aspect", "--no-exif", "--overwrite", "--skip-existing",
                               "--jobs", "--quiet", "--recursive", "--files-from", "--null"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    Result version = RunProgram("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pictavo-convert 1.0.0.1\n");
}

// Percent sides are taken of the 1023x767 source and truncated: 50% of 1023 gives 511, and 10% of
// 767 gives 76. With -k, the other side follows the ratio and is also truncated. For example, -W
// 800 gives 800*767/1023 = 599.8, which becomes 599, and -H 300 gives 300*1023/767 = 400.1, which
// becomes 400.
TEST_F(CliTest, SizeOptionsMapOntoTheSizeSettings) {
    std::string src = Quote(Picture("p.png", 1023, 767));
    struct {
        std::string options;
        const char* size;
    } cases[] = {
        {"-W 640 -H 480", "640x480"},
        {"-s 100x50", "100x50"},
        {"-s 100X50", "100x50"},
        {"-W 50% -H 300", "511x300"},
        {"-W 200 -H 10%", "200x76"},
        {"-k -W 50%", "511x383"},
        {"-k -W 150%", "1534x1150"},
        {"-k -W 800", "800x599"},
        {"-k -H 300", "400x300"},
        {"-k -H 50%", "511x383"},
        {"--keep-aspect --width=512", "512x383"},
        {"--size=64x64 --format=png", "64x64"},
    };
    for (const auto& c : cases) {
        // The folder is emptied for every case. Otherwise the existing p.jpg from the previous
        // case would be skipped, because skipping is what a run without a terminal does with
        // existing files.
        fs::remove_all(out);
        fs::create_directory(out);
        Result r = RunProgram("-q -o " + Quote(out) + " " + c.options + " " + src);
        EXPECT_EQ(r.status, 0) << c.options << "\n" << r.out << r.err;
        // Only the last case names png. Every other case writes the default JPEG, so the expected
        // file name follows from whether "png" appears in the options.
        std::string written =
            out + (c.options.find("png") != std::string::npos ? "/p.png" : "/p.jpg");
        // Identify reports the size and the kind separated by a space, so the text before the
        // first space is the size alone.
        EXPECT_EQ(Identify(written).substr(0, Identify(written).find(' ')), c.size) << c.options;
    }
}

// All cases share out, so --overwrite lets each format replace the file of the same name left by
// an earlier case. The three JPEG spellings all end in .jpg, and both TIFF names end in .tif.
TEST_F(CliTest, FormatsByMimeTypeOrShortName) {
    std::string src = Quote(Picture("f.png", 60, 40));
    struct {
        const char* format;
        const char* file;
        const char* kind;
    } cases[] = {
        {"jpeg", "f.jpg", "JPEG"}, {"jpg", "f.jpg", "JPEG"},        {"image/jpeg", "f.jpg", "JPEG"},
        {"bmp", "f.bmp", "BMP3"},  {"gif", "f.gif", "GIF"},         {"tiff", "f.tif", "TIFF"},
        {"tif", "f.tif", "TIFF"},  {"image/tiff", "f.tif", "TIFF"}, {"png", "f.png", "PNG"},
    };
    for (const auto& c : cases) {
        Result r =
            RunProgram("--overwrite -o " + Quote(out) + " -s 30x20 -f " + c.format + " " + src);
        EXPECT_EQ(r.status, 0) << c.format << r.err;
        EXPECT_EQ(Identify(out + "/" + c.file), std::string("30x20 ") + c.kind) << c.format;
    }
}

// One failed source makes the exit status 1 while the good sources are still written. Each result
// line holds tab-separated fields: the status, the source, the output and, on failure, the reason.
TEST_F(CliTest, ResultLinesAndExitStatus) {
    std::string good = Picture("good.png", 80, 60);
    test_support::WriteBytes(in + "/text.png", "not a picture");
    // This name carries a real tab byte, which would split the fields of a result line if it were
    // printed raw.
    std::string odd = in + "/tab\there.png";
    fs::copy_file(good, odd);
    Result r =
        RunProgram("-o " + Quote(out) + " -s 40x30 " + Quote(good) + " " + Quote(in + "/text.png") +
                   " " + Quote(in + "/none.png") + " " + Quote(odd));
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "OK\t" + good + "\t" + out + "/good.jpg");
    EXPECT_EQ(lines[1], "FAILED\t" + in + "/text.png\t" + out + "/text.jpg\tnot an image: " + in +
                            "/text.png is not an image file of a known format");
    EXPECT_EQ(lines[2].rfind(
                  "FAILED\t" + in + "/none.png\t" + out + "/none.jpg\tcannot read the source", 0),
              0u)
        << lines[2];
    // The tab inside the name is printed as a backslash and a t, so the line still has exactly
    // three fields.
    EXPECT_EQ(lines[3], "OK\t" + in + "/tab\\there.png\t" + out + "/tab\\there.jpg");
    EXPECT_EQ(r.err, "") << "no progress bar without a terminal";

    // The trailing separator on the output folder must not double the slash in the output path. A
    // run whose only outcome is a skip exits with status 0.
    Result again = RunProgram("-o " + Quote(out + "/") + " -s 40x30 " + Quote(good));
    EXPECT_EQ(again.status, 0) << "a skipped file is no failure";
    EXPECT_EQ(again.out, "SKIPPED\t" + good + "\t" + out + "/good.jpg\n")
        << "one separator, not two";
}

// The three runs must stay in this order. The first two must leave the "older" bytes in place, and
// only the third replaces them with a real 20x20 JPEG.
TEST_F(CliTest, ExistingOutputsByOption) {
    std::string src = Picture("e.png", 80, 60);
    test_support::WriteBytes(out + "/e.jpg", "older");
    Result skipped = RunProgram("--skip-existing -o " + Quote(out) + " -s 20x20 " + Quote(src));
    EXPECT_EQ(skipped.out.rfind("SKIPPED\t", 0), 0u);
    EXPECT_EQ(ReadBytes(out + "/e.jpg"), "older");
    Result quietDefault = RunProgram("-o " + Quote(out) + " -s 20x20 " + Quote(src));
    EXPECT_EQ(quietDefault.out.rfind("SKIPPED\t", 0), 0u)
        << "no terminal: existing files are left alone";
    EXPECT_EQ(ReadBytes(out + "/e.jpg"), "older");
    Result replaced = RunProgram("--overwrite -o " + Quote(out) + " -s 20x20 " + Quote(src));
    EXPECT_EQ(replaced.out.rfind("OK\t", 0), 0u);
    EXPECT_EQ(Identify(out + "/e.jpg"), "20x20 JPEG");
}

// The camera picture is 1200x800, so -k -W 600 keeps it at 600x400 in the copy that carries the
// tag.
TEST_F(CliTest, ExifIsCarriedUnlessTurnedOff) {
    std::string src = in + "/cam.jpg";
    ASSERT_TRUE(test_support::MakeCameraJpeg(src, 1200, 800));
    fs::create_directory(out + "/keep");
    fs::create_directory(out + "/drop");
    EXPECT_EQ(RunProgram("-o " + Quote(out + "/keep") + " -k -W 600 " + Quote(src)).status, 0);
    EXPECT_EQ(
        RunProgram("--no-exif -o " + Quote(out + "/drop") + " -k -W 600 " + Quote(src)).status, 0);
    EXPECT_EQ(Identify(out + "/keep/cam.jpg"), "600x400 JPEG");
    EXPECT_EQ(test_support::ExifTag(out + "/keep/cam.jpg", "Model"), "Test Camera 1");
    EXPECT_EQ(test_support::ExifTag(out + "/keep/cam.jpg", "GPSLatitude"),
              test_support::ExifTag(src, "GPSLatitude"));
    EXPECT_EQ(test_support::ExifTag(out + "/drop/cam.jpg", "Model"), "");
    // Stored on its side (Orientation 6): without the tag, the picture itself is turned upright.
    EXPECT_EQ(Identify(out + "/drop/cam.jpg"), "600x900 JPEG");
}

// script runs the command on a pseudo-terminal and feeds it the answers file on standard input. -j
// 1 makes the questions come in the order of the sources, which the expected answers depend on.
TEST_F(CliTest, TheQuestionOnATerminal) {
    REQUIRE_TOOL("script");  // runs the program on a terminal
    std::string a = Picture("a.png", 40, 30), b = Picture("b.png", 40, 30),
                c = Picture("c.png", 40, 30);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        test_support::WriteBytes(out + "/" + name, "older");
    // Answers: an unknown one (asked again), skip a, overwrite all from b on.
    test_support::WriteBytes(dir / "answers", "x\ns\na\n");
    std::string command = Quote(Program()) + " -j 1 -o " + Quote(out) + " -s 10x10 " + Quote(a) +
                          " " + Quote(b) + " " + Quote(c);
    std::string shown;
    int status = test_support::Run(
        "script -qec " + Quote(command) + " /dev/null <" + Quote(dir / "answers"), &shown);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_EQ(ReadBytes(out + "/a.jpg"), "older");
    EXPECT_EQ(Identify(out + "/b.jpg"), "10x10 JPEG");
    EXPECT_EQ(Identify(out + "/c.jpg"), "10x10 JPEG");
    EXPECT_NE(shown.find("提示: 下面文件已经存在，点击[OK]覆盖它，点击[Cancel]忽略跳过!"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\t" + out + "/a.jpg"), std::string::npos);
    // Three prompts for a (one repeated) and one for b; c is covered by "all".
    std::size_t prompts = 0;
    // Starting each search one character past the last hit counts every prompt, including the
    // repeated one.
    for (std::size_t at = 0; (at = shown.find("overwrite [a]ll", at)) != std::string::npos; ++at)
        ++prompts;
    EXPECT_EQ(prompts, 3u) << shown;
    EXPECT_NE(shown.find("SKIPPED\t" + a), std::string::npos);
    // Under script the progress bar reaches 3/3 at 100%, which proves it is drawn on a terminal.
    EXPECT_NE(shown.find("3/3 100%"), std::string::npos) << "progress bar on a terminal";
}

TEST_F(CliTest, SeveralJobsWriteTheSameFilesAsOne) {
    // Many sources, several of which share an output name: with --overwrite the last one of a
    // name wins, with --skip-existing the first; either way -j 1 and -j 4 must agree byte for byte.
    std::vector<std::string> sources;
    fs::create_directory(in + "/x");
    fs::create_directory(in + "/y");
    // Each index gets a different size, so any mix-up between outputs would change their bytes.
    for (int i = 0; i < 8; ++i)
        sources.push_back(Picture("p" + std::to_string(i) + ".png", 200 + 13 * i, 150 + 7 * i));
    sources.push_back(Picture("x/p3.gif", 90, 90));
    sources.push_back(Picture("y/p3.png", 120, 60));
    sources.push_back(Picture("x/p5.tif", 64, 64));
    sources.push_back(Picture("y/same.png", 300, 200));
    sources.push_back(Picture("x/same.png", 100, 300));
    std::string files;
    for (const std::string& s : sources) files += " " + Quote(s);
    for (const char* policy : {"--overwrite", "--skip-existing"}) {
        std::map<std::string, std::string> reference;
        std::string referenceLines;
        // The -j 1 run goes first and sets the reference. -j 4 runs twice, each time into a
        // freshly emptied j4, which gives a second chance for a different interleaving to show.
        for (int jobs : {1, 4, 3, 4}) {
            std::string target = dir / ("j" + std::to_string(jobs));
            fs::remove_all(target);
            fs::create_directory(target);
            Result r = RunProgram(std::string(policy) + " -j " + std::to_string(jobs) + " -o " +
                                  Quote(target) + " -k -W 50%" + files);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            std::string lines = r.out;
            // The target folder is part of every line, so replacing it with OUT is what lets lines
            // from different folders compare equal.
            for (std::size_t at; (at = lines.find(target)) != std::string::npos;)
                lines.replace(at, target.size(), "OUT");
            std::map<std::string, std::string> contents = Contents(target);
            if (jobs == 1) {
                reference = contents;
                referenceLines = lines;
                // The thirteen sources make nine names: p0 to p7 plus "same". The three extra p3
                // and p5 sources and the second "same" collide with names already taken.
                EXPECT_EQ(reference.size(), 9u);
                continue;
            }
            EXPECT_EQ(lines, referenceLines) << policy << " -j " << jobs;
            // The map is compared with == inside EXPECT_TRUE, so a mismatch prints only the note,
            // not both maps.
            EXPECT_TRUE(contents == reference)
                << policy << " -j " << jobs << ": files differ from -j 1";
        }
    }
}

// echo $$ prints the pid of a shell that has already exited when Run returns, which gives the
// stale temporary the name of a dead process. The file that lacks the .pictavo-pid pattern must
// survive the run.
TEST_F(CliTest, StaleTemporariesOfAKilledRunAreRemoved) {
    std::string pid;
    test_support::Run("sh -c 'echo $$'", &pid);
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    std::string stale = out + "/.pictavo-" + pid + "-0-1.pictavo-part";
    test_support::WriteBytes(stale, "half a picture");
    test_support::WriteBytes(out + "/keep.pictavo-part", "not ours");
    Result r = RunProgram("-o " + Quote(out) + " -s 10x10 " + Quote(Picture("t.png", 20, 20)));
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(out + "/keep.pictavo-part"));
}

}  // namespace
