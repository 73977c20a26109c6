// The one place where the chat room window meets the webcam: the camera flag of the request to
// enter a room, the share link to the server (ShareWebcamToRoom) and the share window
// (CShareMyWebcamDlg) as the room drives it.
//
// What sends the room's frames: the share window's frame timer runs while the person shares
// and holds the talk button, as the room's voice does; the room's webcam permission (kinds 52
// and 53, and the moderator's own role) only enables or disables the share window's controls.
// Taking the permission away while sharing stops the share like "Stop Sharing".
#pragma once

#include "platform/framework/afx.h"

// What the room uses of the share window. The program's is the one CShareMyWebcamDlg of the
// process; tests put a fake in its place.
class CRoomShareWindow {
public:
    virtual ~CRoomShareWindow() = default;
    virtual BOOL Exists() = 0;
    // The person pressed "Share Webcam" and not yet "Stop Sharing".
    virtual BOOL IsSharing() = 0;
    // Makes the window (template 323) as a child of the room and shows it; FALSE when it could
    // not be made.
    virtual BOOL Open(HWND room) = 0;
    // Destroys the window; its camera is released with it.
    virtual void Close() = 0;
    // The room's permission: the share controls on or off; off while sharing stops the share.
    virtual void EnableControls(BOOL enable) = 0;
    // The talk button is held (start) or let go (stop): the frame timer (1000 ms) runs while it
    // is held, the person shares and the room allows it.
    virtual void StartFrameTimer() = 0;
    virtual void StopFrameTimer() = 0;
};

// The share window the room uses: the process's CShareMyWebcamDlg unless a test put another in
// its place; null: none (the room's share button then stays grayed).
CRoomShareWindow* GetRoomShareWindow();
// Returns the one it replaces.
CRoomShareWindow* SetRoomShareWindow(CRoomShareWindow* window);

// 1 when a camera can be opened: the flag of kind 117 that lets the server tie a share link to
// this member.
int RoomCameraFlag();

// Starts (bStart) or ends the share link of the room window `window`. Starting claims the webcam
// link for the room (asking the user when a private conversation holds it) and connects to the
// server's share port (4013 + 5 x server index, no token); the connect runs the message loop, so
// the caller checks afterwards that its window still exists. Ending ends the link only when the
// room holds it: a private conversation's link is never cut by the room.
void ShareWebcamToRoom(HWND window, BOOL bStart);
