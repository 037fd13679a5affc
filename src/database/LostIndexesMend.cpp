// When the indexes the file's tables lost (LostIndexes.h) are made again, and what the log
// says of it: each table's as the file opens, where the run may write it; the archive's
// at its calls and in its build, should another program rebuild it during the run, or a
// lock keep them out as it opened; and what the picks and the saves do meanwhile.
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

#include "database/StatementsStopWhen.h"
#include "database/Transaction.h"
#include "foundation/FsPath.h"

namespace {

constexpr char kArchiveTable[] = "archive";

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

} // namespace

void Database::ArchiveIndexesBack()
{
    m_lostIndexes.ForgetOf(kArchiveTable);
    m_archiveMend.Forget();
    // The order reads the round from its start again, past the files held meanwhile.
    m_unheldFrom = kNoUnheldFrom;
}

void Database::TellRepeatsRemoved(const LostIndexes::Made& made) const
{
    if (made.repeatsRemoved != 0) TellMendOfTheFile(made.RepeatsRemovedWords());
}

bool Database::MendLostIndexes()
{
    const StatementsStopWhen stop(m_connection, [this] { return m_connection.ShouldStopWaiting(); });
    // Each table in turn as the file lacks its indexes then: another program's change,
    // judged as a transaction begins, may have made some, or taken others.
    std::vector<std::string> tried;
    for (;;) {
        const std::string table = m_lostIndexes.TableNotIn(tried);
        if (table.empty()) return true;
        tried.push_back(table);
        const std::string words = m_lostIndexes.Words(table);
        const std::string them = m_lostIndexes.ItOrThem(table);
        const bool archive = table == kArchiveTable;
        LostIndexes::Made made;
        std::string why;
        const int code = m_lostIndexes.Make(table, made, why);
        if (code == SQLITE_OK) {
            TellRepeatsRemoved(made);
            TellMendOfTheFile(made.count == 0 ? "lacked " + words + "; another program made " + them + " again"
                                              : "lacked " + made.words + "; this run made " + made.ItOrThem() +
                                                    " again");
            if (archive) {
                ArchiveIndexesBack();
            } else {
                m_lostIndexes.ForgetOf(table);
            }
            continue;
        }
        // The program is closing: the file is used as it is, and the archive's wait for its
        // first call.
        if ((code & 0xFF) == SQLITE_INTERRUPT) {
            if (m_lostIndexes.Count(kArchiveTable) != 0) m_archiveMend.Set(ArchiveIndexMend::When::AtACall, !m_open);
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
            using When = ArchiveIndexMend::When;
            m_archiveMend.Set(callsTry ? When::AtACall : When::AtTheNextStart, !m_open);
            m_archiveMend.Failed(why);
            if (callsTry && !lock) m_archiveMend.TryLater(failedAt, made.cost, false, RoomLacking(code));
        } else {
            m_lostIndexes.ForgetOf(table);
        }
        std::string then = "the next start does";
        if (callsTry) {
            then = lock ? "the archive's first call tries again"
                        : "the archive's " + m_archiveMend.CallsTryAgainWords(failedAt);
        } else if (archive) {
            then += ", and until then the picks follow an order of this run's own and their selections are not saved";
        }
        TellOfTheFile("lacks " + words + ", which could not be made again now (" + why + "); " + then);
    }
}

void Database::TellLostIndexesKept()
{
    if (m_lostIndexes.Empty()) return;
    TellOfTheFile("lacks " + m_lostIndexes.Words({}) +
                  ": this run uses it without, and a start that may write it makes " + m_lostIndexes.ItOrThem({}) +
                  " again");
    if (m_lostIndexes.Count(kArchiveTable) != 0) m_archiveMend.LeaveToTheNextStart();
}

void Database::MeetLostIndexes(std::vector<LostIndex> lost)
{
    const std::string archiveWords = m_lostIndexes.Words(kArchiveTable);
    const std::string archiveThem = m_lostIndexes.ItOrThem(kArchiveTable);
    m_lostIndexes.Set(std::move(lost));
    const bool archiveLacks = m_lostIndexes.Count(kArchiveTable) != 0;
    // The archive lacks them no more while this run waited for them: another program made
    // them again.
    const bool archiveBack = !archiveLacks && m_archiveMend.Lacks();
    if (archiveBack) {
        ArchiveIndexesBack();
    } else if (archiveLacks && !m_archiveMend.Lacks()) {
        using When = ArchiveIndexMend::When;
        m_archiveMend.Set(m_readOnly ? When::AtTheNextStart : When::AtACall, !m_open);
    }
    // As the file opens, its mend tells what became of what it lacked.
    if (!m_open) return;
    if (archiveBack) {
        TellMendOfTheFile("has " + archiveWords + " again: another program made " + archiveThem +
                          (m_readOnly ? "" : ", and this run saves the selections it held"));
    }
    if (m_lostIndexes.Empty()) return;
    std::string next = m_readOnly ? "a start that may write it makes " + m_lostIndexes.ItOrThem({}) + " again"
                                  : "the next start makes " + m_lostIndexes.ItOrThem({}) + " again";
    if (m_archiveMend.AtACall()) {
        next = "the archive's next call makes those of the archive again, and until then the picks follow an order "
               "of this run's own and their selections wait";
    }
    TellOfTheFile("was changed by another program during the run, and now lacks " + m_lostIndexes.Words({}) + ": " +
                  next);
}

void Database::RestoreArchiveIndexes()
{
    if (!m_archiveMend.AtACall()) return;
    const ConnectionHold hold(m_connection);
    if (!hold || m_connection.InTransactionHere() || ArchiveGone()) return;
    // After a failure that may pass, the making waits as the saves do.
    if (!m_archiveMend.TryDue([this] { return MarkClockNow(); })) return;
    // Another program may have made them since the last look, and may hold the write
    // lock still: a read's begin judges its change.
    { const SharedTransaction look(m_connection); }
    if (!m_archiveMend.AtACall()) return;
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
    if (m_archiveMend.AtACall()) MakeArchiveIndexes();
}

void Database::MakeArchiveIndexes()
{
    const std::string words = m_lostIndexes.Words(kArchiveTable);
    LostIndexes::Made made;
    std::string why;
    const int code = m_lostIndexes.Make(kArchiveTable, made, why);
    if (code == SQLITE_OK) {
        ArchiveIndexesBack();
        // None made: another program made them first, as the transaction's begin told.
        if (made.count == 0) return;
        TellRepeatsRemoved(made);
        // A count the build made while rows repeated a file counted each row.
        if (made.repeatsRemoved != 0 && m_archiveReady) m_availableFiles = CountArchiveFiles();
        TellMendOfTheFile("has " + made.words + " again: this run made " + made.ItOrThem() +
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
    m_archiveMend.Failed(fault);
    // A lock goes: the next call tries again. Another failure that may pass (a disk that
    // refuses writes for a while, or is full) is tried again at the saves' pace. What a
    // cut met would be met again, at the cost of the bound at each call, and what never
    // passes waits for the next start.
    const bool lock = IsLockCode(code);
    const bool tryAgain = !cut && !MendFailureLasts(code);
    const int64_t failedAt = MarkClockNow();
    if (!tryAgain) m_archiveMend.LeaveToTheNextStart();
    if (tryAgain && !lock) m_archiveMend.TryLater(failedAt, made.cost, true, RoomLacking(code));
    if (!m_archiveMend.TellsFailure(tryAgain)) return;
    const std::string waits = ", and until then the picks follow an order of this run's own and their selections wait";
    TellOfTheFile("lacks " + words + ", which could not be made again (" + fault + "): " +
                  (!tryAgain ? "the picks of this run follow an order of its own, and their selections are not saved"
                   : lock    ? "the next call tries again" + waits
                             : "the " + m_archiveMend.CallsTryAgainWords(failedAt) + waits));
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
