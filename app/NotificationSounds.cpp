#include "app/NotificationSounds.h"

#include "platform/media/playsound.h"

#include <cstring>
#include <mutex>

namespace {

// The sound thread as the rest of the program sees it. `accepting` is set by the thread once its
// queue exists and cleared when it stops taking sounds; every post happens under the lock, so a
// path is either queued while the thread still drains its queue or never posted at all.
struct SoundThreadState {
    std::mutex lock;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    bool accepting = false;
};

SoundThreadState& State()
{
    static SoundThreadState state;
    return state;
}

VOICELINKHELDQUERY g_pfnVoiceLinkHeld = nullptr;

const char kSoundPathFormat[] = "Sound/%s.wav";

// Stops what plays, then starts the file without waiting for a busy device or falling back to a
// default sound.
void PlayPath(const CString& path)
{
    PlaySound(nullptr, nullptr, SND_FILENAME);
    PlaySound(path, nullptr, SND_FILENAME | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC);
}

// Frees the paths still queued; the thread takes no more from now on. A thread that outlived
// its stop's wait leaves the flag to the sound thread started since.
void CloseQueue()
{
    std::lock_guard guard(State().lock);
    if (State().threadId == GetCurrentThreadId())
        State().accepting = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_PLAY_SOUND, WM_PLAY_SOUND, PM_REMOVE))
        delete reinterpret_cast<CString*>(msg.lParam);
}

}  // namespace

CString FormatSoundPath(LPCSTR name)
{
    if (!name)
        return CString();
    // The format's "%s" leaves two bytes, the NUL takes one.
    const size_t length = std::strlen(name) + sizeof kSoundPathFormat - 3;
    if (length + 1 > SOUND_PATH_SIZE)
        return CString();
    CString path;
    path.Format(kSoundPathFormat, name);
    return path;
}

void SetVoiceLinkHeldQuery(VOICELINKHELDQUERY query)
{
    g_pfnVoiceLinkHeld = query;
}

void PlaySoundEvent(LPCSTR name)
{
    const CString path = FormatSoundPath(name);
    if (path.IsEmpty())
        return;
    if (g_pfnVoiceLinkHeld && g_pfnVoiceLinkHeld())
        return;
    std::lock_guard guard(State().lock);
    if (!State().accepting)
        return;
    auto* copy = new CString(path);
    if (!PostThreadMessageA(State().threadId, WM_PLAY_SOUND, 0, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

DWORD WINAPI SoundThreadProc(LPVOID param)
{
    // The queue exists before anyone is told that sounds may come.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    {
        std::lock_guard guard(State().lock);
        State().accepting = true;
    }
    if (param)
        SetEvent(static_cast<HANDLE>(param));

    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != WM_PLAY_SOUND)
            continue;
        auto* path = reinterpret_cast<CString*>(msg.lParam);
        if (path)
            PlayPath(*path);
        delete path;
    }
    CloseQueue();
    PlaySound(nullptr, nullptr, SND_FILENAME);
    return 0;
}

BOOL StartSoundThread()
{
    SoundThreadState& state = State();
    {
        std::lock_guard guard(state.lock);
        if (state.thread)
            return FALSE;
    }
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ready)
        return FALSE;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, SoundThreadProc, ready, 0, &id);
    if (!thread) {
        CloseHandle(ready);
        return FALSE;
    }
    {
        std::lock_guard guard(state.lock);
        state.thread = thread;
        state.threadId = id;
    }
    // The thread's first act: sounds asked for from now on reach its queue.
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    return TRUE;
}

BOOL StopSoundThread(DWORD timeoutMs)
{
    SoundThreadState& state = State();
    HANDLE thread = nullptr;
    DWORD id = 0;
    {
        std::lock_guard guard(state.lock);
        thread = state.thread;
        id = state.threadId;
        state.thread = nullptr;
        state.threadId = 0;
        state.accepting = false;
    }
    if (!thread)
        return TRUE;
    PostThreadMessageA(id, WM_QUIT, 0, 0);
    PlaySound(nullptr, nullptr, SND_FILENAME);
    const BOOL ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

DWORD GetSoundThreadId()
{
    std::lock_guard guard(State().lock);
    return State().threadId;
}
