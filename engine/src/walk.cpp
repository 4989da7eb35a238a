/*
 * A depth-first walk of a folder tree, reporting image files and unreadable entries through a
 * callback. Root opens the top folder; Folder lists its names, sorts them and hands each to Entry;
 * Entry resolves links and unknown types, then recurses into Folder or passes regular files to
 * File, which reads the first bytes and reports images. Sub-folders and files are opened relative
 * to their parent's descriptor. Two pieces of state are shared across the recursion: the set of
 * (device, inode) pairs already listed, and a stop flag checked between entries.
 */
#include "engine/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "platform/imaging/imaging.h"

namespace {

// A descriptor closed on every path out.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd = -1) : m_fd(fd) {}
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    ~CFileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Get() const { return m_fd; }
    // Hands ownership away, for example to fdopendir, so the destructor no longer closes it.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct Name {
    std::string name;
    unsigned char type;  // d_type: DT_UNKNOWN where the file system does not say
};

// Example: Join("", "a") is "a", so names directly below the root get a bare relative path;
// Join("/", "a") is "/a"; Join("x", "a") is "x/a".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

std::string Because(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

class CTreeWalk {
public:
    CTreeWalk(const std::function<bool(const ImageTreeEntry&)>& found, std::stop_token stop)
        : m_found(found), m_stop(std::move(stop)) {}

    // An unopenable root is reported yet still returns true; only a stop gives false.
    bool Root(const std::string& root) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            Report(root, "",
                   err == ENOTDIR ? std::string("not a folder")
                                  : Because("cannot open the folder", err));
        } else {
            Folder(CFileDescriptor(fd), root, "");
        }
        return !m_stopped;
    }

private:
    // The flag latches: once set by a request or by the callback, it never clears.
    bool Stopped() {
        if (!m_stopped && m_stop.stop_requested()) m_stopped = true;
        return m_stopped;
    }

    void Report(const std::string& path, const std::string& relative, std::string error) {
        if (Stopped()) return;
        if (!m_found(ImageTreeEntry{path, relative, std::move(error)})) m_stopped = true;
    }

    // The descriptor is taken by value so that every return before fdopendir closes it.
    void Folder(CFileDescriptor fd, const std::string& path, const std::string& relative) {
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) {
            Report(path, relative, Because("cannot read the folder", errno));
            return;
        }
        // A folder reached a second time (a link back up the tree, or a second link to it) is
        // already listed: entering it again would list its files twice or never end.
        if (!m_visited.emplace(st.st_dev, st.st_ino).second) return;

        // When fdopendir fails, fd still owns the descriptor and its destructor closes it.
        DirPtr dir(::fdopendir(fd.Get()));
        if (!dir) {
            Report(path, relative, Because("cannot read the folder", errno));
            return;
        }
        fd.Release();  // the stream owns it now
        std::vector<Name> names;
        for (;;) {
            if (Stopped()) return;
            // Cleared because readdir returns null both at the end and on error; only errno tells
            // them apart.
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (!entry) {
                // What was read before a failure is still listed, after the folder's error.
                if (errno != 0) Report(path, relative, Because("cannot read the folder", errno));
                break;
            }
            if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
            names.push_back({entry->d_name, entry->d_type});
        }
        // std::string ordering compares as unsigned bytes, giving the byte order of names.
        std::sort(names.begin(), names.end(),
                  [](const Name& a, const Name& b) { return a.name < b.name; });
        for (const Name& n : names) {
            if (Stopped()) return;
            // dirfd stays valid while the stream lives, and the stream outlives every child walk.
            Entry(::dirfd(dir.get()), n, Join(path, n.name), Join(relative, n.name));
        }
    }

    void Entry(int parent, const Name& n, const std::string& path, const std::string& relative) {
        unsigned char type = n.type;
        // Unknown types and links are resolved by stat following links; ENOENT where the name
        // itself is a link means a broken link.
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(parent, n.name.c_str(), &st, 0) != 0) {
                const int err = errno;
                struct stat link {};
                const bool broken =
                    err == ENOENT &&
                    ::fstatat(parent, n.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(link.st_mode);
                Report(path, relative,
                       broken ? std::string("broken symbolic link") : Because("cannot read", err));
                return;
            }
            // Anything neither folder nor regular file becomes DT_UNKNOWN and falls through both
            // branches below.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            int fd = ::openat(parent, n.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                Report(path, relative, Because("cannot open the folder", errno));
            else
                Folder(CFileDescriptor(fd), path, relative);
        } else if (type == DT_REG) {
            File(parent, n.name, path, relative);
        }
        // Devices, pipes and sockets hold no pictures, and opening some of them has effects.
    }

    void File(int parent, const std::string& name, const std::string& path,
              const std::string& relative) {
        // Non-blocking: a pipe that replaced the file since it was listed must not hang the walk.
        CFileDescriptor fd(
            ::openat(parent, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (fd.Get() < 0) {
            Report(path, relative, Because("cannot open", errno));
            return;
        }
        struct stat st {};
        // A failed fstat or a non-regular file is skipped without any report.
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        unsigned char head[kImagingSniffBytes];
        std::size_t got = 0;
        // Reads up to kImagingSniffBytes, retrying on EINTR; a shorter file stops at end of file
        // with fewer bytes.
        while (got < sizeof head) {
            const ssize_t n = ::read(fd.Get(), head + got, sizeof head - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Report(path, relative, Because("cannot read", errno));
                return;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // An empty error marks an image file.
        if (ImagingSniffFormat(head, got)) Report(path, relative, std::string());
    }

    // A reference: the callable must outlive the walk, as it does inside WalkImageTree.
    const std::function<bool(const ImageTreeEntry&)>& m_found;
    std::stop_token m_stop;
    // Device and inode identify a folder whatever name reaches it.
    std::set<std::pair<dev_t, ino_t>> m_visited;
    bool m_stopped = false;
};

}  // namespace

bool WalkImageTree(const std::string& root, const std::function<bool(const ImageTreeEntry&)>& found,
                   std::stop_token stop) {
    CTreeWalk walk(found, std::move(stop));
    return walk.Root(root);
}

// The walk's result is ignored; after a stop, whatever was collected is returned.
std::vector<ImageTreeEntry> ListImageTree(const std::string& root, std::stop_token stop) {
    std::vector<ImageTreeEntry> entries;
    WalkImageTree(
        root,
        [&entries](const ImageTreeEntry& entry) {
            entries.push_back(entry);
            return true;
        },
        std::move(stop));
    return entries;
}
