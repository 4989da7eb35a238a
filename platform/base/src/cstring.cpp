/*
 * Implements the copy-on-write CString and its array on top of a shared Rep that holds a byte
 * string and an atomic reference count. Copies share one Rep. Every method that changes bytes
 * either goes through Unique, which gives this string a Rep of its own, or builds a new
 * std::string and hands it to Assign, which swaps in a fresh Rep. A null Rep stands for the empty
 * string, and Release drops one reference, deleting the Rep along with its last owner. Searches,
 * trims and case changes walk the text one code-page character at a time through MbCharLength, so
 * they never act on a lone trail byte.
 */
#include "platform/base/cstring.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/base/mbstring.h"

// Shared storage of one or more CStrings. The bytes are only written while refs is 1.
struct CString::Rep {
    // Starts at 1 for the string that allocates it; copies add one, Release takes one away.
    std::atomic<int> refs{1};
    std::string text;
};

namespace {

bool IsTrimSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Clamps count into [0, limit]: ClampCount(-3, 6) is 0, ClampCount(10, 6) is 6.
int ClampCount(int count, int limit) {
    return count < 0 ? 0 : (count > limit ? limit : count);
}

// Null counts as length 0. Lengths are kept in int, so text longer than INT32_MAX bytes throws
// instead of wrapping.
int Length(const char* text) {
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("CString: text too long");
    return static_cast<int>(n);
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Calls f(position, length) for every character of text, front to back.
template <class F>
void ForEachChar(std::string_view text, F f) {
    // pos always advances by at least 1, because MbCharLength gives 1 for an undecodable byte, so
    // the loop ends even on invalid text.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = MbCharLength(text.data() + pos, text.size() - pos);
        f(pos, n);
        pos += n;
    }
}

}  // namespace

CString::CString(const char* text) {
    Assign(text ? std::string_view(text, Length(text)) : "");
}
// A null text or a length of 0 or less gives the empty string rather than an error.
CString::CString(const char* text, int length) {
    Assign(text && length > 0 ? std::string_view(text, static_cast<std::size_t>(length)) : "");
}
CString::CString(std::string_view text) {
    Assign(text);
}
// A repeat of 0 or less leaves the string empty.
CString::CString(char ch, int repeat) {
    if (repeat > 0) Assign(std::string(static_cast<std::size_t>(repeat), ch));
}
// Sharing only: no bytes are copied until one of the owners writes.
CString::CString(const CString& other) noexcept : m_rep(other.m_rep) {
    if (m_rep) m_rep->refs.fetch_add(1, std::memory_order_relaxed);
}
CString::CString(CString&& other) noexcept : m_rep(other.m_rep) {
    other.m_rep = nullptr;
}
CString::~CString() {
    Release();
}

// The count is raised before Release, so a = a never drops the Rep to zero and deletes it in
// between.
CString& CString::operator=(const CString& other) noexcept {
    if (other.m_rep) other.m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    Release();
    m_rep = other.m_rep;
    return *this;
}
// Without the self-check, a = std::move(a) would release the Rep and then store the pointer it had
// just let go of.
CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        Release();
        m_rep = other.m_rep;
        other.m_rep = nullptr;
    }
    return *this;
}
CString& CString::operator=(const char* text) {
    // text may point into this string's own bytes: copy before letting go of them.
    CString copy(text);
    return *this = std::move(copy);
}
CString& CString::operator=(char ch) {
    return *this = CString(ch);
}

// The decrement is acq_rel so that the thread deleting the Rep sees every write made by earlier
// owners. The increments can be relaxed because whoever adds a reference already holds one.
void CString::Release() noexcept {
    if (m_rep && m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_rep;
    m_rep = nullptr;
}

// Empty text leaves m_rep null instead of keeping an empty Rep.
void CString::Assign(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::length_error("CString: text too long");
    if (text.empty()) {
        Release();
        return;
    }
    // The new Rep is filled before the old one is released, so text may still view this string's
    // own bytes while it is copied.
    Rep* rep = new Rep;
    rep->text.assign(text);
    Release();
    m_rep = rep;
}

// With a count of 1 this string is the only owner and may write in place. Otherwise it copies the
// bytes into a Rep of its own and drops its share of the old one.
CString::Rep* CString::Unique() {
    if (!m_rep) {
        m_rep = new Rep;
    } else if (m_rep->refs.load(std::memory_order_acquire) != 1) {
        Rep* rep = new Rep;
        rep->text = m_rep->text;
        Release();
        m_rep = rep;
    }
    return m_rep;
}

int CString::GetLength() const noexcept {
    return m_rep ? static_cast<int>(m_rep->text.size()) : 0;
}
void CString::Empty() noexcept {
    Release();
}
const char* CString::GetString() const noexcept {
    return m_rep ? m_rep->text.c_str() : "";
}

// Any index throws on the empty string, so m_rep is non-null when the byte is read.
char CString::GetAt(int index) const {
    if (index < 0 || index >= GetLength()) throw std::out_of_range("CString::GetAt");
    return m_rep->text[static_cast<std::size_t>(index)];
}
void CString::SetAt(int index, char ch) {
    if (index < 0 || index >= GetLength()) throw std::out_of_range("CString::SetAt");
    Unique()->text[static_cast<std::size_t>(index)] = ch;
}

// A null other compares as the empty string.
int CString::Compare(const char* other) const {
    return _mbscmp(reinterpret_cast<const unsigned char*>(GetString()),
                   reinterpret_cast<const unsigned char*>(other ? other : ""));
}

// Works on lowered copies, so neither this string nor other changes: "Ab" and "aB" both become
// "ab" and compare equal.
int CString::CompareNoCase(const char* other) const {
    std::string a(View()), b(other ? other : "");
    // Lower only single-byte characters, so trail bytes in the letter range stay as they are.
    for (std::string* s : {&a, &b})
        ForEachChar(*s, [s](std::size_t pos, std::size_t n) {
            if (n == 1) (*s)[pos] = AsciiLower((*s)[pos]);
        });
    return _mbscmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                   reinterpret_cast<const unsigned char*>(b.c_str()));
}

int CString::Find(char ch, int start) const {
    return MbFindChar(View(), ch, start);
}
int CString::Find(const char* sub, int start) const {
    return MbFindText(View(), sub ? sub : "", start);
}
int CString::ReverseFind(char ch) const {
    return MbReverseFindChar(View(), ch);
}
int CString::FindOneOf(const char* charSet) const {
    if (!charSet) return -1;
    std::string_view set(charSet);
    int found = -1;
    std::string_view text = View();
    std::size_t pos = 0;
    while (found < 0 && pos < text.size()) {
        std::size_t n = MbCharLength(text.data() + pos, text.size() - pos);
        // A character is in the set when its whole byte sequence occurs in charSet, so a
        // double-byte character matches only a double-byte entry of the set.
        if (MbFindText(set, text.substr(pos, n)) >= 0) found = static_cast<int>(pos);
        pos += n;
    }
    return found;
}

CString CString::Left(int count) const {
    return CString(View().substr(0, ClampCount(count, GetLength())));
}
CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}
// With length 6, Mid(2, 10) clamps first to 2 and count to 4, giving bytes 2..5. Mid(-1) starts at
// 0.
CString CString::Mid(int first, int count) const {
    first = ClampCount(first, GetLength());
    count = ClampCount(count, GetLength() - first);
    return CString(View().substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}
// With "abcdef", Right(2) keeps the bytes from index 4: "ef".
CString CString::Right(int count) const {
    count = ClampCount(count, GetLength());
    return CString(View().substr(static_cast<std::size_t>(GetLength() - count)));
}

namespace {

// Byte range [begin, end) that remains after trimming characters for which drop() holds.
template <class Drop>
std::pair<std::size_t, std::size_t> TrimRange(std::string_view text, bool left, bool right,
                                              Drop drop) {
    // begin is the first kept character and end is just past the last kept one. For "  ab " these
    // are 2 and 4; a side that is not trimmed keeps 0 or the full size.
    std::size_t begin = 0, end = 0;
    bool seenKept = false;
    ForEachChar(text, [&](std::size_t pos, std::size_t n) {
        bool dropped = drop(text.substr(pos, n));
        if (!dropped && !seenKept) {
            seenKept = true;
            begin = pos;
        }
        if (!dropped) end = pos + n;
    });
    // When nothing is kept the result is empty whatever the side, so TrimLeft on "   " empties the
    // string too.
    if (!seenKept) return {0, 0};
    return {left ? begin : 0, right ? end : text.size()};
}

}  // namespace

// Expands into the three overloads of one trim side. A target of a single char matches only
// single-byte characters; a set is matched by whole characters, as in FindOneOf.
#define PICTAVO_TRIM(Name, L, R)                                                                  \
    CString& CString::Name() {                                                                    \
        auto [b, e] = TrimRange(                                                                  \
            View(), L, R, [](std::string_view c) { return c.size() == 1 && IsTrimSpace(c[0]); }); \
        Assign(std::string(View().substr(b, e - b)));                                             \
        return *this;                                                                             \
    }                                                                                             \
    CString& CString::Name(char target) {                                                         \
        auto [b, e] = TrimRange(View(), L, R, [target](std::string_view c) {                      \
            return c.size() == 1 && c[0] == target;                                               \
        });                                                                                       \
        Assign(std::string(View().substr(b, e - b)));                                             \
        return *this;                                                                             \
    }                                                                                             \
    CString& CString::Name(const char* targets) {                                                 \
        std::string_view set(targets ? targets : "");                                             \
        auto [b, e] = TrimRange(View(), L, R,                                                     \
                                [set](std::string_view c) { return MbFindText(set, c) >= 0; });   \
        Assign(std::string(View().substr(b, e - b)));                                             \
        return *this;                                                                             \
    }
PICTAVO_TRIM(Trim, true, true)
PICTAVO_TRIM(TrimLeft, true, false)
PICTAVO_TRIM(TrimRight, false, true)
#undef PICTAVO_TRIM

CString& CString::MakeUpper() {
    // Returns before Unique, which would otherwise allocate a Rep for the empty string.
    if (IsEmpty()) return *this;
    std::string& text = Unique()->text;
    ForEachChar(text, [&text](std::size_t pos, std::size_t n) {
        if (n == 1) text[pos] = AsciiUpper(text[pos]);
    });
    return *this;
}
CString& CString::MakeLower() {
    if (IsEmpty()) return *this;
    std::string& text = Unique()->text;
    ForEachChar(text, [&text](std::size_t pos, std::size_t n) {
        if (n == 1) text[pos] = AsciiLower(text[pos]);
    });
    return *this;
}

// The one-character strings reuse the text Replace. A newChar of 0 gives an empty replacement,
// which is how Remove works.
int CString::Replace(char oldChar, char newChar) {
    char from[2] = {oldChar, 0}, to[2] = {newChar, 0};
    return Replace(from, to);
}

int CString::Replace(const char* oldText, const char* newText) {
    std::string_view from(oldText ? oldText : ""), to(newText ? newText : "");
    // An empty pattern would match everywhere without advancing, so it replaces nothing.
    if (from.empty()) return 0;
    std::string result;
    std::string_view text = View();
    int replaced = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Matches are tried only where a character starts, because a non-match advances by a whole
        // character. "a.b.c" with "." to "::" gives "a::b::c" and returns 2.
        if (text.substr(pos, from.size()) == from) {
            result += to;
            pos += from.size();
            ++replaced;
        } else {
            std::size_t n = MbCharLength(text.data() + pos, text.size() - pos);
            result += text.substr(pos, n);
            pos += n;
        }
    }
    // When nothing matched, the string keeps its Rep, shared or not.
    if (replaced > 0) Assign(result);
    return replaced;
}

int CString::Remove(char ch) {
    char from[2] = {ch, 0};
    return Replace(from, "");
}

// Callers clamp index and eraseCount to the string before calling.
void CString::Splice(int index, int eraseCount, std::string_view insert) {
    std::string text(View());
    text.replace(static_cast<std::size_t>(index), static_cast<std::size_t>(eraseCount), insert);
    Assign(text);
}

int CString::Insert(int index, char ch) {
    return Insert(index, CString(ch));
}
int CString::Insert(int index, const char* text) {
    // text may point into this string's own bytes.
    std::string copy(text ? text : "");
    Splice(ClampCount(index, GetLength()), 0, copy);
    return GetLength();
}
// "abcdef".Delete(4, 10) clamps count to 2, leaves "abcd" and returns 4.
int CString::Delete(int index, int count) {
    index = ClampCount(index, GetLength());
    count = ClampCount(count, GetLength() - index);
    if (count > 0) Splice(index, count, "");
    return GetLength();
}

// Formats in two passes: the first measures and the second writes. The first pass uses a va_copy,
// because running vsnprintf consumes the list it is given.
void CString::FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) throw std::invalid_argument("CString::Format: bad format");
    // One extra byte holds the terminator that vsnprintf writes; resize then drops it from the
    // length.
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(needed));
    Assign(text);
}

// va_end must run on the throwing path as well, hence the catch that rethrows.
void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
    CString tail;
    va_list args;
    va_start(args, format);
    try {
        tail.FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    *this += tail;
}

void CString::Append(const char* text, int length) {
    if (!text || length <= 0) return;
    std::string copy(text, static_cast<std::size_t>(length));  // text may be our own bytes
    // Refuses growth beyond INT32_MAX in total, because GetLength returns int.
    if (copy.size() > static_cast<std::size_t>(INT32_MAX - GetLength()))
        throw std::length_error("CString: text too long");
    Unique()->text += copy;
}

CString& CString::operator+=(const CString& other) {
    // Appending to an empty string just shares other's Rep instead of copying its bytes.
    if (IsEmpty()) return *this = other;
    Append(other.GetString(), other.GetLength());
    return *this;
}
CString& CString::operator+=(const char* text) {
    Append(text, Length(text));
    return *this;
}
CString& CString::operator+=(char ch) {
    Append(&ch, 1);
    return *this;
}

// Never shrinks: a minLength below the current length keeps all the bytes. The pointer is valid
// until the next change to the string.
char* CString::GetBuffer(int minLength) {
    std::string& text = Unique()->text;
    if (minLength > 0 && static_cast<std::size_t>(minLength) > text.size())
        text.resize(static_cast<std::size_t>(minLength), '\0');
    return text.data();
}
char* CString::GetBufferSetLength(int length) {
    std::string& text = Unique()->text;
    text.resize(static_cast<std::size_t>(length < 0 ? 0 : length), '\0');
    return text.data();
}
// With -1 the length ends at the first NUL the caller left, which also drops the padding GetBuffer
// added. A larger newLength is capped at the current size.
void CString::ReleaseBuffer(int newLength) {
    if (!m_rep) return;
    std::string& text = Unique()->text;
    std::size_t length = newLength < 0 ? std::strlen(text.c_str())
                                       : std::min(static_cast<std::size_t>(newLength), text.size());
    text.resize(length);
    // An emptied buffer returns to the null Rep used for the empty string.
    if (text.empty()) Release();
}

// Each operator+ starts from a shared copy of its left side, so only the append step allocates.
CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, const char* b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const char* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(char a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

// Growing fills the new slots with empty strings; a negative size throws.
void CStringArray::SetSize(INT_PTR newSize) {
    if (newSize < 0) throw std::invalid_argument("CStringArray::SetSize");
    m_items.resize(static_cast<std::size_t>(newSize));
}
const CString& CStringArray::GetAt(INT_PTR index) const {
    if (index < 0 || index >= GetSize()) throw std::out_of_range("CStringArray::GetAt");
    return m_items[static_cast<std::size_t>(index)];
}
CString& CStringArray::ElementAt(INT_PTR index) {
    if (index < 0 || index >= GetSize()) throw std::out_of_range("CStringArray::ElementAt");
    return m_items[static_cast<std::size_t>(index)];
}
void CStringArray::SetAt(INT_PTR index, const CString& text) {
    ElementAt(index) = text;
}
INT_PTR CStringArray::Add(const CString& text) {
    m_items.push_back(text);
    return GetSize() - 1;
}
INT_PTR CStringArray::Append(const CStringArray& other) {
    INT_PTR first = GetSize();
    std::vector<CString> copy(other.m_items);  // other may be this array
    m_items.insert(m_items.end(), copy.begin(), copy.end());
    return first;
}
// When inserting at 5 into an array of 3, slots 3 and 4 are first filled with empty strings. text
// is copied first because it may be an element that the insert moves.
void CStringArray::InsertAt(INT_PTR index, const CString& text, INT_PTR count) {
    if (count <= 0) return;
    if (index < 0) throw std::out_of_range("CStringArray::InsertAt");
    // Like the framework, inserting past the end grows the array first.
    if (index > GetSize()) SetSize(index);
    CString copy(text);
    m_items.insert(m_items.begin() + index, static_cast<std::size_t>(count), copy);
}
void CStringArray::RemoveAt(INT_PTR index, INT_PTR count) {
    // index may equal the size only with a count of 0. Any range reaching past the end throws
    // rather than being clamped.
    if (index < 0 || count < 0 || index > GetSize() || count > GetSize() - index)
        throw std::out_of_range("CStringArray::RemoveAt");
    m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
}
