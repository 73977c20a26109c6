// The host of the messaging server: the built-in default, or the contents of a file
// "QuillantroServerIP" in the current directory when one can be opened (read anew at each call),
// without the blanks and line ends around it.
#pragma once

#include "platform/framework/afx.h"

// The built-in default: the development server on this machine (the deployment's own host is
// set by shipping a "QuillantroServerIP" file beside the program).
constexpr const char* DEFAULT_SERVER_HOST = "127.0.0.1";
constexpr const char* SERVER_HOST_FILE = "QuillantroServerIP";
// The file is read into a buffer of this size, its last byte the terminator.
constexpr int SERVER_HOST_BUFFER = 52;

CString GetServerHostName();
