// Files that appear complete or not at all.
#pragma once

#include <cstdio>
#include <string>

#include "platform/imaging/imaging.h"

namespace pictavo::imaging {

// Writes into a temporary file created beside the final path (O_CREAT | O_EXCL, a name no output
// can have) and renames it over the final path only when every write, the flush, the fsync and
// the close succeeded; the folder is fsynced after the rename. Destroying an uncommitted file
// removes the temporary, so the final path keeps its old content on every failure.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // finalPath is in the file system's own bytes. Failures: AccessDenied (folder not writable),
    // FileNotFound (no such folder), Win32Error (other), each with a detail.
    Status Open(const std::string& finalPath);
    std::FILE* Stream() const { return file_; }
    Status Commit();
    void Abandon();

private:
    std::string final_;
    std::string temp_;
    std::FILE* file_ = nullptr;
};

// The suffix every temporary file of ours carries.
inline constexpr const char* kTempSuffix = ".pictavo-part";

// Removes temporary files of ours in folder left by processes that no longer run.
void RemoveStaleTemporaries(const std::string& folder);

}  // namespace pictavo::imaging
