// Drives a shown size dialog as a user does: through its widgets, so that every choice takes the
// framework's own route (a click is BN_CLICKED, a pick in a drop-down list is CBN_SELCHANGE) and
// a disabled control refuses the user as it would on screen. Used by the size dialog's tests and
// by the main dialog's tests of its Settings button.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <tuple>

#include "engine/records.h"

#include "platform/ui/dialog.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/wnd.h"
#include "res/resource.h"

// The five fields of a size choice in order, comparable and printable in test messages.
inline auto Fields(const SizeSettings& s) {
    return std::tuple(s.lockAspect, s.widthUnit, s.heightUnit, s.width, s.height);
}

class SizeDialogDriver {
public:
    explicit SizeDialogDriver(HWND dialog) : m_dialog(CWnd::FromHandle(dialog)) {}
    // The size dialog that is open now, modal over whatever opened it.
    static SizeDialogDriver Active() {
        return SizeDialogDriver(HandleFromWidget(QApplication::activeModalWidget()));
    }

    bool IsOpen() const { return m_dialog && m_dialog->m_hWnd && m_dialog->IsWindowVisible(); }
    CString Title() const { return m_dialog ? m_dialog->GetWindowText() : CString(); }
    HWND Handle() const { return m_dialog ? m_dialog->m_hWnd : nullptr; }
    // Ends a dialog that a failed script left open, bypassing its handlers (which a fault may
    // have turned against closing), so that the test fails instead of hanging.
    void EndIfOpen() {
        if (auto* dialog = dynamic_cast<CDialog*>(m_dialog); dialog && IsOpen())
            dialog->EndDialog(-99);
    }

    template <typename W>
    W* Widget(int id) const {
        CWnd* item = m_dialog ? m_dialog->GetDlgItem(id) : nullptr;
        W* widget = item ? dynamic_cast<W*>(WidgetFromHandle(item->m_hWnd)) : nullptr;
        EXPECT_NE(widget, nullptr) << "control " << id;
        return widget;
    }

    void ClickLock() { Click<QCheckBox>(IDC_LOCK_ASPECT); }
    void ClickSet() { Click<QPushButton>(IDC_SET); }

    // Drops the list down and picks the item with the keyboard, as a user may.
    void Choose(int comboId, int index) {
        auto* combo = Widget<QComboBox>(comboId);
        if (!combo) return;
        if (!combo->isEnabled()) {
            ADD_FAILURE() << "list " << comboId << " is disabled: a user cannot choose in it";
            return;
        }
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        view->setCurrentIndex(combo->model()->index(index, combo->modelColumn()));
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_EQ(combo->currentIndex(), index) << "list " << comboId;
    }

    // Replaces the edit's text by typing, as a user who selected all of it.
    void Type(int editId, const char* text) {
        auto* edit = Widget<QLineEdit>(editId);
        if (!edit) return;
        if (!edit->isEnabled()) {
            ADD_FAILURE() << "edit " << editId << " is disabled: a user cannot type in it";
            return;
        }
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Presses a key on the control, as a user whose focus is there.
    void Press(int id, Qt::Key key) {
        QWidget* widget = Widget<QWidget>(id);
        if (!widget) return;
        widget->setFocus();
        QTest::keyClick(widget, key);
    }

    // What the controls show, for comparing with a whole expected configuration.
    struct View {
        bool lock, baseOn;
        int base;
        bool presetOn;
        int preset;
        bool widthOn;
        std::string width;
        bool heightOn;
        std::string height;
        bool widthUnitOn;
        int widthUnit;
        bool heightUnitOn;
        int heightUnit;
        bool operator==(const View&) const = default;
    };
    View Read() const {
        View v{};
        if (auto* c = Widget<QCheckBox>(IDC_LOCK_ASPECT)) v.lock = c->isChecked();
        ReadCombo(IDC_BASE, v.baseOn, v.base);
        ReadCombo(IDC_PRESET, v.presetOn, v.preset);
        ReadEdit(IDC_WIDTH, v.widthOn, v.width);
        ReadEdit(IDC_HEIGHT, v.heightOn, v.height);
        ReadCombo(IDC_WIDTH_UNIT, v.widthUnitOn, v.widthUnit);
        ReadCombo(IDC_HEIGHT_UNIT, v.heightUnitOn, v.heightUnit);
        return v;
    }

private:
    template <typename W>
    void Click(int id) {
        W* button = Widget<W>(id);
        if (!button) return;
        if (!button->isEnabled()) ADD_FAILURE() << "button " << id << " is disabled";
        button->click();
    }
    void ReadCombo(int id, bool& enabled, int& index) const {
        if (auto* combo = Widget<QComboBox>(id)) {
            enabled = combo->isEnabled();
            index = combo->currentIndex();
        }
    }
    void ReadEdit(int id, bool& enabled, std::string& text) const {
        if (auto* edit = Widget<QLineEdit>(id)) {
            enabled = edit->isEnabled();
            text = edit->text().toStdString();
        }
    }

    CWnd* m_dialog;
};

inline void PrintTo(const SizeDialogDriver::View& v, std::ostream* os) {
    auto on = [](bool b) { return b ? "on" : "off"; };
    *os << "{lock " << v.lock << ", base " << on(v.baseOn) << " " << v.base << ", preset "
        << on(v.presetOn) << " " << v.preset << ", width " << on(v.widthOn) << " \"" << v.width
        << "\", height " << on(v.heightOn) << " \"" << v.height << "\", width unit "
        << on(v.widthUnitOn) << " " << v.widthUnit << ", height unit " << on(v.heightUnitOn) << " "
        << v.heightUnit << "}";
}
