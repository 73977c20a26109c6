#include "network/ServerHost.h"

#include <cstring>
#include <string_view>

CString GetServerHostName()
{
    static const CString defaultHost = DEFAULT_SERVER_HOST;
    CFile file;
    if (!file.Open(SERVER_HOST_FILE, CFile::modeRead | CFile::shareExclusive))
        return defaultHost;
    // At most what the buffer holds: a longer file is cut rather than written past the buffer.
    char buffer[SERVER_HOST_BUFFER] = {};
    UINT read = 0;
    try {
        read = file.Read(buffer, SERVER_HOST_BUFFER - 1);
    } catch (CException* e) {
        e->Delete();
        read = 0;
    }
    file.Close();
    // A host name never holds blanks or line ends: a file written by `echo` or a text editor
    // still names its host.
    std::string_view host(buffer, strnlen(buffer, read));
    const char* const blanks = " \t\r\n";
    const size_t first = host.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return CString();
    host = host.substr(first, host.find_last_not_of(blanks) - first + 1);
    return CString(host.data(), (int)host.size());
}
