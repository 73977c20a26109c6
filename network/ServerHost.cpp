#include "network/ServerHost.h"

CString GetServerHostName()
{
    static const CString defaultHost = DEFAULT_SERVER_HOST;
    CFile file;
    if (!file.Open(SERVER_HOST_FILE, CFile::modeRead | CFile::shareExclusive))
        return defaultHost;
    // The contents as they stand (no trimming), at most what the buffer holds: a longer file
    // is cut rather than written past the buffer.
    char buffer[SERVER_HOST_BUFFER] = {};
    UINT read = 0;
    try {
        read = file.Read(buffer, SERVER_HOST_BUFFER - 1);
    } catch (CException* e) {
        e->Delete();
        read = 0;
    }
    file.Close();
    return CString(buffer, (int)strnlen(buffer, read));
}
