// Voice clip names. A clip file is the 18-byte wave format of the link, then one record per
// audio packet this client sent:
//
//   offset  size   field
//   0       18     format tag 1, channels 1, 8000 Hz, 16000 bytes/s, block align 2, 16 bits,
//                  extra size 0 (little-endian)
//   18      4 + L  L (u32), then the L bytes of the GSM audio payload as sent; repeated
#pragma once

#include "platform/framework/afx.h"

#define VOICE_CLIP_EXTENSION "qvc"

constexpr int kVoiceClipHeaderSize = 18;

// "<user>-<window title> <year>-<month>-<day> <hour>-<minute>.qvc", UTC, numbers without
// leading zeros; characters a file name cannot hold become '_'.
CString MakeVoiceClipName(const CString& userName, const CString& windowTitle, const SYSTEMTIME& utc);
// The path in folder for that name that no file holds yet: a second recording in the same
// minute gets " (2)", then " (3)"..., so that it never empties the first.
CString MakeFreeVoiceClipPath(const CString& folder, const CString& name);
