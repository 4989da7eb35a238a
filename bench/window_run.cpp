// One batch run through the real main window on Qt's offscreen platform: the photos are added,
// the folder chosen and the width set through the window's own commands (the user's questions
// answered by a script), and the run is started by a click on the convert button. Prints the run's
// wall time, from the click to the completion message, and how long the window thread took to
// answer a call posted to it from another thread (every 10 ms during the run): the worst and the
// 99th percentile.
//
//   window_run_bench OUTPUT_DIR WIDTH PHOTO...
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "batch/batchconvertdlg.h"
#include "platform/ui/app.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/qt_bridge.h"
#include "res/resources.h"
#include "window_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchDlg : public CBatchConvertDlg {
public:
    void Click(int id) {
        if (auto* button = dynamic_cast<QPushButton*>(WidgetFromHandle(GetDlgItem(id)->m_hWnd)))
            button->click();
    }
    void SetWidth(int width) { m_size = SizeSettings{1, 0, 0, width, 0}; }
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR WIDTH PHOTO...\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    AfxEnsureWindowSystem();
    AfxSetResourceHandle(&PictavoResources());
    auto prompts = std::make_shared<ScriptedPrompts>();
    std::vector<CString> photos;
    for (int i = 3; i < argc; ++i) photos.emplace_back(argv[i]);
    prompts->AnswerFiles(photos);
    prompts->AnswerFolder(CString(argv[1]));
    SetUserPrompts(prompts);

    BenchDlg dlg;
    // From another thread, a call posted to the window thread and waited for, every 10 ms.
    WindowProbe probe(10);
    Clock::time_point started, finished;
    bool completed = false;
    // The completion message is asked on the window thread; the run ends there.
    prompts->OnQuestion([&](const ScriptedPrompts::Question& q) {
        if (q.kind != ScriptedPrompts::Kind::MessageBox || q.caption != "Message") return;
        finished = Clock::now();
        probe.SetBusy(false);
        completed = CString(q.text).Left(5) == CString("转换完毕!").Left(5);
        QTimer::singleShot(0, [&] { dlg.EndDialog(IDOK); });
    });

    QTimer::singleShot(0, [&] {
        dlg.Click(IDC_ADD_FILES);
        dlg.Click(IDC_BROWSE);
        dlg.SetWidth(std::atoi(argv[2]));
        probe.SetBusy(true);
        started = Clock::now();
        dlg.Click(IDC_CONVERT);
    });
    dlg.DoModal();
    probe.Stop();
    SetUserPrompts(nullptr);
    AfxEndWindowSystem();

    if (!completed) {
        std::fprintf(stderr, "the run did not complete\n");
        return 1;
    }
    std::printf("run_ms %.1f worst_roundtrip_ms %.2f p99_roundtrip_ms %.2f probes %zu\n",
                Ms(finished - started), probe.WorstMs(), probe.P99Ms(), probe.Count());
    return 0;
}
