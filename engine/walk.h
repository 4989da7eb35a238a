// The image files of a folder tree, for a folder given to pictavo-convert -r or dropped on the
// window. No Qt: callers on the window side run it off the window thread.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

// One image file found, or one file or folder that could not be read.
struct ImageTreeEntry {
    std::string path;          // the root as given, then '/' and relativePath (file system bytes)
    std::string relativePath;  // below the root, parts joined by '/'; empty for the root itself
    std::string error;         // empty for an image file; otherwise why this could not be read
};

// Walks the tree under root depth first: the entries of each folder in byte order of their
// names, a sub-folder's content at the place of its name. Calls found for each image file,
// recognised by its first bytes as loading recognises it (the name does not matter), and for
// each entry that could not be read (a folder that cannot be listed, a file that cannot be
// opened, a broken symbolic link), so that nothing is dropped unnoticed. Names starting with
// '.' are skipped below the root; symbolic links are followed, and each folder is listed once
// only, under the first name the walk reaches it by, so a link back up the tree ends there.
// Devices, pipes and sockets are skipped unopened. Names are bytes: any name travels unchanged.
// A root that is not a folder is one entry with an error.
// Stops early, between two entries, when found returns false or stop is requested; returns
// false then, true when the whole tree was walked.
bool WalkImageTree(const std::string& root, const std::function<bool(const ImageTreeEntry&)>& found,
                   std::stop_token stop = {});

// Every entry WalkImageTree finds, in its order; what was found before a stop when stopped.
std::vector<ImageTreeEntry> ListImageTree(const std::string& root, std::stop_token stop = {});
