// The Saved messages command of the main window: the person chooses a saved conversation with
// the open box, and it is shown in the main window's second offline messages window, made anew
// for each file.
#pragma once

class CDialog;
class CWnd;

// The open box starts in "Saved messages" beside the program. On OK the viewer's window is
// destroyed when it exists, `viewer` becomes a new window that shows the chosen file, whatever
// the file held, and is shown. Cancel changes nothing.
void ShowSavedMessages(CWnd* parent, CDialog*& viewer);
