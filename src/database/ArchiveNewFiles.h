#pragma once
// The statement that adds the files a scan found new to the archive, one row each with a
// key in the round the order deals now. The file check prepares it as well, over a
// stand-in for the scan's table of new files: a table's definitions that would make it too
// long for SQLite to prepare would fail every scan.
#include <string>
#include <string_view>

#include "database/ArchiveRounds.h"

namespace archivesql {

// Adds to the set `set` a row for each file named in the column `column` of the rows ?1
// to ?2, by rowid, of the table `table`: files the set did not hold when the scan looked,
// of which one another program added since is passed over by the set's UNIQUE.
inline std::string AddNewFilesSql(int set, std::string_view table, std::string_view column)
{
    return "INSERT OR IGNORE INTO archive (arc_set, arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
           "arc_date_last_selected, arc_sortval) SELECT " +
           std::to_string(set) + ", fil_name, datetime('now'), 0, 0, 0, '', " + archiverounds::NewRowKeySql(set) +
           " FROM (SELECT " + std::string(column) + " AS fil_name FROM " + std::string(table) +
           " WHERE rowid BETWEEN ?1 AND ?2);";
}

} // namespace archivesql
