// The three windows as a screen reader and a keyboard user meet them: every control's role and
// name through Qt's accessibility interface, the labels linked to their controls, values that
// follow the program, and the Tab key reaching every control in the templates' order with the
// focus drawn.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <functional>
#include <vector>

#include "batch/aboutdlg.h"
#include "batch/batchconvertdlg.h"
#include "platform/ui/qt_bridge.h"
#include "res/resources.h"
#include "sizing/setimgsizedlg.h"
#include "tests/support/gui_test.h"

namespace {

using namespace test_support;

// Checks the main window, the size dialog and the about box through Qt's accessibility interface
// and the keyboard. Spoken pairs a role with a name so a whole window compares as one vector, and
// PrintTo gives gtest a readable form of it. SpokenControls reads the window's interface followed
// by its direct children in child order. Control maps a dialog item's id through its handle to the
// Qt widget, where accessibility and focus are read. Each test builds a dialog, runs it with
// RunModal and does its checks inside the callback while the dialog is up.
struct Spoken {
    QAccessible::Role role;
    QString name;
    friend bool operator==(const Spoken&, const Spoken&) = default;
};

void PrintTo(const Spoken& s, std::ostream* os) {
    *os << "{role 0x" << std::hex << int(s.role) << std::dec << ", \"" << s.name.toStdString()
        << "\"}";
}

QAccessibleInterface* Accessible(QObject* object) {
    // A missing interface is recorded as a failure but null is still returned, so each caller
    // decides whether to go on.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(face, nullptr);
    return face;
}

// What a screen reader says of the window and of each of its controls, in the order it meets
// them.
std::vector<Spoken> SpokenControls(HWND window) {
    std::vector<Spoken> spoken;
    QAccessibleInterface* face = Accessible(WidgetFromHandle(window));
    // Only the window and its direct children are read; the list's header sections are checked in
    // their own test.
    if (!face) return spoken;
    spoken.push_back({face->role(), face->text(QAccessible::Name)});
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* child = face->child(i);
        spoken.push_back({child->role(), child->text(QAccessible::Name)});
    }
    return spoken;
}

// The order is the child order the accessibility interface reports, which differs from the tab
// order checked below; the first entry is the window itself.
const std::vector<Spoken> kMainWindow = {
    {QAccessible::Dialog, "Pictavo 1.0"},
    {QAccessible::Button, "转换"},
    {QAccessible::EditableText, "输出文件夹"},
    {QAccessible::Button, "浏览..."},
    {QAccessible::Tree, "文件列表"},
    {QAccessible::StaticText, "输出文件夹:"},
    {QAccessible::StaticText, "输出格式:"},
    {QAccessible::ComboBox, "输出格式"},
    {QAccessible::ProgressBar, "转换进度"},
    {QAccessible::Button, "关闭"},
    {QAccessible::Button, "添加文件..."},
    {QAccessible::Button, "删除文件"},
    {QAccessible::Button, "全部删除"},
    {QAccessible::CheckBox, "保留 EXIF 信息"},
    {QAccessible::Button, "设置..."},
    {QAccessible::StaticText, "点击[设置]按钮来调整输出文件的宽度和高度"},
};

// Two entries per line, read left to right; the base list is named although it stays disabled
// until the lock is ticked.
const std::vector<Spoken> kSizeDialog = {
    {QAccessible::Dialog, "图像尺寸设置"},    {QAccessible::CheckBox, "锁定图像款高比"},
    {QAccessible::StaticText, "自定义尺寸:"}, {QAccessible::ComboBox, "自定义尺寸"},
    {QAccessible::StaticText, "宽度:"},       {QAccessible::StaticText, "高度:"},
    {QAccessible::EditableText, "宽度"},      {QAccessible::ComboBox, "宽度单位"},
    {QAccessible::EditableText, "高度"},      {QAccessible::ComboBox, "高度单位"},
    {QAccessible::ComboBox, "基准"},          {QAccessible::Button, "设置"},
};

const std::vector<Spoken> kAboutBox = {
    {QAccessible::Dialog, "关于 Pictavo 1.0"},
    {QAccessible::Graphic, "Pictavo"},
    {QAccessible::StaticText, "Pictavo Version 1.0"},
    {QAccessible::Button, "确定"},
};

class AccessTest : public ScriptedDialogTest {
protected:
    AccessTest() : ScriptedDialogTest(PictavoResources()) {}
};

QWidget* Control(CDialog& dlg, int id) {
    // Null when the dialog has no item with that id, which callers turn into a failed assertion.
    CWnd* item = dlg.GetDlgItem(id);
    return item ? WidgetFromHandle(item->m_hWnd) : nullptr;
}

TEST_F(AccessTest, EveryControlOfTheThreeWindowsHasARoleAndAName) {
    struct Window {
        const char* what;
        std::function<std::unique_ptr<CDialog>()> make;
        // expected refers to the file-level vectors above, which outlive each loop pass.
        const std::vector<Spoken>& expected;
    };
    const Window windows[] = {
        {"main window", [] { return std::make_unique<CBatchConvertDlg>(); }, kMainWindow},
        {"size dialog", [] { return std::make_unique<CSetImgSizeDlg>(); }, kSizeDialog},
        {"about box", [] { return std::make_unique<CAboutDlg>(); }, kAboutBox},
    };
    for (const Window& w : windows) {
        // A fresh dialog for each window, so no state carries over.
        std::unique_ptr<CDialog> dlg = w.make();
        // The comparison runs inside the callback, while the dialog and its widgets exist.
        RunModal(*dlg, [&] { EXPECT_EQ(SpokenControls(dlg->m_hWnd), w.expected) << w.what; });
    }
}

TEST_F(AccessTest, TheFileListsHeaderSectionsAreNamedByTheirHeadings) {
    CBatchConvertDlg dlg;
    RunModal(dlg, [&] {
        QAccessibleInterface* list = Accessible(Control(dlg, IDC_FILE_LIST));
        ASSERT_NE(list, nullptr);
        std::vector<Spoken> headers;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            // Only column header children are kept, in order, so the check does not depend on how
            // many other children the list reports.
            if (child->role() == QAccessible::ColumnHeader)
                headers.push_back({child->role(), child->text(QAccessible::Name)});
        }
        EXPECT_EQ(headers, (std::vector<Spoken>{{QAccessible::ColumnHeader, "状态"},
                                                {QAccessible::ColumnHeader, "文件名"},
                                                {QAccessible::ColumnHeader, "文件路径"}}));
    });
}

// A label names the control beside it and is linked to it, so that a screen reader reading the
// label also knows what it labels.
TEST_F(AccessTest, LabelsAreLinkedToTheControlsTheyName) {
    CSetImgSizeDlg dlg;
    RunModal(dlg, [&] {
        const std::pair<int, const char*> labelled[] = {
            {IDC_PRESET, "自定义尺寸:"}, {IDC_WIDTH, "宽度:"}, {IDC_HEIGHT, "高度:"}};
        // Each labelled control must have exactly one label relation, and that label's name is the
        // static text, colon included.
        for (auto [id, labelText] : labelled) {
            QAccessibleInterface* control = Accessible(Control(dlg, id));
            ASSERT_NE(control, nullptr);
            const auto labels = control->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1) << labelText;
            EXPECT_EQ(labels.front().first->text(QAccessible::Name), QString::fromUtf8(labelText));
        }
        // The unit and base lists have no static text beside them, so they carry no label relation
        // at all.
        for (int id : {IDC_WIDTH_UNIT, IDC_HEIGHT_UNIT, IDC_BASE}) {
            EXPECT_TRUE(Accessible(Control(dlg, id))->relations(QAccessible::Label).isEmpty())
                << "no static text labels control " << id;
        }
    });
}

TEST_F(AccessTest, ValuesFollowTheProgram) {
    CBatchConvertDlg dlg;
    RunModal(dlg, [&] {
        // Values are set through the program's own control classes and read back through the
        // accessibility interface, so the two must stay in step.
        auto* progress = static_cast<CProgressCtrl*>(dlg.GetDlgItem(IDC_PROGRESS));
        progress->SetPos(40);
        EXPECT_EQ(Accessible(Control(dlg, IDC_PROGRESS))->text(QAccessible::Value),
                  QStringLiteral("40"));
        auto* format = static_cast<CComboBox*>(dlg.GetDlgItem(IDC_FORMAT));
        // Index 3 is the fourth entry of the format list, image/tiff.
        format->SetCurSel(3);
        QAccessibleInterface* combo = Accessible(Control(dlg, IDC_FORMAT));
        EXPECT_EQ(combo->text(QAccessible::Value), QStringLiteral("image/tiff"));
        EXPECT_EQ(combo->text(QAccessible::Name), QStringLiteral("输出格式"))
            << "the name stays the label's, whatever is chosen";
        dlg.GetDlgItem(IDC_OUTPUT_DIR)->SetWindowText("/tmp/输出");
        EXPECT_EQ(Accessible(Control(dlg, IDC_OUTPUT_DIR))->text(QAccessible::Value),
                  QStringLiteral("/tmp/输出"));
    });
}

// Tab walks every control that takes the focus, in the template's order, and comes round to
// the first. Once the keyboard is in use (as after the first Tab), each control looks different
// with the focus than without it.
TEST_F(AccessTest, TabReachesEveryControlInTemplateOrderWithTheFocusDrawn) {
    struct Order {
        const char* what;
        std::function<std::unique_ptr<CDialog>()> make;
        std::vector<int> ids;
    };
    const Order orders[] = {
        {"main window",
         [] { return std::make_unique<CBatchConvertDlg>(); },
         {IDC_CONVERT, IDC_OUTPUT_DIR, IDC_BROWSE, IDC_FILE_LIST, IDC_FORMAT, IDC_CLOSE,
          IDC_ADD_FILES, IDC_DELETE_FILE, IDC_DELETE_ALL, IDC_KEEP_EXIF, IDC_SETTINGS}},
        // The base list is disabled until the lock is ticked, and a disabled control is skipped.
        {"size dialog",
         [] { return std::make_unique<CSetImgSizeDlg>(); },
         {IDC_LOCK_ASPECT, IDC_PRESET, IDC_WIDTH, IDC_WIDTH_UNIT, IDC_HEIGHT, IDC_HEIGHT_UNIT,
          IDC_SET}},
        {"about box", [] { return std::make_unique<CAboutDlg>(); }, {IDOK}},
    };
    for (const Order& o : orders) {
        std::unique_ptr<CDialog> dlg = o.make();
        RunModal(*dlg, [&] {
            // Lets the dialog settle its first focus before step 0 reads it.
            ProcessEvents();
            const std::size_t n = o.ids.size();
            // Steps run from 0 to 2n: step n expects the first control again, proving the wrap,
            // and the second round checks the drawing. For the about box n is 1, so IDOK is
            // expected three times and the drawing check is skipped, as there is no other control
            // to take the focus.
            for (std::size_t step = 0; step <= 2 * n; ++step) {
                const int id = o.ids[step % n];
                QWidget* expected = Control(*dlg, id);
                ASSERT_NE(expected, nullptr) << o.what << " " << id;
                QWidget* focused = QApplication::focusWidget();
                ASSERT_EQ(focused, expected) << o.what << ": step " << step << " should be " << id;
                // The drawing check runs only in the second round, after at least n Tabs have put
                // the window in keyboard use.
                if (step >= n && step < 2 * n && n > 1) {
                    const QImage withFocus = focused->grab().toImage();
                    // Moving the focus to the next control shows this one unfocused; the focus
                    // comes back before the Tab below, so the walk goes on from the right place.
                    Control(*dlg, o.ids[(step + 1) % n])->setFocus(Qt::OtherFocusReason);
                    ProcessEvents();
                    const QImage without = focused->grab().toImage();
                    focused->setFocus(Qt::OtherFocusReason);
                    ProcessEvents();
                    EXPECT_NE(withFocus, without)
                        << o.what << ": the focus on " << id << " is not drawn";
                }
                // The Tab goes to the focused widget, as a real key press would.
                QTest::keyClick(focused, Qt::Key_Tab);
                ProcessEvents();
            }
        });
    }
}

}  // namespace
