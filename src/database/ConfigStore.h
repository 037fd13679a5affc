#pragma once
// Moves the process-wide settings record to and from the database: the configuration
// keys, one row each in a key/value table, and the side tables of recent lists,
// histories, snippets, window placements, shown messages, ROM settings, debugger
// memory tabs, peripheral masks and snapshot customisations. A store is short-lived:
// built for one LoadAll or one SaveAll and destroyed right after.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/KeyedRows.h"
#include "database/LongValues.h"
#include "database/Statement.h"
#include "foundation/Settings.h"

struct SettingKey;

class Connection;

class ConfigStore {
public:
    // The keys go to the table "configuration" for the screensaver (program kind 2) and
    // to "guiconfig" for every other kind. `connection` is not owned and must not be
    // null.
    ConfigStore(Settings& settings, Connection* connection);
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // Reads every key and side table into the record. True when at least one key was
    // found; without a single key the record is reset to its defaults, but for the
    // peripheral masks, snapshot customisations, snippets and memory tabs the file holds.
    bool LoadAll();

    enum class SaveScope {
        Everything,
        // Only the keys and rows the file lacks: the save of a first run, which must not
        // replace what another program wrote meanwhile, nor the rows of the other
        // program kind, which shares the side tables.
        MissingRows,
    };

    // Writes every key and the side tables in one transaction, whole or not at all: the
    // first statement that fails rolls it back (SaveFailure says which). True when it
    // was committed. A store whose load could not read the database writes nothing and
    // answers false, so that defaults never replace settings it failed to read. The
    // marks of what changed are cleared only once the save is committed.
    bool SaveAll(SaveScope scope = SaveScope::Everything);

    // Why the last SaveAll wrote nothing.
    const WriteFailure& SaveFailure() const { return m_saveFailure; }

    // Some read met a database error (busy, failing, corrupt) rather than a missing row.
    bool ReadFailed() const { return m_readFailed; }

    // For each key whose stored value the last load could not read, as it is longer than
    // the store reads (Database::kLongestValue), one sentence that names the key and the
    // value's length: the key took its built-in value (Settings::keysTooLongToRead); and
    // one for each row of a side table passed over for such a value (LongValues.h). The
    // load logs each; a program without a log tells them itself.
    const std::vector<std::string>& TooLongValueNotes() const { return m_tooLongValueNotes; }

    // Reads one key into `out`; false, with `out` untouched, when the key has no row,
    // a text key holds NULL, or the read fails. A NULL number reads as 0.
    bool GetValue(std::string_view key, int32_t& out);
    bool GetValue(std::string_view key, bool& out);
    bool GetValue(std::string_view key, uint16_t& out);
    bool GetValue(std::string_view key, uint64_t& out);
    bool GetValue(std::string_view key, double& out);
    bool GetValue(std::string_view key, std::string& out);
    bool GetValue(std::string_view key, std::wstring& out);

    // Writes one key; true when the row was written.
    bool SetValue(std::string_view key, int32_t value);
    bool SetValue(std::string_view key, bool value);
    bool SetValue(std::string_view key, uint16_t value);
    bool SetValue(std::string_view key, int64_t value);
    bool SetValue(std::string_view key, uint64_t value);
    bool SetValue(std::string_view key, double value);
    bool SetValue(std::string_view key, const std::string& value);
    bool SetValue(std::string_view key, const std::wstring& value);

private:
    template <class Read>
    bool ReadKey(std::string_view key, Read readColumn);
    // The read of `column` (SQL, which may name the row's number as LUMO_ROW_NUMBER) of
    // the row of a key the loads read: the one written last of the rows that repeat it.
    std::string LastRowOfKeySql(const char* column) const;
    template <class T>
    bool WriteKey(std::string_view key, const T& value);

    // Prepares a statement that reads the side table `table`, with the rows or values it
    // passes over (LongValues.h) bound, noting the columns it reads; a failed prepare
    // counts as a read failure.
    std::unique_ptr<Statement> PrepareRead(const char* table, const char* sql);
    // The rows or values of `table` the loads pass over.
    const PassedOver& PassedOverIn(const char* table) const;
    // The writer of one table's rows within the save.
    KeyedRows Rows(const char* table, std::initializer_list<const char*> valueColumns);
    // Runs `change` (clearing a mark) once the save is committed.
    void AfterCommit(std::function<void()> change) { m_afterCommit.push_back(std::move(change)); }
    // Steps through the rows, handing each to `row`; ending on a value too long to read
    // is noted (m_metLongValue), and on anything else but the end of the rows counts as
    // a read failure.
    void ForEachRow(Statement& statement, const std::function<void()>& row);

    void ResetToDefaultsKeepingSharedRows();
    void LoadSideTables();
    // Finds the values too long to read in the columns the side tables' reads read, whose
    // rows, or the values alone, the loads then pass over.
    void FindLongValuesOfReads();
    void LoadKeys();
    void SaveKeys();
    // A key without a row: told at once, or noted while the keys load (m_missingKeys).
    void TellMissingKey(std::string_view key);
    void LogMissingKey(std::string_view key);
    // A row or a failure met: the keys noted so far are told one by one, and so are the
    // next ones.
    void TellMissingKeysOneByOne();
    // The keys loaded: when none had a row and no read failed, one line says that the
    // file holds none yet; otherwise the keys noted are told one by one.
    void TellMissingKeys();
    // The stored value of `key` is longer than the store reads: noted, logged, and left.
    void PassOverTooLongValue(std::string_view key);
    // The length in bytes of the stored value of `key`, read without reading the value;
    // -1 when it cannot be told.
    int64_t StoredValueBytes(std::string_view key);
    // A key whose stored value was too long to read, and whose setting has kept its
    // built-in value since: the save leaves its row alone.
    bool KeepsTooLongValue(const SettingKey& key) const;

    void LoadRecentListsAndHistories();
    void SaveRecentListsAndHistories();
    void LoadRecentList(RecentList& list, int recType, Statement* select);
    void LoadHistory(StringHistory& history, int recType, Statement* select);
    void SaveRecentList(RecentList& list, int recType);
    void SaveHistory(StringHistory& history, int recType);
    void LoadSnippets();
    void NoteSnippetsTooLong();
    void SaveSnippets();

    void LoadWindows();
    void SaveWindows();
    void LoadMessagesShown();
    void SaveMessagesShown();
    void LoadRomSettings();
    void SaveRomSettings();
    void LoadDebuggerMemoryTabs();
    void SaveDebuggerMemoryTabs();
    void LoadPeripheralMasks();
    void SavePeripheralMasks();
    void LoadSnapshotCustoms();
    void SaveSnapshotCustoms();

    Connection* m_connection;
    const char* m_keyTable;
    bool m_anyKeyFound = false;
    bool m_readFailed = false;
    // The statement of the key reads, and the writer of the keys.
    std::unique_ptr<Statement> m_statement;
    std::unique_ptr<KeyedRows> m_keyRows;
    std::vector<std::string> m_tooLongValueNotes;
    // While the keys load, those without a row, until a row or a failure shows that the
    // file holds settings: a file that holds none (a fresh one, or one made in place of a
    // file set aside) is told in one line rather than one a key.
    std::optional<std::vector<std::string>> m_missingKeys;
    // A side table's read met a value too long to read.
    bool m_metLongValue = false;
    // What each side table's reads read, and pass over, by table.
    struct TableReads {
        ColumnsRead columns;
        PassingOver passing = PassingOver::Rows;
    };
    std::map<std::string, TableReads, std::less<>> m_reads;
    std::map<std::string, PassedOver, std::less<>> m_passedOver;
    WriteFailure m_saveFailure;
    KeyedRows::Existing m_existingRows = KeyedRows::Existing::Update;
    std::vector<std::function<void()>> m_afterCommit;
    Settings* m_settings;
};
