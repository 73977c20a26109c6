// The room's voice link.
#include "app/rooms/RoomVoiceLink.h"

#include "Voice/SoundConnector.h"
#include "app/VoiceTalkControls.h"

int CRoomVoiceLink::EndpointPort(int port)
{
    if (port == -1)
        return -1;
    return port >= 1 && port <= 65535 ? port : 0;
}

BOOL CRoomVoiceLink::Claim(HWND window, LPCSTR roomTitle)
{
    if (!window)
        return FALSE;
    return ClaimVoiceConnector(roomTitle, TRUE, window, &CVoiceTalkControls::LevelHandler);
}

BOOL CRoomVoiceLink::Connect(HWND window, const CString& host, int port)
{
    const int endpointPort = EndpointPort(port);
    if (endpointPort == 0 || host.IsEmpty() || !Holds(window))
        return FALSE;
    CSoundConnector& connector = GetSoundConnector();
    // Set right before the connect: a private call made earlier must not turn the room's hello
    // into a token packet.
    connector.m_bSendToken = false;
    return connector.Connect(0, host, endpointPort);
}

void CRoomVoiceLink::Close(HWND window)
{
    if (Holds(window))
        CloseVoiceConnection();
}

BOOL CRoomVoiceLink::Holds(HWND window) { return window && g_pVoiceLinkDlg == window; }
