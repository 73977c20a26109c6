// Fonts and text through fontconfig and FreeType. The layer does no bidi: text comes in display
// order and is drawn left to right. A face may have a character map (each byte one character)
// or a text shaper of the program's (SetFaceTextShaper), which picks the characters to draw for
// a whole text, so that a letter can take the form its neighbours call for.
#include "platform/gdi/gdi_internal.h"

#include "platform/win/winbase.h"
// Faces the program added from memory resolve first.
#include "platform/gdi/fontres.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace velor::gdi {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

struct CharMaps {
    std::map<std::string, std::array<char32_t, 256>> byFace;  // lower-case face name
    std::map<std::string, velor::platform::FaceTextShaper> shapers;
};
CharMaps& Maps()
{
    static CharMaps* m = new CharMaps;
    return *m;
}

FT_Library Library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            l = nullptr;
        return l;
    }();
    return lib;
}

// fontconfig: the file for a family, or "" when fontconfig only finds a substitute.
std::string MatchFamily(const std::string& family, bool bold, bool italic)
{
    static bool ready = [] {
        if (!FcInit())
            return false;
        std::atexit(FcFini);  // fontconfig's caches go with the process, not as leaks
        return true;
    }();
    if (!ready)
        return {};
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::string file;
    if (match) {
        FcChar8* got = nullptr;
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch &&
            Lower(reinterpret_cast<char*>(got)) == Lower(family) &&
            FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return file;
}

// The families a face name stands for, best first.
std::vector<std::string> FamiliesFor(const std::string& face)
{
    std::string f = Lower(face);
    std::vector<std::string> added = velor::platform::MemoryFontFamilies(face);
    if (!added.empty())
        return added;
    if (f == "iran system")
        return {"Nazli", "DejaVu Sans"};
    if (f == "times new roman")
        return {"DejaVu Serif", "DejaVu Sans"};
    if (f == "courier new" || f == "courier")
        return {"DejaVu Sans Mono", "DejaVu Sans"};
    return {"DejaVu Sans"};
}

std::string FileFor(const std::string& face, bool bold, bool italic)
{
    static std::map<std::string, std::string> cache;
    // Memory fonts change what a face stands for: their generation is part of the key.
    std::string key = Lower(face) + (bold ? "|b" : "|") + (italic ? "i" : "") + std::to_string(velor::platform::MemoryFontGeneration());
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    std::string file;
    for (const std::string& family : FamiliesFor(face)) {
        file = MatchFamily(family, bold, italic);
        if (file.empty() && (bold || italic))
            file = MatchFamily(family, false, false);
        if (!file.empty())
            break;
    }
    cache[key] = file;
    return file;
}

FT_Face OpenFace(const std::string& file)
{
    static std::map<std::string, FT_Face> faces;
    auto it = faces.find(file);
    if (it != faces.end())
        return it->second;
    FT_Face face = nullptr;
    if (file.empty() || !Library() || FT_New_Face(Library(), file.c_str(), 0, &face) != 0)
        face = nullptr;
    faces[file] = face;
    return face;
}

struct Glyph {
    int left = 0;     // from the pen position
    int top = 0;      // above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;  // pixels
    std::vector<uint8_t> coverage;
};

}  // namespace

// A font resolved to a FreeType face at one pixel size.
struct FontFace {
    FT_Face face = nullptr;
    FT_Face fallback = nullptr;
    int emPixels = 0;
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int internalLeading = 0;
    bool mono = false;
    bool underline = false;
    int weight = FW_NORMAL;
    const std::array<char32_t, 256>* map = nullptr;
    std::string faceName;  // lower case: the face's text shaper is looked up by it
    std::unordered_map<char32_t, Glyph> glyphs;  // by character

    const Glyph& GlyphFor(unsigned char byte) { return GlyphForChar(map ? (*map)[byte] : char32_t(byte)); }
    const Glyph& GlyphForChar(char32_t cp);
    // The characters drawn for a text, each with the byte it came from.
    std::vector<velor::platform::DrawnChar> CharsOf(const std::string& s) const;
};

namespace {

std::shared_ptr<FontFace> Resolve(const LOGFONTA& lf)
{
    auto f = std::make_shared<FontFace>();
    std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    bool bold = lf.lfWeight >= 600;
    f->face = OpenFace(FileFor(face, bold, lf.lfItalic != 0));
    f->fallback = OpenFace(FileFor("Tahoma", bold, false));
    if (!f->face)
        f->face = f->fallback;
    f->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    f->underline = lf.lfUnderline != 0;
    f->weight = lf.lfWeight;
    auto mit = Maps().byFace.find(Lower(face));
    if (mit != Maps().byFace.end())
        f->map = &mit->second;
    f->faceName = Lower(face);
    if (!f->face)
        return f;

    // Windows' cell height is the OS/2 win ascent + descent; a negative height asks for the em.
    FT_Face ft = f->face;
    long upem = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
    long asc = ft->ascender, desc = -ft->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->usWinAscent) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    }
    if (asc + desc <= 0) {
        asc = upem * 4 / 5;
        desc = upem / 5;
    }
    long height = lf.lfHeight;
    long em;
    if (height < 0)
        em = -height;
    else if (height == 0)
        em = (16 * upem + (asc + desc) / 2) / (asc + desc);
    else
        em = (height * upem + (asc + desc) / 2) / (asc + desc);
    em = std::clamp<long>(em, 1, 1000);
    f->emPixels = int(em);
    f->ascent = int((asc * em + upem - 1) / upem);
    f->descent = int((desc * em + upem - 1) / upem);
    f->height = f->ascent + f->descent;
    f->internalLeading = std::max(0, f->height - int(em));
    return f;
}

}  // namespace

// Invisible format characters (joiner controls, direction marks): a zero-width blank, as a
// standard shaper draws them.
bool IsZeroWidth(char32_t cp) { return (cp >= 0x200B && cp <= 0x200F) || cp == 0x2060; }

std::vector<velor::platform::DrawnChar> FontFace::CharsOf(const std::string& s) const
{
    // Looked up at each use, so that a shaper installed after the font was first used counts.
    auto shaper = Maps().shapers.find(faceName);
    if (shaper != Maps().shapers.end())
        return shaper->second(s);
    std::vector<velor::platform::DrawnChar> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        out.push_back({map ? (*map)[b] : char32_t(b), int(i)});
    }
    return out;
}

const Glyph& FontFace::GlyphForChar(char32_t cp)
{
    auto it = glyphs.find(cp);
    if (it != glyphs.end())
        return it->second;
    Glyph g;
    if (IsZeroWidth(cp))
        return glyphs.emplace(cp, std::move(g)).first->second;
    FT_Face use = face;
    FT_UInt index = cp && face ? FT_Get_Char_Index(face, cp) : 0;
    if (cp && index == 0 && fallback && fallback != face) {
        use = fallback;
        index = FT_Get_Char_Index(fallback, cp);
    }
    if (cp && use && FT_Set_Pixel_Sizes(use, 0, FT_UInt(emPixels)) == 0) {
        // Light hinting (vertical only) keeps each glyph's own shape and width, as a desktop's
        // Pango draws it.
        FT_Int32 flags = FT_LOAD_RENDER | (mono ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_TARGET_LIGHT);
        if (FT_Load_Glyph(use, index, flags) == 0) {
            FT_GlyphSlot slot = use->glyph;
            FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(bm.width);
            g.rows = int(bm.rows);
            // The unhinted advance rounded to a whole pixel, as a standard shaper places glyphs
            // (HarfBuzz advances with hint metrics on): a hinter's advance of a font without
            // hints of its own is up to a pixel wider, which adds up along a line.
            g.advance = int((slot->linearHoriAdvance + 0x8000) >> 16);
            g.coverage.resize(size_t(g.width) * size_t(g.rows));
            for (int y = 0; y < g.rows; ++y) {
                const unsigned char* src = bm.buffer + y * bm.pitch;
                for (int x = 0; x < g.width; ++x) {
                    uint8_t v;
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                        v = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
                    else
                        v = src[x];
                    g.coverage[size_t(y) * size_t(g.width) + size_t(x)] = v;
                }
            }
        }
    }
    return glyphs.emplace(cp, std::move(g)).first->second;
}

namespace {

FontFace* FaceOf(DC* dc)
{
    Font* font = CurrentFont(dc);
    if (!font)
        return nullptr;
    if (!font->resolved)
        font->resolved = Resolve(font->lf);
    return font->resolved.get();
}

int Measure(FontFace* f, const std::string& s)
{
    int w = 0;
    for (const velor::platform::DrawnChar& c : f->CharsOf(s))
        w += f->GlyphForChar(c.ch).advance;
    return w;
}

// Draws s with its top-left at logical (x, y), clipped to `clip` (logical); underlines the
// character at `underlineAt` (-1 for none; every character when the font is underlined).
// Without glyphs only the underline is drawn (DT_PREFIXONLY).
void DrawRun(DC* dc, FontFace* f, int x, int y, const std::string& s, const RECT& clip, int underlineAt,
             bool glyphs = true)
{
    Target t = TargetOf(dc);
    if (!t.Valid())
        return;
    RECT c = Intersect(RECT{clip.left + t.origin.x, clip.top + t.origin.y, clip.right + t.origin.x,
                            clip.bottom + t.origin.y},
                       t.clip);
    uint32_t color = velor::platform::PixelFromColor(dc->st.textColor);
    uint32_t cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
    int width = Measure(f, s);
    if (dc->st.bkMode == OPAQUE && glyphs) {
        uint32_t bk = velor::platform::PixelFromColor(dc->st.bkColor);
        RECT r = Intersect(RECT{x + t.origin.x, y + t.origin.y, x + width + t.origin.x, y + f->height + t.origin.y}, c);
        for (int yy = r.top; yy < r.bottom; ++yy)
            std::fill(t.surface->Row(yy) + r.left, t.surface->Row(yy) + r.right, bk);
    }
    auto plot = [&](int sx, int sy, uint32_t a) {
        if (a == 0 || sx < c.left || sx >= c.right || sy < c.top || sy >= c.bottom)
            return;
        uint32_t& d = t.surface->Row(sy)[sx];
        if (a >= 255) {
            d = color;
            return;
        }
        uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
        dr = (dr * (255 - a) + cr * a + 127) / 255;
        dg = (dg * (255 - a) + cg * a + 127) / 255;
        db = (db * (255 - a) + cb * a + 127) / 255;
        d = (dr << 16) | (dg << 8) | db;
    };
    int baseline = y + f->ascent;
    int pen = x;
    for (const velor::platform::DrawnChar& c : f->CharsOf(s)) {
        const Glyph& g = f->GlyphForChar(c.ch);
        for (int gy = 0; glyphs && gy < g.rows; ++gy)
            for (int gx = 0; gx < g.width; ++gx)
                plot(pen + g.left + gx + t.origin.x, baseline - g.top + gy + t.origin.y,
                     g.coverage[size_t(gy) * size_t(g.width) + size_t(gx)]);
        if (f->underline || c.source == underlineAt)
            for (int ux = 0; ux < g.advance; ++ux)
                plot(pen + ux + t.origin.x, baseline + 1 + t.origin.y, 255);
        pen += g.advance;
    }
}

struct Line {
    std::string text;
    int underlineAt = -1;
    int width = 0;
};

// Removes '&' prefixes: "&&" is one '&', "&x" underlines x.
Line StripPrefix(const std::string& s, bool prefixes)
{
    Line l;
    if (!prefixes) {
        l.text = s;
        return l;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
            if (s[i] != '&')
                l.underlineAt = int(l.text.size());
        } else if (s[i] == '&') {
            continue;
        }
        l.text += s[i];
    }
    return l;
}

// Greedy word wrap: breaks at spaces; a word wider than the width keeps a line of its own.
std::vector<Line> Wrap(FontFace* f, const Line& in, int width)
{
    std::vector<Line> out;
    const std::string& s = in.text;
    size_t start = 0;
    while (start <= s.size()) {
        size_t lineEnd = start, pos = start, lastBreak = std::string::npos;
        while (pos < s.size()) {
            size_t wordEnd = s.find(' ', pos);
            if (wordEnd == std::string::npos)
                wordEnd = s.size();
            int w = Measure(f, s.substr(start, wordEnd - start));
            if (w > width && lastBreak != std::string::npos)
                break;
            lineEnd = wordEnd;
            lastBreak = wordEnd;
            pos = wordEnd + 1;
        }
        if (pos >= s.size() && lineEnd < s.size())
            lineEnd = s.size();
        Line l;
        l.text = s.substr(start, lineEnd - start);
        while (!l.text.empty() && l.text.back() == ' ')
            l.text.pop_back();
        if (in.underlineAt >= int(start) && in.underlineAt < int(lineEnd))
            l.underlineAt = in.underlineAt - int(start);
        out.push_back(l);
        start = lineEnd;
        while (start < s.size() && s[start] == ' ')
            ++start;
        if (start >= s.size())
            break;
    }
    if (out.empty())
        out.push_back(Line{});
    return out;
}

// A paragraph reads right to left when the caller says so (DT_RTLREADING) or when the face
// draws one of its bytes as a right-to-left letter: its text is then in display order, and its
// beginning is at the right.
bool ReadsRightToLeft(FontFace* f, const std::string& s, UINT format)
{
    if (format & DT_RTLREADING)
        return true;
    if (!f->map)
        return false;
    for (const char c : s) {
        const char32_t cp = (*f->map)[static_cast<unsigned char>(c)];
        if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFE))
            return true;
    }
    return false;
}

// The words of a line in the opposite order (runs of blanks between them kept as they are).
std::string ReverseWords(const std::string& s)
{
    std::vector<std::string> parts;
    for (size_t i = 0; i < s.size();) {
        const bool blank = s[i] == ' ';
        size_t j = i;
        while (j < s.size() && (s[j] == ' ') == blank)
            ++j;
        parts.push_back(s.substr(i, j - i));
        i = j;
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        out += *it;
    return out;
}

// Word wrap of a right-to-left paragraph in display order: the first line takes the words at the
// right end, where reading begins, and each line keeps its words in display order. The lines
// are those of the words taken in reading order, wrapped as usual.
std::vector<Line> WrapRightToLeft(FontFace* f, const Line& in, int width)
{
    Line reading;
    reading.text = ReverseWords(in.text);
    std::vector<Line> out = Wrap(f, reading, width);
    for (Line& l : out)
        l.text = ReverseWords(l.text);
    return out;
}

}  // namespace
}  // namespace velor::gdi

using namespace velor::gdi;
using Lk = std::lock_guard<std::recursive_mutex>;

namespace velor::platform {

void SetFaceCharacterMap(const std::string& face, const char32_t (&map)[256])
{
    Lk lock(Lock());
    std::array<char32_t, 256> m;
    std::copy(std::begin(map), std::end(map), m.begin());
    Maps().byFace[Lower(face)] = m;
}

void SetFaceTextShaper(const std::string& face, FaceTextShaper shaper)
{
    Lk lock(Lock());
    if (shaper)
        Maps().shapers[Lower(face)] = shaper;
    else
        Maps().shapers.erase(Lower(face));
}

std::vector<unsigned> TextGlyphIds(HFONT font, std::string_view text)
{
    Lk lock(Lock());
    std::vector<unsigned> ids;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return ids;
    HGDIOBJ old = SelectObject(dc, font);
    DC* d = FindDC(dc);
    FontFace* f = d ? FaceOf(d) : nullptr;
    if (f && f->face) {
        for (const DrawnChar& c : f->CharsOf(std::string(text))) {
            // A zero-width character is drawn as a blank of no width.
            char32_t cp = IsZeroWidth(c.ch) ? U' ' : c.ch;
            ids.push_back(FT_Get_Char_Index(f->face, cp));
        }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return ids;
}

std::string ResolveFontFile(const std::string& face, bool bold)
{
    Lk lock(Lock());
    return FileFor(face, bold, false);
}

}  // namespace velor::platform

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    Lk lock(Lock());
    if (!font)
        return nullptr;
    auto f = std::make_unique<Font>();
    f->lf = *font;
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(AddObject(std::move(f)));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfUnderline = BYTE(underline);
    lf.lfStrikeOut = BYTE(strikeOut);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (faceName)
        std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    FontFace* f = dc ? FaceOf(dc) : nullptr;
    if (!f || !metrics)
        return FALSE;
    metrics->tmHeight = f->height;
    metrics->tmAscent = f->ascent;
    metrics->tmDescent = f->descent;
    metrics->tmInternalLeading = f->internalLeading;
    metrics->tmExternalLeading = 0;
    metrics->tmAveCharWidth = f->GlyphFor('x').advance;
    int widest = 0;
    for (int c = 32; c < 127; ++c)
        widest = std::max(widest, f->GlyphFor(static_cast<unsigned char>(c)).advance);
    metrics->tmMaxCharWidth = widest;
    metrics->tmWeight = f->weight;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    FontFace* f = dc ? FaceOf(dc) : nullptr;
    if (!f || !size || length < 0 || (!text && length > 0))
        return FALSE;
    size->cx = Measure(f, std::string(text ? text : "", size_t(length)));
    size->cy = f->height;
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    FontFace* f = dc ? FaceOf(dc) : nullptr;
    if (!f || length < 0 || (!text && length > 0))
        return FALSE;
    std::string s(text ? text : "", size_t(length));
    int w = Measure(f, s);
    UINT a = dc->st.textAlign;
    if ((a & TA_CENTER) == TA_CENTER)
        x -= w / 2;
    else if (a & TA_RIGHT)
        x -= w;
    if ((a & TA_BASELINE) == TA_BASELINE)
        y -= f->ascent;
    else if (a & TA_BOTTOM)
        y -= f->height;
    DrawRun(dc, f, x, y, s, RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2}, -1);
    return TRUE;
}

int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    FontFace* f = dc ? FaceOf(dc) : nullptr;
    if (!f || !rect || (!text && length != 0))
        return 0;
    std::string s = length < 0 ? std::string(text) : std::string(text ? text : "", size_t(length));
    bool single = format & DT_SINGLELINE;
    bool prefixes = !(format & DT_NOPREFIX);

    // Paragraphs, then '&' prefixes, then word wrap.
    std::vector<std::string> paragraphs;
    if (single) {
        std::string one;
        for (char c : s)
            if (c != '\r' && c != '\n')
                one += c;
        paragraphs.push_back(one);
    } else {
        std::string cur;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r' || s[i] == '\n') {
                paragraphs.push_back(cur);
                cur.clear();
                if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                    ++i;
            } else {
                cur += s[i];
            }
        }
        paragraphs.push_back(cur);
    }
    int boxWidth = rect->right - rect->left;
    std::vector<Line> lines;
    for (std::string& p : paragraphs) {
        if (format & DT_EXPANDTABS) {
            std::string e;
            for (char c : p)
                e += c == '\t' ? std::string(8, ' ') : std::string(1, c);
            p = e;
        }
        Line l = StripPrefix(p, prefixes);
        if ((format & DT_WORDBREAK) && !single) {
            const bool rtl = ReadsRightToLeft(f, l.text, format);
            for (Line& w : rtl ? WrapRightToLeft(f, l, boxWidth) : Wrap(f, l, boxWidth))
                lines.push_back(w);
        } else {
            lines.push_back(l);
        }
    }
    int widest = 0;
    for (Line& l : lines) {
        l.width = Measure(f, l.text);
        widest = std::max(widest, l.width);
    }
    int lineHeight = f->height;
    int total = lineHeight * int(lines.size());

    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int top = rect->top;
    if (single && (format & DT_VCENTER))
        top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if ((single || lines.size() == 1) && (format & DT_BOTTOM))  // one visual line
        top = rect->bottom - lineHeight;
    RECT clip = (format & DT_NOCLIP) ? RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2} : *rect;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (boxWidth - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - l.width;
        DrawRun(dc, f, x, top + int(i) * lineHeight, l.text, clip, l.underlineAt, !(format & DT_PREFIXONLY));
    }
    // With vertical placement, Windows reports the bottom of the text from the rectangle's top.
    return (top - rect->top) + total;
}
