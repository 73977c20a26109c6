/*
 * Reads a JPEG's marker sections from the file's position up to the start of the scan, keeping
 * each section's bytes, and parses the EXIF block of any APP1 section opening with "Exif" into
 * m_info. DecodeExif walks the markers and hands such a section to ProcessExif, which sets m_base,
 * m_length and m_motorola for its TIFF block. ProcessDir then reads entries through Get16, Get32
 * and Number, all of which depend on those three fields, and recurses into sub-directories. Every
 * failure records its text through Fail, and the false it returns ends the whole decode.
 */
#include "imagecodec/xExif.h"

#include "imagecodec/xFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Marker bytes.
constexpr BYTE kMarkerSoi = 0xD8;
constexpr BYTE kMarkerEoi = 0xD9;
constexpr BYTE kMarkerSos = 0xDA;
constexpr BYTE kMarkerApp1 = 0xE1;
constexpr int kMaxPadding = 5;  // 0xFF fill bytes allowed before a marker byte

// Tags read from the directories.
constexpr uint32_t kTagMake = 0x010F;
constexpr uint32_t kTagModel = 0x0110;
constexpr uint32_t kTagOrientation = 0x0112;
constexpr uint32_t kTagXResolution = 0x011A;
constexpr uint32_t kTagYResolution = 0x011B;
constexpr uint32_t kTagResolutionUnit = 0x0128;
constexpr uint32_t kTagDateTime = 0x0132;
constexpr uint32_t kTagExposureTime = 0x829A;
constexpr uint32_t kTagFNumber = 0x829D;
constexpr uint32_t kTagExifOffset = 0x8769;
constexpr uint32_t kTagIso = 0x8827;
constexpr uint32_t kTagPixelXDimension = 0xA002;
constexpr uint32_t kTagPixelYDimension = 0xA003;
constexpr uint32_t kTagInteropOffset = 0xA005;

// Bytes of one component of each number format (1 byte ... 12 double); 0 is no format.
constexpr int kFormatBytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
constexpr int kFormatAscii = 2;

// Copies at most destSize - 1 bytes and always writes the terminator, so destSize must be at least
// 1.
void CopyText(char* dest, size_t destSize, const BYTE* src, size_t n)
{
    n = std::min(n, destSize - 1);
    memcpy(dest, src, n);
    dest[n] = 0;
}

// Numbers from a file may be anything, NaN included; they are clamped before any conversion.
int ToInt(double v)
{
    // v == v is false only for NaN, which becomes 0. Clamping first keeps the cast defined, so
    // 1e12 gives 2147483647.
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

float ToFloat(double v)
{
    if (!(v == v))
        return 0;
    // The bound stays under the float maximum, so narrowing never yields infinity.
    return static_cast<float>(std::clamp(v, -3.0e38, 3.0e38));
}

}  // namespace

bool CxExifReader::Fail(const char* text)
{
    m_error = text;
    return false;
}

bool CxExifReader::DecodeExif(CxFile* hFile)
{
    // Earlier results are cleared so a reused reader reports only this file.
    m_sections.clear();
    m_info = ExifInfoStruct{};
    m_error.clear();
    // The || short-circuits, so the second byte is read only when the first was 0xFF.
    if (!hFile || hFile->GetC() != 0xFF || hFile->GetC() != kMarkerSoi)
        return Fail("invalid marker");
    for (;;) {
        if (static_cast<int>(m_sections.size()) >= kMaxSections)
            return Fail("Too many sections in jpg file");
        long marker = hFile->GetC();
        if (marker != 0xFF)
            return Fail("invalid marker");
        // After the required 0xFF, up to five more fill bytes are skipped. A sixth consecutive
        // 0xFF fails below, and an end of file (negative) leaves the loop and is caught next.
        for (int i = 0; i <= kMaxPadding && marker == 0xFF; ++i)
            marker = hFile->GetC();
        if (marker == 0xFF)
            return Fail("invalid marker");
        if (marker < 0)
            return Fail("Premature end of file?");
        if (marker == kMarkerEoi)
            return Fail("Premature end of file?");
        long hi = hFile->GetC();
        long lo = hFile->GetC();
        if (hi < 0 || lo < 0)
            return Fail("Premature end of file?");
        // The big-endian length counts its own two bytes. For example, 0x00 0x10 gives 16, so 14
        // data bytes are read; the largest, 65535, gives 65533.
        size_t length = static_cast<size_t>((hi << 8) | lo);
        if (length < 2)
            return Fail("invalid marker");
        Section section;
        section.marker = static_cast<BYTE>(marker);
        try {
            section.data.resize(length - 2);
        } catch (const std::bad_alloc&) {
            return Fail("Could not allocate memory");
        }
        if (hFile->Read(section.data.data(), 1, section.data.size()) != section.data.size())
            return Fail("Premature end of file?");
        m_sections.push_back(std::move(section));
        const Section& s = m_sections.back();
        // The walk ends successfully at the start of scan, with the file positioned at the scan
        // data.
        if (s.marker == kMarkerSos)
            return true;
        if (s.marker == kMarkerApp1 && s.data.size() >= 4 && memcmp(s.data.data(), "Exif", 4) == 0) {
            if (!ProcessExif(s.data.data(), s.data.size()))
                return false;
        }
    }
}

bool CxExifReader::ProcessExif(const BYTE* data, size_t length)
{
    // "Exif", two zero bytes, then a TIFF block: byte order, 42, offset of the first directory.
    if (length < 6 || data[4] != 0 || data[5] != 0)
        return Fail("Incorrect Exif header");
    // Directory and value offsets count from here, six bytes into the section.
    m_base = data + 6;
    m_length = length - 6;
    // Eight bytes are needed for the byte-order mark, the 42 and the first directory offset.
    if (m_length < 8)
        return Fail("Invalid Exif alignment marker.");
    // The byte order must be set before any Get16 or Get32 call.
    if (memcmp(m_base, "II", 2) == 0)
        m_motorola = false;
    else if (memcmp(m_base, "MM", 2) == 0)
        m_motorola = true;
    else
        return Fail("Invalid Exif alignment marker.");
    if (Get16(m_base + 2) != 0x2A)
        return Fail("Invalid Exif start (1)");
    uint32_t first = Get32(m_base + 4);
    if (first < 8 || first >= m_length)
        return Fail("Invalid Exif start (1)");
    m_info.IsExif = true;
    return ProcessDir(first, 1);
}

bool CxExifReader::ProcessDir(size_t offset, int depth)
{
    // Depth starts at 1, so a chain of sub-directory links, even one looping back, stops after
    // four levels.
    if (depth > kMaxDepth)
        return Fail("Illegal subdirectory link");
    if (offset + 2 > m_length)
        return Fail("Illegally sized directory");
    size_t entries = Get16(m_base + offset);
    // The whole directory is bounded before the cap is applied. For example, offset 8 with 3
    // entries needs 8 + 2 + 36 = 46 bytes.
    if (offset + 2 + 12 * entries > m_length)
        return Fail("Illegally sized directory");
    entries = std::min<size_t>(entries, kMaxEntries);
    for (size_t e = 0; e < entries; ++e) {
        const BYTE* entry = m_base + offset + 2 + 12 * e;
        uint32_t tag = Get16(entry);
        uint32_t format = Get16(entry + 2);
        uint32_t components = Get32(entry + 4);
        if (format < 1 || format > 12)
            return Fail("Illegal format code in EXIF dir");
        // The product is 64-bit, so a huge count cannot wrap; 0xFFFFFFFF times 8 still fits.
        uint64_t bytes = uint64_t(components) * kFormatBytes[format];
        const BYTE* value = entry + 8;
        // Values over four bytes lie at the offset stored in the entry; four or fewer sit inline
        // in the entry's last four bytes.
        if (bytes > 4) {
            uint64_t at = Get32(entry + 8);
            if (at + bytes > m_length)
                return Fail("Illegal pointer offset value in EXIF.");
            value = m_base + at;
        }
        // A number needs one whole component.
        bool number = components >= 1 && format != kFormatAscii;
        switch (tag) {
        case kTagMake: CopyText(m_info.CameraMake, sizeof m_info.CameraMake, value, bytes); break;
        case kTagModel: CopyText(m_info.CameraModel, sizeof m_info.CameraModel, value, bytes); break;
        case kTagDateTime: CopyText(m_info.DateTime, sizeof m_info.DateTime, value, bytes); break;
        case kTagOrientation:
            if (number) {
                // An orientation outside 1 to 8 fails the whole decode.
                int orientation = ToInt(Number(value, format));
                if (orientation < 1 || orientation > 8)
                    return Fail("Undefined rotation value");
                m_info.Orientation = orientation;
            }
            break;
        case kTagXResolution: if (number) m_info.Xresolution = ToFloat(Number(value, format)); break;
        case kTagYResolution: if (number) m_info.Yresolution = ToFloat(Number(value, format)); break;
        case kTagResolutionUnit: if (number) m_info.ResolutionUnit = ToFloat(Number(value, format)); break;
        case kTagExposureTime: if (number) m_info.ExposureTime = ToFloat(Number(value, format)); break;
        case kTagFNumber: if (number) m_info.ApertureFNumber = ToFloat(Number(value, format)); break;
        case kTagIso: if (number) m_info.ISOequivalent = ToInt(Number(value, format)); break;
        case kTagPixelXDimension: if (number) m_info.Width = ToInt(Number(value, format)); break;
        case kTagPixelYDimension: if (number) m_info.Height = ToInt(Number(value, format)); break;
        case kTagExifOffset:
        case kTagInteropOffset: {
            if (!number)
                break;
            // Reading four bytes stays in bounds: an inline value has four bytes, and a pointed-to
            // value holds more than four.
            uint32_t sub = Get32(value);
            if (sub >= m_length)
                return Fail("Illegal subdirectory link");
            if (!ProcessDir(sub, depth + 1))
                return false;
            break;
        }
        default: break;
        }
    }
    return true;
}

uint32_t CxExifReader::Get16(const BYTE* p) const
{
    // In Motorola order the bytes 12 34 give 0x1234; in Intel order they give 0x3412.
    return m_motorola ? (uint32_t(p[0]) << 8) | p[1] : (uint32_t(p[1]) << 8) | p[0];
}

uint32_t CxExifReader::Get32(const BYTE* p) const
{
    return m_motorola ? (Get16(p) << 16) | Get16(p + 2) : (Get16(p + 2) << 16) | Get16(p);
}

// Only the first component is read; ProcessDir ensures at least one whole component lies in
// bounds.
double CxExifReader::Number(const BYTE* p, int format) const
{
    switch (format) {
    case 1:
    case 7: return p[0];
    case 6: return static_cast<int8_t>(p[0]);
    case 3: return Get16(p);
    case 8: return static_cast<int16_t>(Get16(p));
    case 4: return Get32(p);
    case 9: return static_cast<int32_t>(Get32(p));
    case 5: {
        uint32_t den = Get32(p + 4);
        // A zero denominator gives 0 rather than an infinity or NaN.
        return den ? double(Get32(p)) / den : 0.0;
    }
    case 10: {
        int32_t den = static_cast<int32_t>(Get32(p + 4));
        return den ? double(static_cast<int32_t>(Get32(p))) / den : 0.0;
    }
    case 11: {
        uint32_t bits = Get32(p);
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
    case 12: {
        // The 64-bit pattern is assembled in the file's byte order before its bits are
        // reinterpreted as a double.
        uint64_t bits = m_motorola ? (uint64_t(Get32(p)) << 32) | Get32(p + 4)
                                   : (uint64_t(Get32(p + 4)) << 32) | Get32(p);
        double d;
        memcpy(&d, &bits, 8);
        return d;
    }
    default: return 0;
    }
}
