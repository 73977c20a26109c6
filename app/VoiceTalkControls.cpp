#include "app/VoiceTalkControls.h"

#include "app/ProgramFolder.h"

#include <algorithm>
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
        it->second->m_Host.OnVoiceLevel(std::clamp(level, 0, 100), side == VOICE_LEVEL_SENT ? 0 : 1);
}

bool CVoiceTalkControls::HoldsVoiceLink() const
{
    HWND window = m_Host.GetTalkWindow();
    return window && g_pVoiceLinkDlg == window;
}

void CVoiceTalkControls::StartTalking()
{
    if (HoldsVoiceLink() && m_Host.IsVoiceReady())
        GetSoundConnector().StartCapture();
}

void CVoiceTalkControls::StopTalking()
{
    if (!HoldsVoiceLink() || !m_Host.IsVoiceReady())
        return;
    // Not ready while the capture stops: nothing started from inside the stop runs.
    m_Host.SetVoiceReady(false);
    GetSoundConnector().StopCapture();
    m_Host.SetVoiceReady(true);
}

void CVoiceTalkControls::OnVoiceRecordToggle()
{
    const bool on = m_Host.IsButtonChecked(VOICE_RECORD_COMMAND);
    CSoundConnector& connector = GetSoundConnector();
    if (!HoldsVoiceLink() || !connector.IsConnected()) {
        // Nothing to record: the toggle does not stay on as if it were recording.
        if (on)
            m_Host.SetButtonChecked(VOICE_RECORD_COMMAND, false);
        return;
    }
    const CString folder = m_Host.GetProgramFolder() + "\\Saved sounds";
    if (on)
        MakeSureFolderExists(folder);
    HWND window = m_Host.GetTalkWindow();
    const BOOL recording = connector.SetRecording(folder, on ? TRUE : FALSE);
    // A clip file that cannot be made shows the system's box: the window may have gone.
    if (IsWindow(window) && on && !recording)
        m_Host.SetButtonChecked(VOICE_RECORD_COMMAND, false);
}
