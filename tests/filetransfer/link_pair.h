// Two file links in one test: the sender listens, the receiver connects (directly or through a
// proxy) and proves the token, as two clients do after an accepted offer.
#pragma once

#include "tests/filetransfer/file_link_support.h"

#include <functional>

namespace velor::test {

struct LinkPair {
    RecordingOwner senderOwner, receiverOwner;
    CFileConnector sender, receiver;
    TempFolder folder;

    LinkPair()
    {
        sender.m_pOwnerWnd = &senderOwner.wnd;
        receiver.m_pOwnerWnd = &receiverOwner.wnd;
        // What the file claim sets, but with the received files written without a question.
        sender.m_bStopOnFailure = TRUE;
        sender.m_bHandshake = receiver.m_bHandshake = TRUE;
        receiver.m_strBaseFolder = folder.ProgramPath("in");
    }

    // Listens and connects; `prepare` may give the receiver's socket a proxy. True once both
    // sides reported the link started.
    bool Link(std::function<void(CConnectionSocket&)> prepare = nullptr, const char* host = "127.0.0.1",
              std::function<UINT(UINT)> routePort = nullptr)
    {
        int32_t token = 0;
        if (!sender.Listen(0, token))
            return false;
        UINT port = sender.GetLocalPort();
        if (routePort)
            port = routePort(port);
        if (prepare)
            prepare(receiver.m_Socket);
        if (!receiver.Connect(token, host, port, TRUE))
            return false;
        const UINT started = WM_FILE_STARTED + (sender.m_bBlackboard ? kBlackboardMessageOffset : 0);
        return PumpUntil([&] {
            return senderOwner.Has(started, 1, 0) && receiverOwner.Has(started, 0, 0);
        });
    }

    // Sends the prepared list (or the one file) and waits until both sides finished.
    bool SendAndWait(const char* path, int timeoutMs = 60000)
    {
        senderOwner.posted.clear();
        receiverOwner.posted.clear();
        sender.StartSending(path);
        return PumpUntil(
            [&] {
                return (senderOwner.Count(WM_FILE_FINISHED) > 0 &&
                        receiverOwner.Count(WM_FILE_FINISHED) > 0) ||
                       sender.m_nState == FLS_IDLE;
            },
            timeoutMs);
    }

    std::filesystem::path Received(const std::string& name) const { return folder.Path() / "in" / name; }
};

}  // namespace velor::test
