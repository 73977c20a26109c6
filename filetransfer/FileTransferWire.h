// The file link's wire, as pure values: the packet kinds, the table of kinds each state lets
// through, the 32-bit fields of the payloads, the file header "index;name;folder;size;" and the
// checks that keep a peer's names from leaving the received-files folder.
#pragma once

#include "platform/framework/afx.h"

#include <cstdint>
#include <optional>
#include <string>

// Packet kinds; each is one bit, so that a state's mask names what it accepts.
enum FileTransferKind : WORD {
    FTK_TOKEN = 0x0001,          // connecting side: {token}
    FTK_TOKEN_ANSWER = 0x0002,   // listening side: {token}
    FTK_LINKED = 0x0004,         // connecting side, the handshake is over
    FTK_SEND_REQUEST = 0x0008,   // sender: files will follow
    FTK_SEND_ACCEPTED = 0x0010,  // receiver
    FTK_FILE_COUNT = 0x0020,     // sender: {count, stop flag}
    FTK_NEXT_FILE = 0x0040,      // receiver: {index}
    FTK_HEADER = 0x0080,         // sender: "index;name;folder;size;"
    FTK_ACK = 0x0100,            // receiver: {index, bytes received}
    FTK_DATA = 0x0200,           // sender: 1 to 5120 bytes
    FTK_END_OF_FILE = 0x0400,    // sender: {index}
    FTK_ALL_SENT = 0x0800,       // sender, no file left
    FTK_SKIP = 0x1000,           // either side: {index}
    FTK_REFUSED = 0x2000,        // never sent by us; the peer refused the send request
};

// Link states. Negative and small values are the sender's, 101 and up the receiver's; 100 and
// 101 belong to both sides.
enum FileLinkState : int {
    FLS_IDLE = -1,
    FLS_SEND_REQUESTED = 1,
    FLS_AWAIT_NEXT = 2,
    FLS_SENDING = 3,
    FLS_AWAIT_TOKEN = 100,
    FLS_LINKED = 101,
    FLS_REQUEST_ANSWERED = 102,
    FLS_AWAIT_HEADER = 103,
    FLS_RECEIVING = 104,
};

constexpr int kFileBlockSize = 5120;
constexpr int kFileReceiveBufferSize = 50000;
constexpr int kFileHeaderFieldCount = 4;
// Longest file or folder name taken from a peer.
constexpr size_t kMaxPeerNameLength = 255;

// The side mark: which end of a transfer a file link is.
enum FileLinkSide : int {
    FILE_SIDE_SENDING = 0,    // listens, or was asked to send (StartSending)
    FILE_SIDE_RECEIVING = 1,  // connects; the listening side too, once its peer says the link is made
    FILE_SIDE_NONE = 2,       // neither yet
};
// Their names, for traces and test messages.
const char* FileLinkSideName(FileLinkSide side);
const char* FileLinkStateName(int state);

// The mask of kinds a state accepts: one row per state, the side mark telling the two sides of
// state 100 apart.
WORD FileLinkStateMask(int state, FileLinkSide side);

// Whether a packet of the kind may be handled now: its bit is in the state's mask, and the
// token kinds come only before the link is proven, every other kind only after.
bool FileLinkGatePasses(int state, FileLinkSide side, bool connected, WORD kind);

// Little-endian 32-bit fields of the payloads.
void PutInt32LE(BYTE* p, int32_t v);
int32_t GetInt32LE(const BYTE* p);

struct FileHeader {
    int index = 0;
    CString name;    // the file's own name
    CString folder;  // relative folder with '\' separators, may be empty
    int32_t size = 0;
};

// "index;name;folder;size;" as the sender writes it.
CString FormatFileHeader(int index, const CString& name, const CString& folder, int32_t size);

// Splits a received header of `length` bytes. Refuses a missing ';', an index or size that is
// not a plain decimal in the 32-bit range, and a negative size. Names are not checked here.
std::optional<FileHeader> ParseFileHeader(const BYTE* payload, int length);

// A name a peer may give to a file or folder of ours: not empty, at most kMaxPeerNameLength
// bytes, no '\', '/', ':' or control character, not "." or "..", and no reserved device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension).
bool IsSafePeerName(const CString& name);

// A relative folder is safe when each of its '\'-separated components is a safe name.
bool IsSafePeerFolder(const CString& folder);

// Whether the file-system path lies inside the base folder (both resolved, symbolic links
// followed).
bool IsInsideFolder(const std::string& fsBase, const std::string& fsPath);
