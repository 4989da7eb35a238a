// The file list with many files: rows added through the main window's own add-files command (the
// open-file dialog answered by a script), then sorted by every column in both directions, on Qt's
// offscreen platform. The list's own columns are status, name and path; for dates and numbers the
// benchmark adds columns through the list's API (AddColumn, SetCellText): a date and time in ISO
// 8601, a date in the user's locale's long format (with month and day names), and a size in bytes.
// Prints one line per step: "name wall_ms cpu_ms" (CPU time of the process, user + system), and
// how many cells of each added column the comparison reads as dates or numbers.
//
//   sort_run_bench [ROWS]     (default 10000)
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "batch/batchconvertdlg.h"
#include "listview/sortcompare.h"
#include "platform/ui/app.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/qt_bridge.h"
#include "res/resources.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Times one step, including the repaint that the window system does after it.
template <typename Step>
void Measure(const char* name, Step step) {
    QApplication::processEvents();
    const double cpu = CpuMs();
    const Clock::time_point start = Clock::now();
    step();
    QApplication::processEvents();
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%s %.1f %.1f\n", name, wall, CpuMs() - cpu);
    std::fflush(stdout);
}

class BenchDlg : public CBatchConvertDlg {
public:
    void Click(int id) {
        if (auto* button = dynamic_cast<QPushButton*>(WidgetFromHandle(GetDlgItem(id)->m_hWnd)))
            button->click();
    }
    CSortListCtrl& List() { return m_fileList; }
};

std::vector<CString> MakePaths(int rows, std::mt19937& random) {
    const char* albums[] = {"Reise 2019", "家庭", "Holiday", "scans", "手机相册", "raw/export"};
    std::uniform_int_distribution<int> album(0, 5), number(0, 99999);
    std::vector<CString> paths;
    for (int i = 0; i < rows; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%05d.jpg", i % 3 ? "IMG" : "DSC", number(random));
        paths.emplace_back(
            (std::string("/home/user/Pictures/") + albums[album(random)] + "/" + name).c_str());
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (rows <= 0) {
        std::fprintf(stderr, "usage: %s [ROWS]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    AfxEnsureWindowSystem();
    AfxSetResourceHandle(&PictavoResources());
    std::mt19937 random(20261213);
    auto prompts = std::make_shared<ScriptedPrompts>();
    prompts->AnswerFiles(MakePaths(rows, random));
    SetUserPrompts(prompts);

    BenchDlg dlg;
    int status = 0;
    QTimer::singleShot(0, [&] {
        CSortListCtrl& list = dlg.List();
        Measure("add_files", [&] { dlg.Click(IDC_ADD_FILES); });
        if (list.GetItemCount() != rows) {
            std::fprintf(stderr, "%d rows added, not %d\n", list.GetItemCount(), rows);
            status = 1;
        }
        // Columns of dates and numbers, filled through the list's own API.
        std::uniform_int_distribution<long long> seconds(0, 30LL * 365 * 86400);
        std::uniform_int_distribution<int> bytes(1000, 40000000);
        const QDateTime base(QDate(1995, 1, 1), QTime(0, 0));
        const QLocale user = QLocale::system();
        Measure("fill_added_columns", [&] {
            list.AddColumn(3, "日期", LVCFMT_LEFT, 130);
            list.AddColumn(4, "拍摄日", LVCFMT_LEFT, 200);
            list.AddColumn(5, "大小", LVCFMT_RIGHT, 80);
            for (int row = 0; row < list.GetItemCount(); ++row) {
                const QDateTime when = base.addSecs(seconds(random));
                list.SetCellText(row, 3, when.toString("yyyy-MM-dd HH:mm").toUtf8().constData());
                list.SetCellText(
                    row, 4, user.toString(when.date(), QLocale::LongFormat).toUtf8().constData());
                list.SetCellText(row, 5, std::to_string(bytes(random)).c_str());
            }
        });
        const char* names[] = {"status", "name", "path", "iso_date", "locale_date", "size"};
        for (int column = 3; column <= 5; ++column) {
            int dates = 0, numbers = 0;
            for (int row = 0; row < list.GetItemCount(); ++row) {
                const CString text = list.GetItemText(row, column);
                numbers += IsNumber(text.View());
                dates += IsDate(text.View());
            }
            std::printf("# column %s: %d of %d cells are numbers, %d dates (e.g. \"%s\")\n",
                        names[column], numbers, list.GetItemCount(), dates,
                        list.GetItemText(0, column).GetString());
        }
        for (int column = 0; column <= 5; ++column) {
            for (int ascending : {1, 0}) {
                const std::string name =
                    std::string("sort_") + names[column] + (ascending ? "_up" : "_down");
                Measure(name.c_str(), [&] { list.SortByColumn(column, ascending); });
            }
        }
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    SetUserPrompts(nullptr);
    AfxEndWindowSystem();
    return status;
}
