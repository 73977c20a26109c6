// The document model over gumbo. Gumbo reads UTF-8, while the program's texts are 8-bit bytes
// of its own code pages; every byte from 0x80 goes in as a private-use code point (U+E000 plus
// the byte: gumbo would replace the C1 controls that the plain code points 0x80-0x9F are) and
// comes back as that byte, so no byte is lost or replaced on the way through the parser.
#include "platform/web/html_document.h"

#include <gumbo.h>

#include <algorithm>
#include <array>

namespace velor::web {

namespace {

// A byte b from 0x80 becomes U+E000+b, so 0xA9 becomes U+E0A9. That point takes three UTF-8 bytes,
// EE 82 A9, and Utf8ToBytes turns it back into 0xA9.
constexpr unsigned kByteBase = 0xE000;

std::string BytesToUtf8(std::string_view bytes)
{
    std::string out;
    // Each byte from 0x80 grows to three, so this is only a first guess at the size; the string
    // grows past it as needed.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // The points U+E080 to U+E0FF all lie between U+0800 and U+FFFF, so the three-byte
            // UTF-8 form always fits them.
            const unsigned cp = kByteBase + b;
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// A code point below 0x80 or one of the bytes' private-use points gives its byte; character
// references may also name Latin-1 points, which keep their number. Anything else has no byte
// of ours and becomes '?'.
std::string Utf8ToBytes(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        size_t length = 1;
        // A stray continuation byte (0x80 to 0xBF) keeps length 1 and its own value, so it passes
        // through as the same byte.
        std::uint32_t cp = b;
        if (b >= 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else if (b >= 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xC0) {
            length = 2;
            cp = b & 0x1F;
        }
        // A sequence cut short at the end of the input is clipped to the bytes that are left, so
        // the loop never reads past the end, and the partial point is decoded from what is there.
        if (i + length > utf8.size())
            length = utf8.size() - i;
        for (size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (cp >= kByteBase + 0x80 && cp <= kByteBase + 0xFF)
            cp -= kByteBase;
        // For example, U+00E9 from a character reference gives byte 0xE9, while U+20AC is above
        // 0xFF and gives '?'.
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += length;
    }
    return out;
}

std::string TagName(const GumboElement& element)
{
    // Gumbo knows this tag, so its normalized name is used; only unknown tags take their name from
    // the source text.
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    // This narrows the piece from the tag's source text to the name alone, without the angle
    // brackets or attributes.
    gumbo_tag_from_original_text(&piece);
    // A null data pointer, as on an element that has no source text, gives an empty name.
    std::string name(piece.data ? piece.data : "", piece.data ? piece.length : 0);
    // Only ASCII A-Z is lowered; the lead and continuation bytes of the private-use points are all
    // 0x80 or above, so they stay intact for Utf8ToBytes.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return Utf8ToBytes(name);
}

// Builds an owned copy of one gumbo subtree. Every string is copied through Utf8ToBytes, so
// nothing in the result points into gumbo's output, and the caller may destroy that output
// afterwards. A null return means the node is dropped.
std::unique_ptr<HtmlNode> Convert(const GumboNode& node, HtmlNode* parent)
{
    switch (node.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        auto element = std::make_unique<HtmlNode>();
        element->kind = HtmlNode::Kind::Element;
        // The element's address does not change when its unique_ptr is moved, so children can take
        // element.get() as their parent before the element is returned.
        element->parent = parent;
        element->tag = TagName(node.v.element);
        const GumboVector& attributes = node.v.element.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
            element->attributes.emplace_back(Utf8ToBytes(a->name), Utf8ToBytes(a->value));
        }
        const GumboVector& children = node.v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            if (auto child = Convert(*static_cast<const GumboNode*>(children.data[i]), element.get()))
                element->children.push_back(std::move(child));
        return element;
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    // Whitespace nodes are kept, so the blanks between inline elements survive and are written out
    // again.
    case GUMBO_NODE_WHITESPACE: {
        auto text = std::make_unique<HtmlNode>();
        text->parent = parent;
        text->text = Utf8ToBytes(node.v.text.text);
        return text;
    }
    default:  // comments and the document node carry nothing a page shows
        return nullptr;
    }
}

// Parses `html`; with a context tag, as the children of such an element.
std::vector<std::unique_ptr<HtmlNode>> Parse(std::string_view html, const std::string* contextTag, HtmlNode* parent)
{
    // Program bytes are mapped to UTF-8 first, so gumbo never sees bytes 0x80 to 0xFF as broken
    // UTF-8.
    const std::string utf8 = BytesToUtf8(html);
    GumboOptions options = kGumboDefaultOptions;
    if (contextTag) {
        // The tag names that TagName stores are already lower case.
        GumboTag tag = gumbo_tag_enum(contextTag->c_str());
        // The html element and unknown elements take their children as a div does.
        if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_LAST)
            tag = GUMBO_TAG_DIV;
        options.fragment_context = tag;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    }
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
    std::vector<std::unique_ptr<HtmlNode>> nodes;
    // If gumbo returns no output, the caller gets an empty vector.
    if (!output)
        return nodes;
    if (contextTag) {
        // A fragment's nodes are the children of the html element the parser puts them in.
        const GumboVector& children = output->root->v.element.children;
        // Each child gets `parent` as its parent, so the caller can put the returned nodes
        // straight under that element.
        for (unsigned i = 0; i < children.length; ++i)
            if (auto child = Convert(*static_cast<const GumboNode*>(children.data[i]), parent))
                nodes.push_back(std::move(child));
    } else {
        // A whole-document parse yields one node, the html element, which has no parent.
        nodes.push_back(Convert(*output->root, nullptr));
    }
    // The output is destroyed only after conversion has copied everything out of it.
    gumbo_destroy_output(&options, output);
    return nodes;
}

// Void elements are written with no closing tag, and any children they hold are not written.
bool IsVoid(const std::string& tag)
{
    static constexpr std::array<std::string_view, 14> kVoid = {"area", "base",  "br",   "col",   "embed",
                                                               "hr",   "img",   "input", "link", "meta",
                                                               "param", "source", "track", "wbr"};
    return std::find(kVoid.begin(), kVoid.end(), tag) != kVoid.end();
}

// Elements whose text the parser takes raw, so it goes out raw as well.
bool IsRawText(const HtmlNode* element)
{
    return element && (element->IsElement("script") || element->IsElement("style") || element->IsElement("xmp") ||
                       element->IsElement("iframe") || element->IsElement("noembed") ||
                       element->IsElement("noframes") || element->IsElement("plaintext"));
}

// Values are always written inside double quotes, so only '&' and '"' need escaping; '<' and '>'
// stay literal there.
void AppendAttributeValue(std::string& out, std::string_view value)
{
    for (const char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
}

// AppendHtml and AppendChildren call each other, so one of them must be declared first.
void AppendHtml(std::string& out, const HtmlNode& node);

void AppendChildren(std::string& out, const HtmlNode& element)
{
    for (const auto& child : element.children)
        AppendHtml(out, *child);
}

void AppendHtml(std::string& out, const HtmlNode& node)
{
    if (node.kind == HtmlNode::Kind::Text) {
        // Inside raw-text elements the parser resolves no references, so an escaped "&lt;" would
        // come back as those four characters on the next parse.
        if (IsRawText(node.parent)) {
            out += node.text;
        } else {
            // Quotes are left as they are here, because text outside attributes needs only &, <
            // and > escaped to read back the same.
            for (const char c : node.text) {
                switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                default: out += c;
                }
            }
        }
        return;
    }
    out += '<';
    out += node.tag;
    // Every attribute is written with a quoted value, even an empty one (name="").
    for (const auto& [name, value] : node.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendAttributeValue(out, value);
        out += '"';
    }
    out += '>';
    if (IsVoid(node.tag))
        return;
    AppendChildren(out, node);
    out += "</";
    out += node.tag;
    out += '>';
}

// Searches depth-first in document order and returns the first match. Text nodes end the search of
// their branch. The id is compared byte for byte, so the match is case-sensitive.
HtmlNode* FindById(HtmlNode& node, std::string_view id)
{
    if (node.kind != HtmlNode::Kind::Element)
        return nullptr;
    if (const std::string* value = node.Attribute("id"); value && *value == id)
        return &node;
    for (auto& child : node.children)
        if (HtmlNode* found = FindById(*child, id))
            return found;
    return nullptr;
}

}  // namespace

// A linear scan that returns the first pair with that name. The pointer stays valid only as long
// as `attributes` is not changed.
const std::string* HtmlNode::Attribute(std::string_view name) const
{
    for (const auto& [key, value] : attributes)
        if (key == name)
            return &value;
    return nullptr;
}

// Parsing the empty string gives m_root from the start. Under the HTML parsing rules, that parse
// already has html, head and body. No listener is set yet, so Changed only raises the version.
HtmlDocument::HtmlDocument() { Write(""); }

void HtmlDocument::Write(std::string_view html)
{
    // A whole-document parse has a single root, which is taken as the new m_root. Pointers into
    // the old tree are invalid once it is replaced.
    auto nodes = Parse(html, nullptr, nullptr);
    m_root = std::move(nodes.front());
    Changed();
}

HtmlNode* HtmlDocument::Body()
{
    // Only the root's direct children are searched. If none of them is a body, the root itself is
    // used.
    for (auto& child : m_root->children)
        if (child->IsElement("body"))
            return child.get();
    return m_root.get();
}

HtmlNode* HtmlDocument::GetElementById(std::string_view id) { return FindById(*m_root, id); }

// Only the dir attribute of the root html element counts. OR-ing 0x20 makes the check ASCII
// case-insensitive ('R' | 0x20 is 'r'). The value must be exactly three characters, so " rtl" does
// not match.
bool HtmlDocument::IsRightToLeft() const
{
    const std::string* dir = m_root->Attribute("dir");
    return dir && dir->size() == 3 && ((*dir)[0] | 0x20) == 'r' && ((*dir)[1] | 0x20) == 't' &&
           ((*dir)[2] | 0x20) == 'l';
}

namespace {

// Only ASCII is lowered; bytes from 0x80 stay as they are.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Searches element children depth-first in document order, and the first meta that gives a
// non-empty charset wins. An empty result, for example from a Content-Type with no charset, means
// the search goes on with the following siblings.
std::string FindDeclaredCharset(const HtmlNode& node)
{
    if (node.IsElement("meta")) {
        if (const std::string* charset = node.Attribute("charset"))
            return Lower(*charset);
        const std::string* equiv = node.Attribute("http-equiv");
        const std::string* content = node.Attribute("content");
        if (equiv && content && Lower(*equiv) == "content-type")
            return CharsetOfContentType(*content);
    }
    for (const auto& child : node.children)
        if (child->kind == HtmlNode::Kind::Element) {
            std::string found = FindDeclaredCharset(*child);
            if (!found.empty())
                return found;
        }
    return {};
}

}  // namespace

std::string HtmlDocument::DeclaredCharset() const { return FindDeclaredCharset(*m_root); }

void HtmlDocument::SetTextCode(TextCode code)
{
    // Setting the same code again does not raise the version, so no new layout is asked for.
    if (code != m_textCode) {
        m_textCode = code;
        Changed();
    }
}

// For example, "text/html; charset=\"UTF-8\"; x" is lowered, the text after "charset=" is cut at
// ';', and the quotes are dropped, which gives "utf-8". A space around '=' keeps the parameter
// from being found.
std::string CharsetOfContentType(std::string_view contentType)
{
    const std::string lower = Lower(contentType);
    const size_t at = lower.find("charset=");
    if (at == std::string::npos)
        return {};
    std::string value = lower.substr(at + 8);
    // If there is no ';', find returns npos, and substr keeps the rest of the text.
    value = value.substr(0, value.find(';'));
    std::string out;
    for (const char c : value)
        if (c != '"' && c != '\'' && c != ' ' && c != '\t')
            out += c;
    return out;
}

std::string HtmlDocument::InnerHtml(const HtmlNode& element)
{
    std::string out;
    // Only the children are written, not the element's own tag. OuterHtml is the form that
    // includes the tag.
    AppendChildren(out, element);
    return out;
}

std::string HtmlDocument::OuterHtml(const HtmlNode& element)
{
    std::string out;
    AppendHtml(out, element);
    return out;
}

void HtmlDocument::SetInnerHtml(HtmlNode& element, std::string_view html)
{
    // Text nodes have no inner HTML, so a call on one changes nothing and sends no change notice.
    if (element.kind != HtmlNode::Kind::Element)
        return;
    // What the tree serialises to reads back as the same tree, so a value that begins with the
    // element's own content (a line appended to a page) needs only the parse of the rest.
    const std::string current = InnerHtml(element);
    // For example, if the children serialize to "a<b>c</b>" and html is "a<b>c</b><br>d", only
    // "<br>d" is parsed and appended. The existing nodes are kept, so pointers to them stay valid.
    if (!current.empty() && html.size() >= current.size() && html.compare(0, current.size(), current) == 0) {
        auto added = Parse(html.substr(current.size()), &element.tag, &element);
        auto it = added.begin();
        // Text that continues the last text node is one node, as a whole parse would make it.
        if (it != added.end() && (*it)->kind == HtmlNode::Kind::Text && !element.children.empty() &&
            element.children.back()->kind == HtmlNode::Kind::Text) {
            // For example, a last child "Hello" and an added text " world" become the single node
            // "Hello world".
            element.children.back()->text += (*it)->text;
            ++it;
        }
        // The move iterators hand the new nodes' ownership to the element. Parse has already set
        // their parent to `element`.
        element.children.insert(element.children.end(), std::make_move_iterator(it),
                                std::make_move_iterator(added.end()));
    } else {
        // The old children are destroyed here, so any pointer into them, for example one from
        // GetElementById, is invalid afterwards.
        element.children = Parse(html, &element.tag, &element);
    }
    Changed();
}

void HtmlDocument::SetOuterHtml(HtmlNode& element, std::string_view html)
{
    HtmlNode* parent = element.parent;
    if (!parent)
        return;
    auto& siblings = parent->children;
    // This looks for the unique_ptr that owns `element` among its siblings.
    const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& n) { return n.get() == &element; });
    if (at == siblings.end())
        return;
    // The parse runs before the erase, so `element` and everything it owns are still alive while
    // `html` is read.
    auto replacement = Parse(html, &parent->tag, parent);
    // The position is saved as an index because the erase invalidates `at`.
    const auto index = at - siblings.begin();
    // This destroys `element`; the caller's reference dangles from here on. If the replacement is
    // empty, the element is simply removed.
    siblings.erase(at);
    siblings.insert(siblings.begin() + index, std::make_move_iterator(replacement.begin()),
                    std::make_move_iterator(replacement.end()));
    Changed();
}

void HtmlDocument::Changed()
{
    // The version is raised before the listener runs, so the listener already sees the new value.
    ++m_version;
    if (m_changed)
        m_changed();
}

// Unlike text written by AppendHtml, both quote characters are escaped too, so the result also
// fits inside an attribute value with either kind of quote. For example, "a<'b'>" becomes
// "a&lt;&#39;b&#39;&gt;".
std::string EscapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace velor::web
