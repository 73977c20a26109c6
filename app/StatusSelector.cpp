/*
 * Sends the chosen status entry's index to the server, refusing indexes outside the four entries.
 */
#include "app/StatusSelector.h"

#include "network/MessageKinds.h"
#include "network/ServerConnection.h"

int SendOwnStatus(int entryIndex)
{
    if (entryIndex < 0 || entryIndex >= OWN_STATUS_COUNT)
        return -1;
    return SendMsg(MSG_CHANGE_STATE_REQUEST, entryIndex);
}
