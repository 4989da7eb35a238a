// The main dialog: construction, data exchange, message map, initialisation, output folder.
#include "batch/batchconvertdlg.h"

#include <climits>
#include <memory>
#include <utility>

#include "batch/aboutdlg.h"
#include "batch/src/pathadder.h"
#include "platform/imaging/imaging.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ole.h"
#include "platform/ui/resource.h"
#include "platform/ui/shell.h"
#include "sizing/setimgsizedlg.h"
#include "sizing/sizetext.h"

// Set in InitControls, so it is valid before OnConvert can start any worker.
HWND g_hMainWnd = nullptr;
std::atomic<HANDLE> g_hConvertThread{nullptr};

namespace {

// The format choices in combo order. InitControls selects index 0, so a new window converts to
// image/jpeg, and each job carries the combo's text as its format.
constexpr const char* kFormats[] = {"image/jpeg", "image/bmp", "image/gif", "image/tiff",
                                    "image/png"};

}  // namespace

CBatchConvertDlg::CBatchConvertDlg(CWnd* pParent) : CDialog(IDD, pParent) {
    m_outputDir = "";
    m_hIcon = AfxLoadIcon(IDI_WINDOW);
}

// Waits for every worker still converting before the dialog's members go. The walking threads of
// unfinished additions are stopped and joined afterwards, when m_adders is destroyed.
CBatchConvertDlg::~CBatchConvertDlg() {
    FinishRunsOnClose();
}

void CBatchConvertDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILE_LIST, m_fileList);
    // The output edit is bound twice. As text, UpdateData(TRUE) reads what was typed into
    // m_outputDir and UpdateData(FALSE) shows a browsed folder. As a control, it can be disabled
    // during a run.
    DDX_Text(pDX, IDC_OUTPUT_DIR, m_outputDir);
    DDX_Control(pDX, IDC_FORMAT, m_formatCombo);
    DDX_Control(pDX, IDC_CONVERT, m_convertButton);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_OUTPUT_DIR, m_outputDirEdit);
    DDX_Control(pDX, IDC_KEEP_EXIF, m_keepExifCheck);
    DDX_Control(pDX, IDC_SIZE_SUMMARY, m_sizeSummary);
}

BEGIN_MESSAGE_MAP(CBatchConvertDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_ADD_FILES, OnAddFiles)
ON_BN_CLICKED(IDC_DELETE_FILE, OnDeleteFiles)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_CLOSE, OnCloseButton)
ON_BN_CLICKED(IDC_DELETE_ALL, OnDeleteAll)
ON_BN_CLICKED(IDC_SETTINGS, OnSettings)
ON_BN_CLICKED(IDC_CONVERT, OnConvert)
// One handler for the three worker messages; it tells them apart by lParam.
ON_MESSAGE(WM_CONVERT_NEXT, OnConvertMessage)
ON_MESSAGE(WM_CONVERT_DONE, OnConvertMessage)
ON_MESSAGE(WM_CONVERT_END, OnConvertMessage)
ON_WM_DROPFILES()
ON_MESSAGE(WM_PATHS_FOUND, OnPathsFound)
END_MESSAGE_MAP()

BOOL CBatchConvertDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        CString aboutText;
        // The About item appears only when its string loads and is not empty; otherwise the system
        // menu stays as it is.
        if (AfxLoadString(IDS_ABOUTBOX, aboutText) && !aboutText.IsEmpty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutText);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    OleInitialize(nullptr);
    // The imaging service stays started until the process ends; nothing examines the result.
    GdiplusStartupInput startup;
    ULONG_PTR token = 0;
    GdiplusStartup(&token, &startup, nullptr);

    InitControls();
    // Files dropped anywhere on the window are added; so are those the program was started with.
    DragAcceptFiles();
    // Runs after InitControls has set the list's columns. exchange leaves m_openWith empty, so the
    // start paths are added once, and an empty list makes AddPaths return at once.
    AddPaths(std::exchange(m_openWith, {}));
    return TRUE;
}

void CBatchConvertDlg::InitControls() {
    g_hMainWnd = m_hWnd;
    // No run is active at first, so the first click on Convert starts one.
    g_hConvertThread = nullptr;
    // 0 by 0 means no size has been chosen yet, so OnConvert opens the size dialog instead of
    // starting.
    m_size.width = 0;
    m_size.height = 0;
    m_keepExifCheck.SetCheck(BST_CHECKED);
    for (const char* format : kFormats) m_formatCombo.AddString(format);
    m_formatCombo.SetCurSel(0);
    m_fileList.SetHeadings(kFileListColumns);
    m_fileList.SetFullRowSelect(TRUE);
}

void CBatchConvertDlg::OnBrowse() {
    // An empty result from a cancelled chooser replaces the folder shown as well.
    m_outputDir = BrowseForFolder();
    UpdateData(FALSE);
}

CString CBatchConvertDlg::BrowseForFolder() {
    try {
        BROWSEINFO info;
        info.hwndOwner = nullptr;
        info.pidlRoot = nullptr;
        info.pszDisplayName = nullptr;
        info.lpszTitle = "请选择你要输出的文件夹:";
        info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
        info.lpfn = nullptr;
        info.lParam = 0;
        // The chosen item is freed with CoTaskMemFree on every return. A cancelled chooser yields
        // null, and so an empty path.
        std::unique_ptr<ITEMIDLIST, void (*)(void*)> item(SHBrowseForFolder(&info), &CoTaskMemFree);
        if (!item) return CString();
        // Room for any path the system can open; a folder without a file-system path gives "".
        CString path;
        char* buffer = path.GetBufferSetLength(PATH_MAX);
        // Stays empty if nothing is written, so ReleaseBuffer, which measures up to the first NUL,
        // gives "".
        buffer[0] = '\0';
        SHGetPathFromIDListEx(item.get(), buffer, PATH_MAX);
        path.ReleaseBuffer();
        return path;
    } catch (...) {
        return CString();
    }
}

void CBatchConvertDlg::OnSettings() {
    // A new dialog each time: it opens in its initial state, not showing the size in force.
    CSetImgSizeDlg dlg;
    if (dlg.DoModal() != IDOK) return;
    m_size.lockAspect = dlg.m_result.lockAspect;
    m_size.widthUnit = dlg.m_result.widthUnit;
    m_size.heightUnit = dlg.m_result.heightUnit;
    m_size.width = dlg.m_result.width;
    m_size.height = dlg.m_result.height;
    m_sizeSummary.SetWindowText(SizeSummaryText(m_size));
}

void CBatchConvertDlg::OnCloseButton() {
    OnCancel();
}

void CBatchConvertDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // The system uses the low four bits of a command ID, so they are masked off before comparing.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CBatchConvertDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // Centres the icon, rounding up: a 101-pixel-wide client and a 32-pixel icon give x = (101 -
    // 32 + 1) / 2 = 35.
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CBatchConvertDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}
