#pragma once
// A registry key opened for reading values, closed when its owner ends.
#include <cstdint>
#include <string>

#include "platform/Registry.h"

class RegistryKey {
public:
    enum State : int32_t { kOpen = 1, kOpenFailed = 2, kClosed = 3 };

    // Opens `keyPath` (backslash-separated) under `hive`.
    RegistryKey(platform::RegistryHive hive, const std::wstring& keyPath);
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Closes an open key; a key that failed to open or is closed stays as it is.
    void Close();

    // Reads the string value `name` whole; false when the key is not open or the value
    // cannot be read, leaving `text` unchanged.
    bool ReadString(const std::wstring& name, std::wstring& text) const;

    // Reads the value "Base Folder".
    bool ReadBaseFolder(std::wstring& text) const { return ReadString(L"Base Folder", text); }

    State GetState() const { return m_state; }

private:
    platform::RegistryHive m_hive;
    std::string m_keyPath;
    State m_state;
};
