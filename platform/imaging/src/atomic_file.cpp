/*
 * Implements AtomicFile and the sweep of the temporaries it leaves behind. Open creates an
 * exclusive temporary beside the final path, and Stream hands it to the writer. Commit flushes,
 * fsyncs and closes it, then renames it over the final path. A failure, Abandon or destruction
 * unlinks the temporary instead. Each temporary's name carries the writer's pid, which
 * RemoveStaleTemporaries checks before deleting.
 */
#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "error.h"

namespace pictavo::imaging {
namespace {

constexpr const char* kTempPrefix = ".pictavo-";

// Examples: "a.jpg" gives ".", "/a.jpg" gives "/", "x/y/a.jpg" gives "x/y".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Maps errno onto the Status classes Open documents; a full disk or quota gets a plain sentence
// instead of strerror's text.
Status ErrnoStatus(int err, const std::string& what) {
    const std::string detail = what + ": " + std::strerror(err);
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return Fail(AccessDenied, detail);
        case ENOENT:
        case ENOTDIR:
            return Fail(FileNotFound, detail);
        case ENOSPC:
        case EDQUOT:
            return Fail(Win32Error, what + ": the disk is full");
        default:
            return Fail(Win32Error, detail);
    }
}

// Distinct names within this process; the pid keeps processes apart.
std::atomic<unsigned> g_tempCounter{0};

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

AtomicFile::~AtomicFile() {
    Abandon();
}

void AtomicFile::Abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

Status AtomicFile::Open(const std::string& finalPath) {
    // Calling Open again drops an earlier uncommitted temporary.
    Abandon();
    if (finalPath.empty() || finalPath.back() == '/')
        return Fail(InvalidParameter, "the output path names no file");
    const std::string folder = FolderOf(finalPath);

    struct stat existing {};
    const bool exists = ::stat(finalPath.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return Fail(AccessDenied, "a folder has the output file's name: " + finalPath);

    // Each name is folder/.pictavo-<pid>-<counter>-<stamp mod 100000>.pictavo-part. EEXIST moves
    // on to the next counter value, for up to 100 tries, and any other open error ends Open.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + kTempPrefix + std::to_string(::getpid()) + "-" +
                           std::to_string(g_tempCounter.fetch_add(1)) + "-" +
                           std::to_string(static_cast<unsigned long long>(stamp) % 100000) +
                           kTempSuffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return ErrnoStatus(errno, "cannot create a file in " + folder);
        }
        // A replaced file keeps its permissions.
        if (exists) ::fchmod(fd, existing.st_mode & 07777);
        file_ = ::fdopen(fd, "wb");
        // temp_ is not set yet, so Abandon would not find this file, which is why it is closed and
        // unlinked here.
        if (!file_) {
            const int err = errno;
            ::close(fd);
            ::unlink(name.c_str());
            return ErrnoStatus(err, "cannot write in " + folder);
        }
        temp_ = std::move(name);
        final_ = finalPath;
        return Ok;
    }
    return Fail(Win32Error, "cannot find a free temporary name in " + folder);
}

Status AtomicFile::Commit() {
    if (!file_) return Fail(WrongState, "no file is open");
    // err keeps the errno of the first step that failed. fclose runs even after a failure, so the
    // stream is always released.
    const bool writeFailed = std::fflush(file_) != 0 || std::ferror(file_);
    int err = errno;
    const bool syncFailed = !writeFailed && ::fsync(::fileno(file_)) != 0;
    if (syncFailed) err = errno;
    const bool closeFailed = std::fclose(file_) != 0;
    if (closeFailed && !writeFailed && !syncFailed) err = errno;
    file_ = nullptr;
    if (writeFailed || syncFailed || closeFailed) {
        Abandon();
        return ErrnoStatus(err, "cannot write " + final_);
    }
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
        err = errno;
        Abandon();
        return ErrnoStatus(err, "cannot replace " + final_);
    }
    // Once the temporary has become the final file, a later Abandon or the destructor unlinks
    // nothing.
    temp_.clear();
    SyncFolder(FolderOf(final_));
    return Ok;
}

void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const std::size_t prefix = std::strlen(kTempPrefix), suffix = std::strlen(kTempSuffix);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
            name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
            continue;
        // The writer's pid follows the prefix; a running writer keeps its file.
        const long pid = std::strtol(name.c_str() + prefix, nullptr, 10);
        // Signal 0 only probes. Success, or an error other than ESRCH, keeps the file; a pid that
        // does not parse above 0 is removed.
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace pictavo::imaging
