// Messages between threads, threads, and a worker's message box.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <atomic>

#include "platform/ui/prompt_script.h"
#include "platform/ui/qt_bridge.h"
#include "tests/support/gui_test.h"
#include "tests/ui/support/test_dialogs.h"

namespace {

using namespace test_support;

// Shared between the test thread and one worker at a time; the worker writes the atomic fields and
// the test reads them only after the worker has ended. The window handle is set before the thread
// is created. The last test reuses sent to hold the answer to a second message box.
struct WorkerContext {
    HWND window = nullptr;
    std::atomic<LRESULT> sent{0};
    std::atomic<BOOL> posted{FALSE};
    std::atomic<int> answer{0};
};

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { AfxSetResourceHandle(&kTestModule); }
    // Clearing the prompts here keeps prompts installed by one test from answering boxes in the
    // next.
    void TearDown() override {
        SetUserPrompts(nullptr);
        AfxSetResourceHandle(nullptr);
    }
};

// Turns the window thread's loop until the thread has ended (a worker may be waiting on it).
void JoinWhileServing(HANDLE thread) {
    // Polls up to 1000 times, 10 ms apiece, about ten seconds in all. QTest::qWait runs the event
    // loop in between, so a worker that is blocked in SendMessage or a box can be served; a plain
    // blocking wait on the thread would never return.
    for (int i = 0; i < 1000 && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; ++i)
        QTest::qWait(10);
    ASSERT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "worker did not finish";
}

TEST_F(ThreadTest, SendFromAWorkerRunsOnTheWindowThreadAndPostsKeepTheirOrder) {
    RouteDlg dlg;
    WorkerContext ctx;
    DWORD exitCode = 0;
    // The worker's SendMessage blocks until this thread handles it, so the thread has to be joined
    // inside the modal run, while the dialog is still alive and its loop is turning.
    RunModal(dlg, [&] {
        ctx.window = dlg.m_hWnd;
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* c = static_cast<WorkerContext*>(p);
                // Expects the handler's result, 42, to come back to the worker, and the handler to
                // run on the window thread.
                c->sent = ::SendMessage(c->window, WM_APP + 1, 40, 2);
                ::PostMessage(c->window, WM_COMMAND, MAKEWPARAM(ID_B, BN_CLICKED), 0);
                ::PostMessage(c->window, WM_COMMAND, MAKEWPARAM(ID_A, BN_CLICKED), 0);
                // Only the last post's result is kept; the two posts before it are checked through
                // the log.
                c->posted = ::PostMessage(c->window, WM_APP + 1, 0, 0);
                return 7;
            },
            &ctx, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        JoinWhileServing(thread);
        // The worker can end before the window thread has handled its last posts, so the queue is
        // drained here. Otherwise the final "app" would be missing from the log.
        ProcessEvents();
        EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
        EXPECT_TRUE(CloseHandle(thread));
    });
    EXPECT_EQ(ctx.sent, 42);
    EXPECT_TRUE(ctx.posted);
    EXPECT_EQ(exitCode, 7u);
    // The sent message is handled first, then the three posts in the order they were posted.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"app", "B", "A", "app"}));
    ASSERT_EQ(dlg.appThreads.size(), 2u);
    EXPECT_EQ(dlg.appThreads[0], std::this_thread::get_id())
        << "the handler ran on the window thread";
}

TEST_F(ThreadTest, MessagesToAWindowThatIsGoneFail) {
    RouteDlg dlg;
    HWND former = nullptr;
    RunModal(dlg, [&] { former = dlg.m_hWnd; });
    ASSERT_NE(former, nullptr);
    WorkerContext ctx;
    // The dialog's own handle once it has ended, no handle, and some handle no window has.
    for (HWND gone : {former, HWND{}, reinterpret_cast<HWND>(0x10004)}) {
        ctx.window = gone;
        // Starting from -1, a 0 afterwards shows that SendMessage itself returned 0.
        ctx.sent = -1;  // what a thread that never ran would leave
        // Starting from TRUE, FALSE afterwards shows that the post failed.
        ctx.posted = TRUE;
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* c = static_cast<WorkerContext*>(p);
                c->sent = ::SendMessage(c->window, WM_APP + 1, 1, 1);
                c->posted = ::PostMessage(c->window, WM_APP + 1, 1, 1);
                return 0;
            },
            &ctx, 0, nullptr);
        // A plain wait is enough here because no live window needs this thread to serve it.
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        CloseHandle(thread);
        EXPECT_EQ(ctx.sent, 0);
        EXPECT_FALSE(ctx.posted);
    }
}

TEST_F(ThreadTest, AnExceptionInAThreadEndsOnlyThatThread) {
    HANDLE thread = CreateThread(
        nullptr, 0, [](void*) -> DWORD { throw std::runtime_error("boom"); }, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // The test expects this exit code with all bits set for a thread that ended by an exception.
    EXPECT_EQ(code, 0xFFFFFFFFu);
    CloseHandle(thread);
}

QMessageBox* WaitForBox() {
    // Polls 500 times, 10 ms apiece, about five seconds, serving events each time so the worker's
    // box can appear. It returns the first visible QMessageBox among the top-level widgets.
    for (int i = 0; i < 500; ++i) {
        QTest::qWait(10);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    }
    return nullptr;
}

TEST_F(ThreadTest, AWorkersBoxLeavesTheMainWindowUsableWhileTheWorkerWaits) {
    // With the desktop prompts installed, ::MessageBox shows a real QMessageBox instead of a
    // scripted answer.
    SetUserPrompts(MakeDesktopPrompts());
    RouteDlg dlg;
    WorkerContext ctx;
    RunModal(dlg, [&] {
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                static_cast<WorkerContext*>(p)->answer = ::MessageBox(
                    nullptr, "文件已经存在\r\n\t/tmp/x.jpg", "提示", MB_OKCANCEL | MB_ICONQUESTION);
                return 0;
            },
            &ctx, 0, nullptr);
        QMessageBox* box = WaitForBox();
        // Returns early without joining; the worker stays blocked in its box.
        if (!box) {
            ADD_FAILURE() << "no box appeared";
            CloseHandle(thread);
            return;
        }
        EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
        // The "\r\n" in the worker's text is expected to reach the box as "\n".
        EXPECT_EQ(box->text(), QStringLiteral("文件已经存在\n\t/tmp/x.jpg"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        // It stays in front of the program's window (a click there must not bury it), yet it is
        // no child of that window: it lives until it is answered.
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(),
                  WidgetFromHandle(dlg.m_hWnd)->windowHandle());
        EXPECT_EQ(box->parentWidget(), nullptr);

        // A real click on the main window (one a modal box would block) still reaches it.
        QWidget* window = WidgetFromHandle(dlg.m_hWnd);
        auto* a = dynamic_cast<QPushButton*>(WidgetFromHandle(dlg.GetDlgItem(ID_A)->m_hWnd));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          a->mapTo(window, a->rect().center()));
        ProcessEvents();
        EXPECT_EQ(dlg.log, std::vector<std::string>{"A"});
        // A zero-timeout wait only checks whether the thread has ended, without blocking.
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT)
            << "the worker waits for the answer";

        // Answering releases the worker. It is joined while serving events so that its answer can
        // be delivered.
        box->button(QMessageBox::Cancel)->click();
        JoinWhileServing(thread);
        CloseHandle(thread);
    });
    EXPECT_EQ(ctx.answer, IDCANCEL);
}

TEST_F(ThreadTest, ScriptedPromptsAnswerAnyThreadAndRecordIt) {
    auto prompts = std::make_shared<CheckedPrompts>();
    SetUserPrompts(prompts);
    // Only one answer is queued, so the second box in the worker goes unscripted.
    prompts->AnswerMessageBox(IDOK);
    WorkerContext ctx;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* c = static_cast<WorkerContext*>(p);
            c->answer = ::MessageBox(nullptr, "q1", "c", MB_OKCANCEL);
            c->sent =
                ::MessageBox(nullptr, "q2", "c", MB_OKCANCEL);  // unscripted: answered as closed
            return 0;
        },
        &ctx, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(ctx.answer, IDOK);
    EXPECT_EQ(ctx.sent, IDCANCEL);
    const auto asked = prompts->Questions(ScriptedPrompts::Kind::MessageBox);
    // Both boxes are recorded, the unscripted one as well.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "q1");
    // The record keeps the asking thread, and it must be the worker's, not the test's.
    EXPECT_NE(asked[0].thread, std::this_thread::get_id());
}

}  // namespace
