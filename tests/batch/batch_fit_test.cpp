// The three windows stay readable at any scale and with a bigger desktop font: every text fits
// the rectangle its control draws it in, and no two controls overlap. The test command runs this
// program twice, as the desktop sets it up and at 200 % (QT_SCALE_FACTOR=2); each run also
// tries a desktop font twice the default size.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "batch/aboutdlg.h"
#include "batch/batchconvertdlg.h"
#include "platform/ui/qt_bridge.h"
#include "res/resources.h"
#include "sizing/setimgsizedlg.h"
#include "tests/support/gui_test.h"

namespace {

using namespace test_support;

// The height of a line of text as Qt lays it out, fallback fonts (Chinese) included.
int LineHeight(const QFontMetrics& metrics, const QString& text) {
    return metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, text).height();
}

std::string Describe(const QString& text, QSize need, QSize room) {
    return text.toStdString() + ": needs " + std::to_string(need.width()) + " x " +
           std::to_string(need.height()) + ", has " + std::to_string(room.width()) + " x " +
           std::to_string(room.height());
}

// Each text of the window that does not fit the rectangle its control draws it in.
std::vector<std::string> ClippedTexts(QWidget* window) {
    std::vector<std::string> clipped;
    auto check = [&](const QString& text, QSize need, QSize room) {
        if (need.width() > room.width() || need.height() > room.height())
            clipped.push_back(Describe(text, need, room));
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const QFontMetrics metrics(w->font());
        QStyle* style = w->style();
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect room =
                style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // The style keeps a margin round a button's label; a text in it touches the frame.
            const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
            check(button->text(),
                  {metrics.horizontalAdvance(button->text()) + margin,
                   LineHeight(metrics, button->text())},
                  room.size());
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            check(box->text(),
                  {metrics.horizontalAdvance(box->text()), LineHeight(metrics, box->text())},
                  room.size());
        } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const QRect room = label->contentsRect();
            const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            check(label->text(), metrics.boundingRect(room, flags, label->text()).size(),
                  room.size());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const QRect room = style->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, combo);
            // Any item may be chosen and shown in the field.
            for (int i = 0; i < combo->count(); ++i) {
                const QString item = combo->itemText(i);
                check(item, {metrics.horizontalAdvance(item), LineHeight(metrics, item)},
                      room.size());
            }
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            const int margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            const auto* model = header->model();
            for (int s = 0; s < header->count(); ++s) {
                if (header->isSectionHidden(s)) continue;
                const QString heading = model->headerData(s, Qt::Horizontal).toString();
                check(heading,
                      {metrics.horizontalAdvance(heading) + margin, LineHeight(metrics, heading)},
                      {header->sectionSize(s), header->height()});
            }
        }
    }
    return clipped;
}

// A control as a failure message names it: its text and id.
std::string Named(QWidget* w) {
    CWnd* wnd = CWnd::FromHandle(HandleFromWidget(w));
    if (!wnd) return w->metaObject()->className();
    return std::string(wnd->GetWindowText().GetString()) + " (" +
           std::to_string(wnd->GetDlgCtrlID()) + ")";
}

// Pairs of controls whose rectangles overlap.
std::vector<std::string> Overlaps(QWidget* window) {
    std::vector<std::string> overlaps;
    std::vector<QWidget*> controls;
    for (QObject* child : window->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible() && !w->isWindow())
            controls.push_back(w);
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i]->geometry().intersects(controls[j]->geometry()))
                overlaps.push_back(Named(controls[i]) + " / " + Named(controls[j]));
    return overlaps;
}

class FitTest : public ScriptedDialogTest {
protected:
    FitTest() : ScriptedDialogTest(PictavoResources()) {}

    // Opens each of the three windows, with a file in the list, and checks it.
    void CheckTheThreeWindows(const char* setting) {
        prompts->AnswerFiles({"/photos/2024/一个很长的文件夹名称/假期照片-0001.jpg"});
        struct Window {
            const char* what;
            std::function<std::unique_ptr<CDialog>()> make;
        };
        const Window windows[] = {
            {"main window", [] { return std::make_unique<CBatchConvertDlg>(); }},
            {"size dialog", [] { return std::make_unique<CSetImgSizeDlg>(); }},
            {"about box", [] { return std::make_unique<CAboutDlg>(); }},
        };
        for (const Window& w : windows) {
            std::unique_ptr<CDialog> dlg = w.make();
            RunModal(*dlg, [&] {
                if (CWnd* add = dlg->GetDlgItem(IDC_ADD_FILES); add && w.what[0] == 'm')
                    static_cast<QPushButton*>(WidgetFromHandle(add->m_hWnd))->click();
                ProcessEvents();
                QWidget* window = WidgetFromHandle(dlg->m_hWnd);
                for (const std::string& text : ClippedTexts(window))
                    ADD_FAILURE() << setting << ", " << w.what << ": clipped " << text;
                for (const std::string& pair : Overlaps(window))
                    ADD_FAILURE() << setting << ", " << w.what << ": overlap " << pair;
            });
        }
    }
};

// The run at 200 % must really be at 200 %: a scale the window system did not take would make
// this run a copy of the other.
TEST_F(FitTest, TheScaleIsTheEnvironments) {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const double expected = scale && *scale ? std::atof(scale) : 1.0;
    CAboutDlg about;
    RunModal(about, [&] {
        EXPECT_DOUBLE_EQ(WidgetFromHandle(about.m_hWnd)->devicePixelRatioF(), expected);
    });
}

TEST_F(FitTest, TextsFitWithTheDesktopFont) {
    CheckTheThreeWindows("desktop font");
}

TEST_F(FitTest, TextsFitWithADesktopFontTwiceTheDefaultSize) {
    const QFont desktop = QApplication::font();
    QFont big = desktop;
    big.setPointSizeF(desktop.pointSizeF() * 2);
    QApplication::setFont(big);
    CAboutDlg about;
    int height = 0;
    RunModal(about, [&] { height = WidgetFromHandle(about.m_hWnd)->height(); });
    CheckTheThreeWindows("font twice the size");
    QApplication::setFont(desktop);
    CAboutDlg normal;
    int normalHeight = 0;
    RunModal(normal, [&] { normalHeight = WidgetFromHandle(normal.m_hWnd)->height(); });
    // Not quite twice: a line of text is not quite twice as high at twice the size.
    EXPECT_GE(height, normalHeight * 19 / 10) << "dialog units follow the desktop's font";
}

}  // namespace
