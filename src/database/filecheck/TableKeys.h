#pragma once
// The columns by which the program tells the rows of each of its tables apart. The
// writers of the settings and of the script selection write each key once, at the last
// row that holds it (KeyedRows.h), and the file check lets an index be unique over a key's
// columns (and perhaps more), since such an index never refuses those rows. A key that
// the program's schema makes UNIQUE and another tool's rebuild left without it is made
// unique again (FileCheck.h), so that each write finds its row in one probe; the rows
// that repeat it are removed first, all but the one the program keeps of each key. A
// table missing here has no key (the log), and the tables the program never reads nor
// writes are listed only for the UNIQUE the schema gives them.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "database/filecheck/RowNumberNames.h"

// A value the kept row takes from all the rows of its key, those removed with it: what
// the aggregate `aggregate` (SQL over the table's columns) gives over those rows, put
// between `before` and `after` (SQL that turns it into the column's value), where that is
// not NULL; its own value otherwise.
struct TakenValue {
    const char* column;
    const char* aggregate;
    const char* before;
    const char* after;
};

// Of the rows that repeat a key, the one the program keeps: the first in `order` (SQL
// over the table's columns and the row's number, RowNumberNames.h), which `words` name,
// with the values it `takes` (a null column: none).
struct KeptRow {
    const char* order;
    const char* words;
    std::array<TakenValue, 2> takes{};
};

// The row SQLite's REPLACE would have left had the key been unique, which the settings'
// loads read where rows repeat a key.
inline constexpr KeptRow kLastWritten{LUMO_ROW_NUMBER " DESC", "the row written last"};
// Whether a date of last selection names a day SQLite reads: neither a text that is no
// date ('' from a scan, 'none' from an import), nor one that names no day, which SQLite
// still reads as a time: 'now' (the time of the reading, which would win every history)
// and a time of day alone ('12:00', read on 2000-01-01). A time of day alone reads as a
// date after a day too, where a date or a Julian day number does not.
#define LUMO_LAST_SELECTED_NAMES_A_DAY                                                                                \
    "(julianday(arc_date_last_selected) IS NOT NULL AND arc_date_last_selected NOT LIKE 'now' AND "                   \
    "julianday('2000-01-01 ' || arc_date_last_selected) IS NULL)"
// A date of last selection as the text that orders as its time does, whatever form of
// the ones SQLite reads it is written in ('2026-03-01T00:00:00', '2026-02-01 12:00:00.500',
// a Julian day number): the day SQLite reads in it, to a tenth of a millisecond and of a
// fixed width, before the text itself, which the kept row takes back. A value that names
// no day (LUMO_LAST_SELECTED_NAMES_A_DAY) gives NULL.
#define LUMO_LAST_SELECTED_ORDERED                                                                                    \
    "CASE WHEN " LUMO_LAST_SELECTED_NAMES_A_DAY " THEN "                                                              \
    "printf('%017.9f', julianday(arc_date_last_selected)) || arc_date_last_selected END"
// Where the text of a date starts in LUMO_LAST_SELECTED_ORDERED's value: past the day.
#define LUMO_LAST_SELECTED_TEXT_START "18"

// Of the archive's, the one with the most of the file's history, which takes the rest of
// it: the selections of every row, and the latest date one was selected, as written.
inline constexpr KeptRow kMostSelections{
    "arc_selections DESC, " LUMO_ROW_NUMBER,
    "the row with the most selections, which takes the selections of the rows removed and the latest date one was "
    "selected",
    {{{"arc_selections", "total(arc_selections)", "CAST(", " AS INTEGER)"},
      {"arc_date_last_selected", "max(" LUMO_LAST_SELECTED_ORDERED ")", "substr(",
       ", " LUMO_LAST_SELECTED_TEXT_START ")"}}}};

struct TableKey {
    const char* table;
    std::array<const char*, 2> columns; // the second may be empty
    const KeptRow* kept = &kLastWritten;

    size_t ColumnCount() const { return columns[1] == nullptr ? 1 : 2; }
};

// A table with two keys lists the one its rows are written by first.
inline constexpr std::array kTableKeys = {
    TableKey{"configuration", {"cfg_key", nullptr}},
    TableKey{"guiconfig", {"cfg_key", nullptr}},
    TableKey{"scripts", {"scr_filename", nullptr}},
    TableKey{"archive", {"arc_set", "arc_name"}, &kMostSelections},
    TableKey{"archive", {"arc_id", nullptr}},
    TableKey{"peripherals", {"per_model", nullptr}},
    TableKey{"recent", {"rec_type", "rec_order"}},
    TableKey{"windows", {"win_id", nullptr}},
    TableKey{"messages_shown", {"msh_id", nullptr}},
    TableKey{"dbgmemorytab", {"dmt_tabnum", nullptr}},
    TableKey{"rom", {"rom_type", nullptr}},
    TableKey{"snapcustom", {"snc_uuid", nullptr}},
    TableKey{"snippet", {"snp_type", "snp_num"}},
    TableKey{"rzxpart", {"rzp_id", nullptr}},
};

// What the kept row of `key` takes, in SQL: "aggregate AS column, ..." over the rows of
// one key, as a GROUP BY over its columns gathers them, or with `over` (" OVER window")
// a window over them does; empty when it takes nothing. total() never overflows: a sum
// past the largest integer becomes the largest.
inline std::string GatheredValuesSql(const TableKey& key, const std::string& over = {})
{
    std::string gathered;
    for (const TakenValue& taken : key.kept->takes) {
        if (taken.column == nullptr) continue;
        gathered += (gathered.empty() ? "" : ", ") + std::string(taken.before) + taken.aggregate + over +
                    taken.after + " AS " + taken.column;
    }
    return gathered;
}

// The assignments that give the kept row of `key` what it takes from `gathered`, a
// source that holds GatheredValuesSql's columns: "column=ifnull(gathered.column,
// table.column), ...".
inline std::string TakenValuesSql(const TableKey& key, const std::string& gathered)
{
    std::string assignments;
    for (const TakenValue& taken : key.kept->takes) {
        if (taken.column == nullptr) continue;
        const std::string column = taken.column;
        assignments += (assignments.empty() ? "" : ", ") + column + "=ifnull(" + gathered + "." + column + ", " +
                       key.table + "." + column + ")";
    }
    return assignments;
}

// The key `table` (named in lower case) is written by; null for a table without one.
inline const TableKey* FindTableKey(std::string_view table)
{
    for (const TableKey& key : kTableKeys) {
        if (table == key.table) return &key;
    }
    return nullptr;
}
