#pragma once
// The cached statements of the snapshot archive: the slot each one occupies in the
// database object and the SQL it is prepared from.
#include <cstddef>

#include "database/ArchiveLongRows.h"
#include "database/ArchiveRounds.h"

namespace archivesql {

inline constexpr size_t kSlotAddLiveFile = 0;
inline constexpr size_t kSlotKeysStillInRounds = 1;
inline constexpr size_t kSlotSaveMark = 2;
inline constexpr size_t kSlotListFiles = 3;
inline constexpr size_t kSlotNextFileBetween = 4;
inline constexpr size_t kSlotFindFiles = 5;
inline constexpr size_t kSlotFileRow = 6;
inline constexpr size_t kSlotFileByIndex = 7;
inline constexpr size_t kSlotImportEntry = 8;
inline constexpr size_t kSlotRowOutOfRounds = 9;
inline constexpr size_t kSlotNow = 10;
inline constexpr size_t kSlotDataVersion = 11;
inline constexpr size_t kSlotRowsOutOfRounds = 12;
inline constexpr size_t kSlotDealRow = 13;
inline constexpr size_t kSlotChangedRowsOutOfRounds = 14;
inline constexpr size_t kSlotUnpickedRowsBetween = 15;
inline constexpr size_t kSlotLastRow = 16;
inline constexpr size_t kSlotFirstRowFrom = 17;

inline constexpr char kAddLiveFile[] = "INSERT OR IGNORE INTO live.file(fil_name) VALUES(?);";
// Each statement that reads a row's values passes over the rows too long to read first
// (ArchiveLongRows.h), and numbers its own parameters: a "?" after that condition's
// would take a number past it.
// Read in the order's index between two keys, those of the round the order deals and the
// next, until a file whose mark is not held: a few rows at most. A run that deals its own
// order (ArchiveReadOnlyOrder.cpp) reads from a random place in its round.
inline constexpr char kNextFileBetween[] =
    "SELECT arc_name, arc_selections, arc_sortval FROM archive WHERE arc_set=?1 AND arc_selected=0 AND "
    "arc_omit=0 AND arc_sortval BETWEEN ?2 AND ?3 AND " LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_FILE_ROW
    " ORDER by arc_sortval;";
// The rows out of the rounds ?2 to ?3 among the rows ?6 to ?7, by their numbers, ?8 at
// most (with those marked picked when ?4 is set): read straight through the table (the
// "+"), a span of the set at a time, where a deal of every row looks for the rows it
// deals, and where the run's own order notes the rows it takes as not yet picked in its
// first round, ?2 to ?3 the keys of that round and the next (ArchiveReadOnlyOrder.cpp):
// those whose keys are not there, and those another program marked picked, in the round
// before. It gives the values it tests, which a pass over the set's long rows reads
// (ArchiveLongRows.h), and the file's name, which the note does not take where its mark
// is held.
inline constexpr char kRowsOutOfRounds[] =
    "SELECT arc_id, arc_name, arc_omit, arc_selected, arc_sortval FROM archive WHERE arc_id BETWEEN ?6 AND ?7 AND "
    LUMO_ARCHIVE_ROW_READ " AND +arc_set=?1 AND " LUMO_ARCHIVE_OUT_OF_ROUNDS " AND (?4 OR ifnull(arc_selected, 0)=0) "
    "ORDER BY arc_id LIMIT ?8;";
// The rows another program's commit may have put out of the rounds ?2 to ?3, ?8 at most:
// those the order's index holds with no key or a key outside them, each range found in
// the index, and those added after the row ?6, found by their numbers (with those marked
// picked when ?4 is set). The rows it gives may come twice. It gives the file's name,
// which the note does not take where its mark is held.
#define LUMO_ARCHIVE_UNDEALT_ROWS(keys)                                                                            \
    "SELECT arc_id, arc_name FROM archive WHERE arc_set=?1 AND arc_selected=0 AND arc_omit=0 AND arc_sortval " keys \
    " AND " LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_FILE_ROW
inline constexpr char kChangedRowsOutOfRounds[] =
    LUMO_ARCHIVE_UNDEALT_ROWS("IS NULL") " UNION ALL " LUMO_ARCHIVE_UNDEALT_ROWS("< ?2") " UNION ALL "
    LUMO_ARCHIVE_UNDEALT_ROWS("> ?3") " UNION ALL SELECT arc_id, arc_name FROM archive WHERE arc_id>?6 AND "
    "+arc_set=?1 AND " LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_OUT_OF_ROUNDS
    " AND (?4 OR ifnull(arc_selected, 0)=0) LIMIT ?8;";
#undef LUMO_ARCHIVE_UNDEALT_ROWS
// The rows of the set from the row ?4 to the row ?5, by their numbers, that the run's own
// order has not picked in the round before the keys ?2 to ?3 (Database::ReadFromRandomRow):
// read while the archive lacks its key and the order's index, whose rows are found by their
// numbers alone. A row marked picked, or whose key is not in that round, is one not picked.
inline constexpr char kUnpickedRowsBetween[] =
    "SELECT arc_name, arc_selections, arc_sortval FROM archive WHERE arc_id BETWEEN ?4 AND ?5 AND +arc_set=?1 AND "
    LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_FILE_ROW " AND ifnull(arc_omit, 0)=0 AND NOT ifnull(arc_selected=0 AND "
    LUMO_ARCHIVE_KEY_IN_ROUNDS ", 0) ORDER BY arc_id;";
inline constexpr char kRowOutOfRounds[] =
    "SELECT arc_name, arc_selections, arc_sortval FROM archive WHERE arc_id=?4 AND arc_set=?1 AND "
    LUMO_ARCHIVE_OUT_OF_ROUNDS " AND " LUMO_ARCHIVE_ROW_READ ";";
// Whether the set's keys are still in the rounds from ?2 to ?3 after another program wrote
// the file: the first and the last key of the order's index (NULL sorts first, text and
// blobs last, other rounds fall outside), and the rows added since the row ?4, which may
// have no flags and so stay out of that index. Those are read by their numbers: through
// the set's name index ("+arc_set" keeps the plan off it) each row of the set would be.
// Two look-ups in the order's index and one range of rows.
#define LUMO_ARCHIVE_EDGE_KEY_IN_ROUNDS(order)                                                                     \
    "ifnull((SELECT " LUMO_ARCHIVE_KEY_IN_ROUNDS " FROM archive WHERE arc_set=?1 AND arc_selected=0 AND arc_omit=0 " \
    "AND " LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_FILE_ROW " ORDER BY arc_sortval " order " LIMIT 1), 1)"
inline constexpr char kKeysStillInRounds[] =
    "SELECT " LUMO_ARCHIVE_EDGE_KEY_IN_ROUNDS("ASC") " AND " LUMO_ARCHIVE_EDGE_KEY_IN_ROUNDS("DESC") " AND NOT "
    "EXISTS (SELECT 1 FROM archive WHERE arc_id>?4 AND +arc_set=?1 AND " LUMO_ARCHIVE_ROW_READ " AND "
    LUMO_ARCHIVE_OUT_OF_ROUNDS ");";
#undef LUMO_ARCHIVE_EDGE_KEY_IN_ROUNDS
// The number of the archive's last row, 0 when it has none, and of its first row from ?1
// on: one look at an end of the table each.
inline constexpr char kLastRow[] = "SELECT ifnull(max(arc_id), 0) FROM archive;";
inline constexpr char kFirstRowFrom[] = "SELECT arc_id FROM archive WHERE arc_id>=?1 ORDER BY arc_id LIMIT 1;";
// The deal of the row ?6 into the rounds ?2 to ?3 when it is out of them: a key already
// there stays, a row another program marked picked goes to a random place in the round
// ?5, every other one to a random place in the round ?4.
inline constexpr char kDealRow[] =
    "UPDATE archive SET arc_sortval=(CASE WHEN ifnull(arc_selected, 0)=0 AND " LUMO_ARCHIVE_KEY_IN_ROUNDS
    " THEN arc_sortval ELSE ((CASE WHEN ifnull(arc_selected, 0)<>0 THEN ?5 ELSE ?4 END) << 32) | "
    "(random() & 4294967295) END), arc_selected=0, arc_omit=ifnull(arc_omit, 0) WHERE arc_id=?6 AND +arc_set=?1 "
    "AND " LUMO_ARCHIVE_OUT_OF_ROUNDS ";";
inline constexpr char kDataVersion[] = "PRAGMA data_version;";
// To the row that holds the file picked, whatever its key now, and whichever row it is:
// another program may have dealt the keys anew, or picked the file too, and the picks add
// up (to none in a row another program added without a count); or it may have taken the
// file out and put it back. The set's unique index of names finds the row. The row goes
// into the order's next round with its flags, which another program may have left
// without a value: kept out of the order's index, it would be taken as not yet picked.
inline constexpr char kSaveMark[] =
    "UPDATE archive SET arc_sortval=?1, arc_selections=(ifnull(arc_selections, 0)+?2),"
    "arc_date_last_selected=datetime(?3, 'unixepoch'), arc_selected=0, arc_omit=ifnull(arc_omit, 0) WHERE "
    "arc_set=?4 AND arc_name=?5;";
// The row that holds a file of the set: one look in the set's unique index of names,
// which holds the row's number, so that no value of the row is read.
inline constexpr char kFileRow[] = "SELECT arc_id FROM archive WHERE arc_set=?1 AND arc_name=?2;";
// A list and a search give every value of a row they test but its set, which a pass
// over the set's long rows reads (ArchiveLongRows.h).
inline constexpr char kListFiles[] =
    "SELECT arc_name,arc_date_added,arc_selections,arc_date_last_selected FROM archive WHERE arc_set=?1 AND "
    LUMO_ARCHIVE_ROW_READ ";";
inline constexpr char kFindFiles[] =
    "SELECT arc_name,arc_date_added,arc_selections,arc_date_last_selected FROM archive WHERE arc_set=?1 "
    "AND " LUMO_ARCHIVE_ROW_READ " AND archive_has_extension(arc_name, ?3) AND arc_name LIKE ?2;";
inline constexpr char kFileByIndex[] =
    "SELECT arc_name,arc_selections,arc_date_last_selected,arc_sortval FROM archive WHERE arc_set=?1 AND "
    LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_FILE_ROW " LIMIT 1 OFFSET ?2;";
inline constexpr char kImportEntry[] =
    "INSERT INTO archive (arc_set, arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
    "arc_date_last_selected, arc_sortval)VALUES(?,?,?,?,?,0,'none',random());";
inline constexpr char kNow[] = "SELECT CAST(strftime('%s', 'now') AS INTEGER);";

} // namespace archivesql
