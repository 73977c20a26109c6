// The letter forms of the "Iran System" face: the font code keeps one code per letter (its
// joined forms read as the same letter), and the drawing picks the Arabic presentation form
// that the letter's neighbours on screen call for, as a standard shaper picks it.
#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"

namespace persian {

namespace {

enum class Joining { kNone, kRight, kDual, kCausing };

// A letter's presentation forms. Letters that join only to the letter before them (on their
// right) have no initial or medial form.
struct LetterForms {
    char32_t letter;
    Joining joining;
    char32_t isolated, final, initial, medial;
};

constexpr LetterForms kForms[] = {
    {0x0621, Joining::kNone, 0xFE80, 0, 0, 0},            // hamza
    {0x0622, Joining::kRight, 0xFE81, 0xFE82, 0, 0},      // alef with madda
    {0x0623, Joining::kRight, 0xFE83, 0xFE84, 0, 0},      // alef with hamza above
    {0x0624, Joining::kRight, 0xFE85, 0xFE86, 0, 0},      // waw with hamza
    {0x0625, Joining::kRight, 0xFE87, 0xFE88, 0, 0},      // alef with hamza below
    {0x0626, Joining::kDual, 0xFE89, 0xFE8A, 0xFE8B, 0xFE8C},  // yeh with hamza
    {0x0627, Joining::kRight, 0xFE8D, 0xFE8E, 0, 0},      // alef
    {0x0628, Joining::kDual, 0xFE8F, 0xFE90, 0xFE91, 0xFE92},  // beh
    {0x0629, Joining::kRight, 0xFE93, 0xFE94, 0, 0},      // teh marbuta
    {0x062A, Joining::kDual, 0xFE95, 0xFE96, 0xFE97, 0xFE98},  // teh
    {0x062B, Joining::kDual, 0xFE99, 0xFE9A, 0xFE9B, 0xFE9C},  // theh
    {0x062C, Joining::kDual, 0xFE9D, 0xFE9E, 0xFE9F, 0xFEA0},  // jeem
    {0x062D, Joining::kDual, 0xFEA1, 0xFEA2, 0xFEA3, 0xFEA4},  // hah
    {0x062E, Joining::kDual, 0xFEA5, 0xFEA6, 0xFEA7, 0xFEA8},  // khah
    {0x062F, Joining::kRight, 0xFEA9, 0xFEAA, 0, 0},      // dal
    {0x0630, Joining::kRight, 0xFEAB, 0xFEAC, 0, 0},      // thal
    {0x0631, Joining::kRight, 0xFEAD, 0xFEAE, 0, 0},      // reh
    {0x0632, Joining::kRight, 0xFEAF, 0xFEB0, 0, 0},      // zain
    {0x0633, Joining::kDual, 0xFEB1, 0xFEB2, 0xFEB3, 0xFEB4},  // seen
    {0x0634, Joining::kDual, 0xFEB5, 0xFEB6, 0xFEB7, 0xFEB8},  // sheen
    {0x0635, Joining::kDual, 0xFEB9, 0xFEBA, 0xFEBB, 0xFEBC},  // sad
    {0x0636, Joining::kDual, 0xFEBD, 0xFEBE, 0xFEBF, 0xFEC0},  // dad
    {0x0637, Joining::kDual, 0xFEC1, 0xFEC2, 0xFEC3, 0xFEC4},  // tah
    {0x0638, Joining::kDual, 0xFEC5, 0xFEC6, 0xFEC7, 0xFEC8},  // zah
    {0x0639, Joining::kDual, 0xFEC9, 0xFECA, 0xFECB, 0xFECC},  // ain
    {0x063A, Joining::kDual, 0xFECD, 0xFECE, 0xFECF, 0xFED0},  // ghain
    {0x0640, Joining::kCausing, 0x0640, 0x0640, 0x0640, 0x0640},  // kashida
    {0x0641, Joining::kDual, 0xFED1, 0xFED2, 0xFED3, 0xFED4},  // feh
    {0x0642, Joining::kDual, 0xFED5, 0xFED6, 0xFED7, 0xFED8},  // qaf
    {0x0643, Joining::kDual, 0xFED9, 0xFEDA, 0xFEDB, 0xFEDC},  // kaf
    {0x0644, Joining::kDual, 0xFEDD, 0xFEDE, 0xFEDF, 0xFEE0},  // lam
    {0x0645, Joining::kDual, 0xFEE1, 0xFEE2, 0xFEE3, 0xFEE4},  // meem
    {0x0646, Joining::kDual, 0xFEE5, 0xFEE6, 0xFEE7, 0xFEE8},  // noon
    {0x0647, Joining::kDual, 0xFEE9, 0xFEEA, 0xFEEB, 0xFEEC},  // heh
    {0x0648, Joining::kRight, 0xFEED, 0xFEEE, 0, 0},      // waw
    {0x064A, Joining::kDual, 0xFEF1, 0xFEF2, 0xFEF3, 0xFEF4},  // yeh
    {0x067E, Joining::kDual, 0xFB56, 0xFB57, 0xFB58, 0xFB59},  // peh
    {0x0686, Joining::kDual, 0xFB7A, 0xFB7B, 0xFB7C, 0xFB7D},  // tcheh
    {0x0698, Joining::kRight, 0xFB8A, 0xFB8B, 0, 0},      // jeh
    {0x06A9, Joining::kDual, 0xFB8E, 0xFB8F, 0xFB90, 0xFB91},  // keheh
    {0x06AF, Joining::kDual, 0xFB92, 0xFB93, 0xFB94, 0xFB95},  // gaf
    {0x06C0, Joining::kRight, 0xFBA4, 0xFBA5, 0, 0},      // heh with yeh above
    {0x06CC, Joining::kDual, 0xFBFC, 0xFBFD, 0xFBFE, 0xFBFF},  // Persian yeh
};

// Lam followed by an alef: the ligature, unjoined and joined to the letter before the lam.
struct LamAlef {
    char32_t alef;
    char32_t isolated, final;
};
constexpr LamAlef kLamAlef[] = {
    {0x0627, 0xFEFB, 0xFEFC},
    {0x0622, 0xFEF5, 0xFEF6},
    {0x0623, 0xFEF7, 0xFEF8},
    {0x0625, 0xFEF9, 0xFEFA},
};
constexpr char32_t kLam = 0x0644;

const LetterForms* FormsOf(char32_t letter)
{
    for (const LetterForms& f : kForms)
        if (f.letter == letter)
            return &f;
    return nullptr;
}

// A display text read as letters: the character of each byte and how it joins.
class Line {
public:
    explicit Line(std::string_view display) : m_display(display) {}

    size_t Size() const { return m_display.size(); }
    bool IsMark(size_t i) const
    {
        return BYTE(m_display[i]) == FONT_CODE_RUN_MARK || BYTE(m_display[i]) == FONT_CODE_PARAGRAPH_MARK;
    }
    bool IsLigatureCode(size_t i) const { return ToUnjoinedForm(BYTE(m_display[i])) == FONT_CODE_LAMALEF; }
    char32_t CharAt(size_t i) const { return LogicalCodeToChar(BYTE(m_display[i])); }

    Joining JoiningAt(ptrdiff_t i) const
    {
        if (i < 0 || size_t(i) >= Size() || IsMark(size_t(i)))
            return Joining::kNone;
        if (IsLigatureCode(size_t(i)))
            return Joining::kRight;  // it ends with alef
        const LetterForms* f = FormsOf(CharAt(size_t(i)));
        return f ? f->joining : Joining::kNone;
    }
    // Whether the character at i joins the letter on its left (the next one in reading order).
    bool JoinsLeftward(ptrdiff_t i) const
    {
        Joining j = JoiningAt(i);
        return j == Joining::kDual || j == Joining::kCausing;
    }
    // Whether the character at i accepts a join from the letter on its left.
    bool AcceptsFromLeft(ptrdiff_t i) const { return JoiningAt(i) != Joining::kNone; }

    // Whether the characters on both sides of i are Persian digits: i stands inside a number.
    bool InsidePersianNumber(size_t i) const
    {
        auto digit = [this](size_t at) {
            const BYTE c = BYTE(m_display[at]);
            return c >= FONT_CODE_DIGIT_ZERO && c < FONT_CODE_DIGIT_ZERO + 10;
        };
        return i > 0 && i + 1 < Size() && digit(i - 1) && digit(i + 1);
    }

    // The alef of a lam-alef pair that starts at i (alef at i, lam to its right), or 0.
    const LamAlef* LigatureAt(size_t i) const
    {
        if (i + 1 >= Size() || IsMark(i + 1) || IsLigatureCode(i + 1) || CharAt(i + 1) != kLam)
            return nullptr;
        for (const LamAlef& l : kLamAlef)
            if (l.alef == CharAt(i))
                return &l;
        return nullptr;
    }

private:
    std::string_view m_display;
};

}  // namespace

std::vector<velor::platform::DrawnChar> ShapeForDrawing(std::string_view display)
{
    const Line line(display);
    std::vector<velor::platform::DrawnChar> out;
    out.reserve(display.size());
    for (size_t i = 0; i < line.Size(); ++i) {
        if (line.IsMark(i))
            continue;
        const ptrdiff_t at = ptrdiff_t(i);
        if (line.IsLigatureCode(i)) {
            out.push_back({line.JoinsLeftward(at + 1) ? kLamAlef[0].final : kLamAlef[0].isolated, int(i)});
            continue;
        }
        if (const LamAlef* lig = line.LigatureAt(i)) {
            // The lam's right neighbour decides whether the ligature is joined.
            out.push_back({line.JoinsLeftward(at + 2) ? lig->final : lig->isolated, int(i)});
            ++i;
            continue;
        }
        const char32_t ch = line.CharAt(i);
        // A number of Persian text groups its thousands with the Arabic separator; the text
        // keeps the ASCII comma that carries it (the code page has no byte of its own for it).
        if (ch == ',' && line.InsidePersianNumber(i)) {
            out.push_back({0x066C, int(i)});
            continue;
        }
        const LetterForms* f = FormsOf(ch);
        if (!f || f->joining == Joining::kNone || f->joining == Joining::kCausing) {
            out.push_back({f ? f->isolated : ch, int(i)});
            continue;
        }
        const bool toPrevious = line.JoinsLeftward(at + 1);
        const bool toNext = f->joining == Joining::kDual && line.AcceptsFromLeft(at - 1);
        char32_t form = f->isolated;
        if (toPrevious && toNext)
            form = f->medial;
        else if (toPrevious)
            form = f->final;
        else if (toNext)
            form = f->initial;
        out.push_back({form, int(i)});
    }
    return out;
}

}  // namespace persian
