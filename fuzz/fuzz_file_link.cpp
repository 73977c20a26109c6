// fuzz-deps: filetransfer network GUIClasses platform_net platform_controls platform_framework platform_display platform_res platform_gdi platform_win
// The file link's receive side: the first byte picks a receiving link waiting for a header or a
// sending link waiting for "next file"; the rest is cut into packets [u16 length][u16 kind]
// [payload] that go through the gate and the handlers until one is refused. The header parser
// sees the whole input as well. Received files land in a folder of the run's own.
#include "filetransfer/FileConnector.h"
#include "platform/win/msgbox.h"
#include "platform/win/paths.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Setup {
    std::filesystem::path folder;
    Setup()
    {
        folder = std::filesystem::temp_directory_path() / ("velor-fuzz-files-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "in");
        std::ofstream(folder / "source.bin") << std::string(12000, 'x');
        // The system-error boxes of files that cannot be had are answered at once.
        velor::platform::SetUnscriptedMessageBoxHandler([](const velor::platform::ShownMessageBox&) {
            velor::platform::ClearMessageBoxes();
            return IDOK;
        });
    }
    ~Setup()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// What must hold after every packet, accepted or not.
void CheckLink(const CFileConnector& link, const Setup& setup)
{
    const bool open = link.m_File.m_hFile != CFile::hFileNull;
    // A file is open only while its blocks move, and then with its block buffer.
    if (open && link.m_nState != FLS_SENDING && link.m_nState != FLS_RECEIVING)
        abort();
    if (open != link.m_Buffer.IsOpen())
        abort();
    // Every file received lies inside the folder.
    if (link.m_nSideMark == FILE_SIDE_RECEIVING)
        for (INT_PTR i = 0; i < link.m_FileList.GetSize(); ++i)
            if (!IsInsideFolder((setup.folder / "in").string(),
                                velor::platform::MapPath(link.m_FileList[i].strFullPath)))
                abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    ParseFileHeader(data, (int)size);
    if (size < 1)
        return 0;

    CFileConnector link;
    link.m_strBaseFolder = CString(velor::platform::ShowPath((setup.folder / "in").string()).c_str()) + "\\";
    link.m_bConnected = TRUE;
    if (data[0] & 1) {
        link.m_nSideMark = FILE_SIDE_SENDING;
        link.m_nState = FLS_AWAIT_NEXT;
        link.m_FileList.Add({CString(), CString((setup.folder / "source.bin").string().c_str())});
    } else {
        link.m_nSideMark = FILE_SIDE_RECEIVING;
        link.m_nState = FLS_AWAIT_HEADER;
    }
    link.m_bStopOnFailure = (data[0] & 2) != 0;

    size_t at = 1;
    while (size - at >= 4) {
        const int length = data[at] | (data[at + 1] << 8);
        const WORD kind = (WORD)(data[at + 2] | (data[at + 3] << 8));
        if ((size_t)length > size - at - 4)
            break;
        // A zero-terminated copy, as the socket hands packets over.
        std::string payload((const char*)data + at + 4, (size_t)length);
        const bool accepted = link.DispatchPacket(kind, (const BYTE*)payload.c_str(), length);
        CheckLink(link, setup);
        if (!accepted)
            break;
        at += 4 + (size_t)length;
    }
    return 0;
}
