/*
 * Builds a member's profile address for a server and opens it in the desktop browser: the server
 * index picks the base, the name goes in as percent-encoded UTF-8, and the group id follows as a
 * decimal parameter.
 */
#include "app/ProfilePage.h"

#include "app/ConversationText.h"
#include "app/LoginDlg.h"
#include "platform/web/html_view.h"

namespace {

// One profile page per server of the login list. The service's web host is a deployment
// setting; these name the reserved example domain until a real one is deployed.
constexpr const char* kProfilePages[7] = {
    "https://www.velor.example/profile.aspx?UserName=",
    "https://s1.velor.example/profile.aspx?UserName=",
    "https://s2.velor.example/profile.aspx?UserName=",
    "https://s3.velor.example/profile.aspx?UserName=",
    "https://s4.velor.example/profile.aspx?UserName=",
    "https://s5.velor.example/profile.aspx?UserName=",
    "https://s6.velor.example/profile.aspx?UserName=",
};

bool IsUnreserved(unsigned char c)
{
    // These unreserved characters pass as they are; every other byte, including each byte of a
    // multi-byte UTF-8 character, is escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string PercentEncodedName(const CString& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = ReadableText(name, 0);
    std::string out;
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // High nibble, then low nibble, in upper-case hex: a space (0x20) becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string ProfilePageAddress(int serverIndex, const CString& name, int32_t groupId)
{
    // An '&' in the name is escaped, so it cannot split the query before "&Group=".
    return std::string(kProfilePages[ValidServerIndex(serverIndex)]) + PercentEncodedName(name) + "&Group=" +
           std::to_string(groupId);
}

bool OpenProfilePage(int serverIndex, const CString& name, int32_t groupId)
{
    return velor::web::OpenInDesktopBrowser(ProfilePageAddress(serverIndex, name, groupId));
}
