#include "database/Connection.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "support/SharedData.h"

namespace {

using lumo::test::FileBytes;
using lumo::test::MemoryDatabaseTest;
using lumo::test::QueryText;

TEST(ConnectionWithoutHandle, DoesNothingAndKeepsItsLastCode)
{
    Connection connection;
    ASSERT_TRUE(connection.Open(":memory:"));
    EXPECT_EQ(connection.Exec("NOT SQL"), SQLITE_ERROR);
    connection.Close();
    EXPECT_EQ(connection.Handle(), nullptr);

    EXPECT_EQ(connection.Prepare("SELECT 1"), nullptr);
    EXPECT_EQ(connection.Prepare(std::string("SELECT 1")), nullptr);
    EXPECT_EQ(connection.Exec("SELECT 1"), SQLITE_NOTFOUND);
    int out = 7;
    EXPECT_FALSE(connection.QueryInt("SELECT 1", out));
    EXPECT_EQ(out, 7);
    EXPECT_EQ(connection.LastRc(), SQLITE_ERROR);
}

TEST(ConnectionOpen, FailsForAFolderThatDoesNotExist)
{
    lumo::test::TempFolder temp;
    Connection connection;
    EXPECT_FALSE(connection.Open((temp / "missing" / "db.sqlite").string()));
    EXPECT_EQ(connection.LastRc(), SQLITE_CANTOPEN);
    EXPECT_FALSE(connection.IsCorrupt());
    // The handle SQLite hands out anyway refuses every later call, which is recorded.
    const int code = connection.Exec("SELECT 1");
    EXPECT_NE(code, SQLITE_OK);
    EXPECT_EQ(connection.LastRc(), code);
}

TEST(ConnectionOpen, CreatesTheFileAndKeepsItsRows)
{
    lumo::test::TempFolder temp;
    const std::string path = (temp / "db.sqlite").string();
    {
        Connection connection;
        ASSERT_TRUE(connection.Open(path));
        EXPECT_EQ(connection.Exec("CREATE TABLE t(v); INSERT INTO t VALUES(42);"), SQLITE_OK);
    }
    Connection connection;
    ASSERT_TRUE(connection.Open(path));
    int value = 0;
    EXPECT_TRUE(connection.QueryInt("SELECT v FROM t", value));
    EXPECT_EQ(value, 42);
}

// A file opened anew takes every statement of the old handle with it: each one still
// held is prepared again from its text at its next use, on the new handle, and one that
// the connection's end and a second reopen outlive is not finalized twice.
TEST(ConnectionReopen, ItsStatementsFollowToTheNewHandle)
{
    lumo::test::TempFolder temp;
    const std::string path = (temp / "db.sqlite").string();
    auto connection = std::make_unique<Connection>();
    ASSERT_TRUE(connection->Open(path));
    ASSERT_EQ(connection->Exec("CREATE TABLE t(v); INSERT INTO t VALUES(42);"), SQLITE_OK);
    std::unique_ptr<Statement> insert = connection->Prepare("INSERT INTO t VALUES(?)");
    std::unique_ptr<Statement> count = connection->Prepare("SELECT count(*), sum(v) FROM t");
    ASSERT_TRUE(insert && count);
    ASSERT_TRUE(connection->Reopen());
    EXPECT_EQ(sqlite3_next_stmt(connection->Handle(), nullptr), nullptr) << "prepared before their use";
    EXPECT_EQ(insert->Bind(1, 8), SQLITE_OK);
    EXPECT_EQ(insert->Step(), SQLITE_DONE);
    EXPECT_EQ(insert->Reset(), SQLITE_OK);
    EXPECT_EQ(count->Step(), SQLITE_ROW);
    int rows = 0;
    int sum = 0;
    EXPECT_TRUE(count->GetColumns(0, rows, sum));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(sum, 50);
    EXPECT_EQ(sqlite3_db_handle(count->Handle()), connection->Handle());
    ASSERT_TRUE(connection->Reopen());
    connection.reset();
    insert.reset();
    count.reset();
}

// The path no longer names the file the handle has open, as the file is to be opened
// anew: another file renamed over it, or it was moved away or removed. The handle stays,
// and reads and writes its own file as before; the file at the path is neither written
// nor made.
TEST(ConnectionReopen, OpensNoOtherFileThanItsOwn)
{
    struct LeavingCase {
        const char* name;
        void (*leave)(const std::filesystem::path& file, const std::filesystem::path& folder);
        bool placedAtPath;
    };
    const LeavingCase cases[] = {
        {"another renamed over it",
         [](const std::filesystem::path& file, const std::filesystem::path& folder) {
             std::filesystem::rename(folder / "placed.sqlite", file);
         },
         true},
        {"moved away",
         [](const std::filesystem::path& file, const std::filesystem::path& folder) {
             std::filesystem::rename(file, folder / "moved.sqlite");
         },
         false},
        {"removed",
         [](const std::filesystem::path& file, const std::filesystem::path&) { std::filesystem::remove(file); },
         false},
    };
    for (const LeavingCase& test : cases) {
        SCOPED_TRACE(test.name);
        lumo::test::TempFolder temp;
        const std::filesystem::path path = temp / "db.sqlite";
        {
            Connection placed;
            ASSERT_TRUE(placed.Open((temp / "placed.sqlite").string()));
            ASSERT_EQ(placed.Exec("CREATE TABLE t(v); INSERT INTO t VALUES(7);"), SQLITE_OK);
        }
        const std::string placedBytes = FileBytes(temp / "placed.sqlite");
        Connection connection;
        ASSERT_TRUE(connection.Open(path.string()));
        ASSERT_EQ(connection.Exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v); INSERT INTO t VALUES(42);"), SQLITE_OK);
        sqlite3* handle = connection.Handle();
        test.leave(path, temp.Path());

        EXPECT_FALSE(connection.Reopen());
        EXPECT_EQ(connection.LastRc(), SQLITE_CANTOPEN);
        EXPECT_EQ(connection.Handle(), handle);
        EXPECT_EQ(connection.Exec("INSERT INTO t VALUES(8);"), SQLITE_OK);
        EXPECT_EQ(QueryText(connection, "SELECT sum(v) FROM t"), "50");
        EXPECT_EQ(*connection.Reopens(), 0);
        connection.Close();
        EXPECT_EQ(std::filesystem::exists(path), test.placedAtPath);
        if (test.placedAtPath) {
            EXPECT_TRUE(FileBytes(path) == placedBytes);
        }
    }
}

// Another process holds the file locked: the wait for it asks the owner before each
// short slice and gives up at the owner's word, the call failing as busy; once the lock
// is gone, nothing waits.
TEST(ConnectionBusy, AsksBeforeEachWaitAndGivesUpAtTheOwnersWord)
{
    lumo::test::TempFolder temp;
    const std::string path = (temp / "db.sqlite").string();
    Connection holder;
    ASSERT_TRUE(holder.Open(path));
    ASSERT_EQ(holder.Exec("CREATE TABLE t(v); PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);"),
              SQLITE_OK);
    int asked = 0;
    Connection waiter;
    ASSERT_TRUE(waiter.Open(path));
    waiter.SetStopWaiting([&asked] { return ++asked == 4; });

    EXPECT_EQ(waiter.Exec("SELECT v FROM t;"), SQLITE_BUSY);
    EXPECT_EQ(asked, 4);
    holder.Close();
    EXPECT_EQ(waiter.Exec("SELECT v FROM t;"), SQLITE_OK);
    EXPECT_EQ(asked, 4);
}

TEST_F(MemoryDatabaseTest, PrepareRecordsItsCode)
{
    struct Case {
        const char* sql;
        bool statement;     // a Statement object comes back
        bool handle;        // ... holding a SQLite statement
        int lastRc;
    };
    const Case cases[] = {
        {"SELECT 1", true, true, SQLITE_OK},
        {"-- only a comment", true, false, SQLITE_OK},
        {"   ", true, false, SQLITE_OK},
        {"SELECT FROM WHERE", false, false, SQLITE_ERROR},
        {"SELECT * FROM missing_table", false, false, SQLITE_ERROR},
    };
    for (const Case& c : cases) {
        auto statement = m_connection.Prepare(c.sql);
        EXPECT_EQ(statement != nullptr, c.statement) << c.sql;
        if (statement) {
            EXPECT_EQ(statement->Handle() != nullptr, c.handle) << c.sql;
            EXPECT_EQ(statement->Rc(), SQLITE_OK) << c.sql;
            EXPECT_EQ(statement->StepRc(), SQLITE_NOTFOUND) << c.sql;
        }
        EXPECT_EQ(m_connection.LastRc(), c.lastRc) << c.sql;
    }
}

TEST_F(MemoryDatabaseTest, PrepareTakesOnlyTheFirstStatement)
{
    ASSERT_EQ(m_connection.Exec("CREATE TABLE t(v)"), SQLITE_OK);
    auto statement = m_connection.Prepare("INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);");
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->Step(), SQLITE_DONE);
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(v) FROM t"), "1");
}

TEST_F(MemoryDatabaseTest, ExecRunsEveryStatementAndDiscardsRows)
{
    EXPECT_EQ(m_connection.Exec("CREATE TABLE t(v); INSERT INTO t VALUES(1); SELECT * FROM t; PRAGMA user_version;"),
              SQLITE_OK);
    EXPECT_EQ(m_connection.LastRc(), SQLITE_OK);
    EXPECT_EQ(m_connection.Exec("INSERT INTO missing VALUES(1)"), SQLITE_ERROR);
    EXPECT_EQ(m_connection.LastRc(), SQLITE_ERROR);
    EXPECT_FALSE(m_connection.IsCorrupt());
}

TEST_F(MemoryDatabaseTest, QueryIntReadsTheFirstRowOnly)
{
    ASSERT_EQ(m_connection.Exec("CREATE TABLE t(v); INSERT INTO t VALUES(5), (6);"), SQLITE_OK);
    struct Case {
        const char* sql;
        bool found;
        int value;
    };
    const Case cases[] = {
        {"SELECT count(*) FROM t", true, 2},
        {"SELECT v FROM t ORDER BY v DESC", true, 6},
        {"SELECT v FROM t WHERE v > 10", false, -1},
        {"SELECT nonsense FROM", false, -1},
        {"SELECT NULL", true, 0},
    };
    for (const Case& c : cases) {
        int value = -1;
        EXPECT_EQ(m_connection.QueryInt(c.sql, value), c.found) << c.sql;
        EXPECT_EQ(value, c.value) << c.sql;
    }
}

// A copy whose main database is kept unchanged reads all it holds, through the virtual
// tables SQLite makes as a statement first names them as well, and refuses every
// statement that would change it, whether SQLite would refuse it (the schema table) or
// not, the pragmas that write its file among them, and every one that would write a file
// of its own (VACUUM INTO, an attached file); its temporary tables and the settings of
// the connection stay its own, a database in memory may be attached, and no file is
// written.
TEST(ConnectionCopy, KeptUnchangedReadsThroughVirtualTablesAndRefusesChangesAndOtherFiles)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path path = temp / "db.sqlite";
    const std::filesystem::path other = temp / "other.sqlite";
    {
        Connection file;
        ASSERT_TRUE(file.Open(path.string()));
        ASSERT_EQ(file.Exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v); INSERT INTO t VALUES(1), (2);"), SQLITE_OK);
    }
    const std::string bytes = FileBytes(path);
    struct StatementCase {
        std::string sql;
        bool writableSchema; // as only another tool's connection makes it
        const char* result;  // as QueryText reads it; null where it is refused
    };
    for (const StatementCase& test : {
             StatementCase{"SELECT group_concat(v) FROM t WHERE v NOT IN (SELECT value FROM json_each('[2]'));", false,
                           "1"},
             StatementCase{"SELECT count(*) FROM pragma_table_info('t');", false, "1"},
             StatementCase{"CREATE TEMP TABLE scratch AS SELECT v FROM t;", false, "no row"},
             StatementCase{"INSERT INTO t VALUES(3);", false, nullptr},
             StatementCase{"UPDATE t SET v = 3;", false, nullptr},
             StatementCase{"DELETE FROM t;", false, nullptr},
             StatementCase{"CREATE TABLE u(v);", false, nullptr},
             StatementCase{"CREATE INDEX i ON t(v);", false, nullptr},
             StatementCase{"ALTER TABLE t ADD COLUMN w;", false, nullptr},
             StatementCase{"ALTER TABLE t RENAME TO u;", false, nullptr},
             StatementCase{"DROP TABLE t;", false, nullptr},
             StatementCase{"UPDATE sqlite_master SET sql = NULL;", false, nullptr},
             StatementCase{"UPDATE sqlite_schema SET sql = 'CREATE TABLE t(w)';", true, nullptr},
             StatementCase{"PRAGMA user_version=7;", false, nullptr},
             StatementCase{"PRAGMA main.application_id=7;", false, nullptr},
             StatementCase{"PRAGMA Journal_Mode=DELETE;", false, nullptr},
             StatementCase{"PRAGMA page_size=1024;", false, nullptr},
             StatementCase{"PRAGMA auto_vacuum=FULL;", false, nullptr},
             StatementCase{"PRAGMA incremental_vacuum;", false, nullptr},
             StatementCase{"PRAGMA user_version;", false, "0"},
             StatementCase{"PRAGMA temp.user_version=7;", false, "no row"},
             StatementCase{"PRAGMA cache_size=100;", false, "no row"},
             StatementCase{"VACUUM;", false, nullptr},
             StatementCase{"VACUUM INTO '" + other.string() + "';", false, nullptr},
             StatementCase{"ATTACH '" + other.string() + "' AS other; CREATE TABLE other.u(v);", false, nullptr},
             StatementCase{"ATTACH ':memory:' AS scratch;", false, "no row"},
         }) {
        SCOPED_TRACE(test.sql);
        Connection copy;
        ASSERT_TRUE(copy.OpenCopyOf(path.string()));
        copy.KeepMainUnchanged();
        sqlite3_db_config(copy.Handle(), SQLITE_DBCONFIG_WRITABLE_SCHEMA, test.writableSchema ? 1 : 0, nullptr);
        if (test.result != nullptr) {
            EXPECT_EQ(QueryText(copy, test.sql), test.result);
        } else {
            // Outside a transaction, where a statement let through would commit its change.
            EXPECT_NE(copy.Exec(test.sql.c_str()), SQLITE_OK);
        }
        EXPECT_EQ(QueryText(copy, "SELECT group_concat(v) FROM t;"), "1,2");
        EXPECT_EQ(QueryText(copy, "SELECT group_concat(sql) FROM sqlite_master;"), "CREATE TABLE t(v)");
        for (const char* pragma : {"PRAGMA user_version;", "PRAGMA application_id;", "PRAGMA auto_vacuum;"}) {
            EXPECT_EQ(QueryText(copy, pragma), "0") << pragma;
        }
        EXPECT_FALSE(std::filesystem::exists(other));
    }
    EXPECT_EQ(FileBytes(path), bytes);
}

// A file whose first page is damaged: SQLite reports it as corrupt (code 11).
TEST(ConnectionCorrupt, FlagStaysUntilTheNextOpen)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path path = temp / "db.sqlite";
    {
        Connection connection;
        ASSERT_TRUE(connection.Open(path.string()));
        ASSERT_EQ(connection.Exec("CREATE TABLE t(v); INSERT INTO t VALUES(1);"), SQLITE_OK);
    }
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(100);
        const std::vector<char> damage(100, '\xFF');
        file.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    }

    Connection connection;
    ASSERT_TRUE(connection.Open(path.string()));
    EXPECT_FALSE(connection.IsCorrupt());
    EXPECT_EQ(connection.Prepare("SELECT v FROM t"), nullptr);
    EXPECT_EQ(connection.LastRc(), SQLITE_CORRUPT);
    EXPECT_TRUE(connection.IsCorrupt());

    EXPECT_EQ(connection.Exec(""), SQLITE_OK);
    EXPECT_EQ(connection.LastRc(), SQLITE_OK);
    EXPECT_TRUE(connection.IsCorrupt());

    ASSERT_TRUE(connection.Open(":memory:"));
    EXPECT_FALSE(connection.IsCorrupt());
}

} // namespace
