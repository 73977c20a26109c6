// fuzz-deps: GUIClasses platform_web
//
// The English-line sanitiser on any bytes: what it gives, put on a page between two lines, must
// hold only the allowed markup (font with face, size and color; a with an http or https href;
// br), must close everything it opens (the line after it stays a sibling), and must come out the
// same when sanitised again.
#include "GUIClasses/ChatView.h"
#include "platform/web/html_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_chat_line: %s\n", what);
        std::abort();
    }
}

bool IsWebLink(const std::string& value)
{
    std::string scheme;
    for (size_t i = 0; i < value.size() && i < 8; ++i)
        scheme += static_cast<char>(value[i] >= 'A' && value[i] <= 'Z' ? value[i] - 'A' + 'a' : value[i]);
    return scheme.rfind("http://", 0) == 0 || scheme == "https://";
}

void CheckMarkup(const velor::web::HtmlNode& node)
{
    for (const auto& child : node.children) {
        if (child->kind != velor::web::HtmlNode::Kind::Element)
            continue;
        const std::string& tag = child->tag;
        Check(tag == "font" || tag == "a" || tag == "br", "an element that is not allowed");
        for (const auto& [name, value] : child->attributes) {
            if (tag == "font")
                Check(name == "face" || name == "size" || name == "color", "a font attribute that is not allowed");
            else
                Check(tag == "a" && name == "href", "an attribute that is not allowed");
            if (name == "href")
                Check(IsWebLink(value), "a link that is not http or https");
        }
        CheckMarkup(*child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string safe = SanitizeEnglishLine(line);
    Check(SanitizeEnglishLine(safe) == safe, "sanitising twice changes the line");

    velor::web::HtmlDocument page;
    page.Write("<html><body><div id=divAll><div id=before></div><div id=line>" + safe +
               "</div><div id=after></div></div></body></html>");
    velor::web::HtmlNode* all = page.GetElementById("divAll");
    velor::web::HtmlNode* after = page.GetElementById("after");
    velor::web::HtmlNode* shown = page.GetElementById("line");
    Check(all && after && shown, "the page lost an element");
    Check(after->parent == all && shown->parent == all, "the line broke the page's structure");
    CheckMarkup(*shown);
    return 0;
}
