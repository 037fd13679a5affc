#pragma once
// The program's one SQLite database: a file shared by every run (and by the other
// program kind), or a private in-memory database while the screensaver only draws its
// preview. It owns the connection that every other user borrows, creates or upgrades
// the schema at each open, and moves a file that SQLite reported as corrupt out of the
// way when it closes, so that the next run starts from a fresh file.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "database/Connection.h"
#include "database/Statement.h"

class Database {
public:
    // Values of the mode: a file on disk, or (any other value) a database in memory.
    static constexpr int kModeMemory = 0;
    static constexpr int kModeFile = 1;
    // Slots of the statements the archive prepares once and reuses.
    static constexpr size_t kStatementSlotCount = 11;

    Database() = default;
    ~Database() { Close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Set by the owner before Open.
    void SetMode(int mode) { m_mode = mode; }
    int Mode() const { return m_mode; }
    void SetArchiveSet(int archiveSet) { m_archiveSet = archiveSet; }
    int ArchiveSet() const { return m_archiveSet; }

    // Closes a previous connection and opens the database (the file at `path` in file
    // mode), creating or upgrading its schema. The database counts as open whenever a
    // handle was obtained, even when the schema could not be created: later calls then
    // fail one by one and their users behave as with an empty database.
    void Open(const std::wstring& path);

    // Finalizes the cached statements and closes the handle; a file found corrupt is
    // then moved aside. Does nothing when not open.
    void Close();

    // Opens the connection and creates the schema in one transaction, which is rolled
    // back when a statement fails. False when any step failed.
    bool CreateSchema();

    // Brings a file to the current schema version (file mode, right after the open).
    void UpgradeSchema();

    // Renames the file to the first free "<path>_corrupted_<n>.sqlite", retrying a
    // failing rename a few times before leaving the file where it is.
    void RenameCorruptFile();

    // The statement of `slot`, prepared from `sql` on first use, with its kept codes
    // cleared. Empty when the prepare failed (the code is on the connection). `slot`
    // must be below kStatementSlotCount.
    std::unique_ptr<Statement>& GetCachedStatement(size_t slot, const char* sql);

    Connection& GetConnection() { return m_connection; }
    bool IsOpen() const { return m_open; }
    const std::wstring& Path() const { return m_path; }

    // Replaces the pause between two attempts at renaming a corrupt file; tests use it
    // to count the attempts without waiting.
    void SetRetrySleep(std::function<void(int milliseconds)> sleep) { m_retrySleep = std::move(sleep); }

private:
    bool OpenHandle();
    bool RunSchemaTransaction();

    int m_mode = kModeMemory;
    bool m_open = false;
    Connection m_connection;
    std::array<std::unique_ptr<Statement>, kStatementSlotCount> m_statements;
    std::wstring m_path;
    int m_archiveSet = 0;
    std::function<void(int milliseconds)> m_retrySleep;
};
