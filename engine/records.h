// The records of a conversion and the arithmetic of the output size.
#pragma once

#include "platform/base/cstring.h"

// The user's choice of output size. A unit is 0 for pixels and nonzero for percent of the
// source side. With lockAspect set, a width above 0 drives; otherwise the height drives.
struct SizeSettings {
    int lockAspect = 0;
    int widthUnit = 0;
    int heightUnit = 0;
    int width = 0;
    int height = 0;
};

// Everything the conversion of one file needs; copies only, shared with nobody.
struct ConvertJob {
    int index = 0;       // the file's place in its batch (0, 1, 2, ...); the conversion ignores it
    CString sourcePath;  // full path, system code page
    CString outputDir;   // used as given: no separator added or removed
    CString formatText;  // a MIME type such as "image/jpeg"
    int keepExif = 0;    // nonzero: carry the source's property items over
    SizeSettings size;
};

// Overwrites targetWidth and targetHeight (which the caller preset to the source size) with the
// output size, except when a source side is 0, where they keep the caller's values. Percent sides
// are value x side / 100 in integers, truncated; a proportional side is value / driving side x
// other side in double precision, truncated. A side of 0 or less is a legal result.
// Returns false, with both targets set to 0, when a step would leave the 32-bit signed range:
// such sizes are refused rather than computed with overflow.
bool ComputeTargetSize(int sourceWidth, int sourceHeight, int& targetWidth, int& targetHeight,
                       SizeSettings settings);
