// The Persian corpus (corpus/persian_sentences.txt) against a standard shaper. Each sentence is
//   (a) typed key by key into a CFarsiEdit, through the message loop, and the glyphs its text
//       draws in (glyph ids of the font, left to right) compared with what hb-shape (HarfBuzz)
//       draws for the sentence as a right-to-left paragraph, split into runs by FriBidi as a
//       layout engine does;
//   (b) sent as the conversation sends it (ConvertToBstr), narrowed as a second client
//       receives it, put in display order (ReorderForDisplay) and compared the same way;
//   (c) the wire text and the receiver's logged text (ConvertToBstr) compared with the sentence;
//   (d) copied out of the edit (the clipboard holds the sentence in reading order) and pasted
//       into an empty one, which then shows what the typist saw;
//   (e) typed with edits in between: all but its first character, then Home and the first one,
//       then End, three Backspaces and the last three again; the edit shows what straight
//       typing showed.
// The wire keeps ASCII digits (Persian digits are shown again on the receiving side), so (c)
// compares the sentence with its digits made ASCII.
#include "GUIClasses/MyDialog.h"
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"
#include "platform/gdi/surface.h"
#include "tests/GUIClasses/persian_test_util.h"
#include "tests/GUIClasses/persian_typing_fixture.h"

#include <gtest/gtest.h>

#include <fribidi.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using persian_test::DecodeUtf8;
using persian_test::EncodeUtf8;
using persian_test::Hex;

struct Sentence {
    std::string category;
    std::string utf8;
    std::u32string text;
};

std::vector<Sentence> LoadCorpus()
{
    std::vector<Sentence> out;
    std::ifstream in(persian_test::SourceDir() + "/tests/GUIClasses/corpus/persian_sentences.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        out.push_back({line.substr(0, tab), line.substr(tab + 1), DecodeUtf8(line.substr(tab + 1))});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The standard shaper: FriBidi splits the paragraph into level runs and orders them, hb-shape
// shapes every run in its direction (mirroring signs in right-to-left runs), as a layout engine
// such as Pango does.

struct Run {
    std::u32string text;
    bool rtl;
};

std::vector<Run> VisualRuns(const std::u32string& text)
{
    const auto n = static_cast<FriBidiStrIndex>(text.size());
    std::vector<FriBidiChar> chars(text.begin(), text.end());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_RTL;
    EXPECT_NE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()), 0);
    struct LevelRun {
        size_t start, end;
        FriBidiLevel level;
    };
    std::vector<LevelRun> runs;
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        while (j < text.size() && levels[j] == levels[i])
            ++j;
        runs.push_back({i, j, levels[i]});
        i = j;
    }
    // Reorder the runs: from the highest level down to the lowest odd one, reverse every
    // sequence of runs at that level or above.
    FriBidiLevel highest = 0, lowest = 255;
    for (const LevelRun& r : runs) {
        highest = std::max(highest, r.level);
        lowest = std::min(lowest, r.level);
    }
    const int lowestOdd = lowest % 2 ? lowest : lowest + 1;
    for (int level = highest; level >= lowestOdd; --level) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= level)
                ++j;
            std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(j));
            i = j;
        }
    }
    std::vector<Run> out;
    for (const LevelRun& r : runs)
        out.push_back({text.substr(r.start, r.end - r.start), r.level % 2 == 1});
    return out;
}

std::vector<std::vector<unsigned>> ParseHbShape(const std::string& output)
{
    std::vector<std::vector<unsigned>> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<unsigned> ids;
        std::string number;
        for (char c : line) {
            if (c >= '0' && c <= '9') {
                number.push_back(c);
            } else if (!number.empty()) {
                ids.push_back(unsigned(std::stoul(number)));
                number.clear();
            }
        }
        lines.push_back(ids);
    }
    return lines;
}

// hb-shape's glyphs for every sentence, in visual order; one hb-shape run per direction.
std::vector<std::vector<unsigned>> ShaperGlyphs(const std::vector<Sentence>& corpus, const std::string& font)
{
    std::vector<std::vector<Run>> runs;
    std::string batch[2];  // left to right, right to left
    for (const Sentence& s : corpus) {
        runs.push_back(VisualRuns(s.text));
        for (const Run& r : runs.back())
            batch[r.rtl] += EncodeUtf8(r.text) + "\n";
    }
    std::vector<std::vector<unsigned>> shaped[2];
    for (int rtl = 0; rtl < 2; ++rtl) {
        persian_test::TempFile file(batch[rtl]);
        int status = 0;
        const std::string out = persian_test::RunCommand(
            std::string("hb-shape --no-glyph-names --no-positions --no-clusters --direction=") +
                (rtl ? "rtl" : "ltr") + " --text-file=" + file.Path() + " '" + font + "'",
            status);
        EXPECT_EQ(status, 0) << "hb-shape failed";
        shaped[rtl] = ParseHbShape(out);
    }
    std::vector<std::vector<unsigned>> out;
    size_t next[2] = {0, 0};
    for (const std::vector<Run>& sentenceRuns : runs) {
        std::vector<unsigned> ids;
        for (const Run& r : sentenceRuns) {
            const auto& list = shaped[r.rtl];
            if (next[r.rtl] < list.size())
                ids.insert(ids.end(), list[next[r.rtl]].begin(), list[next[r.rtl]].end());
            ++next[r.rtl];
        }
        out.push_back(ids);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Typing a sentence on the keyboard of CFarsiEdit.

int KeyIndexOf(char32_t letter)
{
    for (int k = 0; k < FARSI_KEY_COUNT; ++k)
        if (g_FarsiKeyLetters[k] == letter)
            return k;
    return -1;
}

// Characters no key types reach the control as the WM_CHAR of their Windows-1256 byte, as a
// Persian keyboard layout or an input method sends them.
const std::map<char32_t, int> kNoKeyCharacters = {
    {U'\u0622', 0xC2}, {U'\u0621', 0xC1}, {U'\u0624', 0xC4}, {U'\u00AB', 0xAB},
    {U'\u00BB', 0xBB}, {U'\u061B', 0xBA}, {U'\u200C', 0x9D}, {U'\u00F7', 0xF7},
    // The thousands separator has no byte: it comes as itself.
    {U'\u066C', 0x066C},
};

enum Mode { kPersian, kLatin, kAny };

// The key script (see FarsiEditTest::Type) that types a sentence, switching modes as a person
// does: Persian letters and digits in Persian mode, Latin letters and digits, and the signs whose
// keys type Persian letters, in Latin mode; other signs in whichever mode is on. `mode` is the
// control's mode before and after.
std::string KeyScript(const std::u32string& text, Mode& mode)
{
    const std::string latinSigns = ",;?`[]\\'&";
    std::string script;
    for (char32_t c : text) {
        Mode need = kAny;
        std::string keys;
        if (auto it = kNoKeyCharacters.find(c); it != kNoKeyCharacters.end()) {
            keys = "{CHAR " + std::to_string(it->second) + "}";
        } else if (c < 0x80) {
            const char a = char(c);
            if ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9') ||
                latinSigns.find(a) != std::string::npos)
                need = kLatin;
            keys = std::string(1, a);
        } else {
            const int k = KeyIndexOf(c);
            if (k < 0)
                return "";  // not typeable
            need = kPersian;
            const char key = g_szFarsiKeys[k];
            if (key == 'H')
                keys = "h";  // alef on the unshifted h key
            else if (key == 'h')
                keys = "H";  // the kashida on Shift+H
            else if (key >= 'A' && key <= 'Z')
                keys = std::string(1, char(key - 'A' + 'a'));
            else
                keys = std::string(1, key);
        }
        if (need != kAny && need != mode) {
            script += "{ALT-SHIFT}";
            mode = need;
        }
        script += keys;
    }
    return script;
}

std::u16string WireOf(const std::u32string& sentence)
{
    std::u16string out;
    for (char32_t c : sentence)
        out.push_back(c >= 0x06F0 && c <= 0x06F9 ? char16_t('0' + (c - 0x06F0))
                      : c == 0x066C                ? u','  // the code page's comma carries it
                                                   : char16_t(c));
    return out;
}

std::string Ids(const std::vector<unsigned>& ids)
{
    std::string out;
    for (unsigned id : ids)
        out += std::to_string(id) + " ";
    return out;
}

// Differences from the shaper that the corpus keeps, each with its reason. "received": the
// second client's drawing of the sentence.
struct ListedDifference {
    const char* sentence;
    const char* check;
    const char* reason;
};
const ListedDifference kListedDifferences[] = {
    {"دوستت دارم <3", "received",
     "an ASCII digit typed in Latin mode outside a Latin word reaches the reader as a Persian digit: "
     "the wire carries ASCII digits for both kinds, and digits of Persian text are shown as Persian digits"},
    {"دوستت دارم <3", "clipboard", "as for the reader: the clipboard holds ASCII digits for both kinds"},
};

bool Listed(const Sentence& s, const std::string& check)
{
    for (const ListedDifference& d : kListedDifferences)
        if (s.utf8 == d.sentence && check == d.check)
            return true;
    return false;
}

class PersianCorpusTest : public persian_test::FarsiEditTest {
protected:
    void SetUp() override
    {
        FarsiEditTest::SetUp();
        InstallIranSystemCharacterMap();
    }
    std::vector<unsigned> Drawn(const std::string& display)
    {
        return velor::platform::TextGlyphIds(CFarsiEdit::SharedFont(), display);
    }
};

TEST_F(PersianCorpusTest, TypedSentAndReceivedTextDrawsAsTheShaperDrawsIt)
{
    ASSERT_TRUE(persian_test::HaveTool("hb-shape")) << "hb-shape comes with libharfbuzz-bin (scripts/packages.txt)";
    ASSERT_FALSE(persian_test::SourceDir().empty()) << "VELOR_SOURCE_DIR is set by ctest";
    const std::vector<Sentence> corpus = LoadCorpus();
    ASSERT_GE(corpus.size(), 300u);
    const std::string font = velor::platform::ResolveFontFile("Iran System", false);
    ASSERT_FALSE(font.empty());
    const std::vector<std::vector<unsigned>> shaper = ShaperGlyphs(corpus, font);
    ASSERT_EQ(shaper.size(), corpus.size());

    struct Tally {
        int total = 0, typed = 0, received = 0, wire = 0, clipboard = 0, edited = 0;
    };
    std::map<std::string, Tally> tally;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const Sentence& s = corpus[i];
        SCOPED_TRACE(s.category + ": " + s.utf8);
        TearDown();
        SetUp();
        Tally& t = tally[s.category];
        ++t.total;
        Mode mode = kPersian;
        const std::string script = KeyScript(s.text, mode);
        ASSERT_FALSE(script.empty()) << "a character of the sentence has no way in";
        Type(script);
        const std::string typed = Text();

        // (a) what the typist sees
        const std::vector<unsigned> typedGlyphs = Drawn(typed);
        EXPECT_EQ(Ids(typedGlyphs), Ids(shaper[i])) << "typed: " << Hex(typed);
        t.typed += typedGlyphs == shaper[i];

        // (c) the wire text
        const CBstr wire = ConvertToBstr(CString(typed));
        const std::u16string sent(wire.View());
        EXPECT_EQ(sent, WireOf(s.text)) << "the wire text";

        // (b) what the reader sees, and (c) what the reader logs
        CString narrowed;
        ConvertWideText(narrowed, wire.Data(), TRUE);
        const CString shown = ReorderForDisplay(narrowed);
        const std::vector<unsigned> receivedGlyphs = Drawn(shown.str());
        if (Listed(s, "received"))
            EXPECT_NE(Ids(receivedGlyphs), Ids(shaper[i])) << "a listed difference is gone: take it off the list";
        else
            EXPECT_EQ(Ids(receivedGlyphs), Ids(shaper[i])) << "received: " << Hex(shown);
        t.received += receivedGlyphs == shaper[i];
        const std::u16string logged(ConvertToBstr(shown).View());
        EXPECT_EQ(logged, WireOf(s.text)) << "the logged text";
        t.wire += sent == WireOf(s.text) && logged == WireOf(s.text);

        // (d) the clipboard, out and in
        dialog_->m_edit.SetSel(0, -1);
        Type("{^C}");
        std::string clip;
        EXPECT_TRUE(velor::controls::GetClipboardText(&clip));
        CString plain;  // Windows-1256, keheh as its own byte (no "FA" marks it)
        ConvertWideText(plain, wire.Data(), FALSE);
        EXPECT_EQ(Hex(clip), Hex(plain.str())) << "the clipboard holds the reading order";
        dialog_->m_edit.SetWindowText("");
        Type("{^V}");
        if (Listed(s, "clipboard"))
            EXPECT_NE(Hex(Text()), Hex(typed)) << "a listed difference is gone: take it off the list";
        else
            EXPECT_EQ(Hex(Text()), Hex(typed)) << "pasted back";
        t.clipboard += Text() == typed;

        // (e) edits in between, in the same control (its mode is where typing left it)
        dialog_->m_edit.SetWindowText("");
        const size_t k = std::min<size_t>(3, s.text.size() - 1);
        std::string edits = KeyScript(s.text.substr(1), mode) + "{HOME}";
        edits += KeyScript(s.text.substr(0, 1), mode) + "{END}" + std::string("{BS}{BS}{BS}").substr(0, 4 * k);
        edits += KeyScript(s.text.substr(s.text.size() - k), mode);
        Type(edits);
        EXPECT_EQ(Hex(Text()), Hex(typed)) << "typed with edits in between";
        t.edited += Text() == typed;
    }
    // The pass rate by category, as the same glyphs as the shaper (typed, received) and the
    // same text (wire and log).
    std::cout << "category      sentences  typed  received  wire+log  clipboard  edited\n";
    for (const auto& [category, t] : tally)
        std::cout << category << std::string(14 - std::min<size_t>(13, category.size()), ' ') << t.total << "\t   "
                  << t.typed << "\t  " << t.received << "\t    " << t.wire << "\t      " << t.clipboard << "\t "
                  << t.edited << "\n";
}

}  // namespace

namespace {

// A conversation from the corpus, drawn as a second client shows received lines (right
// aligned, in the "Iran System" face) and, with VELOR_SCREENSHOT_DIR set, saved beside what
// pango-view draws for the same lines in the same font (docs/screenshots/persian-conversation.png).
TEST(PersianCorpusPicture, AConversationDrawnBesideTheShaper)
{
    const char* const lines[] = {
        "سلام، خوبی؟",
        "ممنون، شما چطورید؟",
        "ساعت ۱۰:۳۰ می‌آیم",
        "شماره ۰۹۱۲ ۳۴۵ ۶۷۸۹ را بگیر",
        "قیمتش ۱۵۰ هزار تومان است",
        "فردا (شنبه) می‌آیم",
        "گفت «فردا می‌آیم»",
        "سلام abc علی",
        "من iPhone 13 دارم",
        "ایمیلم ali.rezaei@gmail.com است",
        "نان، شیر، پنیر و تخم‌مرغ",
        "گفتگو چطوری طب ظرف",
        "کلاه سلام لاغر",
        "خیلی خندیدم :D",
    };
    InstallIranSystemCharacterMap();
    constexpr int kWidth = 360, kLine = 24;
    const int height = kLine * int(std::size(lines)) + 8;
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, height);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, kWidth, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldFont = SelectObject(dc, CFarsiEdit::SharedFont());
    SetBkMode(dc, TRANSPARENT);
    std::string pangoText;
    for (size_t i = 0; i < std::size(lines); ++i) {
        std::u16string wide;
        for (char32_t c : DecodeUtf8(lines[i]))
            wide.push_back(char16_t(c));
        CString narrowed;
        ConvertWideText(narrowed, reinterpret_cast<const WCHAR*>(wide.c_str()), TRUE);
        const CString shown = ReorderForDisplay(narrowed);
        RECT r{8, 4 + int(i) * kLine, kWidth - 8, 4 + int(i + 1) * kLine};
        DrawTextA(dc, shown.GetString(), shown.GetLength(), &r, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
        pangoText += std::string(lines[i]) + "\n";
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    if (const char* dir = std::getenv("VELOR_SCREENSHOT_DIR")) {
        const std::string ours = std::string(dir) + "/persian-conversation-ours.png";
        const std::string theirs = std::string(dir) + "/persian-conversation-pango.png";
        EXPECT_TRUE(velor::platform::SaveBitmapPng(bitmap, ours));
        persian_test::TempFile text(pangoText);
        int status = 0;
        persian_test::RunCommand("pango-view -q --dpi=96 --font='Nazli 11.25' --rtl --align=right --width=" +
                                     std::to_string(kWidth - 16) + " --margin=8 --line-spacing=1.1 -o " + theirs +
                                     " " + text.Path(),
                                 status);
        EXPECT_EQ(status, 0) << "pango-view (pango1.0-tools) failed";
        persian_test::RunCommand("convert " + ours + " " + theirs + " -background white -gravity north +append " +
                                     std::string(dir) + "/persian-conversation.png",
                                 status);
        EXPECT_EQ(status, 0) << "ImageMagick's convert failed";
    }
    DeleteObject(bitmap);
}

}  // namespace
