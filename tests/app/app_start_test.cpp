// The application object runs the main dialog and ends with it.
#include <QApplication>
#include <QWidget>

#include "app/batchconvertapp.h"
#include "platform/ui/prompt_script.h"
#include "tests/support/gui_test.h"

namespace {

using namespace test_support;

TEST(Application, InitInstanceRunsTheMainDialogAndReturnsFalse) {
    ASSERT_EQ(AfxGetApp(), &theApp);
    SetUserPrompts(std::make_shared<CheckedPrompts>());
    QString title;
    CWnd* mainDuringRun = nullptr;
    const PendingScript closeTheMainDialog = Later(
        [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            title = modal->windowTitle();
            mainDuringRun = AfxGetMainWnd();
            modal->close();  // the close box ends the dialog, and with it the application
        },
        50);
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(title, QStringLiteral("Pictavo 1.0"));
    ASSERT_NE(mainDuringRun, nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr) << "the dialog object is gone";
    EXPECT_TRUE(theApp.OnCmdMsg(ID_HELP, 0)) << "the help command is the application's";
    SetUserPrompts(nullptr);
}

}  // namespace
