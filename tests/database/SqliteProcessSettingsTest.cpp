#include "database/SqliteProcessSettings.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/Connection.h"
#include "support/SharedData.h"

namespace {

// The database tests run under the program's process-wide settings: SQLite takes them
// only before its first use, which comes with the first test.
const bool kSettingsTaken = (sqliteprocess::Configure(), true);

// A statement inside a transaction that may fail part way (a UNIQUE to keep) and changes
// more of the file's pages than its journal keeps in memory, so that the journal goes to
// a temporary file part way through.
struct OutgrowingStatement {
    const char* name;
    int pageBytes;
    const char* sql;
};

constexpr OutgrowingStatement kOutgrowingStatements[] = {
    {"UpdateEveryRow", 16384, "UPDATE t SET v = v || 'x';"},
    // New rows with keys spread through an index, as the scan's batches of new files.
    {"InsertAmongTheRows", 16384, "INSERT OR IGNORE INTO t(k, v) SELECT random(), v || 'x' FROM t;"},
    {"UpdateEveryRowOnLargePages", 65536, "UPDATE t SET v = v || 'x';"},
};

class SqliteProcessSettingsTest : public ::testing::TestWithParam<OutgrowingStatement> {};

TEST_P(SqliteProcessSettingsTest, AStatementWhoseJournalOutgrowsMemoryCommits)
{
    ASSERT_TRUE(kSettingsTaken);
    lumo::test::TempFolder temp;
    Connection connection;
    ASSERT_TRUE(connection.Open((temp / "journal.sqlite").string()));
    const std::string setup = "PRAGMA page_size=" + std::to_string(GetParam().pageBytes) +
                              "; PRAGMA journal_mode=WAL; CREATE TABLE t(k INTEGER, v TEXT UNIQUE); CREATE INDEX t_k ON t(k);"
                              "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 40000) "
                              "INSERT INTO t(k, v) SELECT random(), printf('%0200d', x) FROM n;";
    ASSERT_EQ(connection.Exec(setup.c_str()), SQLITE_OK);
    // Some 8 MB of pages, far past what the journal keeps in memory, and past the 4 MB of
    // the -wal's bound that the journal might be given.
    int pages = 0;
    ASSERT_TRUE(connection.QueryInt("PRAGMA page_count;", pages));
    ASSERT_GT(int64_t{pages} * GetParam().pageBytes, 8'000'000);

    ASSERT_EQ(connection.Exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    EXPECT_EQ(connection.Exec(GetParam().sql), SQLITE_OK) << sqlite3_errmsg(connection.Handle());
    EXPECT_EQ(connection.Exec("COMMIT;"), SQLITE_OK) << sqlite3_errmsg(connection.Handle());
}

INSTANTIATE_TEST_SUITE_P(Statements, SqliteProcessSettingsTest, ::testing::ValuesIn(kOutgrowingStatements),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
