/*
 * Answers CFileDialog::DoModal on a POSIX desktop. A handler installed through
 * SetFileDialogHandler answers instead of any box. Otherwise zenity is run, then kdialog, and only
 * when neither could show a box is the layer's own CLayerFileBox used. The chooser programs run as
 * child processes whose printed path is read through a pipe, and RunChooser tells a chosen path
 * from a Cancel and from a failure to ask. The path that comes back is stored in m_strPathName
 * only when the result is IDOK.
 */
#include "platform/framework/filedialog.h"

#include "platform/framework/filebox.h"
#include "platform/win/paths.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

CFileDialog::Handler& TheHandler()
{
    // Empty until SetFileDialogHandler installs one; while it is empty, the choosers are used.
    static CFileDialog::Handler handler;
    return handler;
}

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The <= lets the segment after the last colon be tried too; each segment is joined with the
    // program name and tested for execute permission.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// How a chooser program ended: a path, the person's Cancel, or no box at all (it could not be
// started, or it failed before it could ask).
enum class ChooserEnd { Chosen, Cancelled, NotShown };

// Runs the chooser and reads the path it prints. Both choosers answer 1 for Cancel; anything
// else but 0 (127: not started, a signal, zenity's -1) means the person was never asked.
ChooserEnd RunChooser(const std::vector<std::string>& args, std::string& out)
{
    out.clear();
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return ChooserEnd::NotShown;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return ChooserEnd::NotShown;
    }
    if (pid == 0) {
        // The child's standard output becomes the pipe's write end, and both original ends are
        // closed so the parent sees end of file once the child exits.
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; 127 is read below as not shown.
        _exit(127);
    }
    // The parent closes its write end, or read would never see end of file.
    close(pipeFds[1]);
    char buffer[512];
    ssize_t n;
    // All output is read before waitpid, so a child that writes more than the pipe holds is not
    // left blocked.
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Ending by a signal, or with any exit code but 0 and 1, means no box was shown.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
        out.clear();
        return ChooserEnd::NotShown;
    }
    if (WEXITSTATUS(status) != 0) {
        out.clear();
        return ChooserEnd::Cancelled;
    }
    // Trailing line ends are stripped; success with nothing printed counts as a Cancel.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out.empty() ? ChooserEnd::Cancelled : ChooserEnd::Chosen;
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent)
    : m_bOpenFileDialog(openFileDialog), m_strDefExt(defaultExt ? defaultExt : ""),
      m_strFilter(filter ? filter : ""), m_pParentWnd(parent), m_strPathName(fileName ? fileName : "")
{
    m_ofn.Flags = flags;
    m_ofn.lpstrDefExt = defaultExt;
}

void CFileDialog::SetFileDialogHandler(Handler handler)
{
    TheHandler() = std::move(handler);
}

CString CFileDialog::GetFileName() const
{
    // Either separator counts; with none, the whole path is the name.
    const int slash = std::max(m_strPathName.ReverseFind('\\'), m_strPathName.ReverseFind('/'));
    return m_strPathName.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const
{
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    // Only the last dot of the name part counts: "dir.x/a.tar.gz" gives "gz", and "README" gives
    // an empty extension.
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

INT_PTR CFileDialog::DoModal()
{
    Shown shown{m_bOpenFileDialog, m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "", m_strFilter, m_strDefExt,
                 m_ofn.Flags, m_strPathName};
    std::string chosen;
    if (TheHandler()) {
        // The handler's answer replaces any box; an empty answer is taken as Cancel below.
        chosen = static_cast<LPCTSTR>(TheHandler()(shown));
    } else {
        // The patterns of the filter ("text|pattern|..."), for the chooser's own filter.
        std::string patterns;
        const std::string filter = static_cast<LPCTSTR>(m_strFilter);
        size_t at = filter.find('|');
        // Walks text and pattern pairs, with at on the '|' before each pattern.
        // "Text|*.txt|All|*.*||" yields "*.txt" and "*.*", joined as "*.txt *.*"; the loop stops
        // at the doubled '|' or at the end.
        while (at != std::string::npos && at + 1 < filter.size() && filter[at + 1] != '|') {
            const size_t end = filter.find('|', at + 1);
            patterns += (patterns.empty() ? "" : " ") + filter.substr(at + 1, end - at - 1);
            at = end == std::string::npos ? end : filter.find('|', end + 1);
        }
        // The chooser opens in the initial folder with the proposed name filled in; a proposed
        // name that holds a folder of its own stands for both.
        const std::string proposed = static_cast<LPCTSTR>(m_strPathName);
        std::string start;
        // A proposed name with a separator is mapped whole; otherwise it is appended to the mapped
        // initial folder.
        if (proposed.find_first_of("\\/") != std::string::npos) {
            start = velor::platform::MapPath(proposed.c_str());
        } else {
            start = velor::platform::MapPath(static_cast<LPCTSTR>(shown.initialDir));
            if (!start.empty() && start.back() != '/')
                start += '/';
            start += proposed;
        }
        // Only save boxes with OFN_OVERWRITEPROMPT ask before replacing a file.
        const bool askOverwrite = !m_bOpenFileDialog && (m_ofn.Flags & OFN_OVERWRITEPROMPT);
        ChooserEnd end = ChooserEnd::NotShown;
        if (OnPath("zenity")) {
            std::vector<std::string> args = {"zenity", "--file-selection", "--filename=" + start};
            if (!m_bOpenFileDialog)
                args.push_back("--save");
            if (askOverwrite)
                args.push_back("--confirm-overwrite");
            if (!patterns.empty())
                args.push_back("--file-filter=" + patterns);
            end = RunChooser(args, chosen);
        }
        // kdialog is tried only when zenity is missing or could not show its box, never after a
        // Cancel.
        if (end == ChooserEnd::NotShown && OnPath("kdialog")) {
            // kdialog's save box asks before replacing a file by itself.
            end = RunChooser({"kdialog", m_bOpenFileDialog ? "--getopenfilename" : "--getsavefilename",
                              start.empty() ? "." : start, patterns},
                             chosen);
        }
        if (end == ChooserEnd::NotShown) {
            // No chooser could ask: our own box does, rather than a Cancel nobody chose.
            const size_t cut = start.find_last_of('/');
            // start is split at its last '/'; with none, the folder stays empty, which the box
            // reads as the current folder. "/home/x/a.txt" gives folder "/home/x" and name
            // "a.txt".
            const std::string folder = cut == std::string::npos ? std::string() : start.substr(0, cut);
            const std::string name = cut == std::string::npos ? start : start.substr(cut + 1);
            CLayerFileBox box(m_bOpenFileDialog, folder, name, m_pParentWnd, askOverwrite);
            // Cancel in the box gives an empty path, and so IDCANCEL.
            chosen = box.DoModal() == IDOK ? box.ChosenPath() : std::string();
        }
    }
    if (chosen.empty())
        return IDCANCEL;
    // For an open box with OFN_FILEMUSTEXIST, a path that cannot be read ends the dialog as
    // Cancel.
    if (m_bOpenFileDialog && (m_ofn.Flags & OFN_FILEMUSTEXIST) &&
        access(velor::platform::MapPath(chosen.c_str()).c_str(), R_OK) != 0)
        return IDCANCEL;
    // Only a successful choice changes m_strPathName; a Cancel leaves the proposed name.
    m_strPathName = chosen.c_str();
    return IDOK;
}
