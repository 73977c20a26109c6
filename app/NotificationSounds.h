// Notification sounds: short wave files named "Sound/<name>.wav", played on a thread of their own
// so that the GUI thread never waits for the sound system; a newer sound cuts off the one still
// playing. Nothing plays while a window holds the voice link.
#pragma once

#include "platform/framework/afx.h"

// Thread message to the sound thread: lParam is a heap copy of the path (a `CString*`), owned by
// the sound thread from the moment it is posted; wParam 0.
#define WM_PLAY_SOUND 2048

// The sound names and who plays them.
#define SOUND_RING "Ring"        // an incoming voice call or webcam offer
#define SOUND_KNOCK "KNOCK"      // a friend came online
#define SOUND_DOOR "DOOR"        // a friend went offline
#define SOUND_SENT "Sent"        // the user sent a message
#define SOUND_MSGBACK "MsgBack"  // a message arrived in a conversation
#define SOUND_PHONE "Phone"      // an incoming call or webcam request asks the user

// The longest path the sounds may have, its NUL included.
constexpr size_t SOUND_PATH_SIZE = 100;

// How long the main window's destruction waits for the sound thread.
constexpr DWORD SOUND_THREAD_STOP_MS = 1000;

// The path of a sound: "Sound/<name>.wav". Empty when the name is null or the path would not fit
// SOUND_PATH_SIZE: a cut path could name another file, so such a sound plays nothing.
CString FormatSoundPath(LPCSTR name);

// Asks whether a window holds the voice link (the main window answers; without an answer none
// does). Read on the GUI thread, where the sounds are asked for.
typedef BOOL (*VOICELINKHELDQUERY)();
void SetVoiceLinkHeldQuery(VOICELINKHELDQUERY query);

// Fire and forget, from any thread: posts the sound to the sound thread unless a window holds
// the voice link. A post that fails (no sound thread) plays nothing and frees its copy.
void PlaySoundEvent(LPCSTR name);

// The sound thread's procedure: plays each WM_PLAY_SOUND after stopping what plays; returns 0 at
// WM_QUIT, after freeing the paths still queued.
DWORD WINAPI SoundThreadProc(LPVOID param);

// Started by the main window's initialisation, stopped by its destruction. Start returns FALSE
// when the thread cannot be made (or runs already). Stop posts WM_QUIT, stops what plays and
// waits up to `timeoutMs` for the thread; the thread is never killed. It returns TRUE when the
// thread ended (or none ran); FALSE leaves it to end by itself, the handle then closed.
BOOL StartSoundThread();
BOOL StopSoundThread(DWORD timeoutMs = SOUND_THREAD_STOP_MS);
DWORD GetSoundThreadId();
