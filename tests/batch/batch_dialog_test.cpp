// The main dialog driven through the seam: its first state, Browse, ending it, the about box,
// the file list commands, and the size settings with their summary line.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <source_location>

#include "batch/batchconvertdlg.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/qt_bridge.h"
#include "res/resources.h"
#include "tests/sizing/support/size_dialog_driver.h"
#include "tests/support/gui_test.h"

namespace {

using namespace test_support;

// Drives CBatchConvertDlg through ScriptedDialogTest, whose prompts object takes queued answers
// for folder, file and message-box questions and records each question asked. Tests queue answers
// first, act inside the RunModal callback while the dialog is up, and check the recorded questions
// after it ends. Windows the dialog opens from inside a click, such as the about box, the system
// menu and the size dialog, are handled by scripts queued with Later before the action that opens
// them. TestDlg exposes the protected members and reaches controls by id through their Qt widgets,
// and SizeDialogDriver reads and works the size dialog.
class TestDlg : public CBatchConvertDlg {
public:
    using CBatchConvertDlg::m_fileList;
    using CBatchConvertDlg::m_hIcon;
    using CBatchConvertDlg::m_outputDir;
    using CBatchConvertDlg::m_size;

    // dynamic_cast gives null both for a missing id and for a widget of another type.
    template <typename W>
    W* Widget(int id) {
        CWnd* item = GetDlgItem(id);
        return item ? dynamic_cast<W*>(WidgetFromHandle(item->m_hWnd)) : nullptr;
    }
    void Click(int id) { Widget<QPushButton>(id)->click(); }
    // The widget with the keyboard focus once the window is active.
    QWidget* Focused() {
        // Pending events are processed first so the focus has settled; with no focus widget the
        // failure is recorded and the window widget is returned, so the key still goes somewhere.
        ProcessEvents();
        QWidget* focused = QApplication::focusWidget();
        EXPECT_NE(focused, nullptr);
        return focused ? focused : WidgetFromHandle(m_hWnd);
    }
    std::vector<CString> Column(int c) {
        // Reads column c of every row, top to bottom.
        std::vector<CString> texts;
        for (int r = 0; r < m_fileList.GetItemCount(); ++r)
            texts.push_back(m_fileList.GetItemText(r, c));
        return texts;
    }
};

class BatchDialogTest : public ScriptedDialogTest {
protected:
    BatchDialogTest() : ScriptedDialogTest(PictavoResources()) {}
};

TEST_F(BatchDialogTest, FirstStateAfterInitialisation) {
    TestDlg dlg;
    ASSERT_NE(dlg.m_hIcon, nullptr) << "icon 131 is loaded in the constructor";
    RunModal(dlg, [&] {
        ProcessEvents();
        EXPECT_EQ(dlg.GetWindowText(), "Pictavo 1.0");
        // The dialog registers itself as the main window, and no conversion thread exists at
        // start.
        EXPECT_EQ(g_hMainWnd, dlg.m_hWnd);
        EXPECT_EQ(g_hConvertThread.load(), nullptr);
        EXPECT_EQ(dlg.m_size.width, 0);
        EXPECT_EQ(dlg.m_size.height, 0);

        const std::pair<int, const char*> buttons[] = {
            {IDC_CONVERT, "转换"},         {IDC_BROWSE, "浏览..."},
            {IDC_CLOSE, "关闭"},           {IDC_ADD_FILES, "添加文件..."},
            {IDC_DELETE_FILE, "删除文件"}, {IDC_DELETE_ALL, "全部删除"},
            {IDC_SETTINGS, "设置..."}};
        for (auto [id, text] : buttons) {
            auto* button = dlg.Widget<QPushButton>(id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->text(), QString::fromUtf8(text)) << id;
            EXPECT_TRUE(button->isEnabled()) << id;
            EXPECT_FALSE(button->isDefault()) << "the template has no default push button: " << id;
        }
        // With no OK or Cancel control, Enter and Esc are handled by the dialog itself; the test
        // below checks how they end it.
        EXPECT_EQ(dlg.GetDlgItem(IDOK), nullptr);
        EXPECT_EQ(dlg.GetDlgItem(IDCANCEL), nullptr);

        auto* combo = dlg.Widget<QComboBox>(IDC_FORMAT);
        ASSERT_NE(combo, nullptr);
        EXPECT_FALSE(combo->isEditable()) << "no typing into the format list";
        QStringList formats;
        for (int i = 0; i < combo->count(); ++i) formats << combo->itemText(i);
        EXPECT_EQ(formats,
                  (QStringList{"image/jpeg", "image/bmp", "image/gif", "image/tiff", "image/png"}));
        // Index 0 is image/jpeg.
        EXPECT_EQ(combo->currentIndex(), 0);

        EXPECT_TRUE(dlg.Widget<QCheckBox>(IDC_KEEP_EXIF)->isChecked());
        EXPECT_EQ(dlg.Widget<QCheckBox>(IDC_KEEP_EXIF)->text(), QStringLiteral("保留 EXIF 信息"));
        EXPECT_EQ(dlg.Widget<QLineEdit>(IDC_OUTPUT_DIR)->text(), QString());
        EXPECT_TRUE(dlg.Widget<QLineEdit>(IDC_OUTPUT_DIR)->isEnabled());
        EXPECT_EQ(dlg.Widget<QLabel>(IDC_SIZE_SUMMARY)->text(),
                  QStringLiteral("点击[设置]按钮来调整输出文件的宽度和高度"));
        EXPECT_TRUE(dlg.Widget<QLabel>(IDC_SIZE_SUMMARY)->alignment() & Qt::AlignHCenter);
        EXPECT_EQ(dlg.Widget<QLabel>(IDC_SIZE_SUMMARY)->frameShadow(), QFrame::Sunken);

        auto* progress = static_cast<CProgressCtrl*>(dlg.GetDlgItem(IDC_PROGRESS));
        int lo = -1, hi = -1;
        progress->GetRange(lo, hi);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 100);
        EXPECT_EQ(progress->GetPos(), 0);

        EXPECT_EQ(dlg.m_fileList.GetColumnCount(), 3);
        const std::pair<const char*, int> columns[] = {
            {"状态", 50}, {"文件名", 150}, {"文件路径", 400}};
        for (int c = 0; c < 3; ++c) {
            // HDI_TEXT asks only for the text, which lands in the 32-byte buffer.
            char text[32] = {};
            HDITEM item;
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            ASSERT_TRUE(dlg.m_fileList.GetSortHeader().GetItem(c, &item));
            EXPECT_STREQ(text, columns[c].first);
            EXPECT_EQ(dlg.m_fileList.GetColumnWidth(c), columns[c].second);
        }
        EXPECT_EQ(dlg.m_fileList.GetItemCount(), 0);
        EXPECT_TRUE(dlg.m_fileList.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
        EXPECT_EQ(dlg.Widget<QTreeWidget>(IDC_FILE_LIST)->selectionMode(),
                  QAbstractItemView::ExtendedSelection);

        // The Qt focus widget is mapped back to a handle so it compares with the convert button's
        // handle.
        EXPECT_EQ(HandleFromWidget(QApplication::focusWidget()),
                  dlg.GetDlgItem(IDC_CONVERT)->m_hWnd)
            << "the focus is on the convert button, first in tab order";
        EXPECT_EQ(dlg.GetIcon(TRUE), dlg.m_hIcon);
        EXPECT_EQ(dlg.GetIcon(FALSE), dlg.m_hIcon);
        EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), dlg.m_hIcon);

        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // The about item is the last entry, and a separator, whose id reads as 0, comes just
        // before it; at least two entries are needed to index both.
        const int n = menu->GetMenuItemCount();
        ASSERT_GE(n, 2);
        EXPECT_EQ(menu->GetMenuItemID(n - 2), 0u) << "a separator before the about item";
        EXPECT_EQ(menu->GetMenuItemID(n - 1), static_cast<UINT>(IDM_ABOUTBOX));
        CString text;
        menu->GetMenuString(n - 1, text);
        EXPECT_EQ(text, "关于 Pictavo(&A)...");
    });
}

TEST_F(BatchDialogTest, BrowseFillsTheFolderAndACancelEmptiesIt) {
    TestDlg dlg;
    // Answers are used in order: the first Browse gets the path, the second a cancel.
    prompts->AnswerFolder(CString("/tmp/输出"));
    prompts->AnswerFolder(std::nullopt);
    RunModal(dlg, [&] {
        dlg.Click(IDC_BROWSE);
        EXPECT_EQ(dlg.Widget<QLineEdit>(IDC_OUTPUT_DIR)->text(), QStringLiteral("/tmp/输出"));
        EXPECT_EQ(dlg.m_outputDir, "/tmp/输出");
        // Text typed by hand is also cleared by a cancelled Browse.
        dlg.Widget<QLineEdit>(IDC_OUTPUT_DIR)->setText(QStringLiteral("typed by hand"));
        dlg.Click(IDC_BROWSE);
        EXPECT_EQ(dlg.Widget<QLineEdit>(IDC_OUTPUT_DIR)->text(), QString())
            << "a cancelled Browse empties the folder";
        EXPECT_TRUE(dlg.m_outputDir.IsEmpty());
    });
    const auto asked = prompts->Questions(ScriptedPrompts::Kind::BrowseFolder);
    // Both Browse clicks asked; the first question's text and owner are checked.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "请选择你要输出的文件夹:");
    EXPECT_EQ(asked[0].owner, nullptr);
}

TEST_F(BatchDialogTest, CloseEscAndEnterInTheFolderEditEndTheDialog) {
    TestDlg viaClose;
    // Close and Esc both end the dialog with IDCANCEL.
    EXPECT_EQ(RunModal(viaClose, [&] { viaClose.Click(IDC_CLOSE); }), IDCANCEL);

    TestDlg viaEsc;
    EXPECT_EQ(RunModal(viaEsc, [&] { QTest::keyClick(viaEsc.Focused(), Qt::Key_Escape); }),
              IDCANCEL);

    TestDlg viaEnter;
    EXPECT_EQ(RunModal(viaEnter,
                       [&] {
                           auto* edit = viaEnter.Widget<QLineEdit>(IDC_OUTPUT_DIR);
                           edit->setFocus();
                           // The typed text is only in the edit; Enter ends with IDOK and
                           // m_outputDir is read from the control.
                           edit->setText(QStringLiteral("/typed"));
                           QTest::keyClick(edit, Qt::Key_Return);
                       }),
              IDOK);
    EXPECT_EQ(viaEnter.m_outputDir, "/typed") << "OK takes the controls' values";

    TestDlg enterOnConvert;
    // Enter on the convert button clicks it instead of ending the dialog, so the window is still
    // visible and RunModal's result is neither IDOK nor IDCANCEL.
    EXPECT_EQ(RunModal(enterOnConvert,
                       [&] {
                           QTest::keyClick(enterOnConvert.Focused(), Qt::Key_Return);
                           EXPECT_TRUE(enterOnConvert.IsWindowVisible())
                               << "Enter on the convert button clicks it";
                       }),
              -99);
}

TEST_F(BatchDialogTest, TheSystemMenuOpensTheAboutBox) {
    TestDlg dlg;
    QString title, text, button;
    bool isDefault = false;
    RunModal(dlg, [&] {
        // Queued before the menu choice that opens the about box, so it runs while the box is up,
        // reads it and closes it with its button.
        const PendingScript answerTheAboutBox = Later([&] {
            QWidget* about = QApplication::activeModalWidget();
            ASSERT_NE(about, nullptr);
            title = about->windowTitle();
            for (QLabel* label : about->findChildren<QLabel*>())
                if (!label->text().isEmpty()) text = label->text();
            QPushButton* ok = about->findChild<QPushButton*>();
            ASSERT_NE(ok, nullptr);
            button = ok->text();
            isDefault = ok->isDefault();
            ok->click();
        });
        // Choose returns true once the about box has closed, and the main dialog must still be
        // there.
        EXPECT_TRUE(dlg.GetSystemMenu(FALSE)->Choose(IDM_ABOUTBOX));
        EXPECT_TRUE(dlg.IsWindowVisible()) << "the main dialog stays open";
    });
    EXPECT_EQ(title, QStringLiteral("关于 Pictavo 1.0"));
    EXPECT_EQ(text, QStringLiteral("Pictavo Version 1.0"));
    EXPECT_EQ(button, QStringLiteral("确定"));
    EXPECT_TRUE(isDefault);
}

// Alt+Space is the window's: with the focus on 关闭 it used to end the program, on 添加文件...
// to open the chooser. Where the window manager keeps Alt+Space, Shift+F10 and the menu key
// reach the about box without a mouse.
TEST_F(BatchDialogTest, TheSystemMenuKeysNeverActOnTheFocusedButtonAndReachTheAboutBox) {
    // Each case puts the focus on a button that would end the dialog or open the chooser if the
    // key reached it.
    struct Case {
        int focusId;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{IDC_CLOSE, Qt::Key_Space, Qt::AltModifier},
                          {IDC_ADD_FILES, Qt::Key_Space, Qt::AltModifier},
                          {IDC_CLOSE, Qt::Key_F10, Qt::ShiftModifier},
                          {IDC_ADD_FILES, Qt::Key_Menu, Qt::NoModifier}};
    for (const Case& c : cases) {
        TestDlg dlg;
        QString aboutTitle;
        RunModal(dlg, [&] {
            QWidget* button = dlg.Widget<QPushButton>(c.focusId);
            button->setFocus();
            ProcessEvents();
            // Created only once the menu is open and kept outside chooseAbout, so it is armed for
            // the about box the mnemonic opens and lives until the callback ends.
            std::unique_ptr<PendingScript> closeTheAboutBox;
            // Chooses the about item by its mnemonic, as a keyboard user does.
            const PendingScript chooseAbout = Later([&] {
                QWidget* menu = QApplication::activePopupWidget();
                ASSERT_NE(menu, nullptr) << "no menu opened";
                closeTheAboutBox = std::make_unique<PendingScript>(
                    [&] {
                        QWidget* about = QApplication::activeModalWidget();
                        ASSERT_NE(about, nullptr);
                        aboutTitle = about->windowTitle();
                        QTest::keyClick(about, Qt::Key_Return);
                    },
                    0, std::source_location::current());
                // A is the about item's mnemonic, shown as (&A).
                QTest::keyClick(menu, Qt::Key_A);
            });
            // The key goes to the focused button; the checks below show neither the close nor the
            // add-files action ran.
            QTest::keyClick(button, c.key, c.modifiers);
            ProcessEvents();
            EXPECT_TRUE(dlg.IsWindowVisible()) << "the program did not end";
            EXPECT_TRUE(prompts->Questions(ScriptedPrompts::Kind::OpenFiles).empty())
                << "the chooser did not open";
        });
        EXPECT_EQ(aboutTitle, QStringLiteral("关于 Pictavo 1.0")) << c.focusId << " " << c.key;
    }
}

TEST_F(BatchDialogTest, AddedFilesGoOnTopInTheChoosersOrder) {
    TestDlg dlg;
    // Five answers for five clicks: one file, two files, the first file again, a cancel, and a
    // name with no slash.
    prompts->AnswerFiles({"/p/c.jpg"});
    prompts->AnswerFiles({"/p/a.jpg", "/q/b.jpg"});
    prompts->AnswerFiles({"/p/c.jpg"});
    prompts->AnswerFiles({});  // cancelled
    prompts->AnswerFiles({"noslash.png"});
    RunModal(dlg, [&] {
        for (int i = 0; i < 5; ++i) dlg.Click(IDC_ADD_FILES);
        // Each batch goes on top in its chooser order: the last click's noslash.png first, the
        // cancel adds nothing, then c.jpg, then a.jpg and b.jpg, then the first c.jpg; the same
        // path is added twice, and every row starts as 就绪.
        EXPECT_EQ(dlg.Column(0), std::vector<CString>(5, "就绪"));
        // The name column takes the text after the last slash, or the whole text when there is
        // none.
        EXPECT_EQ(dlg.Column(1),
                  (std::vector<CString>{"noslash.png", "c.jpg", "a.jpg", "b.jpg", "c.jpg"}));
        EXPECT_EQ(dlg.Column(2), (std::vector<CString>{"noslash.png", "/p/c.jpg", "/p/a.jpg",
                                                       "/q/b.jpg", "/p/c.jpg"}));
    });

    const auto asked = prompts->Questions(ScriptedPrompts::Kind::OpenFiles);
    ASSERT_EQ(asked.size(), 5u);
    // Only the first of the five requests is examined.
    const OpenFileRequest& request = asked[0].files;
    EXPECT_TRUE(request.multiSelect);
    EXPECT_TRUE(request.mustExist);
    EXPECT_EQ(request.filterIndex, 0);
    EXPECT_TRUE(request.title.IsEmpty());
    EXPECT_NE(asked[0].owner, nullptr) << "modal over the main dialog";
    // Each description names one pattern, while the filter itself carries every spelling.
    const std::pair<const char*, const char*> types[] = {
        {"image/jpg (*.jpg)", "*.jpg;*.jpeg;*.jpe"},
        {"image/bmp (*.bmp)", "*.bmp;*.dib"},
        {"image/tiff (*.tif)", "*.tif;*.tiff"},
        {"image/png (*.png)", "*.png"},
        {"image/gif (*.gif)", "*.gif"},
        {"All File (*.*)", "*.*"}};
    ASSERT_EQ(request.filters.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(request.filters[i].description, types[i].first);
        EXPECT_EQ(request.filters[i].patterns, types[i].second);
    }
}

TEST_F(BatchDialogTest, DeletingTheSelectionAndEverything) {
    TestDlg dlg;
    // Six files in one batch, at rows 0 to 5 in the chooser's order.
    prompts->AnswerFiles({"/0", "/1", "/2", "/3", "/4", "/5"});
    std::vector<CString> afterNothing, afterSelection;
    int afterAll = -1;
    RunModal(dlg, [&] {
        dlg.Click(IDC_DELETE_ALL);  // on an empty list: nothing happens
        dlg.Click(IDC_ADD_FILES);
        dlg.Click(IDC_DELETE_FILE);  // nothing selected
        afterNothing = dlg.Column(2);
        // Rows 1, 3 and 4 are selected; deleting them leaves /0, /2 and /5 and no selection.
        for (int row : {1, 3, 4}) dlg.m_fileList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        dlg.Click(IDC_DELETE_FILE);
        afterSelection = dlg.Column(2);
        EXPECT_EQ(dlg.m_fileList.GetNextSelectedRow(-1), -1);
        dlg.Click(IDC_DELETE_ALL);
        afterAll = dlg.m_fileList.GetItemCount();
    });
    EXPECT_EQ(afterNothing.size(), 6u);
    EXPECT_EQ(afterSelection, (std::vector<CString>{"/0", "/2", "/5"}));
    EXPECT_EQ(afterAll, 0);
}

// Settings opens a fresh size dialog each time; an accepted size becomes m_size and the summary
// line, byte for byte; a cancelled one changes neither.
TEST_F(BatchDialogTest, SettingsStoresTheSizeAndWritesTheSummaryLine) {
    using Act = std::function<void(SizeDialogDriver&)>;
    // Each case's act ends the size dialog; size is the m_size expected afterwards and line the
    // expected summary text.
    struct Case {
        const char* name;
        Act act;  // ends the size dialog
        SizeSettings size;
        const char* line;
    };
    const Case cases[] = {
        {"preset 1024*768",
         [](SizeDialogDriver& d) {
             d.Choose(IDC_PRESET, 4);
             d.ClickSet();
         },
         {0, 0, 0, 1024, 768},
         "自定义尺寸: 宽=1024像素, 高=768像素"},
        {"locked, width drives, 50 %",
         [](SizeDialogDriver& d) {
             d.ClickLock();
             d.Type(IDC_WIDTH, "50");
             d.Choose(IDC_WIDTH_UNIT, 1);
             d.ClickSet();
         },
         {1, 1, 0, 50, 0},
         "锁定图片比例: 以宽为基准,宽=50%"},
        {"locked, height drives, 600 px",
         [](SizeDialogDriver& d) {
             d.ClickLock();
             d.Choose(IDC_BASE, 1);
             d.Type(IDC_HEIGHT, "600");
             d.ClickSet();
         },
         {1, 0, 0, 0, 600},
         "锁定图片比例: 以高为基准, 高=600像素"},
        {"locked, height drives, 30 %, accepted by Enter",
         [](SizeDialogDriver& d) {
             d.ClickLock();
             d.Choose(IDC_BASE, 1);
             d.Choose(IDC_HEIGHT_UNIT, 1);
             d.Type(IDC_HEIGHT, "30");
             d.Press(IDC_HEIGHT, Qt::Key_Return);
         },
         {1, 0, 1, 0, 30},
         "锁定图片比例: 以高为基准, 高=30%"},
        {"locked, width drives, width 0: reads as the height driving",
         [](SizeDialogDriver& d) {
             d.ClickLock();
             d.Choose(IDC_WIDTH_UNIT, 1);
             d.Type(IDC_WIDTH, "0");
             d.ClickSet();
         },
         {1, 1, 0, 0, 0},
         "锁定图片比例: 以高为基准, 高=0像素"},
        {"unlocked, 50 % by 600 px",
         [](SizeDialogDriver& d) {
             d.Type(IDC_WIDTH, "50");
             d.Choose(IDC_WIDTH_UNIT, 1);
             d.Type(IDC_HEIGHT, "600");
             d.ClickSet();
         },
         {0, 1, 0, 50, 600},
         "自定义尺寸: 宽=50%, 高=600像素"},
        {"unlocked, 640 px by 25 %",
         [](SizeDialogDriver& d) {
             d.Type(IDC_WIDTH, "640");
             d.Type(IDC_HEIGHT, "25");
             d.Choose(IDC_HEIGHT_UNIT, 1);
             d.ClickSet();
         },
         {0, 0, 1, 640, 25},
         "自定义尺寸: 宽=640像素, 高=25%"},
        {"unlocked, 0 by 0",
         [](SizeDialogDriver& d) {
             d.Type(IDC_WIDTH, "0");
             d.Type(IDC_HEIGHT, "0");
             d.ClickSet();
         },
         {0, 0, 0, 0, 0},
         "自定义尺寸: 宽=0像素, 高=0像素"},
    };
    // The size dialog's initial state, checked by every script before acting, so each Settings
    // click is shown to open a fresh dialog.
    const SizeDialogDriver::View fresh{false, false, 0,    true, 0,    true, "",
                                       true,  "",    true, 0,    true, 0};

    TestDlg dlg;
    // Counts scripts that ran to their end; settings compares it before and after each click.
    int sizeScripts = 0;
    // Runs Settings with a script for the size dialog it opens; false when the script did not
    // run to its end.
    auto settings = [&](const Act& act) {
        const int before = sizeScripts;
        // act is copied into the script so it stays valid whatever the caller passed.
        const PendingScript script = Later([&, act] {
            SizeDialogDriver d = SizeDialogDriver::Active();
            EXPECT_EQ(d.Title(), "图像尺寸设置");
            EXPECT_EQ(d.Read(), fresh) << "the size dialog opens in its initial state";
            act(d);
            ++sizeScripts;
            // A script that failed to end it: end it, so that the main dialog's test goes on.
            d.EndIfOpen();
        });
        // Should the script never run, the size dialog is ended rather than left hanging.
        QTimer guard;
        // The timer stops when it is destroyed as settings returns, so its 5000 ms fallback cannot
        // fire during a later Settings run.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { SizeDialogDriver::Active().EndIfOpen(); });
        guard.start(5000);
        // Returns once the size dialog has ended, by the script or by the guard.
        dlg.Click(IDC_SETTINGS);
        return sizeScripts == before + 1;
    };
    auto summary = [&] { return dlg.GetDlgItem(IDC_SIZE_SUMMARY)->GetWindowText(); };
    const CString resourceText = "点击[设置]按钮来调整输出文件的宽度和高度";
    // Closing the window cancels the size dialog.
    const Act closeBox = [](SizeDialogDriver& d) { WidgetFromHandle(d.Handle())->close(); };
    // A width of 5000000 is refused by a message box while the dialog stays open; Esc then cancels
    // it.
    const Act refusedThenEsc = [](SizeDialogDriver& d) {
        d.Type(IDC_WIDTH, "5000000");
        d.Type(IDC_HEIGHT, "1");
        d.ClickSet();
        EXPECT_TRUE(d.IsOpen());
        d.Press(IDC_WIDTH, Qt::Key_Escape);
    };

    RunModal(dlg, [&] {
        ASSERT_TRUE(settings(closeBox));
        // A first cancel leaves the resource text.
        EXPECT_EQ(summary(), resourceText) << "a cancel the very first time";
        // m_size stays as the main dialog set it up.
        EXPECT_EQ(Fields(dlg.m_size), Fields(SizeSettings{})) << "m_size as the dialog started it";

        for (const Case& c : cases) {
            ASSERT_TRUE(settings(c.act)) << c.name;
            EXPECT_EQ(summary(), c.line) << c.name;
            // Checked through the window text and through the Qt label, so both views agree byte
            // for byte.
            EXPECT_EQ(dlg.Widget<QLabel>(IDC_SIZE_SUMMARY)->text(), QString::fromUtf8(c.line))
                << c.name;
            EXPECT_EQ(Fields(dlg.m_size), Fields(c.size)) << c.name;
        }

        // Kept to show that the two cancels that follow change nothing.
        const SizeSettings last = dlg.m_size;
        ASSERT_TRUE(settings(closeBox));
        ASSERT_TRUE(settings(refusedThenEsc));
        EXPECT_EQ(summary(), cases[std::size(cases) - 1].line) << "cancels change no line";
        EXPECT_EQ(Fields(dlg.m_size), Fields(last)) << "cancels change no size";
    });
    const auto boxes = prompts->Questions(ScriptedPrompts::Kind::MessageBox);
    // The refused width is the only message box across all Settings runs.
    ASSERT_EQ(boxes.size(), 1u) << "only the refused number asked anything";
    EXPECT_EQ(boxes[0].text, "尺寸数量错误或者未设置!");
}

}  // namespace
