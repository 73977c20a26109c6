// The client's settings: one map of names to value strings, stored enciphered as the profile
// string "Settings"/"SecSettings" of the application's registry key. Every change is written at
// once. The main window holds one and forwards its GetSetting/SetSetting/SaveSecureSettings to
// it; the server connection reaches it through codes 6 and 7 of WM_CONNECTION_EVENT, which the
// main window answers with OnWriteSettingEvent and OnReadSettingEvent.
//
// Stored form, before enciphering: for each pair in byte order of the names
//
//   name '#' value '$'
//
// with nothing between pairs and nothing after the last '$'. The format has no escape, so a
// value holding '$' (or a name holding '#' or '$') is kept for this session but left out of
// the stored text; the owner is told once through the unstorable-value notice.
#pragma once

#include "platform/framework/afx.h"

#include <functional>
#include <map>
#include <string>

class CSettingsMap {
public:
    // The fixed settings key of ARACrypt.
    static constexpr const char* kSettingsKey = "Tolvenar";
    static constexpr const char* kSection = "Settings";
    static constexpr const char* kValueName = "SecSettings";

    // Names ordered by plain byte comparison (case-sensitive).
    struct ByteOrder {
        bool operator()(const CString& a, const CString& b) const { return a.str() < b.str(); }
    };
    using Map = std::map<CString, CString, ByteOrder>;

    CSettingsMap() = default;
    CSettingsMap(const CSettingsMap&) = delete;
    CSettingsMap& operator=(const CSettingsMap&) = delete;

    // Reads and deciphers the stored value of the application (AfxGetApp) into the map,
    // replacing what the map held. A missing value gives an empty map.
    void Load();

    // The value of `name`; "" and *pAbsent = TRUE when the name is not in the map.
    CString GetSetting(LPCSTR name, BOOL* pAbsent = nullptr) const;
    // Sets the value (a null value is stored as "") and saves the whole map at once.
    void SetSetting(LPCSTR value, LPCSTR name);
    // Writes the map, enciphered, to the profile.
    void SaveSecureSettings();

    // Code 6 of WM_CONNECTION_EVENT: lParam is a ConnectionWriteSettingStruct.
    void OnWriteSettingEvent(LPARAM lParam);
    // Code 7: lParam is a ConnectionReadSettingStruct; its out field gets a LocalAlloc copy of
    // the value (zero-filled, length + 1 bytes) that the caller frees with LocalFree, or stays
    // NULL when the name is absent.
    void OnReadSettingEvent(LPARAM lParam);

    // Called the first time in this session that a value is set that cannot be stored; the
    // main window tells the user. Not called again for later ones.
    void SetUnstorableNotice(std::function<void(const CString& name)> notice)
    {
        m_unstorableNotice = std::move(notice);
    }
    bool HasUnstorableValue() const { return m_unstorableSeen; }

    const Map& GetMap() const { return m_map; }

    // The plain stored text of a map (pairs that cannot be stored are left out).
    static CString FormatStoredText(const Map& map);
    // Parses a deciphered stored text: pairs up to the last complete one; a later pair of the
    // same name replaces an earlier one.
    static void ParseStoredText(const CString& text, Map& map);
    // Whether a pair survives the stored form unchanged.
    static bool IsStorable(const CString& name, const CString& value);

private:
    Map m_map;
    std::function<void(const CString& name)> m_unstorableNotice;
    bool m_unstorableSeen = false;
};
