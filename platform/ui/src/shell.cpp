// The open-file dialog, the folder browser and the shell's "explore", through the seam.
#include "platform/ui/shell.h"

#include <cstring>

#include "platform/ui/app.h"

// Made by SHBrowseForFolder, read by SHGetPathFromIDListEx and deleted by CoTaskMemFree.
struct ITEMIDLIST {
    CString path;  // empty for an item that is no file-system folder
};

namespace {

// The dialog's owner is the given parent, else the main window, else null.
HWND OwnerOf(CWnd* parent) {
    if (parent) return parent->m_hWnd;
    CWnd* main = AfxGetMainWnd();
    return main ? main->m_hWnd : nullptr;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName,
                         DWORD dwFlags, const char* lpszFilter, CWnd* pParentWnd)
    : m_bOpen(bOpenFileDialog) {
    m_request.owner = OwnerOf(pParentWnd);
    m_request.defaultExtension = lpszDefExt;
    m_request.fileName = lpszFileName;
    m_request.filters = ParseFileFilter(lpszFilter);
    m_request.multiSelect = (dwFlags & OFN_ALLOWMULTISELECT) != 0;
    m_request.mustExist = (dwFlags & OFN_FILEMUSTEXIST) != 0;
}

INT_PTR CFileDialog::DoModal() {
    m_paths.clear();
    std::shared_ptr<UserPrompts> prompts = GetUserPrompts();
    // Only the open dialog is offered; the program saves through its own naming.
    if (!prompts || !m_bOpen) return IDCANCEL;
    // Cleared on a refusal or an empty answer, so GetStartPosition then returns null.
    if (!prompts->OpenFiles(m_request, m_paths) || m_paths.empty()) {
        m_paths.clear();
        return IDCANCEL;
    }
    // A single-select dialog keeps only the first path, even when more were answered.
    if (!m_request.multiSelect) m_paths.resize(1);
    return IDOK;
}

POSITION CFileDialog::GetStartPosition() const {
    // A POSITION holds the 1-based index of the next path, null for the end; with two paths it
    // goes 1, 2, then null.
    return m_paths.empty() ? nullptr : reinterpret_cast<POSITION>(std::uintptr_t{1});
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
    const auto index = reinterpret_cast<std::uintptr_t>(pos);
    // Index 0 or one past the end ends the walk with an empty string.
    if (index == 0 || index > m_paths.size()) {
        pos = nullptr;
        return {};
    }
    // The last path hands back null, so the caller's loop stops after returning it.
    pos = index < m_paths.size() ? reinterpret_cast<POSITION>(index + 1) : nullptr;
    return m_paths[index - 1];
}

CString CFileDialog::GetPathName() const {
    return m_paths.empty() ? CString() : m_paths.front();
}

PIDLIST_ABSOLUTE SHBrowseForFolder(BROWSEINFO* info) {
    if (!info) return nullptr;
    std::shared_ptr<UserPrompts> prompts = GetUserPrompts();
    if (!prompts) return nullptr;
    FolderRequest request;
    request.owner = info->hwndOwner;
    request.title = info->lpszTitle;
    request.editBox = (info->ulFlags & BIF_EDITBOX) != 0;
    CString path;
    if (!prompts->BrowseFolder(request, path)) return nullptr;
    if (info->pszDisplayName) {
        // The display name is the text after the last '/': "/data/pics" gives "pics", while
        // "/data/" or a path without '/' stays whole.
        const int slash = path.ReverseFind('/');
        const CString name =
            slash >= 0 && slash + 1 < path.GetLength() ? path.Mid(slash + 1) : path;
        // strncpy leaves no terminator when it truncates, so the last byte is set by hand.
        std::strncpy(info->pszDisplayName, name, MAX_PATH - 1);
        info->pszDisplayName[MAX_PATH - 1] = '\0';
    }
    return new ITEMIDLIST{path};  // freed by the caller with CoTaskMemFree
}

BOOL SHGetPathFromIDList(PIDLIST_ABSOLUTE pidl, char* path) {
    return SHGetPathFromIDListEx(pidl, path, MAX_PATH);
}

BOOL SHGetPathFromIDListEx(PIDLIST_ABSOLUTE pidl, char* path, DWORD cchPath) {
    if (!path || cchPath == 0) return FALSE;
    path[0] = '\0';
    // Fails for a null item, an item with no file-system path, or a path that with its terminator
    // does not fit cchPath; path then stays "".
    if (!pidl || pidl->path.IsEmpty() || static_cast<DWORD>(pidl->path.GetLength()) >= cchPath)
        return FALSE;
    std::memcpy(path, pidl->path.GetString(), static_cast<size_t>(pidl->path.GetLength()) + 1);
    return TRUE;
}

void CoTaskMemFree(void* memory) {
    delete static_cast<ITEMIDLIST*>(memory);
}

HANDLE ShellExecute(HWND, const char* verb, const char* file, const char* parameters,
                    const char* directory, int) {
    const CString action = verb ? verb : "open";
    // Only "open" and "explore" are served; a null verb counts as "open".
    if (action != "explore" && action != "open") return reinterpret_cast<HANDLE>(SE_ERR_NOASSOC);
    CString target = directory;
    if (file && *file)
        target = (*file == '/' || target.IsEmpty()) ? CString(file) : target + "/" + file;
    // A nothing-to-open target or any parameters give the file-not-found error.
    if (target.IsEmpty() || (parameters && *parameters))
        return reinterpret_cast<HANDLE>(SE_ERR_FNF);
    std::shared_ptr<UserPrompts> prompts = GetUserPrompts();
    const bool opened = prompts && prompts->OpenFolder(target);
    // For ShellExecute any value above 32 reads as success.
    return reinterpret_cast<HANDLE>(opened ? INT_PTR{42} : SE_ERR_NOASSOC);
}
