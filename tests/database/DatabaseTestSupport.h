#pragma once
// Small helpers shared by the database tests: an open in-memory or on-disk connection
// and one-shot reads of a single value.
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/Connection.h"

namespace lumo::test {

// Runs a query expected to give one text value (NULL reads as "NULL").
inline std::string QueryText(Connection& connection, const std::string& sql)
{
    auto statement = connection.Prepare(sql);
    if (!statement) return "prepare failed";
    if (statement->Step() != SQLITE_ROW) return "no row";
    std::string value = "NULL";
    statement->GetColumns(0, value);
    return value;
}

// A fixture holding an open in-memory database.
class MemoryDatabaseTest : public ::testing::Test {
protected:
    MemoryDatabaseTest() { EXPECT_TRUE(m_connection.Open(":memory:")); }

    Connection m_connection;
};

} // namespace lumo::test
