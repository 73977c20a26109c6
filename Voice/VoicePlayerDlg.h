// CVoicePlayerDlg: the skinned window of the voice clip player (template 108, class
// "QuillantroVelorVoicePlayer"), and ShowVoicePlayer, which opens at most one.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "Voice/VoicePlayer.h"

#define IDD_VOICE_PLAYER 108
#define IDB_VOICE_PLAYER_BACKGROUND 203
#define IDB_VOICE_PLAYER_GRAYED 204
#define IDB_VOICE_PLAYER_HOVER 205
#define IDB_VOICE_PLAYER_PRESSED 207

#define ID_VOICE_BACK 33019
#define ID_VOICE_PLAY 33020
#define ID_VOICE_PAUSE 33021
#define ID_VOICE_STOP 33022
#define ID_VOICE_FORWARD 33023
#define ID_VOICE_OPEN 33031

// The clip files' extension and folder ("%s" is the program's folder).
#define VOICE_CLIP_EXTENSION "qvc"
#define VOICE_CLIP_FOLDER "%s\\Saved sounds"
// The program's icon among its resources.
#define IDI_VOICE_PLAYER_APP_ICON 128

class CVoicePlayerDlg : public CMyDialog {
public:
    CVoicePlayerDlg();
    ~CVoicePlayerDlg() override;

    BOOL OnInitDialog() override;
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CString m_strClipPath;
    CVoicePlayer* m_pPlayer = nullptr;

protected:
    afx_msg void OnBack();
    afx_msg void OnPlay();
    afx_msg void OnPause();
    afx_msg void OnStop();
    afx_msg void OnForward();
    afx_msg void OnChooseClip();
    afx_msg void OnDestroy();
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

public:
    BOOL m_bInitialised = FALSE;  // OnInitDialog ran: the window deletes itself from then on

protected:

private:
    int m_nPauseButton = -1;
    HICON m_hIcon = nullptr;  // the program's icon, the window's small icon
};

// Opens the player unless one is open; returns the new window or null.
CVoicePlayerDlg* ShowVoicePlayer();

// The program's folder (where the executable lies), the program's way ('\' separators).
CString GetProgramFolder();
// Registers the voice windows' classes (the dialog class under their own names) once.
void RegisterVoiceWindowClasses();
