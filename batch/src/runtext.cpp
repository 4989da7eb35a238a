// The texts and the arithmetic of a batch run.
#include "batch/runtext.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The engine's reasons are plain English for the command-line tool; the window speaks Chinese.
// A reason may go on after its plain words (": " and the library's detail, a size, a format), and
// that rest follows the Chinese words unchanged.
struct ReasonWords {
    const char* english;
    const char* chinese;
};
constexpr ReasonWords kReasonWords[] = {
    {"no output folder", "没有选择输出文件夹"},
    {"the path cannot be converted", "文件路径无法转换"},
    {"cannot read the source", "无法读取源文件"},
    {"cannot write to the folder", "无法写入输出文件夹"},
    {"not an image", "不是可以识别的图片"},
    {"cannot save the image", "无法保存图片"},
    {"image too large", "图片太大"},
    {"not enough memory", "内存不足"},
    {"damaged image", "图片已损坏"},
    {"size too large", "输出尺寸太大"},
    {"target size is zero", "输出尺寸为零"},
    {"cannot draw", "无法缩放图片"},
    {"no encoder for the format", "不支持的输出格式"},
    {"internal error", "内部错误"},
};

// The rest must start a new part, so that one reason is never taken for the start of a longer one.
bool StartsReason(const char* text, const char* words) {
    const std::size_t n = std::strlen(words);
    if (std::strncmp(text, words, n) != 0) return false;
    return text[n] == '\0' || text[n] == ':' || text[n] == ' ';
}

}  // namespace

const char* StatusText(ConvertResult result) {
    switch (result) {
        case ConvertResult::Written:
            return "OK";
        case ConvertResult::Skipped:
            return "跳过";
        case ConvertResult::Failed:
        default:
            return "失败";
    }
}

CString TranslateReason(const CString& reason) {
    const char* text = reason;
    for (const ReasonWords& words : kReasonWords) {
        if (!StartsReason(text, words.english)) continue;
        return CString(words.chinese) + (text + std::strlen(words.english));
    }
    return reason;
}

CString ReasonText(const ConvertOutcome& outcome) {
    switch (outcome.result) {
        case ConvertResult::Written:
            return CString();
        case ConvertResult::Skipped:
            return "输出文件已经存在, 按您的选择跳过";
        case ConvertResult::Failed:
        default:
            return outcome.reason.IsEmpty() ? CString("转换失败") : TranslateReason(outcome.reason);
    }
}

void RunCounts::Add(ConvertResult result) {
    switch (result) {
        case ConvertResult::Written:
            ++written;
            break;
        case ConvertResult::Skipped:
            ++skipped;
            break;
        case ConvertResult::Failed:
        default:
            ++failed;
            break;
    }
}

CString CompletionText(const RunCounts& counts) {
    CString text("转换完毕!");
    if (counts.skipped == 0 && counts.failed == 0) return text;
    CString line;
    line.Format("\r\n%d 个文件转换成功，%d 个跳过，%d 个失败", counts.written, counts.skipped,
                counts.failed);
    return text + line;
}

int ProgressPercent(int place, int total) {
    if (total <= 0 || place <= 0) return 0;
    if (place >= total) return 100;
    // In 64 bits: place * 100 would leave the int range for lists above 21 million rows.
    return static_cast<int>(static_cast<long long>(place) * 100 / total);
}

int RunJobCount(const char* setting, long processors) {
    const int machine = processors > 0 ? static_cast<int>(std::min(processors, 4096L)) : 1;
    if (!setting || *setting < '0' || *setting > '9') return machine;
    errno = 0;
    char* end = nullptr;
    const long asked = std::strtol(setting, &end, 10);
    if (errno != 0 || *end != '\0' || asked < 1) return machine;
    return asked < machine ? static_cast<int>(asked) : machine;
}
