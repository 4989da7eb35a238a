// The files of one run of pictavo-convert: the FILE arguments and the lists' names, folders
// expanded into their trees with -r, and the output folder each one goes to.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "options.h"

struct Source {
    std::string path;       // as given, or the root as given and the path below it
    std::string outputDir;  // the output folder, or the sub-folder of it that mirrors the tree
    std::string error;      // a tree entry that could not be read: fails without a conversion
};

// Reads the names of a list: the file's bytes split at each newline (or NUL byte), empty names
// dropped. "-" reads standard input. False, with a one-line reason, when it cannot be read.
bool ReadNameList(const std::string& list, bool nulSeparated, std::vector<std::string>* names,
                  std::string* error);

// The sources in order: the FILE arguments, then the names of the lists. With recursive set, a
// name that is a folder stands for the image files of its tree (engine/walk.h), each with its
// mirrored output folder; the output folder itself is never taken as a source, so a second run
// into a folder inside the tree does not convert its own outputs. found is told the count as it
// grows.
std::vector<Source> GatherSources(const std::string& outputDir, bool recursive,
                                  const std::vector<std::string>& names,
                                  const std::function<void(std::size_t)>& found);

// Makes the sub-folders of the output folder as the run reaches them, once each, from any
// thread. Ready returns an empty text when folder exists or was made, else the reason it cannot
// be, the same for every file of that folder.
class OutputFolders {
public:
    explicit OutputFolders(std::string root) : m_root(std::move(root)) {}
    std::string Ready(const std::string& folder);

private:
    std::string m_root;  // exists already: never made here
    std::mutex m_mutex;
    std::map<std::string, std::string> m_known;  // folder -> reason, empty when it exists
};
