// Files dropped from a file manager: the drag's list of URLs becomes WM_DROPFILES for the window
// that accepts files, wherever on it they are dropped.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/shell.h"
#include "platform/ui/src/dispatch.h"
#include "platform/ui/src/window_table.h"
#include "platform/ui/wnd.h"

struct HDROP__ {
    std::vector<CString> paths;
};

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of one URL of a text/uri-list, as bytes: a file manager percent-encodes the
// bytes of the name, whatever they are, so decoding them here (not through QUrl, which reads
// them as UTF-8) keeps a name that is no valid text. False for anything but a local file.
bool LocalPathOfUri(const QByteArray& uri, CString& path) {
    if (uri.size() < 5 || qstrnicmp(uri.constData(), "file:", 5) != 0) return false;
    QByteArray rest = uri.mid(5);
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        if (slash < 0) return false;
        const QByteArray host = rest.mid(2, slash - 2);
        if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return false;
        rest = rest.mid(slash);
    }
    const qsizetype end = std::min(rest.indexOf('?') < 0 ? rest.size() : rest.indexOf('?'),
                                   rest.indexOf('#') < 0 ? rest.size() : rest.indexOf('#'));
    std::string bytes;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = rest[i];
        if (c == '%' && i + 2 < end && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    if (bytes.empty() || bytes[0] != '/' || bytes.find('\0') != std::string::npos) return false;
    path = CString(bytes.c_str());
    return true;
}

std::vector<CString> LocalPaths(const QMimeData* mime) {
    std::vector<CString> paths;
    if (!mime) return paths;
    QList<QByteArray> uris;
    const QByteArray list = mime->data(QStringLiteral("text/uri-list"));
    if (!list.isEmpty()) {
        for (QByteArray line : list.split('\n')) {
            line = line.trimmed();
            if (!line.isEmpty() && !line.startsWith('#')) uris << line;
        }
    } else {
        for (const QUrl& url : mime->urls()) uris << url.toEncoded();
    }
    for (const QByteArray& uri : uris) {
        CString path;
        if (LocalPathOfUri(uri, path)) paths.push_back(path);
    }
    return paths;
}

// Watches the window and each of its controls, so that a drop on a control that takes drops of
// its own (an edit takes text) adds the files too.
class DropTarget : public QObject {
public:
    DropTarget(QWidget* window, HWND handle) : QObject(window), m_handle(handle) {
        setObjectName(QStringLiteral("pictavo-drop-target"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (LocalPaths(drag->mimeData()).empty()) return false;
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                HDROP__ files{LocalPaths(drop->mimeData())};
                if (files.paths.empty()) return false;
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                DeliverFromEvent(m_handle, WM_DROPFILES, reinterpret_cast<WPARAM>(&files), 0);
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    HWND m_handle;
};

}  // namespace

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
    QWidget* window = WidgetOf(hWnd);
    if (!window) return;
    auto* existing = window->findChild<DropTarget*>(QStringLiteral("pictavo-drop-target"),
                                                    Qt::FindDirectChildrenOnly);
    if (!fAccept) {
        delete existing;  // a QObject child: deleting it also ends its watching
        window->setAcceptDrops(false);
        return;
    }
    if (existing) return;
    auto* target = new DropTarget(window, hWnd);  // owned by the window
    window->setAcceptDrops(true);
    window->installEventFilter(target);
    for (QWidget* control : window->findChildren<QWidget*>()) control->installEventFilter(target);
}

void CWnd::DragAcceptFiles(BOOL bAccept) {
    ::DragAcceptFiles(m_hWnd, bAccept);
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch) {
    if (!hDrop) return 0;
    if (iFile == 0xFFFFFFFF) return static_cast<UINT>(hDrop->paths.size());
    if (iFile >= hDrop->paths.size()) return 0;
    const CString& path = hDrop->paths[iFile];
    const UINT length = static_cast<UINT>(path.GetLength());
    if (!lpszFile || cch == 0) return length;
    const UINT copied = std::min(length, cch - 1);
    std::memcpy(lpszFile, static_cast<const char*>(path), copied);
    lpszFile[copied] = '\0';
    return copied;
}
