#include "database/Database.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::QueryText;

const std::vector<std::string> kTables = {
    "archive", "blob",  "breakpoints", "configuration", "dbgcache",   "dbgmemorytab", "guiconfig", "log",
    "messages_shown", "peripherals", "recent", "rom", "rzxpart", "scripts", "snapcustom", "snippet", "windows"};

std::vector<std::string> TableNames(Connection& connection)
{
    std::vector<std::string> names;
    auto statement = connection.Prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;");
    while (statement && statement->Step() == SQLITE_ROW) {
        std::string name;
        statement->GetColumns(0, name);
        names.push_back(name);
    }
    return names;
}

// Looks at a database file through a connection of its own, as another process would.
class FileInspector {
public:
    explicit FileInspector(const std::filesystem::path& path) { EXPECT_TRUE(m_connection.Open(path.string())); }
    Connection& operator*() { return m_connection; }
    std::string Query(const std::string& sql) { return QueryText(m_connection, sql); }

private:
    Connection m_connection;
};

class DatabaseFileTest : public ::testing::Test {
protected:
    void OpenFile()
    {
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide(m_path.string()));
    }

    lumo::test::TempFolder m_temp;
    std::filesystem::path m_path = m_temp / "LumoScrive.sqlite";
    Database m_database;
};

TEST_F(DatabaseFileTest, NewFileGetsTheSchemaVersionAndWriteAheadLog)
{
    OpenFile();
    ASSERT_TRUE(m_database.IsOpen());
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(TableNames(connection), kTables);
    EXPECT_EQ(QueryText(connection, "PRAGMA user_version;"), "1");
    EXPECT_EQ(QueryText(connection, "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(QueryText(connection, "PRAGMA page_size;"), "16384");
    // NORMAL (1): a power loss cannot corrupt a database in write-ahead mode.
    EXPECT_EQ(QueryText(connection, "PRAGMA synchronous;"), "1");
    EXPECT_EQ(QueryText(connection, "PRAGMA cache_size;"), "10000");
    EXPECT_EQ(sqlite3_get_autocommit(connection.Handle()), 1);
    EXPECT_EQ(QueryText(connection, "SELECT cfg_value FROM configuration WHERE cfg_key='created by';"),
              "Lumoscrive 2.0.3");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM configuration;"), "1");
}

TEST_F(DatabaseFileTest, ReopeningKeepsTheDataAndDropsTheObsoleteTable)
{
    OpenFile();
    m_database.GetConnection().Exec("INSERT INTO scripts VALUES('a.lua');");
    m_database.GetConnection().Exec("CREATE TABLE file(x);");
    m_database.Close();

    OpenFile();
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(TableNames(connection), kTables);
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM configuration;"), "1");
    EXPECT_EQ(QueryText(connection, "SELECT scr_filename FROM scripts;"), "a.lua");
    EXPECT_EQ(QueryText(connection, "PRAGMA user_version;"), "1");
}

TEST_F(DatabaseFileTest, ANewerVersionIsLeftAlone)
{
    {
        FileInspector file(m_path);
        (*file).Exec("PRAGMA user_version=2;");
        (*file).Exec("CREATE TABLE file(x);");
    }
    OpenFile();
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(QueryText(connection, "PRAGMA user_version;"), "2");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM sqlite_master WHERE name='file';"), "1");
}

TEST_F(DatabaseFileTest, AFailingSchemaStatementEndsItsTransaction)
{
    {
        FileInspector file(m_path);
        (*file).Exec("CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT);");
        // The row insert of the schema fails on a table of that name with a third column.
        (*file).Exec("CREATE TABLE configuration(cfg_key TEXT, cfg_value TEXT, cfg_extra TEXT);");
    }
    OpenFile();
    ASSERT_TRUE(m_database.IsOpen());
    EXPECT_FALSE(m_database.CreateSchema());
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(sqlite3_get_autocommit(connection.Handle()), 1);
    EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM sqlite_master WHERE name='scripts';"), "0");

    // A write after the failed creation reaches the file.
    connection.Exec("INSERT INTO log VALUES(0, 'now', 'kept');");
    m_database.Close();
    FileInspector file(m_path);
    EXPECT_EQ(file.Query("SELECT log_text FROM log;"), "kept");
}

TEST(DatabaseMemory, CreatesTheTablesWithoutTouchingAnyFile)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path path = temp / "unused.sqlite";
    Database database;
    database.Open(utils::Utf8ToWide(path.string()));
    ASSERT_TRUE(database.IsOpen());
    Connection& connection = database.GetConnection();
    EXPECT_EQ(TableNames(connection), kTables);
    EXPECT_EQ(QueryText(connection, "PRAGMA user_version;"), "0");
    EXPECT_EQ(QueryText(connection, "PRAGMA journal_mode;"), "memory");
    EXPECT_EQ(sqlite3_get_autocommit(connection.Handle()), 1);
    database.Close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DatabaseStatements, ACachedStatementIsPreparedOnceAndHandedOutClean)
{
    Database database;
    database.Open(L"");
    std::unique_ptr<Statement>& first = database.GetCachedStatement(3, "SELECT count(*) FROM archive;");
    ASSERT_TRUE(first);
    Statement* prepared = first.get();
    first->Step();
    std::unique_ptr<Statement>& again = database.GetCachedStatement(3, "SELECT 'ignored';");
    EXPECT_EQ(again.get(), prepared);
    EXPECT_EQ(again->StepRc(), SQLITE_NOTFOUND);
    EXPECT_EQ(again->Rc(), SQLITE_OK);
    again->Reset();

    EXPECT_FALSE(database.GetCachedStatement(5, "NOT SQL"));
    EXPECT_EQ(database.GetConnection().LastRc(), SQLITE_ERROR);
}

// Damages the table list on the first page, which every schema statement reads.
void CorruptFile(const std::filesystem::path& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    const std::string garbage(64, '\xFF');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

struct CorruptCase {
    const char* name;
    const char* existingFile;   // a regular file already under a candidate name
    const char* existingFolder; // a folder under a candidate name
    const char* movedTo;        // where the file ends up; empty: it stays
    std::vector<int> pauses;    // milliseconds waited between rename attempts
};

void PrintTo(const CorruptCase& test, std::ostream* out) { *out << test.name; }

class CorruptFileTest : public DatabaseFileTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptFileTest, IsMovedAsideOnClose)
{
    const CorruptCase& test = GetParam();
    OpenFile();
    m_database.Close();
    CorruptFile(m_path);
    const std::string base = m_path.string();
    if (*test.existingFile) std::ofstream(base + test.existingFile) << "older";
    if (*test.existingFolder) std::filesystem::create_directories(base + test.existingFolder + "/inside");

    std::vector<int> pauses;
    m_database.SetRetrySleep([&pauses](int milliseconds) { pauses.push_back(milliseconds); });
    OpenFile();
    EXPECT_TRUE(m_database.IsOpen());
    EXPECT_TRUE(m_database.GetConnection().IsCorrupt());
    m_database.Close();

    EXPECT_EQ(pauses, test.pauses);
    if (*test.movedTo) {
        EXPECT_FALSE(std::filesystem::exists(m_path));
        EXPECT_TRUE(std::filesystem::is_regular_file(base + test.movedTo));
    } else {
        EXPECT_TRUE(std::filesystem::is_regular_file(m_path));
    }
    if (*test.existingFile) {
        std::ifstream older(base + test.existingFile);
        std::string text;
        older >> text;
        EXPECT_EQ(text, "older");
    }

    // The next run starts from a fresh database.
    if (*test.movedTo) {
        OpenFile();
        EXPECT_FALSE(m_database.GetConnection().IsCorrupt());
        EXPECT_EQ(TableNames(m_database.GetConnection()), kTables);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CorruptFileTest,
    ::testing::Values(CorruptCase{"FirstFreeName", "", "", "_corrupted_1.sqlite", {}},
                      CorruptCase{"SkipsAnExistingFile", "_corrupted_1.sqlite", "", "_corrupted_2.sqlite", {}},
                      CorruptCase{"GivesUpAfterFourAttempts", "", "_corrupted_1.sqlite", "", {250, 500, 750}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose schema holds what the program never makes. A view or a trigger runs a
// query of its own; the endless view would hang the first read of the recent lists.
struct ForeignObjectCase {
    const char* name;
    const char* sql;    // run on a file the program made
    bool blockAside;    // a folder stands where the file would be moved
    bool movedAside;
};

void PrintTo(const ForeignObjectCase& test, std::ostream* out) { *out << test.name; }

class ForeignObjectTest : public DatabaseFileTest, public ::testing::WithParamInterface<ForeignObjectCase> {};

TEST_P(ForeignObjectTest, FileIsMovedAsideBeforeAnythingReadsIt)
{
    const ForeignObjectCase& test = GetParam();
    OpenFile();
    m_database.Close();
    {
        FileInspector file(m_path);
        ASSERT_EQ((*file).Exec(test.sql), SQLITE_OK);
    }
    const std::filesystem::path aside = m_path.string() + "_corrupted_1.sqlite";
    if (test.blockAside) std::filesystem::create_directories(aside);
    const std::string foreignCount = "SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger');";
    lumo::test::LogCapture log;
    m_database.SetRetrySleep([](int) {});
    OpenFile();

    ASSERT_EQ(std::filesystem::is_regular_file(aside), test.movedAside);
    const bool foreign = test.movedAside || test.blockAside;
    EXPECT_EQ(log.Lines().size(), foreign ? 1u : 0u);
    if (test.movedAside) {
        EXPECT_EQ(FileInspector(aside).Query(foreignCount), "1");
    }
    // A file that could not be moved stays as it was and is not used.
    EXPECT_EQ(m_database.IsOpen(), !test.blockAside);
    if (test.blockAside) {
        EXPECT_EQ(FileInspector(m_path).Query(foreignCount), "1");
    }
    if (!m_database.IsOpen()) return;

    EXPECT_EQ(TableNames(m_database.GetConnection()), kTables);
    Settings settings;
    ConfigStore store(settings, &m_database.GetConnection());
    store.LoadAll();
    EXPECT_FALSE(store.ReadFailed());
}

INSTANTIATE_TEST_SUITE_P(
    Schemas, ForeignObjectTest,
    ::testing::Values(
        ForeignObjectCase{"EndlessViewInPlaceOfATable",
                          "DROP TABLE recent; CREATE VIEW recent AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                          "SELECT x + 1 FROM n) SELECT 7 AS rec_type, x AS rec_order, 'text' AS rec_filename FROM n;",
                          false, true},
        ForeignObjectCase{"Trigger", "CREATE TRIGGER wipe AFTER INSERT ON guiconfig BEGIN DELETE FROM archive; END;",
                          false, true},
        ForeignObjectCase{"ViewThatCannotBeMoved", "CREATE VIEW everything AS SELECT * FROM archive;", true, false},
        ForeignObjectCase{"IndexIsKept", "CREATE INDEX by_name ON archive(arc_name);", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseMemoryCorrupt, NothingIsMoved)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path path = temp / "LumoScrive.sqlite";
    std::ofstream(path) << "not a database";
    Database database;
    database.Open(utils::Utf8ToWide(path.string()));
    database.GetConnection().Exec("SELECT 1;");
    database.Close();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), std::filesystem::directory_iterator()),
              1);
}

} // namespace
