// Block and inline layout of the page subset. Words are measured one by one and filled into
// lines; a right-to-left page aligns its lines to the right. A float takes its content's width
// at its side, and the blocks after it flow beside it until they pass its bottom.
#include "platform/web/html_layout.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

namespace velor::web {

namespace {

// A single face shared by every layout, which SetVisualTextFace replaces. Until it is set, its
// callbacks are empty, and Text checks each callback before calling it.
VisualTextFace& CurrentVisualFace()
{
    static VisualTextFace face;
    return face;
}

constexpr int kDefaultPixels = 16;
constexpr const char* kDefaultFace = "Tahoma";
// The extra pixels between one line's bottom and the next line's top.
constexpr int kLinePadding = 2;

// Each element's style is passed down by value and changed only for its own content. A non-empty
// href marks link text, which is measured underlined.
struct Style {
    std::string face = kDefaultFace;
    int pixels = kDefaultPixels;
    COLORREF color = RGB(0, 0, 0);
    std::string href;
};

// The pixel sizes of the seven HTML font sizes.
int PixelsForFontSize(std::string_view value, int current)
{
    static constexpr int kPixels[] = {10, 13, 16, 18, 24, 32, 48};
    // Relative sizes count from size 3, not from the current size. So "+1" inside a size-5 font
    // gives 18 pixels, not 32.
    int size = 3;
    const bool relative = !value.empty() && (value[0] == '+' || value[0] == '-');
    int number = 0;
    bool any = false;
    // Digits are read up to the first non-digit, so "4px" reads as 4. The number is capped at 100
    // so a long string of digits cannot overflow.
    for (size_t i = relative ? 1 : 0; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        number = std::min(number * 10 + (value[i] - '0'), 100);
        any = true;
    }
    if (!any)
        return current;
    // For example, "+2" gives 3+2=5, which is 24 pixels; "-1" gives 2, which is 13; "9" clamps to
    // 7, which is 48. A value with no digits, such as "+" or "big", keeps the current size.
    size = relative ? 3 + (value[0] == '-' ? -number : number) : number;
    size = std::clamp(size, 1, 7);
    return kPixels[size - 1];
}

// Lowering the text and dropping blanks lets "Float : Right" match "float:right".
std::string LowerNoSpaces(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

enum class Float { None, Left, Right };

Float FloatOf(const HtmlNode& element)
{
    const std::string* style = element.Attribute("style");
    if (!style)
        return Float::None;
    const std::string s = LowerNoSpaces(*style);
    // Right is checked before left, so a style that names both counts as a right float.
    if (s.find("float:right") != std::string::npos)
        return Float::Right;
    if (s.find("float:left") != std::string::npos)
        return Float::Left;
    return Float::None;
}

// These elements are skipped together with all their text.
bool IsHidden(const HtmlNode& element)
{
    for (const char* tag : {"head", "script", "style", "title", "meta", "link", "template", "noscript"})
        if (element.IsElement(tag))
            return true;
    return false;
}

// Table parts are treated as plain blocks, so the cells of a row are stacked one below another.
bool IsBlock(const HtmlNode& element)
{
    for (const char* tag : {"html", "body", "div", "p", "center", "table", "tr", "td", "ul", "ol", "li", "h1", "h2",
                            "h3", "h4", "h5", "h6", "pre", "blockquote", "hr"})
        if (element.IsElement(tag))
            return true;
    return false;
}

// Line ends and tabs of a reading-order run are blanks: a run is laid out as one paragraph.
std::string SingleSpaced(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t' || c == '\f')
            c = ' ';
    return out;
}

// UTF-8 text that no face claimed, for the Latin faces: the points up to U+00FF keep their
// byte, anything else becomes '?'.
std::string Utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // A stray continuation byte counts as one byte on its own. Sequences of three or four
        // bytes always become '?'.
        size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        length = std::min(length, utf8.size() - i);
        unsigned cp = 0;
        if (length == 2)
            cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        // For example, C3 A9 decodes to U+00E9 and gives byte 0xE9. The points U+0080 to U+009F
        // give '?'.
        out += (length == 2 && cp >= 0xA0 && cp <= 0xFF) ? static_cast<char>(cp) : '?';
        i += length;
    }
    return out;
}

struct Word {
    std::string text;  // in the face's bytes
    Style style;
    bool spaceBefore = false;
    bool visual = false;  // part of a right-to-left run
    // A line-break word holds no text and only ends the line it is in.
    bool lineBreak = false;
    int width = 0;
    // At least the style's pixel size, so a short extent never makes a line shorter than its font.
    int height = 0;
};

// Text extents, remembered: a page is laid out again at every change, and its words repeat.
class Measurer {
public:
    explicit Measurer(HDC dc) : m_dc(dc) {}
    SIZE Extent(const std::string& text, const std::string& face, int pixels, bool underline)
    {
        static std::mutex lock;
        // The cache is shared by every Measurer and is keyed without the device context, so an
        // extent measured on one DC is reused for all of them. The mutex guards the shared map.
        static std::map<std::tuple<std::string, int, bool, std::string>, SIZE> known;
        constexpr size_t kKnownMax = 1 << 16;
        std::lock_guard<std::mutex> hold(lock);
        auto key = std::make_tuple(face, pixels, underline, text);
        if (const auto it = known.find(key); it != known.end())
            return it->second;
        SIZE size{0, pixels};
        // The cached font is selected only for the measurement, and the DC's previous font is put
        // back afterwards.
        HGDIOBJ old = SelectObject(m_dc, FontFor(face, pixels, underline));
        GetTextExtentPoint32A(m_dc, text.data(), static_cast<int>(text.size()), &size);
        SelectObject(m_dc, old);
        // When the cache reaches 65536 entries it is emptied all at once, so it cannot grow
        // without limit.
        if (known.size() >= kKnownMax)
            known.clear();
        known.emplace(std::move(key), size);
        return size;
    }

private:
    HDC m_dc;
};

class Layouter {
public:
    Layouter(PageLayout& page, HDC dc, bool rtl, TextCode code) : m_page(page), m_measure(dc), m_rtl(rtl), m_code(code) {}

    // Lays out the block's content between x0 and x1 from y; returns the y below it.
    int Block(const HtmlNode& block, int x0, int x1, int y, const Style& style)
    {
        std::vector<Word> words;
        struct FloatBox {
            int bottom = 0;
            int width = 0;
        } right, left;
        // While `at` is above a float's bottom, the band shrinks by that float's width; below its
        // bottom, the full width returns.
        auto edgeLeft = [&](int at) { return at < left.bottom ? x0 + left.width : x0; };
        auto edgeRight = [&](int at) { return at < right.bottom ? x1 - right.width : x1; };
        auto flush = [&] {
            m_pendingSpace = false;
            if (!words.empty())
                y = Lines(words, edgeLeft(y), edgeRight(y), y);
            words.clear();
        };
        for (const auto& child : block.children) {
            if (child->kind == HtmlNode::Kind::Element && IsHidden(*child))
                continue;
            if (child->kind == HtmlNode::Kind::Element && IsBlock(*child)) {
                flush();
                const Float side = FloatOf(*child);
                if (side != Float::None) {
                    // The float takes its content's width, never more than the band that is still
                    // free.
                    const int avail = std::max(1, edgeRight(y) - edgeLeft(y));
                    const int width = std::min(avail, ContentWidth(*child, style));
                    // A second right float that starts while the first is still open lies just
                    // left of it. For example, with x1 = 800, a 200-pixel float covers 600 to 800,
                    // and a 150-pixel one then covers 450 to 600.
                    const int fx0 = side == Float::Right ? edgeRight(y) - width : edgeLeft(y);
                    const int bottom = Block(*child, fx0, fx0 + width, y, style);
                    FloatBox& box = side == Float::Right ? right : left;
                    box.bottom = std::max(box.bottom, bottom);
                    box.width += width;
                    continue;
                }
                y = Block(*child, edgeLeft(y), edgeRight(y), y, style);
                continue;
            }
            Inline(*child, style, words);
        }
        flush();
        // A float taller than the text beside it still pushes the block's bottom down.
        return std::max({y, right.bottom, left.bottom});
    }

private:
    Style Styled(const HtmlNode& element, Style style)
    {
        if (element.IsElement("font")) {
            if (const std::string* face = element.Attribute("face"); face && !face->empty())
                style.face = face->substr(0, face->find(','));
            if (const std::string* size = element.Attribute("size"))
                style.pixels = PixelsForFontSize(*size, style.pixels);
            if (const std::string* color = element.Attribute("color"))
                style.color = ParseHtmlColor(*color, style.color);
        }
        if (element.IsElement("a"))
            if (const std::string* href = element.Attribute("href"))
                style.href = *href;
        return style;
    }

    void Inline(const HtmlNode& node, const Style& style, std::vector<Word>& words)
    {
        if (node.kind == HtmlNode::Kind::Text) {
            Text(node.text, style, words);
            return;
        }
        if (IsHidden(node))
            return;
        if (node.IsElement("br")) {
            // The pending blank is dropped, so the first word after a line break gets no gap
            // before it.
            m_pendingSpace = false;
            Word w;
            w.lineBreak = true;
            words.push_back(w);
            return;
        }
        const Style inner = Styled(node, style);
        for (const auto& child : node.children) {
            if (child->kind == HtmlNode::Kind::Element && IsBlock(*child)) {
                // A block inside inline content still starts its own line.
                Word w;
                w.lineBreak = true;
                words.push_back(w);
                // The block's content is laid out as inline words rather than through Block, so a
                // float inside it has no float effect.
                Inline(*child, inner, words);
                words.push_back(w);
                continue;
            }
            Inline(*child, inner, words);
        }
    }

    void Text(const std::string& text, const Style& style, std::vector<Word>& words)
    {
        const VisualTextFace& visual = CurrentVisualFace();
        bool claimed = false;
        std::string shown;
        // UTF-8 text is claimed only if both reading callbacks are set. Otherwise it is narrowed
        // to Latin-1 for the ordinary faces.
        if (m_code == TextCode::Utf8) {
            const std::string reading = SingleSpaced(text);
            claimed = visual.claimsReading && visual.readingToFace && visual.claimsReading(reading);
            shown = claimed ? visual.readingToFace(reading) : Utf8ToLatin1(reading);
        } else {
            // Without toFace, claimed program text is shown as its own bytes.
            claimed = visual.claims && visual.claims(text);
            shown = claimed && visual.toFace ? visual.toFace(text) : text;
        }
        std::vector<Word> run;
        // The blank flag lives in the Layouter, so a blank at the end of one text node gives a gap
        // to the first word of the next. In "<b>a </b>b", the "b" after the element gets
        // spaceBefore.
        bool& space = m_pendingSpace;
        std::string current;
        auto push = [&] {
            if (current.empty())
                return;
            Word w;
            w.style = style;
            w.spaceBefore = space;
            w.visual = claimed;
            if (claimed)
                w.style.face = visual.face;
            w.text = std::move(current);
            // Link words are measured underlined, as they will be drawn.
            const SIZE size = m_measure.Extent(w.text, w.style.face, w.style.pixels, !w.style.href.empty());
            w.width = size.cx;
            w.height = std::max<int>(size.cy, w.style.pixels);
            run.push_back(std::move(w));
            current.clear();
            space = false;
        };
        for (const char c : shown) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                push();
                space = true;
            } else {
                current += c;
            }
        }
        push();
        if (claimed) {
            // Display order runs from the end of the reading to its start; lines are filled in
            // reading order, so the words go in backwards and each line turns them round again.
            std::reverse(run.begin(), run.end());
            // After the reversal, each word except the first gets a gap. So a blank pending before
            // the run is not kept at its first word.
            for (size_t i = 0; i < run.size(); ++i)
                run[i].spaceBefore = i > 0;
        }
        for (auto& w : run)
            words.push_back(std::move(w));
    }

    // The width of one blank in the style's face and size, measured without underline.
    int SpaceWidth(const Style& style) { return m_measure.Extent(" ", style.face, style.pixels, false).cx; }

    // The widest line, with words joined by blanks and breaks starting new lines, plus one pixel.
    // For example, words of 40 and 30 with a 5-pixel blank give 76. Empty content gives 1.
    int ContentWidth(const HtmlNode& element, const Style& style)
    {
        std::vector<Word> words;
        for (const auto& child : element.children)
            Inline(*child, style, words);
        int widest = 0;
        int line = 0;
        for (const Word& w : words) {
            if (w.lineBreak) {
                widest = std::max(widest, line);
                line = 0;
                continue;
            }
            line += w.width + (line > 0 && w.spaceBefore ? SpaceWidth(w.style) : 0);
        }
        return std::max(widest, line) + 1;
    }

    int Lines(std::vector<Word>& words, int x0, int x1, int y)
    {
        // Lines are filled greedily. A word wider than the whole band still gets a line of its
        // own, because a word never moves off an empty line.
        const int avail = std::max(1, x1 - x0);
        std::vector<const Word*> line;
        int width = 0;
        auto emit = [&] {
            int height = 0;
            for (const Word* w : line)
                height = std::max(height, w->height);
            // A line with no words, as from two breaks in a row, still takes the default height,
            // so "<br><br>" leaves a blank line.
            if (line.empty())
                height = kDefaultPixels;
            // Right-to-left words stand from right to left within the line.
            std::vector<const Word*> shown(line);
            // Each run of right-to-left words is reversed in place. For example, [A, r1, r2, r3,
            // B] becomes [A, r3, r2, r1, B], while the other words keep their order.
            for (size_t i = 0; i < shown.size();) {
                size_t j = i;
                while (j < shown.size() && shown[j]->visual)
                    ++j;
                if (j > i) {
                    std::reverse(shown.begin() + static_cast<std::ptrdiff_t>(i), shown.begin() + static_cast<std::ptrdiff_t>(j));
                    i = j;
                } else {
                    ++i;
                }
            }
            // `width` was counted with the same gap rule while the line was filled, so on a
            // right-to-left page the line ends exactly at x1.
            int x = m_rtl ? x1 - width : x0;
            for (size_t i = 0; i < shown.size(); ++i) {
                const Word& w = *shown[i];
                if (i > 0 && (w.spaceBefore || (shown[i - 1]->visual && w.visual)))
                    x += SpaceWidth(w.style);
                LaidOutText piece;
                // Words sit on the line's bottom edge. On a 24-pixel line, a 16-pixel word's box
                // starts 8 pixels down.
                piece.box = {x, y + height - w.height, x + w.width, y + height};
                piece.text = w.text;
                piece.face = w.style.face;
                piece.pixelHeight = w.style.pixels;
                piece.color = w.style.color;
                piece.href = w.style.href;
                m_page.pieces.push_back(std::move(piece));
                x += w.width;
            }
            y += height + kLinePadding;
            line.clear();
            width = 0;
        };
        for (const Word& w : words) {
            if (w.lineBreak) {
                emit();
                continue;
            }
            // Two neighbouring right-to-left words always get a blank between them, whether or not
            // the text had one.
            const int gap = line.empty() ? 0 : ((w.spaceBefore || (line.back()->visual && w.visual)) ? SpaceWidth(w.style) : 0);
            if (!line.empty() && width + gap + w.width > avail)
                emit();
            width += (line.empty() ? 0 : gap) + w.width;
            line.push_back(&w);
        }
        if (!line.empty())
            emit();
        return y;
    }

    PageLayout& m_page;
    Measurer m_measure;
    bool m_rtl;
    TextCode m_code;
    // A blank at the end of one run separates it from the next one.
    bool m_pendingSpace = false;
};

}  // namespace

// Layouts done after this call use the new face. Layouts done before it are not changed.
void SetVisualTextFace(VisualTextFace face) { CurrentVisualFace() = std::move(face); }

HFONT FontFor(const std::string& face, int pixelHeight, bool underline)
{
    static std::mutex lock;
    static std::map<std::tuple<std::string, int, bool>, HFONT> fonts;
    std::lock_guard<std::mutex> hold(lock);
    // Fonts are created once per face, size and underline, and are kept for as long as the program
    // runs. A caller that deleted a returned handle would leave the cache holding a dead one.
    auto& font = fonts[{face, pixelHeight, underline}];
    if (!font)
        font = CreateFontA(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, underline, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                           face.c_str());
    return font;
}

COLORREF ParseHtmlColor(std::string_view text, COLORREF fallback)
{
    if (!text.empty() && text[0] == '#')
        text.remove_prefix(1);
    // Only six hex digits are read, with or without '#'. Three-digit forms and colour names such
    // as "red" give the fallback.
    if (text.size() != 6)
        return fallback;
    unsigned value = 0;
    for (const char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0)
            return fallback;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // For example, "#1A2B3C" gives value 0x1A2B3C, which is RGB(0x1A, 0x2B, 0x3C).
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

PageLayout LayOutPage(HtmlDocument& document, int width, HDC dc)
{
    PageLayout page;
    HtmlNode* body = document.Body();
    // Only the body's bgcolor sets the page background.
    if (const std::string* color = body->Attribute("bgcolor"))
        page.background = ParseHtmlColor(*color, page.background);
    Layouter layouter(page, dc, document.IsRightToLeft(), document.GetTextCode());
    constexpr int kMargin = 8;
    // With an 8-pixel margin, a 600-pixel page lays its content out between 8 and 592. The right
    // edge is kept at least at 9, so the band is never narrower than one pixel. The page height is
    // the content's bottom plus the margin.
    page.height = layouter.Block(*body, kMargin, std::max(kMargin + 1, width - kMargin), kMargin, Style{}) + kMargin;
    return page;
}

}  // namespace velor::web
