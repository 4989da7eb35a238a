// One language: Qt's own buttons, dialogs and context menus speak Chinese like the window, the
// folder dialog's caption reads as a caption, and a message box is announced by what it says.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "platform/base/msgbox.h"
#include "platform/ui/prompts.h"
#include "tests/support/gui_test.h"
#include "tests/support/requirements.h"

namespace {

using namespace test_support;

// Returns nothing when Qt's Chinese qtbase translation file is in Qt's translations folder;
// otherwise it returns a message naming the expected path, which is handed to PICTAVO_REQUIRE.
std::optional<std::string> MissingQtTranslations() {
    const QString file =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    if (QFile::exists(file)) return std::nullopt;
    return "Qt's Chinese translations are not installed (" + file.toStdString() +
           "; Debian package qt6-translations-l10n)";
}

// Keeps only visible buttons and sorts them, so the expected lists do not depend on layout order;
// QString sorts by UTF-16 code units, which puts 取消 before 确定.
QStringList ButtonTexts(QWidget* window) {
    QStringList texts;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isVisible()) texts << button->text();
    texts.sort();
    return texts;
}

TEST(OneLanguage, MessageBoxButtonsSpeakChineseAndTheBoxIsNamedByItsText) {
    PICTAVO_REQUIRE(MissingQtTranslations());
    QStringList buttons;
    QString name, description;
    // Set up before the blocking MessageBox call, because the script reads the box while it is
    // modal; reject() closes it as Cancel, which is why the answer is IDCANCEL.
    const PendingScript readTheBox = Later([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        buttons = ButtonTexts(box);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        // The accessible Name carries the message text and the Description carries the caption.
        name = face->text(QAccessible::Name);
        description = face->text(QAccessible::Description);
        box->reject();
    });
    const int answer = MakeDesktopPrompts()->MessageBox(nullptr, "文件已经存在，覆盖它吗?", "提示",
                                                        MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    EXPECT_EQ(name, QStringLiteral("文件已经存在，覆盖它吗?"));
    EXPECT_EQ(description, QStringLiteral("提示"));
}

// The folder browser of the platform shows its title as a prompt, which ends in a colon; as the
// caption of a window (and of the error messages the dialog shows with it) the colon goes.
TEST(OneLanguage, TheFolderDialogSpeaksChineseAndItsCaptionHasNoColon) {
    PICTAVO_REQUIRE(MissingQtTranslations());
    // Ends with an ASCII colon, with a full-width colon, and with none; each must produce the same
    // caption.
    const char* titles[] = {"请选择你要输出的文件夹:", "请选择你要输出的文件夹：",
                            "请选择你要输出的文件夹"};
    for (const char* title : titles) {
        QString caption;
        QStringList buttons;
        const PendingScript readTheDialog = Later([&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            caption = dialog->windowTitle();
            buttons = ButtonTexts(dialog);
            dialog->reject();
        });
        FolderRequest request;
        request.title = title;
        CString path;
        EXPECT_FALSE(MakeDesktopPrompts()->BrowseFolder(request, path));
        EXPECT_EQ(caption, QStringLiteral("请选择你要输出的文件夹")) << title;
        EXPECT_TRUE(buttons.contains(QStringLiteral("取消"))) << buttons.join(", ").toStdString();
        EXPECT_TRUE(buttons.contains(QStringLiteral("选择(&C)")))
            << buttons.join(", ").toStdString();
    }
}

TEST(OneLanguage, TheEditsContextMenuSpeaksChinese) {
    PICTAVO_REQUIRE(MissingQtTranslations());
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);
    EXPECT_EQ(texts, (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)",
                                  "删除", "全选"}));
}

}  // namespace
