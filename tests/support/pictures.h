// Pictures made and read back by independent tools (ImageMagick, exiftool), for the tests that
// convert whole files. Tests using them require the tools first (REQUIRE_TOOL).
#pragma once

#include <string>

namespace test_support {

// Any picture ImageMagick can make, by its output extension (png, bmp, gif, tif...).
bool MakePicture(const std::string& path, int width, int height);
// A camera-like JPEG made by ImageMagick and tagged by exiftool: Make, Model, DateTimeOriginal,
// ExifImageWidth/Height, Orientation and GPS.
bool MakeCameraJpeg(const std::string& path, int width, int height);

// A picture as ImageMagick reads it after options (such as "-auto-orient"): its size and its
// pixels as 8-bit RGB, rows top down. False when ImageMagick cannot read it.
struct RgbPicture {
    int width = 0, height = 0;
    std::string rgb;  // 3 bytes a pixel
    // The pixel at (x, y) as 0xRRGGBB.
    unsigned At(int x, int y) const;
};
bool ReadRgb(const std::string& path, const std::string& options, RgbPicture& out);

std::string Identify(const std::string& path);                         // "WIDTHxHEIGHT FORMAT"
std::string ExifTag(const std::string& path, const std::string& tag);  // exiftool -s3 -n

}  // namespace test_support
