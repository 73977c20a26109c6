// A friend's profile page on the service's web site, opened in the desktop's browser.
#pragma once

#include "platform/framework/cstring.h"

#include <cstdint>
#include <string>

// The name as it goes into an address: its characters as UTF-8, every byte but the unreserved
// ones (letters, digits, '-', '.', '_', '~') as %XX. `name` is a friend's name as the friends
// list holds it (Persian in the font's code, in display order).
std::string PercentEncodedName(const CString& name);

// The profile address for the server index (outside 0-6 counts as 0): the server's profile page,
// the encoded name, "&Group=" and the group id in decimal.
std::string ProfilePageAddress(int serverIndex, const CString& name, int32_t groupId);

// Opens the address in the desktop's browser (xdg-open with an argument vector); false when
// no browser could be asked.
bool OpenProfilePage(int serverIndex, const CString& name, int32_t groupId);
