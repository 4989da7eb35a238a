// CString: a reference-counted byte string in the system code page, copied on write;
// CStringArray: a growable array of them.
//
// Lengths and indexes are in bytes, as the application's arithmetic expects, but every search
// steps through whole characters of the code page, so the trail byte of a double-byte character
// (0x5C in GBK's 乗) is never taken for the character it happens to equal.
#pragma once

#include <atomic>
#include <cstdarg>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

class CString {
public:
    CString() noexcept = default;
    CString(const char* text);  // null gives the empty string
    CString(const char* text, int length);
    CString(std::string_view text);
    explicit CString(char ch, int repeat = 1);
    CString(const CString& other) noexcept;
    CString(CString&& other) noexcept;
    ~CString();

    CString& operator=(const CString& other) noexcept;
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text);
    CString& operator=(char ch);

    int GetLength() const noexcept;
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    void Empty() noexcept;
    const char* GetString() const noexcept;
    operator const char*() const noexcept { return GetString(); }
    std::string_view View() const noexcept {
        return {GetString(), static_cast<size_t>(GetLength())};
    }

    char GetAt(int index) const;  // index must lie within the string
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch);

    // Comparisons are those of _mbscmp: case-sensitive, by characters of the code page.
    int Compare(const char* other) const;
    // Case-insensitive for the ASCII letters; other characters compare as in Compare.
    int CompareNoCase(const char* other) const;

    // Byte index of the first (last) whole character equal to ch, or of the first occurrence of
    // sub that starts on a character boundary; -1 when there is none. A start inside a character
    // begins at the next character.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* charSet) const;

    // Pieces by byte counts, clamped to the string as the framework does.
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    // White space is the single-byte space, tab, newline, vertical tab, form feed and return.
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(char target);
    CString& TrimLeft(char target);
    CString& TrimRight(char target);
    CString& Trim(const char* targets);
    CString& TrimLeft(const char* targets);
    CString& TrimRight(const char* targets);

    // ASCII letters only; bytes of multibyte characters are left alone.
    CString& MakeUpper();
    CString& MakeLower();

    int Replace(char oldChar, char newChar);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Append(const char* text, int length);

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    // Direct access for C interfaces that fill a buffer: GetBuffer gives room for at least
    // minLength bytes plus a terminator; ReleaseBuffer fixes the length (by strlen when -1).
    char* GetBuffer(int minLength);
    char* GetBuffer() { return GetBuffer(0); }
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const char* b);
    friend CString operator+(const char* a, const CString& b);
    friend CString operator+(const CString& a, char b);
    friend CString operator+(char a, const CString& b);

    friend bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
    friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
    friend bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
    friend bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
    friend bool operator<(const char* a, const CString& b) { return b.Compare(a) > 0; }
    friend bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
    friend bool operator>(const CString& a, const char* b) { return a.Compare(b) > 0; }
    friend bool operator>(const char* a, const CString& b) { return b.Compare(a) < 0; }
    friend bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
    friend bool operator<=(const CString& a, const char* b) { return a.Compare(b) <= 0; }
    friend bool operator<=(const char* a, const CString& b) { return b.Compare(a) >= 0; }
    friend bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
    friend bool operator>=(const CString& a, const char* b) { return a.Compare(b) >= 0; }
    friend bool operator>=(const char* a, const CString& b) { return b.Compare(a) <= 0; }

private:
    struct Rep;
    void Assign(std::string_view text);
    void Splice(int index, int eraseCount, std::string_view insert);
    Rep* Unique();  // makes this string the only owner of its bytes (allocating if empty)
    void Release() noexcept;

    Rep* m_rep = nullptr;  // null is the empty string
};

class CStringArray {
public:
    INT_PTR GetSize() const noexcept { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const noexcept { return GetSize(); }
    INT_PTR GetUpperBound() const noexcept { return GetSize() - 1; }
    bool IsEmpty() const noexcept { return m_items.empty(); }
    void SetSize(INT_PTR newSize);

    const CString& GetAt(INT_PTR index) const;
    CString& ElementAt(INT_PTR index);
    void SetAt(INT_PTR index, const CString& text);
    const CString& operator[](INT_PTR index) const { return GetAt(index); }
    CString& operator[](INT_PTR index) { return ElementAt(index); }

    INT_PTR Add(const CString& text);           // returns the new element's index
    INT_PTR Append(const CStringArray& other);  // returns the index of the first appended
    void Copy(const CStringArray& other) { m_items = other.m_items; }
    void InsertAt(INT_PTR index, const CString& text, INT_PTR count = 1);
    void RemoveAt(INT_PTR index, INT_PTR count = 1);
    void RemoveAll() noexcept { m_items.clear(); }

private:
    std::vector<CString> m_items;
};
