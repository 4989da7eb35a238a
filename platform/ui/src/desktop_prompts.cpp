// The desktop's answers: Qt dialogs, always shown by the window thread.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <future>
#include <vector>

#include "platform/base/msgbox.h"
#include "platform/ui/prompts.h"
#include "platform/ui/src/text.h"
#include "platform/ui/src/window_table.h"
#include "platform/ui/src/window_thread.h"

namespace {

// Runs fn on the window thread and waits for its result; fallback when that thread is gone.
template <typename T>
T OnWindowThreadWait(std::function<T()> fn, T fallback) {
    if (OnWindowThread()) return fn();
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    const bool posted = PostToWindowThread([promise, fn] {
        try {
            promise->set_value(fn());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (!posted) return fallback;
    try {
        return result.get();
    } catch (const std::future_error&) {
        return fallback;
    }
}

QMessageBox::Icon IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MB_ABORTRETRYIGNORE:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case MB_YESNOCANCEL:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MB_YESNO:
            return QMessageBox::Yes | QMessageBox::No;
        case MB_RETRYCANCEL:
            return QMessageBox::Retry | QMessageBox::Cancel;
        default:
            return QMessageBox::Ok;
    }
}

int AnswerOf(const QMessageBox& box, UINT type) {
    QAbstractButton* clicked = box.clickedButton();
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Abort:
            return IDABORT;
        case QMessageBox::Retry:
            return IDRETRY;
        case QMessageBox::Ignore:
            return IDIGNORE;
        default:
            return MessageBoxCloseAnswer(type);
    }
}

QMessageBox* MakeBox(HWND owner, const QString& text, const QString& caption, UINT type) {
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    auto* box = new QMessageBox(IconOf(type), caption, body, ButtonsOf(type), WidgetOf(owner));
    box->setTextFormat(Qt::PlainText);
    // A screen reader announces the box by what it says; its caption ("Message", "提示") tells
    // nothing.
    box->setAccessibleName(body);
    box->setAccessibleDescription(caption);
    return box;
}

// A box asked for by another thread has no owner and blocks nothing. Under a window manager that
// raises the window clicked last it would then vanish behind the program's window the moment the
// user clicks there (to stop the run, say) while its thread still waits for an answer. Made a
// transient of that window (the visible top-level window that is itself nobody's transient), it
// stays in front of it, still without blocking it, and its life stays its own.
void KeepInFrontOfTheProgramWindow(QWidget* box) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == box || !widget->isVisible() || qobject_cast<QMessageBox*>(widget)) continue;
        QWindow* window = widget->windowHandle();
        if (!window || window->transientParent()) continue;
        box->winId();  // gives the box its window
        if (QWindow* own = box->windowHandle()) own->setTransientParent(window);
        return;
    }
}

// The platform's folder browser shows its title as a prompt above the folders, where a colon
// leads on to them; Qt's shows it as the window's caption (and as the caption of its error
// messages), where a trailing colon reads as a fault.
QString FolderDialogCaption(const CString& title) {
    QString caption = ToQt(title).trimmed();
    while (caption.endsWith(u':') || caption.endsWith(u'\uFF1A')) caption.chop(1);
    return caption.trimmed();
}

// The user reads the filter's own description; Qt takes the patterns from the last parenthesised
// group of the text and, told to hide the details, shows what comes before it. "*.*" means every
// file to the platform, but only names with a dot to Qt.
QString QtNameFilter(const FileFilter& filter) {
    QStringList patterns;
    for (QString p : ToQt(filter.patterns).split(u';', Qt::SkipEmptyParts)) {
        p = p.trimmed();
        if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
        if (!p.isEmpty()) patterns << p;
    }
    return ToQt(filter.description) + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

// Qt's dialog hands back the rows selected in its view rather than the names in its name field,
// which the user confirmed: a typed name the filter hides was dropped, and so was one whose row
// the view showed selected without holding it as a whole row (the folder's first file, once the
// folder was opened by typing its path). Here the names in the field are what is chosen, each
// checked as Qt checks them: a missing one gets Qt's own message, a folder is opened.
class OpenFilesDialog : public QFileDialog {
public:
    explicit OpenFilesDialog(QWidget* parent) : QFileDialog(parent) {}

    // The paths chosen when the dialog was accepted, in the order the user gave them.
    QStringList chosen;

    void accept() override {
        const QStringList names = TypedPaths();
        if (fileMode() != ExistingFiles || names.isEmpty()) {
            QFileDialog::accept();
            chosen = selectedFiles();
            return;
        }
        for (const QString& path : names) {
            const QFileInfo info(path);
            if (!info.exists()) {
                QMessageBox::warning(
                    this, windowTitle(),
                    tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                        .arg(info.fileName()));
                return;
            }
            if (info.isDir()) {
                setDirectory(info.absoluteFilePath());
                if (QLineEdit* edit = NameEdit()) edit->clear();
                return;
            }
        }
        chosen = names;
        QDialog::accept();
    }

private:
    QLineEdit* NameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    // The name field as Qt reads it: one name, or several each in double quotes; relative to the
    // folder shown, "~" for the home folder.
    QStringList TypedPaths() const {
        const QLineEdit* edit = NameEdit();
        const QString text = edit ? edit->text() : QString();
        if (text.isEmpty()) return {};
        QStringList names;
        if (!text.contains(u'"')) {
            names << text;
        } else {
            const QStringList tokens = text.split(u'"');
            for (qsizetype i = 1; i < tokens.size(); i += 2)
                if (!tokens[i].isEmpty()) names << tokens[i];
        }
        const QDir folder = directory();
        QStringList paths;
        for (const QString& name : names) {
            QString path = name;
            if (path == u'~' || path.startsWith(QStringLiteral("~/")))
                path = QDir::homePath() + path.mid(1);
            paths << QDir::cleanPath(folder.absoluteFilePath(path));
        }
        return paths;
    }
};

class DesktopPrompts : public UserPrompts {
public:
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override {
        if (OnWindowThread()) {
            std::unique_ptr<QMessageBox> box(MakeBox(owner, ToQt(text), ToQt(caption), type));
            box->setWindowModality(
                Qt::WindowModal);  // blocks its owner, as the platform's box does
            box->exec();
            return AnswerOf(*box, type);
        }
        // Another thread asks: the window thread shows the box without blocking its windows and
        // this thread waits. A box that goes away unanswered (its owner closed, the program
        // ending) answers as closed. Qt strings are made on the window thread only: their
        // shared buffers must not be released from two threads.
        if (m_state->ending) return MessageBoxCloseAnswer(type);
        auto promise = std::make_shared<std::promise<int>>();
        std::future<int> answer = promise->get_future();
        const bool posted = PostToWindowThread([state = m_state, promise, owner, text, caption,
                                                type] {
            if (state->ending) {
                promise->set_value(MessageBoxCloseAnswer(type));
                return;
            }
            QMessageBox* box = MakeBox(owner, ToQt(text), ToQt(caption), type);
            std::erase_if(state->open, [](const QPointer<QMessageBox>& b) { return b.isNull(); });
            state->open.emplace_back(box);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            if (!owner) KeepInFrontOfTheProgramWindow(box);
            auto answered = std::make_shared<bool>(false);
            QObject::connect(box, &QDialog::finished, box, [box, promise, answered, type] {
                if (std::exchange(*answered, true)) return;
                promise->set_value(AnswerOf(*box, type));
            });
            QObject::connect(box, &QObject::destroyed, [promise, answered, type] {
                if (!std::exchange(*answered, true))
                    promise->set_value(MessageBoxCloseAnswer(type));
            });
            box->show();
            box->raise();
            box->activateWindow();
        });
        if (!posted) return MessageBoxCloseAnswer(type);
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return MessageBoxCloseAnswer(type);
        }
    }

    bool OpenFiles(const OpenFileRequest& request, std::vector<CString>& paths) override {
        std::vector<CString> chosen = OnWindowThreadWait<std::vector<CString>>(
            [&request] {
                OpenFilesDialog dialog(WidgetOf(request.owner));
                dialog.setWindowModality(Qt::WindowModal);
                // Qt's own dialog on every desktop, so that the names typed are read as above.
                dialog.setOption(QFileDialog::DontUseNativeDialog, true);
                dialog.setOption(QFileDialog::HideNameFilterDetails, true);
                dialog.setAcceptMode(QFileDialog::AcceptOpen);
                dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                                   : request.mustExist ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
                if (!request.title.IsEmpty()) dialog.setWindowTitle(ToQt(request.title));
                if (!request.initialFolder.IsEmpty())
                    dialog.setDirectory(ToQt(request.initialFolder));
                if (!request.fileName.IsEmpty()) dialog.selectFile(ToQt(request.fileName));
                if (!request.defaultExtension.IsEmpty())
                    dialog.setDefaultSuffix(ToQt(request.defaultExtension));
                QStringList filters;
                for (const FileFilter& f : request.filters) filters << QtNameFilter(f);
                if (!filters.isEmpty()) {
                    dialog.setNameFilters(filters);
                    const int index =
                        request.filterIndex >= 0 && request.filterIndex < filters.size()
                            ? request.filterIndex
                            : 0;
                    dialog.selectNameFilter(filters[index]);
                }
                std::vector<CString> result;
                if (dialog.exec() != QDialog::Accepted) return result;
                for (const QString& file : dialog.chosen) result.push_back(FromQt(file));
                return result;
            },
            {});
        paths = std::move(chosen);
        return !paths.empty();
    }

    bool BrowseFolder(const FolderRequest& request, CString& path) override {
        const CString chosen = OnWindowThreadWait<CString>(
            [&request] {
                QFileDialog dialog(WidgetOf(request.owner), FolderDialogCaption(request.title));
                dialog.setWindowModality(Qt::WindowModal);
                dialog.setFileMode(QFileDialog::Directory);
                dialog.setOption(QFileDialog::ShowDirsOnly, true);
                // The browser starts at the desktop, as the platform's does.
                const QString desktop =
                    QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
                dialog.setDirectory(QFileInfo(desktop).isDir() ? desktop : QDir::homePath());
                if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                    return CString();
                return FromQt(dialog.selectedFiles().first());
            },
            CString());
        path = chosen;
        return !chosen.IsEmpty();
    }

    void EndQuestions() override {
        m_state->ending = true;
        std::vector<QPointer<QMessageBox>> open = std::move(m_state->open);
        for (const QPointer<QMessageBox>& box : open)
            if (box) box->reject();
    }

    bool OpenFolder(const CString& path) override {
        return OnWindowThreadWait<bool>(
            [path] {
                const QFileInfo info(ToQt(path));
                if (path.IsEmpty() || !info.isDir()) return false;
                // The desktop's own way (xdg-open behind Qt's desktop services) starts the file
                // manager apart from this process: nothing here waits for it.
                const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
                return QDesktopServices::openUrl(url);
            },
            false);
    }

private:
    // Shared with the boxes' posted calls, which may outlive a call of MessageBox. open and the
    // boxes are touched on the window thread only.
    struct State {
        std::atomic<bool> ending{false};
        std::vector<QPointer<QMessageBox>> open;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace

std::shared_ptr<UserPrompts> MakeDesktopPrompts() {
    return std::make_shared<DesktopPrompts>();
}
