#pragma once
// Keeps the program's statements on a schema that was judged (FileCheck.h), in the file
// that was opened. Another program may change the schema of a file while the program has
// it open, and SQLite then prepares each statement of the program again, inside its step,
// for the new schema: an index added meanwhile that may fail or slow every write would
// count there, however carefully the schema was judged when the file was opened. And another program
// may rename another file over it, or move or delete it: SQLite goes on writing into the
// file it opened, whose write-ahead log beside the path it would then read with the new
// file.
//
// So every statement that reaches the main schema runs inside a transaction the guard
// admitted. The transaction's first read fixes the schema it sees until it ends; the
// guard reads the schema cookie there, and when the cookie is not that of the schema last
// judged, the schema is judged again before any statement of the transaction runs. A
// schema that fails is never used again by this connection, nor is a file no longer at
// its path. Outside an admitted transaction of the thread that holds the connection
// (ThreadHold.h), SQLite's authorizer refuses to prepare a statement that reaches the main
// schema, so that no statement can slip past the guard.
#include <atomic>
#include <functional>
#include <optional>

class ThreadHold;

struct sqlite3;
struct sqlite3_stmt;

class SchemaGuard {
public:
    // What the judge says of the schema the open transaction sees.
    enum class Verdict {
        Usable,
        // This time only: the judgment was cut short (the program is ending).
        NotJudged,
        // Never again in this run.
        Refused,
    };
    using Judge = std::function<Verdict()>;
    // What the owner does once the file at the path is no longer the one opened.
    using Leave = std::function<void()>;

    // `hold` tells which thread holds the connection; it outlives the guard.
    explicit SchemaGuard(const ThreadHold& hold) : m_hold(hold) {}
    ~SchemaGuard() { Disarm(); }
    SchemaGuard(const SchemaGuard&) = delete;
    SchemaGuard& operator=(const SchemaGuard&) = delete;

    // From now on, the main schema of `handle` is used only as `judge` allows, and only
    // while the file is at its path (`leave` is told once it is not); the schema whose
    // cookie is `judgedCookie` is already judged.
    void Arm(sqlite3* handle, int judgedCookie, Judge judge, Leave leave);
    // Ends the guard with the connection's handle.
    void Disarm();
    // The connection opened its file anew as `handle` (Connection::Reopen), and finalized
    // the statements of the old one: an armed guard goes on with it as it was, the schema
    // judged included, as the file is the same and a schema changed since is judged at
    // the next transaction.
    void Follow(sqlite3* handle);

    // A schema was refused, or the file left its path: every transaction fails from now on.
    bool HasRefused() const { return m_refused; }
    // Looks whether the file at the path is still the one opened; once it is not, refuses
    // every transaction from then on and tells `leave`. Whether the file left. Called
    // before every transaction begins, as `leave` may not work inside one.
    bool LetGoIfFileLeft();
    // The file at the path was found not to be the one opened.
    bool FileLeft() const { return m_fileLeft; }
    // Whether the file at the path is another than the one opened now, without acting on it.
    bool FileHasMoved() const { return FileHasMoved(m_handle); }
    // The same of `handle`'s file; false without a handle.
    static bool FileHasMoved(sqlite3* handle);

    // Whether a transaction that finds the schema changed judges it there and then. One
    // begun where judging must not run (inside the logger, whose lock the judgment's own
    // lines and the owner's answers need) leaves it to a later transaction instead.
    enum class Judging { Now, Later };

    // Right after a transaction began: SQLITE_OK when its statements may run, else the
    // code the transaction fails with: a lock met by the cookie's read, or SQLITE_BUSY
    // for a changed schema left to judge later; SQLITE_INTERRUPT when the judgment was
    // cut short (the schema stays awaited); SQLITE_SCHEMA once a schema was refused or
    // the file left its path.
    int Admit(Judging judging);
    // Inside an admitted transaction whose own statements changed the schema (the
    // program's tables made, an old one dropped): nothing of another program's came in,
    // so the schema stays judged. SQLITE_OK, or the code of the cookie's read. The change
    // is the file's only once the transaction commits (OwnChangeCommitted): one that
    // fails to, a full or refusing disk's, leaves the file with the schema judged before
    // it (OwnChangeRolledBack), which no later transaction judges again as another's.
    int KeepOwnChange();
    void OwnChangeCommitted() { m_cookieBeforeOwnChange.reset(); }
    void OwnChangeRolledBack();
    // A transaction left a changed schema to judge later.
    bool AwaitsJudgment() const { return m_awaitsJudgment; }
    // The transaction ended, committed or rolled back.
    void EndTransaction() { m_admitted = false; }

    // Whether the statements the calling thread runs now may reach the main schema.
    bool AdmitsStatements() const;
    // The thread that holds the connection judges a changed schema now.
    bool IsJudging() const { return m_judging; }

    // SQLite's authorizer: refuses what reaches the main schema outside an admitted
    // transaction. `guard` is the SchemaGuard.
    static int Authorize(void* guard, int action, const char* first, const char* second, const char* database,
                         const char* trigger);

private:
    int ReadCookie(int& cookie);

    const ThreadHold& m_hold;
    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_cookieQuery = nullptr;
    int m_judgedCookie = 0;
    // The cookie judged before the open transaction's own change, while it may roll back.
    std::optional<int> m_cookieBeforeOwnChange;
    Judge m_judge;
    Leave m_leave;
    // Set and read only by the thread that holds the connection.
    bool m_admitted = false;
    bool m_judging = false;
    // Read by other threads than the one whose transaction sets them (a script's
    // archive query, the saver's frame).
    std::atomic<bool> m_awaitsJudgment = false;
    std::atomic<bool> m_refused = false;
    std::atomic<bool> m_fileLeft = false;
};
