// The program's two file links (files on port 4009, a peer's blackboard on 4012) and the claims
// that decide which conversation window may use each: the claim asks the user when another
// transfer runs or an offer comes in, and sets the link's behaviour for files or for the
// blackboard. A link is held until it is cancelled or disconnects.
#pragma once

#include "filetransfer/FileConnector.h"

// The answers of a claim, as the skinned message box gives them.
enum FileClaimAnswer {
    FILE_CLAIM_YES = 6,         // taken (an incoming offer is accepted)
    FILE_CLAIM_NO = 7,          // not taken (an incoming offer is refused)
    FILE_CLAIM_NEVER_ASK = 10,  // not taken, and no incoming offer is asked about again
    FILE_CLAIM_CLOSED = 2,      // not taken (an incoming offer is answered busy)
    FILE_CLAIM_NO_BOARD = 0,    // the blackboard: never ask again, and none running
};

// The two links, made on first use, alive until the process ends.
CFileConnector& GetFileConnector();
CFileConnector& GetBoardConnector();

// Asks whether the owner window may use the file link for the file of the peer (incoming) or
// for a file of its own (outgoing), and gives it the link on answer 6. Returns the answer.
int ClaimFileConnector(LPCSTR peerName, CWnd* ownerWnd, LPCSTR fileName, DWORD fileSize, BOOL outgoing);
// The same for the blackboard link.
int ClaimBlackboardConnector(LPCSTR peerName, CWnd* ownerWnd, BOOL outgoing);

// Ends the link as the user does (a transfer being received ends as cancelled) and frees it for
// any window.
void CancelFileTransfer();
void CancelBlackboardTransfer();
