// CDialog: a modal dialog made from a template in dialog units, with data exchange.
#pragma once

#include "platform/ui/wnd.h"

class CDataExchange;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Makes the window, runs OnInitDialog and a modal loop until EndDialog; returns the value
    // given to EndDialog, or -1 when the window could not be made (no such template).
    virtual INT_PTR DoModal();
    // Makes the window without a modal loop (it shows when its template says WS_VISIBLE) and
    // runs OnInitDialog; DestroyWindow ends it.
    BOOL Create(CWnd* pParentWnd = nullptr);
    virtual BOOL OnInitDialog();  // data exchange to the controls; TRUE: focus the first tab stop
    void EndDialog(int nResult);
    // Data exchange: bSaveAndValidate TRUE takes the controls' values into the members.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    UINT GetTemplateId() const { return m_nIDHelp; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX) {}
    virtual void OnOK();      // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL)
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCmdMsg(UINT nID, int nCode) override;

    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    bool m_ended = false;
    int m_result = 0;
};

class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL bSaveAndValidate)
        : m_pDlgWnd(dlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    // The handle of control nID of the dialog; null when the dialog has none.
    HWND PrepareCtrl(int nIDC) const;
};

// Attaches rControl to control nIDC the first time (which runs its PreSubclassWindow).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The control's text to value (saving) or value to the control's text (loading).
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
