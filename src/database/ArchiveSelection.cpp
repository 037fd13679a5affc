// Picking files from the snapshot archive and answering questions about it. The order
// without repeats lives in the table: every row carries a shuffle key that holds its
// round and its random place in it (ArchiveRounds.h); the next file is the row with the
// smallest key, read as if the marks still held in memory were written (ArchiveMarks.cpp).
#include "database/Database.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/ArchiveExtensionFilter.h"
#include "database/ArchiveQuery.h"
#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"
#include "database/LongValues.h"
#include "database/Transaction.h"

namespace {

// Reads one row of the list and search statements; false when the name or a date is NULL.
bool ReadListedEntry(Statement& statement, ArchiveEntry& entry)
{
    return statement.GetColumns(0, entry.name, entry.dateAdded, entry.selections, entry.dateLastSelected);
}

} // namespace

int Database::StepArchive(Statement& statement, size_t given, ArchiveLongRows::Search search)
{
    return m_longRows.Step(m_connection, statement, given, search, ArchiveSchema(), m_archiveSet);
}

bool Database::ReadNextInOrder(ArchiveEntry& out, int64_t& key)
{
    if (DealsItsOwnOrder()) return ReadAtRandomInRound(out, key);
    // The order reads the round it deals and the next, and no key another program put
    // elsewhere since it last looked. While marks wait for their save, it reads on from
    // the first file not held, rather than over all the held files again at each pick.
    const int64_t round = OrderRound();
    std::unique_ptr<Statement>& next =
        GetCachedStatement(archivesql::kSlotNextFileBetween, archivesql::kNextFileBetween);
    if (!next) return false;
    const int64_t from = std::max(m_unheldFrom, archiverounds::KeyOf(round, 0));
    const bool bound = next->Bind(1, m_archiveSet, from, archiverounds::LastKeyOf(round + 1)) == SQLITE_OK;
    if (!ReadFirstUnheld(*next, bound, kAnyKey, out, key)) return false;
    // Every file before a stored one read is held.
    if (m_heldMarks.Find(out.name) == nullptr) m_unheldFrom = key;
    if (archiverounds::RoundOf(key) > round) BeginRound(archiverounds::RoundOf(key));
    return true;
}

void Database::BeginRound(int64_t round)
{
    m_orderRound = round;
    // Rows another program marked picked in the round that ended are dealt into this one
    // at the next pick, outside the pick's transaction.
    m_roundBegan = m_otherWritesThisRound;
    m_otherWritesThisRound = false;
}

bool Database::ReadFirstUnheld(Statement& next, bool bound, KeyRange held, ArchiveEntry& out, int64_t& key)
{
    ArchiveEntry stored;
    int64_t storedKey = 0;
    bool found = false;
    if (bound) {
        // A file whose mark is held has its key in a later round already, in whichever
        // row it is now.
        for (size_t given = 0; !found && StepArchive(next, given, ArchiveLongRows::Search::Considered) == SQLITE_ROW;
             ++given) {
            found = next.GetColumns(0, stored.name, stored.selections, storedKey) &&
                    m_heldMarks.Find(stored.name) == nullptr;
        }
    }
    next.Reset();
    // A held file comes where its key is; one that another program took out, or whose
    // row it made too long to read, gives way to the next.
    for (const HeldMark* mark = m_heldMarks.FirstFrom(held.first);
         mark != nullptr && mark->key <= held.last && (!found || mark->key < storedKey);
         mark = m_heldMarks.FirstFrom(held.first)) {
        const HeldFile file = ReadHeld(*mark, out, key);
        if (file == HeldFile::InOrder) return true;
        if (file == HeldFile::Unknown) break;
        using Loss = SelectionsNotSaved::Loss;
        DropUnsavedMark(*mark, file == HeldFile::PassedOver ? Loss::Costly : Loss::Gone);
    }
    if (!found) return false;
    out = stored;
    key = storedKey;
    return true;
}

Database::HeldFile Database::ReadHeld(const HeldMark& held, ArchiveEntry& out, int64_t& key)
{
    int64_t row = 0;
    const int code = FindFileRow(*held.name, row);
    if (code == SQLITE_DONE) return HeldFile::Gone;
    if (code != SQLITE_ROW) return HeldFile::Unknown;
    if (m_longRows.PassesOver(row)) return HeldFile::PassedOver;
    out.name = *held.name;
    out.selections = held.Selections();
    key = held.key;
    return HeldFile::InOrder;
}

int Database::FindFileRow(const std::string& name, int64_t& row)
{
    std::unique_ptr<Statement>& find = GetCachedStatement(archivesql::kSlotFileRow, archivesql::kFileRow);
    if (!find) return m_connection.LastRc();
    int code = find->Bind(1, m_archiveSet, name);
    if (code == SQLITE_OK) code = find->Step();
    if (code == SQLITE_ROW) find->GetColumns(0, row);
    find->Reset();
    return code;
}

int64_t Database::DealingRound(int64_t otherwise)
{
    if (DealsItsOwnOrder()) return OrderRound();
    ArchiveEntry first;
    int64_t firstKey = 0;
    return ReadNextInOrder(first, firstKey) ? archiverounds::RoundOf(firstKey) : otherwise;
}

bool Database::SelectNextFile(ArchiveEntry& out, bool mark)
{
    EnsureArchiveReady();
    out = ArchiveEntry();
    if (m_availableFiles == 0) return false;
    const MeetingShare::Call share(m_meetingShare);
    // The saves first: a deal waits while selections are held (WriteGate::DealFree).
    SaveHeldMarksWhenDue();
    MeetKeysChangedElsewhere();
    // An order that another program's change of flags left empty while files are left is
    // a round that ended.
    return PickNextInOrder(out, mark) || (MeetEmptyOrder() && PickNextInOrder(out, mark));
}

bool Database::PickNextInOrder(ArchiveEntry& out, bool mark)
{
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return false;
    MeetCommitSinceTheLook();
    const LongValueLimit limit(m_connection);
    int64_t key = 0;
    if (!ReadNextInOrder(out, key)) {
        out = ArchiveEntry();
        return false;
    }
    // The run's own order deals its round whatever the keys it reads.
    if (mark) HoldMark(out, DealsItsOwnOrder() ? OrderRound() : archiverounds::RoundOf(key));
    work.Commit();
    return true;
}

bool Database::SelectFileByIndex(ArchiveEntry& out, size_t index, bool mark)
{
    EnsureArchiveReady();
    out = ArchiveEntry();
    if (m_availableFiles <= 0 || index >= static_cast<size_t>(m_availableFiles)) return false;
    const MeetingShare::Call share(m_meetingShare);
    // The saves first: a deal waits while selections are held (WriteGate::DealFree).
    SaveHeldMarksWhenDue();
    MeetKeysChangedElsewhere();
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return false;
    MeetCommitSinceTheLook();
    const LongValueLimit limit(m_connection);
    std::unique_ptr<Statement>& query = GetCachedStatement(archivesql::kSlotFileByIndex, archivesql::kFileByIndex);
    if (!query) return false;
    if (query->Bind(1, m_archiveSet, static_cast<int64_t>(index)) != SQLITE_OK) {
        query->Reset();
        return false;
    }
    int64_t key = 0;
    const bool read =
        StepArchive(*query, 0, ArchiveLongRows::Search::Considered) == SQLITE_ROW &&
        query->GetColumns(0, out.name, out.selections, out.dateLastSelected, key);
    query->Reset();
    if (!read) {
        out = ArchiveEntry();
        return false;
    }
    const HeldMark* held = m_heldMarks.Find(out.name);
    if (held != nullptr) {
        out.selections = held->Selections();
        out.dateLastSelected = DateText(held->lastSelected);
        key = held->key;
    }
    if (mark) {
        // A file taken by its position is dealt in this round: it joins the next one, as
        // the next file of the order would, and keeps its place there when taken again.
        // A stored key is in the round or the next, or one the run's own order takes as
        // not yet picked in its round.
        const int64_t dealing = DealingRound(archiverounds::RoundOf(key));
        HoldMark(out, held != nullptr ? std::min(archiverounds::RoundOf(key), dealing) : dealing);
    }
    work.Commit();
    return true;
}

size_t Database::ListFiles(std::vector<ArchiveEntry>& out, size_t maxCount)
{
    EnsureArchiveReady();
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return 0;
    const LongValueLimit limit(m_connection);
    std::unique_ptr<Statement>& query = GetCachedStatement(archivesql::kSlotListFiles, archivesql::kListFiles);
    if (!query) return 0;
    size_t appended = 0;
    if (query->Bind(1, m_archiveSet) == SQLITE_OK) {
        for (size_t given = 0; (maxCount == 0 || appended < maxCount) &&
                               StepArchive(*query, given, ArchiveLongRows::Search::WholeSet) == SQLITE_ROW;
             ++given) {
            ArchiveEntry entry;
            if (!ReadListedEntry(*query, entry)) continue;
            out.push_back(std::move(entry));
            ++appended;
        }
    }
    query->Reset();
    return appended;
}

size_t Database::FindFiles(std::vector<ArchiveEntry>& out, const std::string& query, size_t maxCount)
{
    std::vector<std::string> extensions;
    std::string pattern;
    ParseArchiveQuery(query, extensions, pattern);
    if (extensions.empty() && pattern.empty()) return ListFiles(out, maxCount);
    // A query may list thousands of extensions, each row's is looked up among them.
    std::sort(extensions.begin(), extensions.end());
    EnsureArchiveReady();
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return 0;
    const LongValueLimit limit(m_connection);
    std::unique_ptr<Statement>& search = GetCachedStatement(archivesql::kSlotFindFiles, archivesql::kFindFiles);
    if (!search) return 0;
    size_t appended = 0;
    const bool bound = search->Bind(1, m_archiveSet, "%" + pattern + "%") == SQLITE_OK &&
                       (extensions.empty() || BindExtensions(*search, 3, extensions) == SQLITE_OK);
    if (bound) {
        for (size_t given = 0; (maxCount == 0 || appended < maxCount) &&
                               StepArchive(*search, given, ArchiveLongRows::Search::WholeSet) == SQLITE_ROW;
             ++given) {
            ArchiveEntry entry;
            if (!ReadListedEntry(*search, entry)) continue;
            out.push_back(std::move(entry));
            ++appended;
        }
    }
    search->Reset();
    return appended;
}

int Database::CountArchiveFiles()
{
    int count = 0;
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return 0;
    m_connection.QueryInt("SELECT COUNT(*) FROM archive WHERE arc_set=" + std::to_string(m_archiveSet) +
                              " AND " LUMO_ARCHIVE_FILE_ROW ";",
                          count);
    return count;
}
