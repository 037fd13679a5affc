// The archive of a file this run may not write: a copy of the set's rows in a temporary
// table of the same name, held in memory, which the archive's statements reach in the
// file's place (SQLite looks for a table among the temporary ones first). The run scans,
// picks and counts selections there as it would in the file; none of it is saved, and
// each run deals its own order.
#include "database/Database.h"

#include <string>
#include <string_view>

#include <sqlite3.h>

#include "database/filecheck/Schema.h"
#include "database/Transaction.h"
#include "foundation/Logger.h"

namespace {

constexpr std::string_view kFileArchiveDefinition = "CREATE TABLE IF NOT EXISTS archive(";
constexpr std::string_view kIndexDefinition = "CREATE INDEX IF NOT EXISTS ";
constexpr std::string_view kOnArchive = " ON archive(";
constexpr char kArchiveColumns[] = "arc_id, arc_set, arc_name, arc_date_added, arc_selections, arc_selected, "
                                   "arc_omit, arc_date_last_selected, arc_sortval";
// The same columns read from the file, each row at a new random place in its round: the
// run saves none of its picks, so that the stored order would come again at every start.
constexpr char kDealtColumns[] = "arc_id, arc_set, arc_name, arc_date_added, arc_selections, arc_selected, "
                                 "arc_omit, arc_date_last_selected, ((arc_sortval >> 32) << 32) | "
                                 "(random() & 4294967295)";

// The file's definition of the archive, and of its indexes, made those of the temporary
// table: the picks read the same index there as in the file.
std::string InMemoryArchiveDefinition()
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

} // namespace

void Database::KeepArchiveInMemory()
{
    if (m_archiveInMemory) return;
    // Changed only outside a transaction, and before the first temporary table.
    m_connection.Exec("PRAGMA temp_store=MEMORY;");
    Transaction copy(m_connection);
    if (!copy.IsOpen() || m_connection.Exec(InMemoryArchiveDefinition().c_str()) != SQLITE_OK) return;
    // A file the program never gave its tables holds no rows to copy.
    int fileHasArchive = 0;
    m_connection.QueryInt("SELECT count(*) FROM main.sqlite_master WHERE type='table' AND name='archive';",
                          fileHasArchive);
    if (fileHasArchive != 0) {
        const std::string copyRows = std::string("INSERT OR IGNORE INTO temp.archive(") + kArchiveColumns + ") SELECT " +
                                     kDealtColumns + " FROM main.archive WHERE arc_set=" +
                                     std::to_string(m_archiveSet) + ";";
        if (m_connection.Exec(copyRows.c_str()) != SQLITE_OK) return;
    }
    if (copy.Commit() != SQLITE_OK) return;
    m_archiveInMemory = true;
    GetLogger()->Write(0, "[QRB3] The settings file cannot be written in this run: the archive is kept in memory, "
                          "and the selections made in this run are not saved");
}
