#include "sizing/setimgsizedlg.h"

#include <optional>

#include "sizing/sizetext.h"

namespace {

constexpr const char* kBaseItems[] = {"以宽为基准", "以高为基准"};
constexpr const char* kUnitItems[] = {"像素", "%(比率)"};
// The numbers of a preset live in its text only; OnPresetChanged reads them from there.
constexpr const char* kPresetItems[] = {
    "自定义尺寸...",      "320*200",        "640*480",         "800*600",   "1024*768",
    "1200*900",           "1280*800",       "1600*1200",       "2048*1536", "iPod Photo:220*176",
    "iPod Touch:480*320", "iPhone:480*320", "Sony PSP:480*272"};

constexpr const char kRefusal[] = "尺寸数量错误或者未设置!";
constexpr const char kRefusalCaption[] = "提示!";

}  // namespace

CSetImgSizeDlg::CSetImgSizeDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

CSetImgSizeDlg::~CSetImgSizeDlg() = default;

void CSetImgSizeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LOCK_ASPECT, m_lockAspectCheck);
    DDX_Control(pDX, IDC_BASE, m_baseCombo);
    DDX_Control(pDX, IDC_PRESET, m_presetCombo);
    DDX_Control(pDX, IDC_WIDTH_UNIT, m_widthUnitCombo);
    DDX_Control(pDX, IDC_HEIGHT_UNIT, m_heightUnitCombo);
    DDX_Control(pDX, IDC_WIDTH, m_widthEdit);
    DDX_Control(pDX, IDC_HEIGHT, m_heightEdit);
}

BEGIN_MESSAGE_MAP(CSetImgSizeDlg, CDialog)
ON_BN_CLICKED(IDC_SET, OnSet)
ON_BN_CLICKED(IDC_LOCK_ASPECT, OnLockAspect)
ON_CBN_SELCHANGE(IDC_BASE, OnBaseChanged)
ON_CBN_SELCHANGE(IDC_PRESET, OnPresetChanged)
// The template has no default button, so Enter arrives as IDOK; it acts as Set, which alone may
// end the dialog with IDOK, so that a caller never reads a result that was not written.
ON_COMMAND(IDOK, OnSet)
END_MESSAGE_MAP()

BOOL CSetImgSizeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    InitControls();
    return TRUE;
}

void CSetImgSizeDlg::InitControls() {
    m_lockAspectCheck.SetCheck(BST_UNCHECKED);
    for (const char* item : kBaseItems) m_baseCombo.AddString(item);
    m_baseCombo.SetCurSel(0);
    m_baseCombo.EnableWindow(FALSE);
    for (const char* item : kPresetItems) m_presetCombo.AddString(item);
    m_presetCombo.SetCurSel(0);
    for (const char* item : kUnitItems) m_widthUnitCombo.AddString(item);
    for (const char* item : kUnitItems) m_heightUnitCombo.AddString(item);
    m_widthUnitCombo.SetCurSel(0);
    m_heightUnitCombo.SetCurSel(0);
}

void CSetImgSizeDlg::ApplyBase() {
    const bool widthDrives = m_baseCombo.GetCurSel() == 0;
    m_widthEdit.EnableWindow(widthDrives);
    m_heightEdit.EnableWindow(!widthDrives);
    m_widthEdit.SetWindowText(widthDrives ? "" : "0");
    m_heightEdit.SetWindowText(widthDrives ? "0" : "");
    m_widthUnitCombo.EnableWindow(widthDrives);
    m_heightUnitCombo.EnableWindow(!widthDrives);
}

void CSetImgSizeDlg::OnLockAspect() {
    if (m_lockAspectCheck.GetCheck() == BST_UNCHECKED) {
        // Everything editable again; texts and selections stay, whatever preset is shown.
        m_baseCombo.EnableWindow(FALSE);
        m_presetCombo.EnableWindow(TRUE);
        m_widthEdit.EnableWindow(TRUE);
        m_heightEdit.EnableWindow(TRUE);
        m_widthUnitCombo.EnableWindow(TRUE);
        m_heightUnitCombo.EnableWindow(TRUE);
        return;
    }
    m_baseCombo.EnableWindow(TRUE);
    m_presetCombo.EnableWindow(FALSE);
    ApplyBase();
}

void CSetImgSizeDlg::OnBaseChanged() {
    if (m_lockAspectCheck.GetCheck() == BST_UNCHECKED) return;
    m_baseCombo.EnableWindow(TRUE);
    ApplyBase();
}

void CSetImgSizeDlg::OnPresetChanged() {
    const int index = m_presetCombo.GetCurSel();
    if (index == 0) {
        // Custom: the numbers of a preset chosen before stay, now editable.
        m_widthEdit.EnableWindow(TRUE);
        m_heightEdit.EnableWindow(TRUE);
        m_widthUnitCombo.EnableWindow(TRUE);
        m_heightUnitCombo.EnableWindow(TRUE);
        return;
    }
    CString itemText;
    m_presetCombo.GetLBText(index, itemText);
    const PresetTexts texts = SplitPresetText(itemText);
    m_widthEdit.SetWindowText(texts.width);
    m_heightEdit.SetWindowText(texts.height);
    m_widthEdit.EnableWindow(FALSE);
    m_heightEdit.EnableWindow(FALSE);
    // Presets are pixel sizes.
    m_widthUnitCombo.SetCurSel(0);
    m_heightUnitCombo.SetCurSel(0);
    m_widthUnitCombo.EnableWindow(FALSE);
    m_heightUnitCombo.EnableWindow(FALSE);
}

void CSetImgSizeDlg::OnSet() {
    const CString widthText = m_widthEdit.GetWindowText();
    const CString heightText = m_heightEdit.GetWindowText();
    if (widthText.IsEmpty() || heightText.IsEmpty()) {
        MessageBox(kRefusal, kRefusalCaption, MB_OK | MB_ICONINFORMATION);
        return;
    }

    SizeSettings result;
    std::optional<int> width = 0, height = 0;
    if (m_lockAspectCheck.GetCheck() == BST_UNCHECKED) {
        result.lockAspect = 0;
        result.widthUnit = m_widthUnitCombo.GetCurSel();
        result.heightUnit = m_heightUnitCombo.GetCurSel();
        width = ReadSizeNumber(widthText, result.widthUnit);
        height = ReadSizeNumber(heightText, result.heightUnit);
    } else if (m_baseCombo.GetCurSel() == 0) {
        // The side that does not drive is stored as 0 in pixels, whatever its controls show.
        result.lockAspect = 1;
        result.widthUnit = m_widthUnitCombo.GetCurSel();
        result.heightUnit = 0;
        width = ReadSizeNumber(widthText, result.widthUnit);
    } else {
        result.lockAspect = 1;
        result.widthUnit = 0;
        result.heightUnit = m_heightUnitCombo.GetCurSel();
        height = ReadSizeNumber(heightText, result.heightUnit);
    }
    // A number beyond what the imaging service could ever produce (see sizetext.h) is refused
    // like an empty field: the dialog stays open and nothing is written.
    if (!width || !height) {
        MessageBox(kRefusal, kRefusalCaption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    result.width = *width;
    result.height = *height;
    m_result = result;
    OnOK();
}
