// Ties the notification sounds to the voice link: nothing plays while a window holds the link,
// and the link's own "Phone" (an incoming call asking the user) plays as a notification sound.
#pragma once

#include "platform/framework/afx.h"

// TRUE while a window holds the voice link.
BOOL IsVoiceLinkHeld();
// Installed by the main window's initialisation.
void InstallVoiceLinkSounds();
