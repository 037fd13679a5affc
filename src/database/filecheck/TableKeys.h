#pragma once
// The columns by which the program tells the rows of each of its tables apart. The
// writers of the settings and of the script selection write each key once, at the last
// row that holds it (KeyedRows.h), and the file check lets an index be unique over a key's
// columns (and perhaps more), since such an index never refuses those rows. A key that
// the program's schema makes UNIQUE and another tool's rebuild left without it is made
// unique again (FileCheck.h), so that each write finds its row in one probe. Only the
// archive relies on its key being unique: the scan looks each file up in it, and the picks
// and their saves find a file's row by it; rows that break it make the file unusable,
// where the settings' writers read the last of rows that share a key. A table missing
// here has no key (the log), and the tables the program never reads nor writes are not
// listed at all.
#include <array>
#include <cstddef>
#include <string_view>

struct TableKey {
    const char* table;
    std::array<const char*, 2> columns; // the second may be empty
    bool reliedOn;

    size_t ColumnCount() const { return columns[1] == nullptr ? 1 : 2; }
};

// A table with two keys lists the one its rows are written by first.
inline constexpr std::array kTableKeys = {
    TableKey{"configuration", {"cfg_key", nullptr}, false},   TableKey{"guiconfig", {"cfg_key", nullptr}, false},
    TableKey{"scripts", {"scr_filename", nullptr}, false},    TableKey{"archive", {"arc_set", "arc_name"}, true},
    TableKey{"archive", {"arc_id", nullptr}, false},          TableKey{"peripherals", {"per_model", nullptr}, false},
    TableKey{"recent", {"rec_type", "rec_order"}, false},     TableKey{"windows", {"win_id", nullptr}, false},
    TableKey{"messages_shown", {"msh_id", nullptr}, false},   TableKey{"dbgmemorytab", {"dmt_tabnum", nullptr}, false},
    TableKey{"rom", {"rom_type", nullptr}, false},            TableKey{"snapcustom", {"snc_uuid", nullptr}, false},
    TableKey{"snippet", {"snp_type", "snp_num"}, false},
};

// The key `table` (named in lower case) is written by; null for a table without one.
inline const TableKey* FindTableKey(std::string_view table)
{
    for (const TableKey& key : kTableKeys) {
        if (table == key.table) return &key;
    }
    return nullptr;
}
