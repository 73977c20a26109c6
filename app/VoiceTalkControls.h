// The push-to-talk controls of a conversation window: the talk button (33008), the talk lock
// (33032), the voice-record toggle (33027) and the two level meters drawn over the talk button.
// They act only in the window that holds the voice link, and only while its link is ready.
#pragma once

#include "Voice/SoundConnector.h"
#include "platform/framework/afx.h"

constexpr UINT ID_VOICE_BUTTON = 33002;
constexpr UINT ID_TALK_BUTTON = 33008;
constexpr UINT ID_VOICE_RECORD_BUTTON = 33027;
constexpr UINT ID_TALK_LOCK_BUTTON = 33032;

// What the controls need of their window: its handle and its skin buttons by command id.
class IVoiceTalkHost {
public:
    virtual ~IVoiceTalkHost() = default;
    virtual HWND GetTalkWindow() = 0;
    virtual bool IsButtonChecked(UINT id) = 0;
    virtual void SetButtonChecked(UINT id, bool checked) = 0;
    virtual bool IsButtonGrayed(UINT id) = 0;
    virtual void ShowButtonHover(UINT id) = 0;
    virtual void RepaintButton(UINT id) = 0;
    // The folder beside the program; the recordings go to "Saved sounds" in it.
    virtual CString GetProgramFolder();
};

class CVoiceTalkControls {
public:
    explicit CVoiceTalkControls(IVoiceTalkHost& host) : m_Host(host) {}
    ~CVoiceTalkControls();
    CVoiceTalkControls(const CVoiceTalkControls&) = delete;
    CVoiceTalkControls& operator=(const CVoiceTalkControls&) = delete;

    // Makes the window's level meters reachable from the link's level notification; called
    // once the window has its handle, undone by Detach or the destructor.
    void Attach(HWND window);
    void Detach();

    // The link's level notification for whichever window holds it (ClaimVoiceConnector takes
    // this): moves that window's meters.
    static void LevelHandler(CSoundConnector* connector, int level, int side);

    bool HoldsVoiceLink() const;
    bool IsVoiceReady() const { return m_bVoiceReady; }
    void SetVoiceReady(bool ready) { m_bVoiceReady = ready; }
    bool IsTalking() const { return m_bTalking; }
    // 33008 and 33032 are enabled only while the link is ready.
    bool IsTalkCommandEnabled() const { return m_bVoiceReady; }

    void StartTalking();
    void StopTalking();
    void OnTalkButton();
    void OnTalkLock();
    void OnVoiceRecordToggle();
    // The link has ended: a talk still marked on is over and the talk button comes back up.
    void OnVoiceEnded();

    // side 0 microphone, 1 speaker.
    void OnVoiceLevel(int level, int which);
    int GetMicrophoneLevel() const { return m_nMicrophoneLevel; }
    int GetSpeakerLevel() const { return m_nSpeakerLevel; }
    // The drawn part of a meter `width` pixels wide; levels above 100 count as 100.
    static int MeterFill(int level, int width);
    // Whether the meters are drawn: the window holds a ready link.
    bool ShowsMeters() const { return m_bVoiceReady && HoldsVoiceLink(); }

private:
    IVoiceTalkHost& m_Host;
    HWND m_hWnd = nullptr;
    bool m_bVoiceReady = false;
    bool m_bTalking = false;
    int m_nMicrophoneLevel = 0;
    int m_nSpeakerLevel = 0;
};
