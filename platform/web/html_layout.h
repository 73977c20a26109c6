// Lays an HtmlDocument out as positioned text pieces, the small subset of HTML that the
// program's pages use: blocks (div, p, body), floats to the right or left, line breaks, font
// elements (face, size 1-7, color), links, and a right-to-left page. Text is measured and drawn
// with the layer's own fonts, so the view shows what the rest of the program shows.
#pragma once

#include "platform/gdi/wingdi.h"
#include "platform/web/html_document.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velor::web {

// Right-to-left text that one face draws (the program's Persian text, drawn in its font code).
// The layout asks `claims` for each run of text. `toFace` turns a claimed run into the face's
// bytes in display order (left to right); its words fill lines in reading order (from the right
// end), so the first line holds the beginning of the reading, and keep their display order
// within a line.
// A page whose text is UTF-8 in reading order (TextCode::Utf8) asks `claimsReading` and
// `readingToFace` instead, with the run's blanks already made single spaces.
struct VisualTextFace {
    std::string face;
    std::function<bool(std::string_view)> claims;
    std::function<std::string(std::string_view)> toFace;
    std::function<bool(std::string_view)> claimsReading;
    std::function<std::string(std::string_view)> readingToFace;
};
void SetVisualTextFace(VisualTextFace face);

struct LaidOutText {
    RECT box{};  // in page coordinates
    std::string text;  // bytes to draw with the face
    std::string face;
    int pixelHeight = 16;
    COLORREF color = 0;
    std::string href;  // the link the piece belongs to, or empty
};

struct PageLayout {
    std::vector<LaidOutText> pieces;
    int height = 0;
    COLORREF background = RGB(255, 255, 255);
};

// `dc` is used for measuring only.
PageLayout LayOutPage(HtmlDocument& document, int width, HDC dc);

// The font of a piece, created on first use and kept for the run of the program.
HFONT FontFor(const std::string& face, int pixelHeight, bool underline);

// "#RRGGBB" or "RRGGBB" as a COLORREF; `fallback` when it is neither.
COLORREF ParseHtmlColor(std::string_view text, COLORREF fallback);

}  // namespace velor::web
