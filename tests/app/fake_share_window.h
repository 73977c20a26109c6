// A stand-in for the room's share window (CShareMyWebcamDlg) in the room's tests.
#pragma once

#include "Webcam/WebcamConnector.h"
#include "app/rooms/RoomWebcamShare.h"

namespace velor::test {

// Records what the room asks of the share window, and acts like it where the room relies on it:
// "Share Webcam" and "Stop Sharing" tell the room, disabling the controls while sharing stops,
// and the frame timer runs while the person shares, the room allows and the talk button is held.
class FakeShareWindow : public CRoomShareWindow {
public:
    BOOL Exists() override { return open; }
    BOOL IsSharing() override { return sharing; }
    BOOL Open(HWND room) override
    {
        parent = room;
        open = true;
        ++opened;
        return TRUE;
    }
    // Like the real window, it keeps the room's permission and talk state while it is closed.
    void Close() override
    {
        closed += open;
        open = sharing = false;
    }
    void EnableControls(BOOL enable) override
    {
        enabled = enable != FALSE;
        if (!enable && sharing)
            StopSharing();
    }
    // The person closes the window: the room hears that it went, as from the real one.
    void CloseByItself()
    {
        Close();
        ::SendMessageA(parent, WM_WEBCAM_SHARE, WEBCAM_SHARE_WINDOW_CLOSED, 0);
    }
    void StartFrameTimer() override { talking = true; }
    void StopFrameTimer() override { talking = false; }

    void Share()
    {
        sharing = true;
        ::SendMessageA(parent, WM_WEBCAM_SHARE, 1, 0);
    }
    void StopSharing()
    {
        sharing = false;
        ::SendMessageA(parent, WM_WEBCAM_SHARE, 0, 0);
    }
    bool TimerRuns() const { return open && sharing && enabled && talking; }

    HWND parent = nullptr;
    bool open = false, sharing = false, talking = false, enabled = false;
    int opened = 0, closed = 0;
};

}  // namespace velor::test
