#include "app/batchconvertapp.h"

#include "batch/batchconvertdlg.h"
#include "res/resources.h"

BEGIN_MESSAGE_MAP(CBatchConvertApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CBatchConvertApp theApp;

CBatchConvertApp::CBatchConvertApp() {
    AfxSetResourceHandle(&PictavoResources());
}

CBatchConvertApp::~CBatchConvertApp() = default;

BOOL CBatchConvertApp::InitInstance() {
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();

    CBatchConvertDlg dlg;
    dlg.SetOpenWith(m_openWith);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;  // the dialog object ends here
    // FALSE: no message loop of the application's own; the program ends with the dialog.
    return FALSE;
}
