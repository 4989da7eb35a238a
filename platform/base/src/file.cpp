#include "platform/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A descriptor owned for the walk below.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The kernel refuses paths of PATH_MAX bytes or more, though deeper entries exist: walk such a
// path one folder at a time, each step relative to the folder before.
bool ExistsByWalking(const char* path) {
    std::string_view rest(path);
    Fd dir(-1);
    int at = AT_FDCWD;
    if (!rest.empty() && rest.front() == '/') {
        dir.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0) return false;
        at = dir.get();
    }
    while (true) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        std::size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        const std::string component = name.empty() ? std::string(".") : std::string(name);
        bool last = slash == std::string_view::npos ||
                    rest.find_first_not_of('/', slash) == std::string_view::npos;
        if (last) {
            struct stat st;
            // A trailing separator asks for a folder, as the kernel reads it.
            if (slash != std::string_view::npos) {
                int fd = ::openat(at, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0) return false;
                ::close(fd);
                return true;
            }
            return ::fstatat(at, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        }
        int fd = ::openat(at, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        dir.reset(fd);
        at = dir.get();
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace

BOOL PathFileExists(const char* path) {
    if (!path || !*path) return FALSE;
    struct stat st;
    if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0) return TRUE;
    if (errno == ENAMETOOLONG) return ExistsByWalking(path) ? TRUE : FALSE;
    return FALSE;
}
