#pragma once
// The one-time import from the program's first version: its options from the registry
// into the settings record, and the state of its no-repeat playlist from "Quorbit.dat"
// into the archive, so that files already shown keep their selection history. The
// start-up runs it once, for a database on disk whose configuration is still empty.
#include <cstdint>
#include <optional>
#include <string>

class Database;
struct Settings;

// The first version's registry key under HKEY_CURRENT_USER.
inline constexpr wchar_t kFirstVersionRegistryKey[] = L"Software\\Tovrane Software\\LumoScrive";

class LS1Importer {
public:
    LS1Importer(Settings* settings, Database* database) : m_settings(settings), m_database(database) {}

    // The whole import; true when anything was imported, which also sets
    // ImportedFromLS1.
    bool Import();

    // Copies the registry values; true when at least one value that counts was read.
    bool ReadRegistry();

    // Reads the state file of the company folder into the archive; true on success.
    bool ReadQuorbitState();

private:
    Settings* m_settings;
    Database* m_database;
};

// A registry number as the registry file holds it: decimal, optionally negative, or
// hexadecimal after "0x"; nothing when the text is no 32-bit number.
std::optional<uint32_t> ParseRegistryNumber(const std::string& text);
