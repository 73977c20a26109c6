// The HTML form of English messages, byte for byte as peers receive it: the address
// recogniser's links and the font element around the whole.
#include "app/AddressLinks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AddressLinks, RecognisesAddressesAsPeersExpectThem)
{
    struct Case {
        const char* typed;
        const char* sent;
    } cases[] = {
        {"no address here", "no address here"},
        {"", ""},
        // After "http://" the address runs to the blank; it begins with a lower-case h, so no
        // "http://" is added. The blank and the word stay text.
        {"see http://example.org now", "see <a target=\"_blank\"href=\"http://example.org\">http://example.org</a> now"},
        {"https://a.b/c?d=1", "<a target=\"_blank\"href=\"https://a.b/c?d=1\">https://a.b/c?d=1</a>"},
        // www and a dot: the href gets "http://" in front.
        {"www.example.org", "<a target=\"_blank\"href=\"http://www.example.org\">www.example.org</a>"},
        {"go www.x.ir\tthen", "go <a target=\"_blank\"href=\"http://www.x.ir\">www.x.ir</a>\tthen"},
        // www followed by a letter instead of the dot, or the dot and no word character.
        {"wwwx.org", "wwwx.org"},
        {"www..org", "www..org"},
        {"www.", "www."},
        // Matching is in lower case, copying as typed: capitals get a second "http://".
        {"HTTP://HOST.COM", "<a target=\"_blank\"href=\"http://HTTP://HOST.COM\">HTTP://HOST.COM</a>"},
        {"WWW.Host.com", "<a target=\"_blank\"href=\"http://WWW.Host.com\">WWW.Host.com</a>"},
        // A w right before the prefix starts the www attempt, the h fails it inside a word.
        {"whttp://x.org", "whttp://x.org"},
        // Inside a word nothing starts: the prefix must stand on a boundary.
        {"ahttp://x.org", "ahttp://x.org"},
        {"(http://x.org)", "(<a target=\"_blank\"href=\"http://x.org)\">http://x.org)</a>"},
        // A prefix cut short stays text, pending characters included.
        {"http:/x", "http:/x"},
        {"htt", "htt"},
        {"http://", "http://"},
        {"http:// x", "<a target=\"_blank\"href=\"http://\">http://</a> x"},
        // Nothing else is escaped: the receiving view makes markup harmless.
        {"a<b>&c", "a<b>&c"},
        {"two www.a.b www.c.d", "two <a target=\"_blank\"href=\"http://www.a.b\">www.a.b</a> <a target=\"_blank\"href=\"http://www.c.d\">www.c.d</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(LinkWebAddresses(c.typed).str(), c.sent);
    }
}

TEST(AddressLinks, FontElementTakesTheFaceAndTheSizeLessSeven)
{
    EXPECT_EQ(WrapInFontElement("Arial", 10, "hi").str(), "<font face=\"Arial\" size=3>hi</font>");
    EXPECT_EQ(WrapInFontElement("Times New Roman", 12, "").str(), "<font face=\"Times New Roman\" size=5></font>");
}

}  // namespace
