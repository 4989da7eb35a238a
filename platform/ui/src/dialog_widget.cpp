// The dialog window's events, turned into the messages a dialog of the platform receives.
#include "platform/ui/src/dialog_widget.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "platform/ui/src/dispatch.h"
#include "platform/ui/src/window_table.h"
#include "platform/ui/wnd.h"

DialogWidget::DialogWidget(QWidget* owner) : QDialog(owner) {
    // Alt+Space is the window's, whichever control has the focus: as a plain key press it would
    // reach that control first, and a push button takes any Space as a click. A shortcut of the
    // window is looked at before the control sees the key.
    auto* systemMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    systemMenuKey->setContext(Qt::WindowShortcut);
    connect(systemMenuKey, &QShortcut::activated, this,
            [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
}

void DialogWidget::paintEvent(QPaintEvent*) {
    DeliverFromEvent(handle, WM_PAINT, 0, 0);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The close box is the system menu's Close: the program decides (a dialog cancels).
    event->ignore();
    DeliverFromEvent(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const auto mods = event->modifiers();
    const bool plain =
        mods == Qt::NoModifier || (mods == Qt::KeypadModifier && key == Qt::Key_Enter);
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Enter clicks the focused push button; elsewhere the default push button, and without
        // one the dialog gets IDOK.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
            focused && focused->isEnabled()) {
            focused->click();
            return;
        }
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isVisible()) {
                if (button->isEnabled()) button->click();
                return;
            }
        }
        DeliverFromEvent(handle, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return;
    }
    if (mods == Qt::NoModifier && key == Qt::Key_Escape) {
        reject();
        return;
    }
    // The desktop's keys for a context menu, where no control took them: an edit has a menu of
    // its own (cut, copy, paste), every other control's is the window's system menu. The X11
    // platform makes a context-menu event of the menu key before the key itself arrives; where
    // that opened a menu, the menu has the keyboard and the key does not come here as well.
    if ((mods == Qt::NoModifier && key == Qt::Key_Menu) ||
        (mods == Qt::ShiftModifier && key == Qt::Key_F10)) {
        if (auto* edit = qobject_cast<QLineEdit*>(focusWidget())) {
            const QPoint at = edit->rect().center();
            QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, edit->mapToGlobal(at),
                                        mods);
            QCoreApplication::sendEvent(edit, &menuEvent);
        } else {
            ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* event) {
    // Only the dialog's free area (static texts are part of it) opens the system menu.
    QWidget* child = childAt(event->pos());
    if (event->reason() == QContextMenuEvent::Mouse && child && !qobject_cast<QLabel*>(child)) {
        event->ignore();
        return;
    }
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                  : mapToGlobal(QPoint(0, 0));
    ShowSystemMenu(at);
}

void DialogWidget::ShowSystemMenu(const QPoint& globalPos) {
    CWnd* wnd = WindowTable::Target(handle);
    if (CMenu* menu = wnd ? wnd->GetSystemMenu(FALSE) : nullptr)
        menu->Popup(globalPos.x(), globalPos.y());
}

void DialogWidget::reject() {
    DeliverFromEvent(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void DialogWidget::accept() {
    DeliverFromEvent(handle, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}
