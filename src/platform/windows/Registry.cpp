/*
 * Reads and writes registry values in the machine's or the current user's hive. Each call opens
 * its own key and closes it before returning, so no key is held between calls. The typed readers
 * share QueryRegistryValue and then check the stored type, so a missing key, a missing value and a
 * value of another type all come back as nothing. Key paths, names and strings are UTF-8 outside
 * and UTF-16 towards Windows.
 */
#include "platform/Registry.h"

#include <algorithm>

#include <windows.h>

#include "platform/windows/WideText.h"

namespace platform {
namespace {

// Values the program reads are small; anything larger is not one of them.
constexpr DWORD kRegistryMaxValueBytes = 64 * 1024;

HKEY HiveKey(RegistryHive hive) { return hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Closes a key on every path out of a read or a write.
class RegistryKeyHandle {
public:
    RegistryKeyHandle() = default;
    ~RegistryKeyHandle()
    {
        if (m_key) RegCloseKey(m_key);
    }
    // A copy would close the same key a second time.
    RegistryKeyHandle(const RegistryKeyHandle&) = delete;
    RegistryKeyHandle& operator=(const RegistryKeyHandle&) = delete;

    // For reading only: a user without write access can still read, and no key is made.
    bool OpenForReading(RegistryHive hive, const std::string& keyPath)
    {
        const std::wstring path = windows::WideFromUtf8(keyPath);
        return RegOpenKeyExW(HiveKey(hive), path.c_str(), 0, KEY_READ, &m_key) == ERROR_SUCCESS;
    }

    // Opens the key, or makes it together with any missing parents; a key made here outlasts a
    // restart.
    bool CreateForWriting(RegistryHive hive, const std::string& keyPath)
    {
        const std::wstring path = windows::WideFromUtf8(keyPath);
        return RegCreateKeyExW(HiveKey(hive), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                               &m_key, nullptr) == ERROR_SUCCESS;
    }

    HKEY Handle() const { return m_key; }

private:
    // Null until an open succeeds. An object is for one open only, since a second would overwrite
    // this handle without closing it.
    HKEY m_key = nullptr;
};

// The raw bytes and type of value `name`; nothing when it is missing or too large.
std::optional<std::vector<uint8_t>> QueryRegistryValue(RegistryHive hive, const std::string& keyPath,
                                                       const std::string& name, DWORD& type)
{
    RegistryKeyHandle key;
    if (!key.OpenForReading(hive, keyPath)) return std::nullopt;
    const std::wstring valueName = windows::WideFromUtf8(name);
    DWORD bytes = 0;
    // Without a buffer the call gives just the type and size, so the limit is checked before any
    // memory is taken.
    if (RegQueryValueExW(key.Handle(), valueName.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes > kRegistryMaxValueBytes) {
        return std::nullopt;
    }
    std::vector<uint8_t> data(bytes);
    // The value may change between the two calls. One that grew normally fails here, but an empty
    // vector may pass a null pointer, for which the call succeeds and gives only the size; the
    // size test catches that.
    if (RegQueryValueExW(key.Handle(), valueName.c_str(), nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS ||
        bytes > data.size()) {
        return std::nullopt;
    }
    // A value that shrank in between leaves spare bytes at the end, which are cut off.
    data.resize(bytes);
    return data;
}

class WindowsRegistry final : public Registry {
public:
    bool KeyExists(RegistryHive hive, const std::string& keyPath) override
    {
        RegistryKeyHandle key;
        // A key this user may not open for reading counts as missing too.
        return key.OpenForReading(hive, keyPath);
    }

    std::optional<std::string> ReadString(RegistryHive hive, const std::string& keyPath,
                                          const std::string& name) override
    {
        DWORD type = 0;
        const std::optional<std::vector<uint8_t>> data = QueryRegistryValue(hive, keyPath, name, type);
        // An expandable string is returned as stored, with names such as %PATH% left in place.
        if (!data || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
        // A stored string need not end in a null, nor hold a whole number of units.
        std::wstring text(data->size() / sizeof(wchar_t), L'\0');
        // Seven stored bytes make three units, and the odd last byte is left out.
        std::copy_n(data->data(), text.size() * sizeof(wchar_t), reinterpret_cast<uint8_t*>(text.data()));
        // The text ends at its first null, so the closing null and whatever follows it are
        // dropped.
        const size_t end = text.find(L'\0');
        if (end != std::wstring::npos) text.resize(end);
        return windows::Utf8FromWide(text);
    }

    std::optional<uint32_t> ReadDword(RegistryHive hive, const std::string& keyPath, const std::string& name) override
    {
        DWORD type = 0;
        const std::optional<std::vector<uint8_t>> data = QueryRegistryValue(hive, keyPath, name, type);
        if (!data || type != REG_DWORD || data->size() != sizeof(uint32_t)) return std::nullopt;
        const std::vector<uint8_t>& bytes = *data;
        // The registry stores the lowest byte first: 78 56 34 12 becomes 0x12345678.
        return static_cast<uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24));
    }

    std::optional<std::vector<uint8_t>> ReadBinary(RegistryHive hive, const std::string& keyPath,
                                                   const std::string& name) override
    {
        DWORD type = 0;
        std::optional<std::vector<uint8_t>> data = QueryRegistryValue(hive, keyPath, name, type);
        if (!data || type != REG_BINARY) return std::nullopt;
        return data;
    }

    // Values are written in order up to the first failure, and those already written stay. An
    // empty list still creates the key and succeeds.
    bool WriteValues(RegistryHive hive, const std::string& keyPath, const std::vector<RegistryValue>& values) override
    {
        RegistryKeyHandle key;
        if (!key.CreateForWriting(hive, keyPath)) return false;
        for (const RegistryValue& value : values) {
            const std::wstring name = windows::WideFromUtf8(value.name);
            LONG result = ERROR_SUCCESS;
            // Numbers and byte vectors get the types that ReadDword and ReadBinary ask for, so
            // they can be read back, vectors only up to kRegistryMaxValueBytes.
            if (const uint32_t* number = std::get_if<uint32_t>(&value.data)) {
                const DWORD dword = *number;
                result = RegSetValueExW(key.Handle(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                                        sizeof(dword));
            } else {
                const std::vector<uint8_t>& bytes = std::get<std::vector<uint8_t>>(value.data);
                result = RegSetValueExW(key.Handle(), name.c_str(), 0, REG_BINARY, bytes.data(),
                                        static_cast<DWORD>(bytes.size()));
            }
            if (result != ERROR_SUCCESS) return false;
        }
        return true;
    }
};

Registry* g_registryReplacement = nullptr;

} // namespace

Registry& GetRegistry()
{
    static WindowsRegistry system;
    return g_registryReplacement ? *g_registryReplacement : system;
}

// The replacement is not owned: the caller keeps it alive while it is set. Null brings the
// system's registry back.
void SetRegistry(Registry* replacement) { g_registryReplacement = replacement; }

} // namespace platform
