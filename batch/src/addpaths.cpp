// Files and folders dropped on the window or given to the program: each file becomes a row, each
// folder the image files of its tree, new rows at the top in the order given.
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "batch/runtext.h"
#include "batch/src/pathadder.h"
#include "engine/convert.h"
#include "platform/ui/shell.h"

namespace {

// Rows added per WM_PATHS_FOUND: between two slices the window handles what the user does, so
// that a folder of many thousand files never holds it up.
constexpr size_t kSlice = 256;

bool IsFolder(const CString& path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The walk, off the window thread: hands every file found to the window in order and tells it
// when there is something to take. It waits for nothing the window does, so the window may stop
// and join it at any time.
void Walk(CBatchConvertDlg::PathAdder& adder, HWND window, WPARAM id,
          const std::vector<CString>& paths, std::stop_token stop) {
    const auto hand = [&](ImageTreeEntry entry) {
        std::lock_guard lock(adder.mutex);
        adder.waiting.push_back(std::move(entry));
        if (!adder.posted) adder.posted = ::PostMessage(window, WM_PATHS_FOUND, id, 0);
        return !stop.stop_requested();
    };
    for (const CString& path : paths) {
        if (stop.stop_requested()) break;
        if (!IsFolder(path)) {
            hand({std::string(path), std::string(), std::string()});
        } else if (!WalkImageTree(
                       std::string(path), [&](const ImageTreeEntry& entry) { return hand(entry); },
                       stop)) {
            break;
        }
    }
    std::lock_guard lock(adder.mutex);
    adder.walked = true;
    if (!adder.posted) adder.posted = ::PostMessage(window, WM_PATHS_FOUND, id, 0);
}

}  // namespace

void CBatchConvertDlg::OnDropFiles(HDROP hDropInfo) {
    std::vector<CString> paths;
    const UINT count = DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFile(hDropInfo, i, nullptr, 0);
        CString path;
        DragQueryFile(hDropInfo, i, path.GetBufferSetLength(static_cast<int>(length) + 1),
                      length + 1);
        path.ReleaseBuffer(static_cast<int>(length));
        paths.push_back(path);
    }
    AddPaths(std::move(paths));
}

void CBatchConvertDlg::AddPaths(std::vector<CString> paths) {
    if (paths.empty()) return;
    // Files alone are added at once, as Add files adds them; a folder has its tree walked first.
    if (std::none_of(paths.begin(), paths.end(), IsFolder)) {
        for (size_t i = 0; i < paths.size(); ++i)
            m_fileList.AddItem(static_cast<int>(i), {"就绪", FileNamePart(paths[i]), paths[i]});
        return;
    }
    const WPARAM id = ++m_lastAdder;
    PathAdder& adder = *m_adders.emplace(id, std::make_unique<PathAdder>()).first->second;
    adder.thread =
        std::jthread([&adder, window = m_hWnd, id, paths = std::move(paths)](std::stop_token stop) {
            Walk(adder, window, id, paths, stop);
        });
}

LRESULT CBatchConvertDlg::OnPathsFound(WPARAM wParam, LPARAM) {
    const auto it = m_adders.find(wParam);
    if (it == m_adders.end()) return 0;
    PathAdder& adder = *it->second;
    std::vector<ImageTreeEntry> slice;
    bool done = false;
    {
        std::lock_guard lock(adder.mutex);
        const size_t n = std::min(kSlice, adder.waiting.size());
        std::move(adder.waiting.begin(), adder.waiting.begin() + static_cast<ptrdiff_t>(n),
                  std::back_inserter(slice));
        adder.waiting.erase(adder.waiting.begin(),
                            adder.waiting.begin() + static_cast<ptrdiff_t>(n));
        done = adder.walked && adder.waiting.empty();
        adder.posted = !adder.waiting.empty() && PostMessage(WM_PATHS_FOUND, wParam, 0);
    }
    for (const ImageTreeEntry& entry : slice) {
        const CString path(entry.path.c_str());
        const int row = m_fileList.AddItem(std::min(adder.added, m_fileList.GetItemCount()),
                                           {"就绪", FileNamePart(path), path});
        if (row < 0) continue;
        ++adder.added;
        // What could not be read is listed all the same, failed, with the reason in its tooltip:
        // nothing in a dropped folder goes missing without a word.
        if (!entry.error.empty()) {
            m_fileList.SetCellText(row, 0, "失败");
            m_fileList.SetItemToolTip(row, TranslateReason(CString(entry.error.c_str())));
        }
    }
    if (done) m_adders.erase(it);  // its thread has ended: the join returns at once
    return 0;
}
