// Small helpers over a plain dialog's controls by id, shared by the webcam windows.
#pragma once

#include "platform/controls/afxcmn.h"

namespace webcam_controls {

void Enable(HWND dialog, int id, BOOL enable);
void Show(HWND dialog, int id, BOOL show);
void Check(HWND dialog, int id, BOOL checked);
BOOL IsChecked(HWND dialog, int id);
void SetText(HWND dialog, int id, LPCSTR text);
// Selects the entry that reads `text` exactly; FALSE when there is none.
BOOL SelectComboText(HWND dialog, int id, LPCSTR text);
// Gives every control of the dialog the font that its template `templateId` names (points at
// 96 dots an inch), as the dialog manager does; the layer does not apply template fonts itself.
// The font is made once per face and size and lives as long as the process.
void ApplyTemplateFont(HWND dialog, UINT templateId);
// The chosen entry as a number above 0, or 0 when nothing is chosen or it is not such a
// number (plain decimal digits, at most six).
int ComboNumber(HWND dialog, int id);

}  // namespace webcam_controls
