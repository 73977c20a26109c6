// fuzz-deps: Voice
//
// Voice clip files: any bytes played through CVoicePlayer on the file wave driver and the
// virtual clock, to the end. A clip never crashes the player, never hangs it (it ends within
// the time its records can fill), and a refused clip shows one box and plays nothing.
//
// Input: a clip file (the 18-byte format, then records of a 32-bit length and a GSM payload).
#include "Voice/VoicePlayer.h"
#include "platform/media/wave_driver.h"
#include "platform/win/clock.h"
#include "platform/win/msgbox.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_voice_clip: %s\n", what);
        std::abort();
    }
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/velor_fuzz_clip_" + std::to_string(getpid()) + ".qvc";
    static bool ready = false;
    if (!ready) {
        velor::platform::UseVirtualClock();
        velor::platform::SetWaveDriver(std::make_unique<velor::platform::FileWaveDriver>("", ""));
        velor::platform::SetUnscriptedMessageBoxHandler([](const velor::platform::ShownMessageBox&) { return IDOK; });
        ready = true;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "cannot write the clip");
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    velor::platform::ClearMessageBoxes();
    CVoicePlayer player;
    player.Play(path.c_str(), nullptr);
    // Each record takes at least 4 bytes and plays at most 65535 samples (8.2 s).
    const uint64_t limitMs = 2000 + (size / 4 + 1) * 8200;
    uint64_t waited = 0;
    Pump();
    while (player.IsPlaying() && waited < limitMs) {
        velor::platform::AdvanceClock(50);
        waited += 50;
        Pump();
    }
    Check(!player.IsPlaying(), "the clip never ended");
    if (!velor::platform::ShownMessageBoxes().empty())
        Check(player.GetIndexedRecords() == 0, "a refused clip played");
    return 0;
}
