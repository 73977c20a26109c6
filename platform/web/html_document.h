// An HTML document in memory: the part of a browser's document object that the program uses
// (write, element lookup by id, innerHTML and outerHTML, body). Text is held as the program's
// 8-bit bytes; parsing goes through gumbo, so malformed input is read the way a browser reads
// it. Nothing here runs a script or loads anything: the model only holds elements and text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velor::web {

struct HtmlNode {
    enum class Kind { Element, Text };

    Kind kind = Kind::Text;
    std::string tag;  // lower case, elements only
    std::vector<std::pair<std::string, std::string>> attributes;  // names in lower case
    std::string text;  // text nodes only, with character references already resolved
    std::vector<std::unique_ptr<HtmlNode>> children;
    HtmlNode* parent = nullptr;

    bool IsElement(std::string_view name) const { return kind == Kind::Element && tag == name; }
    // The attribute's value, or null when the element has none of that name.
    const std::string* Attribute(std::string_view name) const;
};

// How the text of a document is to be read. The program's own pages hold its 8-bit text (Persian
// already in display order); a page from a file or the web that declares UTF-8 holds Unicode
// text in reading order, as any browser reads it.
enum class TextCode { Program, Utf8 };

class HtmlDocument {
public:
    HtmlDocument();

    // Replaces the whole document with the parse of `html` (a write into a fresh document).
    void Write(std::string_view html);

    HtmlNode* Root() { return m_root.get(); }
    const HtmlNode* Root() const { return m_root.get(); }
    // The body element; every parse has one.
    HtmlNode* Body();
    // The first element, in document order, whose id is `id`; null when none.
    HtmlNode* GetElementById(std::string_view id);
    // The page's direction: true when the html element says dir=rtl.
    bool IsRightToLeft() const;
    // The character set a meta element of the page declares (charset, or the charset of an
    // http-equiv Content-Type), in lower case; empty when none does.
    std::string DeclaredCharset() const;
    // Set by whoever loads the page; Write leaves it as it is.
    void SetTextCode(TextCode code);
    TextCode GetTextCode() const { return m_textCode; }

    static std::string InnerHtml(const HtmlNode& element);
    static std::string OuterHtml(const HtmlNode& element);
    // Replaces the element's children with the parse of `html` in the element's context.
    void SetInnerHtml(HtmlNode& element, std::string_view html);
    // Replaces the element itself with the parse of `html` in its parent's context. The root
    // cannot be replaced; a request for it is ignored.
    void SetOuterHtml(HtmlNode& element, std::string_view html);
    // The whole document as HTML.
    std::string Serialize() const { return OuterHtml(*m_root); }

    // Grows at every change, so a view knows when to lay the page out again.
    std::uint64_t Version() const { return m_version; }
    // Called after every change (the view repaints).
    void SetChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }

private:
    void Changed();

    std::unique_ptr<HtmlNode> m_root;
    std::uint64_t m_version = 0;
    TextCode m_textCode = TextCode::Program;
    std::function<void()> m_changed;
};

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8"), in lower case and
// without quotes; empty when it has none.
std::string CharsetOfContentType(std::string_view contentType);

// Text as HTML text (&, <, > and both quotes escaped), so that it reads as itself.
std::string EscapeHtml(std::string_view text);

}  // namespace velor::web
