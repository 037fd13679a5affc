#pragma once
// The statement that adds the files a scan found to the archive, one row each with a key
// in the round the order deals now. The file check prepares it as well, over a stand-in
// for the scan's table of files: a table's definitions that would make it too long for
// SQLite to prepare would fail every scan.
#include <string>
#include <string_view>

#include "database/ArchiveRounds.h"

namespace archivesql {

// Adds to the set `set` a row for each file of `files` (a table, or a subquery, of one
// column fil_name) that the set does not hold yet.
inline std::string AddNewFilesSql(int set, std::string_view files)
{
    return "INSERT OR IGNORE INTO archive (arc_set, arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
           "arc_date_last_selected, arc_sortval) SELECT " +
           std::to_string(set) + ", fil_name, datetime('now'), 0, 0, 0, '', " + archiverounds::NewRowKeySql(set) +
           " FROM " + std::string(files) + ";";
}

} // namespace archivesql
