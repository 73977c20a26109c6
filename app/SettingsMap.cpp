/*
 * Keeps the program's settings as a name-to-value map stored as one enciphered profile string.
 * Each SetSetting changes the map and rewrites the whole string, via FormatStoredText and the
 * cipher. Load does the reverse: it deciphers the string and parses it with ParseStoredText into a
 * cleared map. Connection events 6 and 7 reach the same map through OnWriteSettingEvent and
 * OnReadSettingEvent.
 */
#include "app/SettingsMap.h"

#include "GUIClasses/ARACrypt.h"
#include "network/ServerConnection.h"

#include <cstring>


bool CSettingsMap::IsStorable(const CString& name, const CString& value)
{
    // A '#' inside a value is allowed, because parsing takes the first '#' after the name and then
    // the next '$'. For example, name "a" with value "x#y" is stored as "a#x#y$" and read back
    // unchanged.
    return name.Find('#') < 0 && name.Find('$') < 0 && value.Find('$') < 0;
}

CString CSettingsMap::FormatStoredText(const Map& map)
{
    CString text;
    for (const auto& [name, value] : map) {
        // Skipped pairs stay in the map for this session; only the stored text leaves them out.
        if (!IsStorable(name, value))
            continue;
        text += name;
        text += '#';
        text += value;
        text += '$';
    }
    return text;
}

void CSettingsMap::ParseStoredText(const CString& text, Map& map)
{
    int pos = 0;
    while (pos < text.GetLength()) {
        // Example: for "a#1$b#2$", the first pass reads a=1 and moves pos to 4, the second reads
        // b=2 and moves pos to 8, and the loop ends.
        int hash = text.Find('#', pos);
        if (hash < 0)
            break;
        int dollar = text.Find('$', hash + 1);
        if (dollar < 0)
            break;  // the last pair is incomplete: only it is lost
        // Assigning rather than inserting lets a later pair of the same name replace an earlier
        // one.
        map[text.Mid(pos, hash - pos)] = text.Mid(hash + 1, dollar - hash - 1);
        pos = dollar + 1;
    }
}

void CSettingsMap::Load()
{
    // The cipher turns no byte into 0, so the enciphered text is a plain profile string.
    CWinApp* app = AfxGetApp();
    // Without an application object the text is empty, so the map ends up empty.
    CString text = app ? app->GetProfileString(kSection, kValueName, "") : CString();
    ARACrypt crypt;
    crypt.TransformString(kSettingsKey, text);
    // The map is cleared first so that names missing from the stored text do not survive a reload.
    m_map.clear();
    ParseStoredText(text, m_map);
}

CString CSettingsMap::GetSetting(LPCSTR name, BOOL* pAbsent) const
{
    auto it = m_map.find(CString(name ? name : ""));
    if (it == m_map.end()) {
        if (pAbsent)
            *pAbsent = TRUE;
        return CString();
    }
    if (pAbsent)
        *pAbsent = FALSE;
    return it->second;
}

void CSettingsMap::SetSetting(LPCSTR value, LPCSTR name)
{
    CString key = name ? name : "";
    CString text = value ? value : "";
    // The notice fires at most once per object; the unstorable pair is still kept in the map.
    if (!IsStorable(key, text) && !m_unstorableSeen) {
        m_unstorableSeen = true;
        if (m_unstorableNotice)
            m_unstorableNotice(key);
    }
    m_map[key] = text;
    // Every set rewrites the entire map, so a run of sets costs one profile write each.
    SaveSecureSettings();
}

void CSettingsMap::SaveSecureSettings()
{
    CString text = FormatStoredText(m_map);
    ARACrypt crypt;
    crypt.TransformString(kSettingsKey, text);
    // A write that fails is not detected: the map in memory stays as set.
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileString(kSection, kValueName, text);
}

void CSettingsMap::OnWriteSettingEvent(LPARAM lParam)
{
    auto* request = reinterpret_cast<ConnectionWriteSettingStruct*>(lParam);
    // A null request or name is ignored; a null value reaches SetSetting and is stored as "".
    if (!request || !request->name)
        return;
    SetSetting(request->value, request->name);
}

void CSettingsMap::OnReadSettingEvent(LPARAM lParam)
{
    auto* request = reinterpret_cast<ConnectionReadSettingStruct*>(lParam);
    if (!request || !request->name)
        return;
    auto it = m_map.find(CString(request->name));
    if (it == m_map.end()) {
        request->out = nullptr;
        return;
    }
    const CString& value = it->second;
    // LPTR zero-fills the block, so the byte after the copied text is the terminator. For example,
    // "abc" gets 4 bytes, 3 are copied and the fourth is 0. A failed allocation leaves out null,
    // the same as an absent name.
    auto* copy = static_cast<char*>(LocalAlloc(LPTR, (size_t)value.GetLength() + 1));
    if (copy)
        std::memcpy(copy, value.str().data(), (size_t)value.GetLength());
    request->out = copy;
}
