#include "GUIClasses/ChatView.h"

#include <gtest/gtest.h>

namespace {

// What senders write keeps its markup, in our own plain form.
TEST(SanitizeEnglishLine, KeepsWhatSendersWrite)
{
    struct Case {
        const char* line;
        const char* kept;
    };
    const Case cases[] = {
        {"<font face=\"Tahoma\" size=3>hello</font>", "<font face=\"Tahoma\" size=\"3\">hello</font>"},
        // The sender's link form has no blank between its attributes.
        {"<font face=\"Arial\" size=4>see <a target=\"_blank\"href=\"http://www.example.org\">www.example.org</a> "
         ":-)</font>",
         "<font face=\"Arial\" size=\"4\">see <a href=\"http://www.example.org\">www.example.org</a> :-)</font>"},
        {"<a target=\"_blank\"href=\"http://HTTP://X.ORG\">HTTP://X.ORG</a>",
         "<a href=\"http://HTTP://X.ORG\">HTTP://X.ORG</a>"},
        {"<A HREF='https://a.example/?x=1&amp;y=2'>q</A>", "<a href=\"https://a.example/?x=1&amp;y=2\">q</a>"},
        {"line one<br>line two<BR/>", "line one<br>line two<br>"},
        {"<font color=#FF00FF>c</font>", "<font color=\"#FF00FF\">c</font>"},
        {"AT&T & co &amp; &#60; &#x3C;", "AT&amp;T &amp; co &amp; &#60; &#x3C;"},
        {"5 > 3 \"quoted\"", "5 &gt; 3 &quot;quoted&quot;"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeEnglishLine(c.line), c.kept) << c.line;
}

// Attributes that are not of the allowed set, or whose values are not plain, are dropped; the
// element stays.
TEST(SanitizeEnglishLine, DropsOtherAttributes)
{
    EXPECT_EQ(SanitizeEnglishLine("<font face=\"a\" onclick=\"x()\" style=\"color:red\" size=9>t</font>"),
              "<font face=\"a\" size=\"9\">t</font>");
    EXPECT_EQ(SanitizeEnglishLine("<font face=\"a;b\" color=\"red;background:url(x)\">t</font>"), "<font>t</font>");
}

// Unbalanced markup is balanced within the line: open elements are closed at its end, a
// closing tag closes what was opened inside it, and one that closes nothing shows as text.
TEST(SanitizeEnglishLine, BalancesTagsWithinTheLine)
{
    EXPECT_EQ(SanitizeEnglishLine("<font><a href=\"http://a\">x"), "<font><a href=\"http://a\">x</a></font>");
    EXPECT_EQ(SanitizeEnglishLine("<font><a href=\"http://a\">x</font>y"), "<font><a href=\"http://a\">x</a></font>y");
    EXPECT_EQ(SanitizeEnglishLine("</a></font>z"), "&lt;/a&gt;&lt;/font&gt;z");
    EXPECT_EQ(SanitizeEnglishLine("<font color=\"red"), "&lt;font color=&quot;red");
}

}  // namespace
