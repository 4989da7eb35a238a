// CSetImgSizeDlg: the size settings dialog (dialog 129). It opens in the same initial state each
// time and, when Set accepts both fields, ends with IDOK and a written m_result.
#pragma once

#include "engine/records.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "res/resource.h"

class CSetImgSizeDlg : public CDialog {
public:
    explicit CSetImgSizeDlg(CWnd* pParent = nullptr);
    ~CSetImgSizeDlg() override;

    enum { IDD = IDD_SETIMGSIZE_DIALOG };

protected:
    CButton m_lockAspectCheck;
    CComboBox m_baseCombo;  // index 0: the width drives, 1: the height drives
    CComboBox m_presetCombo;
    CComboBox m_widthUnitCombo;  // index 0: pixels, 1: percent
    CComboBox m_heightUnitCombo;
    CEdit m_widthEdit;
    CEdit m_heightEdit;

public:
    // Written by OnSet alone, all five fields at once, right before the dialog ends with IDOK;
    // read it only after DoModal returned IDOK.
    SizeSettings m_result;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void InitControls();

    void OnSet();
    void OnLockAspect();
    void OnBaseChanged();
    void OnPresetChanged();

    DECLARE_MESSAGE_MAP()

private:
    // Enables the edit and unit list of the side the base list names and empties that edit; the
    // other side shows "0", disabled, so that it passes Set's emptiness test.
    void ApplyBase();
};
