#pragma once
// The cached statements of the snapshot archive: the slot each one occupies in the
// database object and the SQL it is prepared from. Slots 4, 6 and 9 are not used.
#include <cstddef>

namespace archivesql {

inline constexpr size_t kSlotAddLiveFile = 0;
inline constexpr size_t kSlotNextFile = 1;
inline constexpr size_t kSlotMarkSelected = 2;
inline constexpr size_t kSlotListFiles = 3;
inline constexpr size_t kSlotFindFiles = 5;
inline constexpr size_t kSlotFileByIndex = 7;
inline constexpr size_t kSlotImportEntry = 8;
inline constexpr size_t kSlotRereadSelection = 10;

inline constexpr char kAddLiveFile[] = "INSERT OR IGNORE INTO live.file(fil_name) VALUES(?);";
inline constexpr char kNextFile[] =
    "SELECT arc_name, arc_selections FROM archive WHERE arc_set=? AND arc_selected=0 AND arc_omit=0 "
    "ORDER by arc_sortval LIMIT 1;";
inline constexpr char kMarkSelected[] =
    "UPDATE archive SET arc_selected=1, arc_selections=(arc_selections+1),"
    "arc_date_last_selected=datetime('now') WHERE arc_set=? AND arc_name=?;";
inline constexpr char kListFiles[] =
    "SELECT arc_name,arc_date_added,arc_selections,arc_date_last_selected FROM archive WHERE arc_set=?;";
inline constexpr char kFindFiles[] =
    "SELECT arc_name,arc_date_added,arc_selections,arc_date_last_selected FROM archive WHERE arc_set=?1 "
    "AND archive_has_extension(arc_name, ?3) AND arc_name LIKE ?2;";
inline constexpr char kFileByIndex[] =
    "SELECT arc_name,arc_selections,arc_date_last_selected FROM archive WHERE arc_set=? LIMIT 1 OFFSET ?;";
inline constexpr char kImportEntry[] =
    "INSERT INTO archive (arc_set, arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
    "arc_date_last_selected, arc_sortval)VALUES(?,?,?,?,?,0,'none',random());";
inline constexpr char kRereadSelection[] =
    "SELECT arc_selections,arc_date_last_selected FROM archive WHERE arc_set=? AND arc_name=?;";

} // namespace archivesql
