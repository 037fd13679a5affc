#pragma once
// One SQLite database handle with the result code of the last open, exec or prepare
// made through it, and a flag that remembers that SQLite once reported the database as
// corrupt. The database object owns it and opens and closes it; every other user works
// through a non-owning pointer.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "database/SchemaGuard.h"
#include "database/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

// Another program holds the file: a later attempt may succeed.
bool IsLockCode(int code);

class Connection {
public:
    Connection() = default;
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Closes a handle still held, clears the corrupt flag and opens (creating when
    // missing, unless `readOnly`) the database at `utf8Path`, or a private in-memory one
    // for ":memory:". SQLite may hand out a handle even when the open fails; it is kept,
    // and later calls on it fail and record their codes. True when the open succeeded.
    bool Open(const std::string& utf8Path, bool readOnly = false);

    // Closes the handle. Statements still alive keep the database until they are
    // finalized.
    void Close();

    // Prepares the first statement of `sql`. Empty without a handle (LastRc untouched)
    // or when SQLite refuses the text; otherwise a statement, whose handle is null when
    // the text held only blanks or comments.
    std::unique_ptr<Statement> Prepare(const std::string& sql);
    std::unique_ptr<Statement> Prepare(const char* sql);

    // Runs `sql` once, discarding any rows; 12 without a handle.
    int Exec(const char* sql);

    // Begins a transaction with `begin` ("BEGIN;", "BEGIN IMMEDIATE;") and has the schema
    // guard admit it; a transaction it does not admit is rolled back at once. SQLITE_OK,
    // or the code of the failure. Transaction (Transaction.h) is the way to use it.
    int Begin(const char* begin, SchemaGuard::Judging judging = SchemaGuard::Judging::Now);
    // Ends what Begin began. A rollback leaves LastRc the code of the failure that led to
    // it, and is not made when SQLite already ended the transaction on its own (a full
    // disk, an I/O error), as it would only be refused.
    int Commit();
    void RollBack();

    // A transaction is open (SQLite is out of its autocommit mode).
    bool InTransaction() const;

    // The guard of the main schema (SchemaGuard.h), armed by the connection's owner once
    // it judged the file; unarmed, every statement may run.
    SchemaGuard& Guard() { return m_schemaGuard; }
    // A schema was refused: every statement fails with SQLITE_SCHEMA from now on.
    bool RefusesStatements() const { return m_schemaGuard.HasRefused(); }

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
    // step meets it where it reads a page).
    void NoteCode(int code);

    sqlite3* Handle() const { return m_db; }
    int LastRc() const { return m_lastRc; }
    bool IsCorrupt() const { return m_corrupt; }

private:
    std::unique_ptr<Statement> Prepare(const char* sql, int lengthWithNul);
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

    sqlite3* m_db = nullptr;
    SchemaGuard m_schemaGuard;
    std::array<TransactionStatement, kTransactionStatementCount> m_transactionStatements{};
    int m_lastRc = 0;
    // Set on a script's thread by an archive query as well.
    std::atomic<bool> m_corrupt = false;
    std::atomic<int> m_busyWaitLimitMilliseconds = static_cast<int>(kDefaultBusyWaitLimit.count());
    std::function<bool()> m_stopWaiting;
};
