// Dialogs as windows of the desktop: the program's window is a normal application window, the
// dialogs it opens are its transients, and the system menu opens by the desktop's keys without
// the focused control ever taking them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include "platform/ui/prompt_script.h"
#include "tests/ui/support/test_dialogs.h"

namespace {

using namespace test_support;

using WindowTest = FrameworkDialogTest;

struct MenuKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const MenuKey kMenuKeys[] = {
    {"Alt+Space", Qt::Key_Space, Qt::AltModifier},
    {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
    {"the menu key", Qt::Key_Menu, Qt::NoModifier},
};

// Presses the key on the control and returns the texts of the menu it popped up (then closed
// again), or nothing when none popped up.
QStringList MenuOpenedBy(QWidget* control, const MenuKey& key) {
    control->setFocus();
    ProcessEvents();
    QStringList texts;
    const PendingScript readTheMenu = Later([&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) texts << action->text();
            menu->close();
        }
    });
    QTest::keyClick(control, key.key, key.modifiers);
    ProcessEvents();
    return texts;
}

TEST_F(WindowTest, AWindowWithoutOwnerIsANormalApplicationWindow) {
    RouteDlg main;
    RunModal(main, [&] {
        QWidget* window = WidgetFromHandle(main.m_hWnd);
        EXPECT_EQ(window->windowType(), Qt::Window) << "not a dialog the desktop would hide";
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
        const Qt::WindowFlags flags = window->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint) << "the template has no maximise box";
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint) << "the template has no minimise box";
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a modal frame: fixed size";

        // A dialog it opens stays a dialog in front of it.
        CDialog owned(IDD_DEFAULT, &main);
        RunModal(owned, [&] {
            QWidget* dialog = WidgetFromHandle(owned.m_hWnd);
            EXPECT_EQ(dialog->windowType(), Qt::Dialog);
            ASSERT_NE(dialog->windowHandle(), nullptr);
            EXPECT_EQ(dialog->windowHandle()->transientParent(), window->windowHandle());
        });
    });
}

// Whichever control has the focus, the key opens the system menu and the control does nothing
// with it: a button is not clicked, a check box not ticked.
TEST_F(WindowTest, TheSystemMenuKeysOpenTheSystemMenuAndTheFocusedControlIgnoresThem) {
    const int focusIds[] = {ID_A, ID_LIST_PLAIN, ID_CHECK, ID_COMBO};
    for (const MenuKey& key : kMenuKeys) {
        for (int id : focusIds) {
            RouteDlg dlg;
            QStringList opened;
            RunModal(dlg, [&] {
                auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(ID_COMBO));
                combo->AddString("one");
                combo->AddString("two");
                combo->SetCurSel(0);
                opened = MenuOpenedBy(Item<QWidget>(dlg, id), key);
                EXPECT_TRUE(dlg.IsWindowVisible()) << key.name << " on " << id;
                EXPECT_FALSE(Item<QCheckBox>(dlg, ID_CHECK)->isChecked()) << key.name;
                EXPECT_EQ(combo->GetCurSel(), 0) << key.name;
            });
            EXPECT_TRUE(opened.contains(QStringLiteral("关闭(&C)\tAlt+F4")))
                << key.name << " on control " << id << " opened "
                << opened.join(", ").toStdString();
            EXPECT_TRUE(dlg.log.empty()) << key.name << " on control " << id << ": "
                                         << (dlg.log.empty() ? "" : dlg.log.front());
        }
    }
}

// An edit has a context menu of its own: the desktop's context-menu keys open that one there,
// while Alt+Space still opens the window's.
TEST_F(WindowTest, InAnEditTheContextMenuKeysOpenTheEditsMenu) {
    for (const MenuKey& key : kMenuKeys) {
        RouteDlg dlg;
        QStringList opened;
        RunModal(dlg, [&] { opened = MenuOpenedBy(Item<QLineEdit>(dlg, ID_EDIT), key); });
        const bool systemMenu = opened.contains(QStringLiteral("关闭(&C)\tAlt+F4"));
        EXPECT_EQ(systemMenu, key.key == Qt::Key_Space)
            << key.name << " opened " << opened.join(", ").toStdString();
        EXPECT_FALSE(opened.isEmpty()) << key.name << " opened no menu";
    }
}

}  // namespace
