#pragma once
// One SQLite database handle with the result code of the last open, exec or prepare
// made through it, and a flag that remembers that SQLite once reported the database as
// corrupt. The database object owns it and opens and closes it; every other user works
// through a non-owning pointer. A script's thread may use it besides the thread that
// opened it (the saver's): one thread at a time holds it (ThreadHold.h), and the opener
// never waits for the other.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "database/SchemaGuard.h"
#include "database/Statement.h"
#include "database/StatementBound.h"
#include "database/ThreadHold.h"
#include "database/filecheck/RowNumberNames.h"

struct sqlite3;
struct sqlite3_stmt;

// Another program holds the file: a later attempt may succeed.
bool IsLockCode(int code);

class Connection {
public:
    Connection() : m_schemaGuard(m_hold) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Closes a handle still held, clears the corrupt flag and opens (creating when
    // missing, unless `readOnly`) the database at `utf8Path`, or a private in-memory one
    // for ":memory:". `readOnly` keeps the file from every write, but not what the
    // connection attaches nor its temporary tables. SQLite may hand out a handle even when
    // the open fails; it is kept, and later calls on it fail and record their codes. True
    // when the open succeeded. Before any statement, the handle's triggers and views are
    // switched off (TriggersAndViewsOff).
    bool Open(const std::string& utf8Path, bool readOnly = false);
    // Closes a handle still held and opens in its place a private temporary database of
    // SQLite's (in the system's temporary folder, gone with the handle) into which it
    // copies the file at `utf8Path`, read as immutable: SQLite reads the file alone,
    // without a write-ahead log or its index beside it, and makes, locks and writes
    // nothing there. Nor does it see what another program writes meanwhile: the caller
    // looks whether the file changed while it was copied. The copy goes some pages at a
    // time, and stops with SQLITE_INTERRUPT (LastRc) where the owner says to stop
    // waiting. True when the whole file was copied; the handle is then set as Open sets
    // it.
    bool OpenCopyOf(const std::string& utf8Path);
    // The folder in which SQLite keeps the pages of the last copy (OpenCopyOf) that its
    // cache does not hold, as the file system (VFS) of the opens names it: the system's
    // temporary folder, unless the program named another (on Linux the first of
    // SQLITE_TMPDIR, TMPDIR, /var/tmp, /usr/tmp and /tmp this user may write). Empty when
    // it did not say.
    const std::string& CopyFolder() const { return m_copyFolder; }
    // The folder in which SQLite makes the temporary files of the open file's statements
    // (their journals, their sorts), as its file system names it; empty when it does not
    // say or no file is open.
    std::string TemporaryFolder() const;
    // From now on, until the handle closes, the statements that would change the main
    // database (not the temporary tables, nor what the connection attaches) are refused as
    // they are prepared, as they fail on a file opened read-only: its rows, its schema,
    // and the pragmas that write its file (user_version=, journal_mode=, page_size=,
    // incremental_vacuum...). So are those that would write a file of their own: an
    // attach of anything but a database in memory, and a VACUUM, with or without INTO, as
    // it starts to run. The owner calls it on a copy (OpenCopyOf) once it judged it, where
    // nothing they wrote would be kept and the run writes no file.
    void KeepMainUnchanged() { m_mainKeptUnchanged = true; }
    // Names the SQLite file system (VFS) that the next opens go through; empty, as at
    // construction, names SQLite's default. Tests use it to make writes fail.
    void SetVfs(std::string name) { m_vfs = std::move(name); }
    // Whether the open's switch took: the triggers and views of the file never run on
    // this connection. The program's statements need neither, and another tool's triggers
    // may cost any time, memory or disk at each of its writes.
    bool TriggersAndViewsOff() const { return m_triggersAndViewsOff; }

    // Closes the handle. Statements still alive keep the database until they are
    // finalized.
    void Close();
    // Opens the file of the last Open anew in place of the handle, outside any
    // transaction: SQLite keeps a side file it could open only for reading so for the
    // handle's life, and fails every write through it. Every statement of the old handle
    // is finalized with it, so that nothing keeps what it opened; each Statement prepares
    // its own again at its next use (Statement.h). The guard and the bound go on with the
    // new handle as they were, and so do the names of the rows' numbers, the waits and
    // the file system; what the owner set on the handle itself it sets again. Only onto
    // the file the handle has open: the new handle makes no file, and takes the old one's
    // place only when the path named the old one's file before and after it opened.
    // Otherwise false, with the code in LastRc (SQLITE_CANTOPEN where the file left its
    // path, or none is there), and the old handle goes on as it was.
    bool Reopen();
    // How many times Reopen replaced the handle, counted where a statement may read it
    // after the connection ended.
    using ReopenCount = std::shared_ptr<const std::atomic<int>>;
    ReopenCount Reopens() const { return m_reopens; }
    // The pages SQLite wrote through the handle since it opened, by its cache's count: what
    // the program's own writes are charged by (WriteGate.h); 0 without a handle.
    int64_t PagesWritten() const;
    // The pages SQLite's statements asked its cache for since the handle opened: every
    // page a statement changes it asks for first, though most it asks for it only reads;
    // 0 without a handle.
    int64_t PagesAskedFor() const;
    // Whether SQLite answered, since the handle opened, that it may not write the file
    // (SQLITE_READONLY): on a handle that opened it for writing, a side file it holds
    // only for reading.
    bool MetReadOnly() const { return m_metReadOnly; }
    // Closes the handle without writing the file's write-ahead log into it first, so that
    // the file and its log stay as they were found.
    void CloseAsFound();

    // Prepares the first statement of `sql`. Empty without a handle (LastRc untouched)
    // or when SQLite refuses the text; otherwise a statement, whose handle is null when
    // the text held only blanks or comments.
    std::unique_ptr<Statement> Prepare(const std::string& sql);
    std::unique_ptr<Statement> Prepare(const char* sql);

    // Runs `sql` once, discarding any rows; 12 without a handle.
    int Exec(const char* sql);

    // Takes the connection for the calling thread (ThreadHold.h) and begins a transaction
    // with `begin` ("BEGIN;", "BEGIN IMMEDIATE;") that the schema guard admits; a
    // transaction it does not admit is rolled back at once. SQLITE_OK, or the code of the
    // failure: SQLITE_BUSY when another thread holds the connection and the caller may not
    // wait. Transaction (Transaction.h) is the way to use it.
    int Begin(const char* begin, SchemaGuard::Judging judging = SchemaGuard::Judging::Now);
    // Ends what Begin began, and gives the connection back with it. A rollback leaves
    // LastRc the code of the failure that led to it. Neither is made when SQLite already
    // ended the transaction on its own (a statement interrupted, a full disk, an I/O
    // error), as it would only be refused: the commit then fails with
    // SQLITE_ABORT_ROLLBACK, as the work was undone.
    int Commit();
    void RollBack();

    // A transaction is open (SQLite is out of its autocommit mode), whichever thread holds it.
    bool InTransaction() const;
    // A transaction of the calling thread's is open.
    bool InTransactionHere() const { return m_hold.HeldHere() && InTransaction(); }

    // Holds the connection for the calling thread, waiting while another holds it; the
    // thread that opened the connection never waits, and gives up. Each hold taken is
    // given back once; ConnectionHold (below) does both.
    bool TakeHold(ThreadHold::Taking taking = ThreadHold::Taking::Waiting);
    void GiveHold() { m_hold.Give(); }
    bool HeldHere() const { return m_hold.HeldHere(); }
    // How many threads wait to hold it now.
    int HoldWaiters() const { return m_hold.Waiters(); }

    // The guard of the main schema (SchemaGuard.h), armed by the connection's owner once
    // it judged the file; unarmed, every statement may run.
    SchemaGuard& Guard() { return m_schemaGuard; }
    const SchemaGuard& Guard() const { return m_schemaGuard; }
    // The bound on each statement of the saver's thread (StatementBound.h), armed by the
    // connection's owner once the saver runs.
    StatementBound& Bound() { return m_statementBound; }
    const StatementBound& Bound() const { return m_statementBound; }
    // A schema was refused, or a statement passed its bound: every statement fails with
    // SQLITE_SCHEMA from now on.
    bool RefusesStatements() const
    {
        return m_schemaGuard.HasRefused() || m_statementBound.HasPassed() != StatementBound::Passed::None;
    }
    // A statement is about to be stepped, or run by Exec.
    void StartStatement() { m_statementBound.Start(); }
    // Gives SQLite the connection's authorizer (the schema guard's, which also tells the
    // columns a statement reads while it is prepared), as the connection opens; a caller
    // that set another (a test) puts it back so.
    void RestoreAuthorizer();
    // While set, each column of the main schema that a statement the calling thread
    // prepares reads is handed to `noteRead` with its table, as SQLite tells the
    // authorizer of it; the statements of other threads are not told.
    using ColumnReadNote = std::function<void(const char* table, const char* column)>;
    static void SetColumnReadNote(ColumnReadNote noteRead);

    // The name the statements give the rows' numbers of each of the program's tables, as
    // the owner's last judgment of the file's schema chose them (RowNumberNames.h); set
    // by the thread that holds the connection, and read by it: a statement that names a
    // row's number is built with RowNumberName, inside the transaction whose schema it
    // runs on. Each open begins with SQLite's rowid for every table.
    void SetRowNumberNames(RowNumberNames names) { m_rowNumbers = std::move(names); }
    const std::string& RowNumberName(std::string_view table) const { return m_rowNumbers.Of(table); }
    const RowNumberNames& RowNumberNamesInUse() const { return m_rowNumbers; }

    // Runs a query once and reads the first column of its first row into `out`; false,
    // with `out` untouched, when no row came.
    bool QueryInt(const std::string& sql, int& out);

    // Consulted before each short wait for a lock another program holds; true gives the
    // wait up at once, and the call that waited fails with SQLITE_BUSY. Without it, or
    // while it says false, a call waits for the lock up to the wait limit in all.
    void SetStopWaiting(std::function<bool()> stopWaiting) { m_stopWaiting = std::move(stopWaiting); }
    bool ShouldStopWaiting() const { return m_stopWaiting && m_stopWaiting(); }

    // How long one call waits in all for a lock another program holds; zero tries once.
    // The saver's own thread may not wait beyond a frame once it runs: it tries once and
    // comes back on a later frame.
    static constexpr std::chrono::milliseconds kDefaultBusyWaitLimit{10000};
    void SetBusyWaitLimit(std::chrono::milliseconds limit) { m_busyWaitLimitMilliseconds = static_cast<int>(limit.count()); }
    int BusyWaitLimitMilliseconds() const { return m_busyWaitLimitMilliseconds; }

    // Marks the file damaged when `code`, from any call on it, is code 11 (a statement's
    // step meets it where it reads a page), and the bound passed when it is SQLite's
    // refusal to make a value for a statement of the bounded thread.
    void NoteCode(int code);
    // While set by the thread that holds the connection, SQLite's refusal to make a value
    // for that thread's statements is their caller's to answer: a value the file holds
    // that is longer than the caller reads, not a statement past its bound.
    void SetCallerAnswersLongValues(bool answers) { m_callerAnswersLongValues = answers; }

    sqlite3* Handle() const { return m_db; }
    int LastRc() const { return m_lastRc; }
    bool IsCorrupt() const { return m_corrupt; }

private:
    static int Authorize(void* connection, int action, const char* first, const char* second, const char* database,
                         const char* trigger);
    std::unique_ptr<Statement> Prepare(const char* sql, int lengthWithNul);
    // SQLite's prepare of `sql` on the handle, as Prepare makes it; the code, kept in LastRc.
    int PrepareHandle(const char* sql, int lengthWithNul, sqlite3_stmt*& handle);
    friend class Statement;
    // The handle's count of `what` (SQLITE_DBSTATUS_CACHE_...); 0 without a handle.
    int64_t CacheCount(int what) const;
    // SQLite's open of the last Open's path, as that asked for it, making the file where
    // it is missing only when `create`; its code.
    int OpenThePath(sqlite3*& opened, bool create) const;
    // Switches the handle's triggers and views off, and gives it the waits and the
    // authorizer.
    void SetUpHandle();
    // Copies every page of the main database of `file` into this one's; SQLITE_OK, or the
    // code of the failure.
    int CopyPagesOf(sqlite3* file);
    void Record(int code);
    // Runs `sql` (a text that lives as long as the program: "BEGIN;", "COMMIT;") from a
    // statement prepared at its first run; SQLITE_OK or the code of the failure. Texts
    // past the few it keeps run as they come.
    int RunTransactionStatement(const char* sql);

    // BEGIN, BEGIN IMMEDIATE, COMMIT, ROLLBACK.
    static constexpr size_t kTransactionStatementCount = 4;
    struct TransactionStatement {
        const char* sql = nullptr;
        sqlite3_stmt* handle = nullptr;
    };

    // Asked by any thread (the log's lines) whether there is one, before it takes the hold.
    std::atomic<sqlite3*> m_db = nullptr;
    ThreadHold m_hold;
    std::thread::id m_openerThread;
    SchemaGuard m_schemaGuard;
    StatementBound m_statementBound;
    std::array<TransactionStatement, kTransactionStatementCount> m_transactionStatements{};
    // Also set by a thread that finds the connection held by another.
    std::atomic<int> m_lastRc = 0;
    // Set on a script's thread by an archive query as well.
    std::atomic<bool> m_corrupt = false;
    // Read only by the thread that holds the connection.
    bool m_callerAnswersLongValues = false;
    bool m_triggersAndViewsOff = false;
    RowNumberNames m_rowNumbers;
    bool m_mainKeptUnchanged = false;
    std::atomic<int> m_busyWaitLimitMilliseconds = static_cast<int>(kDefaultBusyWaitLimit.count());
    std::function<bool()> m_stopWaiting;
    std::string m_vfs;
    std::string m_copyFolder;
    // What the last Open opened, for Reopen.
    std::string m_openedPath;
    bool m_openedReadOnly = false;
    std::shared_ptr<std::atomic<int>> m_reopens = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> m_metReadOnly = false;
};

// The connection held by the calling thread while this lives, when it could be taken.
class ConnectionHold {
public:
    explicit ConnectionHold(Connection& connection, ThreadHold::Taking taking = ThreadHold::Taking::Waiting)
        : m_connection(connection), m_held(connection.TakeHold(taking))
    {
    }
    ~ConnectionHold()
    {
        if (m_held) m_connection.GiveHold();
    }
    ConnectionHold(const ConnectionHold&) = delete;
    ConnectionHold& operator=(const ConnectionHold&) = delete;

    explicit operator bool() const { return m_held; }

private:
    Connection& m_connection;
    bool m_held;
};
