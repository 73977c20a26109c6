// What push to talk does on the voice link for a conversation window: starting and stopping
// the capture (talk button 33008 and talk lock 33032), recording the call (toggle 33027) and
// moving the window's level meters. They act only in the window that holds the voice link, and
// only while its link is ready; the buttons themselves are the window's.
#pragma once

#include "Voice/SoundConnector.h"
#include "platform/framework/afx.h"

constexpr UINT VOICE_RECORD_COMMAND = 33027;

// What the controls need of their window.
class IVoiceTalkHost {
public:
    virtual ~IVoiceTalkHost() = default;
    virtual HWND GetTalkWindow() = 0;
    // The window's voice-ready flag: its link is connected and talking is allowed.
    virtual bool IsVoiceReady() = 0;
    virtual void SetVoiceReady(bool ready) = 0;
    // The skin button of a command: checked or not, repainted.
    virtual bool IsButtonChecked(UINT id) = 0;
    virtual void SetButtonChecked(UINT id, bool checked) = 0;
    // The level meters: which 0 the microphone, 1 the speaker; 0..100.
    virtual void OnVoiceLevel(int level, int which) = 0;
    // The folder beside the program; the recordings go to "Saved sounds" in it.
    virtual CString GetProgramFolder();
};

class CVoiceTalkControls {
public:
    explicit CVoiceTalkControls(IVoiceTalkHost& host) : m_Host(host) {}
    ~CVoiceTalkControls();
    CVoiceTalkControls(const CVoiceTalkControls&) = delete;
    CVoiceTalkControls& operator=(const CVoiceTalkControls&) = delete;

    // Makes the window's meters reachable from the link's level notification; called once
    // the window has its handle, undone by Detach or the destructor.
    void Attach(HWND window);
    void Detach();

    // The link's level notification for whichever window holds it (ClaimVoiceConnector takes
    // this): moves that window's meters.
    static void LevelHandler(CSoundConnector* connector, int level, int side);

    bool HoldsVoiceLink() const;
    void StartTalking();
    void StopTalking();
    // Command 33027, after the button's check flipped: starts or stops recording the call.
    void OnVoiceRecordToggle();

private:
    IVoiceTalkHost& m_Host;
    HWND m_hWnd = nullptr;
};
