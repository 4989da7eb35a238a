// Dialogs from templates: message routing, keys, data exchange, controls, layout.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

#include "platform/ui/prompt_script.h"
#include "platform/ui/qt_bridge.h"
#include "tests/support/gui_test.h"
#include "tests/ui/support/test_dialogs.h"

namespace {

using namespace test_support;

using DialogTest = FrameworkDialogTest;

// keyClick wants a Qt::Key, so the int is cast back; the modifiers let keypad Enter carry
// KeypadModifier.
void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
}

// Clicks the middle of one column's section: sectionViewportPosition gives the section's left edge
// in the viewport, half the section width is added, and the y is half the header height; the click
// goes to the viewport because that widget takes section presses.
void ClickHeader(QTreeWidget* tree, int column) {
    QHeaderView* header = tree->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// The base log records the two button handlers and the check box in order, and the WM_COMMAND for
// 999 adds nothing. In the derived dialog its own ID_A entry wins ("A2" in place of "A"), while
// ID_B, not overridden, still reaches the base handler.
TEST_F(DialogTest, CommandsRunTheirHandlersAndDerivedEntriesComeFirst) {
    RouteDlg base;
    RunModal(base, [&] {
        Item<QPushButton>(base, ID_A)->click();
        Item<QPushButton>(base, ID_B)->click();
        Item<QCheckBox>(base, ID_CHECK)->click();
        base.SendMessage(WM_COMMAND, MAKEWPARAM(999, BN_CLICKED), 0);  // nobody handles 999
    });
    EXPECT_EQ(base.log, (std::vector<std::string>{"A", "B", "check"}));

    DerivedRouteDlg derived;
    RunModal(derived, [&] {
        Item<QPushButton>(derived, ID_A)->click();
        Item<QPushButton>(derived, ID_B)->click();
    });
    EXPECT_EQ(derived.log, (std::vector<std::string>{"A2", "B"}));
}

TEST_F(DialogTest, UserMessagesReturnTheHandlersResult) {
    RouteDlg dlg;
    LRESULT result = 0;
    // Sent while the dialog is up; the handler is expected to answer 42 for wParam 40 and lParam
    // 2.
    RunModal(dlg, [&] { result = ::SendMessage(dlg.m_hWnd, WM_APP + 1, 40, 2); });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(::SendMessage(dlg.m_hWnd, WM_APP + 1, 1, 1), 0) << "the window is gone after DoModal";
}

TEST_F(DialogTest, ReflectedNotificationStaysWithTheControl) {
    RouteDlg dlg;
    RunModal(dlg, [&] {
        dlg.list.InsertColumn(0, "a");
        dlg.list.InsertColumn(1, "b");
        CListCtrl* plain = static_cast<CListCtrl*>(dlg.GetDlgItem(ID_LIST_PLAIN));
        plain->InsertColumn(0, "x");
        plain->InsertColumn(1, "y");
        // Lets both headers lay out the columns just inserted, so ClickHeader reads real section
        // positions.
        ProcessEvents();
        ClickHeader(Item<QTreeWidget>(dlg, ID_LIST_REFLECT), 1);
        ClickHeader(Item<QTreeWidget>(dlg, ID_LIST_PLAIN), 0);
    });
    // The click on the reflecting list reaches only the control's own handler, and the click on
    // the plain list reaches only the dialog, each exactly once.
    EXPECT_EQ(dlg.list.clicks, std::vector<int>{1});
    EXPECT_EQ(dlg.log, std::vector<std::string>{"parent-click-0"});
}

TEST_F(DialogTest, ComboNotifiesOnlyTheUsersChoice) {
    RouteDlg dlg;
    RunModal(dlg, [&] {
        auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(ID_COMBO));
        EXPECT_EQ(combo->AddString("one"), 0);
        EXPECT_EQ(combo->AddString("two"), 1);
        EXPECT_EQ(combo->SetCurSel(0), 0);
        EXPECT_TRUE(dlg.log.empty()) << "a selection by the program is not the user's";
        EXPECT_FALSE(Item<QComboBox>(dlg, ID_COMBO)->isEditable());
        Item<QComboBox>(dlg, ID_COMBO)->setFocus();
        // On a focused, non-editable combo, Down moves the selection from 0 to 1; it is the only
        // change that logs "combo".
        Key(Item<QComboBox>(dlg, ID_COMBO), Qt::Key_Down);
        EXPECT_EQ(combo->GetCurSel(), 1);
        CString text;
        // GetLBText returns the text length, 3 for "two".
        EXPECT_EQ(combo->GetLBText(1, text), 3);
        EXPECT_EQ(text, "two");
        // Index 5 is past the two items, so the call fails and leaves no selection, as GetCurSel
        // then shows.
        EXPECT_EQ(combo->SetCurSel(5), CB_ERR);
        EXPECT_EQ(combo->GetCurSel(), CB_ERR);
    });
    EXPECT_EQ(dlg.log, std::vector<std::string>{"combo"});
}

// savesData says whether dlg.text must hold the typed text once the dialog ends, that is, whether
// ending the dialog ran data exchange into the member.
struct EndCase {
    const char* name;
    int key;
    int focusId;  // 0: the edit
    INT_PTR expected;
    bool savesData;
};

TEST_F(DialogTest, EnterAndEscEndTheDialogAsThePlatformDoes) {
    const EndCase cases[] = {
        {"Enter in the edit is OK and takes the data", Qt::Key_Return, ID_EDIT, IDOK, true},
        {"Keypad Enter in the edit is OK", Qt::Key_Enter, ID_EDIT, IDOK, true},
        {"Esc cancels without taking the data", Qt::Key_Escape, ID_EDIT, IDCANCEL, false},
    };
    for (const EndCase& c : cases) {
        RouteDlg dlg;
        const INT_PTR result = RunModal(dlg, [&] {
            auto* edit = Item<QLineEdit>(dlg, c.focusId);
            // Non-ASCII text checks that the saved member survives the round trip unchanged.
            edit->setText(QStringLiteral("typed 文字"));
            edit->setFocus();
            // Qt reports keypad Enter as Key_Enter with KeypadModifier, which is distinct from
            // Return, so both keys are tried.
            Key(edit, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(dlg.text == "typed 文字", c.savesData) << c.name;
    }
}

TEST_F(DialogTest, EnterOnAButtonClicksItAndElseTheDefaultButton) {
    RouteDlg dlg;
    // The required -99 is neither IDOK nor IDCANCEL, so the Enter key ended the dialog through
    // neither; the log shows that A was clicked once.
    const INT_PTR stay = RunModal(dlg, [&] {
        auto* button = Item<QPushButton>(dlg, ID_A);
        button->setFocus();
        Key(button, Qt::Key_Return);
        EXPECT_TRUE(dlg.IsWindowVisible())
            << "Enter on a push button clicks it and does not end the dialog";
    });
    EXPECT_EQ(stay, -99);
    EXPECT_EQ(dlg.log, std::vector<std::string>{"A"});

    // A plain CDialog from IDD_DEFAULT has no handlers of its own; Enter in its edit goes to the
    // default button and ends with IDOK.
    CDialog withDefault(IDD_DEFAULT);
    const INT_PTR viaDefault = RunModal(withDefault, [&] {
        auto* edit = Item<QLineEdit>(withDefault, ID_EDIT);
        edit->setFocus();
        Key(edit, Qt::Key_Return);
    });
    EXPECT_EQ(viaDefault, IDOK);
}

TEST_F(DialogTest, CloseBoxAndSystemMenuCloseCancel) {
    RouteDlg viaBox;
    // Closing the Qt window directly and choosing SC_CLOSE from the system menu must both end with
    // IDCANCEL.
    EXPECT_EQ(RunModal(viaBox, [&] { WidgetFromHandle(viaBox.m_hWnd)->close(); }), IDCANCEL);
    RouteDlg viaMenu;
    EXPECT_EQ(RunModal(viaMenu, [&] { viaMenu.GetSystemMenu(FALSE)->Choose(SC_CLOSE); }), IDCANCEL);
}

// A dialog object shown again starts from the standard system menu: what its first window added
// (an about item, say) went with that window.
TEST_F(DialogTest, SystemMenuStartsAfreshWithEachWindow) {
    RouteDlg dlg;
    int standard = -1;
    RunModal(dlg, [&] {
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // Counted on the first window, so the second window can be compared with it.
        standard = menu->GetMenuItemCount();
        EXPECT_TRUE(menu->AppendMenu(MF_STRING, 0x10, "extra"));
        EXPECT_EQ(menu->GetMenuItemCount(), standard + 1);
    });
    RunModal(dlg, [&] {
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // Same dialog object, new window: the item appended the first time is gone.
        EXPECT_EQ(menu->GetMenuItemCount(), standard);
    });
}

TEST_F(DialogTest, FocusStartsOnTheFirstTabStop) {
    RouteDlg dlg;
    RunModal(dlg, [&] {
        // Focus is set through the event loop, so it is read only after pending events run.
        ProcessEvents();
        EXPECT_EQ(HandleFromWidget(QApplication::focusWidget()), dlg.GetDlgItem(ID_A)->m_hWnd);
    });
}

TEST_F(DialogTest, DataExchangeLoadsAndSavesTexts) {
    RouteDlg dlg;
    // Set before DoModal so data exchange loads it into the edit when the dialog starts.
    dlg.text = "从成员";
    RunModal(dlg, [&] {
        EXPECT_EQ(Item<QLineEdit>(dlg, ID_EDIT)->text(), QStringLiteral("从成员"));
        EXPECT_EQ(dlg.edit.GetWindowText(), "从成员") << "DDX_Control attached the edit";
        Item<QLineEdit>(dlg, ID_EDIT)->setText(QStringLiteral("from the control"));
        // UpdateData(TRUE) copies from the controls back into the members.
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.text, "from the control");
    });
    EXPECT_EQ(dlg.edit.m_hWnd, nullptr) << "control objects are detached when the dialog ends";
}

TEST_F(DialogTest, ControlsShowTheirStyles) {
    RouteDlg dlg;
    RunModal(dlg, [&] {
        EXPECT_EQ(Item<QLabel>(dlg, ID_PREFIX)->text(), QStringLiteral("Name"));
        // The label's shown text drops the & mnemonic marker while GetWindowText returns the text
        // as set; the ID_NOPREFIX label shows its & literally.
        EXPECT_EQ(dlg.GetDlgItem(ID_PREFIX)->GetWindowText(), "&Name");
        EXPECT_EQ(Item<QLabel>(dlg, ID_NOPREFIX)->text(), QStringLiteral("&Raw"));

        auto* digits = Item<QLineEdit>(dlg, ID_DIGITS);
        digits->setFocus();
        // From "12a3.-4" only the digits 1, 2, 3 and 4 are kept.
        QTest::keyClicks(digits, "12a3.-4");
        EXPECT_EQ(digits->text(), QStringLiteral("1234")) << "ES_NUMBER takes digits only";
        dlg.GetDlgItem(ID_DIGITS)->SetWindowText("x9");
        EXPECT_EQ(digits->text(), QStringLiteral("x9")) << "the program may set any text";

        CWnd* a = dlg.GetDlgItem(ID_A);
        // EnableWindow returns whether the window was disabled before the call: FALSE on the first
        // call because A was enabled, and TRUE on the second because the first call disabled it.
        EXPECT_FALSE(a->EnableWindow(FALSE));
        EXPECT_FALSE(a->IsWindowEnabled());
        EXPECT_TRUE(a->GetStyle() & WS_DISABLED);
        EXPECT_TRUE(a->EnableWindow(TRUE));
        EXPECT_EQ(dlg.GetWindowText(), "路由");
    });
}

TEST_F(DialogTest, LayoutFollowsDialogUnitsOfTheUiFont) {
    RouteDlg dlg;
    RunModal(dlg, [&] {
        QWidget* window = WidgetFromHandle(dlg.m_hWnd);
        QFont font = QApplication::font();
        font.setPointSize(9);
        const QFontMetrics metrics(font);
        const QString alphabet =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // (sum / 26 + 1) / 2 is the average width over the 52 letters, rounded to the nearest
        // pixel.
        const int baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
        // A line of the dialog's text, Chinese characters (drawn with a fallback font) included.
        const int baseY = std::max(
            metrics.height(),
            metrics
                .boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, alphabet + QStringLiteral("中文"))
                .height());
        // Converts dialog units to pixels with rounding, x units being baseX / 4 and y units baseY
        // / 8; with baseX 7, for example, 320 units give (320 * 7 + 2) / 4 = 560.
        auto px = [](int v, int base, int div) { return (v * base + div / 2) / div; };
        EXPECT_EQ(window->width(), px(320, baseX, 4));
        EXPECT_EQ(window->height(), px(150, baseY, 8));
        // The list's template rectangle is at x 160, y 45, with width 150 and height 60, in dialog
        // units.
        const QRect list = Item<QWidget>(dlg, ID_LIST_PLAIN)->geometry();
        EXPECT_EQ(list,
                  QRect(px(160, baseX, 4), px(45, baseY, 8), px(150, baseX, 4), px(60, baseY, 8)));
        EXPECT_EQ(window->font().pointSize(), 9);
    });
}

TEST_F(DialogTest, MissingTemplateFailsWithoutAWindow) {
    // 4242 names no template in the test module, so DoModal returns -1 before any window exists.
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_EQ(missing.m_hWnd, nullptr);
}

TEST_F(DialogTest, StringsComeFromTheResourceModule) {
    CString text;
    EXPECT_TRUE(AfxLoadString(7, text));
    EXPECT_EQ(text, "seven");
    // A failed load leaves the string empty rather than still holding "seven".
    EXPECT_FALSE(AfxLoadString(8, text));
    EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
