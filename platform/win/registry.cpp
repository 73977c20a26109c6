// The registry, kept as the profile store: one per-user file holding the keys of both hives.
//
// File layout (text, one record a line; every name and value is hex-encoded, so any byte
// sequence round-trips exactly):
//
//   VELOR-REGISTRY 1
//   K <hex of the key's full path, e.g. "HKCU\Software\Quillantro\Velor">
//   V <hex of the value name> <type, decimal> <hex of the data>     (belongs to the last K)
//
// Every call reads the file afresh and every change rewrites it whole through a temporary file
// and a rename, so a crash never leaves half a file and another instance sees each change. A
// file that does not parse reads as empty; before it is replaced it is moved aside to
// "<file>.corrupt", so nothing that might still be rescued is overwritten.
//
// Key paths and value names compare with ASCII letters folded, as the system's do.

#include "platform/win/paths.h"
#include "platform/win/winbase.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kHeader = "VELOR-REGISTRY 1";
// Far above what the program stores; a larger file is not ours.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

struct Key {
    std::string path;                     // as created, e.g. "HKCU\Software\Quillantro"
    std::map<std::string, Value> values;  // by folded name
};

// The whole store, keys by folded full path.
typedef std::map<std::string, Key> Store;

struct OpenKey {
    std::string path;  // folded full path
    DWORD access;
};

// The program's global objects use the store while they are constructed, so the open keys
// live in a function-local object that is made on first use.
struct Handles {
    std::mutex mutex;
    std::map<uintptr_t, OpenKey> open;
    uintptr_t next = 0x10000;  // handles are never reused
};

Handles& TheHandles()
{
    static Handles* handles = new Handles;  // never destroyed: keys may close during exit
    return *handles;
}

std::string Fold(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string StoreFile()
{
    if (const char* overridden = std::getenv("VELOR_REGISTRY_FILE"); overridden && *overridden)
        return overridden;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        config = std::string(home) + "/.config";
    }
    return config + "/velor/registry";
}

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool FromHex(const std::string& hex, std::string& out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

std::vector<std::string> SplitSpaces(const std::string& line)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= line.size()) {
        size_t space = line.find(' ', pos);
        if (space == std::string::npos)
            space = line.size();
        parts.push_back(line.substr(pos, space - pos));
        pos = space + 1;
    }
    return parts;
}

bool IsHiveRoot(const std::string& folded)
{
    return folded == "hkcu" || folded == "hklm" || folded == "hkcr";
}

// Parses the file's text. Returns false when it is not a store file of ours.
bool Parse(const std::string& text, Store& store)
{
    store.clear();
    if (text.empty())
        return true;  // an empty file holds no keys
    size_t pos = 0;
    bool first = true;
    Key* current = nullptr;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return false;  // every record ends with a line feed; a cut file is not trusted
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != kHeader)
                return false;
            first = false;
            continue;
        }
        std::vector<std::string> parts = SplitSpaces(line);
        if (parts.size() == 2 && parts[0] == "K") {
            std::string path;
            if (!FromHex(parts[1], path) || path.empty())
                return false;
            std::string folded = Fold(path);
            std::string hive = folded.substr(0, folded.find('\\'));
            if (!IsHiveRoot(hive))
                return false;
            Key& key = store[folded];
            key.path = path;
            current = &key;
        } else if (parts.size() == 4 && parts[0] == "V" && current) {
            Value v;
            if (!FromHex(parts[1], v.name) || !FromHex(parts[3], v.data))
                return false;
            char* stop = nullptr;
            errno = 0;
            unsigned long type = std::strtoul(parts[2].c_str(), &stop, 10);
            if (parts[2].empty() || *stop != '\0' || errno != 0 || type > 0xFFFFFFFFul)
                return false;
            v.type = static_cast<DWORD>(type);
            current->values[Fold(v.name)] = std::move(v);
        } else {
            return false;
        }
    }
    return !first;
}

enum class LoadResult { kMissing, kLoaded, kCorrupt, kUnreadable };

LoadResult Load(const std::string& file, Store& store)
{
    store.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LoadResult::kMissing : LoadResult::kUnreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return LoadResult::kCorrupt;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return LoadResult::kUnreadable;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > static_cast<size_t>(kMaxFileBytes)) {
            ::close(fd);
            return LoadResult::kCorrupt;
        }
    }
    ::close(fd);
    if (!Parse(text, store)) {
        store.clear();
        return LoadResult::kCorrupt;
    }
    return LoadResult::kLoaded;
}

void MakeParents(const std::string& file)
{
    for (size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
        ::mkdir(file.substr(0, slash).c_str(), 0700);
    }
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the store whole: a temporary file beside the real one, synced, then renamed over it.
LONG Save(const std::string& file, const Store& store)
{
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [folded, key] : store) {
        text += "K " + ToHex(key.path) + "\n";
        for (const auto& [vname, v] : key.values)
            text += "V " + ToHex(v.name) + " " + std::to_string(v.type) + " " + ToHex(v.data) + "\n";
    }
    MakeParents(file);
    static unsigned counter = 0;
    std::string temp = file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return static_cast<LONG>(velor::platform::WinErrorFromErrno(errno, temp));
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return static_cast<LONG>(velor::platform::WinErrorFromErrno(err, temp));
    }
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return static_cast<LONG>(velor::platform::WinErrorFromErrno(err, file));
    }
    return ERROR_SUCCESS;
}

// Loads the store for a change. A corrupt file is moved aside first (with a message on standard
// error), so that the rewrite does not destroy it; an unreadable one refuses the change.
LONG LoadForChange(const std::string& file, Store& store)
{
    switch (Load(file, store)) {
    case LoadResult::kMissing:
    case LoadResult::kLoaded:
        return ERROR_SUCCESS;
    case LoadResult::kCorrupt: {
        std::string aside = file + ".corrupt";
        std::fprintf(stderr, "velor: the profile store %s is damaged; it was moved to %s and "
                             "starts empty\n", file.c_str(), aside.c_str());
        if (::rename(file.c_str(), aside.c_str()) != 0)
            return static_cast<LONG>(velor::platform::WinErrorFromErrno(errno, file));
        store.clear();
        return ERROR_SUCCESS;
    }
    case LoadResult::kUnreadable:
        break;
    }
    return ERROR_ACCESS_DENIED;
}

const char* HiveName(HKEY key)
{
    if (key == HKEY_CURRENT_USER)
        return "HKCU";
    if (key == HKEY_LOCAL_MACHINE)
        return "HKLM";
    if (key == HKEY_CLASSES_ROOT)
        return "HKCR";
    return nullptr;
}

// Resolves a handle to the folded full path of its key and the access it was opened with.
bool Resolve(HKEY key, std::string& folded, DWORD& access)
{
    if (const char* hive = HiveName(key)) {
        folded = Fold(hive);
        access = KEY_ALL_ACCESS;
        return true;
    }
    auto it = TheHandles().open.find(reinterpret_cast<uintptr_t>(key));
    if (it == TheHandles().open.end())
        return false;
    folded = it->second.path;
    access = it->second.access;
    return true;
}

// Splits a subkey path on '\', dropping empty parts.
std::vector<std::string> Components(LPCSTR subKey)
{
    std::vector<std::string> parts;
    if (!subKey)
        return parts;
    std::string current;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
            if (*p == '\0')
                break;
        } else {
            current += *p;
        }
    }
    return parts;
}

bool KeyExists(const Store& store, const std::string& folded)
{
    return IsHiveRoot(folded) || store.count(folded) != 0;
}

// The key's record, or null when the key is a hive root with no record yet (or is gone).
const Key* FindKey(const Store& store, const std::string& folded)
{
    auto it = store.find(folded);
    return it == store.end() ? nullptr : &it->second;
}

std::string OriginalPath(const Store& store, const std::string& folded)
{
    if (const Key* key = FindKey(store, folded))
        return key->path;
    if (folded == "hkcu")
        return "HKCU";
    if (folded == "hklm")
        return "HKLM";
    return "HKCR";
}

HKEY NewHandle(const std::string& folded, DWORD access)
{
    uintptr_t id = TheHandles().next++;
    TheHandles().open[id] = OpenKey{folded, access};
    return reinterpret_cast<HKEY>(id);
}

}  // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*className*/,
                     DWORD /*options*/, DWORD access, void* /*security*/, HKEY* result,
                     LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> lock(TheHandles().mutex);
    std::string base;
    DWORD baseAccess = 0;
    if (!Resolve(key, base, baseAccess))
        return ERROR_INVALID_HANDLE;
    std::string file = StoreFile();
    Store store;
    LONG rc = LoadForChange(file, store);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!KeyExists(store, base))
        return velor::platform::kErrorKeyDeleted;
    std::string path = OriginalPath(store, base);
    std::string folded = base;
    bool created = false;
    for (const std::string& part : Components(subKey)) {
        path += "\\" + part;
        folded += "\\" + Fold(part);
        auto it = store.find(folded);
        if (it == store.end()) {
            store[folded].path = path;
            created = true;
        } else {
            path = it->second.path;
        }
    }
    if (created) {
        rc = Save(file, store);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(folded, access);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, DWORD access, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> lock(TheHandles().mutex);
    std::string folded;
    DWORD baseAccess = 0;
    if (!Resolve(key, folded, baseAccess))
        return ERROR_INVALID_HANDLE;
    Store store;
    Load(StoreFile(), store);
    for (const std::string& part : Components(subKey))
        folded += "\\" + Fold(part);
    if (!KeyExists(store, folded))
        return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(folded, access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (HiveName(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(TheHandles().mutex);
    return TheHandles().open.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(TheHandles().mutex);
    std::string folded;
    DWORD access = 0;
    if (!Resolve(key, folded, access))
        return ERROR_INVALID_HANDLE;
    Store store;
    Load(StoreFile(), store);
    if (!KeyExists(store, folded))
        return velor::platform::kErrorKeyDeleted;
    const Key* k = FindKey(store, folded);
    if (!k)
        return ERROR_FILE_NOT_FOUND;
    auto it = k->values.find(Fold(valueName ? valueName : ""));
    if (it == k->values.end())
        return ERROR_FILE_NOT_FOUND;
    const Value& v = it->second;
    if (type)
        *type = v.type;
    DWORD needed = static_cast<DWORD>(v.data.size());
    if (!data) {
        if (dataSize)
            *dataSize = needed;
        return ERROR_SUCCESS;
    }
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (needed)
        std::memcpy(data, v.data.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

namespace {
// The start of every change of a key's values (the handles' lock held): the key's folded path,
// the store file and its content, or the error that stops the change.
LONG OpenForChange(HKEY key, std::string& folded, std::string& file, Store& store)
{
    DWORD access = 0;
    if (!Resolve(key, folded, access))
        return ERROR_INVALID_HANDLE;
    if ((access & KEY_SET_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    file = StoreFile();
    return LoadForChange(file, store);
}
}  // namespace

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize)
{
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(TheHandles().mutex);
    std::string folded;
    std::string file;
    Store store;
    if (LONG rc = OpenForChange(key, folded, file, store); rc != ERROR_SUCCESS)
        return rc;
    if (!KeyExists(store, folded))
        return velor::platform::kErrorKeyDeleted;
    // The path is taken before operator[] may make the record, or a hive root's first value
    // would get an empty path and make the whole file unreadable.
    const std::string path = OriginalPath(store, folded);
    Key& k = store[folded];
    if (k.path.empty())
        k.path = path;
    Value v;
    v.name = valueName ? valueName : "";
    v.type = type;
    v.data.assign(reinterpret_cast<const char*>(data), dataSize);
    k.values[Fold(v.name)] = std::move(v);
    return Save(file, store);
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    std::lock_guard<std::mutex> lock(TheHandles().mutex);
    std::string folded;
    std::string file;
    Store store;
    if (LONG rc = OpenForChange(key, folded, file, store); rc != ERROR_SUCCESS)
        return rc;
    auto it = store.find(folded);
    if (it == store.end() || it->second.values.erase(Fold(valueName ? valueName : "")) == 0)
        return ERROR_FILE_NOT_FOUND;
    return Save(file, store);
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    std::lock_guard<std::mutex> lock(TheHandles().mutex);
    std::string folded;
    DWORD access = 0;
    if (!Resolve(key, folded, access))
        return ERROR_INVALID_HANDLE;
    for (const std::string& part : Components(subKey))
        folded += "\\" + Fold(part);
    if (IsHiveRoot(folded))
        return ERROR_ACCESS_DENIED;
    std::string file = StoreFile();
    Store store;
    LONG rc = LoadForChange(file, store);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (store.find(folded) == store.end())
        return ERROR_FILE_NOT_FOUND;
    // As on the system, a key with subkeys is not deleted.
    std::string childPrefix = folded + "\\";
    auto next = store.lower_bound(childPrefix);
    if (next != store.end() && next->first.compare(0, childPrefix.size(), childPrefix) == 0)
        return ERROR_ACCESS_DENIED;
    store.erase(folded);
    return Save(file, store);
}
