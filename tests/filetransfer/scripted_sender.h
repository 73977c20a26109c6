// A receiving link whose sender the test scripts byte by byte, for the tests of what the
// receiving side does with a peer that misbehaves.
#pragma once

#include "tests/filetransfer/file_link_support.h"
#include "tests/support/proxy_servers.h"

#include "platform/win/msgbox.h"

#include <gtest/gtest.h>

namespace velor::test {

constexpr int32_t kToken = 4321;

// A receiving link whose sender is scripted byte by byte.
class ScriptedSender : public ::testing::Test {
protected:
    void SetUp() override
    {
        receiver.m_pOwnerWnd = &owner.wnd;
        receiver.m_strBaseFolder = folder.ProgramPath("in");
    }
    void TearDown() override { velor::platform::ClearMessageBoxes(); }

    // Runs the handshake and the send request up to the receiver asking for file 0.
    void Open(int32_t stop = 1, int32_t count = 1)
    {
        receiver.m_pOwnerWnd = &owner.wnd;  // a Disconnect forgets it
        ASSERT_TRUE(receiver.Connect(kToken, "127.0.0.1", peer.Port(), TRUE));
        ASSERT_TRUE(peer.Accept());
        Expect(Packet(FTK_TOKEN, Le32(kToken)));
        Send(Packet(FTK_TOKEN_ANSWER, Le32(kToken)));
        Expect(Packet(FTK_LINKED));
        Send(Packet(FTK_SEND_REQUEST));
        Expect(Packet(FTK_SEND_ACCEPTED));
        Send(Packet(FTK_FILE_COUNT, Le32(count) + Le32(stop)));
        Expect(Packet(FTK_NEXT_FILE, Le32(0)));
        ASSERT_EQ(receiver.m_nState, FLS_AWAIT_HEADER);
    }
    void Send(const std::string& bytes)
    {
        ASSERT_TRUE(peer.Write(bytes));
        PumpUntil([] { return false; }, 50);
    }
    void Expect(const std::string& bytes)
    {
        std::string got;
        PumpUntil([&] {
            got += peer.ReadAvailable();
            return got.size() >= bytes.size();
        });
        EXPECT_EQ(got, bytes);
    }
    bool Closed()
    {
        return PumpUntil([&] { return owner.Has(WM_FILE_DISCONNECTED, 0, 0); }) &&
               receiver.m_nState == FLS_IDLE;
    }

    ScriptedPeer peer;
    RecordingOwner owner;
    CFileConnector receiver;
    TempFolder folder;
};

}  // namespace velor::test
