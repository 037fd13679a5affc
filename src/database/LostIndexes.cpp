// The indexes of the program's schema that another tool's rebuild of a table took (the
// UNIQUE over its key, and archive_undealt with the archive): SQLite alters no column in
// place, so a tool that changes a table (sqlite-utils transform, among others) makes it
// anew without its constraints, copies the rows, and drops the old table with its
// indexes. The file stays usable (FileCheck.h), and where the run may write it the
// program makes them again: at the open, before anything reads the file, and for the
// archive once more where its build runs, should another program rebuild it during the
// run. The rows that repeat a key, which writes made without it may have added, go in the
// same transaction, but for the one of each key the program keeps (TableKeys.h): of the
// settings' tables the row written last, which their loads read where the file may not be
// written (KeyedRows.h); of the archive the row with the most selections, so that a file
// keeps its history. Another program may make them first (two savers that meet one
// rebuild): the transaction that finds them made makes nothing, and says who made them.
#include "database/Database.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "database/ExpectedRefusal.h"
#include "database/StatementsStopWhen.h"
#include "database/filecheck/TableKeys.h"
#include "database/Transaction.h"
#include "foundation/FsPath.h"

namespace {

constexpr char kArchiveTable[] = "archive";

std::string ItOrThemOf(size_t count) { return count == 1 ? "it" : "them"; }

// The failures of a making that would come again at every try for the rest of the run:
// another program's object under the index's name, or a change of the table (SQLITE_ERROR,
// SQLITE_SCHEMA), rows a unique index still refuses, a damaged file, a handle that did
// not open. Every other failure may pass: a lock, a full or failing disk, a side file
// refused for a while, memory that ran short.
constexpr int kLastingMendFailures[] = {SQLITE_ERROR,   SQLITE_CONSTRAINT, SQLITE_CORRUPT,
                                        SQLITE_NOTADB, SQLITE_SCHEMA,     SQLITE_MISUSE};

bool MendFailureLasts(int code)
{
    return std::find(std::begin(kLastingMendFailures), std::end(kLastingMendFailures), code & 0xFF) !=
           std::end(kLastingMendFailures);
}

// A making's processor time, as the pace of its tries counts it (ArchiveMendPace.h, which
// counts none past the calls' bound). A clock read the system refused makes a span below
// nothing, which counts as nothing.
int64_t TryCost(int64_t begun, int64_t ended) { return std::max<int64_t>(ended - begun, 0); }

// A wait of `nanoseconds`, rounded down: a try said to come in it comes no sooner.
std::string WaitWords(int64_t nanoseconds)
{
    const std::chrono::nanoseconds wait(nanoseconds);
    if (wait < std::chrono::seconds(1)) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + " ms";
    }
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s";
}

// How the calls try again after a failure that may pass but for a lock, and when the
// next try comes as `pace` stands at `now`.
std::string CallsTryAgainWords(const ArchiveMendPace& pace, int64_t now)
{
    std::string words = "calls try again at the saves' pace (after a costly try, no sooner than " +
                        std::to_string(ArchiveMendPace::kCostShare) + " times its processor time)";
    const int64_t wait = pace.EarliestTry() - now;
    if (wait <= 0) return words + ", the next at the first call";
    return words + ", the next in " + WaitWords(wait) + " at the earliest" +
           (pace.AwaitsRoom() ? ", or sooner once the disk has room for the file" : "");
}

// A key's columns in SQL: as a list, and the condition that every one holds a value. A
// unique index lets rows whose key holds a NULL be many: they repeat no key.
struct KeySql {
    std::string columns;
    std::string known;
};

KeySql KeySqlOf(const TableKey& key)
{
    KeySql sql;
    for (size_t column = 0; column < key.ColumnCount(); ++column) {
        sql.columns += (column == 0 ? "" : ", ") + std::string(key.columns[column]);
        sql.known += (column == 0 ? "" : " AND ") + std::string(key.columns[column]) + " IS NOT NULL";
    }
    return sql;
}

// Deletes the rows of `key`'s table that repeat a key, but the one kept of each, which
// `row` (RowNumberNames.h) tells apart.
std::string RemoveRepeatsSql(const TableKey& key, const std::string& row)
{
    const KeySql keySql = KeySqlOf(key);
    const std::string table = key.table;
    return "DELETE FROM " + table + " WHERE " + row + " IN (SELECT repeat_row FROM (SELECT " + row +
           " AS repeat_row, row_number() OVER (PARTITION BY " + keySql.columns + " ORDER BY " +
           WithRowNumberName(key.kept->order, row) + ") AS place FROM " + table + " WHERE " + keySql.known +
           ") WHERE place > 1);";
}

// The table of the history each kept row takes while its repeats are removed.
constexpr char kRepeatsHistory[] = "temp.lumo_repeats_history";

// Gathers, for the row kept of each key that rows of `key`'s table repeat, told apart by
// `row` (RowNumberNames.h), what it takes from all of them (TableKeys.h), into
// kRepeatsHistory; empty when it takes nothing. Gathered while every row is there and
// given once the others are gone (GiveRepeatsHistorySql), so that what the kept row takes
// cannot change which row is kept. The windows find the kept row and gather its key's
// rows in one pass: the table has no index over the key to join another pass by.
std::string GatherRepeatsHistorySql(const TableKey& key, const std::string& row)
{
    const std::string gathered = GatheredValuesSql(key, " OVER repeats");
    if (gathered.empty()) return {};
    const KeySql keySql = KeySqlOf(key);
    return std::string("CREATE TABLE ") + kRepeatsHistory + " AS SELECT * FROM (SELECT " + row + " AS kept_row, " +
           gathered + ", count(*) OVER repeats AS repeat_count, row_number() OVER (repeats ORDER BY " +
           WithRowNumberName(key.kept->order, row) + ") AS place FROM " + key.table + " WHERE " + keySql.known +
           " WINDOW repeats AS (PARTITION BY " + keySql.columns + ")) WHERE place=1 AND repeat_count > 1;";
}

// Gives each kept row what GatherRepeatsHistorySql gathered for it, found by its number.
std::string GiveRepeatsHistorySql(const TableKey& key, const std::string& row)
{
    const std::string table = key.table;
    return "UPDATE " + table + " SET " + TakenValuesSql(key, "history") + " FROM " + kRepeatsHistory +
           " AS history WHERE " + table + "." + row + "=history.kept_row; DROP TABLE " + kRepeatsHistory + ";";
}

std::string RepeatsRemovedWords(const TableKey& key, int64_t rows)
{
    const bool one = rows == 1;
    return "held " + std::to_string(rows) + (one ? " row" : " rows") + " repeating a key " + KeyColumnsText(key) +
           " of the table \"" + key.table + "\"; this run removed " + (one ? "it" : "them") + ", keeping for each " +
           "key " + key.kept->words;
}

} // namespace

std::string Database::LostIndexesWords(const std::string& table) const
{
    std::string words;
    for (const LostIndex& index : m_lostIndexes) {
        if (table.empty() || index.table == table) words += (words.empty() ? "" : " and ") + LostIndexWords(index);
    }
    return words;
}

size_t Database::LostIndexCount(const std::string& table) const
{
    const auto counted = [&table](const LostIndex& index) { return table.empty() || index.table == table; };
    return static_cast<size_t>(std::count_if(m_lostIndexes.begin(), m_lostIndexes.end(), counted));
}

std::string Database::ItOrThem(const std::string& table) const { return ItOrThemOf(LostIndexCount(table)); }

void Database::ForgetLostIndexes()
{
    m_lostIndexes.clear();
    SetArchiveMend(ArchiveMend::None);
}

void Database::SetArchiveMend(ArchiveMend when)
{
    m_archiveMend = when;
    m_archiveMendFault.Clear();
    m_archiveMendWaitTold = false;
    m_archiveMendRetry = ArchiveMendPace();
    m_archiveLostAsItOpened = when != ArchiveMend::None && !m_open;
}

void Database::ForgetLostIndexesOf(const std::string& table)
{
    std::erase_if(m_lostIndexes, [&table](const LostIndex& index) { return index.table == table; });
}

void Database::ArchiveIndexesBack()
{
    ForgetLostIndexesOf(kArchiveTable);
    SetArchiveMend(ArchiveMend::None);
    // The order reads the round from its start again, past the files held meanwhile.
    m_unheldFrom = kNoUnheldFrom;
}

int Database::MakeIndexesOf(const std::string& table, MadeIndexes& made, std::string& why)
{
    const int64_t begun = m_scanWatch.ReadClock();
    const int code = MakeIndexesInATransaction(table, made, why);
    made.cost = TryCost(begun, m_scanWatch.ReadClock());
    return code;
}

int Database::MakeIndexesInATransaction(const std::string& table, MadeIndexes& made, std::string& why)
{
    const auto failure = [&why](int code) {
        why = std::string("SQLite: ") + sqlite3_errstr(code);
        return code;
    };
    Transaction make(m_connection, "BEGIN IMMEDIATE;");
    if (!make.IsOpen()) return failure(make.BeginCode());
    // What the table lacks as the transaction found it, which another program's change
    // judged as it began may have made.
    made.words = LostIndexesWords(table);
    made.count = LostIndexCount(table);
    for (const LostIndex& index : m_lostIndexes) {
        if (index.table != table) continue;
        const int code = index.key != nullptr ? MakeUniqueIndex(index, made) : m_connection.Exec(index.sql.c_str());
        if (code != SQLITE_OK) {
            // SQLite's own words say which object stands in the way.
            why = std::string("SQLite: ") + sqlite3_errmsg(m_connection.Handle());
            return code;
        }
    }
    if (const int code = m_connection.Guard().KeepOwnChange(); code != SQLITE_OK) return failure(code);
    if (const int code = make.Commit(); code != SQLITE_OK) return failure(code);
    return SQLITE_OK;
}

// The unique index is tried first: most rebuilds leave no key repeated, and its making
// then costs what the index costs, without a pass over the table for the repeats. One a
// repeat refuses fails alone, leaving its transaction as it was; the repeats go, and the
// index is made again.
int Database::MakeUniqueIndex(const LostIndex& index, MadeIndexes& made)
{
    made.key = index.key;
    int code = SQLITE_OK;
    {
        const ExpectedRefusal repeats(SQLITE_CONSTRAINT_UNIQUE);
        code = m_connection.Exec(index.sql.c_str());
    }
    if ((code & 0xFF) != SQLITE_CONSTRAINT) return code;
    const int removed = RemoveRepeats(*index.key, made.repeatsRemoved);
    return removed == SQLITE_OK ? m_connection.Exec(index.sql.c_str()) : removed;
}

int Database::RemoveRepeats(const TableKey& key, int64_t& removed)
{
    const std::string& row = m_connection.RowNumberName(key.table);
    const std::string gather = GatherRepeatsHistorySql(key, row);
    int code = gather.empty() ? SQLITE_OK : m_connection.Exec(gather.c_str());
    if (code == SQLITE_OK) code = m_connection.Exec(RemoveRepeatsSql(key, row).c_str());
    if (code == SQLITE_OK) removed = sqlite3_changes(m_connection.Handle());
    if (code == SQLITE_OK && !gather.empty()) code = m_connection.Exec(GiveRepeatsHistorySql(key, row).c_str());
    return code;
}

void Database::TellRepeatsRemoved(const MadeIndexes& made) const
{
    if (made.repeatsRemoved != 0) TellMendOfTheFile(RepeatsRemovedWords(*made.key, made.repeatsRemoved));
}

bool Database::MendLostIndexes()
{
    const StatementsStopWhen stop(m_connection, [this] { return m_connection.ShouldStopWaiting(); });
    // Each table in turn as the file lacks its indexes then: another program's change,
    // judged as a transaction begins, may have made some, or taken others.
    std::vector<std::string> tried;
    for (;;) {
        const auto next = std::find_if(m_lostIndexes.begin(), m_lostIndexes.end(), [&tried](const LostIndex& index) {
            return std::find(tried.begin(), tried.end(), index.table) == tried.end();
        });
        if (next == m_lostIndexes.end()) return true;
        const std::string table = next->table;
        tried.push_back(table);
        const std::string words = LostIndexesWords(table);
        const std::string them = ItOrThem(table);
        const bool archive = table == kArchiveTable;
        MadeIndexes made;
        std::string why;
        const int code = MakeIndexesOf(table, made, why);
        if (code == SQLITE_OK) {
            TellRepeatsRemoved(made);
            TellMendOfTheFile(made.count == 0 ? "lacked " + words + "; another program made " + them + " again"
                                              : "lacked " + made.words + "; this run made " + ItOrThemOf(made.count) +
                                                    " again");
            if (archive) {
                ArchiveIndexesBack();
            } else {
                ForgetLostIndexesOf(table);
            }
            continue;
        }
        // The program is closing: the file is used as it is, and the archive's wait for its
        // first call.
        if ((code & 0xFF) == SQLITE_INTERRUPT) {
            if (LostIndexCount(kArchiveTable) != 0) SetArchiveMend(ArchiveMend::AtACall);
            return false;
        }
        // What may pass (a lock, a disk that refuses writes for a while or is full) the
        // archive's calls try again, the first at once after a lock, and as they would
        // after a failure of theirs otherwise; what never passes, the next start, as it
        // does the other tables'.
        const bool callsTry = archive && !MendFailureLasts(code);
        const bool lock = IsLockCode(code);
        const int64_t failedAt = MarkClockNow();
        if (archive) {
            SetArchiveMend(callsTry ? ArchiveMend::AtACall : ArchiveMend::AtTheNextStart);
            m_archiveMendFault.Set(why);
            if (callsTry && !lock) m_archiveMendRetry.Failed(failedAt, made.cost, false, RoomLacking(code));
        } else {
            ForgetLostIndexesOf(table);
        }
        std::string then = "the next start does";
        if (callsTry) {
            then = lock ? "the archive's first call tries again"
                        : "the archive's " + CallsTryAgainWords(m_archiveMendRetry, failedAt);
        } else if (archive) {
            then += ", and until then the picks follow an order of this run's own and their selections are not saved";
        }
        TellOfTheFile("lacks " + words + ", which could not be made again now (" + why + "); " + then);
    }
}

void Database::TellLostIndexesKept()
{
    if (m_lostIndexes.empty()) return;
    TellOfTheFile("lacks " + LostIndexesWords({}) + ": this run uses it without, and a start that may write it makes " +
                  ItOrThem({}) + " again");
    if (LostIndexCount(kArchiveTable) != 0) m_archiveMend = ArchiveMend::AtTheNextStart;
}

void Database::MeetLostIndexes(std::vector<LostIndex> lost)
{
    const std::string archiveWords = LostIndexesWords(kArchiveTable);
    const std::string archiveThem = ItOrThem(kArchiveTable);
    m_lostIndexes = std::move(lost);
    const bool archiveLacks = LostIndexCount(kArchiveTable) != 0;
    // The archive lacks them no more while this run waited for them: another program made
    // them again.
    const bool archiveBack = !archiveLacks && m_archiveMend != ArchiveMend::None;
    if (archiveBack) {
        ArchiveIndexesBack();
    } else if (archiveLacks && m_archiveMend == ArchiveMend::None) {
        SetArchiveMend(m_readOnly ? ArchiveMend::AtTheNextStart : ArchiveMend::AtACall);
    }
    // As the file opens, its mend tells what became of what it lacked.
    if (!m_open) return;
    if (archiveBack) {
        TellMendOfTheFile("has " + archiveWords + " again: another program made " + archiveThem +
                          (m_readOnly ? "" : ", and this run saves the selections it held"));
    }
    if (m_lostIndexes.empty()) return;
    std::string next = m_readOnly ? "a start that may write it makes " + ItOrThem({}) + " again"
                                  : "the next start makes " + ItOrThem({}) + " again";
    if (m_archiveMend == ArchiveMend::AtACall) {
        next = "the archive's next call makes those of the archive again, and until then the picks follow an order "
               "of this run's own and their selections wait";
    }
    TellOfTheFile("was changed by another program during the run, and now lacks " + LostIndexesWords({}) + ": " + next);
}

void Database::RestoreArchiveIndexes()
{
    if (m_archiveMend != ArchiveMend::AtACall) return;
    const ConnectionHold hold(m_connection);
    if (!hold || m_connection.InTransactionHere() || ArchiveGone()) return;
    // After a failure that may pass, the making waits as the saves do.
    if (!m_archiveMendRetry.Due([this] { return MarkClockNow(); })) return;
    // Another program may have made them since the last look, and may hold the write
    // lock still: a read's begin judges its change.
    { const SharedTransaction look(m_connection); }
    if (m_archiveMend != ArchiveMend::AtACall) return;
    m_scanWatch.Begin();
    m_scanWatch.BeginWriting();
    const StatementsStopWhen stop(m_connection,
                         [this] { return m_scanWatch.StopsStatement() || m_connection.ShouldStopWaiting(); });
    MakeArchiveIndexes();
}

void Database::MeetArchiveRebuildInTheBuild()
{
    // A transaction's begin judges what another program changed.
    { const SharedTransaction look(m_connection); }
    if (m_archiveMend == ArchiveMend::AtACall) MakeArchiveIndexes();
}

void Database::MakeArchiveIndexes()
{
    const std::string words = LostIndexesWords(kArchiveTable);
    MadeIndexes made;
    std::string why;
    const int code = MakeIndexesOf(kArchiveTable, made, why);
    if (code == SQLITE_OK) {
        ArchiveIndexesBack();
        // None made: another program made them first, as the transaction's begin told.
        if (made.count == 0) return;
        TellRepeatsRemoved(made);
        // A count the build made while rows repeated a file counted each row.
        if (made.repeatsRemoved != 0 && m_archiveReady) m_availableFiles = CountArchiveFiles();
        TellMendOfTheFile("has " + made.words + " again: this run made " + ItOrThemOf(made.count) +
                          ", and saves the selections it held");
        return;
    }
    // Given up, or the program is closing: the next call tries again.
    const bool cut = m_scanWatch.Result() == ArchiveScanWatch::Outcome::CutWhileWriting;
    if ((code & 0xFF) == SQLITE_INTERRUPT && !cut) return;
    const std::string fault =
        cut ? "it took more than the scan's " + std::to_string(ArchiveScanWatch::kTimeLimit.count()) +
                  " s of processor time"
            : why;
    m_archiveMendFault.Set(fault);
    // A lock goes: the next call tries again. Another failure that may pass (a disk that
    // refuses writes for a while, or is full) is tried again at the saves' pace. What a
    // cut met would be met again, at the cost of the bound at each call, and what never
    // passes waits for the next start.
    const bool lock = IsLockCode(code);
    const bool tryAgain = !cut && !MendFailureLasts(code);
    const int64_t failedAt = MarkClockNow();
    if (!tryAgain) m_archiveMend = ArchiveMend::AtTheNextStart;
    if (tryAgain && !lock) m_archiveMendRetry.Failed(failedAt, made.cost, true, RoomLacking(code));
    if (tryAgain && m_archiveMendWaitTold) return;
    m_archiveMendWaitTold = true;
    const std::string waits = ", and until then the picks follow an order of this run's own and their selections wait";
    TellOfTheFile("lacks " + words + ", which could not be made again (" + fault + "): " +
                  (!tryAgain ? "the picks of this run follow an order of its own, and their selections are not saved"
                   : lock    ? "the next call tries again" + waits
                             : "the " + CallsTryAgainWords(m_archiveMendRetry, failedAt) + waits));
}

std::optional<DiskRoom> Database::FileRoom() const
{
    // The file's size: more than its indexes hold, and than the sort that makes them
    // writes meanwhile where SQLite keeps its temporary files on the same disk. The making
    // cannot be cut in slices.
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(platform::ToFsPath(m_path), error);
    if (error) return std::nullopt;
    return m_gate.RoomFor(static_cast<int64_t>(bytes));
}

std::optional<DiskRoom> Database::RoomLacking(int code) const
{
    if ((code & 0xFF) != SQLITE_FULL) return std::nullopt;
    std::optional<DiskRoom> room = FileRoom();
    if (!room || !room->KnownLacking()) return std::nullopt;
    return room;
}
