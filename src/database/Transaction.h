#pragma once
// A transaction that cannot outlive the work it was begun for. SQLite keeps a transaction
// open after a COMMIT that failed (another program's lock, a full disk): left so, every
// later write of the run would join it, its locks would keep other programs out, and the
// close would undo it all. So a failed COMMIT is rolled back at once, and so is whatever
// a holder leaves uncommitted, a statement that failed inside it included.
#include <optional>
#include <string>

#include "database/Connection.h"

// The first statement of a save that failed: its SQLite code, and why in words that
// can end a sentence ("SQLite: database is locked").
struct WriteFailure {
    int code = 0;
    std::string words;

    explicit operator bool() const { return code != 0; }
    // Keeps the first failure: `code`, just returned by a call on `connection`.
    void Note(Connection& connection, int code);
};

class Transaction {
public:
    // Begins with `begin` ("BEGIN;", or "BEGIN IMMEDIATE;" to take the write lock first).
    // A failure of the BEGIN or the COMMIT is noted in `failure`, when given.
    // `judging` says whether a schema another program changed is judged as it begins
    // (SchemaGuard.h).
    explicit Transaction(Connection& connection, const char* begin = "BEGIN;", WriteFailure* failure = nullptr,
                         SchemaGuard::Judging judging = SchemaGuard::Judging::Now);
    ~Transaction() { RollBack(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // SQLITE_OK when the transaction began, else the code of the BEGIN.
    int BeginCode() const { return m_beginCode; }
    bool IsOpen() const { return m_open; }

    // SQLITE_OK when committed; otherwise the transaction is rolled back, and the code of
    // the COMMIT is returned and stays the connection's LastRc. 12 when none is open.
    int Commit();

    // Undoes the transaction when one is open. The connection's LastRc stays the code of
    // the failure that led here, which its callers judge (a lock is tried again later).
    void RollBack();

private:
    Connection& m_connection;
    WriteFailure* m_failure;
    int m_beginCode;
    bool m_open;
};

// A transaction for work that may run inside another's (one archive operation calls
// another): inside an open transaction of the same thread, which the guard admitted as it
// began, it works in that one and leaves its end to its holder; otherwise it begins and
// ends its own, never joining another thread's.
class SharedTransaction {
public:
    explicit SharedTransaction(Connection& connection)
    {
        if (!connection.InTransactionHere()) m_own.emplace(connection);
    }

    bool IsOpen() const { return !m_own || m_own->IsOpen(); }
    // Commits a transaction of its own; SQLITE_OK inside another's.
    int Commit() { return m_own ? m_own->Commit() : 0; }

private:
    std::optional<Transaction> m_own;
};
