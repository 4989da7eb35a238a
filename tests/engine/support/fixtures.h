// Fixtures for the conversion tests: folders, pictures made by independent tools, read-backs.
#pragma once

#include <string>

namespace fixtures {

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string Quote(const std::string& text);  // for the shell
// Runs a shell command; returns its exit status and puts its standard output into *out.
int Run(const std::string& command, std::string* out = nullptr);
bool HaveTool(const char* name);

// A camera-like JPEG made by ImageMagick and tagged by exiftool: Make, Model, DateTimeOriginal,
// ExifImageWidth/Height, Orientation and GPS.
bool MakeCameraJpeg(const std::string& path, int width, int height);
// Any picture ImageMagick can make, by its output extension (png, bmp, gif, tif...).
bool MakePicture(const std::string& path, int width, int height);

std::string Identify(const std::string& path);                         // "WIDTHxHEIGHT FORMAT"
std::string ExifTag(const std::string& path, const std::string& tag);  // exiftool -s3 -n
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Starts the imaging service once for the process, with LC_CTYPE made UTF-8.
void StartImaging();

}  // namespace fixtures
