// The file list commands: add files with the open-file dialog, delete the selection, delete all.
#include <vector>

#include "batch/batchconvertdlg.h"
#include "engine/convert.h"
#include "platform/ui/shell.h"

CStringArray CBatchConvertDlg::SelectImageFiles() {
    CStringArray paths;
    try {
        // Any number of files: the chooser hands over every path, with no buffer to overflow.
        CFileDialog dialog(TRUE, nullptr, nullptr,
                           OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                           kImageFileFilter, this);
        if (dialog.DoModal() != IDOK) return paths;
        POSITION pos = dialog.GetStartPosition();
        while (pos) paths.Add(dialog.GetNextPathName(pos));
    } catch (...) {
        // The paths collected so far are added as usual.
    }
    return paths;
}

void CBatchConvertDlg::OnAddFiles() {
    const CStringArray paths = SelectImageFiles();
    for (INT_PTR i = 0; i < paths.GetSize(); ++i) {
        m_fileList.AddItem(static_cast<int>(i), {"就绪", FileNamePart(paths[i]), paths[i]});
    }
}

void CBatchConvertDlg::OnDeleteFiles() {
    std::vector<int> selected;
    for (int row = m_fileList.GetNextSelectedRow(-1); row != -1;
         row = m_fileList.GetNextSelectedRow(row))
        selected.push_back(row);
    // From the highest index down, so that each index still names the row that was selected.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        ForgetRow(*it);
        m_fileList.DeleteRow(*it);
    }
}

void CBatchConvertDlg::OnDeleteAll() {
    for (int row = 0; row < m_fileList.GetItemCount(); ++row) ForgetRow(row);
    m_fileList.DeleteAllRows();
}
