// CBatchConvertDlg: the main window. The file list, output folder, format, keep-EXIF box, size
// summary, progress bar and buttons.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "batch/runtext.h"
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

// The worker of a run: asks for jobs, converts them, reports each, and ends with WM_CONVERT_END.
// parameter is the run's RunId. Always returns 0.
DWORD ConvertThreadProc(void* parameter);

struct RunJob;

// Posted by the walk of dropped folders: image files found are waiting; wParam names the walk.
inline constexpr UINT WM_PATHS_FOUND = WM_USER + 103;

class CBatchConvertDlg : public CDialog {
public:
    explicit CBatchConvertDlg(CWnd* pParent = nullptr);
    ~CBatchConvertDlg() override;

    enum { IDD = IDD_BATCHCONVERT_DIALOG };

    // Files and folders the program was started with (pictavo FILE_OR_FOLDER...): once the
    // dialog is open they are added as a drop adds them.
    void SetOpenWith(std::vector<CString> paths) { m_openWith = std::move(paths); }

    // One addition of paths whose folders are being walked (batch/src/pathadder.h).
    struct PathAdder;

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

    // The batch run (run.cpp).
    void OnConvert();
    void StartConversion();
    void EndConversion();
    void ResetProgress();
    LRESULT OnConvertMessage(WPARAM wParam, LPARAM lParam);
    // Starts the worker of run; null when no thread could be made.
    virtual HANDLE CreateWorker(RunId run);
    // A row leaves the list: no run may take its record's address for another row's.
    void ForgetRow(int row);

    CString BrowseForFolder();
    CStringArray SelectImageFiles();

    // Adding files and folders as they are dropped (addpaths.cpp): new rows at the top in the
    // order given, a file as it is, a folder by the image files of its tree. The tree is walked
    // off the window thread; its files arrive through WM_PATHS_FOUND in slices, so that the window
    // keeps answering.
    void OnDropFiles(HDROP hDropInfo);
    void AddPaths(std::vector<CString> paths);
    LRESULT OnPathsFound(WPARAM wParam, LPARAM lParam);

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

    // The latest run: current while g_hConvertThread is set, and after a Stop until its worker
    // has ended or a new run begins. Rows are known by their records, so that an outcome lands
    // on its own row whatever was added, deleted or re-sorted meanwhile.
    struct RunState {
        RunId id = 0;
        int handed = 0;                                // jobs handed out, = the next place
        int reported = 0;                              // files reported done, in any order
        std::unordered_set<const RowRecord*> reached;  // rows handed out in this run
        RunCounts counts;
    };
    RunState m_run;
    RunId m_activeRun = 0;  // the run that may still be handed jobs; 0 when idle
    RunId m_lastRun = 0;
    // The jobs each worker has in hand, by run and place, with their rows (null once the row is
    // deleted). The worker owns a job; the window reads its outcome while the worker waits on
    // WM_CONVERT_DONE.
    struct InFlight {
        const RunJob* job = nullptr;
        const RowRecord* row = nullptr;
    };
    std::map<std::pair<RunId, int>, InFlight> m_inFlight;
    struct HandleCloser {
        void operator()(void* handle) const;
    };
    // The workers whose end has not been handled yet, the current one among them. Closing the
    // window waits for them, so that no file is cut off by the program's end.
    std::unordered_map<RunId, std::unique_ptr<void, HandleCloser>> m_workers;

    std::vector<CString> m_openWith;
    // The additions whose files have not all reached the list, by number. Each owns its walking
    // thread, which is stopped and joined when the addition goes (at the latest with the dialog).
    std::unordered_map<std::uint64_t, std::unique_ptr<PathAdder>> m_adders;
    std::uint64_t m_lastAdder = 0;

private:
    LRESULT OnConvertNext(RunId run, int place);
    LRESULT OnConvertDone(RunId run, int place);
    LRESULT OnConvertEnd(RunId run);
    int RowOfRecord(const RowRecord* record) const;
    void FinishRunsOnClose();

    DECLARE_MESSAGE_MAP()
};

// The file types the open-file dialog offers, in the framework's "|" form. Each type takes every
// spelling of its extension, so that photos named .jpeg are not hidden under the JPEG entry.
inline constexpr const char kImageFileFilter[] =
    "image/jpg (*.jpg)|*.jpg;*.jpeg;*.jpe|image/bmp (*.bmp)|*.bmp;*.dib|"
    "image/tiff (*.tif)|*.tif;*.tiff|image/png (*.png)|*.png|image/gif (*.gif)|*.gif|"
    "All File (*.*)|*.*||";
// The column specification of the file list: status, file name, full path.
inline constexpr const char kFileListColumns[] = "状态,50;文件名,150;文件路径,400";
