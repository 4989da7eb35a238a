/*
 * Helpers for the engine tests that build inputs and read results through outside tools run by the
 * shell. They provide a temporary folder that removes itself, shell quoting, a command runner,
 * pictures drawn by ImageMagick and tagged by exiftool, and read-backs through identify and
 * exiftool. Each command built here passes its path through Quote. Run's exit status is the
 * success test for picture making and for Identify, while ExifTag ignores it. StartImaging sets up
 * the code page and GDI+ inside a call_once, so repeated calls from many tests do the work only
 * once.
 */
#include "tests/engine/support/fixtures.h"

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/base/mbstring.h"
#include "platform/imaging/imaging.h"

namespace fixtures {

// mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. On failure the
// path stays empty and the destructor removes nothing.
TempDir::TempDir() {
    char pattern[] = "/tmp/pictavo-engine-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

// Wraps the text in single quotes, and each ' inside becomes '\'' (close, escaped quote, reopen).
// For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The output is read to the end before pclose, and *out is filled even when the status is
// non-zero. The result is -1 when popen fails or the command did not exit normally.
int Run(const std::string& command, std::string* out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// command -v exits 0 only when the shell finds the name.
bool HaveTool(const char* name) {
    return Run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// The real ImageMagick, not a wrapper that may stand before it on the PATH.
static std::string Convert() {
    return std::filesystem::exists("/usr/bin/convert-im6.q16") ? "/usr/bin/convert-im6.q16"
                                                               : "convert";
}

// The rectangle spans from a quarter to a half of each side; for 64x48 that is 16,12 to 32,24.
bool MakePicture(const std::string& path, int width, int height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A gradient with a drawn rectangle: smooth areas and edges, like a photo's content.
    return Run(Convert() + " -size " + size +
               " gradient:'#c04020-#2060d0' -fill '#f0e040' -draw 'rectangle " +
               std::to_string(width / 4) + "," + std::to_string(height / 4) + " " +
               std::to_string(width / 2) + "," + std::to_string(height / 2) + "' " + Quote(path) +
               " 2>/dev/null") == 0;
}

bool MakeCameraJpeg(const std::string& path, int width, int height) {
    if (!MakePicture(path, width, height)) return false;
    return Run("exiftool -q -overwrite_original -Make=Pictavo -Model='Test Camera 1' "
               "-DateTimeOriginal='2021:06:15 10:20:30' -ExifImageWidth=" +
               std::to_string(width) + " -ExifImageHeight=" + std::to_string(height) +
               " -Orientation#=6 -GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 "
               "-GPSLongitudeRef=E -ExposureTime=0.01 -FNumber=2.8 -ISO=200 " +
               Quote(path) + " >/dev/null 2>&1") == 0;
}

// Only the first line is kept, for files with several frames. The pipeline's status is head's, so
// an unreadable file shows up as empty output rather than a non-zero status.
std::string Identify(const std::string& path) {
    std::string out;
    if (Run("identify -format '%wx%h %m\\n' " + Quote(path) + " 2>/dev/null | head -n 1", &out) !=
        0)
        return "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A missing tag, or a failing run, gives an empty string.
std::string ExifTag(const std::string& path, const std::string& tag) {
    std::string out;
    Run("exiftool -s3 -n -" + tag + " " + Quote(path) + " 2>/dev/null", &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A missing file reads as an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The GdiplusStartup status and token are not kept, and nothing here shuts GDI+ down.
void StartImaging() {
    static std::once_flag once;
    std::call_once(once, [] {
        InitSystemCodePage();
        ULONG_PTR token = 0;
        GdiplusStartupInput input;
        GdiplusStartupOutput output{};
        GdiplusStartup(&token, &input, &output);
    });
}

}  // namespace fixtures
