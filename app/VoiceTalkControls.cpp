#include "app/VoiceTalkControls.h"

#include "app/ProgramFolder.h"

#include <map>

namespace {

// The windows whose meters the level notification moves. GUI thread only.
std::map<HWND, CVoiceTalkControls*>& AttachedControls()
{
    static std::map<HWND, CVoiceTalkControls*> controls;
    return controls;
}

}  // namespace

CString IVoiceTalkHost::GetProgramFolder()
{
    return ProgramFolder();
}

CVoiceTalkControls::~CVoiceTalkControls()
{
    Detach();
}

void CVoiceTalkControls::Attach(HWND window)
{
    Detach();
    m_hWnd = window;
    if (window)
        AttachedControls()[window] = this;
}

void CVoiceTalkControls::Detach()
{
    if (!m_hWnd)
        return;
    auto it = AttachedControls().find(m_hWnd);
    if (it != AttachedControls().end() && it->second == this)
        AttachedControls().erase(it);
    m_hWnd = nullptr;
}

void CVoiceTalkControls::LevelHandler(CSoundConnector* connector, int level, int side)
{
    if (!connector)
        return;
    auto it = AttachedControls().find(connector->GetOwnerWindow());
    if (it != AttachedControls().end())
        it->second->OnVoiceLevel(level, side);
}

bool CVoiceTalkControls::HoldsVoiceLink() const
{
    HWND window = m_Host.GetTalkWindow();
    return window && g_pVoiceLinkDlg == window;
}

void CVoiceTalkControls::StartTalking()
{
    if (HoldsVoiceLink() && m_bVoiceReady)
        GetSoundConnector().StartCapture();
}

void CVoiceTalkControls::StopTalking()
{
    if (!HoldsVoiceLink() || !m_bVoiceReady)
        return;
    // Not ready while the capture stops: nothing started from inside the stop runs.
    m_bVoiceReady = false;
    GetSoundConnector().StopCapture();
    m_bVoiceReady = true;
}

void CVoiceTalkControls::OnTalkButton()
{
    if (m_Host.IsButtonChecked(ID_TALK_LOCK_BUTTON)) {
        m_Host.SetButtonChecked(ID_TALK_BUTTON, true);
        m_Host.RepaintButton(ID_TALK_BUTTON);
        return;
    }
    if (m_bTalking || m_Host.IsButtonGrayed(ID_TALK_BUTTON)) {
        StopTalking();
        m_bTalking = false;
        m_Host.SetButtonChecked(ID_TALK_BUTTON, false);
        m_Host.ShowButtonHover(ID_TALK_BUTTON);
    } else {
        StartTalking();
        m_bTalking = true;
    }
}

void CVoiceTalkControls::OnTalkLock()
{
    if (m_Host.IsButtonChecked(ID_TALK_LOCK_BUTTON)) {
        m_Host.SetButtonChecked(ID_TALK_BUTTON, true);
        StartTalking();
    } else {
        m_Host.SetButtonChecked(ID_TALK_BUTTON, false);
        StopTalking();
    }
    m_Host.RepaintButton(ID_TALK_BUTTON);
    m_Host.RepaintButton(ID_TALK_LOCK_BUTTON);
}

void CVoiceTalkControls::OnVoiceRecordToggle()
{
    const bool on = m_Host.IsButtonChecked(ID_VOICE_RECORD_BUTTON);
    CSoundConnector& connector = GetSoundConnector();
    if (!HoldsVoiceLink() || !connector.IsConnected()) {
        // Nothing to record: the toggle does not stay on as if it were recording.
        if (on) {
            m_Host.SetButtonChecked(ID_VOICE_RECORD_BUTTON, false);
            m_Host.RepaintButton(ID_VOICE_RECORD_BUTTON);
        }
        return;
    }
    const CString folder = m_Host.GetProgramFolder() + "\\Saved sounds";
    if (on)
        MakeSureFolderExists(folder);
    HWND window = m_Host.GetTalkWindow();
    const BOOL recording = connector.SetRecording(folder, on ? TRUE : FALSE);
    // A clip file that cannot be made shows the system's box: the window may have gone.
    if (!IsWindow(window))
        return;
    if (on && !recording) {
        m_Host.SetButtonChecked(ID_VOICE_RECORD_BUTTON, false);
        m_Host.RepaintButton(ID_VOICE_RECORD_BUTTON);
    }
}

void CVoiceTalkControls::OnVoiceEnded()
{
    if (!m_bTalking && !m_Host.IsButtonChecked(ID_TALK_BUTTON))
        return;
    m_bTalking = false;
    m_Host.SetButtonChecked(ID_TALK_BUTTON, false);
    m_Host.RepaintButton(ID_TALK_BUTTON);
}

void CVoiceTalkControls::OnVoiceLevel(int level, int which)
{
    if (which == VOICE_LEVEL_SENT)
        m_nMicrophoneLevel = level;
    else
        m_nSpeakerLevel = level;
    m_Host.RepaintButton(ID_TALK_BUTTON);
}

int CVoiceTalkControls::MeterFill(int level, int width)
{
    if (level < 0)
        level = 0;
    if (level > 100)
        level = 100;
    return width * level / 100;
}
