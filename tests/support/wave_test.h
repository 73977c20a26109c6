// A test on the file wave driver and the virtual clock: the driver's input and output files,
// pumping while device time passes, and small file helpers. For the wave devices and
// everything built on them (header only: the test program links platform_media).
#pragma once

#include "platform/media/wave_driver.h"
#include "platform/win/clock.h"
#include "tests/support/win_test.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

class WaveFileDriverTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        InstallFileDriver();
    }
    void TearDown() override
    {
        RemoveFileDriver();
        WinThreadTest::TearDown();
    }
    // The driver's files are the test's own, by process.
    void InstallFileDriver()
    {
        const std::string base = std::string(::testing::TempDir()) + "velor_voice_" + std::to_string(getpid());
        m_in = base + ".in.raw";
        m_out = base + ".out.raw";
        auto driver = std::make_unique<velor::platform::FileWaveDriver>(m_in, m_out);
        m_driver = driver.get();
        velor::platform::SetWaveDriver(std::move(driver));
    }
    void RemoveFileDriver()
    {
        velor::platform::SetWaveDriver(nullptr);
        std::remove(m_in.c_str());
        std::remove(m_out.c_str());
    }

    static void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Lets `ms` of device time pass in the driver's 10 ms steps, handling every message.
    static void Play(int ms)
    {
        Pump();
        for (int t = 0; t < ms; t += 10) {
            velor::platform::AdvanceClock(10);
            Pump();
        }
    }
    template <typename Done>
    static bool PlayUntil(Done done, int limitMs = 60000)
    {
        Pump();
        for (int t = 0; t < limitMs && !done(); t += 10) {
            velor::platform::AdvanceClock(10);
            Pump();
        }
        return done();
    }

    static std::vector<unsigned char> ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<unsigned char> Samples(const std::vector<short>& samples)
    {
        std::vector<unsigned char> bytes;
        for (short s : samples) {
            bytes.push_back(static_cast<unsigned char>(s & 0xFF));
            bytes.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
        }
        return bytes;
    }

    std::string m_in, m_out;
    velor::platform::FileWaveDriver* m_driver = nullptr;
};
