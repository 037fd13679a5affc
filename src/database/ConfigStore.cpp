#include "database/ConfigStore.h"

#include <map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Database.h"
#include "database/LongValues.h"
#include "database/Transaction.h"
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
      m_settings(&settings)
{
}

bool ConfigStore::LoadAll()
{
    m_anyKeyFound = false;
    m_readFailed = false;
    m_statement.reset();
    // One read, so that every table is read as one schema and one state of the file.
    Transaction read(*m_connection);
    m_readFailed = !read.IsOpen();
    const LongValueLimit limit(*m_connection);
    m_missingKeys.emplace();
    LoadKeys();
    TellMissingKeys();
    m_passedOver.clear();
    m_reads.clear();
    m_metLongValue = false;
    LoadSideTables();
    // A value too long ended a read: the side tables are read again, without the rows that
    // hold one.
    if (m_metLongValue && !m_readFailed) {
        FindLongValuesOfReads();
        m_metLongValue = false;
        LoadSideTables();
        if (m_metLongValue) m_readFailed = true;
    }
    m_statement.reset();
    if (read.Commit() != SQLITE_OK) m_readFailed = true;
    if (!m_anyKeyFound) ResetToDefaultsKeepingSharedRows();
    return m_anyKeyFound;
}

void ConfigStore::LoadSideTables()
{
    LoadPeripheralMasks();
    LoadSnapshotCustoms();
    LoadRecentListsAndHistories();
    LoadSnippets();
    LoadWindows();
    LoadRomSettings();
    LoadMessagesShown();
    LoadDebuggerMemoryTabs();
}

void ConfigStore::FindLongValuesOfReads()
{
    const size_t before = m_tooLongValueNotes.size();
    for (const auto& [table, reads] : m_reads) {
        PassedOver found = FindLongValues(*m_connection, table, reads.columns, reads.passing, m_tooLongValueNotes);
        if (found.rows != kNoRowPassedOver) m_passedOver[table] = std::move(found);
    }
    for (size_t note = before; note < m_tooLongValueNotes.size(); ++note) {
        GetLogger()->Write(0, "[CSBS] " + m_tooLongValueNotes[note]);
    }
}

const PassedOver& ConfigStore::PassedOverIn(const char* table) const
{
    static const PassedOver none;
    const auto found = m_passedOver.find(table);
    return found == m_passedOver.end() ? none : found->second;
}

// The other program kind keeps its peripheral masks, snapshot customisations, snippets
// and memory tabs in the same tables: a file it wrote keeps them, and this program takes
// them as its own, as it does at every start once its keys are stored. The snippets stay
// marked changed, so that the save fills the rows the file lacks.
void ConfigStore::ResetToDefaultsKeepingSharedRows()
{
    std::map<MachineType, int32_t> masks;
    for (const MachineType model : m_settings->storedPeripheralModels) {
        masks[model] = m_settings->peripheralMasks[model];
    }
    std::vector<SnapshotCustom> customs;
    for (const SnapshotCustom& custom : m_settings->snapshotCustoms) {
        if (m_settings->storedSnapshotCustoms.count(custom.uuid) != 0) customs.push_back(custom);
    }
    std::map<int32_t, DebuggerMemoryTab> tabs;
    for (const int32_t number : m_settings->storedMemoryTabs) tabs[number] = m_settings->memoryTabs[number];
    SnippetSet snippets = m_settings->snippets;
    m_settings->ResetToDefaults();
    m_settings->peripheralMasks = std::move(masks);
    for (SnapshotCustom& custom : customs) m_settings->SetSnapshotCustom(std::move(custom));
    m_settings->memoryTabs = std::move(tabs);
    m_settings->snippets = std::move(snippets);
    m_settings->snippets.changed = true;
}

bool ConfigStore::SaveAll(SaveScope scope)
{
    m_statement.reset();
    m_keyRows.reset();
    m_saveFailure = {};
    m_afterCommit.clear();
    if (m_readFailed) {
        GetLogger()->Write(0, "[CSBS] Configuration not saved: the stored configuration could not be read");
        m_saveFailure = {SQLITE_ERROR, "the stored configuration could not be read"};
        return false;
    }
    // Taking the write lock first makes a save that meets another program's lock fail
    // as a whole, rather than commit what little it wrote.
    Transaction transaction(*m_connection, "BEGIN IMMEDIATE;", &m_saveFailure);
    if (!transaction.IsOpen()) return false;
    m_existingRows = scope == SaveScope::MissingRows ? KeyedRows::Existing::Keep : KeyedRows::Existing::Update;
    SaveKeys();
    SavePeripheralMasks();
    SaveSnapshotCustoms();
    SaveWindows();
    SaveRomSettings();
    SaveMessagesShown();
    SaveDebuggerMemoryTabs();
    SaveSnippets();
    SaveRecentListsAndHistories();
    m_keyRows.reset();
    m_existingRows = KeyedRows::Existing::Update;
    // A save with a failed statement is rolled back as the transaction ends.
    const bool committed = !m_saveFailure && transaction.Commit() == SQLITE_OK;
    if (committed) {
        for (const std::function<void()>& change : m_afterCommit) change();
    }
    m_afterCommit.clear();
    return committed;
}

KeyedRows ConfigStore::Rows(const char* table, std::initializer_list<const char*> valueColumns)
{
    return KeyedRows(*m_connection, table, valueColumns, m_saveFailure, m_existingRows);
}

std::unique_ptr<Statement> ConfigStore::PrepareRead(const char* table, const char* sql)
{
    TableReads& reads = m_reads[table];
    std::unique_ptr<Statement> statement = PrepareNotingColumns(*m_connection, table, sql, reads.columns);
    if (!statement || BindPassedOver(*statement, PassedOverIn(table)) != SQLITE_OK) {
        m_readFailed = true;
        return nullptr;
    }
    if (PassesOverValues(*statement)) reads.passing = PassingOver::Values;
    return statement;
}

void ConfigStore::ForEachRow(Statement& statement, const std::function<void()>& row)
{
    while (statement.Step() == SQLITE_ROW) {
        row();
    }
    if (statement.StepRc() == SQLITE_TOOBIG) {
        m_metLongValue = true;
    } else if (statement.StepRc() != SQLITE_DONE) {
        m_readFailed = true;
    }
}

template <class Read>
bool ConfigStore::ReadKey(std::string_view key, Read readColumn)
{
    // Of rows that repeat a key (a table rebuilt without its UNIQUE, in a file the
    // program may not mend, or one whose rows' numbers no name reaches), the one written
    // last, which the writer updates (KeyedRows.h).
    if (!m_statement) m_statement = m_connection->Prepare(LastRowOfKeySql("cfg_value"));
    if (!m_statement) {
        m_readFailed = true;
        return false;
    }
    bool found = false;
    if (m_statement->Bind(1, key) != SQLITE_OK) {
        m_readFailed = true;
    } else {
        const int step = m_statement->Step();
        if (step != SQLITE_DONE) TellMissingKeysOneByOne();
        if (step == SQLITE_ROW) {
            found = readColumn(m_statement->Handle());
        } else if (step == SQLITE_TOOBIG) {
            PassOverTooLongValue(key);
        } else if (step == SQLITE_DONE) {
            // No row leaves the member at its value.
            TellMissingKey(key);
        } else {
            // A database that could not be read must not be mistaken for a missing setting.
            LogMissingKey(key);
            m_readFailed = true;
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

void ConfigStore::LogMissingKey(std::string_view key)
{
    GetLogger()->Write(0, "[CSBS] Couldn't query config key: " + std::string(key));
}

void ConfigStore::TellMissingKey(std::string_view key)
{
    if (m_missingKeys) {
        m_missingKeys->emplace_back(key);
    } else {
        LogMissingKey(key);
    }
}

void ConfigStore::TellMissingKeysOneByOne()
{
    if (!m_missingKeys) return;
    for (const std::string& key : *m_missingKeys) LogMissingKey(key);
    m_missingKeys.reset();
}

void ConfigStore::TellMissingKeys()
{
    if (m_missingKeys && !m_missingKeys->empty() && !m_readFailed) {
        GetLogger()->Write(0, "[CSBS] No configuration key is stored yet: the built-in settings apply");
        m_missingKeys.reset();
    }
    TellMissingKeysOneByOne();
}

void ConfigStore::PassOverTooLongValue(std::string_view key)
{
    m_settings->keysTooLongToRead.emplace(key);
    const int64_t bytes = StoredValueBytes(key);
    const std::string length = bytes < 0 ? "more than " + std::to_string(Database::kLongestValue) + " bytes"
                                         : std::to_string(bytes) + " bytes, more than the " +
                                               std::to_string(Database::kLongestValue);
    m_tooLongValueNotes.push_back("The setting " + std::string(key) + " holds a value of " + length +
                                  " this program reads: it takes its built-in value, and the stored value stays as "
                                  "it is until the setting is changed");
    GetLogger()->Write(0, "[CSBS] " + m_tooLongValueNotes.back());
}

std::string ConfigStore::LastRowOfKeySql(const char* column) const
{
    const std::string& row = m_connection->RowNumberName(m_keyTable);
    return WithRowNumberName(std::string("SELECT ") + column + " FROM " + m_keyTable +
                                 " " LUMO_IN_ROW_ORDER " WHERE cfg_key=? ORDER BY " LUMO_LATEST_FIRST " LIMIT 1;",
                             row);
}

// Of the row the reads would read, by its number: SQLite tells a value's length without
// reading it only through a handle on the value itself, which a row without a name for
// its number cannot give.
int64_t ConfigStore::StoredValueBytes(std::string_view key)
{
    if (m_connection->RowNumberName(m_keyTable).empty()) return -1;
    const std::unique_ptr<Statement> row = m_connection->Prepare(LastRowOfKeySql(LUMO_ROW_NUMBER));
    if (!row || row->Bind(1, key) != SQLITE_OK || row->Step() != SQLITE_ROW) return -1;
    sqlite3_blob* value = nullptr;
    const int opened = sqlite3_blob_open(m_connection->Handle(), "main", m_keyTable, "cfg_value",
                                         sqlite3_column_int64(row->Handle(), 0), 0, &value);
    const int64_t bytes = opened == SQLITE_OK ? sqlite3_blob_bytes(value) : -1;
    sqlite3_blob_close(value);
    return bytes;
}

template <class T>
bool ConfigStore::WriteKey(std::string_view key, const T& value)
{
    if (!m_keyRows) {
        m_keyRows = std::make_unique<KeyedRows>(*m_connection, m_keyTable, std::initializer_list<const char*>{"cfg_value"},
                                                m_saveFailure, m_existingRows);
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
