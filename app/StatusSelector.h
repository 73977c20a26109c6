// The status selector (combo 1071): choosing an entry tells the server the own state.
#pragma once

// The selector's entries, in order: "Available", "Busy", "On the phone", "Not at desk".
constexpr int OWN_STATUS_COUNT = 4;

// Sends MSG_CHANGE_STATE_REQUEST with the entry's index; an index outside the entries (CB_ERR
// while nothing is chosen) sends nothing. Returns what SendMsg returned, or -1.
int SendOwnStatus(int entryIndex);
