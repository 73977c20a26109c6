// A conversation drawn by the view, for people to look at (scripts/screenshots writes it into
// docs/screenshots), and the checks that the drawing keeps each line where a reader expects it.
#include "tests/GUIClasses/chat_view_fixture.h"

#include "GUIClasses/PersianText.h"
#include "tests/GUIClasses/persian_test_util.h"

#include <algorithm>

namespace velor::testing {
namespace {

TEST_F(ChatViewTest, ConversationScreenshot)
{
    WriteChatTemplateFile();
    CWebBrowser2& view = NewView({0, 0, 480, 300});
    // "Hello, how are you" and "Thanks, I am fine" in Persian (Windows-1256, reading order).
    const CString salam = ReorderForDisplay(CString("\xD3\xE1\xC7\xE3 \xCD\xC7\xE1 \xD4\xE3\xC7 \x8D\xD8\xE6\xD1\xE5"));
    const CString merci = ReorderForDisplay(CString("\xE3\xCA\xD4\x98\xD1\xE3 \xCE\xE6\xC8\xE3 \xC7\xD2 \xD3\xC7\xDA\xCA 10 \xCA\xC7 12"));
    const CString sara = ReorderForDisplay(CString("\xD3\xC7\xD1\xC7"));
    AppendChatLine(" 10:04 ", sara, salam, FALSE, 0, &view, TRUE);
    AppendChatLine(" 10:05 ", "ali", merci, FALSE, 0, &view, TRUE);
    AppendChatLine(" 10:05 ", "ali",
                   "<font face=\"Tahoma\" size=3>Look at <a target=\"_blank\"href=\"http://www.example.org\">"
                   "www.example.org</a> :-) </font>",
                   TRUE, 12, &view, TRUE);
    AppendChatLine(" 10:06 ", "sara", "<font face=\"Times New Roman\" size=4>Nice! :-* see you 10:30</font>", TRUE, 9,
                   &view, TRUE);
    UpdateWindow(view);

    // Every line's heading stands at the right edge; the message lies to its left.
    const web::PageLayout* page = web::ViewLayout(view);
    ASSERT_NE(page, nullptr);
    int rightmost = 0;
    for (const auto& piece : page->pieces)
        rightmost = std::max<int>(rightmost, piece.box.right);
    EXPECT_GT(rightmost, 440);
    EXPECT_LE(rightmost, 480);

    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string folder = dir && *dir ? dir : ::testing::TempDir();
    const std::string path = folder + "/conversation_view.png";
    ASSERT_TRUE(platform::SaveWindowPng(view, path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

// A Persian line goes onto the page as ConvertToVisualText leaves it; what the view draws must
// be the font code of the program's own display order (ReorderForDisplay, which the Persian text
// tests check against FriBidi), word by word, from left to right.
TEST_F(ChatViewTest, PersianLineIsDrawnInDisplayOrder)
{
    struct Case {
        const char* logical;
        const char* readAs;  // the one paragraph the page shows it as, when not the text itself
    };
    const Case cases[] = {
        {"\xD3\xE1\xC7\xE3 \xCD\xC7\xE1 \xD4\xE3\xC7 \x8D\xD8\xE6\xD1\xE5", nullptr},  // hello, how are you
        {"\xC7\xD2 \xD3\xC7\xDA\xCA 10 \xCA\xC7 12", nullptr},                            // from 10 to 12
        {"12 \xE4\xDD\xD1 \xC2\xE3\xCF\xE4\xCF", nullptr},                                // 12 people came
        {"\x98\xE1\xC7\xD3 \xE1\xC7\xE1\xE5", nullptr},                                    // class, tulip (lam-alef)
        // Two lines (Ctrl+Enter): the page reads them as one paragraph, the first line first.
        {"\xD3\xE1\xC7\xE3\r\n\xCD\xC7\xE1 \xD4\xE3\xC7", "\xD3\xE1\xC7\xE3 \xCD\xC7\xE1 \xD4\xE3\xC7"},
    };
    WriteChatTemplateFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logical);
        CWebBrowser2& view = NewView({0, 0, 480, 300});
        const CString fontText = ReorderForDisplay(CString(c.logical));
        AppendChatLine(" 10:04 ", "x", fontText, FALSE, 0, &view, TRUE);
        const web::PageLayout* page = web::ViewLayout(view);
        ASSERT_NE(page, nullptr);
        std::vector<const web::LaidOutText*> words;
        for (const auto& piece : page->pieces)
            if (piece.face == "Iran System")
                words.push_back(&piece);
        std::sort(words.begin(), words.end(),
                  [](const auto* a, const auto* b) { return a->box.left < b->box.left; });
        std::string drawn;
        for (const auto* w : words)
            drawn += (drawn.empty() ? "" : " ") + w->text;
        // A number is drawn in the figures that the display ordering gives it when it lays the
        // text out again; its place and order are what must match.
        const CString expected = c.readAs ? ReorderForDisplay(CString(c.readAs)) : fontText;
        EXPECT_EQ(persian_test::Hex(FontDigitsToAscii(CString(drawn.c_str()))),
                  persian_test::Hex(FontDigitsToAscii(expected)));
    }
}

}  // namespace
}  // namespace velor::testing
