// The folder of the program's executable, the program's way ('\' separators, no trailing '\'):
// the daily logs, saved conversations and the other files the program writes live beside it.
#pragma once

#include "platform/framework/afx.h"

CString ProgramFolder();

// Creates the folder and every missing folder on the way to it, as MakeSureDirectoryPathExists
// does. TRUE when it exists afterwards.
BOOL MakeSureFolderExists(const CString& folder);
