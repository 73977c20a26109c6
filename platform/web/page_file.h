// Local page files that the program writes for its views: a private per-user folder for them,
// and a file handle that never follows a link and only takes a regular file of this user
// inside that folder (so a stored path that names another file is never written over).
#pragma once

#include <string>
#include <string_view>

namespace velor::web {

// The folder (program form, ending in '\'), created with mode 0700 when missing: under
// $XDG_RUNTIME_DIR when that is set, else "velor-<uid>" in the temporary folder. An existing
// folder must be a real folder of this user that no one else may enter; empty when it is not
// or cannot be made.
std::string PrivatePageFolder();

class PageFile {
public:
    PageFile() = default;
    ~PageFile() { Close(); }
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // Opens an existing file for writing; false (and nothing opened) when the path is outside
    // the private folder, is a link, or is not a regular file of this user.
    bool Open(const std::string& programPath);
    // The whole content becomes `bytes`: written from the start, cut after them, flushed.
    bool Replace(std::string_view bytes);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace velor::web
