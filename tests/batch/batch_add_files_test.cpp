// Add files through the desktop's real open-file dialog: what the user chose and confirmed is
// what lands in the list, whatever the filter shows, and the file-type list as the user reads it.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "batch/batchconvertdlg.h"
#include "platform/ui/qt_bridge.h"
#include "res/resources.h"
#include "tests/support/files.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace test_support;

// Adds files through the real QFileDialog rather than through scripted answers. SetUp installs the
// resources and the desktop prompts and fills a temporary folder with files whose contents are
// never read. A script queued with Later before the Add Files click finds the modal file dialog
// and types, pastes and presses keys as a user would. When the click returns, the rows' third
// column gives the paths that were added. ListedNames waits for the dialog's list to reach an
// expected row count before reading it, and TearDown undoes SetUp's two settings.
class TestDlg : public CBatchConvertDlg {
public:
    void ClickAddFiles() {
        CWnd* item = GetDlgItem(IDC_ADD_FILES);
        // Clicking the Qt button runs the dialog's own handler, as a mouse click does.
        static_cast<QPushButton*>(WidgetFromHandle(item->m_hWnd))->click();
    }
    std::vector<CString> Paths() {
        std::vector<CString> paths;
        // Column 2 holds the full path of each row.
        for (int r = 0; r < m_fileList.GetItemCount(); ++r)
            paths.push_back(m_fileList.GetItemText(r, 2));
        return paths;
    }
};

QFileDialog* OpenFileDialog() {
    // Null when there is no active modal widget or it is not a file dialog.
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

// The names the dialog's list shows, once it has read the folder.
QStringList ListedNames(QFileDialog* dialog, int expected) {
    // The list is found by its object name; if it is not there an empty list is returned and the
    // comparison fails.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view) return {};
    QStringList names;
    (void)QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= expected; },
                          5000);
    ProcessEvents();
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        names << view->model()->index(r, 0, view->rootIndex()).data().toString();
    // Sorted so the order the folder was read in does not matter; "README" sorts before the
    // lowercase names.
    names.sort();
    return names;
}

class AddFilesDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        AfxSetResourceHandle(&PictavoResources());
        SetUserPrompts(MakeDesktopPrompts());
        // Nine files: a name with no extension, an uppercase JPE, a .jpeg and the long tiff form
        // test what each filter shows.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "green.bmp", "red.jpg", "x.jpeg",
                                 "y.JPE", "scan.tiff", "README"})
            WriteBytes((folder / name).string(), "not read when added");
    }
    void TearDown() override {
        SetUserPrompts(nullptr);
        AfxSetResourceHandle(nullptr);
    }

    // What a new user did in the open dialog: chose the type (index into the list), opened the
    // folder by typing its path into the name field and pressing Enter, pasted the names in one
    // go and pressed Enter. answer, when given, runs inside what that Enter opens.
    void Choose(QFileDialog* dialog, int filter, const QString& pasted,
                std::function<void()> answer = {}) {
        // value returns an empty filter for an index past the end.
        dialog->selectNameFilter(dialog->nameFilters().value(filter));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // Typing a folder path and pressing Enter opens the folder instead of accepting the
        // dialog; the assertion proves it.
        edit->setText(QString::fromStdString(folder.path().string()));
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_EQ(dialog->directory().absolutePath(),
                  QString::fromStdString(folder.path().string()));
        // Waits for the listing so the paste does not land while the folder is still loading.
        ListedNames(dialog, 1);
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        ProcessEvents();
        std::optional<PendingScript> answering;
        // The script is armed before the Enter that opens the message box, and the optional keeps
        // it alive until Choose returns.
        if (answer) answering.emplace(std::move(answer), 0, std::source_location::current());
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Add files with pasted chosen as above; the rows it added.
    std::vector<CString> AddPasted(int filter, const QString& pasted) {
        TestDlg dlg;
        std::vector<CString> rows;
        RunModal(dlg, [&] {
            const PendingScript choose = Later([&] {
                QFileDialog* dialog = OpenFileDialog();
                ASSERT_NE(dialog, nullptr);
                Choose(dialog, filter, pasted);
                // A dialog still open after the script would keep the click from returning, so it
                // is rejected and the test goes on.
                if (OpenFileDialog() == dialog) {
                    ADD_FAILURE() << "the dialog is still open";
                    dialog->reject();
                }
            });
            dlg.ClickAddFiles();
            // Read after the click returns, when the file dialog has ended.
            rows = dlg.Paths();
        });
        return rows;
    }
    // The full path a row should show for a file in the folder.
    CString In(const char* name) const { return CString((folder / name).string().c_str()); }

    TempDir folder;
};

TEST_F(AddFilesDialogTest, EveryNameTypedIsAddedWhateverTheFilterShows) {
    // Under "image/jpg" the dialog hides green.bmp; the user typed it all the same.
    EXPECT_EQ(AddPasted(0, QStringLiteral(R"("red.jpg" "green.bmp")")),
              (std::vector<CString>{In("red.jpg"), In("green.bmp")}));
}

TEST_F(AddFilesDialogTest, PastedNamesWithTheFoldersFirstFileAreAllAdded) {
    // a.jpg is the folder's first file; under "All File" the dialog shows all three selected.
    EXPECT_EQ(AddPasted(5, QStringLiteral(R"("a.jpg" "b.jpg" "c.jpg")")),
              (std::vector<CString>{In("a.jpg"), In("b.jpg"), In("c.jpg")}));
    // Each AddPasted runs a fresh main dialog, so rows do not carry over between calls.
    EXPECT_EQ(AddPasted(5, QStringLiteral(R"("c.jpg" "a.jpg")")),
              (std::vector<CString>{In("c.jpg"), In("a.jpg")}))
        << "in the order given";
    EXPECT_EQ(AddPasted(0, QStringLiteral("a.jpg")), (std::vector<CString>{In("a.jpg")}));
    // A whole path typed in place of a name.
    EXPECT_EQ(AddPasted(0, QString::fromStdString((folder / "b.jpg").string())),
              (std::vector<CString>{In("b.jpg")}))
        << "a whole path";
}

TEST_F(AddFilesDialogTest, ANameThatDoesNotExistGetsTheDialogsMessageAndAddsNothing) {
    TestDlg dlg;
    QString message;
    bool stillOpen = false;
    // Starts non-empty so an empty result proves Paths ran.
    std::vector<CString> rows{"not read"};
    RunModal(dlg, [&] {
        const PendingScript choose = Later([&] {
            QFileDialog* dialog = OpenFileDialog();
            ASSERT_NE(dialog, nullptr);
            Choose(dialog, 0, QStringLiteral(R"("a.jpg" "gone.jpg")"), [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                message = box->text();
                box->accept();
            });
            // Lets the dialog react to the answered message box before its state is read.
            ProcessEvents();
            stillOpen = OpenFileDialog() == dialog;
            if (stillOpen) dialog->reject();
        });
        dlg.ClickAddFiles();
        rows = dlg.Paths();
    });
    // Compared against Qt's own translatable text, so the check holds in whatever language the
    // dialog uses.
    EXPECT_EQ(message,
              QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                  .arg(QStringLiteral("gone.jpg")));
    EXPECT_TRUE(stillOpen) << "the dialog stays for the user to correct the name";
    EXPECT_TRUE(rows.empty());
}

TEST_F(AddFilesDialogTest, TheFileTypesKeepTheirDescriptionsAndShowEverySpelling) {
    struct Case {
        const char* shown;  // as the user reads it in the list of types
        QStringList listed;
    };
    // Each case is one entry of the type list, in order; y.JPE under image/jpg shows that matching
    // ignores case, and scan.tiff under image/tiff shows patterns beyond the one in the
    // description.
    const Case cases[] = {
        {"image/jpg (*.jpg)", {"a.jpg", "b.jpg", "c.jpg", "red.jpg", "x.jpeg", "y.JPE"}},
        {"image/bmp (*.bmp)", {"green.bmp"}},
        {"image/tiff (*.tif)", {"scan.tiff"}},
        {"image/png (*.png)", {}},
        {"image/gif (*.gif)", {}},
        {"All File (*.*)",
         {"README", "a.jpg", "b.jpg", "c.jpg", "green.bmp", "red.jpg", "scan.tiff", "x.jpeg",
          "y.JPE"}},
    };
    TestDlg dlg;
    QStringList shown;
    std::vector<QStringList> listed;
    RunModal(dlg, [&] {
        const PendingScript look = Later([&] {
            QFileDialog* dialog = OpenFileDialog();
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromStdString(folder.path().string()));
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            for (int i = 0; i < types->count(); ++i) {
                shown << types->itemText(i);
                dialog->selectNameFilter(dialog->nameFilters().value(i));
                ProcessEvents();
                // The matching case's count tells ListedNames how many rows to wait for; for the
                // empty types the wait ends at once.
                listed.push_back(ListedNames(dialog, static_cast<int>(cases[i].listed.size())));
            }
            dialog->reject();
        });
        dlg.ClickAddFiles();
    });
    // Checked first so the loop below never reads past the end of shown.
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(shown[static_cast<qsizetype>(i)], QString::fromUtf8(cases[i].shown));
        EXPECT_EQ(listed[i], cases[i].listed) << cases[i].shown;
    }
}

}  // namespace
