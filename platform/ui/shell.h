// Common dialogs and the shell: the open-file dialog, the folder browser, opening a folder in
// the file manager. All of them ask through the seam of prompts.h.
#pragma once

#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/prompts.h"

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

struct __POSITION;
using POSITION = __POSITION*;

// The open-file dialog. Any number of files may be chosen with OFN_ALLOWMULTISELECT.
class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr,
                const char* lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                const char* lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    virtual ~CFileDialog() = default;

    INT_PTR DoModal();  // IDOK or IDCANCEL

    // Walk of the chosen paths, in the dialog's order.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;
    CString GetPathName() const;  // the first chosen path

    OpenFileRequest m_request;

private:
    BOOL m_bOpen;
    std::vector<CString> m_paths;
};

// The folder browser.
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr int MAX_PATH = 260;

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFO {
    HWND hwndOwner = nullptr;
    PIDLIST_ABSOLUTE pidlRoot = nullptr;
    char* pszDisplayName = nullptr;  // MAX_PATH bytes, or null
    const char* lpszTitle = nullptr;
    UINT ulFlags = 0;
    BFFCALLBACK lpfn = nullptr;
    LPARAM lParam = 0;
    int iImage = 0;
};

// Null when the user cancels; otherwise an item list to be freed with CoTaskMemFree.
PIDLIST_ABSOLUTE SHBrowseForFolder(BROWSEINFO* info);
// The folder of the item list into path (a buffer of at least MAX_PATH bytes); FALSE and an
// empty path when it has none or it does not fit.
BOOL SHGetPathFromIDList(PIDLIST_ABSOLUTE pidl, char* path);
// Same for a buffer of any size.
BOOL SHGetPathFromIDListEx(PIDLIST_ABSOLUTE pidl, char* path, DWORD cchPath);
void CoTaskMemFree(void* memory);

// Files dropped on a window that accepts them (CWnd::DragAcceptFiles) arrive as WM_DROPFILES; its
// HDROP is valid while the message is handled. DragQueryFile with iFile 0xFFFFFFFF returns the
// number of files; with an index, the length of that file's path in bytes, which it copies into
// lpszFile (cch bytes with the terminating zero) when given. The paths are local files and
// folders, byte for byte as the file system names them; any other item of the drop is left out.
UINT DragQueryFile(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch);
void DragAcceptFiles(HWND hWnd, BOOL fAccept);

// The shell's "explore" (and "open" of a folder): opens directory, or file when given, in the
// desktop's file manager. No command line is built and no shell runs. Returns a value above 32
// on success, as the platform does.
inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;
HANDLE ShellExecute(HWND hwnd, const char* verb, const char* file, const char* parameters,
                    const char* directory, int nShowCmd);
