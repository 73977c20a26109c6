/*
 * Implements CString on a single private std::string, so the text may hold any byte, embedded NULs
 * included. File-local helpers turn a null C string into an empty view, fold ASCII case, test
 * whitespace and test set membership; every method that takes a const char* goes through them.
 * Positions and counts are clamped before any indexing. Methods whose input may point into this
 * string's own text copy it first, or build a separate string and swap it in. Formatting runs
 * vsnprintf into a stack buffer and falls back to a heap buffer, and the free operators are built
 * on Compare.
 */
#include "platform/framework/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A null pointer becomes an empty view, so each const char* overload treats null exactly like "".
std::string_view View(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

// Only ASCII A-Z and a-z change; a byte such as 0xC1 passes through unchanged, which keeps Persian
// font codes intact.
char FoldLower(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

char FoldUpper(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// A fixed list of six characters, so the result never depends on the locale and never matches a
// byte at or above 0x80.
bool IsSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// string_view::compare may return any negative or positive value; this narrows it to the -1, 0 or
// 1 that the header promises.
int Sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int CompareBytes(std::string_view a, std::string_view b)
{
    return Sign(a.compare(b));  // char_traits<char>::compare works on unsigned bytes
}

// Bytes are folded and then compared as unsigned. When one string is a prefix of the other, the
// shorter sorts first: "ab" against "ABC" matches on two bytes, then sizes 2 < 3 give -1.
int CompareFolded(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(FoldLower(a[i]));
        auto cb = static_cast<unsigned char>(FoldLower(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// strchr also finds a set's terminating NUL, so without the ch != '\0' test a NUL byte would count
// as a member of every set. A null set matches nothing.
bool InSet(const char* set, char ch)
{
    return ch != '\0' && set && std::strchr(set, ch) != nullptr;
}

}  // namespace

CString::CString(const char* text) : m_str(View(text)) {}

CString::CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}

// The caller must supply at least `length` readable bytes; NULs inside them are kept as text.
CString::CString(const char* text, int length)
{
    if (text && length > 0)
        m_str.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int count)
{
    if (count > 0)
        m_str.assign(static_cast<size_t>(count), ch);
}

CString& CString::operator=(const char* text)
{
    // The text may point into this string itself.
    std::string copy(View(text));
    m_str.swap(copy);
    return *this;
}

CString& CString::operator=(const unsigned char* text)
{
    return *this = reinterpret_cast<const char*>(text);
}

CString& CString::operator=(char ch)
{
    m_str.assign(1, ch);
    return *this;
}

char CString::GetAt(int index) const
{
    if (index < 0 || index >= GetLength())
        return '\0';
    return m_str[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch)
{
    if (index >= 0 && index < GetLength())
        m_str[static_cast<size_t>(index)] = ch;
}

// The non-const data() points at GetLength() bytes followed by a terminator. Writes must stay
// within those bytes.
LPTSTR CString::GetBuffer()
{
    return m_str.data();
}

// The buffer grows with NUL padding and never shrinks. "abc" with GetBuffer(8) has length 8 with
// five trailing NULs, and ReleaseBuffer(-1) brings it back to 3.
LPTSTR CString::GetBuffer(int minLength)
{
    if (minLength > GetLength())
        m_str.resize(static_cast<size_t>(minLength), '\0');
    return m_str.data();
}

LPTSTR CString::GetBufferSetLength(int length)
{
    m_str.resize(static_cast<size_t>(std::max(length, 0)), '\0');
    return m_str.data();
}

// strnlen is bounded by the current size, so a buffer with no NUL keeps its full length. A
// newLength at or above the current length leaves the string as it is.
void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0)
        newLength = static_cast<int>(strnlen(m_str.data(), m_str.size()));
    if (newLength < GetLength())
        m_str.resize(static_cast<size_t>(newLength));
}

// Only capacity is reserved; the length and the text are unchanged.
void CString::Preallocate(int length)
{
    if (length > 0)
        m_str.reserve(static_cast<size_t>(length));
}

CString& CString::operator+=(const CString& text)
{
    m_str += text.m_str;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    std::string_view v = View(text);
    m_str.append(v.data(), v.size());
    return *this;
}

CString& CString::operator+=(const unsigned char* text)
{
    return *this += reinterpret_cast<const char*>(text);
}

CString& CString::operator+=(char ch)
{
    m_str += ch;
    return *this;
}

void CString::Append(const char* text, int length)
{
    if (text && length > 0)
        m_str.append(text, static_cast<size_t>(length));
}

int CString::Compare(const char* text) const
{
    return CompareBytes(m_str, View(text));
}

int CString::Compare(const CString& text) const
{
    return CompareBytes(m_str, text.m_str);
}

int CString::CompareNoCase(const char* text) const
{
    return CompareFolded(m_str, View(text));
}

int CString::CompareNoCase(const CString& text) const
{
    return CompareFolded(m_str, text.m_str);
}

CString CString::Mid(int first) const
{
    // The count is taken from `first` clamped at zero. For "hello", Mid(2) asks for 3 bytes and
    // gives "llo"; Mid(-3) asks for 5 and gives the whole string.
    return Mid(first, GetLength() - std::max(first, 0));
}

CString CString::Mid(int first, int count) const
{
    int length = GetLength();
    // `first` is clamped before `count` because count's limit depends on it. For "hello",
    // Mid(4,10) gives "o"; Mid(9,2) clamps first to 5 and count to 0, giving "".
    first = std::clamp(first, 0, length);
    count = std::clamp(count, 0, length - first);
    return CString(m_str.data() + first, count);
}

CString CString::Left(int count) const
{
    return CString(m_str.data(), std::clamp(count, 0, GetLength()));
}

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    // For "hello", Right(2) starts at 5 - 2 = 3 and gives "lo".
    return CString(m_str.data() + (GetLength() - count), count);
}

// Takes the leading run of bytes in the set; a null or empty set gives "".
CString CString::SpanIncluding(const char* charSet) const
{
    size_t n = 0;
    while (n < m_str.size() && InSet(charSet, m_str[n]))
        ++n;
    return CString(m_str.data(), static_cast<int>(n));
}

CString CString::SpanExcluding(const char* charSet) const
{
    size_t n = 0;
    while (n < m_str.size() && !InSet(charSet, m_str[n]))
        ++n;
    return CString(m_str.data(), static_cast<int>(n));
}

// Separators in a row are skipped as one. For "a,,b" with "," and start 0, the first call returns
// "a" and sets start to 2. The second skips to 3, returns "b" and sets start to 5. The third sees
// 5 >= 4 and returns "" with start -1.
CString CString::Tokenize(const char* tokens, int& start) const
{
    int length = GetLength();
    if (start < 0 || start >= length) {
        start = -1;
        return CString();
    }
    // With no separators, the rest of the string is returned once as a single token.
    if (!tokens || !*tokens) {
        CString rest = Mid(start);
        start = length;  // the next call ends the walk
        return rest;
    }
    int from = start;
    while (from < length && InSet(tokens, m_str[static_cast<size_t>(from)]))
        ++from;
    // Only separators remained, so the walk ends here rather than returning an empty token.
    if (from >= length) {
        start = -1;
        return CString();
    }
    int until = from;
    while (until < length && !InSet(tokens, m_str[static_cast<size_t>(until)]))
        ++until;
    // Skips the separator that ended the token; a value past the end is handled as the end on the
    // next call.
    start = until + 1;
    return Mid(from, until - from);
}

// A start equal to the length gives -1 here, while the substring overload below accepts it:
// "abc".Find("", 3) returns 3.
int CString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    size_t at = m_str.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const
{
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t at = m_str.find(sub, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const
{
    size_t at = m_str.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const char* charSet) const
{
    for (size_t i = 0; i < m_str.size(); ++i) {
        if (InSet(charSet, m_str[i]))
            return static_cast<int>(i);
    }
    return -1;
}

int CString::Replace(char oldCh, char newCh)
{
    if (oldCh == newCh)
        return 0;
    int count = 0;
    for (char& c : m_str) {
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    }
    return count;
}

// An empty pattern returns 0 at once, because find would match it at `pos` and pos = at + 0 would
// never advance.
int CString::Replace(const char* oldText, const char* newText)
{
    std::string_view from = View(oldText);
    std::string_view to = View(newText);
    if (from.empty())
        return 0;
    // Matches are taken left to right without overlap: "aaa" with "aa" replaced by "b" gives "ba".
    // The result is built apart and swapped in only when something matched, so the original text
    // stays readable while `to` is appended, even if it points into this string.
    std::string out;
    int count = 0;
    size_t pos = 0;
    for (size_t at; (at = m_str.find(from, pos)) != std::string::npos; pos = at + from.size()) {
        out.append(m_str, pos, at - pos);
        out.append(to);
        ++count;
    }
    if (count == 0)
        return 0;
    out.append(m_str, pos, std::string::npos);
    m_str.swap(out);
    return count;
}

int CString::Remove(char ch)
{
    // std::remove packs the kept bytes at the front; the leftover tail is the number of removals.
    auto end = std::remove(m_str.begin(), m_str.end(), ch);
    int count = static_cast<int>(m_str.end() - end);
    m_str.erase(end, m_str.end());
    return count;
}

int CString::Insert(int index, char ch)
{
    // An index past the end appends, and a negative one inserts at the front.
    index = std::clamp(index, 0, GetLength());
    m_str.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    index = std::clamp(index, 0, GetLength());
    std::string copy(View(text));  // the text may point into this string
    m_str.insert(static_cast<size_t>(index), copy);
    return GetLength();
}

// A negative index counts as 0, and the count is cut to what remains. For "hello", Delete(3,10)
// removes 2 bytes and returns 3.
int CString::Delete(int index, int count)
{
    int length = GetLength();
    index = std::max(index, 0);
    if (index < length && count > 0) {
        count = std::min(count, length - index);
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

CString& CString::MakeUpper()
{
    for (char& c : m_str)
        c = FoldUpper(c);
    return *this;
}

CString& CString::MakeLower()
{
    for (char& c : m_str)
        c = FoldLower(c);
    return *this;
}

CString& CString::MakeReverse()
{
    std::reverse(m_str.begin(), m_str.end());
    return *this;
}

CString& CString::TrimLeft()
{
    size_t n = 0;
    while (n < m_str.size() && IsSpace(m_str[n]))
        ++n;
    m_str.erase(0, n);
    return *this;
}

CString& CString::TrimLeft(char target)
{
    size_t n = 0;
    while (n < m_str.size() && m_str[n] == target)
        ++n;
    m_str.erase(0, n);
    return *this;
}

CString& CString::TrimLeft(const char* targets)
{
    size_t n = 0;
    while (n < m_str.size() && InSet(targets, m_str[n]))
        ++n;
    m_str.erase(0, n);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = m_str.size();
    while (n > 0 && IsSpace(m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::TrimRight(char target)
{
    size_t n = m_str.size();
    while (n > 0 && m_str[n - 1] == target)
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::TrimRight(const char* targets)
{
    size_t n = m_str.size();
    while (n > 0 && InSet(targets, m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

CString& CString::Trim()
{
    return TrimRight().TrimLeft();
}

CString& CString::Trim(char target)
{
    return TrimRight(target).TrimLeft(target);
}

CString& CString::Trim(const char* targets)
{
    return TrimRight(targets).TrimLeft(targets);
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args)
{
    // Format into a fresh string: an argument may be this string's own text.
    CString out;
    out.AppendFormatV(format, args);
    m_str.swap(out.m_str);
}

// The first vsnprintf consumes `args`, so a copy is taken before it for the second pass. On a
// format error the string is left unchanged.
void CString::AppendFormatV(const char* format, va_list args)
{
    if (!format)
        return;
    char small[256];
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    // The test is a strict `<` because `needed` excludes the terminator; a result of exactly 256
    // would have been truncated. A 300-byte result takes the heap path with a 301-byte buffer.
    if (static_cast<size_t>(needed) < sizeof small) {
        m_str.append(small, static_cast<size_t>(needed));
    } else {
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        m_str.append(big.data(), static_cast<size_t>(needed));
    }
    va_end(again);
}

CString operator+(const CString& a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, const char* b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const char* a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, char b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(char a, const CString& b)
{
    // CString(a) uses the char constructor with its default count of 1, giving a one-byte string.
    CString r(a);
    r += b;
    return r;
}

// Compares the std::strings directly, embedded NULs included; the const char* forms below compare
// only up to the pointer's first NUL.
bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
// With the operands reversed, the sign flips: a < b exactly when b.Compare(a) > 0.
bool operator<(const char* a, const CString& b) { return b.Compare(a) > 0; }
bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
bool operator>(const CString& a, const char* b) { return a.Compare(b) > 0; }
bool operator>(const char* a, const CString& b) { return b.Compare(a) < 0; }
bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
bool operator<=(const CString& a, const char* b) { return a.Compare(b) <= 0; }
bool operator<=(const char* a, const CString& b) { return b.Compare(a) >= 0; }
bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
bool operator>=(const CString& a, const char* b) { return a.Compare(b) >= 0; }
bool operator>=(const char* a, const CString& b) { return b.Compare(a) <= 0; }
