#pragma once
// What sqlite-utils runs on a settings file, as the tests run it themselves.
#include <string>

#include <sqlite3.h>

#include "database/filecheck/Schema.h"

namespace lumo::test {

// What `sqlite-utils transform <file> <table>` runs (3.30, without options) to make a
// table of the program's anew as it is, SQLite altering no column in place: the table made
// under another name with the columns and types of the program's schema, a single INTEGER
// PRIMARY KEY kept and every other constraint left out, the rows copied, the old table
// dropped with its indexes, the new one given its name.
inline std::string SqliteUtilsTransformSql(const std::string& table)
{
    sqlite3* scratch = nullptr;
    sqlite3_open(":memory:", &scratch);
    for (const char* sql : SchemaStatements()) sqlite3_exec(scratch, sql, nullptr, nullptr, nullptr);
    sqlite3_stmt* info = nullptr;
    sqlite3_prepare_v2(scratch, "SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid;", -1, &info, nullptr);
    sqlite3_bind_text(info, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::string definitions;
    std::string columns;
    while (sqlite3_step(info) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 0));
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        definitions += (definitions.empty() ? "   [" : ",\n   [") + name + "] " + (type.empty() ? "TEXT" : type) +
                       (sqlite3_column_int(info, 2) != 0 ? " PRIMARY KEY" : "");
        columns += (columns.empty() ? "[" : ", [") + name + "]";
    }
    sqlite3_finalize(info);
    sqlite3_close(scratch);
    const std::string made = "[" + table + "_new_4f076990cd0c]";
    return "CREATE TABLE " + made + " (\n" + definitions + "\n);\nINSERT INTO " + made + " (" + columns +
           ")\n   SELECT " + columns + " FROM [" + table + "];\nDROP TABLE [" + table + "];\nALTER TABLE " + made +
           " RENAME TO [" + table + "];";
}

} // namespace lumo::test
