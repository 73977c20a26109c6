// Received Persian lines as the conversation view draws them, against what pango-view draws for
// the sentence the sender wrote, in the same font at the same size, in pixels and glyph by glyph
// (pango_drawing.h). The lines (corpus/view_lines.txt) are the ones a view is most likely to
// spoil: sentences ending in a mark, quotations at the end, Latin names with numbers, numbers
// with separators, parentheses.
#include "tests/GUIClasses/chat_view_fixture.h"

#include "GUIClasses/PersianText.h"
#include "tests/GUIClasses/pango_drawing.h"
#include "tests/GUIClasses/persian_test_util.h"

#include <iostream>

namespace velor::testing {
namespace {

using persian_test::Hex;

constexpr int kViewWidth = 760;

TEST_F(ChatViewTest, ReceivedPersianLinesDrawAsPangoDrawsThem)
{
    for (const char* tool : {"pango-view", "pngtopnm"})
        ASSERT_TRUE(persian_test::HaveTool(tool)) << tool << " is installed by scripts/setup (scripts/packages.txt)";
    ASSERT_FALSE(persian_test::SourceDir().empty()) << "VELOR_SOURCE_DIR is set by ctest";
    ASSERT_NE(platform::ResolveFontFile("Iran System", false).find("nazli"), std::string::npos)
        << "the Persian face is drawn from fonts-farsiweb's Nazli";
    const std::vector<Sentence> lines = LoadLines();
    ASSERT_GE(lines.size(), 30u);
    const std::vector<PangoLine> pango = PangoDrawings(lines, dir_);
    ASSERT_EQ(pango.size(), lines.size());
    const unsigned blank = platform::TextGlyphIds(web::FontFor("Iran System", 16, false), " ").at(0);

    const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
    WriteChatTemplateFile();
    int agreed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Sentence& s = lines[i];
        SCOPED_TRACE(s.category + ": " + s.utf8);
        const std::u16string wire = WireOf(s.utf8);
        CString narrowed;
        ConvertWideText(narrowed, reinterpret_cast<const WCHAR*>(wire.c_str()), TRUE);
        const CString shown = ReorderForDisplay(narrowed);
        CWebBrowser2& view = NewView({0, 0, kViewWidth, 120});
        AppendChatLine(" 10:04 ", "ali", shown, FALSE, 0, &view, TRUE);

        UpdateWindow(view);
        // The message: the pieces in the Persian face (the heading's Latin name is not).
        const std::vector<const web::LaidOutText*> message = PersianPieces(view);
        const Ink ours = InkOfPieces(*platform::CaptureWindow(view), message, 0, -web::ViewScrollY(view),
                                     web::ViewLayout(view)->background);
        const std::string why = Disagreement(ours, pango[i].picture);
        EXPECT_EQ(why, "") << "received as " << Hex(shown);
        const std::string glyphs = Glyphs(GlyphsOfPieces(message), blank);
        EXPECT_EQ(glyphs, Glyphs(pango[i].glyphs, blank)) << "received as " << Hex(shown);
        agreed += why.empty() && glyphs == Glyphs(pango[i].glyphs, blank);
        if (keep && *keep) {
            WritePicture(ours, std::string(keep) + "/view-line-" + std::to_string(i) + "-ours.png");
            WritePicture(pango[i].picture, std::string(keep) + "/view-line-" + std::to_string(i) + "-pango.png");
        }
        views_.clear();
    }
    std::cout << agreed << " of " << lines.size() << " received lines drawn as pango-view draws them\n";
}

// A Persian name in a line's heading (the own name of a Persian line comes as font code) reads
// after the time of day: the time at the right, then "-", the name and ":" to its left, as
// pango-view draws the heading's text.
TEST_F(ChatViewTest, PersianNameInAHeadingDrawsAsPangoDrawsIt)
{
    for (const char* tool : {"pango-view", "pngtopnm"})
        ASSERT_TRUE(persian_test::HaveTool(tool)) << tool << " is installed by scripts/setup (scripts/packages.txt)";
    const std::vector<Sentence> names = {{"name", "سارا"}, {"name", "علی رضایی"}, {"name", "مریم۲"}};
    std::vector<Sentence> headings;
    for (const Sentence& n : names)
        headings.push_back({"heading", " 10:04 -" + n.utf8 + ": "});
    // The heading's font: "Tahoma" at HTML size 2, 13 pixels, drawn in the Persian face.
    const std::vector<PangoLine> pango = PangoDrawings(headings, dir_, "Nazli 9.75");
    WriteChatTemplateFile();
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(headings[i].utf8);
        const std::u16string wire = WireOf(names[i].utf8);
        CString narrowed;
        ConvertWideText(narrowed, reinterpret_cast<const WCHAR*>(wire.c_str()), TRUE);
        CWebBrowser2& view = NewView({0, 0, kViewWidth, 120});
        AppendChatLine(" 10:04 ", ReorderForDisplay(narrowed), ReorderForDisplay("\xD3\xE1\xC7\xE3"), FALSE, 0, &view,
                       TRUE);
        UpdateWindow(view);
        std::vector<const web::LaidOutText*> heading = PersianPieces(view);
        heading.erase(std::remove_if(heading.begin(), heading.end(), [](const auto* p) { return p->pixelHeight != 13; }),
                      heading.end());
        ASSERT_FALSE(heading.empty());
        const Ink ours = InkOfPieces(*platform::CaptureWindow(view), heading, 0, -web::ViewScrollY(view),
                                     web::ViewLayout(view)->background);
        EXPECT_EQ(Disagreement(ours, pango[i].picture), "");
        views_.clear();
    }
}

}  // namespace
}  // namespace velor::testing
