/*
 * Formats timestamped recording names and creates the two-level folder they go in.
 */
#include "Webcam/RecordingPaths.h"

CString FormatRecordingName(RecordingFile which, const SYSTEMTIME& time)
{
    CString name;
    // The two formats differ only in the case of the extension.
    if (which == RecordingFile::Recorder)
        name.Format(kRecordingNameFormat, time.wYear, time.wMonth, time.wDay, time.wHour,
                    time.wMinute, time.wSecond);
    else
        name.Format(kCaptureFileNameFormat, time.wYear, time.wMonth, time.wDay, time.wHour,
                    time.wMinute, time.wSecond);
    return name;
}

CString PrepareRecordingFolder(LPCSTR appFolder, WebcamRecordingFolder which)
{
    CString folder;
    // A null appFolder gives "\SavedWebcam\", which is a folder at the root of the current drive.
    folder.Format("%s\\SavedWebcam\\", appFolder ? appFolder : "");
    // A failure, for example a folder that already exists, is ignored, and the path is returned
    // either way.
    CreateDirectoryA(folder, nullptr);
    folder += which == WebcamRecordingFolder::Sent ? "Sent\\" : "Received\\";
    CreateDirectoryA(folder, nullptr);
    return folder;
}
