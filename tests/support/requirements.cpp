/*
 * Checks whether the machine has what a test needs and returns the reason as text when it does
 * not, for PICTAVO_REQUIRE to skip or fail with. A tool counts only when it is listed in kTools,
 * and it is searched for along PATH the way the shell searches. The corpora are checked by looking
 * at directories under compile-time paths. InCi reads the CI environment variable.
 */
#include "tests/support/requirements.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Pairs a program name with the package that the missing-tool message names.
struct ToolPackage {
    std::string_view tool;
    std::string_view package;
};

// Every program the tests run, with the Debian package scripts/setup.sh installs it from.
constexpr ToolPackage kTools[] = {
    {"exiftool", "libimage-exiftool-perl"},
    {"identify", "imagemagick"},
    {"convert", "imagemagick"},
    {"script", "bsdutils"},
    {"setpriv", "util-linux"},
    {"tiffinfo", "libtiff-tools"},
};

// Searched the way the shell that runs the tests' commands searches.
bool OnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes empty, which is searched as one entry: the current folder.
    std::string_view dirs = path ? path : "";
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty entry means the current folder, so "/bin::/usr/bin" searches /bin, then ".",
        // then /usr/bin.
        if (dir.empty()) dir = ".";
        const fs::path candidate = fs::path(dir) / name;
        std::error_code ec;
        // The file must be a regular file that this process may execute; an error from the check
        // counts as not found.
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        // Returning at npos keeps colon + 1 below from wrapping around.
        if (colon == std::string_view::npos) return false;
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace

bool InCi() {
    const char* ci = std::getenv("CI");
    if (!ci || !*ci) return false;
    const std::string value = ci;
    // Any other non-empty value counts as CI, such as "1", "true" or even "False", because the
    // comparison is case-sensitive.
    return value != "false" && value != "0";
}

// Only a name that is in the table can report nullopt.
std::optional<std::string> MissingTool(std::string_view name) {
    for (const ToolPackage& t : kTools) {
        if (t.tool != name) continue;
        if (OnPath(name)) return std::nullopt;
        return std::string(name) + " is not installed (package " + std::string(t.package) +
               ", scripts/setup.sh installs it)";
    }
    // A tool missing from the table could not say which package brings it: a fault of the test.
    ADD_FAILURE() << name << " is not in the test support's table of tools and packages";
    // An unknown name both records a failure and returns a reason, so the requirement macro still
    // stops the test.
    return std::string(name) + " is not a known tool";
}

fs::path CorporaRoot() {
    return fs::path(PICTAVO_CORPORA_DIR) / "root";
}

std::optional<std::string> MissingCorpora() {
    std::error_code ec;
    // A missing folder, an empty one and a failed check all count as missing, since errors go into
    // ec and read as false.
    if (fs::is_directory(CorporaRoot(), ec) && !fs::is_empty(CorporaRoot(), ec))
        return std::nullopt;
    return "the test corpora are not unpacked in " + CorporaRoot().string() +
           " (tests/corpora/fetch.sh unpacks them; scripts/test.sh runs it)";
}

fs::path PhotoCorpus() {
    return fs::path(PICTAVO_PHOTO_CORPUS_DIR);
}

std::optional<std::string> MissingPhotoCorpus() {
    std::error_code ec;
    // Only the jpeg12 subfolder is looked for.
    if (fs::is_directory(PhotoCorpus() / "jpeg12", ec)) return std::nullopt;
    return "the photo corpus is not in " + PhotoCorpus().string() +
           " (bench/make-corpus.sh makes it; scripts/test.sh runs that once)";
}

}  // namespace test_support
