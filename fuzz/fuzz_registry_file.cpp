// fuzz-deps: platform_win
//
// The profile store's file reader, fed through the file itself: the input is written as the
// store file (VELOR_REGISTRY_FILE), the keys and values it names are read through the registry
// calls, then one value is set, which rewrites the file.
//
// What must hold:
//   - a file that does not parse reads as empty (no half-read store), and the change moves it
//     aside to "<file>.corrupt" byte for byte before anything is written;
//   - a file that parses loses nothing when it is rewritten: every value read before the change
//     reads the same after it, and the new value reads back;
//   - the rewritten file is settled: the same change again writes the same bytes.
#include "platform/win/windows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The store says on standard error each time it moves a damaged file aside, which here is most
// runs; the fuzzer is told to close standard error (its own reports still get through), and this
// program's findings go to a copy of it taken before.
int g_reportFd = 2;

void Check(bool ok, const char* what)
{
    if (!ok) {
        dprintf(g_reportFd, "fuzz_registry_file: %s\n", what);
        std::abort();
    }
}

// The store file in a folder of its own, in memory where there is /dev/shm: every change
// syncs the file, which on a disk would make each run slow.
const std::string& StoreFile()
{
    static const std::string file = [] {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string folder = std::string(base) + "/velor-fuzz-registry-XXXXXX";
        Check(::mkdtemp(folder.data()) != nullptr, "cannot make the store folder");
        std::string path = folder + "/registry";
        ::setenv("VELOR_REGISTRY_FILE", path.c_str(), 1);
        return path;
    }();
    return file;
}

bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    Check(bool(out), "cannot write the store file");
}

bool FromHex(const std::string& hex, std::string& out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        char* end = nullptr;
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0' || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ')
            return false;
        out.push_back(static_cast<char>(v));
    }
    return true;
}

struct Seen {
    HKEY hive;
    std::string subKey;
    std::string name;
    DWORD type;
    std::string data;
};

bool Query(HKEY key, const std::string& name, DWORD& type, std::string& data)
{
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data.assign(size, '\0');
    DWORD got = size;
    const LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &got);
    Check(rc == ERROR_SUCCESS && got == size, "a value changed size between two reads");
    return true;
}

// Opens the key of a "K" line's path ("HKCU\...", "HKLM\..."); false for paths no call can name.
bool OpenPath(const std::string& path, HKEY& hive, std::string& subKey, HKEY& key)
{
    if (path.find('\0') != std::string::npos || path.size() < 4)
        return false;
    std::string root = path.substr(0, 4);
    for (char& c : root)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (root == "hkcu")
        hive = HKEY_CURRENT_USER;
    else if (root == "hklm")
        hive = HKEY_LOCAL_MACHINE;
    else
        return false;
    if (path.size() == 4) {
        subKey.clear();
        key = hive;
        return true;
    }
    if (path[4] != '\\')
        return false;
    subKey = path.substr(5);
    return RegOpenKeyExA(hive, subKey.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
}

// Every value the file's lines name, as the registry calls read them now.
std::vector<Seen> ReadNamedValues(const uint8_t* data, size_t size)
{
    std::vector<Seen> seen;
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    HKEY key = nullptr, hive = nullptr;
    std::string subKey;
    bool open = false;
    while (std::getline(lines, line) && seen.size() < 64) {
        std::istringstream words(line);
        std::string tag, hex;
        words >> tag >> hex;
        std::string decoded;
        if (!FromHex(hex, decoded))
            continue;
        if (tag == "K") {
            if (open && key != hive)
                RegCloseKey(key);
            open = OpenPath(decoded, hive, subKey, key);
        } else if (tag == "V" && open && decoded.find('\0') == std::string::npos) {
            Seen s{hive, subKey, decoded, 0, {}};
            if (Query(key, decoded, s.type, s.data))
                seen.push_back(std::move(s));
        }
    }
    if (open && key != hive)
        RegCloseKey(key);
    return seen;
}

// The probe lives in a key of its own under HKCU, as the program's values do.
constexpr const char* kProbeKey = "Software\\VelorFuzz";
constexpr const char* kProbeName = "Probe";

void Set(const std::string& data)
{
    HKEY key = nullptr;
    Check(RegCreateKeyExA(HKEY_CURRENT_USER, kProbeKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS,
          "creating the probe's key failed");
    const LONG rc = RegSetValueExA(key, kProbeName, 0, REG_BINARY,
                                   reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
    RegCloseKey(key);
    Check(rc == ERROR_SUCCESS, "setting a value failed");
}

bool IsProbe(const Seen& s)
{
    return s.hive == HKEY_CURRENT_USER && strcasecmp(s.subKey.c_str(), kProbeKey) == 0 &&
           strcasecmp(s.name.c_str(), kProbeName) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_reportFd = ::dup(2);
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    static char closeStderr[] = "-close_fd_mask=2";
    args.push_back(closeStderr);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& file = StoreFile();
    const std::string aside = file + ".corrupt";
    ::unlink(aside.c_str());
    WriteFile(file, data, size);

    const std::vector<Seen> before = ReadNamedValues(data, size);

    const std::string probe("\0probe;\xFF\n", 9);
    Set(probe);
    std::string moved;
    if (ReadFile(aside, moved)) {
        Check(moved == std::string(reinterpret_cast<const char*>(data), size),
              "the damaged file was not moved aside whole");
        Check(before.empty(), "a file that does not parse was partly read");
    } else {
        for (const Seen& s : before) {
            HKEY key = s.hive;
            if (!s.subKey.empty())
                Check(RegOpenKeyExA(s.hive, s.subKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS,
                      "a key was lost when the file was rewritten");
            DWORD type = 0;
            std::string value;
            const bool found = Query(key, s.name, type, value);
            if (key != s.hive)
                RegCloseKey(key);
            // The probe itself may have replaced a value of its name.
            if (IsProbe(s))
                continue;
            Check(found, "a value was lost when the file was rewritten");
            Check(type == s.type && value == s.data, "a value changed when the file was rewritten");
        }
    }

    HKEY key = nullptr;
    Check(RegOpenKeyExA(HKEY_CURRENT_USER, kProbeKey, 0, KEY_READ, &key) == ERROR_SUCCESS,
          "the probe's key is gone");
    DWORD type = 0;
    std::string value;
    const bool found = Query(key, kProbeName, type, value);
    RegCloseKey(key);
    Check(found && type == REG_BINARY && value == probe, "the value set does not read back");

    std::string first, second;
    Check(ReadFile(file, first), "the rewritten file is gone");
    ::unlink(aside.c_str());
    Set(probe);
    Check(::access(aside.c_str(), F_OK) != 0, "the store's own file did not parse");
    Check(ReadFile(file, second) && second == first, "the same change wrote other bytes");
    return 0;
}
