#include "database/ConfigStore.h"

#include <sqlite3.h>

#include "database/Connection.h"
#include "foundation/Logger.h"

namespace {

const char* KeyTable(const Settings& settings)
{
    return settings.programKind == kScreensaverProgramKind ? "configuration" : "guiconfig";
}

} // namespace

ConfigStore::ConfigStore(Settings& settings, Connection* connection)
    : m_connection(connection),
      m_keyTable(KeyTable(settings)),
      m_selectSql(std::string("SELECT cfg_value FROM ") + m_keyTable + " WHERE cfg_key=?;"),
      m_settings(&settings)
{
}

bool ConfigStore::LoadAll()
{
    m_anyKeyFound = false;
    m_readFailed = false;
    m_statement.reset();
    LoadKeys();
    LoadPeripheralMasks();
    LoadSnapshotCustoms();
    LoadRecentListsAndHistories();
    LoadSnippets();
    LoadWindows();
    LoadRomSettings();
    LoadMessagesShown();
    LoadDebuggerMemoryTabs();
    m_statement.reset();
    if (!m_anyKeyFound) m_settings->ResetToDefaults();
    return m_anyKeyFound;
}

bool ConfigStore::SaveAll()
{
    m_statement.reset();
    if (m_readFailed) {
        GetLogger()->Write(0, "[CSBS] Configuration not saved: the stored configuration could not be read");
        return false;
    }
    // Taking the write lock first makes a save that meets another program's lock fail
    // as a whole, rather than commit what little it wrote.
    if (m_connection->Exec("BEGIN IMMEDIATE;") != SQLITE_OK) return false;
    SaveKeys();
    SavePeripheralMasks();
    SaveSnapshotCustoms();
    SaveWindows();
    SaveRomSettings();
    SaveMessagesShown();
    SaveDebuggerMemoryTabs();
    SaveSnippets();
    SaveRecentListsAndHistories();
    m_connection->Exec("COMMIT;");
    m_keyRows.reset();
    return m_connection->LastRc() == SQLITE_OK;
}

std::unique_ptr<Statement> ConfigStore::PrepareRead(const char* sql)
{
    std::unique_ptr<Statement> statement = m_connection->Prepare(sql);
    if (!statement) m_readFailed = true;
    return statement;
}

void ConfigStore::ForEachRow(Statement& statement, const std::function<void()>& row)
{
    while (statement.Step() == SQLITE_ROW) {
        row();
    }
    if (statement.StepRc() != SQLITE_DONE) m_readFailed = true;
}

template <class Read>
bool ConfigStore::ReadKey(std::string_view key, Read readColumn)
{
    if (!m_statement) m_statement = m_connection->Prepare(m_selectSql);
    if (!m_statement) {
        m_readFailed = true;
        return false;
    }
    bool found = false;
    if (m_statement->Bind(1, key) != SQLITE_OK) {
        m_readFailed = true;
    } else {
        const int step = m_statement->Step();
        if (step == SQLITE_ROW) {
            found = readColumn(m_statement->Handle());
        } else {
            GetLogger()->Write(0, "[CSBS] Couldn't query config key: " + std::string(key));
            // No row leaves the member at its value; anything else is a database that
            // could not be read, which must not be mistaken for a missing setting.
            if (step != SQLITE_DONE) m_readFailed = true;
        }
    }
    m_statement->Reset();
    if (found) m_anyKeyFound = true;
    return found;
}

bool ConfigStore::GetValue(std::string_view key, int32_t& out)
{
    return ReadKey(key, [&out](sqlite3_stmt* row) {
        out = sqlite3_column_int(row, 0);
        return true;
    });
}

bool ConfigStore::GetValue(std::string_view key, bool& out)
{
    return ReadKey(key, [&out](sqlite3_stmt* row) {
        out = sqlite3_column_int(row, 0) != 0;
        return true;
    });
}

bool ConfigStore::GetValue(std::string_view key, uint16_t& out)
{
    return ReadKey(key, [&out](sqlite3_stmt* row) {
        out = static_cast<uint16_t>(sqlite3_column_int(row, 0));
        return true;
    });
}

bool ConfigStore::GetValue(std::string_view key, uint64_t& out)
{
    return ReadKey(key, [&out](sqlite3_stmt* row) {
        out = static_cast<uint64_t>(sqlite3_column_int64(row, 0));
        return true;
    });
}

bool ConfigStore::GetValue(std::string_view key, double& out)
{
    return ReadKey(key, [&out](sqlite3_stmt* row) {
        out = sqlite3_column_double(row, 0);
        return true;
    });
}

bool ConfigStore::GetValue(std::string_view key, std::string& out)
{
    return ReadKey(key, [this, &out](sqlite3_stmt*) { return m_statement->GetColumns(0, out); });
}

bool ConfigStore::GetValue(std::string_view key, std::wstring& out)
{
    return ReadKey(key, [this, &out](sqlite3_stmt*) { return m_statement->GetColumns(0, out); });
}

template <class T>
bool ConfigStore::WriteKey(std::string_view key, const T& value)
{
    // A failed prepare is tried again at the next key.
    if (!m_keyRows || !m_keyRows->Ready()) {
        m_keyRows = std::make_unique<KeyedRows>(*m_connection, m_keyTable, std::initializer_list{"cfg_key", "cfg_value"}, 1);
    }
    return m_keyRows->Write(key, value);
}

bool ConfigStore::SetValue(std::string_view key, int32_t value) { return WriteKey(key, static_cast<int64_t>(value)); }
bool ConfigStore::SetValue(std::string_view key, bool value) { return WriteKey(key, value); }
bool ConfigStore::SetValue(std::string_view key, uint16_t value) { return WriteKey(key, value); }
bool ConfigStore::SetValue(std::string_view key, int64_t value) { return WriteKey(key, value); }
bool ConfigStore::SetValue(std::string_view key, uint64_t value) { return WriteKey(key, value); }
bool ConfigStore::SetValue(std::string_view key, double value) { return WriteKey(key, value); }
bool ConfigStore::SetValue(std::string_view key, const std::string& value) { return WriteKey(key, value); }
bool ConfigStore::SetValue(std::string_view key, const std::wstring& value) { return WriteKey(key, value); }
