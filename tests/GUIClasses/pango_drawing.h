// Drawings of Persian lines compared with what pango-view (Pango: FriBidi and HarfBuzz) draws
// for the same sentences in the same font: the corpus of received lines, the drawings as
// coverage, their comparison in pixels, and pango's pictures and glyphs.
//
// Both drawings are cut to their ink (the pixels the text covers at least half of). Hinting and
// whole-pixel advances are asked of Pango as our text layer uses them, so the two agree but
// where a rasteriser shades the edge of a stroke a little differently: a pixel here and there.
// A glyph that is not the same, or not in the same place, leaves a crowd of differing pixels in
// a few columns, which is what the comparison looks for. A glyph as small as a comma differs
// from the Arabic comma in a pixel or two, so the glyphs themselves are compared as well.
#pragma once

#include "GUIClasses/WebBrowser2.h"
#include "platform/gdi/surface.h"
#include "platform/web/html_layout.h"
#include "platform/web/html_view.h"
#include "tests/GUIClasses/persian_test_util.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velor::testing {

// The message text of a line: the page's default size, 16 pixels to the em, which is Pango's
// 12 points at 96 dots an inch.
inline constexpr const char* kPangoFont = "Nazli 12";

struct Sentence {
    std::string category;
    std::string utf8;
};

inline std::vector<Sentence> LoadLines()
{
    std::vector<Sentence> out;
    std::ifstream in(persian_test::SourceDir() + "/tests/GUIClasses/corpus/view_lines.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return out;
}

// The sentence as the wire carries it: UTF-16 with ASCII digits.
inline std::u16string WireOf(const std::string& utf8)
{
    std::u16string out;
    for (char32_t c : persian_test::DecodeUtf8(utf8))
        out.push_back(c >= 0x06F0 && c <= 0x06F9 ? char16_t('0' + (c - 0x06F0)) : char16_t(c));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Drawings as coverage

// How much of each pixel the text covers, 0 (background) to 255 (the text's colour).
struct Ink {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> value;

    int At(int x, int y) const
    {
        return x >= 0 && x < width && y >= 0 && y < height ? value[size_t(y) * size_t(width) + size_t(x)] : 0;
    }
    bool Empty() const { return width == 0 || height == 0; }
};

inline int GreyOf(uint32_t pixel)
{
    return int(((pixel >> 16) & 0xFF) * 299 + ((pixel >> 8) & 0xFF) * 587 + (pixel & 0xFF) * 114) / 1000;
}

// Black text on a lighter background: the coverage of a pixel from its grey.
inline uint8_t CoverageOf(uint32_t pixel, int backgroundGrey)
{
    const int grey = std::min(GreyOf(pixel), backgroundGrey);
    return uint8_t(backgroundGrey > 0 ? (backgroundGrey - grey) * 255 / backgroundGrey : 0);
}

// The drawing cut to the rows and columns where the text covers half a pixel or more.
inline Ink Cropped(const Ink& in)
{
    int left = in.width, right = -1, top = in.height, bottom = -1;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            if (in.At(x, y) >= 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Ink out;
    if (right < 0)
        return out;
    out.width = right - left + 1;
    out.height = bottom - top + 1;
    out.value.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.value[size_t(y) * size_t(out.width) + size_t(x)] = uint8_t(in.At(left + x, top + y));
    return out;
}

inline Ink InkOfSurface(const platform::Surface& surface, RECT area, int backgroundGrey)
{
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, surface.width);
    area.bottom = std::min<LONG>(area.bottom, surface.height);
    Ink ink;
    ink.width = std::max<int>(0, area.right - area.left);
    ink.height = std::max<int>(0, area.bottom - area.top);
    ink.value.resize(size_t(ink.width) * size_t(ink.height));
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            ink.value[size_t(y) * size_t(ink.width) + size_t(x)] =
                CoverageOf(surface.At(area.left + x, area.top + y), backgroundGrey);
    return Cropped(ink);
}

// A binary PPM (P6), as pngtopnm and ImageMagick write it; an empty surface for anything else.
inline platform::Surface SurfaceOfPpm(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || width > 1 << 14 || height > 1 << 14 || maxValue != 255)
        return {};
    platform::Surface surface(width, height);
    for (uint32_t& pixel : surface.pixels) {
        unsigned char rgb[3] = {};
        if (!in.read(reinterpret_cast<char*>(rgb), 3))
            return {};
        pixel = (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
    }
    return surface;
}

// Pango's drawing: black text on white.
inline Ink InkOfPpm(const std::string& bytes)
{
    const platform::Surface surface = SurfaceOfPpm(bytes);
    return InkOfSurface(surface, RECT{0, 0, surface.width, surface.height}, 255);
}

// ---------------------------------------------------------------------------------------------
// The comparison

// For each column of `a`: its pixels whose coverage differs by more than half a pixel from
// `b`'s, the two laid over each other at their right edges (a right-to-left line begins there)
// and at their bottoms, `b` moved by (dx, dy).
inline std::vector<int> DifferencesByColumn(const Ink& a, const Ink& b, int dx, int dy)
{
    std::vector<int> out(size_t(std::max(a.width, b.width)), 0);
    const int width = int(out.size()), height = std::max(a.height, b.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int va = a.At(x - (width - a.width), y - (height - a.height));
            const int vb = b.At(x - dx - (width - b.width), y - dy - (height - b.height));
            out[size_t(x)] += std::abs(va - vb) > 128;
        }
    return out;
}

// Where the differences crowd: the most in any run of kWindow columns, and where that run starts.
constexpr int kWindow = 8;
inline std::pair<int, int> WorstWindow(const std::vector<int>& counts)
{
    std::pair<int, int> worst{0, 0};
    int sum = 0;
    for (size_t x = 0; x < counts.size(); ++x) {
        sum += counts[x];
        if (x >= size_t(kWindow))
            sum -= counts[x - size_t(kWindow)];
        if (sum > worst.first)
            worst = {sum, int(x + 1) - std::min(int(x + 1), kWindow)};
    }
    return worst;
}

// Empty when the two drawings agree; what differs otherwise. The two rasterisers may shade the
// edge of a stroke a little differently, which leaves a pixel here and there; a glyph that is
// not the same, or not in the same place, leaves a crowd of them.
inline std::string Disagreement(const Ink& ours, const Ink& theirs)
{
    if (ours.Empty() || theirs.Empty())
        return "a drawing without ink";
    std::ostringstream why;
    if (std::abs(ours.height - theirs.height) > 1 || std::abs(ours.width - theirs.width) > 1)
        why << ours.width << " x " << ours.height << " pixels of ink against " << theirs.width << " x "
            << theirs.height << "; ";
    // Where half-covered pixels fall decides the edges of the cut, so the two are laid over
    // each other as they fit best, within a pixel.
    std::pair<int, int> best{1 << 30, 0};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = std::min(best, WorstWindow(DifferencesByColumn(ours, theirs, dx, dy)));
    const auto [differing, at] = best;
    constexpr int kStray = 4;
    if (differing > kStray)
        why << differing << " pixels differ in the " << kWindow << " columns from column " << at << "; ";
    return why.str();
}

inline void WritePicture(const Ink& ink, const std::string& path)
{
    platform::Surface s(std::max(ink.width, 1), std::max(ink.height, 1), 0xFFFFFF);
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            s.Row(y)[x] = 0x010101u * uint32_t(255 - ink.At(x, y));
    platform::WritePng(s, path);
}

// ---------------------------------------------------------------------------------------------

// What pango-view draws for each sentence: its picture and its glyphs (the font's glyph ids,
// left to right, from the layout pango serialises: runs and their glyphs in visual order).
struct PangoLine {
    Ink picture;
    std::vector<unsigned> glyphs;
};

inline std::vector<unsigned> GlyphsOfSerializedLayout(const std::string& json)
{
    std::vector<unsigned> glyphs;
    const std::string key = "\"glyph\"";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        size_t value = at + key.size();
        while (value < json.size() && (json[value] == ' ' || json[value] == ':'))
            ++value;
        glyphs.push_back(unsigned(std::strtoul(json.c_str() + value, nullptr, 10)));
    }
    return glyphs;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sentence as a Persian reader expects to see it: the thousands separator travels as the
// ASCII comma (the code page has no byte for it), and a comma between two Persian digits is
// drawn as the separator, so that is what the reference draws there too.
inline std::string AsDrawnForAReader(const std::string& utf8)
{
    static const std::string separator = "\xD9\xAC";  // U+066C
    const auto persianDigitEndsAt = [&](size_t end) {  // U+06F0..U+06F9 is DB B0..DB B9
        return end >= 2 && static_cast<unsigned char>(utf8[end - 2]) == 0xDB &&
               static_cast<unsigned char>(utf8[end - 1]) >= 0xB0 && static_cast<unsigned char>(utf8[end - 1]) <= 0xB9;
    };
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == ',' && persianDigitEndsAt(i) && i + 3 <= utf8.size() && persianDigitEndsAt(i + 3))
            out += separator;
        else
            out += utf8[i];
    }
    return out;
}

// One pango-view per sentence, four at a time.
inline std::vector<PangoLine> PangoDrawings(const std::vector<Sentence>& lines, const std::string& folder,
                                           const std::string& font = kPangoFont)
{
    std::string list;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string base = folder + "/pango-" + std::to_string(i);
        std::ofstream(base + ".txt", std::ios::binary) << AsDrawnForAReader(lines[i].utf8);
        list += base + "\n";
    }
    persian_test::TempFile names(list);
    int status = 0;
    persian_test::RunCommand(std::string("xargs -P 4 -I{} sh -c \"pango-view -q --dpi=96 --font='") + font +
                                 "' --rtl --margin=0 --hinting=full --hint-metrics=on --antialias=gray"
                                 " --serialize-to={}.json -o {}.png {}.txt"
                                 " && pngtopnm -mix -background white {}.png > {}.ppm\" < " +
                                 names.Path(),
                             status);
    EXPECT_EQ(status, 0) << "pango-view (pango1.0-tools) or pngtopnm (netpbm) failed";
    std::vector<PangoLine> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string base = folder + "/pango-" + std::to_string(i);
        out.push_back({InkOfPpm(ReadAll(base + ".ppm")), GlyphsOfSerializedLayout(ReadAll(base + ".json"))});
    }
    return out;
}

// The pieces of a view's page drawn in the Persian face, left to right.
inline std::vector<const web::LaidOutText*> PersianPieces(CWebBrowser2& view)
{
    std::vector<const web::LaidOutText*> pieces;
    for (const auto& piece : web::ViewLayout(view)->pieces)
        if (piece.face == "Iran System")
            pieces.push_back(&piece);
    std::sort(pieces.begin(), pieces.end(), [](const auto* a, const auto* b) { return a->box.left < b->box.left; });
    return pieces;
}

// What a picture of the view shows of some pieces of its page: (dx, dy) takes a page point to
// the picture.
inline Ink InkOfPieces(const platform::Surface& shown, const std::vector<const web::LaidOutText*>& pieces, int dx,
                       int dy, COLORREF background)
{
    RECT area{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    for (const web::LaidOutText* piece : pieces) {
        area.left = std::min(area.left, piece->box.left + dx);
        area.right = std::max(area.right, piece->box.right + dx);
        area.top = std::min(area.top, piece->box.top + dy);
        area.bottom = std::max(area.bottom, piece->box.bottom + dy);
    }
    return InkOfSurface(shown, area, GreyOf(platform::PixelFromColor(background)));
}

// The font's glyphs for the pieces, left to right.
inline std::vector<unsigned> GlyphsOfPieces(const std::vector<const web::LaidOutText*>& pieces)
{
    std::vector<unsigned> ids;
    for (const web::LaidOutText* piece : pieces) {
        const std::vector<unsigned> word =
            platform::TextGlyphIds(web::FontFor(piece->face, piece->pixelHeight, false), piece->text);
        ids.insert(ids.end(), word.begin(), word.end());
    }
    return ids;
}

// The glyphs the view draws for the message, left to right, and pango's, each without blanks
// and invisible characters (the view draws words apart, pango draws the blanks between them).
inline std::string Glyphs(const std::vector<unsigned>& ids, unsigned blank)
{
    constexpr unsigned kPangoEmptyGlyph = 0x0FFFFFFF;
    std::string out;
    for (unsigned id : ids)
        if (id != blank && id != kPangoEmptyGlyph)
            out += std::to_string(id) + " ";
    return out;
}

}  // namespace velor::testing
