/*
 * Tests CString as a string of bytes: every byte from 1 to 0xFF is kept, case folding and
 * case-blind comparison touch only ASCII letters, and comparisons order bytes as unsigned. Index
 * and count arguments of Mid, Left, Right, Insert, Delete and Find are clamped or answered with
 * empty or -1 rather than thrown on. The remaining tests cover tokenizing, replacing, trimming,
 * formatting, direct buffer access, concatenation and ordering in a std::map. Table-driven cases
 * use SCOPED_TRACE so a failure names its row.
 */
#include "platform/framework/afx.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The 128 bytes 0x80 to 0xFF, which case folding must leave as they are.
std::string AllHighBytes()
{
    std::string s;
    for (int b = 0x80; b <= 0xFF; ++b)
        s += static_cast<char>(b);
    return s;
}

TEST(CStringTest, ConstructionKeepsEveryByte)
{
    std::string all;
    // Starts at 1 because a NUL would end the C string passed to the constructor.
    for (int b = 1; b <= 0xFF; ++b)
        all += static_cast<char>(b);
    CString s(all.c_str());
    ASSERT_EQ(s.GetLength(), 255);
    EXPECT_EQ(std::string(static_cast<LPCTSTR>(s), 255), all);

    EXPECT_EQ(CString("ab\0cd").GetLength(), 2);       // a C string stops at NUL
    EXPECT_EQ(CString("ab\0cd", 5).GetLength(), 5);    // (pointer, length) keeps bytes
    EXPECT_EQ(CString('x', 3), "xxx");
    EXPECT_EQ(CString('x', -2), "");
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(CString("abc", -1), "");
}

TEST(CStringTest, CaseFoldingTouchesAsciiLettersOnly)
{
    const std::string high = AllHighBytes();
    // '@' and '[' sit just outside 'A' to 'Z' in ASCII, and '`' and '{' just outside 'a' to 'z',
    // so a range off by one would change them.
    CString lower(("AbZ[@`{" + high).c_str());
    lower.MakeLower();
    EXPECT_EQ(lower.str(), "abz[@`{" + high);
    CString upper(("aBz[@`{" + high).c_str());
    upper.MakeUpper();
    EXPECT_EQ(upper.str(), "ABZ[@`{" + high);

    struct Case { const char* a; const char* b; int noCase; int exact; };
    // Expected signs are exact -1, 0 or 1; "Hello" against "hELLO" is -1 exactly because 'H'
    // (0x48) is below 'h' (0x68).
    const Case cases[] = {
        {"Hello", "hELLO", 0, -1},
        {"abc", "abd", -1, -1},
        {"abd", "ABC", 1, 1},
        {"ab", "abc", -1, -1},
        {"", "", 0, 0},
        {"\xC1", "\xE1", -1, -1},  // 0xC1/0xE1 differ by 0x20 but are not letters
        {"\x80", "a", 1, 1},      // bytes compare unsigned
        {"Z", "\xFF", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.noCase);
        EXPECT_EQ(CString(c.a).Compare(c.b), c.exact);
        // operator< follows Compare, not CompareNoCase.
        EXPECT_EQ(CString(c.a) < CString(c.b), c.exact < 0);
    }
}

TEST(CStringTest, PartsClampLikeTheFramework)
{
    const CString s("abcdef");
    struct Case { int first; int count; const char* mid; };
    // A negative first is clamped to 0 with the count kept, so (-3, 2) gives "ab"; a first at or
    // past the length, or a negative or zero count, gives "".
    const Case mids[] = {
        {0, 3, "abc"}, {2, 2, "cd"}, {4, 10, "ef"}, {-3, 2, "ab"}, {6, 1, ""},
        {10, 2, ""}, {1, -1, ""}, {0, 0, ""}, {-1, 100, "abcdef"},
    };
    for (const Case& c : mids) {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.count);
        EXPECT_EQ(s.Mid(c.first, c.count), c.mid);
    }
    EXPECT_EQ(s.Mid(3), "def");
    EXPECT_EQ(s.Mid(-5), "abcdef");
    EXPECT_EQ(s.Mid(9), "");

    struct Side { int count; const char* left; const char* right; };
    // Counts past the length give the whole string; negative counts give "".
    const Side sides[] = {{0, "", ""}, {2, "ab", "ef"}, {6, "abcdef", "abcdef"},
                          {9, "abcdef", "abcdef"}, {-1, "", ""}};
    for (const Side& c : sides) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(s.Left(c.count), c.left);
        EXPECT_EQ(s.Right(c.count), c.right);
    }
}

TEST(CStringTest, InsertAndDeleteClampIndexAndCount)
{
    struct Case { int index; const char* text; const char* result; };
    // Insert returns the new length; the index is clamped to 0 through the length, so 99 appends
    // and -4 prepends.
    const Case inserts[] = {
        {0, "X", "Xabc"}, {2, "XY", "abXYc"}, {3, "X", "abcX"}, {99, "X", "abcX"},
        {-4, "X", "Xabc"}, {1, "", "abc"},
    };
    for (const Case& c : inserts) {
        CString s("abc");
        EXPECT_EQ(s.Insert(c.index, c.text), static_cast<int>(std::strlen(c.result)));
        EXPECT_EQ(s, c.result) << c.index;
    }
    CString withChar("abc");
    EXPECT_EQ(withChar.Insert(-1, '\xE9'), 4);
    EXPECT_EQ(withChar, "\xE9" "abc");

    struct Del { int index; int count; const char* result; };
    // Delete returns the new length; a negative index becomes 0 with the count kept, so (-2, 2)
    // gives "cdef"; an index at or past the length, or a count of zero or less, removes nothing.
    const Del deletes[] = {
        {0, 1, "bcdef"}, {2, 2, "abef"}, {4, 10, "abcd"}, {-2, 2, "cdef"}, {6, 1, "abcdef"},
        {9, 3, "abcdef"}, {1, 0, "abcdef"}, {1, -3, "abcdef"},
    };
    for (const Del& c : deletes) {
        CString s("abcdef");
        EXPECT_EQ(s.Delete(c.index, c.count), static_cast<int>(std::strlen(c.result)));
        EXPECT_EQ(s, c.result) << c.index << "," << c.count;
    }
}

TEST(CStringTest, FindAndSpans)
{
    // Indexes: a0 ;1 b2 ;3 ;4 c5 \xE1 at 6, ;7, length 8.
    const CString s("a;b;;c\xE1;");
    EXPECT_EQ(s.Find(';'), 1);
    EXPECT_EQ(s.Find(';', 2), 3);
    // A start equal to the length, or a negative start, gives -1.
    EXPECT_EQ(s.Find(';', 8), -1);
    EXPECT_EQ(s.Find(';', -1), -1);
    EXPECT_EQ(s.Find('\xE1'), 6);
    EXPECT_EQ(s.Find(";;"), 3);
    EXPECT_EQ(s.Find(";;", 4), -1);
    // An empty needle is found at the start index itself.
    EXPECT_EQ(s.Find("", 2), 2);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find("a", 99), -1);
    EXPECT_EQ(s.ReverseFind(';'), 7);
    EXPECT_EQ(s.ReverseFind('x'), -1);
    EXPECT_EQ(s.FindOneOf("cb"), 2);
    EXPECT_EQ(s.FindOneOf("xyz"), -1);
    // SpanIncluding takes the longest prefix made only of the set's bytes, stopping at c;
    // SpanExcluding takes the prefix before the first byte of the set, or everything when none
    // occurs.
    EXPECT_EQ(s.SpanIncluding("a;b"), "a;b;;");
    EXPECT_EQ(s.SpanExcluding("c"), "a;b;;");
    EXPECT_EQ(s.SpanExcluding("q"), s);
}

TEST(CStringTest, TokenizeWalksFieldsAndEnds)
{
    const CString s(";;one;two;;three;");
    int pos = 0;
    std::vector<std::string> tokens;
    // Runs of delimiters are skipped, so empty fields are never returned; the pos check comes
    // before the push, so the empty token returned with pos -1 is not kept.
    for (CString t = s.Tokenize(";", pos); pos != -1; t = s.Tokenize(";", pos))
        tokens.push_back(t.str());
    EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two", "three"}));

    pos = 0;
    // With no delimiters the whole remainder comes back once, then "" with pos -1.
    EXPECT_EQ(CString("rest").Tokenize("", pos), "rest");
    EXPECT_EQ(CString("rest").Tokenize("", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(CStringTest, ReplaceRemoveAndTrim)
{
    struct Case { const char* text; const char* from; const char* to; int count; const char* result; };
    // Matches are counted left to right without overlap ("aaaa" holds two "aa"), an empty search
    // text replaces nothing, and replacement text is not searched again.
    const Case cases[] = {
        {"a--b--c", "--", "+", 2, "a+b+c"},
        {"aaaa", "aa", "a", 2, "aa"},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"abc", "b", "", 1, "ac"},
        {"\xE1\xE2\xE1", "\xE1", "<\xE1>", 2, "<\xE1>\xE2<\xE1>"},
    };
    for (const Case& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_EQ(s, c.result);
    }
    CString s("a.b.c");
    EXPECT_EQ(s.Replace('.', '\\'), 2);
    EXPECT_EQ(s, "a\\b\\c");
    EXPECT_EQ(s.Remove('\\'), 2);
    EXPECT_EQ(s, "abc");

    // Trim removes spaces, tabs, CR and LF from both ends only.
    CString padded(" \t\r\n x \xA0 \n");
    padded.Trim();
    EXPECT_EQ(padded, "x \xA0");  // 0xA0 is a font code, not a space
    CString dots("..x..");
    // Each line trims its own copy, so dots stays "..x..".
    EXPECT_EQ(CString(dots).TrimLeft('.'), "x..");
    // Every byte is '.' or 'x', so trimming from the right removes them all.
    EXPECT_EQ(CString(dots).TrimRight(".x"), "");
    EXPECT_EQ(CString(dots).Trim('.'), "x");
}

TEST(CStringTest, FormatAndAppendFormat)
{
    CString s;
    s.Format("%04d.%02d.%02d", 2026, 1, 9);
    EXPECT_EQ(s, "2026.01.09");
    s.AppendFormat(" #%06X %s", 0x800000u, "\xE1\xE2");
    EXPECT_EQ(s, "2026.01.09 #800000 \xE1\xE2");

    // Longer than any small internal buffer.
    std::string big(5000, 'q');
    // 5000 q plus the two angle brackets is 5002.
    s.Format("<%s>", big.c_str());
    EXPECT_EQ(s.GetLength(), 5002);
    EXPECT_EQ(s.Right(2), "q>");

    // Its own text as an argument.
    s = "abc";
    // s is passed as its own argument; the expected "abc-abc" shows both arguments are read as the
    // old text.
    s.Format("%s-%s", static_cast<LPCTSTR>(s), static_cast<LPCTSTR>(s));
    EXPECT_EQ(s, "abc-abc");
}

TEST(CStringTest, BufferAccess)
{
    CString s("hello");
    // The buffer has room for 64 bytes; ReleaseBuffer with no argument measures to the NUL strcpy
    // wrote, 8.
    char* p = s.GetBuffer(64);
    std::strcpy(p, "hi there");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "hi there");
    EXPECT_EQ(s.GetLength(), 8);

    p = s.GetBuffer(10);
    std::memcpy(p, "0123456789", 10);  // fills the buffer, no terminator written
    // With -1 the length is measured to the first NUL; the expected result shows it stops at the
    // 10 bytes written.
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s, "0123456789");

    // GetBufferSetLength sets the length to 3 at once ("012"); ReleaseBuffer(2) then cuts it to
    // "01".
    p = s.GetBufferSetLength(3);
    EXPECT_EQ(s.GetLength(), 3);
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, "01");
    s.GetBuffer(0);
    s.ReleaseBuffer(50);  // past the buffer: the length is kept
    EXPECT_EQ(s, "01");
}

TEST(CStringTest, ConcatenationAndAccess)
{
    // Operands mix CString, C strings and single chars on either side of +.
    CString s = CString("a") + "b" + 'c' + CString("d");
    s = 'x' + s;
    s = "y" + s;
    s += '\xFE';
    s += "z";
    EXPECT_EQ(s, "yxabcd\xFEz");
    EXPECT_EQ(s.GetAt(6), '\xFE');
    EXPECT_EQ(s[0], 'y');
    s.SetAt(0, 'Y');
    // An index past the end is ignored without throwing, leaving the string unchanged.
    s.SetAt(99, '!');
    EXPECT_EQ(s, "Yxabcd\xFEz");
    EXPECT_NE(s, "yxabcd");
    EXPECT_TRUE("Yxabcd\xFEz" == s);
    EXPECT_EQ(CString("abc").MakeReverse(), "cba");
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());

    // Ordered containers sort on plain bytes, case-sensitive.
    std::map<CString, int> m{{"b", 1}, {"B", 2}, {"\xC0", 3}, {"a", 4}};
    std::string order;
    for (const auto& [k, v] : m)
        order += k.str();
    // Unsigned byte order: 'B' (0x42) before 'a' and 'b', and 0xC0 last.
    EXPECT_EQ(order, "Bab\xC0");
}

}  // namespace
