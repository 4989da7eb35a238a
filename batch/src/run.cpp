// The batch run on the window's side: the convert button, the run state and the answers to the
// worker's messages.
#include <cstdint>
#include <memory>

#include "batch/batchconvertdlg.h"
#include "batch/src/runjob.h"
#include "platform/ui/prompts.h"
#include "platform/ui/shell.h"
#include "platform/ui/thread.h"

void CBatchConvertDlg::HandleCloser::operator()(void* handle) const {
    CloseHandle(handle);
}

void CBatchConvertDlg::OnConvert() {
    try {
        if (m_fileList.GetItemCount() == 0) {
            MessageBox("请先选择您要转换的图片.", "Message", MB_ICONINFORMATION | MB_OK);
            return;
        }
        if (m_outputDir.IsEmpty()) {
            MessageBox("请选择要要输出的文件夹.", "Message", MB_ICONINFORMATION | MB_OK);
            return;
        }
        if (m_size.width == 0 && m_size.height == 0) {
            MessageBox("您还没有设定输出图片的尺寸大小.", "Message",
                       MB_ICONINFORMATION | MB_OKCANCEL);
            // Whichever button: the size dialog opens, and the user clicks again to start.
            OnSettings();
            return;
        }
        ResetProgress();
        if (g_hConvertThread.load() == nullptr)
            StartConversion();
        else
            EndConversion();
    } catch (...) {
        g_hConvertThread = nullptr;
        m_activeRun = 0;
    }
}

HANDLE CBatchConvertDlg::CreateWorker(RunId run) {
    return CreateThread(nullptr, 0, ConvertThreadProc,
                        reinterpret_cast<void*>(static_cast<std::uintptr_t>(run)), 0, nullptr);
}

void CBatchConvertDlg::StartConversion() {
    if (g_hConvertThread.load() != nullptr) return;
    m_formatCombo.EnableWindow(FALSE);
    m_outputDirEdit.EnableWindow(FALSE);
    // A new run forgets the last one; a stopped worker still busy keeps only its job in hand.
    m_run = RunState{};
    m_run.id = NextRunId(m_lastRun);
    m_lastRun = m_run.id;
    m_activeRun = m_run.id;
    HANDLE worker = CreateWorker(m_run.id);
    if (!worker) {
        m_activeRun = 0;
        m_formatCombo.EnableWindow(TRUE);
        m_outputDirEdit.EnableWindow(TRUE);
        MessageBox("无法开始转换: 系统未能创建转换线程, 请稍后再试.", "Message",
                   MB_ICONINFORMATION | MB_OK);
        return;
    }
    m_workers[m_run.id].reset(worker);
    g_hConvertThread = worker;
    m_convertButton.SetWindowText("停止");
}

void CBatchConvertDlg::EndConversion() {
    if (g_hConvertThread.load() == nullptr) return;
    g_hConvertThread = nullptr;
    m_activeRun = 0;
    m_convertButton.SetWindowText("转换");
    m_formatCombo.EnableWindow(TRUE);
    m_outputDirEdit.EnableWindow(TRUE);
}

void CBatchConvertDlg::ResetProgress() {
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
}

LRESULT CBatchConvertDlg::OnConvertMessage(WPARAM wParam, LPARAM lParam) {
    try {
        switch (lParam) {
            case WM_CONVERT_NEXT:
                return OnConvertNext(RunOfParam(wParam), PlaceOfParam(wParam));
            case WM_CONVERT_DONE:
                return OnConvertDone(RunOfParam(wParam), PlaceOfParam(wParam));
            case WM_CONVERT_END:
                return OnConvertEnd(RunOfParam(wParam));
            default:
                return 0;
        }
    } catch (...) {
        // A worker waiting on its answer gets none; it then ends its run.
        return 0;
    }
}

LRESULT CBatchConvertDlg::OnConvertNext(RunId run, int place) {
    // Before the range test, so that the last, unanswered request refreshes the folder too.
    UpdateData(TRUE);
    if (run == 0 || run != m_activeRun) return 0;
    const int rows = m_fileList.GetItemCount();
    for (int row = 0; row < rows; ++row) {
        const RowRecord* record = m_fileList.GetRowRecord(row);
        if (!record || m_run.reached.count(record)) continue;
        auto job = std::make_unique<RunJob>();
        job->job.index = place;
        job->job.outputDir = m_outputDir;
        job->job.formatText = m_formatCombo.GetWindowText();
        const CStringArray texts = m_fileList.GetRowTexts(row);
        job->job.sourcePath = texts.GetSize() > 2 ? texts[2] : CString();
        job->job.keepExif = m_keepExifCheck.GetCheck() == BST_CHECKED;
        job->job.size = m_size;
        m_run.reached.insert(record);
        ++m_run.handed;
        m_inFlight[{run, place}] = InFlight{job.get(), record};
        return reinterpret_cast<LRESULT>(job.release());
    }
    return 0;
}

LRESULT CBatchConvertDlg::OnConvertDone(RunId run, int place) {
    const auto it = m_inFlight.find({run, place});
    if (it == m_inFlight.end()) return 0;
    const InFlight done = it->second;
    m_inFlight.erase(it);
    const ConvertOutcome& outcome = done.job->outcome;
    if (run == m_run.id) {
        m_run.counts.Add(outcome.result);
        ++m_run.reported;
    }
    if (const int row = RowOfRecord(done.row); row >= 0) {
        m_fileList.SetCellText(row, 0, StatusText(outcome.result));
        m_fileList.SetItemToolTip(row, ReasonText(outcome));
    }
    if (run != m_run.id) return 0;  // a superseded run leaves the bar to the new one
    // The rows of the run: those it has reached and those still waiting for it.
    int waiting = 0;
    for (int row = 0; row < m_fileList.GetItemCount(); ++row) {
        const RowRecord* record = m_fileList.GetRowRecord(row);
        if (record && !m_run.reached.count(record)) ++waiting;
    }
    // By the count of files reported rather than by the place of this one: files finish out of
    // order when several are converted at once, and the bar must still only move forward. One at
    // a time, the two are the same.
    m_progress.SetPos(ProgressPercent(m_run.reported - 1, m_run.handed + waiting));
    return 0;
}

LRESULT CBatchConvertDlg::OnConvertEnd(RunId run) {
    std::erase_if(m_inFlight, [run](const auto& entry) { return entry.first.first == run; });
    m_workers.erase(run);  // its last act was this post
    // The end of a run that a newer one replaced must not end the newer one.
    if (run == 0 || run != m_run.id) return 0;
    if (run == m_activeRun) EndConversion();
    m_progress.SetPos(100);
    ShellExecute(nullptr, "explore", nullptr, nullptr, m_outputDir, SW_SHOWNORMAL);
    MessageBox(CompletionText(m_run.counts), "Message", MB_ICONINFORMATION | MB_OK);
    return 0;
}

int CBatchConvertDlg::RowOfRecord(const RowRecord* record) const {
    if (!record) return -1;
    for (int row = 0; row < m_fileList.GetItemCount(); ++row)
        if (m_fileList.GetRowRecord(row) == record) return row;
    return -1;
}

void CBatchConvertDlg::ForgetRow(int row) {
    const RowRecord* record = m_fileList.GetRowRecord(row);
    if (!record) return;
    m_run.reached.erase(record);
    for (auto& [run, inFlight] : m_inFlight)
        if (inFlight.row == record) inFlight.row = nullptr;
}

void CBatchConvertDlg::FinishRunsOnClose() {
    g_hConvertThread = nullptr;
    m_activeRun = 0;
    if (m_workers.empty()) return;
    // A question still open counts as Cancel; the file in hand is finished (or, failing, removed
    // whole by the engine) before the program may end. The window is gone, so each worker is
    // handed nothing more and ends right after its file.
    if (std::shared_ptr<UserPrompts> prompts = GetUserPrompts()) prompts->EndQuestions();
    for (auto& [run, worker] : m_workers) MsgWaitForSingleObject(worker.get(), INFINITE);
    m_workers.clear();
    m_inFlight.clear();
}
