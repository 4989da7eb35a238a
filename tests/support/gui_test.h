// Shared by the GUI tests: the window system for the whole test program, a modal dialog run with a
// script acting inside its loop, actions run later inside whatever loop is then running, and
// scripted prompts. Each of them fails the test when its script never ran (or its answer was
// never asked for), so no check can pass by not running.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <source_location>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/resource.h"

class QWidget;

// QStrings in failure messages as text, not as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace test_support {

// Starts the window system (Qt offscreen, as the test command sets) before the first test and
// ends it after the last; including this header registers it once per test program.
::testing::Environment* NewWindowSystemEnvironment();
inline ::testing::Environment* const g_windowSystemEnvironment =
    ::testing::AddGlobalTestEnvironment(NewWindowSystemEnvironment());

// Lets the window system handle what is queued (posted messages, paint, timers).
void ProcessEvents(int rounds = 3);

// Runs dialog.DoModal() and, once the dialog is up (visible and the modal window in front),
// script inside its loop; returns what DoModal returned. A script that leaves the dialog open (a
// failed expectation, say) gets it ended with -99, and a watchdog ends anything modal still open
// after ten seconds, so a test fails instead of hanging. When DoModal returns without the script
// having run to its end (the dialog never came up), the test fails at the caller's line.
INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script,
                 std::source_location where = std::source_location::current());

// An action waiting on a timer. Destroying it cancels the action and, when the action never ran,
// fails the test at the line that scheduled it.
class PendingScript {
public:
    PendingScript(std::function<void()> action, int ms, std::source_location where);
    ~PendingScript();
    PendingScript(const PendingScript&) = delete;
    PendingScript& operator=(const PendingScript&) = delete;
    bool ran() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Runs action after ms milliseconds inside whatever loop is then running (a modal dialog's, say).
// Keep the result until the action must have run: `const PendingScript about = Later(...);`.
[[nodiscard]] PendingScript Later(std::function<void()> action, int ms = 0,
                                  std::source_location where = std::source_location::current());

// The visible top-level widget whose title is title, or null.
QWidget* TopLevelTitled(const QString& title);

// Scripted prompts whose every scripted answer must have been asked for by the time they are
// destroyed: an answer left over means the question it answers was never asked, and the test
// fails at the line that scripted it.
class CheckedPrompts : public ScriptedPrompts {
public:
    ~CheckedPrompts() override;
    void AnswerMessageBox(int answer, std::source_location where = std::source_location::current());
    void AnswerFiles(std::vector<CString> paths,
                     std::source_location where = std::source_location::current());
    void AnswerFolder(std::optional<CString> path,
                      std::source_location where = std::source_location::current());

private:
    std::vector<std::pair<Kind, std::source_location>> m_scripted;
};

// A test of the dialogs of a resource module, every question to the user answered by script
// (`prompts`) and checked to have been asked.
class ScriptedDialogTest : public ::testing::Test {
protected:
    explicit ScriptedDialogTest(const ResourceModule& resources) : m_resources(resources) {}
    void SetUp() override {
        AfxSetResourceHandle(&m_resources);
        prompts = std::make_shared<CheckedPrompts>();
        SetUserPrompts(prompts);
    }
    void TearDown() override {
        SetUserPrompts(nullptr);
        AfxSetResourceHandle(nullptr);
    }
    std::shared_ptr<CheckedPrompts> prompts;

private:
    const ResourceModule& m_resources;
};

}  // namespace test_support
