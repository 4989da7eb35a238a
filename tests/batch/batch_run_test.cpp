// The batch run driven through the window: real files converted by the worker, the overwrite
// question answered through the seam, Stop, runs told apart, and the list changed mid-run.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "batch/batchconvertdlg.h"
#include "batch/runworker.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/thread.h"
#include "res/resources.h"
#include "tests/sizing/support/size_dialog_driver.h"
#include "tests/support/files.h"
#include "tests/support/gui_test.h"
#include "tests/support/pictures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;
using Kind = ScriptedPrompts::Kind;

// The longest a condition may take; the files are tiny, so only a fault comes near it. Below the
// modal watchdog of RunModal, so a wait that runs out reports itself first.
constexpr auto kPatience = std::chrono::seconds(8);

bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Holds the conversions of the named files (file names of their sources) until the window
// thread lets each go, so that a test knows which files are in hand when it acts; and counts how
// many conversions are under way at once.
class ConversionGate {
public:
    explicit ConversionGate(std::set<CString> held = {}) : m_held(std::move(held)) {}

    // The worker's conversion with the gate around it.
    ConvertFunction Convert() {
        return [this](const ConvertJob& job, const WriteDecision& decide) {
            const CString name = FileNamePart(job.sourcePath);
            {
                std::unique_lock lock(m_mutex);
                m_peak = std::max(m_peak, ++m_now);
                if (m_held.count(name)) {
                    m_waiting.insert(name);
                    m_changed.wait_for(lock, kPatience, [&] { return m_open.count(name) > 0; });
                }
            }
            ConvertOutcome outcome = ConvertFile(job, decide);
            std::lock_guard lock(m_mutex);
            --m_now;
            return outcome;
        };
    }
    // True once every named file is held.
    bool Holding(const std::set<CString>& names) {
        return WaitUntil([&] {
            std::lock_guard lock(m_mutex);
            return std::includes(m_waiting.begin(), m_waiting.end(), names.begin(), names.end());
        });
    }
    void Release(const std::set<CString>& names) {
        std::lock_guard lock(m_mutex);
        m_open.insert(names.begin(), names.end());
        m_changed.notify_all();
    }
    void ReleaseAll() { Release(m_held); }
    int Peak() {
        std::lock_guard lock(m_mutex);
        return m_peak;
    }

private:
    const std::set<CString> m_held;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<CString> m_waiting, m_open;
    int m_now = 0, m_peak = 0;
};

// The files the tests of several at once hold: the first K = 3 of the run.
const std::set<CString> kFirstThree = {"p0.jpg", "p1.jpg", "p2.jpg"};

struct Report {
    RunId run;
    int place;
    int progress;  // the bar after the window handled it
};

class RunDlg : public CBatchConvertDlg {
public:
    using CBatchConvertDlg::AddPaths;
    using CBatchConvertDlg::m_fileList;
    using CBatchConvertDlg::m_outputDir;
    using CBatchConvertDlg::m_size;

    bool failToStart = false;
    // Files converted at once. The tests that hold one file while they act see one file after
    // the other, as K = 1 runs; 0 starts the program's own worker, with K from the machine.
    int jobs = 1;
    ConvertFunction convert = [](const ConvertJob& job, const WriteDecision& decide) {
        return ConvertFile(job, decide);
    };
    std::function<void()> onDestroy;  // runs as the window goes
    std::vector<Report> done;         // every WM_CONVERT_DONE, in order
    std::vector<int> ends;            // the bar after each WM_CONVERT_END
    // The worker messages as the window answered them: "N3" a job for place 3, "n4" none for
    // place 4, "D3" place 3 done, "E" the end.
    std::vector<std::string> messages;

    QPushButton* Button(int id) {
        return dynamic_cast<QPushButton*>(WidgetFromHandle(GetDlgItem(id)->m_hWnd));
    }
    void Click(int id) { Button(id)->click(); }
    int Progress() { return static_cast<CProgressCtrl*>(GetDlgItem(IDC_PROGRESS))->GetPos(); }
    bool Idle() {
        return g_hConvertThread.load() == nullptr && Button(IDC_CONVERT)->text() == "转换";
    }
    std::vector<CString> Column(int c) {
        std::vector<CString> texts;
        for (int r = 0; r < m_fileList.GetItemCount(); ++r)
            texts.push_back(m_fileList.GetItemText(r, c));
        return texts;
    }
    CString StatusOf(const CString& name) {
        for (int r = 0; r < m_fileList.GetItemCount(); ++r)
            if (m_fileList.GetItemText(r, 1) == name) return m_fileList.GetItemText(r, 0);
        return "(no row)";
    }
    CString TipOf(const CString& name) {
        for (int r = 0; r < m_fileList.GetItemCount(); ++r)
            if (m_fileList.GetItemText(r, 1) == name) return m_fileList.GetItemToolTip(r);
        return "(no row)";
    }
    std::set<int> PlacesOf(RunId run) const {
        std::set<int> places;
        for (const Report& r : done)
            if (r.run == run) places.insert(r.place);
        return places;
    }
    // Converts jobs files at once through gate.
    void ConvertThrough(ConversionGate& gate, int k) {
        jobs = k;
        convert = gate.Convert();
    }
    int Handed() const {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [](const std::string& m) { return m[0] == 'N'; }));
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY && onDestroy) onDestroy();
        const LRESULT result = CBatchConvertDlg::WindowProc(message, wParam, lParam);
        if (message == WM_CONVERT_DONE)
            done.push_back({RunOfParam(wParam), PlaceOfParam(wParam), Progress()});
        if (message == WM_CONVERT_END) ends.push_back(Progress());
        const std::string place = std::to_string(PlaceOfParam(wParam));
        if (message == WM_CONVERT_NEXT) messages.push_back((result ? "N" : "n") + place);
        if (message == WM_CONVERT_DONE) messages.push_back("D" + place);
        if (message == WM_CONVERT_END) messages.push_back("E");
        return result;
    }
    HANDLE CreateWorker(RunId run) override {
        if (failToStart) return nullptr;
        if (jobs == 0) return CBatchConvertDlg::CreateWorker(run);
        m_starts.push_back({run, jobs, convert});
        return CreateThread(nullptr, 0, StartWorker, &m_starts.back(), 0, nullptr);
    }

private:
    struct WorkerStart {
        RunId run;
        int jobs;
        ConvertFunction convert;
    };
    static DWORD StartWorker(void* parameter) {
        const WorkerStart start = *static_cast<const WorkerStart*>(parameter);
        return RunConvertWorker(start.run, start.jobs, start.convert);
    }
    std::deque<WorkerStart> m_starts;  // the window waits for its workers before it goes
};

// Holds a worker inside the overwrite questions of the given numbers (0: the first asked) until
// the window thread lets it go, so that a test can act "during a file" without guessing at times.
class QuestionGate {
public:
    QuestionGate(ScriptedPrompts& prompts, std::set<int> held = {0}) : m_held(std::move(held)) {
        prompts.OnQuestion([this](const ScriptedPrompts::Question& q) {
            if (q.kind != Kind::MessageBox || q.caption != kOverwriteCaption) return;
            std::unique_lock lock(m_mutex);
            const int number = m_asked++;
            if (!m_held.count(number)) return;
            m_waiting.insert(number);
            m_changed.wait_for(lock, kPatience, [&] { return m_open.count(number) > 0; });
        });
    }
    bool WorkerHeld(int number = 0) {
        return WaitUntil([&] {
            std::lock_guard lock(m_mutex);
            return m_waiting.count(number) > 0;
        });
    }
    void Release(int number = 0) {
        std::lock_guard lock(m_mutex);
        m_open.insert(number);
        m_changed.notify_all();
    }

private:
    const std::set<int> m_held;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_asked = 0;
    std::set<int> m_waiting, m_open;
};

class BatchRunTest : public ScriptedDialogTest {
public:
    BatchRunTest() : ScriptedDialogTest(PictavoResources()) {}
    using ScriptedDialogTest::prompts;  // the cases' scripts answer through it
    void SetUp() override {
        REQUIRE_TOOL("convert");
        REQUIRE_TOOL("identify");
        ScriptedDialogTest::SetUp();
        fs::create_directory(dir / "in");
        fs::create_directory(dir / "out");
    }

    // Pictures p<first>.jpg, ... of 64 x 48 in the input folder.
    std::vector<CString> MakeFiles(int n, int first = 0) {
        std::vector<CString> paths;
        for (int i = first; i < first + n; ++i) {
            const fs::path path = dir / "in" / ("p" + std::to_string(i) + ".jpg");
            EXPECT_TRUE(MakePicture(path, 64, 48)) << path;
            paths.emplace_back(path.c_str());
        }
        return paths;
    }
    fs::path Out(int i) const { return dir / "out" / ("p" + std::to_string(i) + ".jpg"); }
    // An output that already exists, so that the worker asks before replacing it.
    void Occupy(int i) { test_support::WriteBytes(Out(i), "old"); }

    // Files added, folder chosen, size 32 wide with the aspect kept.
    void Prepare(RunDlg& dlg, const std::vector<CString>& files) {
        prompts->AnswerFiles(files);
        dlg.Click(IDC_ADD_FILES);
        prompts->AnswerFolder(CString((dir / "out").c_str()));
        dlg.Click(IDC_BROWSE);
        dlg.m_size = SizeSettings{1, 0, 0, 32, 0};
    }
    // The run started with jobs files at once and the held files of gate's in hand.
    bool StartHolding(RunDlg& dlg, ConversionGate& gate, const std::vector<CString>& files,
                      const std::set<CString>& held) {
        Prepare(dlg, files);
        dlg.Click(IDC_CONVERT);
        return gate.Holding(held);
    }
    size_t Completions() const {
        size_t n = 0;
        for (const auto& q : prompts->Questions(Kind::MessageBox))
            if (CString(q.text).Left(6) == CString("转换完毕!").Left(6)) ++n;
        return n;
    }
    CString LastBox() const {
        const auto boxes = prompts->Questions(Kind::MessageBox);
        return boxes.empty() ? CString() : boxes.back().text;
    }
    bool Finished(RunDlg& dlg, size_t completions = 1) {
        return WaitUntil([&] { return Completions() >= completions && dlg.Idle(); });
    }

    TempDir dir;
};

TEST_F(BatchRunTest, FourFilesRunToTheEnd) {
    RunDlg dlg;
    const auto files = MakeFiles(4);
    RunModal(dlg, [&] {
        Prepare(dlg, files);
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Button(IDC_CONVERT)->text(), QStringLiteral("停止"));
        EXPECT_FALSE(dlg.GetDlgItem(IDC_FORMAT)->IsWindowEnabled());
        EXPECT_FALSE(dlg.GetDlgItem(IDC_OUTPUT_DIR)->IsWindowEnabled());
        ASSERT_TRUE(Finished(dlg));
        EXPECT_TRUE(dlg.GetDlgItem(IDC_FORMAT)->IsWindowEnabled());
        EXPECT_TRUE(dlg.GetDlgItem(IDC_OUTPUT_DIR)->IsWindowEnabled());
        EXPECT_EQ(dlg.Column(0), std::vector<CString>(4, "OK"));
    });
    std::vector<int> progress;
    for (const Report& r : dlg.done) progress.push_back(r.progress);
    EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_EQ(dlg.ends, std::vector<int>{100});
    const auto opened = prompts->Questions(Kind::OpenFolder);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text, (dir / "out").c_str());
    EXPECT_EQ(LastBox(), "转换完毕!");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Identify(Out(i)), "32x24 JPEG") << i;
}

// The three refusals; the third opens the size dialog whichever button the user pressed, and no
// run starts from that click.
TEST_F(BatchRunTest, RefusalsStartNothing) {
    const struct {
        const char* name;
        bool files, folder;
        int answer;  // to the size message; 0: no size message expected
        const char* message;
    } cases[] = {
        {"no files", false, true, 0, "请先选择您要转换的图片."},
        {"no folder", true, false, 0, "请选择要要输出的文件夹."},
        {"no size, OK", true, true, IDOK, "您还没有设定输出图片的尺寸大小."},
        {"no size, Cancel", true, true, IDCANCEL, "您还没有设定输出图片的尺寸大小."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts = std::make_shared<CheckedPrompts>();
        SetUserPrompts(prompts);
        RunDlg dlg;
        bool sizeDialogOpened = false;
        RunModal(dlg, [&] {
            if (c.files) {
                prompts->AnswerFiles({CString((dir / "in" / "a.jpg").c_str())});
                dlg.Click(IDC_ADD_FILES);
            }
            if (c.folder) {
                prompts->AnswerFolder(CString((dir / "out").c_str()));
                dlg.Click(IDC_BROWSE);
            }
            if (c.answer) {
                prompts->AnswerMessageBox(c.answer);
                const PendingScript closeTheSizeDialog = Later([&] {
                    SizeDialogDriver size = SizeDialogDriver::Active();
                    sizeDialogOpened = size.IsOpen() && size.Handle() != dlg.m_hWnd &&
                                       size.Title() == "图像尺寸设置";
                    size.EndIfOpen();
                });
                dlg.Click(IDC_CONVERT);
            } else {
                dlg.Click(IDC_CONVERT);
            }
            ProcessEvents();
            EXPECT_TRUE(dlg.Idle());
        });
        const auto boxes = prompts->Questions(Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, "Message");
        EXPECT_EQ(boxes[0].type,
                  c.answer ? MB_ICONINFORMATION | MB_OKCANCEL : MB_ICONINFORMATION | MB_OK);
        EXPECT_NE(boxes[0].owner, nullptr) << "owned by the main window";
        EXPECT_EQ(sizeDialogOpened, c.answer != 0);
        EXPECT_TRUE(dlg.done.empty());
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
}

// Stop while file 1 is in hand: that file finishes, no later row is converted, the completion
// path runs as after a full run.
TEST_F(BatchRunTest, StopDuringAFile) {
    RunDlg dlg;
    const auto files = MakeFiles(4);
    Occupy(1);
    prompts->AnswerMessageBox(IDOK);  // replace p1.jpg
    QuestionGate gate(*prompts);
    RunModal(dlg, [&] {
        Prepare(dlg, files);
        dlg.Click(IDC_CONVERT);
        ASSERT_TRUE(gate.WorkerHeld());
        dlg.Click(IDC_CONVERT);  // Stop
        EXPECT_EQ(dlg.Button(IDC_CONVERT)->text(), QStringLiteral("转换"));
        EXPECT_EQ(dlg.Progress(), 0);
        EXPECT_TRUE(dlg.GetDlgItem(IDC_FORMAT)->IsWindowEnabled());
        gate.Release();
        ASSERT_TRUE(Finished(dlg));
        EXPECT_EQ(dlg.Column(0), (std::vector<CString>{"OK", "OK", "就绪", "就绪"}));
    });
    ASSERT_EQ(dlg.done.size(), 2u);
    EXPECT_EQ(dlg.done[1].progress, 25) << "the finished file shows its share";
    EXPECT_EQ(dlg.ends, std::vector<int>{100});
    EXPECT_EQ(Identify(Out(1)), "32x24 JPEG") << "the file in hand was finished";
    EXPECT_FALSE(fs::exists(Out(2))) << "the next row was never converted";
    EXPECT_FALSE(fs::exists(Out(3)));
    EXPECT_EQ(prompts->Questions(Kind::OpenFolder).size(), 1u);
    EXPECT_EQ(LastBox(), "转换完毕!");
}

// Stop and at once a new run while the old worker still has its file: the old worker ends at its
// next request and its end message leaves the new run going; the new run converts every row.
TEST_F(BatchRunTest, StopThenANewRunAtOnce) {
    RunDlg dlg;
    const auto files = MakeFiles(4);
    Occupy(1);
    for (int i = 0; i < 3; ++i) prompts->AnswerMessageBox(IDOK);  // p1 (old run), p0 and p1 (new)
    // Question 0: the old worker at p1; question 1: the new worker at p0, which the old one wrote.
    QuestionGate gate(*prompts, {0, 1});
    RunId oldRun = 0, newRun = 0;
    RunModal(dlg, [&] {
        Prepare(dlg, files);
        dlg.Click(IDC_CONVERT);
        ASSERT_TRUE(gate.WorkerHeld(0));
        dlg.Click(IDC_CONVERT);  // Stop
        dlg.Click(IDC_CONVERT);  // and start again
        EXPECT_EQ(dlg.Button(IDC_CONVERT)->text(), QStringLiteral("停止"));
        ASSERT_TRUE(gate.WorkerHeld(1));
        gate.Release(0);
        // The old worker finishes p1, is handed nothing more and ends; the new run goes on.
        ASSERT_TRUE(WaitUntil([&] { return dlg.ends.size() == 1; }));
        EXPECT_EQ(dlg.Button(IDC_CONVERT)->text(), QStringLiteral("停止"));
        EXPECT_NE(g_hConvertThread.load(), nullptr);
        EXPECT_EQ(Completions(), 0u) << "the old run's end did not end the new one";
        gate.Release(1);
        ASSERT_TRUE(Finished(dlg));
        EXPECT_EQ(dlg.Column(0), std::vector<CString>(4, "OK"));
    });
    ASSERT_FALSE(dlg.done.empty());
    oldRun = dlg.done.front().run;
    newRun = dlg.done.back().run;
    EXPECT_NE(oldRun, newRun);
    EXPECT_EQ(dlg.PlacesOf(oldRun), (std::set<int>{0, 1})) << "the old worker did not go on";
    EXPECT_EQ(dlg.PlacesOf(newRun), (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(Completions(), 1u) << "only the run that ran to its end reports completion";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Identify(Out(i)), "32x24 JPEG") << i;
}

// Existing outputs: OK replaces, Cancel skips; a corrupt source fails with its reason. The
// statuses tell which, the tooltips say why, the completion message counts them.
TEST_F(BatchRunTest, StatusesTellWrittenSkippedAndFailed) {
    RunDlg dlg;
    auto files = MakeFiles(4);
    test_support::WriteBytes((dir / "in" / "p4.jpg").string(), "\xff\xd8\xff\xe0 not a picture");
    files.emplace_back((dir / "in" / "p4.jpg").c_str());
    Occupy(1);
    Occupy(2);
    prompts->AnswerMessageBox(IDOK);      // p1: replace
    prompts->AnswerMessageBox(IDCANCEL);  // p2: keep
    RunModal(dlg, [&] {
        Prepare(dlg, files);
        dlg.Click(IDC_CONVERT);
        ASSERT_TRUE(Finished(dlg));
        const struct {
            const char* name;
            const char* status;
            bool tip;
        } rows[] = {{"p0.jpg", "OK", false},
                    {"p1.jpg", "OK", false},
                    {"p2.jpg", "跳过", true},
                    {"p3.jpg", "OK", false},
                    {"p4.jpg", "失败", true}};
        for (const auto& r : rows) {
            EXPECT_EQ(dlg.StatusOf(r.name), r.status) << r.name;
            EXPECT_EQ(dlg.TipOf(r.name).IsEmpty(), !r.tip) << r.name;
        }
        EXPECT_EQ(dlg.TipOf("p2.jpg"), "输出文件已经存在, 按您的选择跳过");
        const CString failed = dlg.TipOf("p4.jpg");
        EXPECT_TRUE(failed.Left(6) == CString("图片已损坏").Left(6) ||
                    failed.Left(6) == CString("不是可以识别的图片").Left(6))
            << failed;
    });
    const auto asked = prompts->Questions(Kind::MessageBox);
    ASSERT_EQ(asked.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(asked[i].caption, kOverwriteCaption);
        EXPECT_EQ(asked[i].owner, nullptr) << "the worker's question has no owner";
        EXPECT_NE(asked[i].thread, std::this_thread::get_id()) << "asked by the worker";
    }
    EXPECT_EQ(asked[2].text, "转换完毕!\r\n3 个文件转换成功，1 个跳过，1 个失败");
    EXPECT_EQ(Identify(Out(1)), "32x24 JPEG") << "replaced";
    EXPECT_EQ(test_support::ReadBytes(Out(2).string()), "old") << "kept";
    EXPECT_FALSE(fs::exists(Out(4)));
}

// A failure to start the worker is told in a box, and the window stays idle.
TEST_F(BatchRunTest, AWorkerThatCannotStartIsTold) {
    RunDlg dlg;
    dlg.failToStart = true;
    const auto files = MakeFiles(1);
    RunModal(dlg, [&] {
        Prepare(dlg, files);
        dlg.Click(IDC_CONVERT);
        EXPECT_TRUE(dlg.Idle());
        EXPECT_TRUE(dlg.GetDlgItem(IDC_FORMAT)->IsWindowEnabled());
        EXPECT_TRUE(dlg.GetDlgItem(IDC_OUTPUT_DIR)->IsWindowEnabled());
        EXPECT_EQ(dlg.Column(0), std::vector<CString>{"就绪"});
    });
    const auto asked = prompts->Questions(Kind::MessageBox);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "无法开始转换: 系统未能创建转换线程, 请稍后再试.");
}

// The list changed while file 1 of four is in hand. Every case checks by file name, so that an
// outcome landing on the wrong row shows.
TEST_F(BatchRunTest, ListChangesDuringARun) {
    struct Case {
        const char* name;
        std::function<void(BatchRunTest&, RunDlg&)> change;
        std::vector<std::pair<const char*, const char*>> statuses;  // file name, status
        std::vector<int> written, absent;                           // outputs p<i>.jpg
        std::vector<int> progress;
    };
    const Case cases[] = {
        {"a row added is converted in the run",
         [](BatchRunTest& t, RunDlg& d) {
             t.prompts->AnswerFiles(t.MakeFiles(1, 4));
             d.Click(IDC_ADD_FILES);
         },
         {{"p0.jpg", "OK"}, {"p1.jpg", "OK"}, {"p2.jpg", "OK"}, {"p3.jpg", "OK"}, {"p4.jpg", "OK"}},
         {0, 1, 2, 3, 4},
         {},
         {0, 20, 40, 60, 80}},
        {"the row in hand and a later one deleted",
         [](BatchRunTest&, RunDlg& d) {
             for (int row : {1, 3}) d.m_fileList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
             d.Click(IDC_DELETE_FILE);
         },
         {{"p0.jpg", "OK"}, {"p2.jpg", "OK"}, {"p1.jpg", "(no row)"}, {"p3.jpg", "(no row)"}},
         {0, 1, 2},
         {3},
         {0, 33, 66}},
        {"re-sorted",
         [](BatchRunTest&, RunDlg& d) {
             // What a second click on the file name header does: file names descending.
             d.m_fileList.SortByColumn(1, 0);
             ASSERT_EQ(d.m_fileList.GetItemText(0, 1), "p3.jpg") << "the list was re-sorted";
         },
         {{"p0.jpg", "OK"}, {"p1.jpg", "OK"}, {"p2.jpg", "OK"}, {"p3.jpg", "OK"}},
         {0, 1, 2, 3},
         {},
         {0, 25, 50, 75}},
        {"everything deleted",
         [](BatchRunTest&, RunDlg& d) { d.Click(IDC_DELETE_ALL); },
         {},
         {0, 1},
         {2, 3},
         {0, 50}},
        {"Browse cancelled: the later files fail, nothing is written elsewhere",
         [](BatchRunTest& t, RunDlg& d) {
             t.prompts->AnswerFolder(std::nullopt);
             d.Click(IDC_BROWSE);
         },
         {{"p0.jpg", "OK"}, {"p1.jpg", "OK"}, {"p2.jpg", "失败"}, {"p3.jpg", "失败"}},
         {0, 1},
         {2, 3},
         {0, 25, 50, 75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "in");
        fs::create_directory(dir / "out");
        prompts = std::make_shared<CheckedPrompts>();
        SetUserPrompts(prompts);
        const auto files = MakeFiles(4);
        Occupy(1);
        prompts->AnswerMessageBox(IDOK);
        QuestionGate gate(*prompts);
        RunDlg dlg;
        RunModal(dlg, [&] {
            Prepare(dlg, files);
            dlg.Click(IDC_CONVERT);
            ASSERT_TRUE(gate.WorkerHeld());
            c.change(*this, dlg);
            gate.Release();
            ASSERT_TRUE(Finished(dlg));
            for (auto [name, status] : c.statuses) EXPECT_EQ(dlg.StatusOf(name), status) << name;
        });
        std::vector<int> progress;
        for (const Report& r : dlg.done) progress.push_back(r.progress);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(dlg.ends, std::vector<int>{100});
        for (int i : c.written) EXPECT_EQ(Identify(Out(i)), "32x24 JPEG") << i;
        for (int i : c.absent) EXPECT_FALSE(fs::exists(Out(i))) << i;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}),
                  static_cast<long>(c.written.size()))
            << "no stray or temporary file";
        EXPECT_TRUE(fs::exists(dir / "in")) << "nothing written beside the sources either";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "in"), fs::directory_iterator{}),
                  static_cast<long>(c.name == cases[0].name ? 5 : 4));
    }
}

// Closing the window while file 1 is in hand: the file is finished as answered (or skipped), no
// further file is begun, nothing partial or temporary is left, and the window's end waits for it.
TEST_F(BatchRunTest, ClosingDuringARunFinishesTheFileInHand) {
    const struct {
        const char* name;
        int answer;
        const char* p1;  // what p1.jpg holds afterwards
    } cases[] = {{"replaced", IDOK, "32x24 JPEG"}, {"declined", IDCANCEL, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        prompts = std::make_shared<CheckedPrompts>();
        SetUserPrompts(prompts);
        const auto files = MakeFiles(4);
        Occupy(1);
        prompts->AnswerMessageBox(c.answer);
        QuestionGate gate(*prompts);
        {
            RunDlg dlg;
            // The worker goes on only once the window has gone and its end is waiting for the
            // worker (the first round of events after the window's end), so the close is
            // mid-file and an end that did not wait would leave the file unfinished.
            dlg.onDestroy = [&] { QTimer::singleShot(0, [&] { gate.Release(); }); };
            RunModal(dlg, [&] {
                Prepare(dlg, files);
                dlg.Click(IDC_CONVERT);
                ASSERT_TRUE(gate.WorkerHeld());
                dlg.Click(IDC_CLOSE);
            });
        }  // the window object ends here: after the worker
        if (c.p1)
            EXPECT_EQ(Identify(Out(1)), c.p1);
        else
            EXPECT_EQ(test_support::ReadBytes(Out(1).string()), "old");
        EXPECT_EQ(Identify(Out(0)), "32x24 JPEG");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 2)
            << "p0 and p1 only: no later file begun, no temporary left";
        EXPECT_EQ(Completions(), 0u) << "no completion message for a window that is gone";
        gate.Release();  // a worker a fault left waiting goes on
    }
}

// The desktop's own prompts: the worker's question is a box of its own that leaves the main
// window usable (a user's click on Stop is taken); closing the window answers it Cancel.
TEST_F(BatchRunTest, TheWorkersQuestionLeavesTheWindowUsable) {
    const auto files = MakeFiles(4);
    Occupy(1);
    {
        RunDlg dlg;
        RunModal(dlg, [&] {
            Prepare(dlg, files);
            SetUserPrompts(MakeDesktopPrompts());
            dlg.Click(IDC_CONVERT);
            QWidget* box = nullptr;
            ASSERT_TRUE(WaitUntil([&] { return (box = TopLevelTitled("提示")) != nullptr; }));
            EXPECT_EQ(QApplication::activeModalWidget(), WidgetFromHandle(dlg.m_hWnd))
                << "the question is not modal";
            QPushButton* stop = dlg.Button(IDC_CONVERT);
            QWindow* window = WidgetFromHandle(dlg.m_hWnd)->windowHandle();
            ASSERT_NE(window, nullptr);
            QTest::mouseClick(window, Qt::LeftButton, {},
                              stop->mapTo(stop->window(), stop->rect().center()));
            EXPECT_EQ(stop->text(), QStringLiteral("转换")) << "Stop taken while the box is open";
            EXPECT_NE(TopLevelTitled("提示"), nullptr) << "the question waits for its answer";
            dlg.Click(IDC_CLOSE);
        });
    }
    ProcessEvents();
    EXPECT_EQ(TopLevelTitled("提示"), nullptr) << "the question went with the window";
    EXPECT_EQ(test_support::ReadBytes(Out(1).string()), "old") << "answered as Cancel";
    EXPECT_FALSE(fs::exists(Out(2)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 2);
}

// One file after the other with K = 1, chosen by the run's own setting or by the worker's
// count: each job is asked for only after the file before it was reported.
TEST_F(BatchRunTest, OneFileAtATimeWithKOne) {
    const struct {
        const char* name;
        int jobs;             // 0: the program's own worker
        const char* setting;  // PICTAVO_JOBS while the run starts
    } cases[] = {{"the worker given K = 1", 1, nullptr}, {"PICTAVO_JOBS=1", 0, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        prompts = std::make_shared<CheckedPrompts>();
        SetUserPrompts(prompts);
        const auto files = MakeFiles(4);
        RunDlg dlg;
        dlg.jobs = c.jobs;
        const char* before = std::getenv("PICTAVO_JOBS");
        const std::string saved = before ? before : "";
        if (c.setting) setenv("PICTAVO_JOBS", c.setting, 1);
        RunModal(dlg, [&] {
            Prepare(dlg, files);
            dlg.Click(IDC_CONVERT);
            ASSERT_TRUE(Finished(dlg));
        });
        if (before)
            setenv("PICTAVO_JOBS", saved.c_str(), 1);
        else
            unsetenv("PICTAVO_JOBS");
        EXPECT_EQ(dlg.messages, (std::vector<std::string>{"N0", "D0", "N1", "D1", "N2", "D2", "N3",
                                                          "D3", "n4", "E"}));
        std::vector<int> progress;
        for (const Report& r : dlg.done) progress.push_back(r.progress);
        EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75}));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Identify(Out(i)), "32x24 JPEG") << i;
    }
}

// K = 3: three files in hand at once and never a fourth; outcomes that arrive out of order land
// on their own rows, and the bar moves forward only, as with one worker.
TEST_F(BatchRunTest, SeveralFilesAtOnce) {
    RunDlg dlg;
    ConversionGate gate(kFirstThree);
    dlg.ConvertThrough(gate, 3);
    const auto files = MakeFiles(7);
    RunModal(dlg, [&] {
        ASSERT_TRUE(StartHolding(dlg, gate, files, kFirstThree));
        EXPECT_EQ(dlg.Handed(), 3) << "no fourth job while three files are in hand";
        // The last handed out finishes first; the rows before it are still in hand.
        gate.Release({"p2.jpg"});
        ASSERT_TRUE(WaitUntil([&] { return dlg.StatusOf("p2.jpg") == "OK"; }));
        EXPECT_EQ(dlg.StatusOf("p0.jpg"), "就绪");
        EXPECT_EQ(dlg.StatusOf("p1.jpg"), "就绪");
        // Its room went to the next row, while p0 and p1 are still held.
        ASSERT_TRUE(WaitUntil([&] { return dlg.StatusOf("p6.jpg") == "OK"; }));
        EXPECT_EQ(dlg.Handed(), 7);
        gate.Release({"p1.jpg"});
        ASSERT_TRUE(WaitUntil([&] { return dlg.StatusOf("p1.jpg") == "OK"; }));
        EXPECT_EQ(dlg.StatusOf("p0.jpg"), "就绪");
        gate.Release({"p0.jpg"});
        ASSERT_TRUE(Finished(dlg));
        EXPECT_EQ(dlg.Column(0), std::vector<CString>(7, "OK"));
    });
    EXPECT_EQ(gate.Peak(), 3) << "at most K conversions, and so decodes, at once";
    std::vector<int> places, progress;
    for (const Report& r : dlg.done) {
        places.push_back(r.place);
        progress.push_back(r.progress);
    }
    EXPECT_EQ(places.front(), 2);
    EXPECT_EQ(places.back(), 0);
    EXPECT_EQ(progress, (std::vector<int>{0, 14, 28, 42, 57, 71, 85}));
    EXPECT_EQ(dlg.ends, std::vector<int>{100});
    EXPECT_EQ(LastBox(), "转换完毕!");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Identify(Out(i)), "32x24 JPEG") << i;
}

// The program's own worker with the machine's K converts every file and never has more than K
// in hand.
TEST_F(BatchRunTest, TheMachinesKConvertsEveryFile) {
    RunDlg dlg;
    dlg.jobs = 0;
    const auto files = MakeFiles(6);
    RunModal(dlg, [&] {
        Prepare(dlg, files);
        dlg.Click(IDC_CONVERT);
        ASSERT_TRUE(Finished(dlg));
        EXPECT_EQ(dlg.Column(0), std::vector<CString>(6, "OK"));
    });
    EXPECT_EQ(dlg.Handed(), 6);
    EXPECT_EQ(dlg.messages.back(), "E");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Identify(Out(i)), "32x24 JPEG") << i;
}

// Stop with three files in hand: no job is handed out after it, the three finish and are
// reported on their rows, and the completion path runs once.
TEST_F(BatchRunTest, StopWithSeveralFilesInHand) {
    RunDlg dlg;
    ConversionGate gate(kFirstThree);
    dlg.ConvertThrough(gate, 3);
    const auto files = MakeFiles(6);
    RunModal(dlg, [&] {
        ASSERT_TRUE(StartHolding(dlg, gate, files, kFirstThree));
        dlg.Click(IDC_CONVERT);  // Stop
        EXPECT_EQ(dlg.Button(IDC_CONVERT)->text(), QStringLiteral("转换"));
        EXPECT_EQ(dlg.Progress(), 0);
        gate.ReleaseAll();
        ASSERT_TRUE(Finished(dlg));
        EXPECT_EQ(dlg.Column(0), (std::vector<CString>{"OK", "OK", "OK", "就绪", "就绪", "就绪"}));
    });
    EXPECT_EQ(dlg.Handed(), 3) << "nothing handed out after the Stop";
    ASSERT_EQ(dlg.done.size(), 3u);
    EXPECT_EQ(dlg.done.back().progress, 33) << "the finished files show their share";
    EXPECT_EQ(dlg.ends, std::vector<int>{100});
    EXPECT_EQ(Completions(), 1u);
    EXPECT_EQ(prompts->Questions(Kind::OpenFolder).size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Identify(Out(i)), "32x24 JPEG") << i;
    for (int i = 3; i < 6; ++i) EXPECT_FALSE(fs::exists(Out(i))) << i;
}

// Two files need a question, K = 3: the later question waits until the earlier is answered,
// while the files that need none go on; the answers reach their files in row order.
TEST_F(BatchRunTest, QuestionsInRowOrderWhileOthersGoOn) {
    RunDlg dlg;
    dlg.jobs = 3;
    const auto files = MakeFiles(6);
    Occupy(1);
    Occupy(3);
    prompts->AnswerMessageBox(IDOK);      // p1: replace
    prompts->AnswerMessageBox(IDCANCEL);  // p3: keep
    QuestionGate gate(*prompts);          // holds p1's question open
    RunModal(dlg, [&] {
        Prepare(dlg, files);
        dlg.Click(IDC_CONVERT);
        ASSERT_TRUE(gate.WorkerHeld());
        ASSERT_TRUE(WaitUntil([&] {
            for (const char* name : {"p0.jpg", "p2.jpg", "p4.jpg", "p5.jpg"})
                if (dlg.StatusOf(name) != "OK") return false;
            return true;
        })) << "the files without a question went on";
        EXPECT_EQ(prompts->Questions(Kind::MessageBox).size(), 1u)
            << "p3's question waits while p1's is open";
        EXPECT_EQ(dlg.StatusOf("p3.jpg"), "就绪");
        gate.Release();
        ASSERT_TRUE(Finished(dlg));
        EXPECT_EQ(dlg.StatusOf("p1.jpg"), "OK");
        EXPECT_EQ(dlg.StatusOf("p3.jpg"), "跳过");
    });
    const auto asked = prompts->Questions(Kind::MessageBox);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(std::string(asked[0].text).find(Out(1).string()), std::string::npos);
    EXPECT_NE(std::string(asked[1].text).find(Out(3).string()), std::string::npos);
    EXPECT_EQ(Identify(Out(1)), "32x24 JPEG") << "replaced";
    EXPECT_EQ(test_support::ReadBytes(Out(3).string()), "old") << "kept";
    EXPECT_EQ(asked[2].text, "转换完毕!\r\n5 个文件转换成功，1 个跳过，0 个失败");
}

// a.png and a.jpg both become a.jpg: while the first is held, the second is not written beside
// it; it waits, then meets the first one's output and asks, as one worker would.
TEST_F(BatchRunTest, SameOutputNameWaitsForTheEarlierFile) {
    RunDlg dlg;
    ConversionGate gate({"a.png"});
    dlg.ConvertThrough(gate, 3);
    std::vector<CString> files;
    for (auto [name, height] : {std::pair{"a.png", 32}, {"a.jpg", 48}, {"b.jpg", 48}}) {
        const fs::path path = dir / "in" / name;
        ASSERT_TRUE(MakePicture(path, 64, height)) << path;
        files.emplace_back(path.c_str());
    }
    const fs::path a = dir / "out" / "a.jpg";
    prompts->AnswerMessageBox(IDCANCEL);  // a.jpg meets a.png's output and keeps it
    RunModal(dlg, [&] {
        ASSERT_TRUE(StartHolding(dlg, gate, files, {"a.png"}));
        ASSERT_TRUE(WaitUntil([&] { return dlg.StatusOf("b.jpg") == "OK"; }));
        EXPECT_EQ(dlg.StatusOf("a.jpg"), "就绪") << "a.jpg waits for a.png";
        EXPECT_FALSE(fs::exists(a));
        gate.ReleaseAll();
        ASSERT_TRUE(Finished(dlg));
        EXPECT_EQ(dlg.StatusOf("a.png"), "OK");
        EXPECT_EQ(dlg.StatusOf("a.jpg"), "跳过");
    });
    EXPECT_EQ(Identify(a.string()), "32x16 JPEG") << "a.png's output, kept";
    const auto asked = prompts->Questions(Kind::MessageBox);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, kOverwriteCaption);
    EXPECT_NE(std::string(asked[0].text).find(a.string()), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 2)
        << "a.jpg and b.jpg, no temporary left";
}

// Closing the window with three files in hand: they finish whole before the program may end,
// no later file is begun, and nothing partial or temporary is left.
TEST_F(BatchRunTest, ClosingWithSeveralFilesInHand) {
    ConversionGate gate(kFirstThree);
    const auto files = MakeFiles(6);
    {
        RunDlg dlg;
        dlg.ConvertThrough(gate, 3);
        // The files go on only once the window has gone and its end waits for them.
        dlg.onDestroy = [&] { QTimer::singleShot(0, [&] { gate.ReleaseAll(); }); };
        RunModal(dlg, [&] {
            ASSERT_TRUE(StartHolding(dlg, gate, files, kFirstThree));
            dlg.Click(IDC_CLOSE);
        });
        EXPECT_EQ(dlg.Handed(), 3);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Identify(Out(i)), "32x24 JPEG") << i;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 3)
        << "no later file begun, no temporary left";
    EXPECT_EQ(Completions(), 0u);
    gate.ReleaseAll();  // a worker a fault left waiting goes on
}

// A name that is no valid UTF-8 (a legacy Latin-1 name), added as a drop adds it, is converted
// like any other, and its output keeps the name's bytes.
TEST_F(BatchRunTest, ANameThatIsNoValidTextIsConvertedLikeAnyOther) {
    RunDlg dlg;
    const fs::path legacy = dir / "in" / "caf\xE9.jpg";
    ASSERT_TRUE(MakePicture(legacy, 64, 48));
    RunModal(dlg, [&] {
        dlg.AddPaths({CString(legacy.c_str())});
        prompts->AnswerFolder(CString((dir / "out").c_str()));
        dlg.Click(IDC_BROWSE);
        dlg.m_size = SizeSettings{1, 0, 0, 32, 0};
        dlg.Click(IDC_CONVERT);
        ASSERT_TRUE(Finished(dlg));
        EXPECT_EQ(dlg.Column(0), std::vector<CString>{"OK"});
    });
    EXPECT_EQ(Identify(dir / "out" / "caf\xE9.jpg"), "32x24 JPEG");
}

}  // namespace
