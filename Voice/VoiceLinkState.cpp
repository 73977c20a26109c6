// The voice link's state by name, for its trace.
#include "Voice/VoiceLinkState.h"

const char* VoiceSideName(VoiceSide side)
{
    switch (side) {
    case VoiceSide::None: return "no side";
    case VoiceSide::Listener: return "listener";
    case VoiceSide::Caller: return "caller";
    case VoiceSide::Room: return "room";
    }
    // Reached only for a value outside the named enumerators, such as one cast from an integer.
    return "?";
}

// Every enumerator has its own case. An enumerator added later without a case would be traced as
// "?".
const char* VoiceLinkPhaseName(VoiceLinkPhase phase)
{
    switch (phase) {
    case VoiceLinkPhase::Closed: return "closed";
    case VoiceLinkPhase::Listening: return "listening";
    case VoiceLinkPhase::Connecting: return "connecting";
    case VoiceLinkPhase::Proving: return "proving";
    case VoiceLinkPhase::Connected: return "connected";
    case VoiceLinkPhase::Closing: return "closing";
    }
    return "?";
}

const char* VoiceTalkName(VoiceTalk talk)
{
    switch (talk) {
    case VoiceTalk::None: return "no talk";
    case VoiceTalk::Talking: return "talking";
    case VoiceTalk::Ended: return "talk ended";
    }
    return "?";
}

