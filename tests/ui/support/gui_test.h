// Shared by the GUI tests: the window system for the whole test program, and running a modal
// dialog with a script that acts inside its loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/prompts.h"

class WindowSystemEnvironment : public ::testing::Environment {
public:
    void SetUp() override { AfxEnsureWindowSystem(); }
    void TearDown() override {
        SetUserPrompts(nullptr);
        AfxEndWindowSystem();
    }
};
inline ::testing::Environment* const g_windowSystemEnvironment =
    ::testing::AddGlobalTestEnvironment(new WindowSystemEnvironment);

// Lets the window system handle what is queued (posted messages, paint, timers).
inline void ProcessEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) QApplication::processEvents();
}

// Runs dialog.DoModal(); script runs inside the modal loop. A script that leaves the dialog open
// (a failed expectation, say) gets it ended with -99, and a watchdog ends anything modal that is
// still open after ten seconds, so a test fails instead of hanging.
inline INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "a modal window was still open after 10 s";
        while (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            modal->hide();
        }
    });
    watchdog.start(10000);
    QTimer::singleShot(0, [&] {
        script();
        if (dialog.m_hWnd && dialog.IsWindowVisible()) dialog.EndDialog(-99);
    });
    return dialog.DoModal();
}

// Runs action later, inside whatever modal loop is then running.
inline void Later(const std::function<void()>& action, int ms = 0) {
    QTimer::singleShot(ms, action);
}

// The top-level widget whose title is title, or null.
inline QWidget* TopLevelTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}
