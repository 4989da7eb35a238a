// The batch run driven through the window: real files converted by the worker, the overwrite
// question answered through the seam, Stop, runs told apart, and the list changed mid-run.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "batch/batchconvertdlg.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/qt_bridge.h"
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

struct Report {
    RunId run;
    int place;
    int progress;  // the bar after the window handled it
};

class RunDlg : public CBatchConvertDlg {
public:
    using CBatchConvertDlg::m_fileList;
    using CBatchConvertDlg::m_outputDir;
    using CBatchConvertDlg::m_size;

    bool failToStart = false;
    std::function<void()> onDestroy;  // runs as the window goes
    std::vector<Report> done;         // every WM_CONVERT_DONE, in order
    std::vector<int> ends;            // the bar after each WM_CONVERT_END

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

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY && onDestroy) onDestroy();
        const LRESULT result = CBatchConvertDlg::WindowProc(message, wParam, lParam);
        if (message == WM_CONVERT_DONE)
            done.push_back({RunOfParam(wParam), PlaceOfParam(wParam), Progress()});
        if (message == WM_CONVERT_END) ends.push_back(Progress());
        return result;
    }
    HANDLE CreateWorker(RunId run) override {
        return failToStart ? nullptr : CBatchConvertDlg::CreateWorker(run);
    }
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
             // The list's own sort, by the records in the rows' item data, as a column click
             // sorts: file names descending.
             d.m_fileList.SortItems(
                 [](LPARAM a, LPARAM b, LPARAM) -> int {
                     const auto* ra = reinterpret_cast<const RowRecord*>(a);
                     const auto* rb = reinterpret_cast<const RowRecord*>(b);
                     return -strcmp((*ra)[1], (*rb)[1]);
                 },
                 0);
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

}  // namespace
