// Shared helpers of the whole program: the error report file, the system-error box, the link
// token, the single-instance test, number texts, protocol-field splitting, screen-quarter
// placement, character tests and small window helpers. All run on the GUI thread.
#pragma once

#include "platform/framework/afx.h"

#include <cstdint>

// Writes one report file into the folder "ErrorReport" beside the executable and returns the
// resolved code (the thread's last error when code is -1). sourceFile is the caller's source
// path without extension; only its last path component is written.
DWORD WriteErrorReport(const char* sourceFile, int32_t code, int line);

// Shows the system's text for an error in a box owned by the main window; returns the resolved
// code (the thread's last error when code is -1).
DWORD ShowSystemError(int32_t code);

// The link token that proves a link between two clients: 1 to 32767.
int32_t MakeRandomId();

// Brings forward the last active popup of an existing window of the class and returns FALSE;
// returns TRUE when no such window exists.
BOOL ActivateExistingWindow(const char* className);

// Decimal text of the value, "-" first for negatives.
CString IntToString(int value);
// IntToString with every digit replaced by the embedded Persian font's digit code (0x80-0x89).
CString IntToPersianDigits(int value);

// Cuts the text before the first character that occurs in delimiters off source and returns it;
// that delimiter goes too. Without a delimiter the whole source is the token and source becomes
// empty.
CString ExtractToken(CString& source, const char* delimiters);
CString ExtractTokenAt(CString& source, char delimiter);

// Copies the characters of source before the first ';' within length into field and returns
// the index after that ';'; with no ';' there, field is emptied and the result is -1.
int ReadListField(CString& field, const char* source, int length);

// The stored size of a conversation window, which PlaceInScreenQuarter places. Conversation
// windows set it before they ask for their place.
void SetConversationWindowSize(int width, int height);
// Top-left point that centres a window of the stored conversation-window size in a quarter of
// the screen (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right), 5 pixels inside the
// outer screen edges.
POINT PlaceInScreenQuarter(int quarter);

BOOL IsAsciiAlnum(char ch);
BOOL IsAsciiDigit(char ch);
// The Persian letters of Windows-1256.
BOOL IsPersianLetterCp1256(char ch);

// The text up to and including its last '.', or empty when it has none.
CString LeftThroughLastDot(const CString& text);

// A new copy (free it with delete[]) of size bytes of buffer, whose bytes are then set to zero.
// A null buffer or a size below 1 gives nullptr.
BYTE* CopyAndWipeBuffer(BYTE* buffer, int size);

// Takes one message of the thread's queue (waiting for it), translates and dispatches it.
void PumpOneMessage();

void TrackMouseLeave(HWND hwnd);
void CancelMouseTracking(HWND hwnd);

// The program-wide helper object, constructed with the other global objects. The work on the
// conversation-view template file that its constructor and destructor do belongs to the HTML
// conversation view and is added with it.
class CHelperFunctions {
public:
    CHelperFunctions();
    ~CHelperFunctions();
};
