#pragma once
// The check a database file passes before the program reads it. The file may come from
// anywhere: the other program kind and later releases share it, and the user may have
// opened it with any SQLite tool. The check reads the schema, never the pages of the
// tables, so it costs the same whatever the file holds. It refuses only what SQLite
// cannot read as a database, and what would make one of the program's own statements
// fail or change its result: a view or an index under the name of one of its tables; an
// index on its tables whose expressions or WHERE may fail or take longer than the row
// (IndexExpressions.h), that names a collation SQLite does not bring, or is unique over
// other columns than a key the program writes by; more indexes and generated columns on
// one of its tables, or longer literals in them, than a write may compute
// (TableWriteCost.h); definitions that make one of its writes to a table (the scan's
// addition of new files among them) longer than SQLite prepares a statement
// (InstructionLimit.h); a table of its whose columns the program cannot use as it does
// (TableShape.h); a definition that calls a function SQLite does not run from a file's
// definitions (trusted_schema is off), which SQLite refuses the whole schema for; and a
// schema too large to be judged within the bound. Triggers and views are not judged:
// every connection of the program's switches them off (Connection::TriggersAndViewsOff),
// so they never run at its statements.
// Everything else stays: extra columns of any kind the program's rows can leave to their
// default, other tables with their indexes, views and triggers (sqlite-utils' counts and
// full-text indexes among them), indexes on its tables over columns and over such
// expressions as substr(log_date, 1, 10), with or without a WHERE, equivalent forms of
// the program's keys, SQLite's statistics, any user_version. A table of the program's that
// lost the UNIQUE over its key to a tool that rebuilt it (SQLite alters no column in
// place: sqlite-utils transform, among others, makes the table anew without its
// constraints and drops its indexes) is usable too: the verdict lists what it lacks, and
// the program makes it again where it may write the file, removing first the rows that
// repeat a key (Database.h). So is a table that declares columns named as SQLite names a
// row's number: the verdict says under which name the program's statements reach it
// (RowNumberNames.h). So is a table it only keeps (rzxpart), unjudged, whose key
// is listed where nothing of another tool's would run at that mend.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "database/filecheck/RowNumberNames.h"

struct sqlite3;
struct TableKey;

// An index of the program's schema that a table of the file lacks: the UNIQUE over one
// of the table's keys (TableKeys.h), or an index the schema makes beside its tables'
// constraints (archive_undealt).
struct LostIndex {
    // The table, as the program names it.
    std::string table;
    // The key the index holds unique; null for an index of the schema's own.
    const TableKey* key = nullptr;
    // The schema's name of the index, or for a key's one that no object of the file has.
    std::string name;
    // The statement that makes it, which fails where an object of its name exists.
    std::string sql;
};

// "(arc_set, arc_name)".
std::string KeyColumnsText(const TableKey& key);
// "the unique index over (cfg_key) of the table "configuration"", "the index
// "archive_undealt" of the table "archive"".
std::string LostIndexWords(const LostIndex& index);

struct FileVerdict {
    enum class Kind {
        Usable,    // its schema was judged, and the program may use it
        Unusable,  // no database, damaged, or a schema the program cannot live with
        Unchecked, // its schema could not be judged: locked, unreadable, or the program is closing
    };
    Kind kind = Kind::Usable;
    // Why, as the end of a sentence that starts with the file's name ("is damaged
    // (SQLite: ...)"); empty for a usable file.
    std::string fault;
    // The schema cookie of the schema judged, read with it: SQLite changes the cookie
    // with every change of the schema.
    int schemaCookie = 0;
    // SQLite's code of the failure that ended the check, which may say that the file is
    // damaged; 0 where none did.
    int failure = 0;
    // Of a usable file: the indexes of the program's schema its tables lack, each table's
    // key before the others of its indexes.
    std::vector<LostIndex> lostIndexes = {};
    // Of a usable file: the name each of the program's tables gives its rows' numbers.
    RowNumberNames rowNumbers = {};
};

// The clock the time the check may take is measured on.
using CheckClock = std::function<std::chrono::steady_clock::time_point()>;
// The processor time the calling thread has used, as a time point of the check's clock.
std::chrono::steady_clock::time_point CallingThreadCpuTime();

// Judges the file open on `handle`. The check, SQLite's work for it and its own, is cut
// short once `limit` has passed on `clock`, or when `stopWaiting` (the connection's owner)
// says to. Inside a transaction, what it judges is the schema that the transaction's
// statements run on, whatever another program changes meanwhile. It takes the handle's
// progress handler for its own: the owner puts back its own after it.
FileVerdict CheckFile(sqlite3* handle, const CheckClock& clock, std::chrono::milliseconds limit,
                      const std::function<bool()>& stopWaiting = {});
