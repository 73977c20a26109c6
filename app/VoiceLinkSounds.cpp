/*
 * Installs the held-link query and the link's sound player as process-wide hooks.
 */
#include "app/VoiceLinkSounds.h"

#include "Voice/SoundConnector.h"
#include "app/NotificationSounds.h"

BOOL IsVoiceLinkHeld()
{
    return g_pVoiceLinkDlg != nullptr;
}

void InstallVoiceLinkSounds()
{
    SetVoiceLinkHeldQuery(&IsVoiceLinkHeld);
    g_pPlayVoiceLinkSound = &PlaySoundEvent;
}
