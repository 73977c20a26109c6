// CRoomVoiceLink: the one place where the chat room window meets the voice link. The room
// holds the program's voice connector for as long as it is open and joins the endpoint that
// the server named in its answer to entering (kind 30) with the hello of a room member
// (type 6, no link token).
#pragma once

#include "platform/framework/afx.h"

class CRoomVoiceLink {
public:
    // The port the connector is given: -1 stands for the voice listener's port (the connector
    // maps it); anything else outside 1..65535 names no endpoint, and 0 comes back.
    static int EndpointPort(int port);

    // Makes `window` the holder of the voice link (asking the user when a private call holds
    // it); FALSE when it was not given.
    static BOOL Claim(HWND window, LPCSTR roomTitle);
    // Connects to the endpoint. The connect runs the message loop while it waits: on return the
    // caller checks that its window still exists before it touches anything of it. FALSE when
    // the endpoint is invalid, the window does not hold the link or the connect failed.
    static BOOL Connect(HWND window, const CString& host, int port);
    // Ends the link when `window` holds it.
    static void Close(HWND window);
    static BOOL Holds(HWND window);
};
