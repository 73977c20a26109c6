// One message that the server kept while the user was away.
#pragma once

#include "platform/framework/afx.h"

#include <cstdint>

class COfflineMessage {
public:
    int64_t time = 0;     // seconds since 1970, sign-extended from the record's 32-bit number
    int32_t colour = -1;  // colour index; -1 for Persian text
    int32_t language = 0; // 0 Persian, 1 English
    CString messageText;
    CString sender;
};
