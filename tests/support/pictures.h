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

std::string Identify(const std::string& path);                         // "WIDTHxHEIGHT FORMAT"
std::string ExifTag(const std::string& path, const std::string& tag);  // exiftool -s3 -n

}  // namespace test_support
