// The pure parts of a batch run: statuses, reasons in Chinese, the completion text, the progress
// arithmetic, the words of the worker messages and how many files a run converts at once.
#include <gtest/gtest.h>

#include <climits>

#include "batch/runtext.h"

namespace {

// Each of the three ConvertResult values maps to its own fixed status string, and only Written
// keeps an English word.
TEST(RunText, StatusOfEachOutcome) {
    EXPECT_STREQ(StatusText(ConvertResult::Written), "OK");
    EXPECT_STREQ(StatusText(ConvertResult::Skipped), "跳过");
    EXPECT_STREQ(StatusText(ConvertResult::Failed), "失败");
}

// The pairs show that the text after a colon, or the numbers in parentheses, is carried over
// unchanged behind the Chinese wording. The last two pairs show that a reason outside the table
// comes back as given, even one that only starts with a known phrase such as "not an image".
TEST(RunText, EveryEngineReasonReadsInChinese) {
    const std::pair<const char*, const char*> cases[] = {
        {"no output folder", "没有选择输出文件夹"},
        {"the path cannot be converted", "文件路径无法转换"},
        {"cannot read the source: No such file", "无法读取源文件: No such file"},
        {"cannot write to the folder: Permission denied", "无法写入输出文件夹: Permission denied"},
        {"not an image", "不是可以识别的图片"},
        {"cannot save the image", "无法保存图片"},
        {"image too large", "图片太大"},
        {"not enough memory", "内存不足"},
        {"damaged image: Premature end of JPEG file", "图片已损坏: Premature end of JPEG file"},
        {"size too large", "输出尺寸太大"},
        {"target size is zero (0 x 5)", "输出尺寸为零 (0 x 5)"},
        {"cannot draw", "无法缩放图片"},
        {"no encoder for the format image/x-none", "不支持的输出格式 image/x-none"},
        {"internal error: bad thing", "内部错误: bad thing"},
        // Not a reason of the table: shown as it stands rather than guessed at.
        {"something new", "something new"},
        {"not an imagery", "not an imagery"},
    };
    // Streaming the English reason on failure makes a failing pair name itself among the sixteen.
    for (auto [english, chinese] : cases) EXPECT_EQ(TranslateReason(english), chinese) << english;
}

// ReasonText gives the tooltip of a row. It is empty for a written file and a fixed sentence for a
// skip. A failure shows its reason through the same translation as above, and a failure that
// carries no reason falls back to a general failed text.
TEST(RunText, TooltipOfEachOutcome) {
    const struct {
        ConvertOutcome outcome;
        const char* tip;
    } cases[] = {
        {{ConvertResult::Written, "/o/a.jpg", ""}, ""},
        {{ConvertResult::Skipped, "/o/a.jpg", ""}, "输出文件已经存在, 按您的选择跳过"},
        {{ConvertResult::Failed, "/o/a.jpg", "damaged image: bad Huffman table"},
         "图片已损坏: bad Huffman table"},
        {{ConvertResult::Failed, "", ""}, "转换失败"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReasonText(c.outcome), c.tip) << c.tip;
}

// The bare finish text appears whenever skipped and failed are both zero, even when nothing was
// written. Any skip or failure appends a CRLF and all three counts, zeros included.
TEST(RunText, CompletionLineCountsOnlyWhenSomethingWentWrong) {
    const struct {
        RunCounts counts;
        const char* text;
    } cases[] = {
        {{4, 0, 0}, "转换完毕!"},
        {{0, 0, 0}, "转换完毕!"},
        {{2, 1, 1}, "转换完毕!\r\n2 个文件转换成功，1 个跳过，1 个失败"},
        {{0, 3, 0}, "转换完毕!\r\n0 个文件转换成功，3 个跳过，0 个失败"},
        {{5, 0, 2}, "转换完毕!\r\n5 个文件转换成功，0 个跳过，2 个失败"},
    };
    for (const auto& c : cases) EXPECT_EQ(CompletionText(c.counts), c.text) << c.text;
}

// A default RunCounts must start every counter at zero, and Add raises only the counter of its
// result. So the four calls, in mixed order, leave 2, 1 and 1.
TEST(RunText, CountsAddEachOutcome) {
    RunCounts counts;
    for (ConvertResult r : {ConvertResult::Written, ConvertResult::Failed, ConvertResult::Written,
                            ConvertResult::Skipped})
        counts.Add(r);
    EXPECT_EQ(counts.written, 2);
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(counts.failed, 1);
}

// The percent is truncated, not rounded: 1 of 3 gives 33 and 2 of 3 gives 66. A zero or negative
// total, or a negative place, gives 0, and a place past the total is capped at 100. The last two
// rows need arithmetic wider than int: 30000000 times 100 is 3e9, which is above INT_MAX, yet the
// answer must still be 75.
TEST(RunText, ProgressIsThePlaceOverTheRowsOfTheRun) {
    const struct {
        int place, total, percent;
    } cases[] = {
        {0, 4, 0},
        {1, 4, 25},
        {2, 4, 50},
        {3, 4, 75},
        {0, 1, 0},
        {1, 3, 33},
        {2, 3, 66},
        {0, 0, 0},  // an emptied list
        {3, 0, 0},
        {5, 4, 100},
        {-1, 4, 0},
        {1, -2, 0},
        {INT_MAX - 1, INT_MAX, 99},
        {30000000, 40000000, 75},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.place, c.total), c.percent) << c.place << "/" << c.total;
}

// The three message identifiers are pinned to consecutive values. RunParam packs a run id and a
// place into one WPARAM, and RunOfParam and PlaceOfParam must split it back exactly. This holds
// even for the largest 32-bit run id and the largest int place.
TEST(RunText, MessageWordsCarryTheRunAndThePlace) {
    EXPECT_EQ(WM_CONVERT_NEXT, 0x0464u);
    EXPECT_EQ(WM_CONVERT_DONE, 0x0465u);
    EXPECT_EQ(WM_CONVERT_END, 0x0466u);
    const struct {
        RunId run;
        int place;
    } cases[] = {{1, 0}, {2, 7}, {0xFFFFFFFFu, 0x7FFFFFFF}, {12345, 1}};
    for (const auto& c : cases) {
        const WPARAM w = RunParam(c.run, c.place);
        EXPECT_EQ(RunOfParam(w), c.run);
        EXPECT_EQ(PlaceOfParam(w), c.place);
    }
    // NextRunId adds one but steps over zero when it wraps, so zero can keep its meaning of no
    // run.
    EXPECT_EQ(NextRunId(0), 1u);
    EXPECT_EQ(NextRunId(41), 42u);
    EXPECT_EQ(NextRunId(0xFFFFFFFFu), 1u) << "0 stays 'no run' after a wrap";
}

// K: the processors, lowered by a whole number from 1 in PICTAVO_JOBS; anything else leaves it.
TEST(RunText, JobCountFromTheMachineAndTheSetting) {
    // A null or empty setting counts as unset. A setting above the processor count, such as 16 on
    // 8, never raises the count. A processor count of zero or below still yields one job, and so
    // does a setting of 4 on a single processor.
    const struct {
        const char* setting;
        long processors;
        int jobs;
    } cases[] = {
        {nullptr, 8, 8}, {"", 8, 8},       {"1", 8, 1},   {"3", 8, 3},
        {"8", 8, 8},     {"16", 8, 8},     {"0", 8, 8},   {"-2", 8, 8},
        {"2x", 8, 8},    {" 2", 8, 8},     {"abc", 8, 8}, {"99999999999999999999", 8, 8},
        {nullptr, 0, 1}, {nullptr, -1, 1}, {"4", 1, 1},   {"1", 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunJobCount(c.setting, c.processors), c.jobs)
            << (c.setting ? c.setting : "(unset)") << " on " << c.processors;
}

}  // namespace
