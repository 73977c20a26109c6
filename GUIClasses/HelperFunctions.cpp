// Number texts, token splitting, placement, character tests and small window helpers.
#include "GUIClasses/HelperFunctions.h"

#include "GUIClasses/ChatView.h"
#include "GUIClasses/FarsiTables.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace {

// The stored conversation-window size that PlaceInScreenQuarter places.
int g_conversationWidth = 0;
int g_conversationHeight = 0;


}  // namespace

int32_t MakeRandomId()
{
    // Link tokens stay 1..32767 on the wire, but come from the system's entropy instead of a
    // generator seeded with the time of day: two links opened in the same millisecond must
    // not share a token, and a peer must not be able to guess it from the clock.
    static thread_local std::random_device source;
    std::uniform_int_distribution<int32_t> draw(1, 32767);
    return draw(source);
}

BOOL ActivateExistingWindow(const char* className)
{
    HWND existing = FindWindowA(className, nullptr);
    if (existing == nullptr)
        return TRUE;
    HWND popup = GetLastActivePopup(existing);
    if (popup == nullptr)
        popup = existing;
    ShowWindow(popup, SW_SHOWNORMAL);
    SetActiveWindow(popup);
    SetForegroundWindow(popup);
    return FALSE;
}

CString IntToString(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return CString(text);
}

CString IntToPersianDigits(int value)
{
    CString text = IntToString(value);
    for (int i = 0; i < text.GetLength(); ++i) {
        const char ch = text[i];
        if (ch >= '0' && ch <= '9')
            text.SetAt(i, static_cast<char>(0x80 + (ch - '0')));
    }
    return text;
}

CString ExtractToken(CString& source, const char* delimiters)
{
    const int at = delimiters != nullptr ? source.FindOneOf(delimiters) : -1;
    if (at < 0) {
        CString token = source;
        source.Empty();
        return token;
    }
    CString token = source.Left(at);
    source = source.Mid(at + 1);
    return token;
}

CString ExtractTokenAt(CString& source, char delimiter)
{
    const char delimiters[2] = {delimiter, '\0'};
    return ExtractToken(source, delimiters);
}

int ReadListField(CString& field, const char* source, int length)
{
    if (source != nullptr) {
        for (int i = 0; i < length; ++i) {
            if (source[i] == ';') {
                field = CString(source, i);
                return i + 1;
            }
        }
    }
    field.Empty();
    return -1;
}

void SetConversationWindowSize(int width, int height)
{
    g_conversationWidth = width;
    g_conversationHeight = height;
}

POINT PlaceInScreenQuarter(int quarter)
{
    const int w = g_conversationWidth;
    const int h = g_conversationHeight;
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    const bool right = quarter % 2 != 0;
    const bool bottom = quarter >= 2;

    int x = (sw / 2 - w) / 2 + (right ? sw / 2 : 0);
    int y = (sh / 2 - h) / 2 + (bottom ? sh / 2 : 0);
    if (right) {
        if (x + w > sw - 5)
            x = sw - w - 5;
    } else if (x < 5) {
        x = 5;
    }
    if (!bottom) {
        if (y < 5)
            y = 5;
    } else if (y + h > sh - 5) {
        y = sh - h - 5;
    }
    return POINT{x, y};
}

BOOL IsAsciiAlnum(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

BOOL IsAsciiDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

BOOL IsPersianLetterCp1256(char ch)
{
    return std::memchr(g_PersianLettersCp1256, static_cast<unsigned char>(ch),
                       sizeof g_PersianLettersCp1256) != nullptr;
}

CString LeftThroughLastDot(const CString& text)
{
    return text.Left(text.ReverseFind('.') + 1);
}

BYTE* CopyAndWipeBuffer(BYTE* buffer, int size)
{
    if (buffer == nullptr || size < 1)
        return nullptr;
    BYTE* copy = new BYTE[size];
    std::memcpy(copy, buffer, size);
    // Volatile stores so the wipe of secrets is not dropped as a dead store.
    volatile BYTE* wipe = buffer;
    for (int i = 0; i < size; ++i)
        wipe[i] = 0;
    return copy;
}

void PumpOneMessage()
{
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) == -1)
        return;
    // A WM_QUIT taken here is consumed (dispatching it does nothing): the program ends through
    // its main dialog, and the nested loops that call this check their own state.
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

void TrackMouseLeave(HWND hwnd)
{
    TRACKMOUSEEVENT event{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&event);
}

void CancelMouseTracking(HWND hwnd)
{
    // TME_CANCEL alone names no kind of tracking and so cancels nothing: name the leave
    // tracking that TrackMouseLeave asked for.
    TRACKMOUSEEVENT event{sizeof(TRACKMOUSEEVENT), TME_CANCEL | TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&event);
}

// The conversation views' empty page is written once at start-up and stays open until the end.
CHelperFunctions::CHelperFunctions() { WriteChatTemplateFile(); }

CHelperFunctions::~CHelperFunctions() { CloseChatTemplateFile(); }
