#pragma once
// Small helpers shared by the database tests: an open in-memory or on-disk connection
// and one-shot reads of a single value.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Transaction.h"

namespace lumo::test {

// The bytes of the file at `path`.
inline std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs a query expected to give one text value (NULL reads as "NULL"), in a transaction
// of its own as the program's statements run: the schema guard of a database file
// refuses them outside one.
inline std::string QueryText(Connection& connection, const std::string& sql)
{
    const SharedTransaction read(connection);
    if (!read.IsOpen()) return "no transaction";
    auto statement = connection.Prepare(sql);
    if (!statement) return "prepare failed";
    if (statement->Step() != SQLITE_ROW) return "no row";
    std::string value = "NULL";
    statement->GetColumns(0, value);
    return value;
}

// Runs `sql` as the program's statements run, in a transaction of its own (the schema
// guard of a database file refuses them outside one); the code of the first failure.
inline int ExecInTransaction(Connection& connection, const char* sql)
{
    SharedTransaction work(connection);
    if (!work.IsOpen()) return connection.LastRc();
    if (const int code = connection.Exec(sql); code != SQLITE_OK) return code;
    return work.Commit();
}

// `count` indexes another tool adds to the log in one transaction, each "CREATE INDEX
// log_<n> ON log(<key>)".
inline std::string LogIndexesSql(int count, const std::string& key)
{
    std::string sql = "BEGIN; ";
    for (int index = 0; index < count; ++index) {
        sql += "CREATE INDEX log_" + std::to_string(index) + " ON log(" + key + "); ";
    }
    return sql + "COMMIT;";
}

// A CHECK on the column n that another tool added to a table of the program's, with a
// list of `count` values: it stays within the bound of what a write computes, but SQLite
// prepares three instructions a value into each write that checks it.
inline std::string CheckOfValues(int count)
{
    std::string list;
    for (int index = 0; index < count; ++index) list += (index == 0 ? "" : ", ") + std::to_string(index % 10);
    return "CHECK (n IN (" + list + "))";
}

// A CHECK with a list of 40,000 values: a write to the table would be prepared into some
// 120,000 instructions.
inline std::string InstructionsPastTheLimit() { return CheckOfValues(40000); }

// A chain of `depth` generated columns another tool adds to the log, g1 a copy of the
// line's text and each next one "max(<the one before>, <the one before>)": SQLite spells
// out 2^(depth - 1) copies of the text wherever the last is named.
inline std::string GeneratedChainSql(int depth)
{
    std::string sql = "BEGIN; ALTER TABLE log ADD COLUMN g1 AS (log_text) VIRTUAL;";
    for (int column = 2; column <= depth; ++column) {
        const std::string before = "g" + std::to_string(column - 1);
        sql += " ALTER TABLE log ADD COLUMN g" + std::to_string(column) + " AS (max(" + before + ", " + before +
               ")) VIRTUAL;";
    }
    return sql + " COMMIT;";
}

// A fixture holding an open in-memory database.
class MemoryDatabaseTest : public ::testing::Test {
protected:
    MemoryDatabaseTest() { EXPECT_TRUE(m_connection.Open(":memory:")); }

    Connection m_connection;
};

} // namespace lumo::test
