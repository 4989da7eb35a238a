// The Qt window of a dialog: closing, Enter, Esc, painting and the system menu become the
// messages a dialog of the platform receives.
#pragma once

#include <QDialog>

#include "platform/ui/types.h"

class DialogWidget : public QDialog {
public:
    explicit DialogWidget(QWidget* owner);
    HWND handle = nullptr;
    void Finish(int result) { QDialog::done(result); }
    void ShowSystemMenu(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public:
    void reject() override;
    void accept() override;
};
