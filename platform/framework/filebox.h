// The layer's own file box, for a desktop where no chooser program can be started: a plain
// dialog of our controls with the folder and the file name as edits, OK and Cancel, modal on
// the pump like every other dialog of ours.
#pragma once

#include "platform/framework/dialog.h"

#include <string>

class CLayerFileBox : public CDialog {
public:
    // `folder` is shown as the system writes paths ('/'); an empty one is the current folder.
    // `askReplace`: a save box asks before an existing file is chosen.
    CLayerFileBox(BOOL open, const std::string& folder, const std::string& name, CWnd* parent,
                  BOOL askReplace = FALSE);

    // The path chosen once DoModal answered IDOK: the folder and the name joined, or the name
    // alone when it is a whole path itself.
    std::string ChosenPath() const;

    static constexpr int kFolderEdit = 1001;
    static constexpr int kNameEdit = 1002;

    CString m_strFolder;
    CString m_strName;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    velor::platform::DialogTemplate m_template;
    BOOL m_bAskReplace;
};
