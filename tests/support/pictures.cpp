/*
 * Makes test pictures with ImageMagick and exiftool and reads them back with the same tools. Every
 * step goes through Run with the paths passed through Quote. MakeCameraJpeg builds on MakePicture
 * and then rewrites the file's tags in place. ReadRgb asks ImageMagick for a binary PPM on
 * standard output and parses its header. Identify and ExifTag return the tools' one-line answers
 * without trailing newlines, and error output is thrown away throughout.
 */
#include "tests/support/pictures.h"

#include <cstdio>
#include <filesystem>

#include "tests/support/command.h"

namespace test_support {

namespace {

// The real ImageMagick, not a wrapper that may stand before it on the PATH.
std::string Convert() {
    // Uses the versioned binary at its fixed path when it exists, and otherwise whatever convert
    // the shell finds first.
    return std::filesystem::exists("/usr/bin/convert-im6.q16") ? "/usr/bin/convert-im6.q16"
                                                               : "convert";
}

std::string WithoutTrailingNewlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

bool MakePicture(const std::string& path, int width, int height) {
    // For 200x100 the size is "200x100" and the rectangle runs from 50,25 to 100,50.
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
    // -overwrite_original rewrites the file without leaving a backup copy, and Orientation#= sets
    // the numeric value 6 directly instead of a text name.
    return Run("exiftool -q -overwrite_original -Make=Pictavo -Model='Test Camera 1' "
               "-DateTimeOriginal='2021:06:15 10:20:30' -ExifImageWidth=" +
               std::to_string(width) + " -ExifImageHeight=" + std::to_string(height) +
               " -Orientation#=6 -GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 "
               "-GPSLongitudeRef=E -ExposureTime=0.01 -FNumber=2.8 -ISO=200 " +
               Quote(path) + " >/dev/null 2>&1") == 0;
}

unsigned RgbPicture::At(int x, int y) const {
    // The multiplication is done in size_t so that y*width cannot overflow int; for width 4, pixel
    // (1,2) starts at (2*4+1)*3 = 27, and x and y must lie inside the picture.
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    // Each byte is cast to unsigned char first, so values above 127 do not sign-extend into the
    // upper bits.
    return static_cast<unsigned char>(rgb[at]) << 16 |
           static_cast<unsigned char>(rgb[at + 1]) << 8 | static_cast<unsigned char>(rgb[at + 2]);
}

bool ReadRgb(const std::string& path, const std::string& options, RgbPicture& out) {
    std::string ppm;
    if (Run(Convert() + " " + Quote(path) + " " + options + " -depth 8 ppm:- 2>/dev/null", &ppm) !=
        0)
        return false;
    // "P6", width, height, 255, each followed by one white-space byte, then the pixels.
    int consumed = 0;
    // %n is not counted in the return value, so 2 means success; consumed stays 0 when matching
    // stops before "255".
    if (std::sscanf(ppm.c_str(), "P6 %d %d 255%n", &out.width, &out.height, &consumed) != 2 ||
        consumed <= 0 || out.width <= 0 || out.height <= 0)
        return false;
    // The +1 skips the single white-space byte that follows "255", which sscanf left unread.
    out.rgb = ppm.substr(static_cast<std::size_t>(consumed) + 1);
    // A 2x3 picture must leave exactly 18 pixel bytes.
    return out.rgb.size() == static_cast<std::size_t>(out.width) * out.height * 3;
}

std::string Identify(const std::string& path) {
    std::string out;
    // head keeps only the first frame's line, and the pipeline's status is head's, so an
    // unreadable file shows up as empty output.
    if (Run("identify -format '%wx%h %m\\n' " + Quote(path) + " 2>/dev/null | head -n 1", &out) !=
        0)
        return "";
    return WithoutTrailingNewlines(out);
}

std::string ExifTag(const std::string& path, const std::string& tag) {
    std::string out;
    // The exit status is ignored, so a missing tag gives an empty string; -s3 prints the bare
    // value and -n gives numbers instead of formatted text.
    Run("exiftool -s3 -n -" + tag + " " + Quote(path) + " 2>/dev/null", &out);
    return WithoutTrailingNewlines(out);
}

}  // namespace test_support
