/*
 * Maps an image format text to a file extension and to whether its encoder keeps EXIF items, by a
 * linear scan of a fixed table, and builds output paths from a source path, an output folder and a
 * format. Unknown formats fall back to ".jpg" and to no EXIF. ToWidePath converts text in the
 * active code page into a wide-character buffer.
 */
#include <cstring>

#include "engine/convert.h"
#include "platform/base/mbstring.h"

namespace {

struct FormatRow {
    const char* formatText;
    const char* extension;
    bool holdsExif;  // its encoder writes the EXIF items it is given
};

constexpr FormatRow kFormats[] = {
    {"image/jpeg", ".jpg", true}, {"image/bmp", ".bmp", false}, {"image/gif", ".gif", false},
    {"image/png", ".png", true},  {"image/tiff", ".tif", true}, {"image/icon", ".ico", false},
};

// Exact, case-sensitive comparison with _mbscmp; returns nullptr when no row matches, which both
// public lookups turn into their defaults.
const FormatRow* RowFor(const CString& formatText) {
    for (const FormatRow& row : kFormats)
        if (_mbscmp(reinterpret_cast<const unsigned char*>(formatText.GetString()),
                    reinterpret_cast<const unsigned char*>(row.formatText)) == 0)
            return &row;
    return nullptr;
}

}  // namespace

CString ExtensionForFormat(const CString& formatText) {
    const FormatRow* row = RowFor(formatText);
    // An unlisted format such as "image/webp" still yields ".jpg".
    return row ? row->extension : ".jpg";
}

bool FormatHoldsExif(const CString& formatText) {
    const FormatRow* row = RowFor(formatText);
    return row && row->holdsExif;
}

CString FileNamePart(const CString& path) {
    int slash = path.ReverseFind('/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

CString BaseNamePart(const CString& path) {
    CString name = FileNamePart(path);
    int point = name.ReverseFind('.');
    // A name without a dot gives an empty base, so "in/photo" with outputDir "out" becomes
    // "out/.jpg"; "in/x.tar.gz" keeps "x.tar".
    return point < 0 ? CString() : name.Left(point);
}

CString OutputPathFor(const CString& sourcePath, const CString& outputDir,
                      const CString& formatText) {
    // An empty output folder yields an empty path rather than one rooted at "/".
    if (outputDir.IsEmpty()) return CString();
    CString extension = ExtensionForFormat(formatText);
    CString baseName = BaseNamePart(sourcePath);
    return outputDir + '/' + baseName + extension;
}

// The buffer is reset first, so it stays empty on every false return.
bool ToWidePath(const CString& text, std::unique_ptr<WCHAR[]>& buffer) {
    buffer.reset();
    // The byte length plus one takes the terminator along.
    int units = MultiByteToWideChar(CP_ACP, 0, text.GetString(), text.GetLength() + 1, nullptr, 0);
    if (units <= 0) return false;
    auto wide = std::make_unique<WCHAR[]>(static_cast<std::size_t>(units));  // zero-filled
    if (MultiByteToWideChar(CP_ACP, 0, text.GetString(), text.GetLength() + 1, wide.get(), units) <=
        0)
        return false;
    buffer = std::move(wide);
    return true;
}
