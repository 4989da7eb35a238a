// A folder dropped on the real main window (Qt's offscreen platform): prints the time from the
// drop to the last of its image files in the list, the process's CPU time (user + system) over
// that span, and how long the window thread took to answer a call posted to it from another
// thread (every 5 ms meanwhile): the worst and the 99th percentile.
//
//   add_folder_bench FOLDER EXPECTED_ROWS
#include <sys/resource.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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
    int Rows() { return m_fileList.GetItemCount(); }
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER EXPECTED_ROWS\n", argv[0]);
        return 2;
    }
    const int expected = std::atoi(argv[2]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    AfxEnsureWindowSystem();
    AfxSetResourceHandle(&PictavoResources());
    SetUserPrompts(std::make_shared<ScriptedPrompts>());

    BenchDlg dlg;
    Clock::time_point started, finished;
    double cpuStarted = 0, cpuFinished = 0;
    // From another thread, a call posted to the window thread and waited for, every 5 ms.
    WindowProbe probe(5);

    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"),
                 "file://" + QByteArray(argv[1]).toPercentEncoding("/") + "\r\n");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dlg.Rows() < expected) return;
        finished = Clock::now();
        cpuFinished = CpuMs();
        probe.SetBusy(false);
        poll.stop();
        dlg.EndDialog(IDOK);
    });
    // The drop, once the window is up.
    QTimer start;
    QObject::connect(&start, &QTimer::timeout, [&] {
        QWidget* window = dlg.m_hWnd ? WidgetFromHandle(dlg.m_hWnd) : nullptr;
        if (!window || !window->isVisible()) return;
        start.stop();
        // As a drag from a file manager: it enters the window, then drops.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        probe.SetBusy(true);
        started = Clock::now();
        cpuStarted = CpuMs();
        QApplication::sendEvent(window, &drop);
        poll.start(1);
    });
    start.start(1);
    // A drop that never fills the list ends the benchmark instead of hanging it.
    QTimer::singleShot(60000, [&] { dlg.EndDialog(IDCANCEL); });
    const INT_PTR result = dlg.DoModal();
    probe.Stop();
    SetUserPrompts(nullptr);
    AfxEndWindowSystem();

    if (result != IDOK) {
        std::fprintf(stderr, "the list never held %d rows\n", expected);
        return 1;
    }
    std::printf(
        "add_ms %.1f cpu_ms %.1f worst_roundtrip_ms %.2f p99_roundtrip_ms %.2f probes %zu\n",
        Ms(finished - started), cpuFinished - cpuStarted, probe.WorstMs(), probe.P99Ms(),
        probe.Count());
    return 0;
}
