// PlaySound: wave files played asynchronously through the wave-out driver (the SDL driver for
// people, the file driver in tests). One sound plays at a time: a new one stops the one still
// playing, and a null name stops it. The sounds run on a player thread of the layer's own, so
// the caller's thread never waits for the sound system and needs no message loop.
#pragma once

#include "platform/win/windows.h"

#include <string>
#include <vector>

#define SND_SYNC 0x00000000
#define SND_ASYNC 0x00000001
#define SND_NODEFAULT 0x00000002
#define SND_MEMORY 0x00000004
#define SND_LOOP 0x00000008
#define SND_NOSTOP 0x00000010
#define SND_NOWAIT 0x00002000
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000
#define SND_RESOURCE 0x00040004

// Plays the wave file `sound` (with SND_FILENAME; the program's path, mapped like every other),
// PCM only. A null `sound` stops what plays and returns TRUE. FALSE when nothing was started:
// the file is missing or not a PCM wave file, the device refused it (with SND_NOWAIT a busy
// device is never waited for, and without it neither: there is no queue of sounds), another
// sound plays and SND_NOSTOP was given, or the sound is not a file (aliases, resources and
// memory images are not offered; there is no default system sound to fall back on, so
// SND_NODEFAULT changes nothing). Without SND_ASYNC the call returns when the sound has ended.
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
#define PlaySound PlaySoundA

namespace velor::platform {

// The record of what was played, oldest first: each sound that started, by the path it was
// given, and how it ended.
enum class SoundEnd { Playing, Finished, Stopped };
struct PlayedSound {
    std::string path;
    SoundEnd end = SoundEnd::Playing;
    bool operator==(const PlayedSound&) const = default;
};
std::vector<PlayedSound> PlayedSounds();
void ClearPlayedSounds();

// Waits until no sound plays; false when one still plays after `timeoutMs` of real time.
bool WaitForSoundsToEnd(DWORD timeoutMs);

// Stops what plays and ends the player thread (a later PlaySound starts it again). Tests call it
// before they change the wave driver; at process exit it runs by itself.
void EndSoundPlayer();

}  // namespace velor::platform
