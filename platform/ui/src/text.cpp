/*
 * Converts between the program's code page and Qt's UTF-16 with two passes of MultiByteToWideChar
 * or WideCharToMultiByte, the first measuring the output and the second filling a buffer of that
 * size; StripPrefix handles '&' mnemonics.
 */
#include "platform/ui/src/text.h"

#include <vector>

#include "platform/base/mbstring.h"

QString ToQt(const char* text, int length) {
    if (!text || length <= 0) return {};
    // The null buffer only measures; a zero or failing count yields an empty string.
    const int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (units <= 0) return {};
    std::vector<WCHAR> wide(static_cast<size_t>(units));
    const int written = MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), units);
    // A failing second pass gives an empty string rather than unfilled units.
    return QString(reinterpret_cast<const QChar*>(wide.data()), written > 0 ? written : 0);
}

QString ToQt(const char* text) {
    if (!text) return {};
    return ToQt(text, static_cast<int>(std::char_traits<char>::length(text)));
}

CString FromQt(const QString& text) {
    if (text.isEmpty()) return {};
    const auto* wide = reinterpret_cast<const WCHAR*>(text.utf16());
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    CString result;
    char* buffer = result.GetBufferSetLength(bytes);
    const int written =
        WideCharToMultiByte(CP_ACP, 0, wide, length, buffer, bytes, nullptr, nullptr);
    // The length is set to the bytes actually written, not to the measured size.
    result.ReleaseBuffer(written > 0 ? written : 0);
    return result;
}

QString StripPrefix(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // A '&' is dropped and the next character kept as is, so "&&" gives "&"; a trailing
            // lone '&' vanishes.
            if (i + 1 < text.size()) out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}
