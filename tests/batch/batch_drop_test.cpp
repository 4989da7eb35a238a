// Files and folders dropped on the main window, or given to the program when it starts: rows at
// the top in the order given, a folder by the image files of its tree, found off the window
// thread.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "batch/batchconvertdlg.h"
#include "platform/ui/qt_bridge.h"
#include "res/resources.h"
#include "tests/support/files.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// The first bytes are all that the walk reads of a file.
const std::string kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
const std::string kGif = "GIF89a\x01\0\x01\0";

class TestDlg : public CBatchConvertDlg {
public:
    using CBatchConvertDlg::m_fileList;
    QWidget* Control(int id) { return WidgetFromHandle(GetDlgItem(id)->m_hWnd); }
    std::vector<CString> Column(int c) {
        std::vector<CString> texts;
        for (int r = 0; r < m_fileList.GetItemCount(); ++r)
            texts.push_back(m_fileList.GetItemText(r, c));
        return texts;
    }
    // Waits (turning the event loop) until the list holds rows rows.
    bool WaitForRows(int rows) {
        return QTest::qWaitFor([&] { return m_fileList.GetItemCount() >= rows; }, 5000);
    }
};

// A file manager's URL of a path: every byte but the plainest percent-encoded.
QByteArray FileUrl(const std::string& path) {
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/", QByteArray(), '%');
}

// Drops a text/uri-list on widget as a file manager does, with the same URLs as plain text
// beside it (which an edit would take): the drag enters, then drops.
void DropOn(QWidget* widget, const QByteArray& uriList) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uriList);
    mime.setText(QString::fromLatin1(uriList));
    const QPoint at = widget->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the drag is welcome";
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

class DropTest : public ScriptedDialogTest {
protected:
    DropTest() : ScriptedDialogTest(PictavoResources()) {}
    void SetUp() override {
        ScriptedDialogTest::SetUp();
        fs::create_directories(tree / "sub");
        WriteBytes(In("loose.jpg"), "any file dropped is taken as it is");
        WriteBytes(In("caf\xE9.jpg"), kJpeg);  // a Latin-1 name: no valid UTF-8
        WriteBytes(In("tree/b.png"), kPng);
        WriteBytes(In("tree/a.jpg"), kJpeg);
        WriteBytes(In("tree/notes.txt"), "no picture");
        WriteBytes(In("tree/photo.txt"), kPng);  // a picture by its content
        WriteBytes(In("tree/.hidden.jpg"), kJpeg);
        WriteBytes(In("tree/sub/c.gif"), kGif);
    }
    std::string In(const std::string& name) const { return (folder / name).string(); }

    TempDir folder;
    fs::path tree = folder / "tree";
};

TEST_F(DropTest, DroppedFilesAndFoldersGoOnTopInTheOrderDropped) {
    TestDlg dlg;
    prompts->AnswerFiles({"/old.jpg"});
    const QByteArray drop = "# from a file manager\r\n" + FileUrl(In("loose.jpg")) + "\r\n" +
                            "https://example.invalid/remote.jpg\r\n" + FileUrl(In("caf\xE9.jpg")) +
                            "\r\n" + FileUrl(tree.string()) + "\r\n";
    RunModal(dlg, [&] {
        static_cast<QPushButton*>(dlg.Control(IDC_ADD_FILES))->click();
        DropOn(static_cast<QTreeWidget*>(dlg.Control(IDC_FILE_LIST))->viewport(), drop);
        ASSERT_TRUE(dlg.WaitForRows(7));
        ProcessEvents();
        EXPECT_EQ(dlg.Column(2),
                  (std::vector<CString>{In("loose.jpg").c_str(), In("caf\xE9.jpg").c_str(),
                                        In("tree/a.jpg").c_str(), In("tree/b.png").c_str(),
                                        In("tree/photo.txt").c_str(), In("tree/sub/c.gif").c_str(),
                                        "/old.jpg"}));
        EXPECT_EQ(dlg.Column(1), (std::vector<CString>{"loose.jpg", "caf\xE9.jpg", "a.jpg", "b.png",
                                                       "photo.txt", "c.gif", "old.jpg"}));
        EXPECT_EQ(dlg.Column(0), std::vector<CString>(7, "就绪"));
    });
}

TEST_F(DropTest, ADropAnywhereOnTheWindowAddsAndTheSameFileTwiceGivesTwoRows) {
    TestDlg dlg;
    RunModal(dlg, [&] {
        // The folder edit takes dropped text of its own; files dropped there are added all the
        // same, and the edit keeps its text.
        DropOn(dlg.Control(IDC_OUTPUT_DIR), FileUrl(In("loose.jpg")));
        DropOn(WidgetFromHandle(dlg.m_hWnd), FileUrl(In("loose.jpg")) + "\n");
        EXPECT_EQ(dlg.Column(2),
                  (std::vector<CString>{In("loose.jpg").c_str(), In("loose.jpg").c_str()}));
        EXPECT_EQ(static_cast<QLineEdit*>(dlg.Control(IDC_OUTPUT_DIR))->text(), QString());

        // Nothing local in the drag: the window does not take it.
        QMimeData remote;
        remote.setData(QStringLiteral("text/uri-list"), "https://example.invalid/a.jpg\r\n");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(WidgetFromHandle(dlg.m_hWnd), &enter);
        EXPECT_FALSE(enter.isAccepted());
    });
}

TEST_F(DropTest, TheProgramsFilesAndFoldersAreInTheListWhenItOpens) {
    TestDlg dlg;
    dlg.SetOpenWith({In("tree/sub").c_str(), In("loose.jpg").c_str()});
    RunModal(dlg, [&] {
        ASSERT_TRUE(dlg.WaitForRows(2));
        ProcessEvents();
        EXPECT_EQ(dlg.Column(2),
                  (std::vector<CString>{In("tree/sub/c.gif").c_str(), In("loose.jpg").c_str()}));
    });
}

TEST_F(DropTest, WhatCannotBeReadIsListedAsFailedWithItsReason) {
    fs::create_symlink(folder / "nowhere", tree / "broken.jpg");
    TestDlg dlg;
    dlg.SetOpenWith({tree.string().c_str()});
    RunModal(dlg, [&] {
        ASSERT_TRUE(dlg.WaitForRows(5));
        ProcessEvents();
        ASSERT_EQ(dlg.Column(1).size(), 5u);
        EXPECT_EQ(dlg.Column(1)[2], "broken.jpg");
        EXPECT_EQ(dlg.Column(0)[2], "失败");
        EXPECT_EQ(dlg.Column(0)[1], "就绪");
        EXPECT_FALSE(dlg.m_fileList.GetItemToolTip(2).IsEmpty()) << "the reason";
    });
}

// Closing the window while a big folder is still being walked stops the walk: the dialog ends
// at once, and no row arrives at a window that is gone.
TEST_F(DropTest, ClosingWhileAFolderIsWalkedStopsTheWalk) {
    fs::create_directories(tree / "many");
    for (int i = 0; i < 3000; ++i) WriteBytes(In("tree/many/" + std::to_string(i) + ".png"), kPng);
    TestDlg dlg;
    RunModal(dlg, [&] {
        DropOn(WidgetFromHandle(dlg.m_hWnd), FileUrl(tree.string()));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    ProcessEvents();
}

}  // namespace
