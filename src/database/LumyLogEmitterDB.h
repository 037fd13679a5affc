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
// The lines go in batches: a transaction costs the disk some pages whatever it holds, and
// a package can make the program write 200 lines a second. A line goes in at once when no
// batch went in within kBatchPeriod; the lines that follow wait in the queue for the
// period's end, which the saver's frame (WriteQueued) meets, or for a queue kBatchLines
// long. The owner may bound the batches (SetWriteAllowed) and is told what each wrote
// (SetWriteCharge). Each line still prunes its few rows, so a batch keeps the count.
//
// The emitter never waits for another program's lock: a line that meets one waits in a
// bounded queue, written when a later line or WriteQueued finds the file free again; a
// line for a full queue is dropped and counted, and one line says how many went. So do
// lines that come while a transaction is open or another thread holds the connection
// (ThreadHold.h), or while a schema another program changed waits to be judged
// (SchemaGuard.h): the queue goes in one transaction of its own. Lines dropped while this
// program held the connection itself (a script's call on another thread) are counted
// apart from those dropped while another program held the file.
//
// A write that fails for another cause (a full or failing disk, a file another program
// holds open, a read-only side file) drops what waits, and the lines wait before the next
// try (WriteRetryPace.h): those that come meanwhile are dropped too, so that a failure
// costs one try a wait, however many lines SQLite's own report of it adds, and the first
// line that goes in again follows one that says how many went and why. The lines that
// tell how a failure ended (LogLineKind::Kept: the archive's indexes made again once the
// disk had room) wait in the queue instead, through every failed try, and go in after
// that count once the wait is over, at the next line or WriteQueued; only a full queue
// drops them. The lines of the run's end are tried whatever the wait. Only a failure
// that would come again at every line ends the table's writes for the run: a damaged
// file, a log table another program dropped or changed, a file whose use ended (a schema
// refused, a file that left its path) or that could not be opened; the lines from then
// on are only counted.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "database/Statement.h"
#include "foundation/Logger.h"
#include "foundation/WriteRetryPace.h"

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
    // The queue goes in one transaction at most once a period, counted from the last that
    // went in: a transaction costs the disk some pages, whether it holds one line or
    // hundreds, and a package can make the program write 200 lines a second.
    static constexpr std::chrono::nanoseconds kBatchPeriod = std::chrono::seconds(1);
    // A period in which each line goes in as it comes, as for the tests of what a line
    // meets on its way.
    static constexpr std::chrono::nanoseconds kLineByLine{0};
    // A queue this long goes in without waiting for its period, well before it fills.
    static constexpr size_t kBatchLines = kMaxQueuedLines / 2;

    // `connection` is not owned and must outlive the emitter.
    explicit LumyLogEmitterDB(Connection* connection, std::chrono::nanoseconds batchPeriod = kBatchPeriod);

    // Queues (0, time, text) and writes the queue when its batch is due (a period after
    // the last, or kBatchLines long), unless the file was found locked since the last
    // WriteQueued; the level is not stored. Drops the line while the writes wait after a
    // failure.
    void Emit(int level, const std::string& time, const std::string& text) override;
    // As Emit, but queues the line and tries the queue once whatever the wait, after a
    // failure, for a lock, for the batch's period or the owner's bound: the end comes once.
    void EmitEndLine(int level, const std::string& time, const std::string& text) override;
    // As Emit, but a line that comes while the writes wait after a failure is queued, and
    // stays queued through the failures that follow, until it goes in.
    void EmitKeptLine(int level, const std::string& time, const std::string& text) override;
    // Writes what waits once its batch is due, as far as the lock allows, unless the
    // writes wait after a failure. The saver calls it every frame, so that a line goes in
    // within about a period.
    void WriteQueued() override;

    // While kept back, lines wait in the queue (or are counted once it is full) and the
    // emitter does not touch the connection, which another thread may be using; the
    // next WriteQueued after that ends writes them. From any thread.
    void KeepLinesBack(bool keep) { m_keptBack = keep; }
    // From the run's end on, the queue goes in at every line and WriteQueued, whatever
    // the batch's period or the owner's bound: the end comes once, and its count of the
    // lines not in the table must not count those that merely waited. From any thread.
    void EndBatches() { m_batchesEnded = true; }

    // The owner's bound on the program's writes (WriteGate.h). `charge` is handed the
    // pages each batch wrote, as SQLite counts them, which the owner charges at what a page
    // costs the disk. `allowed` says whether a batch may go now; one it refuses waits in
    // the queue for a later line or WriteQueued, as a bound spaces the writes and drops
    // none (only a full queue drops lines, as ever). Either may be null: no charge, every
    // batch allowed. Both run on the thread that writes the batch, which holds the
    // connection, under the logger's lock, and must not log; set them before the lines
    // come.
    void SetWriteCharge(std::function<void(int64_t pages)> charge) { m_charge = std::move(charge); }
    void SetWriteAllowed(std::function<bool()> allowed) { m_allowed = std::move(allowed); }

    // Lines not (yet) in the table: queued or dropped. Readable from any thread.
    size_t UnwrittenLines() const { return m_unwrittenLines; }
    // The SQLite code that ended the table's writes, or 0.
    int StopCode() const { return m_stopCode; }
    // The SQLite code of the first failure since lines last went in, or 0: the writes
    // wait after it. Readable from any thread.
    int FailureCode() const { return m_failureCode; }
    // Why the table's writes ended at a failure of `code`, in words that can end a sentence.
    static const char* WhyStopped(int code);

private:
    struct QueuedLine {
        std::string time;
        std::string text;
        bool kept = false; // a LogLineKind::Kept line, which no failure drops
    };

    // How a line that comes is taken.
    enum class Taking {
        AsItComes,       // dropped while the writes wait after a failure
        WhateverTheWait, // tried once whatever the wait
        Kept,            // queued while the writes wait after a failure, and kept through them
    };

    // Why the queue waits, once a write found the connection held: by this program
    // itself (another thread's work, such as a script's call), or by another program.
    enum class Wait { None, OwnWork, OtherProgram };

    // Queues the line, or counts it as dropped, and tries the queue when it may.
    void Take(const std::string& time, const std::string& text, Taking taking);
    // Writes the queue from its front, after the count of the lines a failure dropped and
    // before those of the lines the file's holders dropped, once it holds the connection
    // and the owner allows it (or `whateverTheBound`); stops at a lock or a failure.
    void WriteQueue(bool whateverTheBound);
    // SQLITE_OK once the queue and its counts are committed, or the code that failed.
    int WriteBatch();
    // Hands the owner the pages written since `pagesBefore`.
    void Charge(int64_t pagesBefore);
    // SQLITE_OK, or the code of the insert that failed.
    int InsertFailureCount(const std::string& time);
    int InsertHoldersCounts(const std::string& time);
    // The code of a failed prepare, an error where SQLite gave none.
    int PrepareFailure() const;
    // SQLITE_DONE, or the code of the insert, or of its prune, that failed.
    int Insert(const std::string& time, const std::string& text);
    // Drops what waits after a failure that may pass, but the kept lines, and makes the
    // lines wait.
    void WaitAfter(int code);
    // Whether the lines wait after a failure: not once the connection opened the file anew
    // since (Connection::Reopen), which ends what made SQLite refuse its writes.
    bool WaitsAfterFailure();
    void Stop(int code);
    void CountUnwritten() { m_unwrittenLines = m_queue.size() + m_droppedLines; }
    // Whether the queue's batch is due: its period is over or it is kBatchLines long.
    bool BatchDue() const;
    // Whether the owner's bound lets a batch go now; asked while this holds the connection.
    bool OwnerAllows(bool whateverTheBound) const;
    // Counts `count` more lines dropped after a failure, the first of them at `time`.
    void CountDroppedForFailure(size_t count, const std::string& time);
    // Deletes the oldest rows, up to kPruneRows, of those past the kMaxRows most recent,
    // found by their numbers (RowNumberNames.h). SQLITE_DONE, or the code that failed it:
    // SQLite rolls the whole transaction back when a write fails for I/O, a full disk or an
    // interrupt, so the batch's later lines would each go in on their own.
    int Prune();
    // Whether m_prune is ready, prepared for the name the rows' numbers have now.
    bool PreparePrune();
    // For a log whose rows' numbers no name reaches, whose oldest rows cannot be told
    // apart (RowNumberNames.h), in place of Prune: SQLITE_DONE while it holds at most
    // kMaxRows, so that it keeps its oldest lines up to the bound, and a failure that ends
    // the table's lines for the run past it; or the code of the count that failed.
    int KeepOldestWithinTheBound();
    // Whether the log holds more than kMaxRows; false, with the code in `failure`, where
    // the count failed.
    bool HoldsMoreThanTheBound(int& failure);

    Connection* m_connection;
    int64_t m_batchNanoseconds;
    std::unique_ptr<Statement> m_insert; // prepared on the first line, then reused
    std::unique_ptr<Statement> m_prune;
    std::unique_ptr<Statement> m_countUpToTheBound;
    // The name of the rows' numbers m_prune was prepared with.
    std::string m_pruneRow;
    std::deque<QueuedLine> m_queue;
    size_t m_droppedLines = 0;
    // The parts of m_droppedLines dropped while this program's own work held the queue
    // back, and after a failure.
    size_t m_droppedForOwnWork = 0;
    size_t m_droppedForFailure = 0;
    // The time of the earliest line m_droppedForFailure counts, which its count line takes.
    std::string m_firstDroppedTime;
    // When the last batch went in, on the steady clock.
    std::optional<int64_t> m_lastBatch;
    Wait m_wait = Wait::None;
    WriteRetryPace m_pace;
    // The connection's count of its handles opened anew when the lines began to wait.
    int m_handleAtFailure = 0;
    std::function<void(int64_t)> m_charge;
    std::function<bool()> m_allowed;
    std::atomic<bool> m_keptBack = false;
    std::atomic<bool> m_batchesEnded = false;
    std::atomic<size_t> m_unwrittenLines = 0;
    std::atomic<int> m_stopCode = 0;
    std::atomic<int> m_failureCode = 0;
};
