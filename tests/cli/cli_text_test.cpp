// The texts pictavo-convert shows on a terminal, and reading lists of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources.h"
#include "terminal.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

// Values round to the shown precision before the unit is picked. So 59.96 becomes 60.0 and reads
// 1:00, while 3599.4 and 3599.6 fall on either side of an hour. Hours never roll into a larger
// unit, and a negative time reads as zero.
TEST(DurationText, SecondsThenMinutesThenHours) {
    struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0.0 s"},        {0.04, "0.0 s"},   {0.35, "0.3 s"},       {12.25, "12.2 s"},
        {59.9, "59.9 s"},    {59.96, "1:00"},   {61, "1:01"},          {3599.4, "59:59"},
        {3599.6, "1:00:00"}, {3723, "1:02:03"}, {360000, "100:00:00"}, {-1, "0.0 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

// The bar has twenty cells, filled by truncating done*20/total: 1 of 3 gives 6 cells and 1999 of
// 2000 gives 19. The rate and time left appear only once both done and seconds are non-zero. For
// example, 500 in 20 s is 25 files/s, and the 1500 files left take 60 s, shown as 1:00. A zero
// total gives empty text.
TEST(ProgressText, DoneOfTotalThenRateAndTimeLeft) {
    struct {
        int done, total;
        double seconds;
        const char* text;
    } cases[] = {
        {0, 2000, 0, "[....................] 0/2000   0%"},
        {0, 2000, 5, "[....................] 0/2000   0%"},
        {1, 3, 0, "[######..............] 1/3  33%"},
        {500, 2000, 20, "[#####...............] 500/2000  25%  25.0 files/s  1:00 left"},
        {1999, 2000, 100, "[###################.] 1999/2000  99%  20.0 files/s  0.1 s left"},
        {2000, 2000, 80, "[####################] 2000/2000 100%  25.0 files/s  0.0 s left"},
        {0, 0, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text) << c.done << "/" << c.total;
    // A million files in one second is about the widest realistic line, and even that must stay
    // within 79 columns.
    EXPECT_LE(ProgressText(999999, 1000000, 1).size(), 79u) << "fits an 80-column terminal";
}

TEST(SummaryText, CountsAndTime) {
    // The summary takes the three counts in the order OK, SKIPPED, FAILED and the time in the same
    // format as DurationText.
    EXPECT_EQ(SummaryText({1998, 1, 1}, 85.3), "1998 OK, 1 SKIPPED, 1 FAILED in 1:25");
    EXPECT_EQ(SummaryText({}, 0.2), "0 OK, 0 SKIPPED, 0 FAILED in 0.2 s");
}

// With newlines, blank lines are dropped and a carriage return stays part of the name. With NUL, a
// name may hold newlines, tabs and any byte, and empty entries are dropped. A missing final
// separator still ends the last name.
TEST(ReadNameList, NamesByLineOrByNul) {
    struct {
        std::string bytes;
        bool nul;
        std::vector<std::string> names;
    } cases[] = {
        {"a.jpg\nb c.png\n", false, {"a.jpg", "b c.png"}},
        {"a.jpg\n\n\nb.png", false, {"a.jpg", "b.png"}},
        {"with\rreturn\n", false, {"with\rreturn"}},
        {std::string("new\nline\0tab\there\0", 19), true, {"new\nline", "tab\there"}},
        {std::string("\0\0x\xFF.png", 8), true, {"x\xFF.png"}},
        {"", false, {}},
        {std::string(100000, 'n') + "\nlast", false, {std::string(100000, 'n'), "last"}},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        test_support::WriteBytes(dir / "list", c.bytes);
        // Starting the list with "before" proves that ReadNameList appends to the vector and never
        // clears it.
        std::vector<std::string> names = {"before"};
        std::string error;
        EXPECT_TRUE(ReadNameList(dir / "list", c.nul, &names, &error)) << error;
        std::vector<std::string> expected = {"before"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected) << c.bytes;
    }
    std::vector<std::string> names;
    std::string error;
    // The failure text names the list and the system message. A folder also fails to read, and
    // names stays empty because neither failing read appended anything.
    EXPECT_FALSE(ReadNameList(dir / "missing", false, &names, &error));
    EXPECT_EQ(error, "cannot read the list '" + (dir / "missing").string() +
                         "': No such file or directory");
    EXPECT_FALSE(ReadNameList(dir.path().string(), false, &names, &error)) << "a folder";
    EXPECT_TRUE(names.empty());
}

}  // namespace
