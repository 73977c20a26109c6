// CMicTestDlg: the four-step microphone test (template 109, class "QuillantroVelorMicTestDlg"):
// step 1 plays the greeting "Sound\welcome.wav" with a volume slider, step 2 records from the
// microphone into a private temporary file and plays the recording back. ShowMicTestDialog
// opens at most one.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "GUIClasses/UltraProgressCtrl.h"
#include "Voice/WaveAudio.h"
#include "platform/controls/afxcmn.h"

#define IDD_MIC_TEST 109
#define IDC_MIC_VOLUME 1038
#define IDC_MIC_LEVEL 1028
#define IDB_MIC_TEST_GRAYED 208
#define IDB_MIC_TEST_HOVER 209
#define IDB_MIC_TEST_BACKGROUND 210
#define IDB_MIC_TEST_PRESSED 211
#define IDB_MIC_TEST_DISABLED 221
#define IDB_MIC_TEST_STEPS 233

#define ID_MIC_PLAY 33024
#define ID_MIC_RECORD 33025
#define ID_MIC_STOP 33026
#define ID_MIC_NEXT 33029
#define ID_MIC_BACK 33030
#define ID_MIC_FINISH 33035

#define MIC_TEST_WELCOME_SOUND "%s\\Sound\\welcome.wav"

// The test's steps, in order; each shows the picture of bitmap 233 with its number.
enum class MicTestStep : int {
    None = -1,       // before the first
    Intro = 0,       // what the test is for
    Greeting = 1,    // the greeting plays, with the volume slider
    Microphone = 2,  // the microphone is recorded and played back
    Finish = 3,      // Finish (or Enter) closes the test
};

class CMicTestDlg : public CMyDialog {
public:
    CMicTestDlg();
    ~CMicTestDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    CBitmap* GetDisabledBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;
    void DrawExtra(CDC* paintDC, CDC* memoryDC) override;

    void SetStep(MicTestStep step);
    MicTestStep GetStep() const { return m_step; }
    CWaveAudioIO* GetAudio() const { return m_pAudio; }
    BOOL IsRecordEnabled(UINT commandId) const;
    CString GetTempPath() const { return m_strTempPath; }

    CSliderCtrl m_Volume;
    CUltraProgressCtrl m_Level;

protected:
    afx_msg void OnPlay();
    afx_msg void OnRecord();
    afx_msg void OnStop();
    afx_msg void OnDestroy();
    afx_msg void OnNext();
    afx_msg void OnBack();
    afx_msg void OnFinish();
    afx_msg void OnHScroll(UINT code, UINT position, CWnd* bar);
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

public:
    BOOL m_bInitialised = FALSE;  // OnInitDialog ran: the window deletes itself from then on

protected:

private:
    static DWORD ReadTempRecord(CWaveAudioIO* io, void** data, BOOL* owned, DWORD* loops);
    static void AppendTempRecord(CWaveAudioIO* io, void* data, DWORD bytes, BOOL* keep);
    static void PostStop(CWaveAudioIO* io);
    static void ShowLevel(CWaveAudioIO* io, int level);
    void Wire(CWaveAudioIO* audio);
    BOOL Start(CWaveAudioIO* audio, BOOL opened);
    void RemoveTempFile();
    int ButtonIndex(UINT commandId) const;

    CString m_strTempPath;
    CFile m_TempFile;
    CBitmap m_bmSteps;
    CWaveAudioIO* m_pAudio = nullptr;
    BOOL m_bRecorded = FALSE;
    MicTestStep m_step = MicTestStep::None;
};

// Opens the test unless one is open; returns the new window or null.
CMicTestDlg* ShowMicTestDialog();
