#include "tests/support/gui_test.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/ui/app.h"
#include "platform/ui/prompts.h"
#include "platform/ui/qt_bridge.h"

// fontconfig keeps patterns it never frees once a message box has asked it for a font; that is
// the library's cache, not a leak of ours. Defined here, beside the environment every GUI test
// program registers, so that each of them links it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace test_support {

namespace {

class WindowSystemEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        AfxEnsureWindowSystem();
#if defined(__SANITIZE_THREAD__)
        // Qt's default style paints parts of its frames with the help of Qt's own thread pool.
        // Qt is not built for ThreadSanitizer, so the locks by which it hands that work over are
        // invisible and every hand-over reads as a race of Qt with itself. Under ThreadSanitizer
        // the tests paint with the plain style, which draws on the window thread alone; our own
        // threads and their hand-overs are checked all the same.
        QApplication::setStyle(QStringLiteral("Windows"));
#endif
    }
    void TearDown() override {
        SetUserPrompts(nullptr);
        AfxEndWindowSystem();
    }
};

// Closes every modal window: a test stuck in a modal loop gets out of it and fails.
void CloseModalWindows() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        modal->hide();
    }
}

}  // namespace

::testing::Environment* NewWindowSystemEnvironment() {
    return new WindowSystemEnvironment;
}

void ProcessEvents(int rounds) {
    for (int i = 0; i < rounds; ++i) QApplication::processEvents();
}

INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script, std::source_location where) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [where] {
        ADD_FAILURE_AT(where.file_name(), where.line())
            << "a modal window was still open after 10 s";
        CloseModalWindows();
    });
    watchdog.start(10000);

    // The script waits for the dialog to be up: a timer that fired before (or without) the modal
    // loop would act on no dialog, or after RunModal returned.
    bool started = false, finished = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* widget = dialog.m_hWnd ? WidgetFromHandle(dialog.m_hWnd) : nullptr;
        if (!widget || !widget->isVisible() || QApplication::activeModalWidget() != widget) return;
        poll.stop();
        started = true;
        script();
        finished = true;
        if (dialog.m_hWnd && dialog.IsWindowVisible()) dialog.EndDialog(-99);
    });
    poll.start();

    const INT_PTR result = dialog.DoModal();
    if (!started)
        ADD_FAILURE_AT(where.file_name(), where.line())
            << "the dialog never came up (DoModal returned " << result
            << "), so the script did not run";
    else if (!finished)
        ADD_FAILURE_AT(where.file_name(), where.line())
            << "the dialog ended before its script ran to its end";
    return result;
}

struct PendingScript::State {
    QTimer timer;
    std::function<void()> action;
    std::source_location where;
    bool ran = false;
};

PendingScript::PendingScript(std::function<void()> action, int ms, std::source_location where)
    : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    state->action = std::move(action);
    state->where = where;
    state->timer.setSingleShot(true);
    QObject::connect(&state->timer, &QTimer::timeout, [state] {
        state->ran = true;
        state->action();
    });
    state->timer.start(ms);
}

PendingScript::~PendingScript() {
    m_state->timer.stop();
    if (!m_state->ran)
        ADD_FAILURE_AT(m_state->where.file_name(), m_state->where.line())
            << "this action was scheduled but never ran";
}

bool PendingScript::ran() const {
    return m_state->ran;
}

PendingScript Later(std::function<void()> action, int ms, std::source_location where) {
    return PendingScript(std::move(action), ms, where);
}

QWidget* TopLevelTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

CheckedPrompts::~CheckedPrompts() {
    for (Kind kind : {Kind::MessageBox, Kind::OpenFiles, Kind::BrowseFolder}) {
        // Answers are used in order per kind: those past the number of questions were never used.
        std::size_t asked = Questions(kind).size();
        for (const auto& [scripted, where] : m_scripted) {
            if (scripted != kind) continue;
            if (asked > 0) {
                --asked;
                continue;
            }
            ADD_FAILURE_AT(where.file_name(), where.line())
                << "this scripted answer was never asked for";
        }
    }
}

void CheckedPrompts::AnswerMessageBox(int answer, std::source_location where) {
    m_scripted.emplace_back(Kind::MessageBox, where);
    ScriptedPrompts::AnswerMessageBox(answer);
}

void CheckedPrompts::AnswerFiles(std::vector<CString> paths, std::source_location where) {
    m_scripted.emplace_back(Kind::OpenFiles, where);
    ScriptedPrompts::AnswerFiles(std::move(paths));
}

void CheckedPrompts::AnswerFolder(std::optional<CString> path, std::source_location where) {
    m_scripted.emplace_back(Kind::BrowseFolder, where);
    ScriptedPrompts::AnswerFolder(std::move(path));
}

}  // namespace test_support
