// A friend's profile page: the name travels percent-encoded as UTF-8, and the address reaches the
// desktop's browser as one argument of xdg-open.
#include "app/ProfilePage.h"

#include "app/PersianLiteral.h"
#include "platform/web/html_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProfilePage, NamesArePercentEncoded)
{
    struct Case {
        CString name;
        std::string encoded;
    } cases[] = {
        {"ali", "ali"},
        {"Bob_2.x~-", "Bob_2.x~-"},
        // What would end the query or start another key goes encoded.
        {"a b&Group=1#x", "a%20b%26Group%3D1%23x"},
        {"50%;$(rm)", "50%25%3B%24%28rm%29"},
        // A Persian name, held in the font's code in display order, goes as its UTF-8 letters.
        {PersianLiteral(u"سارا"), "%D8%B3%D8%A7%D8%B1%D8%A7"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentEncodedName(c.name), c.encoded) << c.encoded;
}

TEST(ProfilePage, AddressByServer)
{
    EXPECT_EQ(ProfilePageAddress(0, "ali", -1), "https://www.velor.example/profile.aspx?UserName=ali&Group=-1");
    EXPECT_EQ(ProfilePageAddress(3, "a b", 12), "https://s3.velor.example/profile.aspx?UserName=a%20b&Group=12");
    // A stored server index outside the list counts as server 0.
    EXPECT_EQ(ProfilePageAddress(9, "ali", 0), ProfilePageAddress(0, "ali", 0));
}

TEST(ProfilePage, OpensInTheDesktopBrowserWithoutAShell)
{
    std::vector<std::vector<std::string>> launched;
    velor::web::SetBrowserLaunchHook([&](const std::vector<std::string>& argv) { launched.push_back(argv); });
    EXPECT_TRUE(OpenProfilePage(2, "x;y z", 3));
    velor::web::SetBrowserLaunchHook(nullptr);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0],
              (std::vector<std::string>{"xdg-open", "https://s2.velor.example/profile.aspx?UserName=x%3By%20z&Group=3"}));
}

}  // namespace
