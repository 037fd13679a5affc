#include "database/LumyLogEmitterDB.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Transaction.h"
#include "foundation/TextEncoding.h"
#include "platform/Clock.h"

namespace {

// The failures that would come again at every line for the rest of the run, by primary
// code, and why. Every other failure may pass: a full or failing disk, a file another
// program holds open, a side file made read-only, memory that ran short.
struct LogTableStop {
    int code;
    const char* why;
};
constexpr LogTableStop kLogTableStops[] = {
    {SQLITE_CORRUPT, "the file is damaged"},
    {SQLITE_NOTADB, "the file is damaged"},
    // No table, or no column, of that name.
    {SQLITE_ERROR, "another program dropped or changed its log table"},
    {SQLITE_CONSTRAINT, "another program changed its log table"},
    {SQLITE_MISMATCH, "another program changed its log table"},
    // The schema guard refused the file (SchemaGuard::Admit).
    {SQLITE_SCHEMA, "another program changed its tables"},
    // A handle whose open failed answers every call so.
    {SQLITE_MISUSE, "the file could not be opened"},
};

const LogTableStop* FindLogTableStop(int code)
{
    const auto found = std::find_if(std::begin(kLogTableStops), std::end(kLogTableStops),
                                    [primary = code & 0xFF](const LogTableStop& stop) { return stop.code == primary; });
    return found == std::end(kLogTableStops) ? nullptr : found;
}

int64_t LogTableClockNow() { return platform::GetClock().SteadyNanoseconds(); }

} // namespace

LumyLogEmitterDB::LumyLogEmitterDB(Connection* connection, std::chrono::nanoseconds batchPeriod)
    : LumyLogEmitter(kDatabase), m_connection(connection), m_batchNanoseconds(batchPeriod.count())
{
}

const char* LumyLogEmitterDB::WhyStopped(int code)
{
    const LogTableStop* stop = FindLogTableStop(code);
    return stop != nullptr ? stop->why : "";
}

void LumyLogEmitterDB::Emit(int /*level*/, const std::string& time, const std::string& text)
{
    Take(time, text, Taking::AsItComes);
}

void LumyLogEmitterDB::EmitEndLine(int /*level*/, const std::string& time, const std::string& text)
{
    Take(time, text, Taking::WhateverTheWait);
}

void LumyLogEmitterDB::EmitKeptLine(int /*level*/, const std::string& time, const std::string& text)
{
    Take(time, text, Taking::Kept);
}

void LumyLogEmitterDB::Take(const std::string& time, const std::string& text, Taking taking)
{
    if (!m_connection || !m_connection->Handle()) return;
    const bool whateverTheWait = taking == Taking::WhateverTheWait;
    const bool waitsAfterFailure = !whateverTheWait && WaitsAfterFailure();
    if (m_stopCode != 0) {
        ++m_droppedLines;
    } else if (waitsAfterFailure && taking != Taking::Kept) {
        CountDroppedForFailure(1, time);
    } else if (m_queue.size() < kMaxQueuedLines) {
        m_queue.push_back({time, std::string(utils::Utf8Prefix(text, kMaxTextBytes)), taking == Taking::Kept});
    } else if (waitsAfterFailure) {
        CountDroppedForFailure(1, time);
    } else {
        ++m_droppedLines;
        // A full queue that no other program's lock holds back waits for this program.
        if (m_keptBack || m_wait != Wait::OtherProgram) ++m_droppedForOwnWork;
    }
    const bool tries = whateverTheWait || (m_wait == Wait::None && !waitsAfterFailure && BatchDue());
    if (tries && !m_keptBack && m_stopCode == 0) WriteQueue(whateverTheWait);
    CountUnwritten();
}

void LumyLogEmitterDB::WriteQueued()
{
    if (m_keptBack || m_stopCode != 0 || m_queue.empty() || WaitsAfterFailure() || !BatchDue()) return;
    WriteQueue(false);
    CountUnwritten();
}

bool LumyLogEmitterDB::BatchDue() const
{
    if (m_batchesEnded) return true;
    const bool periodOver = !m_lastBatch || LogTableClockNow() - *m_lastBatch >= m_batchNanoseconds;
    return periodOver || m_queue.size() >= kBatchLines;
}

bool LumyLogEmitterDB::OwnerAllows(bool whateverTheBound) const
{
    return whateverTheBound || m_batchesEnded || !m_allowed || m_allowed();
}

void LumyLogEmitterDB::CountDroppedForFailure(size_t count, const std::string& time)
{
    if (count == 0) return;
    if (m_droppedForFailure == 0 || time < m_firstDroppedTime) m_firstDroppedTime = time;
    m_droppedLines += count;
    m_droppedForFailure += count;
}

// The queue goes in one transaction, and leaves the queue only once committed. A line
// that comes while this thread holds the connection waits for the end of that work:
// written inside its transaction, it would be undone with it, and one that comes while
// the guard judges a changed schema must not be written on that schema. One that comes
// while another thread holds it (a script's call) waits as for another program's lock:
// this runs under the logger's lock, which that thread may be waiting for.
void LumyLogEmitterDB::WriteQueue(bool whateverTheBound)
{
    if (m_connection->HeldHere()) return;
    const ConnectionHold hold(*m_connection, ThreadHold::Taking::Trying);
    m_wait = hold ? Wait::None : Wait::OwnWork;
    // The owner's bound is asked only by the holder of the connection: a pick's save on
    // another thread draws on it while it holds the connection.
    if (!hold || !OwnerAllows(whateverTheBound)) return;
    const int64_t pagesBefore = m_connection->PagesWritten();
    const int code = WriteBatch();
    // A batch that failed may have written pages all the same.
    Charge(pagesBefore);
    if (code == SQLITE_OK) {
        m_queue.clear();
        m_droppedLines = 0;
        m_droppedForOwnWork = 0;
        m_droppedForFailure = 0;
        m_firstDroppedTime.clear();
        m_failureCode = 0;
        m_pace.Succeeded();
        m_lastBatch = LogTableClockNow();
    } else if (IsLockCode(code)) {
        m_wait = Wait::OtherProgram;
    } else if (FindLogTableStop(code) != nullptr) {
        Stop(code);
    } else {
        WaitAfter(code);
    }
}

int LumyLogEmitterDB::WriteBatch()
{
    // Never judged here, under the logger's lock: the judgment's own lines need it.
    Transaction batch(*m_connection, "BEGIN IMMEDIATE;", nullptr, SchemaGuard::Judging::Later);
    int code = batch.BeginCode();
    // The count goes before the lines that waited through the failure, at the time of the
    // first line it counts, or of the first line after it where that is earlier: the
    // table's times never go back.
    if (code == SQLITE_OK) code = InsertFailureCount(std::min(m_firstDroppedTime, m_queue.front().time));
    for (size_t line = 0; code == SQLITE_OK && line < m_queue.size(); ++line) {
        code = Insert(m_queue[line].time, m_queue[line].text);
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    if (code == SQLITE_OK) code = InsertHoldersCounts(m_queue.back().time);
    return code == SQLITE_OK ? batch.Commit() : code;
}

void LumyLogEmitterDB::Charge(int64_t pagesBefore)
{
    if (!m_charge) return;
    const int64_t pages = m_connection->PagesWritten() - pagesBefore;
    if (pages > 0) m_charge(pages);
}

int LumyLogEmitterDB::InsertFailureCount(const std::string& time)
{
    if (m_droppedForFailure == 0) return SQLITE_OK;
    const int code = Insert(time, DroppedLogLinesLine(m_droppedForFailure,
                                                      std::string("the database could not be written (SQLite: ") +
                                                          sqlite3_errstr(m_failureCode) + ")"));
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

int LumyLogEmitterDB::InsertHoldersCounts(const std::string& time)
{
    const size_t whileLocked = m_droppedLines - m_droppedForOwnWork - m_droppedForFailure;
    for (const auto& [count, holder] : {std::pair{whileLocked, "another program"},
                                        std::pair{m_droppedForOwnWork, "a script of this program"}}) {
        if (count == 0) continue;
        const int code = Insert(time, DroppedLogLinesLine(count, std::string(holder) + " held the database"));
        if (code != SQLITE_DONE) return code;
    }
    return SQLITE_OK;
}

void LumyLogEmitterDB::WaitAfter(int code)
{
    if (m_failureCode == 0) m_failureCode = code;
    // The queue's first line that is not kept is its earliest to go.
    const auto firstDropped = std::find_if(m_queue.begin(), m_queue.end(), [](const QueuedLine& line) { return !line.kept; });
    const std::string firstTime = firstDropped == m_queue.end() ? std::string() : firstDropped->time;
    CountDroppedForFailure(std::erase_if(m_queue, [](const QueuedLine& line) { return !line.kept; }), firstTime);
    m_pace.Failed(LogTableClockNow());
    m_handleAtFailure = *m_connection->Reopens();
}

bool LumyLogEmitterDB::WaitsAfterFailure()
{
    // A handle opened anew (a side file SQLite held read-only, freed) may write at once.
    if (*m_connection->Reopens() != m_handleAtFailure) m_pace.Succeeded();
    return !m_pace.Due(LogTableClockNow);
}

void LumyLogEmitterDB::Stop(int code)
{
    m_stopCode = code;
    m_droppedLines += m_queue.size();
    m_queue.clear();
}

int LumyLogEmitterDB::Insert(const std::string& time, const std::string& text)
{
    if (!m_insert) m_insert = m_connection->Prepare("INSERT INTO log(log_severity, log_date, log_text) VALUES(?,?,?)");
    if (!m_insert) return PrepareFailure();
    int code = m_insert->Bind(1, 0, time, text);
    if (code == SQLITE_OK) code = m_insert->Step();
    m_insert->Reset();
    return code == SQLITE_DONE ? Prune() : code;
}

int LumyLogEmitterDB::PrepareFailure() const
{
    return m_connection->LastRc() == SQLITE_OK ? SQLITE_ERROR : m_connection->LastRc();
}

int LumyLogEmitterDB::KeepOldestWithinTheBound()
{
    int failure = SQLITE_OK;
    // Whose rows another program numbered out of reach: the lines end for the run.
    if (HoldsMoreThanTheBound(failure)) return SQLITE_CONSTRAINT;
    return failure == SQLITE_OK ? SQLITE_DONE : failure;
}

bool LumyLogEmitterDB::HoldsMoreThanTheBound(int& failure)
{
    if (!m_countUpToTheBound) {
        m_countUpToTheBound = m_connection->Prepare("SELECT count(*) FROM (SELECT 1 FROM log LIMIT ?);");
    }
    if (!m_countUpToTheBound) {
        failure = PrepareFailure();
        return false;
    }
    int code = m_countUpToTheBound->Bind(1, kMaxRows + 1);
    if (code == SQLITE_OK) code = m_countUpToTheBound->Step();
    const bool over = code == SQLITE_ROW && sqlite3_column_int(m_countUpToTheBound->Handle(), 0) > kMaxRows;
    m_countUpToTheBound->Reset();
    if (code != SQLITE_ROW) failure = code;
    return over;
}

bool LumyLogEmitterDB::PreparePrune()
{
    // Prepared again only when the rows' numbers took another name: another program gave
    // the log a column of the name the statement used.
    const std::string& row = m_connection->RowNumberName("log");
    if (row != m_pruneRow) {
        m_prune.reset();
        m_pruneRow = row;
    }
    if (!m_prune) {
        m_prune = m_connection->Prepare(WithRowNumberName(
            "DELETE FROM log WHERE " LUMO_ROW_NUMBER " <= min((SELECT max(" LUMO_ROW_NUMBER ") FROM log) - ?1, "
            "(SELECT min(" LUMO_ROW_NUMBER ") FROM log) + ?2 - 1);",
            row));
    }
    return m_prune != nullptr;
}

int LumyLogEmitterDB::Prune()
{
    if (m_connection->RowNumberName("log").empty()) return KeepOldestWithinTheBound();
    if (!PreparePrune()) return PrepareFailure();
    int code = m_prune->Bind(1, kMaxRows, kPruneRows);
    if (code == SQLITE_OK) code = m_prune->Step();
    m_prune->Reset();
    return code;
}
