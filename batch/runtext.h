// The arithmetic and the texts of a batch run, apart from any window: what a row's status and
// tooltip read, the completion message, the progress position and the worker messages' words.
#pragma once

#include <cstdint>

#include "engine/convert.h"
#include "platform/ui/types.h"

// The worker messages. Each carries its own number in lParam as well, and the window dispatches
// on lParam.
inline constexpr UINT WM_CONVERT_NEXT = WM_USER + 100;  // sent: asks for a job; answers one or 0
inline constexpr UINT WM_CONVERT_DONE = WM_USER + 101;  // sent: the job in hand is finished
inline constexpr UINT WM_CONVERT_END = WM_USER + 102;   // posted: the worker is ending

// A run's number, told apart from every other run of the window; 0 is no run.
using RunId = std::uint32_t;

// wParam of the worker messages: the run in the high half, the place in the run (the index the
// worker counts, 0, 1, 2, ...) in the low half. A stopped worker may still be talking while a
// newer run goes on, so every message says which run it belongs to.
static_assert(sizeof(WPARAM) >= 8, "a run and an index must fit into one wParam");
constexpr WPARAM RunParam(RunId run, int place) {
    return (static_cast<WPARAM>(run) << 32) | static_cast<std::uint32_t>(place);
}
constexpr RunId RunOfParam(WPARAM wParam) {
    return static_cast<RunId>(wParam >> 32);
}
constexpr int PlaceOfParam(WPARAM wParam) {
    return static_cast<int>(static_cast<std::uint32_t>(wParam));
}

// The run after last: never 0, so that "no run" stays distinct after a wrap.
constexpr RunId NextRunId(RunId last) {
    return last + 1 == 0 ? 1 : last + 1;
}

// "OK", "跳过" or "失败".
const char* StatusText(ConvertResult result);
// The row's tooltip: why the file was skipped or failed, in Chinese, the imaging library's own
// detail after it as it stands; empty for a written file.
CString ReasonText(const ConvertOutcome& outcome);
// The engine's plain English reason in Chinese; text the table does not know stays as it is.
CString TranslateReason(const CString& reason);

struct RunCounts {
    int written = 0;
    int skipped = 0;
    int failed = 0;
    void Add(ConvertResult result);
};
// "转换完毕!", and when anything was skipped or failed a second line with the counts.
CString CompletionText(const RunCounts& counts);

// The bar's position when the file at place (from 0) of a run of total rows is finished:
// place * 100 / total, truncated and kept in 0..100; 0 when the run has no rows.
int ProgressPercent(int place, int total);

// How many files a run converts at once: the processors, or fewer when setting (the value of
// PICTAVO_JOBS, null when unset) is a whole number from 1 below that count. Anything else in
// setting is ignored. At least 1.
int RunJobCount(const char* setting, long processors);
