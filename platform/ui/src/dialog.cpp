// CDialog and data exchange.
#include "platform/ui/dialog.h"

#include "platform/ui/app.h"
#include "platform/ui/resource.h"
#include "platform/ui/src/dialog_builder.h"
#include "platform/ui/src/dialog_widget.h"
#include "platform/ui/src/window_table.h"

// OK and Cancel buttons (and Enter, Esc, close, which the widget turns into these ids) reach OnOK
// and OnCancel; WM_INITDIALOG goes through HandleInitDialog, which passes OnInitDialog's BOOL on
// as the message result.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    // A modeless dialog from Create still has its window when the object dies; the window is
    // destroyed here.
    if (m_hWnd) DestroyWindow();
}

INT_PTR CDialog::DoModal() {
    const DialogTemplate* tpl = AfxFindDialogTemplate(m_nIDHelp);
    // -1 when the template id is unknown or the object already has a window, as after Create.
    if (!tpl || m_hWnd) return -1;
    // Without a parent the dialog is owned by the main window (unless it is the main window).
    CWnd* owner = m_pParentWnd;
    if (!owner && AfxGetMainWnd() != this) owner = AfxGetMainWnd();
    QWidget* ownerWidget = owner ? WidgetOf(owner->m_hWnd) : nullptr;
    DialogWidget* widget = BuildDialog(*tpl, this, ownerWidget);
    if (!widget) return -1;
    // Reset before WM_INITDIALOG, so an EndDialog called from OnInitDialog is seen below and exec
    // is skipped.
    m_ended = false;
    m_result = 0;
    // Destroys the window on every path out after this point, including an exception from exec or
    // a handler.
    struct Destroy {
        CDialog* self;
        ~Destroy() {
            if (self->m_hWnd) self->DestroyWindow();
        }
    } destroy{this};

    // A nonzero result from OnInitDialog asks for the default focus; zero means the handler placed
    // the focus itself.
    if (SendMessage(WM_INITDIALOG, 0, 0)) {
        // Focus on the first control that takes it by Tab.
        if (WindowRecord* record = WindowTable::Find(m_hWnd)) {
            for (HWND child : record->children) {
                WindowRecord* c = WindowTable::Find(child);
                if (c && (c->style & WS_TABSTOP) && c->widget && c->widget->isEnabled() &&
                    !c->widget->isHidden()) {
                    c->widget->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
        }
    }
    // Modal to its owner only, as the platform disables just the owner: a dialog without owner
    // blocks no other window (a worker's message box among them).
    widget->setWindowModality(Qt::WindowModal);
    // When EndDialog already ran, exec is not entered and m_result is returned as EndDialog set
    // it.
    if (!m_ended) widget->exec();
    return m_result;
}

BOOL CDialog::Create(CWnd* pParentWnd) {
    const DialogTemplate* tpl = AfxFindDialogTemplate(m_nIDHelp);
    if (!tpl || m_hWnd) return FALSE;
    // A null argument keeps the parent given to the constructor.
    if (pParentWnd) m_pParentWnd = pParentWnd;
    DialogWidget* widget =
        BuildDialog(*tpl, this, m_pParentWnd ? WidgetOf(m_pParentWnd->m_hWnd) : nullptr);
    if (!widget) return FALSE;
    m_ended = false;
    // Unlike DoModal, the result is ignored and no focus is set.
    SendMessage(WM_INITDIALOG, 0, 0);
    if (tpl->style & WS_VISIBLE) widget->show();
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::EndDialog(int nResult) {
    m_result = nResult;
    m_ended = true;
    // The result is stored before the widget is looked up, so DoModal returns it even when no
    // widget is found; Finish ends exec.
    if (auto* widget = WidgetAs<DialogWidget>(m_hWnd)) widget->Finish(nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    // TRUE reads the controls into the members, FALSE writes the members into the controls.
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Closing a dialog is cancelling it.
    if (message == WM_CLOSE) return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode) {
    if (CWnd::OnCmdMsg(nID, nCode)) return TRUE;
    // Commands nobody in the dialog handles go to the application (ID_HELP).
    CWinApp* app = AfxGetApp();
    // Only plain commands, code 0, go on to the application; control notifications stop here.
    return app && nCode == 0 && app->OnCmdMsg(nID, nCode);
}

HWND CDataExchange::PrepareCtrl(int nIDC) const {
    CWnd* item = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    return item ? item->m_hWnd : nullptr;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // Attached only once: a later exchange leaves an already subclassed control as it is.
    if (rControl.m_hWnd) return;
    if (HWND control = pDX->PrepareCtrl(nIDC)) rControl.SubclassWindow(control);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    CWnd* control = CWnd::FromHandle(pDX->PrepareCtrl(nIDC));
    if (!control) return;
    if (pDX->m_bSaveAndValidate)
        control->GetWindowText(value);
    else
        control->SetWindowText(value);
}
