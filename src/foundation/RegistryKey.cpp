/*
 * Reads string values of one registry key, converting names to UTF-8 and values back to wide text.
 * Construction only tests that the key exists; the resulting state then gates every read.
 */
#include "foundation/RegistryKey.h"

#include <optional>

#include "foundation/TextEncoding.h"

RegistryKey::RegistryKey(platform::RegistryHive hive, const std::wstring& keyPath)
    : m_hive(hive), m_keyPath(utils::WideToUtf8(keyPath))
{
    m_state = platform::GetRegistry().KeyExists(m_hive, m_keyPath) ? kOpen : kOpenFailed;
}

void RegistryKey::Close()
{
    if (m_state != kOpen) return;
    m_state = kClosed;
    m_keyPath.clear();
}

bool RegistryKey::ReadString(const std::wstring& name, std::wstring& text) const
{
    if (m_state != kOpen) return false;
    const std::optional<std::string> value =
        platform::GetRegistry().ReadString(m_hive, m_keyPath, utils::WideToUtf8(name));
    // Returns before `text` is assigned, so a caller's preset default survives.
    if (!value) return false;
    text = utils::Utf8ToWide(*value);
    return true;
}
