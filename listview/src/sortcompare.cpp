// The comparisons run for every pair the sort looks at, on texts parsed afresh each time, so they
// work on views and stack buffers: a comparison allocates only for texts longer than a file path.
#include "listview/sortcompare.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/mbstring.h"
#include "platform/ui/ole.h"

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsCSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsCSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A NUL-terminated copy of a view, on the stack when it is short.
class Terminated {
public:
    explicit Terminated(std::string_view text) {
        if (text.size() < sizeof m_small) {
            text.copy(m_small, text.size());
            m_small[text.size()] = '\0';
            m_text = m_small;
        } else {
            m_large.assign(text);
            m_text = m_large.c_str();
        }
    }
    const char* c_str() const { return m_text; }

private:
    char m_small[512];
    std::string m_large;
    const char* m_text;
};

bool ParseDate(std::string_view text, DATE* date) {
    if (text.empty()) return false;
    WCHAR small[512];
    std::vector<WCHAR> large;
    WCHAR* wide = small;
    // Each byte gives at most one UTF-16 unit; one more for the terminator.
    const size_t needed = text.size() + 1;
    if (needed > std::size(small)) {
        large.resize(needed);
        wide = large.data();
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           wide, static_cast<int>(needed));
    if (length <= 0) return false;  // a text that cannot be converted is no date
    wide[length] = 0;
    return VarDateFromStr(wide, LOCALE_USER_DEFAULT, 0, date) == S_OK;
}

// An automation date before 30 December 1899 counts its fraction forward from the day: -1.25 is
// six o'clock on 29 December, later than -1.0, and compares as -0.75.
double PointInTime(DATE date) {
    return date < 0 ? 2 * std::ceil(date) - date : date;
}

template <typename T>
int Order(T x, T y) {
    return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

bool IsNumber(std::string_view text) {
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '+') continue;
        if (c == '-' && i == 0 && text.size() >= 2) continue;
        return false;
    }
    return true;
}

bool IsDate(std::string_view text) {
    DATE date = 0;
    return ParseDate(text, &date);
}

int CompareNumbers(std::string_view x, std::string_view y) {
    const double a = std::strtod(Terminated(x).c_str(), nullptr);
    const double b = std::strtod(Terminated(y).c_str(), nullptr);
    return Order(a, b);
}

int CompareDates(std::string_view x, std::string_view y) {
    DATE a = 0, b = 0;
    if (!ParseDate(x, &a) || !ParseDate(y, &b)) return CompareTexts(x, y);
    return Order(PointInTime(a), PointInTime(b));
}

int CompareTexts(std::string_view x, std::string_view y) {
    const int r = _mbscmp(reinterpret_cast<const unsigned char*>(Terminated(x).c_str()),
                          reinterpret_cast<const unsigned char*>(Terminated(y).c_str()));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareSortTexts(std::string_view a, std::string_view b, bool ascending) {
    a = Trimmed(a);
    b = Trimmed(b);
    int (*compare)(std::string_view, std::string_view) = CompareTexts;
    if (a.empty() || b.empty())
        compare = CompareTexts;
    else if (IsNumber(a))
        compare = CompareNumbers;
    else if (IsDate(a))
        compare = CompareDates;
    return ascending ? compare(a, b) : compare(b, a);
}
