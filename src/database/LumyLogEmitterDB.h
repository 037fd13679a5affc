#pragma once
// The log emitter that inserts every line into the database's table log. The table keeps
// only the most recent lines, each cut to a length, so that a flood of lines (a script
// logging in a loop) cannot grow the user's database without bound. Each line deletes a
// few of the oldest rows past that count, never more: deleting a row costs a write into
// every index another tool gave the table, and each statement of the saver's must stay
// far inside its bound (StatementBound.h) whatever the file holds. A log an earlier run
// left longer (or the other program kind, or an earlier release) shrinks to the count
// over the lines that follow.
//
// The emitter never waits for another program's lock: a line that meets one waits in a
// bounded queue, written when a later line or WriteQueued finds the file free again; a
// line for a full queue is dropped and counted, and one line says how many went. So do
// lines that come while a transaction is open or another thread holds the connection
// (ThreadHold.h), or while a schema another program changed waits to be judged
// (SchemaGuard.h): the queue goes in one transaction of its own. Lines dropped while this
// program held the connection itself (a script's call on another thread) are counted
// apart from those dropped while another program held the file. Any other failure of
// the insert (a read-only, damaged or full file, a table another program dropped or
// changed, a schema refused) ends the table's writes for the run, and the lines from
// then on are only counted: each failure would otherwise be reported through the log
// into the same table, and fail again.
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "database/Statement.h"
#include "foundation/Logger.h"

class Connection;

class LumyLogEmitterDB final : public LumyLogEmitter {
public:
    // The rows the table keeps.
    static constexpr int kMaxRows = 10000;
    // The most rows one line's pruning deletes: a full table loses one row a line, and a
    // longer one the rest, until it holds kMaxRows.
    static constexpr int kPruneRows = 4;
    // The longest text stored, in bytes, as in the log file; a longer one is cut at a
    // character boundary.
    static constexpr size_t kMaxTextBytes = kMaxLogTextBytes;
    // The lines kept back while another program holds the file.
    static constexpr size_t kMaxQueuedLines = 1000;

    // `connection` is not owned and must outlive the emitter.
    explicit LumyLogEmitterDB(Connection* connection);

    // Queues (0, time, text) and writes the queue unless the file was found locked
    // since the last WriteQueued; the level is not stored.
    void Emit(int level, const std::string& time, const std::string& text) override;
    // Writes what waits, as far as the lock allows.
    void WriteQueued() override;

    // While kept back, lines wait in the queue (or are counted once it is full) and the
    // emitter does not touch the connection, which another thread may be using; the
    // next WriteQueued after that ends writes them. From any thread.
    void KeepLinesBack(bool keep) { m_keptBack = keep; }

    // Lines not (yet) in the table: queued or dropped. Readable from any thread.
    size_t UnwrittenLines() const { return m_unwrittenLines; }
    // The SQLite code that ended the table's writes, or 0.
    int StopCode() const { return m_stopCode; }

private:
    struct QueuedLine {
        std::string time;
        std::string text;
    };

    // Why the queue waits, once a write found the connection held: by this program
    // itself (another thread's work, such as a script's call), or by another program.
    enum class Wait { None, OwnWork, OtherProgram };

    // Writes the queue from its front; stops at a lock or a failure.
    void WriteQueue();
    // Appends the lines that count the dropped lines, by who held the database; returns
    // how many it appended.
    size_t QueueDroppedCounts();
    // SQLITE_DONE, or the code of the failed insert.
    int Insert(const std::string& time, const std::string& text);
    void Stop(int code);
    void CountUnwritten() { m_unwrittenLines = m_queue.size() + m_droppedLines; }
    // Deletes the oldest rows, up to kPruneRows, of those past the kMaxRows most recent,
    // found by row id.
    void Prune();

    Connection* m_connection;
    std::unique_ptr<Statement> m_insert; // prepared on the first line, then reused
    std::unique_ptr<Statement> m_prune;
    std::deque<QueuedLine> m_queue;
    size_t m_droppedLines = 0;
    // The part of m_droppedLines dropped while this program's own work held the queue back.
    size_t m_droppedForOwnWork = 0;
    Wait m_wait = Wait::None;
    std::atomic<bool> m_keptBack = false;
    std::atomic<size_t> m_unwrittenLines = 0;
    std::atomic<int> m_stopCode = 0;
};
