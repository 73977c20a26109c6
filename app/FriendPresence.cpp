/*
 * Records a friend's new state, adding the friend when the list lacks them, and marks the tree
 * changed so it redraws.
 */
#include "app/FriendPresence.h"

#include "app/FriendStatusAlertDlg.h"
#include "app/NotificationSounds.h"

CUserInfo* ApplyFriendPresence(CUserInfoHolder& holder, const CUserInfo& record, CWnd* mainWnd)
{
    if (record.name.IsEmpty())
        return nullptr;
    CUserInfo* found = holder.FindUser(record.name);
    if (!found) {
        holder.AddUser(record, FALSE);
        found = holder.FindUser(record.name);
        if (!found)
            return nullptr;
    }
    const int32_t oldState = found->state;
    found->previousState = oldState;
    found->state = record.state;
    // Only crossing zero counts: a change from 3 to 5 is silent, while 3 to -1 plays the door
    // sound and shows an alert.
    if ((oldState < 0) != (record.state < 0)) {
        PlaySoundEvent(record.state < 0 ? SOUND_DOOR : SOUND_KNOCK);
        CFriendStatusAlertDlg::ShowFriendStatusAlert(*found, mainWnd);
    }
    found->info2.Empty();
    holder.SetChanged();
    holder.RedrawMainWindow();
    return found;
}
