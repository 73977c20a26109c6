// The shared helpers: number texts, token splitting, character tests, placement, the link
// token, the system-error box and the small window helpers.
#include "GUIClasses/HelperFunctions.h"

#include "platform/win/backend.h"
#include "platform/win/msgbox.h"
#include "platform/win/screen.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

// Converts to std::string so EXPECT_EQ compares and prints plain bytes.
std::string S(const CString& text)
{
    return text.str();
}

TEST(IntToText, DecimalAndPersianDigits)
{
    struct Case {
        int value;
        std::string decimal;
        std::string persian;
    };
    // The INT_MIN row checks the sign and all ten digits for the one value whose magnitude no int
    // can hold.
    const Case cases[] = {
        {0, "0", "\x80"},
        {7, "7", "\x87"},
        {-120, "-120", "-\x81\x82\x80"},
        {9876543, "9876543", "\x89\x88\x87\x86\x85\x84\x83"},
        {INT_MAX, "2147483647", "\x82\x81\x84\x87\x84\x88\x83\x86\x84\x87"},
        {INT_MIN, "-2147483648", "-\x82\x81\x84\x87\x84\x88\x83\x86\x84\x88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(S(IntToString(c.value)), c.decimal);
        EXPECT_EQ(S(IntToPersianDigits(c.value)), c.persian);
    }
}

TEST(ExtractToken, SplitsAtTheFirstDelimiter)
{
    struct Case {
        std::string source;
        const char* delimiters;
        std::string token;
        std::string rest;
    };
    // Each row gives the source, the delimiter set, the expected token and what source must hold
    // afterwards. What remains is the text after the first delimiter found, with only that one
    // delimiter removed, so ";;x" leaves ";x". A source with no delimiter, or an empty delimiter
    // set, yields the whole text and leaves source empty. The embedded-NUL row is built with an
    // explicit length, so the split must go by CString length, not by the first zero byte.
    const Case cases[] = {
        {"a;b;c", ";", "a", "b;c"},
        {"abc", ";", "abc", ""},
        {"a;", ";", "a", ""},
        {";a", ";", "", "a"},
        {";", ";", "", ""},
        {"", ";", "", ""},
        {";;x", ";", "", ";x"},
        {"name=ali;x", ";=", "name", "ali;x"},
        {"x;y=z", ";=", "x", "y=z"},
        // Persian font codes and code-page letters are ordinary bytes.
        {"\xe1\xc7\xe1;\x80\x81", ";", "\xe1\xc7\xe1", "\x80\x81"},
        {std::string("a\0b;c", 5), ";", std::string("a\0b", 3), "c"},
        {"abc", "", "abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        CString source(c.source);
        EXPECT_EQ(S(ExtractToken(source, c.delimiters)), c.token);
        EXPECT_EQ(S(source), c.rest);
        // ExtractTokenAt takes a single character, so only rows whose set is exactly ";" are
        // replayed through it. They use a fresh copy because the first call consumed source.
        if (std::string(c.delimiters) == ";") {
            CString again(c.source);
            EXPECT_EQ(S(ExtractTokenAt(again, ';')), c.token);
            EXPECT_EQ(S(again), c.rest);
        }
    }
}

TEST(ExtractToken, WalksEveryFieldOfAServerPayload)
{
    CString payload = "ali;0;1;\xe1\xc7;-1";
    std::vector<std::string> fields;
    // The loop ends when payload is empty. The last field "-1" has no trailing ';' and is still
    // returned, because a missing delimiter yields the rest.
    while (!payload.IsEmpty())
        fields.push_back(S(ExtractTokenAt(payload, ';')));
    EXPECT_EQ(fields, (std::vector<std::string>{"ali", "0", "1", "\xe1\xc7", "-1"}));
}

TEST(ReadListField, CopiesTheFieldBeforeTheNextSemicolon)
{
    struct Case {
        const char* source;
        int length;
        int result;
        std::string field;
    };
    // result is the offset just past the ';' found within the first length bytes: "x;y" gives 2,
    // ";y" gives 1 with an empty field, and "abc;" gives 4. When no ';' lies inside the length,
    // the length is zero or negative, or source is null, the result is -1.
    const Case cases[] = {
        {"x;y", 3, 2, "x"},
        {"xy", 2, -1, ""},
        {";y", 2, 1, ""},
        {"abc;", 4, 4, "abc"},
        {"x;y", 1, -1, ""},  // the ';' lies past the length given
        {"x;y", 0, -1, ""},
        {"x;y", -5, -1, ""},
        {nullptr, 3, -1, ""},
        {"\xe1\xc7;", 3, 3, "\xe1\xc7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source != nullptr ? c.source : "(null)");
        // Starts as "old" so each row also proves the field is overwritten, and emptied on every
        // -1 result.
        CString field = "old";
        EXPECT_EQ(ReadListField(field, c.source, c.length), c.result);
        EXPECT_EQ(S(field), c.field);
    }
}

TEST(CharacterTests, ClassifyEveryByte)
{
    // The Persian letters of Windows-1256, as ranges.
    const std::pair<int, int> persian[] = {{0x81, 0x81}, {0x8D, 0x8E}, {0x90, 0x90},
                                           {0x98, 0x98}, {0xC2, 0xC2}, {0xC6, 0xC8},
                                           {0xCA, 0xD6}, {0xD8, 0xDB}, {0xDD, 0xDF},
                                           {0xE1, 0xE1}, {0xE3, 0xE6}, {0xED, 0xED},
                                           {0xF7, 0xF7}};
    // Summed over the thirteen ranges, 1+2+1+1+1+3+13+4+3+1+4+1+1 = 36, the count checked after
    // the loop.
    int persianCount = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        // The loop covers bytes 0x80 to 0xFF too, which arrive as negative values where char is
        // signed.
        const char ch = static_cast<char>(b);
        const bool digit = b >= '0' && b <= '9';
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        bool isPersian = false;
        for (auto [first, last] : persian)
            isPersian = isPersian || (b >= first && b <= last);
        // BOOL results are compared through != FALSE, so any nonzero true value passes.
        EXPECT_EQ(IsAsciiDigit(ch) != FALSE, digit);
        EXPECT_EQ(IsAsciiAlnum(ch) != FALSE, digit || letter);
        EXPECT_EQ(IsPersianLetterCp1256(ch) != FALSE, isPersian);
        persianCount += IsPersianLetterCp1256(ch) ? 1 : 0;
    }
    EXPECT_EQ(persianCount, 36);
}

TEST(LeftThroughLastDot, KeepsTheTextThroughItsLastDot)
{
    // Everything through the last '.' is kept, dot included, and no dot gives empty. A backslash
    // after the dot does not end the search, so "dir.x\\file" gives "dir.".
    const std::pair<std::string, std::string> cases[] = {
        {"a.b.c", "a.b."}, {"name.msg", "name."}, {"abc", ""},
        {".", "."},        {"", ""},               {"dir.x\\file", "dir."},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(S(LeftThroughLastDot(CString(text))), expected) << text;
}

TEST(CopyAndWipeBuffer, CopiesThenZeroesTheSource)
{
    BYTE source[] = {1, 2, 3, 0xFF, 0x80};
    // The copy is a new[] array the caller frees with delete[], and the source bytes are zeroed
    // once copied.
    BYTE* copy = CopyAndWipeBuffer(source, sizeof source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), 5), "\x01\x02\x03\xFF\x80");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(source), 5), std::string(5, '\0'));
    delete[] copy;

    // A null source, a zero length and a negative length each return nullptr.
    EXPECT_EQ(CopyAndWipeBuffer(nullptr, 4), nullptr);
    EXPECT_EQ(CopyAndWipeBuffer(source, 0), nullptr);
    EXPECT_EQ(CopyAndWipeBuffer(source, -1), nullptr);
}

class HelperWindowTest : public velor::testing::WinThreadTest {
protected:
    // Restores the 1024x768 screen so a size set by one test does not carry into the next.
    void TearDown() override
    {
        velor::platform::SetScreenSize(1024, 768);
        WinThreadTest::TearDown();
    }
};

TEST_F(HelperWindowTest, PlaceInScreenQuarterCentresAndKeepsFivePixelsInside)
{
    velor::platform::SetScreenSize(1024, 768);
    struct Case {
        int width, height, quarter, x, y;
    };
    // A quarter of 1024x768 is 512x384. For 301x201, x = (512-301)/2 = 105 and y = (384-201)/2 =
    // 91; quarters 1 and 3 add 512 to x (617), and quarters 2 and 3 add 384 to y (475). For
    // 600x500, larger than a quarter, x is 5 on the left or 1024-600-5 = 419 on the right, and y
    // is 5 at the top or 768-500-5 = 263 at the bottom.
    const Case cases[] = {
        // A window smaller than a quarter is centred in it (divisions truncate).
        {301, 201, 0, 105, 91},
        {301, 201, 1, 617, 91},
        {301, 201, 2, 105, 475},
        {301, 201, 3, 617, 475},
        // A window larger than a quarter stays 5 pixels inside the outer edges.
        {600, 500, 0, 5, 5},
        {600, 500, 1, 419, 5},
        {600, 500, 2, 5, 263},
        {600, 500, 3, 419, 263},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " q" << c.quarter);
        // The size is set before each placement, because PlaceInScreenQuarter takes only the
        // quarter.
        SetConversationWindowSize(c.width, c.height);
        const POINT p = PlaceInScreenQuarter(c.quarter);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
    // Quarter 3 of a large window: its bottom-right corner 5 pixels inside the screen's.
    SetConversationWindowSize(600, 500);
    const POINT p = PlaceInScreenQuarter(3);
    EXPECT_EQ(p.x + 600, 1024 - 5);
    EXPECT_EQ(p.y + 500, 768 - 5);
}

TEST_F(HelperWindowTest, MakeRandomIdStaysInRangeAndVariesWithinOneMillisecond)
{
    // The clock stands still: a token seeded from the time would repeat.
    std::set<int32_t> seen;
    // 2000 draws must all fall in 1..32767 and give more than 1500 distinct values, which a
    // generator reseeded from an unchanged clock would not.
    for (int i = 0; i < 2000; ++i) {
        const int32_t id = MakeRandomId();
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 32767);
        seen.insert(id);
    }
    EXPECT_GT(seen.size(), 1500u);
}

TEST_F(HelperWindowTest, ActivateExistingWindowBringsTheWindowForward)
{
    // Before any window of the class exists the call returns TRUE. Once one is found it returns
    // FALSE and brings that window's last active popup forward, visible, active and foreground,
    // even from hidden behind another window. An unknown class gives TRUE again.
    EXPECT_EQ(ActivateExistingWindow("VelorTestWindow"), TRUE);

    HWND other = velor::testing::CreateTestWindow(nullptr, nullptr, WS_VISIBLE, 0, "other");
    HWND existing = velor::testing::CreateTestWindow(nullptr, nullptr, 0, 0, "main");
    SetActiveWindow(other);
    ASSERT_FALSE(IsWindowVisible(existing));

    EXPECT_EQ(ActivateExistingWindow("VelorTestWindow"), FALSE);
    HWND popup = GetLastActivePopup(FindWindowA("VelorTestWindow", nullptr));
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_EQ(GetForegroundWindow(), popup);
    EXPECT_EQ(ActivateExistingWindow("NoSuchClass"), TRUE);
}

TEST_F(HelperWindowTest, PumpOneMessageDispatchesOneQueuedMessage)
{
    std::vector<UINT> got;
    HWND hwnd = velor::testing::CreateTestWindow([&](HWND h, UINT m, WPARAM w, LPARAM l) {
        // Records only messages from WM_USER up, so creation and system messages stay out of the
        // log.
        if (m >= WM_USER)
            got.push_back(m);
        return DefWindowProcA(h, m, w, l);
    });
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    PostMessageA(hwnd, WM_USER + 2, 0, 0);
    // Two messages are queued, and each call dispatches exactly one, in posting order.
    PumpOneMessage();
    EXPECT_EQ(got, std::vector<UINT>{WM_USER + 1});
    PumpOneMessage();
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

TEST_F(HelperWindowTest, MouseTrackingIsRequestedAndCancelled)
{
    HWND hwnd = velor::testing::CreateTestWindow(nullptr);
    TrackMouseLeave(hwnd);
    // The flags are read back from the platform layer: TrackMouseLeave sets TME_LEAVE and
    // CancelMouseTracking clears it.
    EXPECT_EQ(velor::platform::MouseTrackingFlags(hwnd) & TME_LEAVE, static_cast<DWORD>(TME_LEAVE));
    CancelMouseTracking(hwnd);
    EXPECT_EQ(velor::platform::MouseTrackingFlags(hwnd) & TME_LEAVE, 0u);
}

// Fetches the system's text for a code, or an empty string when FormatMessageA finds none. The
// buffer it allocated is released with LocalFree.
std::string SystemText(DWORD code)
{
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = text != nullptr ? text : "";
    LocalFree(text);
    return result;
}

TEST_F(HelperWindowTest, ShowSystemErrorShowsTheTextAndTheCodeAsGiven)
{
    struct Case {
        int32_t code;
        DWORD lastError;
        DWORD resolved;
        std::string text;
    };
    // resolved is the expected return value. Code -1 makes ShowSystemError use GetLastError (set
    // to 2 here) for both the text and the result, while the box still prints -1 as given.
    const Case cases[] = {
        {5, 0, 5, SystemText(5) + "\nError code: 5"},
        {-1, 2, 2, SystemText(2) + "\nError code: -1"},
        // An unknown code shows an empty system text followed by the code.
        {987654, 0, 987654, "\nError code: 987654"},
    };
    // Guards the table: code 5 must have a system text and 987654 must have none.
    ASSERT_FALSE(SystemText(5).empty());
    ASSERT_TRUE(SystemText(987654).empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each run clears the recorded boxes and scripts an OK answer, so the box closes at once
        // and exactly one box is recorded.
        velor::platform::ClearMessageBoxes();
        velor::platform::ScriptMessageBoxAnswer(IDOK);
        SetLastError(c.lastError);
        EXPECT_EQ(ShowSystemError(c.code), c.resolved);
        const auto boxes = velor::platform::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(boxes[0].owner, nullptr);  // no application here
    }
}

TEST_F(HelperWindowTest, ShowSystemErrorBoxIsOwnedByTheMainWindow)
{
    // With a CWinApp whose m_pMainWnd is set, the box's owner is that main window's handle.
    CWinApp app;
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                              nullptr));
    app.m_pMainWnd = &main;
    velor::platform::ScriptMessageBoxAnswer(IDOK);
    ShowSystemError(5);
    const auto boxes = velor::platform::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, main.m_hWnd);
    // Cleared before main goes out of scope, so the app is left with no pointer to a destroyed
    // window.
    app.m_pMainWnd = nullptr;
}

}  // namespace
