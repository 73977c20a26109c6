/*
 * Tests HtmlDocument: Write parses a whole page into a node tree, GetElementById and Body reach
 * its elements, SetInnerHtml and SetOuterHtml replace parts of the tree in place, and InnerHtml,
 * OuterHtml and Serialize write it back as normalized markup.
 */
#include "platform/web/html_document.h"

#include <gtest/gtest.h>

namespace velor::web {
namespace {

TEST(HtmlDocument, WriteGivesBodyAndElementsById)
{
    HtmlDocument doc;
    doc.Write("<html dir=\"rtl\"><body bgColor=#C7CBD1><div id=divAll></div></body></html>");
    EXPECT_TRUE(doc.IsRightToLeft());
    ASSERT_NE(doc.GetElementById("divAll"), nullptr);
    EXPECT_EQ(doc.GetElementById("divAll")->parent, doc.Body());
    // Attribute lookup uses the lowercased name even though the markup wrote bgColor.
    EXPECT_EQ(*doc.Body()->Attribute("bgcolor"), "#C7CBD1");
    EXPECT_EQ(doc.GetElementById("nothing"), nullptr);
    // Serializing lowercases attribute names, quotes unquoted values and supplies the missing head
    // element.
    EXPECT_EQ(doc.Serialize(),
              "<html dir=\"rtl\"><head></head><body bgcolor=\"#C7CBD1\"><div id=\"divAll\"></div></body></html>");
}

TEST(HtmlDocument, InnerAndOuterHtmlEditTheTree)
{
    HtmlDocument doc;
    doc.Write("<body><div id=all></div></body>");
    HtmlNode* all = doc.GetElementById("all");
    doc.SetInnerHtml(*all, "<div id=a>one</div><div id=b>two<br>x</div>");
    // br is written back without a closing tag, and text between elements is kept.
    EXPECT_EQ(HtmlDocument::InnerHtml(*all), "<div id=\"a\">one</div><div id=\"b\">two<br>x</div>");
    doc.SetInnerHtml(*all, HtmlDocument::InnerHtml(*all) + "<div id=c>three</div>");
    // An empty outer HTML removes the element, leaving its siblings in order.
    doc.SetOuterHtml(*doc.GetElementById("a"), "");
    EXPECT_EQ(HtmlDocument::InnerHtml(*all), "<div id=\"b\">two<br>x</div><div id=\"c\">three</div>");
    EXPECT_EQ(HtmlDocument::OuterHtml(*doc.GetElementById("c")), "<div id=\"c\">three</div>");
}

// Bytes from 0x80 are the program's code-page text; they must come back as they went in.
TEST(HtmlDocument, EightBitBytesRoundTrip)
{
    HtmlDocument doc;
    doc.Write("<body><div id=t></div></body>");
    std::string text;
    for (int b = 0x80; b <= 0xFF; ++b)
        text += static_cast<char>(b);
    doc.SetInnerHtml(*doc.GetElementById("t"), text + " &lt;&amp;");
    // Entities are decoded into the text node and escaped again on output, while bytes 0x80 to
    // 0xFF pass through unchanged both ways.
    EXPECT_EQ(doc.GetElementById("t")->children.at(0)->text, text + " <&");
    EXPECT_EQ(HtmlDocument::InnerHtml(*doc.GetElementById("t")), text + " &lt;&amp;");
}

}  // namespace
}  // namespace velor::web
