/*
 * Turns the run's names into Source records and makes the mirrored output sub-folders on demand.
 * ReadNameList splits a list file or standard input into names. GatherSources takes each name as
 * one file or, with recursive set, walks a folder's tree through WalkImageTree, maps each entry's
 * folder below the output folder, and leaves out folders that COutputInTree identifies as the
 * output folder by device and inode. OutputFolders::Ready later creates those folders top down
 * under its mutex, caching each outcome.
 */
#include "sources.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/walk.h"
#include "platform/imaging/imaging.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// "a/b/c.jpg" gives "a/b", and "c.jpg" gives the empty text that stands for the tree's root.
std::string Parent(const std::string& relative) {
    std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// The root's empty relative path maps to the folder itself; "out" with "a/b" gives "out/a/b".
std::string Below(const std::string& folder, const std::string& relative) {
    return relative.empty() ? folder : folder + '/' + relative;
}

// Tells whether a folder of a tree, given by its path below the root, is the output folder or
// lies inside it. The root itself may be the output folder: that run converts in place.
class COutputInTree {
public:
    // When the output folder cannot be stat'ed, m_known stays false and Inside answers false for
    // every folder, so nothing is left out.
    COutputInTree(const std::string& outputDir, std::string root) : m_root(std::move(root)) {
        struct stat st {};
        m_known = ::stat(outputDir.c_str(), &st) == 0;
        m_output = st;
    }

    // Asks about the parent first, recursively up to the root, so a folder below the output folder
    // is excluded without a stat of its own; with the output at root/out, Inside("out/x") finds
    // Inside("out") true. Every answer is cached, so each folder is stat'ed at most once.
    bool Inside(const std::string& relative) {
        if (!m_known || relative.empty()) return false;
        auto found = m_inside.find(relative);
        if (found != m_inside.end()) return found->second;
        bool inside = Inside(Parent(relative));
        if (!inside) {
            struct stat st {};
            // Avoids a doubled slash when the root was given ending in '/'.
            const std::string path =
                m_root.back() == '/' ? m_root + relative : m_root + '/' + relative;
            inside = ::stat(path.c_str(), &st) == 0 && st.st_dev == m_output.st_dev &&
                     st.st_ino == m_output.st_ino;
        }
        m_inside.emplace(relative, inside);
        return inside;
    }

private:
    std::string m_root;
    bool m_known = false;
    struct stat m_output {};
    std::map<std::string, bool> m_inside;
};

}  // namespace

// Reads 64 KiB blocks and builds each name byte by byte across block boundaries, so a name split
// between two reads stays whole; consecutive separators yield no empty names.
bool ReadNameList(const std::string& list, bool nulSeparated, std::vector<std::string>* names,
                  std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> opened;
    std::FILE* in = stdin;
    if (list != "-") {
        opened.reset(std::fopen(list.c_str(), "rb"));
        if (!opened) {
            *error = "cannot read the list '" + list + "': " + std::strerror(errno);
            return false;
        }
        in = opened.get();
    }
    // With NUL separation a newline is an ordinary byte of a name, and with newline separation a
    // NUL byte is.
    const char end = nulSeparated ? '\0' : '\n';
    std::string name;
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] != end) {
                name += buffer[i];
            } else if (!name.empty()) {
                names->push_back(std::move(name));
                name.clear();
            }
        }
        if (got < sizeof buffer) break;  // the end, or an error that errno still describes
    }
    if (std::ferror(in)) {
        *error = "cannot read the list '" + list + "': " + std::strerror(errno);
        return false;
    }
    // The last name may lack its end.
    if (!name.empty()) names->push_back(std::move(name));
    return true;
}

std::vector<Source> GatherSources(const std::string& outputDir, bool recursive,
                                  const std::vector<std::string>& names,
                                  const std::function<void(std::size_t)>& found) {
    std::vector<Source> sources;
    for (const std::string& name : names) {
        struct stat st {};
        // A failed stat is not reported here; the conversion of that path reports it.
        if (!recursive || ::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // Converted or failed as a file, as without -r.
            sources.push_back({name, outputDir, std::string()});
            found(sources.size());
            continue;
        }
        // One cache per tree root, since the walk's relative paths are relative to that root.
        COutputInTree output(outputDir, name);
        WalkImageTree(name, [&](const ImageTreeEntry& entry) {
            const std::string folder = Parent(entry.relativePath);
            if (output.Inside(folder)) return true;
            // An entry that carries an error is also checked by its own path, so an unreadable
            // output folder is left out rather than failed.
            if (!entry.error.empty() && output.Inside(entry.relativePath)) return true;
            // The entry's error travels with the source; root/a/b/c.jpg with output folder out
            // goes to out/a/b.
            sources.push_back({entry.path, Below(outputDir, folder), entry.error});
            found(sources.size());
            return true;
        });
    }
    return sources;
}

std::string OutputFolders::Ready(const std::string& folder) {
    // The root already exists and is never made or recorded.
    if (folder == m_root) return std::string();
    std::lock_guard lock(m_mutex);
    if (auto known = m_known.find(folder); known != m_known.end()) return known->second;
    // Every folder between the root and this one, from the top: each is made or found once.
    std::string reason;
    // at starts at the root's length, so each find looks for the next '/' past the root; when none
    // is left, npos makes the step the whole folder and ends the loop. Root "out" and folder
    // "out/a/b" give "out/a", then "out/a/b".
    for (std::size_t at = m_root.size(); reason.empty() && at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string step = folder.substr(0, at);
        // A known step carries its reason; a failed one ends the loop with that reason.
        if (auto known = m_known.find(step); known != m_known.end()) {
            reason = known->second;
            continue;
        }
        // EEXIST counts only when the name is a folder.
        if (::mkdir(step.c_str(), 0777) != 0) {
            const int err = errno;
            struct stat st {};
            if (err != EEXIST)
                reason = "cannot make the output folder " + step + ": " + std::strerror(err);
            else if (::stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                reason = "cannot make the output folder " + step + ": a file of that name exists";
        }
        // A folder that was there may hold what a killed run left half-written.
        if (reason.empty()) ImagingRemoveStaleTemporaries(step.c_str());
        // Failures are remembered too, so no other thread retries the step.
        m_known.emplace(step, reason);
    }
    m_known.emplace(folder, reason);
    return reason;
}
