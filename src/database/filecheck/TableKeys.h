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
#include <string_view>

#include "database/filecheck/RowNumberNames.h"

// Of the rows that repeat a key, the one the program keeps: the first in `order` (SQL
// over the table's columns and the row's number, RowNumberNames.h), which `words` name.
struct KeptRow {
    const char* order;
    const char* words;
};

// The row SQLite's REPLACE would have left had the key been unique, which the settings'
// loads read where rows repeat a key.
inline constexpr KeptRow kLastWritten{LUMO_ROW_NUMBER " DESC", "the row written last"};
// Of the archive's, the one with the file's history: its selections.
inline constexpr KeptRow kMostSelections{"arc_selections DESC, " LUMO_ROW_NUMBER, "the row with the most selections"};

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

// The key `table` (named in lower case) is written by; null for a table without one.
inline const TableKey* FindTableKey(std::string_view table)
{
    for (const TableKey& key : kTableKeys) {
        if (table == key.table) return &key;
    }
    return nullptr;
}
