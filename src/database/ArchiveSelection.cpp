// Picking files from the snapshot archive and answering questions about it. The order
// without repeats lives in the table: every row carries a random shuffle key and a
// selected flag; the next file is the unselected row with the smallest key, and when
// none is left one statement clears the flags and deals new keys.
#include "database/Database.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/ArchiveExtensionFilter.h"
#include "database/ArchiveQuery.h"
#include "database/ArchiveStatements.h"
#include "database/Transaction.h"
#include "foundation/Logger.h"

namespace {

constexpr char kSelectionTag[] = "[QRB3] ";
constexpr int kSelectionAttempts = 2;

void LogSelection(const std::string& text) { GetLogger()->Write(0, kSelectionTag + text); }

// Reads one row of the list and search statements; false when the name or a date is NULL.
bool ReadListedEntry(Statement& statement, ArchiveEntry& entry)
{
    return statement.GetColumns(0, entry.name, entry.dateAdded, entry.selections, entry.dateLastSelected);
}

} // namespace

bool Database::SelectNextFile(ArchiveEntry& out, bool mark)
{
    EnsureArchiveReady();
    out = ArchiveEntry();
    if (m_availableFiles == 0) return false;
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return false;
    for (int attempt = 0; attempt < kSelectionAttempts; ++attempt) {
        std::unique_ptr<Statement>& next = GetCachedStatement(archivesql::kSlotNextFile, archivesql::kNextFile);
        if (next) {
            next->Bind(1, m_archiveSet);
            const int rc = next->Step();
            if (rc == SQLITE_ROW) next->GetColumns(0, out.name, out.selections);
            CountQuerySteps(*next);
            next->Reset();
            if (rc == SQLITE_ROW && !out.name.empty() && mark) MarkSelected(out);
            if (rc == SQLITE_DONE) ResetSelections();
        }
        if (!out.name.empty()) break;
    }
    work.Commit();
    return !out.name.empty();
}

bool Database::MarkSelected(ArchiveEntry& entry)
{
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return false;
    std::unique_ptr<Statement>& update = GetCachedStatement(archivesql::kSlotMarkSelected, archivesql::kMarkSelected);
    if (!update) return false;
    bool reread = false;
    if (update->Bind(1, m_archiveSet, entry.name) == SQLITE_OK && update->Step() == SQLITE_DONE) {
        std::unique_ptr<Statement>& query =
            GetCachedStatement(archivesql::kSlotRereadSelection, archivesql::kRereadSelection);
        if (query) {
            if (query->Bind(1, m_archiveSet, entry.name) == SQLITE_OK && query->Step() == SQLITE_ROW) {
                reread = query->GetColumns(0, entry.selections, entry.dateLastSelected);
            }
            CountQuerySteps(*query);
            query->Reset();
        }
    }
    CountQuerySteps(*update);
    update->Reset();
    return work.Commit() == SQLITE_OK && reread;
}

void Database::ResetSelections()
{
    const std::string sql =
        "UPDATE archive SET arc_selected=0, arc_sortval=random() WHERE arc_set=" + std::to_string(m_archiveSet) + ";";
    SharedTransaction work(m_connection);
    if (!work.IsOpen() || m_connection.Exec(sql.c_str()) != SQLITE_OK || work.Commit() != SQLITE_OK) {
        LogSelection("Unable to set all files ready for selection.");
    } else {
        LogSelection("All files selected. All files are eligible for selection again.");
    }
}

bool Database::SelectFileByIndex(ArchiveEntry& out, size_t index, bool mark)
{
    EnsureArchiveReady();
    out = ArchiveEntry();
    if (m_availableFiles <= 0 || index >= static_cast<size_t>(m_availableFiles)) return false;
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return false;
    std::unique_ptr<Statement>& query = GetCachedStatement(archivesql::kSlotFileByIndex, archivesql::kFileByIndex);
    if (!query) return false;
    if (query->Bind(1, m_archiveSet, static_cast<int64_t>(index)) != SQLITE_OK) {
        query->Reset();
        return false;
    }
    const bool read = query->Step() == SQLITE_ROW && query->GetColumns(0, out.name, out.selections, out.dateLastSelected);
    CountQuerySteps(*query);
    query->Reset();
    if (read && mark) MarkSelected(out);
    work.Commit();
    return !out.name.empty();
}

size_t Database::ListFiles(std::vector<ArchiveEntry>& out, size_t maxCount)
{
    EnsureArchiveReady();
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return 0;
    std::unique_ptr<Statement>& query = GetCachedStatement(archivesql::kSlotListFiles, archivesql::kListFiles);
    if (!query) return 0;
    size_t appended = 0;
    if (query->Bind(1, m_archiveSet) == SQLITE_OK) {
        while ((maxCount == 0 || appended < maxCount) && query->Step() == SQLITE_ROW) {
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
    std::unique_ptr<Statement>& search = GetCachedStatement(archivesql::kSlotFindFiles, archivesql::kFindFiles);
    if (!search) return 0;
    size_t appended = 0;
    const bool bound = search->Bind(1, m_archiveSet, "%" + pattern + "%") == SQLITE_OK &&
                       (extensions.empty() || BindExtensions(*search, 3, extensions) == SQLITE_OK);
    if (bound) {
        while ((maxCount == 0 || appended < maxCount) && search->Step() == SQLITE_ROW) {
            ArchiveEntry entry;
            if (!ReadListedEntry(*search, entry)) continue;
            out.push_back(std::move(entry));
            ++appended;
        }
    }
    search->Reset();
    return appended;
}

void Database::CountQuerySteps(Statement& statement) { m_archiveQuerySteps += statement.TakeMachineSteps(); }

int Database::CountArchiveFiles()
{
    int count = 0;
    SharedTransaction work(m_connection);
    if (!work.IsOpen()) return 0;
    m_connection.QueryInt("SELECT COUNT(*) FROM archive WHERE arc_set=" + std::to_string(m_archiveSet) + ";", count);
    return count;
}
