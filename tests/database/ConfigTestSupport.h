#pragma once
// Helpers of the configuration store tests: a database with the schema, in memory or in
// a file, and the value of any keyed field of a settings record as text.
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "database/Connection.h"
#include "database/Database.h"
#include "DatabaseTestSupport.h"
#include "foundation/Settings.h"
#include "foundation/SettingsKeys.h"
#include "foundation/TextEncoding.h"
#include "support/SharedData.h"

namespace lumo::test {

// An in-memory database holding the program's schema.
class SchemaDatabase {
public:
    SchemaDatabase() { m_database.Open(L""); }
    Connection& Get() { return m_database.GetConnection(); }
    Connection* operator->() { return &m_database.GetConnection(); }

private:
    Database m_database;
};

// A database file holding the program's schema, opened as the program opens it, in a
// folder of its own; other connections may open Path() as other programs would.
class FileDatabase {
public:
    FileDatabase()
    {
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide(Path().string()));
    }
    // The file as another tool left it: `reshape` (SQL) run on it once it was made.
    explicit FileDatabase(const char* reshape) : FileDatabase()
    {
        EXPECT_EQ(ExecInTransaction(m_database.GetConnection(), reshape), 0) << reshape;
    }
    std::filesystem::path Path() const { return m_folder / "LumoScrive.sqlite"; }
    // Closes the file and opens it again, as the program's next start does.
    void Reopen()
    {
        m_database.Close();
        m_database.Open(utils::Utf8ToWide(Path().string()));
    }
    Connection& Get() { return m_database.GetConnection(); }
    Connection* operator->() { return &m_database.GetConnection(); }

private:
    TempFolder m_folder;
    Database m_database;
};

inline const SettingKey& FindKey(std::string_view name)
{
    for (const SettingKey& key : SettingKeys()) {
        if (key.name == name) return key;
    }
    throw std::invalid_argument(std::string(name));
}

// The field of `key` in `settings`, as text (numbers in decimal, flags as 0 or 1).
inline std::string FieldText(const Settings& settings, const SettingKey& key)
{
    return std::visit(
        [&settings](const auto& field) {
            const auto& member = settings.*field.member;
            using Member = std::remove_cvref_t<decltype(member)>;
            std::ostringstream text;
            if constexpr (std::is_same_v<Member, std::wstring>) {
                text << utils::WideToUtf8(member);
            } else if constexpr (std::is_same_v<Member, bool>) {
                text << (member ? 1 : 0);
            } else {
                text << member;
            }
            return text.str();
        },
        key.field);
}

} // namespace lumo::test
