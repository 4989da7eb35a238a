// CBatchConvertDlg: the main window. The file list, output folder, format, keep-EXIF box, size
// summary, progress bar and buttons.
#pragma once

#include <atomic>

#include "engine/records.h"
#include "listview/sortlistctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "res/resource.h"

// The main dialog's window, published before any worker exists.
extern HWND g_hMainWnd;
// The current worker; non-null while a run is active. Written by the window thread only, read
// by the worker (atomic, so that the read is defined without a lock).
extern std::atomic<HANDLE> g_hConvertThread;

class CBatchConvertDlg : public CDialog {
public:
    explicit CBatchConvertDlg(CWnd* pParent = nullptr);
    ~CBatchConvertDlg() override;

    enum { IDD = IDD_BATCHCONVERT_DIALOG };

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void InitControls();

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnAddFiles();
    void OnDeleteFiles();
    void OnBrowse();
    void OnCloseButton();
    void OnDeleteAll();
    void OnSettings();

    CString BrowseForFolder();
    CStringArray SelectImageFiles();

    HICON m_hIcon;
    CSortListCtrl m_fileList;
    CString m_outputDir;
    CComboBox m_formatCombo;
    CButton m_convertButton;
    CProgressCtrl m_progress;
    CEdit m_outputDirEdit;
    CButton m_keepExifCheck;
    SizeSettings m_size;
    CStatic m_sizeSummary;

    DECLARE_MESSAGE_MAP()
};

// The file types the open-file dialog offers, in the framework's "|" form.
inline constexpr const char kImageFileFilter[] =
    "image/jpg (*.jpg)|*.jpg|image/bmp (*.bmp)|*.bmp|image/tiff (*.tif)|*.tif|"
    "image/png (*.png)|*.png|image/gif (*.gif)|*.gif|All File (*.*)|*.*||";
// The column specification of the file list: status, file name, full path.
inline constexpr const char kFileListColumns[] = "状态,50;文件名,150;文件路径,400";
