// The archive of a file this run may not write, where the run has something to write to
// it: the scan's results, or the deal of an earlier release's keys into rounds. A copy
// of the set's rows in a temporary table of the same name, which the archive's statements
// reach in the file's place (SQLite looks for a table among the temporary ones first).
// SQLite keeps the temporary tables in a file of its own, so that the copy of a large
// archive costs its page cache, not the archive's size in memory; the copy is written
// under the build's bound of writing, and stops where its caller gives up.
#include "database/Database.h"

#include <string>
#include <string_view>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/filecheck/Schema.h"
#include "database/filecheck/TableKeys.h"
#include "database/LongValues.h"
#include "database/Transaction.h"

namespace {

constexpr std::string_view kFileArchiveDefinition = "CREATE TABLE IF NOT EXISTS archive(";
constexpr std::string_view kIndexDefinition = "CREATE INDEX IF NOT EXISTS ";
constexpr std::string_view kOnArchive = " ON archive(";
constexpr char kArchiveColumns[] = "arc_id, arc_set, arc_name, arc_date_added, arc_selections, arc_selected, "
                                   "arc_omit, arc_date_last_selected, arc_sortval";

// The file's definition of the archive, and of its indexes, made those of the temporary
// table: the picks read the same index there as in the file.
std::string RunCopyDefinition()
{
    std::string definition;
    for (const char* sql : SchemaStatements()) {
        const std::string_view statement(sql);
        if (statement.starts_with(kFileArchiveDefinition)) {
            definition += "CREATE TEMP TABLE archive(" + std::string(statement.substr(kFileArchiveDefinition.size()));
        } else if (statement.starts_with(kIndexDefinition) && statement.find(kOnArchive) != std::string_view::npos) {
            definition += std::string(kIndexDefinition) + "temp." + std::string(statement.substr(kIndexDefinition.size()));
        }
    }
    return definition;
}

// Of the rows that repeat a file of the set `set` where the file lacks the archive's key,
// the one copied takes from them all what the mend's kept row takes (TableKeys.h).
std::string RunCopyTakesFromRepeatsSql(int set)
{
    const TableKey& key = *FindTableKey("archive");
    return "UPDATE temp.archive SET " + TakenValuesSql(key, "history") + " FROM (SELECT arc_set, arc_name, " +
           GatheredValuesSql(key) + " FROM main.archive WHERE arc_set=" + std::to_string(set) +
           " AND " LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_FILE_ROW " GROUP BY arc_set, arc_name HAVING "
           "count(*) > 1) AS history WHERE archive.arc_set=history.arc_set AND archive.arc_name=history.arc_name;";
}

} // namespace

bool Database::CopyArchiveForTheRun()
{
    if (m_archiveCopied) return true;
    Transaction copy(m_connection);
    if (!copy.IsOpen() || m_connection.Exec(RunCopyDefinition().c_str()) != SQLITE_OK) return false;
    // A file the program never gave its tables holds no rows to copy.
    int fileHasArchive = 0;
    m_connection.QueryInt("SELECT count(*) FROM main.sqlite_master WHERE type='table' AND name='archive';",
                          fileHasArchive);
    if (fileHasArchive != 0) {
        // The copy has the archive's key: of rows that repeat a file where the file lacks it,
        // the first copied is the one kept, the one the mend would keep (TableKeys.h). A row
        // with no name is no file.
        const bool repeats = ArchiveLacksIndexes();
        const std::string keptFirst =
            repeats ? " ORDER BY " + WithRowNumberName(FindTableKey("archive")->kept->order,
                                                       m_connection.RowNumberName("archive"))
                    : "";
        const std::string copyRows = std::string("INSERT OR IGNORE INTO temp.archive(") + kArchiveColumns +
                                     ") SELECT " + kArchiveColumns + " FROM main.archive WHERE arc_set=" +
                                     std::to_string(m_archiveSet) + " AND " LUMO_ARCHIVE_ROW_READ
                                     " AND " LUMO_ARCHIVE_FILE_ROW + keptFirst + ";";
        // The rows too long to read stay out of the copy (ArchiveLongRows.h).
        const LongValueLimit limit(m_connection);
        if (m_longRows.Exec(m_connection, copyRows, "main", m_archiveSet) != SQLITE_OK) return false;
        const std::string takeFromRepeats = RunCopyTakesFromRepeatsSql(m_archiveSet);
        if (repeats && m_longRows.Exec(m_connection, takeFromRepeats, "main", m_archiveSet) != SQLITE_OK) return false;
    }
    if (copy.Commit() != SQLITE_OK) return false;
    m_archiveCopied = true;
    // The copy numbers the rows it adds anew.
    m_longRows.Forget();
    return true;
}
