// The EXIF reader: walks the marker sections at the head of a JPEG file up to the start of the
// scan and reads the EXIF directories of an APP1 "Exif" section. Every offset and count is
// bounded by its section, directories nest at most four deep, and at most kMaxEntries entries of
// a directory are read. The decoder runs it on every file; its outcome never changes the decode.
#pragma once

#include "platform/win/wintypes.h"

#include <string>
#include <vector>

class CxFile;

struct ExifInfoStruct {
    bool IsExif = false;
    char CameraMake[32] = {};
    char CameraModel[40] = {};
    char DateTime[20] = {};
    int Orientation = 0;
    float Xresolution = 0;
    float Yresolution = 0;
    float ResolutionUnit = 0;  // 1 none, 2 inch, 3 centimetre
    float ExposureTime = 0;
    float ApertureFNumber = 0;
    int ISOequivalent = 0;
    int Width = 0;
    int Height = 0;
};

class CxExifReader {
public:
    static constexpr int kMaxSections = 20;
    static constexpr int kMaxDepth = 4;
    static constexpr int kMaxEntries = 256;

    // Reads from the file's position; true when the sections up to the scan were read whole.
    bool DecodeExif(CxFile* hFile);
    const ExifInfoStruct& GetInfo() const { return m_info; }
    const char* GetLastError() const { return m_error.c_str(); }
    int GetSectionCount() const { return static_cast<int>(m_sections.size()); }

private:
    struct Section {
        BYTE marker;
        std::vector<BYTE> data;  // without the marker and the length
    };

    bool Fail(const char* text);
    bool ProcessExif(const BYTE* data, size_t length);
    bool ProcessDir(size_t offset, int depth);
    uint32_t Get16(const BYTE* p) const;
    uint32_t Get32(const BYTE* p) const;
    double Number(const BYTE* p, int format) const;

    ExifInfoStruct m_info;
    std::string m_error;
    std::vector<Section> m_sections;
    // The TIFF block being read: offsets in it count from its start.
    const BYTE* m_base = nullptr;
    size_t m_length = 0;
    bool m_motorola = false;
};
