/*
 * Checks the conversation view through the ChatViewTest fixture: where and how the template file
 * is written and its path kept in the registry, the exact line format and colour table, how
 * English and Persian lines and marked-up or malformed input end up on the page, per-view
 * trimming, scrolling and the scroll bar, swallowed keys and clicks, and link launching. Tests
 * that use a view write the template, make a view, append lines with AppendChatLine and inspect
 * the page as HtmlDocument nodes, laid-out pieces or captured pixels. Inside divAll each line is
 * an element whose div children are a heading and the message.
 */
#include "tests/GUIClasses/chat_view_fixture.h"

#include "GUIClasses/PersianText.h"
#include "tests/GUIClasses/persian_test_util.h"

#include "platform/controls/controls.h"
#include "platform/win/paths.h"

#include <sys/stat.h>

#include <functional>

#include <fstream>
#include <iterator>

namespace velor::testing {
namespace {

using web::HtmlDocument;
using web::HtmlNode;

// The exact bytes the template file must hold: a page with an empty divAll, which appended lines
// go into.
constexpr std::string_view kTemplate = "<html><body bgColor=#C7CBD1><div id=divAll></div></body></html>";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary, so the content is compared byte for byte; a file that cannot
    // be opened reads as empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the key's default value, which holds the template's path, or an empty string when that
// value is not REG_SZ.
std::string StoredPath()
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quillantro\\Velor", 0, KEY_READ, &key), ERROR_SUCCESS);
    // The buffer starts zeroed, so a string value shorter than MAX_PATH is terminated even if it
    // was stored without a zero.
    char value[MAX_PATH] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return type == REG_SZ ? value : "";
}

// Writes the key's default value with the given type, creating the key if needed.
void Store(DWORD type, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quillantro\\Velor", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating zero, so an empty string still stores one byte, and "abc" as
    // REG_BINARY stores four.
    RegSetValueExA(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// Keeps only element children, skipping the text nodes that can sit between lines.
std::vector<const HtmlNode*> Lines(const HtmlNode& divAll)
{
    std::vector<const HtmlNode*> lines;
    for (const auto& child : divAll.children)
        if (child->kind == HtmlNode::Kind::Element)
            lines.push_back(child.get());
    return lines;
}

// The message part of a line: its second inner div.
const HtmlNode* MessagePart(const HtmlNode& line)
{
    // The first div of a line is the heading and the second the message; a line with fewer than
    // two divs gives nullptr.
    int divs = 0;
    for (const auto& child : line.children)
        if (child->IsElement("div") && ++divs == 2)
            return child.get();
    return nullptr;
}

// Appends every element below node, not node itself, in pre-order.
void CollectElements(const HtmlNode& node, std::vector<const HtmlNode*>& out)
{
    for (const auto& child : node.children) {
        if (child->kind == HtmlNode::Kind::Element) {
            out.push_back(child.get());
            CollectElements(*child, out);
        }
    }
}

TEST_F(ChatViewTest, TemplateFileIsWrittenInThePrivateFolderAndItsPathStored)
{
    WriteChatTemplateFile();
    const std::string path = g_szChatTemplatePath;
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(StoredPath(), path);
    const std::string fs = platform::MapPath(path.c_str());
    // rfind with position 0 only matches at the start, so this checks that the mapped path begins
    // with the private folder followed by "Qui".
    EXPECT_EQ(fs.rfind(runtime_ + "/velor/Qui", 0), 0u) << fs;
    EXPECT_EQ(ReadFile(fs), kTemplate);
    struct stat st{};
    ASSERT_EQ(::stat((runtime_ + "/velor").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, which must be owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The next run reuses the stored file and rewrites it whole.
    CloseChatTemplateFile();
    { std::ofstream(fs, std::ios::binary) << std::string(200, 'x'); }
    // The old file was padded to 200 bytes, longer than the template, so the next check fails
    // unless the file is truncated when it is written.
    WriteChatTemplateFile();
    EXPECT_EQ(std::string(g_szChatTemplatePath), path);
    EXPECT_EQ(ReadFile(fs), kTemplate);
}

// A stored path that may not be written leaves what it names alone and gets a new file.
TEST_F(ChatViewTest, StoredPathsThatMayNotBeWrittenGetANewFile)
{
    // A file outside the private folder whose content must survive every case.
    const std::string victim = dir_ + "/victim.txt";
    struct Case {
        const char* what;
        DWORD type;
        // A function rather than a value, so each case prepares its own files, such as the link,
        // just before its path is stored.
        std::function<std::string()> value;
    };
    const std::vector<Case> cases = {
        {"a file outside the private folder", REG_SZ, [&] { return platform::ShowPath(victim); }},
        {"a link in the private folder", REG_SZ,
         [&] {
             // The link case builds the private folder with owner-only access and removes any old
             // entry first, since create_symlink fails when the name already exists.
             std::filesystem::create_directories(runtime_ + "/velor");
             std::filesystem::permissions(runtime_ + "/velor", std::filesystem::perms::owner_all);
             std::filesystem::remove(runtime_ + "/velor/QuiLINK.TMP");
             std::filesystem::create_symlink(victim, runtime_ + "/velor/QuiLINK.TMP");
             return platform::ShowPath(runtime_ + "/velor/QuiLINK.TMP");
         }},
        {"a file that is gone", REG_SZ, [&] { return platform::ShowPath(runtime_ + "/velor/QuiGONE.TMP"); }},
        {"a value of another type", REG_BINARY, [&] { return std::string("abc"); }},
        {"an empty value", REG_SZ, [&] { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(victim, std::ios::binary) << "keep me"; }
        const std::string stored = c.value();
        Store(c.type, stored);
        WriteChatTemplateFile();
        const std::string path = g_szChatTemplatePath;
        ASSERT_FALSE(path.empty());
        // The rejected path is replaced: the new file has another name, and that name is what the
        // registry now holds.
        EXPECT_NE(path, stored);
        EXPECT_EQ(StoredPath(), path);
        EXPECT_EQ(ReadFile(platform::MapPath(path.c_str())), kTemplate);
        EXPECT_EQ(ReadFile(victim), "keep me");
        // Closed so the next case's WriteChatTemplateFile starts without an open file.
        CloseChatTemplateFile();
    }
}

TEST_F(ChatViewTest, InitChatViewGivesTheRightToLeftPage)
{
    WriteChatTemplateFile();
    CWebBrowser2& view = NewView();
    HtmlDocument* doc = view.GetDocument();
    ASSERT_NE(doc, nullptr);
    // The page reads right to left, and divAll starts with no lines.
    EXPECT_TRUE(doc->IsRightToLeft());
    ASSERT_NE(doc->GetElementById("divAll"), nullptr);
    EXPECT_TRUE(doc->GetElementById("divAll")->children.empty());
}

TEST_F(ChatViewTest, LineFormatIsExact)
{
    // The time and name form the blue Tahoma heading; with TRUE a ": " follows them, with FALSE a
    // single space. The message takes the colour's six hex digits as they are, so ChatColor(1),
    // 0x800000, appears as #800000, and ChatColor(12) as #0000FF.
    EXPECT_EQ(FormatChatLine(7, " 10:05 -ali", TRUE, ChatColor(1), "hi"),
              "<div id=msgline7>\t<div style=\"float:right;\"> <font face=\"Tahoma\" size=2 color=#0000FF> 10:05 -ali: "
              "</font> </div>\t<div style=\"float:center\"> <font color=#800000>hi</font> </div></div>");
    EXPECT_EQ(FormatChatLine(1, "-x", FALSE, ChatColor(12), ""),
              "<div id=msgline1>\t<div style=\"float:right;\"> <font face=\"Tahoma\" size=2 color=#0000FF>-x "
              "</font> </div>\t<div style=\"float:center\"> <font color=#0000FF></font> </div></div>");
}

TEST_F(ChatViewTest, ChatColorTable)
{
    // Seventeen entries; index 16 repeats the black of index 0.
    const COLORREF expected[17] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x868686, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x000000};
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(ChatColor(i), expected[i]) << i;
    // Any index below 0 or above 16 gives 0, here -1, 17, -1000 and 2 to the 30th.
    for (int i : {-1, 17, -1000, 1 << 30})
        EXPECT_EQ(ChatColor(i), 0u) << i;
}

TEST_F(ChatViewTest, EnglishLineKeepsItsColourAndPersianLineIsBlackInReadingOrder)
{
    WriteChatTemplateFile();
    CWebBrowser2& view = NewView();
    // Line numbers are counted across the whole program, so the first id here is one past the
    // count appended so far by any view.
    const int first = ChatLinesAppended() + 1;
    AppendChatLine(" 10:05 ", "sara", "<font face=\"Arial\" size=4>hello</font>", TRUE, 9, &view, TRUE);
    using namespace persian_test;
    // A Persian line that ends in "<b>": the markup must stay as characters, not become an
    // element.
    const CString logical = Bytes({kSin, kLam, kAlef, kMim, ' ', '<', 'b', '>'});
    const CString fontText = ReorderForDisplay(logical);
    AppendChatLine(" 10:06 ", ReorderForDisplay(Bytes({kAlef, kLam, kYe})).GetString(), fontText.GetString(), FALSE,
                   9, &view, TRUE);

    HtmlNode* divAll = view.GetDocument()->GetElementById("divAll");
    const auto lines = Lines(*divAll);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(*lines[0]->Attribute("id"), "msgline" + std::to_string(first));
    EXPECT_EQ(*lines[1]->Attribute("id"), "msgline" + std::to_string(first + 1));
    // An English line keeps its own markup inside a font of its colour, index 9 giving #FF0000;
    // the size value comes back quoted.
    EXPECT_EQ(HtmlDocument::InnerHtml(*MessagePart(*lines[0])),
              " <font color=\"#FF0000\"><font face=\"Arial\" size=\"4\">hello</font></font> ");
    // The heading's visible text starts with the tab between the divs, two spaces, the time, "-"
    // and the name.
    EXPECT_EQ(VisibleText(*lines[0]).substr(0, 14), "\t  10:05 -sara");
    // The Persian text comes as font code; the page holds it in Windows-1256, in its reading
    // order after a right-to-left mark, black, and its '<' is a character.
    EXPECT_EQ(VisibleText(*MessagePart(*lines[1])), " \xFE" + logical.str() + " ");
    std::vector<const HtmlNode*> elements;
    CollectElements(*MessagePart(*lines[1]), elements);
    // Only one element in the Persian message: its black font, although colour index 9 was passed.
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(*elements[0]->Attribute("color"), "#000000");
}

// Hostile English lines: each shows as text, and the page keeps its shape.
TEST_F(ChatViewTest, HostileEnglishLinesShowAsHarmlessText)
{
    struct Case {
        const char* line;
        const char* seen;  // what the reader sees of the message
    };
    // What the reader sees: disallowed tags and links to other schemes as literal text, allowed
    // elements with only their content, the first of two nested links dropped to its text.
    const Case cases[] = {
        {"<script>alert(1)</script>", "<script>alert(1)</script>"},
        {"<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>"},
        {"<font color=red onmouseover=alert(1)>hi</font>", "hi"},
        {"<body onload=alert(1)>x", "<body onload=alert(1)>x"},
        {"<!-- the rest is hidden", "<!-- the rest is hidden"},
        {"<div id=divAll>x</div>", "<div id=divAll>x</div>"},
        {"<div id=msgline1>x</div>", "<div id=msgline1>x</div>"},
        {"</font></div></div><div id=divAll>", "</font></div></div><div id=divAll>"},
        {"<font><font color=blue>unclosed", "unclosed"},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a href=\"javascript:alert(1)\">x</a>"},
        {"<a href=\"data:text/html,<script>alert(1)</script>\">x</a>",
         "<a href=\"data:text/html,<script>alert(1)</script>\">x</a>"},
        {"<a href=\"http://a\">one<a href=\"http://b\">two</a>", "one<a href=\"http://b\">two"},
        {"<img src=\"http://remote.example/x.png\">", "<img src=\"http://remote.example/x.png\">"},
        {"<iframe src=\"http://remote.example/\"></iframe>", "<iframe src=\"http://remote.example/\"></iframe>"},
        {"<style>body{display:none}</style>", "<style>body{display:none}</style>"},
        {"a < b && c > d", "a < b && c > d"},
        {"<font face=\"x\" style=\"background:url(http://remote.example/)\">y</font>", "y"},
    };
    WriteChatTemplateFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CWebBrowser2& view = NewView();
        HtmlDocument& doc = *view.GetDocument();
        // The name carries markup too, and must show as text in the heading.
        AppendChatLine(" 10:05 ", "<b>eve</b>", c.line, TRUE, 1, &view, TRUE);
        // A second, plain line shows that the first neither swallowed it nor changed the page
        // around it.
        AppendChatLine(" 10:06 ", "bob", "after", TRUE, 1, &view, TRUE);

        // The page: one body holding only divAll, which holds the two lines and nothing else.
        HtmlNode* divAll = doc.GetElementById("divAll");
        ASSERT_NE(divAll, nullptr);
        std::vector<const HtmlNode*> bodyElements;
        for (const auto& child : doc.Body()->children)
            if (child->kind == HtmlNode::Kind::Element)
                bodyElements.push_back(child.get());
        // The body holds exactly one element, divAll itself, so no line added a sibling to it.
        ASSERT_EQ(bodyElements.size(), 1u);
        EXPECT_EQ(bodyElements[0], divAll);
        const auto lines = Lines(*divAll);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(VisibleText(*MessagePart(*lines[1])), " after ");

        const HtmlNode* message = MessagePart(*lines[0]);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(VisibleText(*message), std::string(" ") + c.seen + " ");
        EXPECT_NE(VisibleText(*lines[0]).find("<b>eve</b>"), std::string::npos);
        std::vector<const HtmlNode*> all;
        CollectElements(*doc.Root(), all);
        for (const HtmlNode* e : all) {
            // Only these tags may appear anywhere on the page, whatever the line contained.
            EXPECT_TRUE(e->tag == "head" || e->tag == "body" || e->tag == "div" || e->tag == "font" ||
                        e->tag == "a" || e->tag == "br")
                << e->tag;
            for (const auto& [name, value] : e->attributes) {
                EXPECT_TRUE(name == "id" || name == "style" || name == "bgcolor" || name == "dir" || name == "face" ||
                            name == "size" || name == "color" || name == "href")
                    << name;
                if (name == "href") {
                    // Any link left on the page must start with "http".
                    EXPECT_EQ(value.rfind("http", 0), 0u) << value;
                }
                if (name == "id" && e != divAll) {
                    // Every id other than divAll's sits on a direct child of divAll, that is on a
                    // line, so no message can add an element with a line's or divAll's id.
                    EXPECT_EQ(e->parent, divAll) << value;
                }
            }
        }
    }
}

// Binary, oversized and markup-laden texts and names: the page keeps its shape, and what was
// sent shows as it was (a heading is cut at 259 characters, as ever).
TEST_F(ChatViewTest, BadTextsAndNamesShowWithoutHarm)
{
    std::string everyByte;
    // Bytes 1 to 255; a zero byte would end the C string passed to AppendChatLine.
    for (int b = 1; b < 256; ++b)
        everyByte += static_cast<char>(b);
    const std::string longName(300, 'n');
    const std::string huge(200000, '<');
    WriteChatTemplateFile();
    struct Case {
        const char* what;
        std::string name;
        std::string text;
        BOOL english;
    };
    const Case cases[] = {
        {"every byte, English", "a&b<c>", everyByte, TRUE},
        {"every byte, Persian", everyByte, everyByte, FALSE},
        {"a long name", longName, "x", TRUE},
        {"a huge text", "z", huge, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWebBrowser2& view = NewView();
        AppendChatLine(" 10:05 ", c.name.c_str(), c.text.c_str(), c.english, 3, &view, TRUE);
        HtmlNode* divAll = view.GetDocument()->GetElementById("divAll");
        ASSERT_NE(divAll, nullptr);
        const auto lines = Lines(*divAll);
        ASSERT_EQ(lines.size(), 1u);
        std::vector<const HtmlNode*> inside;
        CollectElements(*lines[0], inside);
        for (const HtmlNode* e : inside)
            EXPECT_TRUE(e->tag == "div" || e->tag == "font" || e->tag == "a" || e->tag == "br") << e->tag;
        // The heading div is the line's second child, after the tab text node.
        const std::string heading = VisibleText(*lines[0]->children.at(1));
        if (c.english) {
            // " 10:05 -" is 8 characters, so a 300-character name keeps 251 of its characters; the
            // visible text adds a space before and ": " and a space after.
            const std::string expected = (" 10:05 -" + c.name).substr(0, 259);
            EXPECT_EQ(heading, " " + expected + ":  ");
        }
    }
    // views_ keeps every view made in the loop, in order, so views_[0] is the every-byte English
    // case and views_[3] the huge text.
    const auto bytes = Lines(*views_[0]->GetDocument()->GetElementById("divAll"));
    // The printable run of the every-byte line shows unchanged, its markup characters included.
    EXPECT_NE(VisibleText(*MessagePart(*bytes[0])).find("!\"#$%&'()*+,-./0123456789:;<=>?@ABC"), std::string::npos);
    EXPECT_EQ(VisibleText(*MessagePart(*Lines(*views_[3]->GetDocument()->GetElementById("divAll"))[0])),
              " " + huge + " ");
}

// Lines are numbered program-wide, but a view trims only its own oldest line.
TEST_F(ChatViewTest, EachViewKeepsItsNewest500Lines)
{
    WriteChatTemplateFile();
    CWebBrowser2& a = NewView();
    CWebBrowser2& b = NewView();
    const int start = ChatLinesAppended();
    // View a gets 501 lines, one more than it keeps; view b gets 11, at i = 0, 50, ..., 500.
    for (int i = 0; i < 501; ++i) {
        AppendChatLine("", "a", ("a" + std::to_string(i)).c_str(), TRUE, 0, &a, TRUE);
        if (i % 50 == 0)
            AppendChatLine("", "b", ("b" + std::to_string(i)).c_str(), TRUE, 0, &b, TRUE);
    }
    const auto aLines = Lines(*a.GetDocument()->GetElementById("divAll"));
    const auto bLines = Lines(*b.GetDocument()->GetElementById("divAll"));
    ASSERT_EQ(aLines.size(), 500u);
    // Only a's oldest line, a0, was removed; b's lines do not count towards a's limit.
    EXPECT_EQ(VisibleText(*MessagePart(*aLines.front())), " a1 ");
    EXPECT_EQ(VisibleText(*MessagePart(*aLines.back())), " a500 ");
    EXPECT_EQ(bLines.size(), 11u);
    EXPECT_EQ(VisibleText(*MessagePart(*bLines.front())), " b0 ");
    // 501 lines in a plus 11 in b gives 512, although only one line was removed.
    EXPECT_EQ(ChatLinesAppended(), start + 512);
}

// The newest line is in sight however tall the page is (far past 10000 pixels here).
TEST_F(ChatViewTest, ViewScrollsToTheEndOfATallPage)
{
    WriteChatTemplateFile();
    CWebBrowser2& view = NewView({0, 0, 200, 100});
    for (int i = 0; i < 300; ++i)
        AppendChatLine(" 10:05 ", "someone", "a line long enough to wrap over several rows of a narrow view", TRUE,
                       0, &view, TRUE);
    const int height = web::ViewPageHeight(view);
    EXPECT_GT(height, 10000);
    // The view is 100 pixels tall, so the last scroll position is the page height less 100, which
    // puts the newest line at the bottom.
    EXPECT_EQ(web::ViewScrollY(view), height - 100);
}

// Passed as the key state of the button-down and move messages.
constexpr WPARAM kLeftButton = 0x0001;  // MK_LBUTTON: the button is held

// How much darker than the page's background the darkest pixel of a rectangle of the view is.
int InkIn(HWND view, RECT r)
{
    const std::shared_ptr<platform::Surface> shown = platform::CaptureWindow(view);
    const uint32_t background = platform::PixelFromColor(web::ViewLayout(view)->background);
    // The mean of the three colour channels.
    auto grey = [](uint32_t p) { return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3; };
    int darkest = 0;
    for (int y = std::max<int>(0, r.top); y < std::min<int>(shown->height, r.bottom); ++y)
        for (int x = std::max<int>(0, r.left); x < std::min<int>(shown->width, r.right); ++x)
            darkest = std::max(darkest, grey(background) - grey(shown->At(x, y)));
    return darkest;
}

// A page taller than the view shows a vertical bar, at the left as the page reads right to left;
// the lines are laid out beside it, and its arrows, its track and its thumb move the page.
TEST_F(ChatViewTest, TallPageShowsAScrollBarThatMovesThePage)
{
    WriteChatTemplateFile();
    constexpr int kWidth = 300, kHeight = 120;
    CWebBrowser2& view = NewView({0, 0, kWidth, kHeight});
    AppendChatLine(" 10:05 ", "ali", "the first line", TRUE, 0, &view, TRUE);
    UpdateWindow(view);
    // One line fits the view, so no bar has been made yet.
    EXPECT_EQ(controls::GetStandardScrollBar(view, SB_VERT), nullptr) << "a page that fits needs no bar";
    // A long line wraps over more rows than the view holds, and more lines follow.
    AppendChatLine(" 10:06 ", "ali",
                   "a line long enough to wrap over several rows of the view, and longer still, so that its "
                   "beginning would run off the top of the view with nothing to bring it back",
                   TRUE, 0, &view, TRUE);
    for (int i = 0; i < 10; ++i)
        AppendChatLine(" 10:07 ", "ali", ("line " + std::to_string(i)).c_str(), TRUE, 0, &view, TRUE);
    UpdateWindow(view);
    Pump();
    const HWND bar = controls::GetStandardScrollBar(view, SB_VERT);
    ASSERT_NE(bar, nullptr);
    UpdateWindow(bar);
    EXPECT_TRUE(IsWindowVisible(bar));
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    RECT barRect{}, viewRect{};
    GetWindowRect(bar, &barRect);
    GetWindowRect(view, &viewRect);
    EXPECT_EQ(barRect.left, viewRect.left) << "the bar of a right-to-left page stands at its left";
    EXPECT_EQ(barRect.right - barRect.left, barWidth);
    EXPECT_EQ(barRect.bottom - barRect.top, kHeight);
    // Darker than the background by more than 40 somewhere in the bar's strip.
    EXPECT_GT(InkIn(view, {0, 0, barWidth, kHeight}), 40) << "the bar is drawn";
    // Nothing of the page lies under the bar.
    for (const auto& piece : web::ViewLayout(view)->pieces)
        EXPECT_LE(piece.box.right, kWidth - barWidth) << piece.text;

    const int last = web::ViewPageHeight(view) - kHeight;
    // Appending left the view at its last position, with the newest line in sight.
    ASSERT_EQ(web::ViewScrollY(view), last) << "the newest line is in sight";
    auto click = [&](POINT at) {
        platform::InjectMouseAt(bar, WM_LBUTTONDOWN, at, kLeftButton);
        platform::InjectMouseAt(bar, WM_LBUTTONUP, at);
        Pump();
    };
    // The thumb, at the bottom of the track while the end shows: a click leaves the page where
    // it is; dragged to the top, the page follows it, and its beginning shows.
    const POINT onThumb{barWidth / 2, kHeight - barWidth - 2};
    // onThumb sits just above the down arrow, taken to be barWidth tall, where the thumb stands
    // while the end shows.
    click(onThumb);
    EXPECT_EQ(web::ViewScrollY(view), last);
    platform::InjectMouseAt(bar, WM_LBUTTONDOWN, onThumb, kLeftButton);
    // Dragging half way up moves the page part way, before the button is released.
    platform::InjectMouseAt(bar, WM_MOUSEMOVE, {barWidth / 2, kHeight / 2}, kLeftButton);
    Pump();
    const int midDrag = web::ViewScrollY(view);
    EXPECT_GT(midDrag, 0);
    EXPECT_LT(midDrag, last) << "the page follows the thumb while it moves";
    // The pointer leaves the bar upwards, which takes the thumb to the top of the track, so the
    // page goes back to 0.
    platform::InjectMouseAt(bar, WM_MOUSEMOVE, {barWidth / 2, -40}, kLeftButton);
    platform::InjectMouseAt(bar, WM_LBUTTONUP, {barWidth / 2, -40});
    Pump();
    EXPECT_EQ(web::ViewScrollY(view), 0);
    UpdateWindow(view);
    const web::LaidOutText& first = web::ViewLayout(view)->pieces.front();
    // The first piece's box is shifted right by barWidth to get window pixels, since the page
    // starts beside the bar.
    EXPECT_GT(InkIn(view, {barWidth + first.box.left, first.box.top, barWidth + first.box.right, first.box.bottom}), 100)
        << "the first line is drawn at the top, beside the bar";
    // The down arrow moves the page up by a step, the up arrow back.
    click({barWidth / 2, kHeight - 2});
    // One arrow click moves the page by a step, less than half the view's height.
    const int step = web::ViewScrollY(view);
    EXPECT_GT(step, 0);
    EXPECT_LT(step, kHeight / 2);
    click({barWidth / 2, 2});
    EXPECT_EQ(web::ViewScrollY(view), 0);
    // A press on the track below the thumb moves the page by the view's height less a step.
    click({barWidth / 2, kHeight - barWidth - 2});
    // The click lands on the track below the thumb, which stands at the top; the page moves from 0
    // by a page, the view's height less one step.
    EXPECT_EQ(web::ViewScrollY(view), kHeight - step);
    // A new line brings the end back into sight, and the bar with it.
    AppendChatLine(" 10:08 ", "ali", "the last line", TRUE, 0, &view, TRUE);
    // Appending brings the page back to its last position.
    EXPECT_EQ(web::ViewScrollY(view), web::ViewPageHeight(view) - kHeight);
}

TEST_F(ChatViewTest, F5AndTheRightButtonDoNothingInAView)
{
    WriteChatTemplateFile();
    CWebBrowser2& view = NewView();
    for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
        MSG m{view.GetSafeHwnd(), message, VK_F5, 0, 0, {}};
        // TRUE means the view has taken the message, so F5 key-down and key-up never reach the
        // page.
        EXPECT_TRUE(view.PreTranslateMessage(&m));
    }
    MSG right{view.GetSafeHwnd(), WM_RBUTTONUP, 0, 0, 0, {}};
    EXPECT_TRUE(view.PreTranslateMessage(&right));
    MSG other{view.GetSafeHwnd(), WM_KEYDOWN, 'A', 0, 0, {}};
    // Other keys are passed on.
    EXPECT_FALSE(view.PreTranslateMessage(&other));
    // The context menu message is answered with 0.
    EXPECT_EQ(view.SendMessage(WM_CONTEXTMENU, 0, 0), 0);
}

TEST_F(ChatViewTest, ShowIfNotHiddenFollowsTheVerbFlag)
{
    WriteChatTemplateFile();
    CWebBrowser2& view = NewView();
    // Hidden with ShowWindow and no verb: the call returns FALSE but shows the window, and the
    // next call returns TRUE.
    view.ShowWindow(SW_HIDE);
    EXPECT_FALSE(view.ShowIfNotHidden());
    EXPECT_TRUE(view.IsWindowVisible());
    EXPECT_TRUE(view.ShowIfNotHidden());
    view.ShowWindow(SW_HIDE);
    // After the show verb the call returns TRUE yet leaves the hidden window hidden; after the
    // hide verb it returns FALSE.
    view.DoVerb(OLEIVERB_SHOW);
    EXPECT_TRUE(view.ShowIfNotHidden());
    EXPECT_FALSE(view.IsWindowVisible());
    view.DoVerb(OLEIVERB_HIDE);
    EXPECT_FALSE(view.ShowIfNotHidden());
}

// A link in a line opens in the desktop's browser when it is clicked, through the real pump.
TEST_F(ChatViewTest, ClickedLinkGoesToTheDesktopBrowser)
{
    WriteChatTemplateFile();
    CWebBrowser2& view = NewView();
    AppendChatLine(" 10:05 ", "sara", "<a target=\"_blank\"href=\"http://example.org/a?b=1&c=2\">example</a>", TRUE,
                   0, &view, TRUE);
    const web::PageLayout* page = web::ViewLayout(view);
    ASSERT_NE(page, nullptr);
    const web::LaidOutText* link = nullptr;
    for (const auto& piece : page->pieces)
        if (!piece.href.empty())
            link = &piece;
    ASSERT_NE(link, nullptr);
    // The link's centre in window coordinates: page coordinates less the scroll position.
    const POINT at{(link->box.left + link->box.right) / 2,
                   (link->box.top + link->box.bottom) / 2 - web::ViewScrollY(view)};
    platform::InjectMouseAt(view, WM_LBUTTONDOWN, at);
    platform::InjectMouseAt(view, WM_LBUTTONUP, at);
    Pump();
    ASSERT_EQ(launched.size(), 1u);
    // Exactly one launch, xdg-open with the link's address as written, both query parameters
    // included.
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "http://example.org/a?b=1&c=2"}));
}

}  // namespace
}  // namespace velor::testing
