// The one seam through which the user is asked anything: message boxes, the open-file dialog,
// the folder browser and the launch of the file manager. The program installs the desktop's
// implementation (AfxWinMain); a test installs its own to answer and to record what was asked.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/ui/types.h"

struct FileFilter {
    CString description;  // as the user reads it
    CString patterns;     // ";"-separated, e.g. "*.jpg;*.jpeg"
};

struct OpenFileRequest {
    HWND owner = nullptr;
    CString title;  // empty: the desktop's default title
    CString initialFolder;
    CString fileName;
    CString defaultExtension;
    std::vector<FileFilter> filters;
    int filterIndex = 0;  // zero-based, the preselected filter
    bool multiSelect = false;
    bool mustExist = false;
};

struct FolderRequest {
    HWND owner = nullptr;
    CString title;
    bool editBox = false;  // the user may type a path
};

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // Called on any thread; returns IDOK, IDCANCEL, ... as the platform's MessageBox does.
    virtual int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) = 0;
    // True with the chosen full paths (at least one); false when the user cancels.
    virtual bool OpenFiles(const OpenFileRequest& request, std::vector<CString>& paths) = 0;
    // True with the chosen folder; false when the user cancels.
    virtual bool BrowseFolder(const FolderRequest& request, CString& path) = 0;
    // Opens the folder in the desktop's file manager; true when a file manager was started.
    virtual bool OpenFolder(const CString& path) = 0;
    // The program is ending: the questions other threads are waiting on are closed (answered as
    // closed, so Cancel where offered) and later ones are answered so without being shown.
    // Called on the window thread.
    virtual void EndQuestions() {}
};

// Installs prompts (and routes MessageBox of platform/base to it); returns the one it replaces.
// With none installed every question is answered as a user who closes it would.
std::shared_ptr<UserPrompts> SetUserPrompts(std::shared_ptr<UserPrompts> prompts);
std::shared_ptr<UserPrompts> GetUserPrompts();

// The desktop's prompts: Qt dialogs shown by the window thread. A message box asked for on
// another thread is shown without blocking the windows and the asking thread waits for the answer.
std::shared_ptr<UserPrompts> MakeDesktopPrompts();

// Parses the framework's filter string "description|patterns|...|" (ending in "||").
std::vector<FileFilter> ParseFileFilter(const char* filter);
