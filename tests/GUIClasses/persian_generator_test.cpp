// The build-time generator of the font-code tables refuses a master table that breaks a rule
// the conversions rely on, naming what is wrong.
#include "tests/GUIClasses/persian_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
// g++ 12 with the sanitizers warns inside libstdc++'s regex compiler (a std::function it moves
// is "maybe uninitialized"); the warning is about the library, not this test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>

using namespace persian_test;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the generator on a table; returns its exit status and puts its messages in messages.
int Generate(const std::string& table, std::string& messages)
{
    TempFile in(table);
    TempFile out("");
    int status = 0;
    messages = RunCommand("python3 " + SourceDir() + "/resources/persian/gen_font_tables.py " + in.Path() +
                              " " + out.Path() + " 2>&1",
                          status);
    return status;
}

}  // namespace

TEST(PersianTableGenerator, RefusesTablesThatBreakTheRules)
{
    ASSERT_FALSE(SourceDir().empty()) << "VELOR_SOURCE_DIR is set by ctest";
    const std::string table = ReadFile(SourceDir() + "/resources/persian/font_tables.txt");
    ASSERT_FALSE(table.empty());
    std::string messages;
    ASSERT_EQ(Generate(table, messages), 0) << messages;

    struct Mutation {
        const char* what;
        const char* pattern;  // a regular expression over the table
        const char* replacement;
        const char* message;  // part of the expected complaint
    };
    const Mutation mutations[] = {
        {"two letters share a code", R"(key  G   lam       0xE1  U\+0644  D  0xEE)",
         "key  G   lam       0xE1  U+0644  D  0xF1", "also belongs to"},
        {"a letter that joins only backwards gets an initial form",
         R"(key  N   dal       0xCF  U\+062F  R  0x9F 0x9F)", "key  N   dal       0xCF  U+062F  R  0x9F 0xA0",
         "joins only backwards"},
        {"class A loses a member", R"(key  M   yehhamza  0xC6  U\+0626  D)", "key  M   yehhamza  0xC6  U+0626  R",
         "joins only backwards"},
        {"a text byte that widens to 0xFF00 + byte", R"(0xF1 0xF2 0xF2 0xF1  E3)", "0xF1 0xF2 0xF2 0xF1  98",
         "not widened to a letter"},
        {"a drawn character of another letter", R"(code  0xEE  U\+FEDD  lam)", "code  0xEE  U+FEE1  lam",
         "is not a form of lam"},
        {"a glyph row too many", R"(glyph  0xC7  lamalef)", "glyph  0xC7  lamalef\nglyph  0xC3  alef",
         "glyph rows, not 54"},
        {"ligature listed before lam", R"(glyph  0xE1  lam\n([\s\S]*)glyph  0xE1  lamalef\n)",
         "glyph  0xE1  lamalef\n$1glyph  0xE1  lam\n", "first row of byte 0xE1"},
        {"key string changed", R"(key  D   ye )", "key  Y   ye ", "the keys spell"},
        {"a font code without a drawn character", R"(code  0xFE  U\+FE93  tehmarbuta\n)", "",
         "code rows must cover"},
    };
    for (const Mutation& m : mutations) {
        const std::string broken = std::regex_replace(table, std::regex(m.pattern), m.replacement,
                                                      std::regex_constants::format_first_only);
        ASSERT_NE(broken, table) << m.what << ": the pattern no longer matches the table";
        EXPECT_NE(Generate(broken, messages), 0) << m.what;
        EXPECT_NE(messages.find(m.message), std::string::npos) << m.what << ": " << messages;
    }
}
