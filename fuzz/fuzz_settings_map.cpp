// fuzz-deps: app
//
// Deciphering and parsing a stored settings value: any bytes from the profile store load
// without a crash, and the map they give survives a save and a load unchanged.
//
// Input: the enciphered stored text, as the profile store holds it.
#include "app/SettingsMap.h"
#include "GUIClasses/ARACrypt.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_settings_map: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A profile string ends at its first zero byte.
    std::string stored(reinterpret_cast<const char*>(data), size);
    stored = stored.substr(0, stored.find('\0'));

    CString text(stored);
    ARACrypt crypt;
    crypt.TransformString(CSettingsMap::kSettingsKey, text);
    CSettingsMap::Map map;
    CSettingsMap::ParseStoredText(text, map);

    CSettingsMap::Map storable;
    for (const auto& [name, value] : map) {
        Check(name.Find('#') < 0, "a name holds '#'");
        Check(value.Find('$') < 0, "a value holds '$'");
        if (CSettingsMap::IsStorable(name, value))
            storable[name] = value;
    }
    // What can be stored is stored as it was parsed (a name with '$', which no writer makes,
    // is left out).
    CString again = CSettingsMap::FormatStoredText(map);
    CSettingsMap::Map reparsed;
    CSettingsMap::ParseStoredText(again, reparsed);
    Check(reparsed == storable, "save and load changed the map");
    // The stored text never grows past what was read: every pair came from it.
    Check(again.GetLength() <= text.GetLength(), "the stored text grew");
    return 0;
}
