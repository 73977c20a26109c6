// ReorderForDisplay against GNU FriBidi: display order and joined forms of received Persian
// text, on the lines where our rule and Unicode bidi agree. Where they deliberately differ
// (neutrals at the end of a run or before a Latin word, two or more neutrals inside a run,
// '.' or '/' after a letter) persian_text_test.cpp states our rule.
#include "GUIClasses/PersianText.h"
#include "tests/GUIClasses/persian_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace persian_test;

namespace {

// Persian words (with Arabic yeh, which Windows-1256 has), numbers inside runs and leading
// Latin text. No lam before alef: fribidi would draw the ligature, which we do not make.
const char* const kCorpus[] = {
    "کتاب",
    "کتاب خوب",
    "کتاب  خوب   است",
    "قيمت 12 تومان",
    "عدد 12.5 است",
    "تاريخ 1/2 بود",
    "عدد 125",
    "از 10 تا 20",
    "hello دنيا",
    "abc 12 دنيا",
    "abc کتاب 12",
    "12کتاب",
    "کتاب(خوب)",
    "پدر و مادر",
    "چه گفت",
    "ژاله غم ظرف ضد صبح",
    "ثبت ذرت طعم شش",
    "آب و نان",
    "مسئله",
    "Persian: کتاب",
    "x 3.14 يعني پي",
};

struct OracleLine {
    std::string logical, visual, forms;
};

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<OracleLine> RunOracle()
{
    std::string corpus;
    for (const char* line : kCorpus)
        corpus += std::string(line) + "\n";
    TempFile file(corpus);
    int status = 0;
    const std::string script = SourceDir() + "/tests/GUIClasses/persian_bidi_oracle.py";
    std::string out = RunCommand("python3 " + script + " " + file.Path(), status);
    EXPECT_EQ(status, 0) << "the fribidi oracle failed";
    std::vector<OracleLine> lines;
    std::istringstream in(out);
    std::string logical, visual, forms;
    while (in >> logical >> visual >> forms)
        lines.push_back({FromHex(logical), FromHex(visual), forms});
    return lines;
}

// The Windows-1256 character each display position stands for: font codes go back through
// their unjoined form to the glyph table's byte 0; other bytes are themselves.
std::string Unshape(const std::string& shown)
{
    std::string out;
    for (unsigned char c : shown) {
        int row = FontCodeIndex(c) ? GlyphIndexOf(ToUnjoinedForm(c), 2) : -1;
        out.push_back(row >= 0 ? static_cast<char>(g_GlyphTable[row][0]) : static_cast<char>(c));
    }
    return out;
}

int FormIndexOf(char form)
{
    switch (form) {
    case 'i': return FARSI_FORM_UNJOINED;
    case 'n': return FARSI_FORM_INITIAL;
    case 'm': return FARSI_FORM_MEDIAL;
    case 'f': return FARSI_FORM_FINAL;
    default: return -1;
    }
}

}  // namespace

TEST(PersianBidi, DisplayOrderAndJoiningAgreeWithFribidi)
{
    ASSERT_TRUE(HaveTool("fribidi")) << "fribidi comes with libfribidi-bin (scripts/packages.txt)";
    ASSERT_FALSE(SourceDir().empty()) << "VELOR_SOURCE_DIR is set by ctest";
    const std::vector<OracleLine> lines = RunOracle();
    ASSERT_EQ(lines.size(), std::size(kCorpus));
    for (const OracleLine& line : lines) {
        SCOPED_TRACE("line " + Hex(line.logical));
        const std::string shown = ReorderForDisplay(CString(line.logical)).str();
        ASSERT_EQ(shown.size(), line.logical.size());
        EXPECT_EQ(Hex(Unshape(shown)), Hex(line.visual)) << "display order";
        for (size_t i = 0; i < shown.size(); ++i) {
            const unsigned char code = static_cast<unsigned char>(shown[i]);
            const int form = FormIndexOf(line.forms[i]);
            if (form < 0) {
                EXPECT_TRUE(!IsFarsiLetterCode(code) || !std::memchr(g_FarsiClassB, ToUnjoinedForm(code), 34))
                    << "position " << i << " joins where fribidi does not";
                continue;
            }
            const void* key = std::memchr(g_FarsiForms[0], ToUnjoinedForm(code), FARSI_KEY_COUNT);
            if (!key) {
                // A letter no key types (alef with madda) has one shape and joins nothing.
                EXPECT_TRUE(IsFarsiLetterCode(code)) << "position " << i << " is not a letter";
                EXPECT_EQ(line.forms[i], 'i') << "position " << i;
                continue;
            }
            const int k = static_cast<int>(static_cast<const BYTE*>(key) - g_FarsiForms[0]);
            EXPECT_EQ(int(code), int(g_FarsiForms[form][k]))
                << "position " << i << ": fribidi has form " << line.forms[i];
        }
    }
}
