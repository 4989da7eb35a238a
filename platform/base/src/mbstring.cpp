/*
 * Supplies the multibyte-string and code-page calls the application is written against, on top of
 * the C library's LC_CTYPE locale. InitSystemCodePage moves LC_CTYPE to a UTF-8 codeset when the
 * environment's is not one. The search and counting routines step through text with MbCharLength,
 * which counts each undecodable byte as a one-byte character, so every walk advances.
 * MultiByteToWideChar carries undecodable bytes as the units 0xDC80 to 0xDCFF, and
 * WideCharToMultiByte turns those units back into the same bytes.
 */
#include "platform/base/mbstring.h"

#include <langinfo.h>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

bool IsUtf8CodeSet() {
    const char* codeSet = nl_langinfo(CODESET);
    return codeSet && (std::strcmp(codeSet, "UTF-8") == 0 || std::strcmp(codeSet, "utf8") == 0);
}

// The character at text as one number: its bytes, lead byte highest, as _mbschr expects them.
unsigned int CharValue(const unsigned char* text, std::size_t length) {
    unsigned int value = 0;
    for (std::size_t i = 0; i < length; ++i) value = value << 8 | text[i];
    return value;
}

// Walks text up to its NUL, comparing each character's CharValue with c. Without last it returns
// the first match; with last it keeps the latest one. Example: UTF-8 "aéa" with c = 0xC3A9 (the
// two bytes of é) gives text + 1. No character's value is 0, so c = 0 reaches the terminator and
// returns it.
const unsigned char* FindCharPtr(const unsigned char* text, unsigned int c, bool last) {
    std::size_t remaining = std::strlen(reinterpret_cast<const char*>(text));
    const unsigned char* found = nullptr;
    while (remaining > 0) {
        std::size_t n = MbCharLength(reinterpret_cast<const char*>(text), remaining);
        if (CharValue(text, n) == c) {
            found = text;
            if (!last) return found;
        }
        text += n;
        remaining -= n;
    }
    return c == 0 ? text : found;  // the terminator is part of the string for these functions
}

// Writes unit only while there is room but always counts it, so with out null the final count is
// the size a buffer needs; a full buffer sets overflow instead.
void AppendUnit(WCHAR* out, int capacity, int& count, bool& overflow, char32_t unit) {
    if (out && count >= capacity)
        overflow = true;
    else if (out)
        out[count] = static_cast<WCHAR>(unit);
    ++count;
}

}  // namespace

// The empty name takes LC_CTYPE from the environment, and C.UTF-8 is tried only when that codeset
// is not UTF-8. Returns the codeset then in force, which is still the environment's if C.UTF-8
// could not be set.
const char* InitSystemCodePage() {
    std::setlocale(LC_CTYPE, "");
    if (!IsUtf8CodeSet()) std::setlocale(LC_CTYPE, "C.UTF-8");
    return nl_langinfo(CODESET);
}

std::size_t MbCharLength(const char* text, std::size_t length) {
    if (length == 0) return 0;
    // Every code page a Linux locale may use is ASCII-compatible: a byte below 0x80 that
    // starts a character is that character.
    if (static_cast<unsigned char>(*text) < 0x80) return 1;
    // Each call starts from a fresh shift state. An invalid, truncated or null result counts as
    // one byte, so a caller's loop moves on whenever length is above 0.
    std::mbstate_t state{};
    std::size_t n = std::mbrlen(text, length, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) return 1;
    return n;
}

// Returns the byte offset of the first ch at or after start, or -1. Only one-byte characters are
// compared, so a trail byte equal to ch is stepped over, and a negative start searches from the
// beginning.
int MbFindChar(std::string_view text, char ch, int start) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = MbCharLength(text.data() + pos, text.size() - pos);
        if (static_cast<int>(pos) >= start && n == 1 && text[pos] == ch)
            return static_cast<int>(pos);
        pos += n;
    }
    return -1;
}

int MbReverseFindChar(std::string_view text, char ch) {
    int found = -1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = MbCharLength(text.data() + pos, text.size() - pos);
        if (n == 1 && text[pos] == ch) found = static_cast<int>(pos);
        pos += n;
    }
    return found;
}

// Tries sub only at character boundaries at or after start, including the end of text, because the
// match test comes before the end check. Example: text "abc", empty sub and start 3 gives 3.
int MbFindText(std::string_view text, std::string_view sub, int start) {
    if (start < 0) start = 0;
    std::size_t pos = 0;
    while (true) {
        if (static_cast<int>(pos) >= start && text.substr(pos, sub.size()) == sub)
            return static_cast<int>(pos);
        if (pos >= text.size()) return -1;
        pos += MbCharLength(text.data() + pos, text.size() - pos);
    }
}

int _mbscmp(const unsigned char* a, const unsigned char* b) {
    // Comparing characters by their bytes, lead byte first, orders them exactly as comparing
    // the unsigned byte sequences does, in UTF-8 and in the double-byte code pages alike.
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

const unsigned char* _mbschr(const unsigned char* text, unsigned int c) {
    return FindCharPtr(text, c, false);
}

const unsigned char* _mbsrchr(const unsigned char* text, unsigned int c) {
    return FindCharPtr(text, c, true);
}

const unsigned char* _mbsstr(const unsigned char* text, const unsigned char* sub) {
    std::string_view haystack(reinterpret_cast<const char*>(text));
    int found = MbFindText(haystack, reinterpret_cast<const char*>(sub));
    return found < 0 ? nullptr : text + found;
}

// At the terminator a length of 1 is passed, so the NUL counts as a one-byte character and the
// result points one past it.
const unsigned char* _mbsinc(const unsigned char* text) {
    const char* p = reinterpret_cast<const char*>(text);
    return text + MbCharLength(p, std::strlen(p) == 0 ? 1 : std::strlen(p));
}

std::size_t _mbslen(const unsigned char* text) {
    const char* p = reinterpret_cast<const char*>(text);
    std::size_t remaining = std::strlen(p);
    std::size_t count = 0;
    while (remaining > 0) {
        std::size_t n = MbCharLength(p, remaining);
        p += n;
        remaining -= n;
        ++count;
    }
    return count;
}

// A null text gives 0. A value outside int is clamped to INT_MAX or INT_MIN rather than truncated.
int _ttoi(const char* text) {
    if (!text) return 0;
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

double _tcstod(const char* text, char** end) {
    return std::strtod(text ? text : "", end);
}

// Only CP_ACP is converted, through the current LC_CTYPE. A multiByteLength of -1 includes the NUL
// in the input and in the count. With wideLength 0 only the needed count is returned; a buffer
// that proves too small gives 0 after the units that fit were written.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte, int multiByteLength,
                        WCHAR* wide, int wideLength) {
    if (codePage != CP_ACP || !multiByte || multiByteLength == 0 || multiByteLength < -1 ||
        wideLength < 0 || (wideLength > 0 && !wide))
        return 0;
    std::size_t length = multiByteLength == -1 ? std::strlen(multiByte) + 1
                                               : static_cast<std::size_t>(multiByteLength);
    if (length > INT_MAX) return 0;  // the count could not be told
    WCHAR* out = wideLength > 0 ? wide : nullptr;
    int count = 0;
    bool overflow = false;
    std::size_t pos = 0;
    while (pos < length) {
        unsigned char byte = static_cast<unsigned char>(multiByte[pos]);
        if (byte < 0x80) {
            AppendUnit(out, wideLength, count, overflow, byte);
            ++pos;
            continue;
        }
        std::mbstate_t state{};
        wchar_t wc = 0;
        std::size_t n = std::mbrtowc(&wc, multiByte + pos, length - pos, &state);
        char32_t cp = static_cast<char32_t>(wc);
        bool valid = n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2) &&
                     n != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!valid) {
            if (flags & MB_ERR_INVALID_CHARS) return 0;
            // An undecodable byte b becomes the lone unit 0xDC00 + b, so 0xFF becomes 0xDCFF.
            AppendUnit(out, wideLength, count, overflow, 0xDC00 + byte);
            ++pos;
            continue;
        }
        // Above U+FFFF a pair is written. For U+1F600, subtracting 0x10000 leaves 0xF600, giving
        // 0xD800 + 0x3D and 0xDC00 + 0x200, that is D83D DE00.
        if (cp >= 0x10000) {
            AppendUnit(out, wideLength, count, overflow, 0xD800 + ((cp - 0x10000) >> 10));
            AppendUnit(out, wideLength, count, overflow, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            AppendUnit(out, wideLength, count, overflow, cp);
        }
        pos += n;
    }
    return overflow ? 0 : count;
}

// Follows the same CP_ACP, length and buffer rules as MultiByteToWideChar. Unencodable characters
// and lone surrogates become defaultChar, or "?" when it is null, and *usedDefaultChar tells
// whether that happened.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideLength,
                        char* multiByte, int multiByteLength, const char* defaultChar,
                        BOOL* usedDefaultChar) {
    if (codePage != CP_ACP || !wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
        (multiByteLength > 0 && !multiByte))
        return 0;
    std::size_t length = 0;
    if (wideLength == -1) {
        while (wide[length] != 0) ++length;
        ++length;
    } else {
        length = static_cast<std::size_t>(wideLength);
    }
    if (length > INT_MAX / MB_LEN_MAX) return 0;
    std::string_view fallback = defaultChar ? std::string_view(defaultChar) : std::string_view("?");
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    char* out = multiByteLength > 0 ? multiByte : nullptr;
    int count = 0;
    bool overflow = false;
    auto put = [&](const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (out && count >= multiByteLength)
                overflow = true;
            else if (out)
                out[count] = bytes[i];
            ++count;
        }
    };
    auto putDefault = [&] {
        put(fallback.data(), fallback.size());
        if (usedDefaultChar) *usedDefaultChar = TRUE;
    };
    for (std::size_t i = 0; i < length; ++i) {
        char32_t unit = wide[i];
        // A high surrogate followed by a low one is joined first: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600. Only a lone unit from 0xDC80 to 0xDCFF is taken as an escaped
        // byte, and any other lone surrogate gets the default.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            // A byte that was undecodable on the way in. Only bytes from 0x80 up travel this
            // way, so an escaped '/' or NUL can never be smuggled into a path.
            char byte = static_cast<char>(unit - 0xDC00);
            put(&byte, 1);
            continue;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            putDefault();
            continue;
        }
        if (unit < 0x80) {
            char byte = static_cast<char>(unit);
            put(&byte, 1);
            continue;
        }
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(unit), &state);
        if (n == static_cast<std::size_t>(-1))
            putDefault();
        else
            put(bytes, n);
    }
    (void)flags;
    return overflow ? 0 : count;
}
