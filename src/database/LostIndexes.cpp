// The indexes of the program's schema that another tool's rebuild of a table took (the
// UNIQUE over its key, and archive_undealt with the archive): SQLite alters no column in
// place, so a tool that changes a table (sqlite-utils transform, among others) makes it
// anew without its constraints, copies the rows, and drops the old table with its
// indexes. The file stays usable (FileCheck.h), and where the run may write it the
// program makes them again: at the open, before anything reads the file, and for the
// archive once more where its build runs, should another program rebuild it during the
// run. Rows that break a key keep it from being made: the archive, whose key the program
// relies on, then makes the file unusable; the settings' tables go on without it, their
// writers reading the last of the rows that share a key (KeyedRows.h).
#include "database/Database.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "database/StatementsStopWhen.h"
#include "database/filecheck/TableKeys.h"
#include "database/Transaction.h"

namespace {

constexpr char kArchiveTable[] = "archive";

// The rows of the table break the key that `failed` was to hold unique.
bool RowsBreakKey(int code, const LostIndex* failed)
{
    return (code & 0xFF) == SQLITE_CONSTRAINT && failed != nullptr && failed->key != nullptr;
}

std::string KeyBrokenFault(const LostIndex& index)
{
    return "holds two rows for one key " + KeyColumnsText(*index.key) + " of the table \"" + index.table + "\"";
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

std::string Database::ItOrThem(const std::string& table) const { return LostIndexCount(table) == 1 ? "it" : "them"; }

void Database::ForgetLostIndexes()
{
    m_lostIndexes.clear();
    m_archiveMend = ArchiveMend::None;
    m_archiveMendFault.clear();
    m_archiveMendWaitTold = false;
}

void Database::ForgetLostIndexesOf(const std::string& table)
{
    std::erase_if(m_lostIndexes, [&table](const LostIndex& index) { return index.table == table; });
}

int Database::MakeIndexesOf(const std::string& table, const LostIndex*& failed, std::string& why)
{
    const auto failure = [&why](int code) {
        why = std::string("SQLite: ") + sqlite3_errstr(code);
        return code;
    };
    Transaction make(m_connection, "BEGIN IMMEDIATE;");
    if (!make.IsOpen()) return failure(make.BeginCode());
    for (const LostIndex& index : m_lostIndexes) {
        if (index.table != table) continue;
        if (const int code = m_connection.Exec(index.sql.c_str()); code != SQLITE_OK) {
            failed = &index;
            // SQLite's own words say which object stands in the way.
            why = std::string("SQLite: ") + sqlite3_errmsg(m_connection.Handle());
            return code;
        }
    }
    if (const int code = m_connection.Guard().KeepOwnChange(); code != SQLITE_OK) return failure(code);
    if (const int code = make.Commit(); code != SQLITE_OK) return failure(code);
    return SQLITE_OK;
}

bool Database::MendLostIndexes()
{
    const StatementsStopWhen stop(m_connection, [this] { return m_connection.ShouldStopWaiting(); });
    // The archive first: rows that break its key set the file aside as it was found.
    std::stable_partition(m_lostIndexes.begin(), m_lostIndexes.end(),
                          [](const LostIndex& index) { return index.table == kArchiveTable; });
    std::vector<std::string> tables;
    for (const LostIndex& index : m_lostIndexes) {
        if (std::find(tables.begin(), tables.end(), index.table) == tables.end()) tables.push_back(index.table);
    }
    // Until they are made, the archive's wait for its first call.
    if (LostIndexCount(kArchiveTable) != 0) m_archiveMend = ArchiveMend::AtACall;
    for (const std::string& table : tables) {
        const std::string words = LostIndexesWords(table);
        const LostIndex* failed = nullptr;
        std::string why;
        const int code = MakeIndexesOf(table, failed, why);
        if (code == SQLITE_OK) {
            TellOfTheFile("lacked " + words + "; this run made " + ItOrThem(table) + " again");
            ForgetLostIndexesOf(table);
            if (table == kArchiveTable) m_archiveMend = ArchiveMend::None;
            continue;
        }
        // The program is closing: the file is used as it is.
        if ((code & 0xFF) == SQLITE_INTERRUPT) return false;
        const bool archive = table == kArchiveTable;
        if (RowsBreakKey(code, failed) && failed->key->reliedOn) return ReplaceWithFreshFile(KeyBrokenFault(*failed));
        if (RowsBreakKey(code, failed)) {
            TellOfTheFile(KeyBrokenFault(*failed) + ": this run goes on without its unique index, reading the last "
                                                    "row of each key");
        } else {
            TellOfTheFile("lacks " + words + ", which could not be made again now (" + why + "); " +
                          (archive ? "the archive's first call tries again" : "the next start does"));
            if (archive) m_archiveMendFault = why;
        }
        if (!archive) ForgetLostIndexesOf(table);
    }
    return true;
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
    m_lostIndexes = std::move(lost);
    if (LostIndexCount(kArchiveTable) == 0) {
        // Another program made them again.
        m_archiveMend = ArchiveMend::None;
    } else if (m_archiveMend == ArchiveMend::None) {
        m_archiveMend = m_readOnly ? ArchiveMend::AtTheNextStart : ArchiveMend::AtACall;
        m_archiveMendFault.clear();
        m_archiveMendWaitTold = false;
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
    const LostIndex* failed = nullptr;
    std::string why;
    const int code = MakeIndexesOf(kArchiveTable, failed, why);
    if (code == SQLITE_OK) {
        const std::string them = ItOrThem(kArchiveTable);
        ForgetLostIndexesOf(kArchiveTable);
        m_archiveMend = ArchiveMend::None;
        // The order reads the round from its start again, past the files held meanwhile.
        m_unheldFrom = kNoUnheldFrom;
        TellOfTheFile("has " + words + " again: this run made " + them + ", and saves the selections it held");
        return;
    }
    // Given up, or the program is closing: the next call tries again.
    const ArchiveScanWatch::Outcome outcome = m_scanWatch.Result();
    if ((code & 0xFF) == SQLITE_INTERRUPT && outcome != ArchiveScanWatch::Outcome::CutWhileWriting) return;
    m_archiveMendFault = why;
    if (outcome == ArchiveScanWatch::Outcome::CutWhileWriting) {
        m_archiveMendFault = "it took more than the scan's " + std::to_string(ArchiveScanWatch::kTimeLimit.count()) +
                             " s of processor time";
    } else if (RowsBreakKey(code, failed)) {
        m_archiveMendFault = "it " + KeyBrokenFault(*failed) + ", for which the next start moves it aside";
    }
    // A lock goes: the next call tries again. What a cut or the rows refused would be
    // refused again, at the cost of the bound at each call.
    const bool tryAgain = IsLockCode(code) && outcome != ArchiveScanWatch::Outcome::CutWhileWriting;
    if (!tryAgain) m_archiveMend = ArchiveMend::AtTheNextStart;
    if (tryAgain && m_archiveMendWaitTold) return;
    m_archiveMendWaitTold = true;
    TellOfTheFile("lacks " + words + ", which could not be made again (" + m_archiveMendFault + "): " +
                  (tryAgain ? "the next call tries again, and until then the picks follow an order of this run's "
                              "own and their selections wait"
                            : "the picks of this run follow an order of its own, and their selections are not saved"));
}
