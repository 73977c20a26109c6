// Where webcam recordings go: beside the executable, in "SavedWebcam\" and its subfolder
// "Sent\" (own camera) or "Received\" (the peer's frames), named from the local time.
#pragma once

#include "platform/framework/afx.h"

enum class WebcamRecordingFolder { Sent, Received };

// The recorder's own files, named at the first recorded frame.
constexpr const char* kRecordingNameFormat = "%d%02d%02d_%02d%02d%02d.AVI";
// The capture graph's own file, named when the webcam window opens.
constexpr const char* kCaptureFileNameFormat = "%d%02d%02d_%02d%02d%02d.avi";

enum class RecordingFile { Recorder, CaptureGraph };

// The name for a time: year (four digits), month, day, hour, minute, second.
CString FormatRecordingName(RecordingFile which, const SYSTEMTIME& time);
// appFolder + "\SavedWebcam\" + "Sent\" or "Received\", both folders created when missing;
// the result ends with '\'.
CString PrepareRecordingFolder(LPCSTR appFolder, WebcamRecordingFolder which);
