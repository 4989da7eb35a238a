/*
 * Converts the path one UTF-16 unit at a time through wcrtomb with a shared shift state: surrogate
 * pairs are joined first, U+DC80..U+DCFF return their raw byte, and any other lone surrogate,
 * unencodable character or empty result gives nullopt.
 */
#include "path.h"

#include <climits>
#include <cwchar>

namespace pictavo::imaging {

std::optional<std::string> WidePathToNative(const char16_t* path) {
    if (!path) return std::nullopt;
    std::string out;
    std::mbstate_t state{};
    char buf[MB_LEN_MAX];
    for (const char16_t* p = path; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char32_t low = p[1];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // A high surrogate at the end meets the terminating 0 in p[1] and fails the test
            // above; 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // A byte that the locale could not decode, carried through unchanged.
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(c), &state);
        if (n == static_cast<std::size_t>(-1)) return std::nullopt;
        out.append(buf, n);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace pictavo::imaging
