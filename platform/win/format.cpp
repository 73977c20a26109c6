/*
 * Gives system error numbers their English text and wraps heap memory in the local-memory calls.
 * FormatMessageA finds a message number in kTexts with FindText. It then either copies the
 * sentence into the caller's buffer or hands back a malloc'd copy. That copy is later released
 * with LocalFree, which is a plain free. Every failure returns 0 and sets the last error, and the
 * caller's output is cleared before any check runs.
 */
#include "platform/win/paths.h"
#include "platform/win/winbase.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One table entry: a message number and its text. The text is a string literal with static
// storage, so a returned pointer stays valid for the whole run.
struct SystemText {
    DWORD code;
    const char* text;
};

// Our own English texts for the error numbers the layer produces. Like the system's, each one
// is a sentence that the caller shows as it is, ending with a line break.
const SystemText kTexts[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "The function is not valid here.\r\n"},
    {2, "The file could not be found.\r\n"},
    {3, "The path could not be found.\r\n"},
    {4, "Too many files are open.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is not valid.\r\n"},
    {8, "There is not enough memory to complete this command.\r\n"},
    {13, "The data is not valid.\r\n"},
    {14, "There is not enough memory to complete this operation.\r\n"},
    {17, "The file cannot be moved to another disk drive.\r\n"},
    {18, "There are no more files.\r\n"},
    {29, "The device cannot be written to.\r\n"},
    {30, "The device cannot be read from.\r\n"},
    {32, "The file is in use by another process.\r\n"},
    {38, "The end of the file has been reached.\r\n"},
    {80, "The file already exists.\r\n"},
    {87, "A parameter is not valid.\r\n"},
    {111, "The file name is too long.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The file name, folder name or volume label syntax is not valid.\r\n"},
    {126, "The module could not be found.\r\n"},
    {131, "A seek went before the start of the file.\r\n"},
    {145, "The folder is not empty.\r\n"},
    {183, "A file or folder with that name already exists.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {267, "The folder name is not valid.\r\n"},
    {288, "The caller does not own the mutex it tried to release.\r\n"},
    {317, "No text is known for this message number.\r\n"},
    {1018, "The registry key has been deleted.\r\n"},
    {1400, "The window handle is not valid.\r\n"},
    {1404, "The hook handle is not valid.\r\n"},
    {1406, "A top-level window cannot be made with the child style.\r\n"},
    {1410, "The window class already exists.\r\n"},
    {1411, "The window class does not exist.\r\n"},
    {1412, "The window class still has windows.\r\n"},
    {1413, "The index is not valid.\r\n"},
    {1426, "The hook kind is not valid.\r\n"},
    {1444, "The thread identifier is not valid.\r\n"},
    {1460, "The operation returned because the time-out period expired.\r\n"},
    // WinSock.
    {10004, "A blocking operation was interrupted.\r\n"},
    {10009, "The socket handle is not valid.\r\n"},
    {10013, "Access to the socket was denied by its access permissions.\r\n"},
    {10014, "The system found a bad pointer address in a socket call.\r\n"},
    {10022, "An argument given to the socket call is not valid.\r\n"},
    {10024, "Too many sockets are open.\r\n"},
    {10035, "The non-blocking socket operation could not be completed at once.\r\n"},
    {10036, "A blocking operation is now in progress.\r\n"},
    {10037, "An operation is already in progress on this non-blocking socket.\r\n"},
    {10038, "The operation was attempted on something that is not a socket.\r\n"},
    {10039, "A destination address is required.\r\n"},
    {10040, "The message was larger than the buffer that received it, or too large to send.\r\n"},
    {10041, "The protocol does not support the socket type.\r\n"},
    {10042, "An unknown, unsupported or invalid option was given.\r\n"},
    {10043, "The protocol is not supported on this system.\r\n"},
    {10044, "The socket type is not supported by this address family.\r\n"},
    {10045, "The operation is not supported on this kind of socket.\r\n"},
    {10046, "The protocol family is not supported on this system.\r\n"},
    {10047, "The address is not supported by the protocol family.\r\n"},
    {10048, "The address and port are already in use.\r\n"},
    {10049, "The requested address is not valid in its context.\r\n"},
    {10050, "The network is down.\r\n"},
    {10051, "The network cannot be reached.\r\n"},
    {10052, "The connection was broken by a keep-alive failure while the operation ran.\r\n"},
    {10053, "The connection was aborted by the software on this computer.\r\n"},
    {10054, "The connection was closed by the remote host.\r\n"},
    {10055, "No buffer space is left for the socket operation.\r\n"},
    {10056, "The socket is already connected.\r\n"},
    {10057, "The socket is not connected.\r\n"},
    {10058, "The socket has been shut down in that direction.\r\n"},
    {10059, "There are too many references to a kernel object.\r\n"},
    {10060, "The connection attempt timed out without an answer from the other side.\r\n"},
    {10061, "The connection was refused by the other side.\r\n"},
    {10062, "The name cannot be translated.\r\n"},
    {10063, "The name or its part is too long.\r\n"},
    {10064, "The remote host is down.\r\n"},
    {10065, "There is no route to the remote host.\r\n"},
    {10066, "The folder cannot be removed while it is not empty.\r\n"},
    {10067, "Too many processes are using sockets.\r\n"},
    {10068, "The user quota has been exceeded.\r\n"},
    {10069, "The disk quota has been exceeded.\r\n"},
    {10070, "The file handle refers to a file that is no longer available.\r\n"},
    {10071, "The item is not available locally.\r\n"},
    {10091, "The network subsystem is not ready.\r\n"},
    {10092, "This version of Windows Sockets is not supported.\r\n"},
    {10093, "Windows Sockets has not been started.\r\n"},
    {11001, "The host is not known.\r\n"},
    {11002, "The host name could not be looked up for now; try again later.\r\n"},
    {11003, "A lasting error happened while the host name was looked up.\r\n"},
    {11004, "The name is valid, but no data of the requested kind was found.\r\n"},
};

// Linear scan over kTexts in table order; the first matching code wins. A number missing from the
// table, such as 7, gives nullptr.
const char* FindText(DWORD code)
{
    for (const SystemText& t : kTexts) {
        if (t.code == code)
            return t.text;
    }
    return nullptr;
}

}  // namespace

// The source, languageId and arguments are never read. On success the result is the text's length
// without its terminator: for messageId 5, "Access is denied.\r\n" gives 19.
DWORD FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD messageId, DWORD /*languageId*/,
                     LPSTR buffer, DWORD size, void* /*arguments*/)
{
    // Only system texts are kept; they hold no inserts, so IGNORE_INSERTS changes nothing and
    // every language gets the English text.
    const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    // The output is cleared before any check, so no failure leaves a stale pointer or text behind.
    // With ALLOCATE_BUFFER, `buffer` is really the address of a char* passed as LPSTR. Otherwise
    // only its first byte is emptied, and nothing is written when size is 0.
    if (allocate && buffer)
        *reinterpret_cast<char**>(buffer) = nullptr;
    else if (buffer && size > 0)
        buffer[0] = '\0';
    // Only FROM_SYSTEM lookups are served. A null buffer also fails, since there is nowhere to put
    // either the pointer or the text.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = FindText(messageId);
    // An unknown number returns 0 with kErrorMrMidNotFound as the last error; the output stays
    // cleared from above.
    if (!text) {
        SetLastError(velor::platform::kErrorMrMidNotFound);
        return 0;
    }
    size_t length = std::strlen(text);
    // The allocation size is max(length + 1, size). For a 19-character text, size 0 gives 20
    // bytes, while size 64 gives 64 bytes of which only the first 20 are written.
    if (allocate) {
        // `size` is the least the caller wants allocated.
        size_t bytes = length + 1 > size ? length + 1 : size;
        char* mem = static_cast<char*>(std::malloc(bytes));
        // On failure the caller's pointer stays null from the clearing step above.
        if (!mem) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // The terminator is copied too. The caller owns the block and releases it with LocalFree.
        std::memcpy(mem, text, length + 1);
        *reinterpret_cast<char**>(buffer) = mem;
        return static_cast<DWORD>(length);
    }
    // In copy mode `size` counts chars and must leave room for the terminator. A 19-character text
    // needs size 20; with size 19 the call fails and buffer[0] stays '\0'.
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
}

// The result is a raw heap pointer typed as HGLOBAL. LMEM_ZEROINIT selects calloc for zeroed
// memory, plain malloc is used otherwise, and no other flag bit has any effect.
HGLOBAL LocalAlloc(UINT flags, size_t bytes)
{
    // At least one byte, so that a block of size 0 is still a block that LocalFree takes.
    void* mem = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                        : std::malloc(bytes ? bytes : 1);
    // On allocation failure the null pointer is returned with ERROR_NOT_ENOUGH_MEMORY set.
    if (!mem)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return mem;
}

// free of a null pointer does nothing, so LocalFree(nullptr) also just returns null. Any
// LocalAlloc block can be passed here as well.
HGLOBAL LocalFree(HGLOBAL mem)
{
    // Frees what FormatMessageA allocated; the system's convention is NULL on success.
    std::free(mem);
    return nullptr;
}
