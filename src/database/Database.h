#pragma once
// The program's one SQLite database: a file shared by every run (and by the other
// program kind), or a private in-memory database while the screensaver only draws its
// preview. It owns the connection that every other user borrows, creates or upgrades
// the schema at each open, and moves a file that SQLite reported as corrupt out of the
// way when it closes, so that the next run starts from a fresh file. Every file is
// opened as one from elsewhere, within a bound of time: a file that SQLite says is no
// database, that fails SQLite's structure check, that cannot be checked in time, or
// whose schema holds what could run code or stall the program (FileCheck.h) is moved
// aside the same way as soon as it is opened, before anything reads it, with one log
// line saying why and where it went, and a fresh file takes its place in the same run.
// A moved file is never changed.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/ArchiveEntry.h"
#include "database/Connection.h"
#include "database/Statement.h"

struct QuorbitRecord;

class Database {
public:
    // Values of the mode: a file on disk, or (any other value) a database in memory.
    static constexpr int kModeMemory = 0;
    static constexpr int kModeFile = 1;
    // Slots of the statements the archive prepares once and reuses.
    static constexpr size_t kStatementSlotCount = 11;
    // What SQLite may spend on opening and checking a file before it counts as unusable:
    // far more than a real file needs.
    static constexpr std::chrono::milliseconds kOpeningTimeLimit{5000};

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
    // failing rename a few times before leaving the file where it is. The new path, or
    // an empty one when the file stayed.
    std::wstring RenameCorruptFile();
    // The name RenameCorruptFile would choose now.
    std::wstring CorruptFileTarget() const;
    // When SQLite reported the file corrupt during the run, logs that Close will move it
    // aside and where to; the owner calls it while the log is still open.
    void LogMoveAtClose() const;

    // The statement of `slot`, prepared from `sql` on first use, with its kept codes
    // cleared. Empty when the prepare failed (the code is on the connection). `slot`
    // must be below kStatementSlotCount.
    std::unique_ptr<Statement>& GetCachedStatement(size_t slot, const char* sql);

    Connection& GetConnection() { return m_connection; }
    bool IsOpen() const { return m_open; }
    const std::wstring& Path() const { return m_path; }

    // The snapshot archive (ArchiveScan.cpp). The first call in a run walks the
    // configured folders and brings the archive rows of this program's set up to date
    // with what it found; later calls return at once.
    void EnsureArchiveReady();
    void InitialiseArchive();
    // Collects the accepted files below `folder` into the scratch list.
    void ScanFolder(const std::wstring& folder);
    void AddLiveFile(const std::wstring& path);
    void AttachLive();
    // Makes the rows of the set match the scratch list and detaches it.
    void SyncArchive();

    // Picking from the archive and asking about it (ArchiveSelection.cpp). Each file
    // comes once per cycle of the no-repeat order; a new cycle starts when all came.
    bool SelectNextFile(ArchiveEntry& out, bool mark);
    bool SelectFileByIndex(ArchiveEntry& out, size_t index, bool mark);
    bool MarkSelected(ArchiveEntry& entry);
    void ResetSelections();
    // Append up to `maxCount` entries (0: all) and return how many were appended.
    size_t ListFiles(std::vector<ArchiveEntry>& out, size_t maxCount);
    size_t FindFiles(std::vector<ArchiveEntry>& out, const std::string& query, size_t maxCount);
    int CountArchiveFiles();

    // The first version's playlist state (FirstVersionImport.cpp): one record into the
    // archive, inside transactions of a bounded number of rows; EndImportBatch commits
    // the one still open.
    void ImportArchiveEntry(const QuorbitRecord& record);
    void EndImportBatch();

    int AvailableFiles() const { return m_availableFiles; }
    int AddedFiles() const { return m_addedFiles; }
    int RemovedFiles() const { return m_removedFiles; }
    bool IsArchiveReady() const { return m_archiveReady; }
    uint32_t BatchRows() const { return m_batchRows; }
    int ArchiveCreated() const { return m_archiveCreated; }

    // Replaces the pause between two attempts at renaming a corrupt file; tests use it
    // to count the attempts without waiting.
    void SetRetrySleep(std::function<void(int milliseconds)> sleep) { m_retrySleep = std::move(sleep); }
    // Replaces kOpeningTimeLimit; tests use it to reach the bound without waiting.
    void SetOpeningTimeLimit(std::chrono::milliseconds limit) { m_openingTimeLimit = limit; }

private:
    bool OpenHandle();
    // Right after the open: moves a file that cannot be used aside (see above) and
    // opens a fresh one in its place. False when no usable file is open.
    bool SetAsideUnusableFile();
    bool RunSchemaTransaction();
    // Rows below `folder` survive the next synchronisation: the folder could not be
    // read, so its files cannot be told gone.
    void KeepRowsBelow(const std::wstring& folder);

    int m_mode = kModeMemory;
    int m_availableFiles = 0;
    int m_addedFiles = 0;
    int m_removedFiles = 0;
    bool m_archiveReady = false;
    bool m_open = false;
    bool m_liveAttached = false;
    Connection m_connection;
    std::array<std::unique_ptr<Statement>, kStatementSlotCount> m_statements;
    std::wstring m_path;
    uint32_t m_batchRows = 0;
    int m_archiveCreated = 0;
    int m_archiveSet = 0;
    std::function<void(int milliseconds)> m_retrySleep;
    std::chrono::milliseconds m_openingTimeLimit = kOpeningTimeLimit;
};
