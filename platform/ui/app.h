// CWinApp and the program's entry.
#pragma once

#include "platform/ui/wnd.h"

class CWinApp : public CCmdTarget {
public:
    // The one application object of the program; it registers itself on construction.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    virtual int Run();  // the main message loop, until the main window ends the program

    HICON LoadIcon(UINT id) const;

    CWnd* m_pMainWnd = nullptr;
    CString m_pszAppName;

protected:
    void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// The program's entry: makes the code page UTF-8 where the environment's is not, opens the
// desktop's window system (or says in one line that there is none and returns 1), installs the
// desktop's answers to questions (message boxes, choosers), runs InitInstance of the application
// object and, if it returns TRUE, Run. Returns the process exit code.
int AfxWinMain(int argc, char** argv);

// Makes a window-system application object for a program or test that has none yet; the
// platform plugin is the environment's (QT_QPA_PLATFORM).
void AfxEnsureWindowSystem();
// Ends the application object AfxEnsureWindowSystem made (call before the program returns).
void AfxEndWindowSystem();

// The common controls and control hosting need no setting-up here; kept for the start-up order.
inline void InitCommonControls() {}
inline BOOL AfxEnableControlContainer() {
    return TRUE;
}
