// The worker of a batch run: the far side of the message protocol.
#include <cstdint>
#include <memory>

#include "batch/batchconvertdlg.h"
#include "batch/src/runjob.h"
#include "platform/ui/wnd.h"

DWORD ConvertThreadProc(void* parameter) {
    const auto run = static_cast<RunId>(reinterpret_cast<std::uintptr_t>(parameter));
    std::unique_ptr<RunJob> job;
    try {
        for (int n = 0;; ++n) {
            // NEXT asks for the run's place n. The window chooses the row (the first one this run
            // has not reached yet), so n is the file's place in the run, not a row index: rows
            // added, deleted or re-sorted meanwhile cannot make a row come twice or never.
            job.reset(reinterpret_cast<RunJob*>(
                SendMessage(g_hMainWnd, WM_CONVERT_NEXT, RunParam(run, n), WM_CONVERT_NEXT)));
            // The stop test: the window hands no job to a run that was stopped or superseded, so
            // a stopped worker ends here even when a newer run has set the run flag again.
            if (!job) break;
            job->outcome = ConvertFile(job->job);
            SendMessage(g_hMainWnd, WM_CONVERT_DONE, RunParam(run, n), WM_CONVERT_DONE);
            job.reset();
        }
    } catch (...) {
        // Whatever escaped, the window still hears that this run's worker has ended.
    }
    job.reset();
    PostMessage(g_hMainWnd, WM_CONVERT_END, RunParam(run, 0), WM_CONVERT_END);
    return 0;
}
