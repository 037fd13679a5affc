#pragma once
// The registry. On Linux it is a key/value text file in the company folder under the
// roaming application-data folder (see linux/Registry.cpp). A read opens its key for
// reading only and never creates it, so reading works for a user without write access
// and leaves no empty keys behind; only a write creates a key.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// A value to write: a 32-bit number or binary bytes.
struct RegistryValue {
    std::string name;
    std::variant<uint32_t, std::vector<uint8_t>> data;
};

class Registry {
public:
    virtual ~Registry() = default;
    // The key `keyPath` (backslash-separated, UTF-8) exists under `hive`.
    virtual bool KeyExists(RegistryHive hive, const std::string& keyPath) = 0;
    // The string value `name` of that key as UTF-8; nothing when key or value is missing.
    virtual std::optional<std::string> ReadString(RegistryHive hive, const std::string& keyPath,
                                                  const std::string& name) = 0;
    // The 32-bit value `name` of that key; nothing when key or value is missing or the
    // value is not a 32-bit number.
    virtual std::optional<uint32_t> ReadDword(RegistryHive hive, const std::string& keyPath,
                                              const std::string& name) = 0;
    // The binary value `name` of that key; nothing when key or value is missing or the
    // value is not binary.
    virtual std::optional<std::vector<uint8_t>> ReadBinary(RegistryHive hive, const std::string& keyPath,
                                                           const std::string& name) = 0;
    // Writes `values` into the key, creating it when it does not exist; false when the
    // key cannot be opened or created, or a value cannot be written.
    virtual bool WriteValues(RegistryHive hive, const std::string& keyPath,
                             const std::vector<RegistryValue>& values) = 0;
};

// The registry in use: the operating system's unless a replacement is installed.
Registry& GetRegistry();
// Installs a replacement (tests install fakes); null puts the operating system's back.
void SetRegistry(Registry* replacement);

} // namespace platform
