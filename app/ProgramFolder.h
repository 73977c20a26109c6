// The folder of the program's executable, the program's way ('\' separators, no trailing '\'):
// the daily logs, saved conversations and the other files the program writes live beside it.
#pragma once

#include "platform/framework/afx.h"

CString ProgramFolder();

// Creates the folder and every missing folder on the way to it, as MakeSureDirectoryPathExists
// does. TRUE when it exists afterwards; FALSE with the last error of the first level that could
// not be made (why the folder is missing), or ERROR_DIRECTORY (267) when a file holds
// its place.
BOOL MakeSureFolderExists(const CString& folder);

// The text a person is shown when a file cannot be written: the file's path on the disk (in
// lines of at most 40 characters, broken after its separators) and the system's reason for
// `error` (a system error number).
CString UnwritableFileText(const CString& path, DWORD error);
