// CString: the framework's 8-bit string. It holds any byte; bytes 0x80-0xFF are Persian font
// codes or code-page letters and are never changed by case folding. Positions and counts given
// to Mid, Left, Right, Insert and Delete are clamped into range, never trusted.
#pragma once

#include "platform/framework/tchar.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <utility>

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    // Stops at the first NUL; a null pointer gives an empty string.
    CString(const char* text);  // NOLINT(google-explicit-constructor): used like the framework's
    CString(const unsigned char* text);
    // Keeps exactly `length` bytes, NULs included (a negative length counts as 0).
    CString(const char* text, int length);
    // `ch` repeated `count` times.
    explicit CString(char ch, int count = 1);
    explicit CString(std::string text) : m_str(std::move(text)) {}
    explicit CString(std::string_view text) : m_str(text) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    CString& operator=(const unsigned char* text);
    CString& operator=(char ch);

    // Size and access.
    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // Out-of-range positions read as NUL and SetAt ignores them (the framework asserts there).
    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }
    operator LPCTSTR() const { return m_str.c_str(); }
    LPCTSTR GetString() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    // Direct buffer access. GetBuffer(n) gives room for at least n bytes plus a terminator and
    // keeps the text; ReleaseBuffer(-1) takes the length up to the first NUL (never past the
    // buffer), ReleaseBuffer(n) sets it to n (clamped to the buffer).
    LPTSTR GetBuffer();
    LPTSTR GetBuffer(int minLength);
    LPTSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
    void FreeExtra() { m_str.shrink_to_fit(); }
    void Preallocate(int length);

    // Appending.
    CString& operator+=(const CString& text);
    CString& operator+=(const char* text);
    CString& operator+=(const unsigned char* text);
    CString& operator+=(char ch);
    void Append(const CString& text) { *this += text; }
    void Append(const char* text) { *this += text; }
    void Append(const char* text, int length);
    void AppendChar(char ch) { *this += ch; }

    // Comparison: byte-wise on unsigned bytes. CompareNoCase folds ASCII letters only.
    // Both return -1, 0 or 1.
    int Compare(const char* text) const;
    int Compare(const CString& text) const;
    int CompareNoCase(const char* text) const;
    int CompareNoCase(const CString& text) const;
    int Collate(const char* text) const { return Compare(text); }
    int CollateNoCase(const char* text) const { return CompareNoCase(text); }

    // Parts of the string, clamped like the framework: negative becomes 0, past the end is cut.
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* charSet) const;
    CString SpanExcluding(const char* charSet) const;
    // Next token after `start` separated by any of `tokens`; at the end gives "" and start -1.
    CString Tokenize(const char* tokens, int& start) const;

    // Searching: the index of the match, or -1.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* charSet) const;

    // Changing. Replace and Remove return the number of replacements or removals; Insert and
    // Delete return the new length.
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    // Whitespace is ' ', '\t', '\n', '\v', '\f' and '\r' (never a byte >= 0x80).
    CString& Trim();
    CString& Trim(char target);
    CString& Trim(const char* targets);
    CString& TrimLeft();
    CString& TrimLeft(char target);
    CString& TrimLeft(const char* targets);
    CString& TrimRight();
    CString& TrimRight(char target);
    CString& TrimRight(const char* targets);

    // printf formatting.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

private:
    std::string m_str;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator==(const char* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
bool operator!=(const char* a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator<(const CString& a, const char* b);
bool operator<(const char* a, const CString& b);
bool operator>(const CString& a, const CString& b);
bool operator>(const CString& a, const char* b);
bool operator>(const char* a, const CString& b);
bool operator<=(const CString& a, const CString& b);
bool operator<=(const CString& a, const char* b);
bool operator<=(const char* a, const CString& b);
bool operator>=(const CString& a, const CString& b);
bool operator>=(const CString& a, const char* b);
bool operator>=(const char* a, const CString& b);

typedef CString CStringA;
