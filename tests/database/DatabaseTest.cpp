#include "database/Database.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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
    // Opened as a file from elsewhere: its schema calls nothing with side effects, and
    // not even the program's own statements can break the file.
    EXPECT_EQ(QueryText(connection, "PRAGMA trusted_schema;"), "0");
    EXPECT_EQ(QueryText(connection, "PRAGMA cell_size_check;"), "1");
    EXPECT_NE(connection.Exec("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='' WHERE name='log';"),
              SQLITE_OK);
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

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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

TEST_P(CorruptFileTest, IsMovedAsideWhenOpened)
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

    EXPECT_EQ(pauses, test.pauses);
    if (*test.movedTo) {
        EXPECT_TRUE(std::filesystem::is_regular_file(base + test.movedTo));
        // The run goes on with a fresh database in its place.
        EXPECT_TRUE(m_database.IsOpen());
        EXPECT_FALSE(m_database.GetConnection().IsCorrupt());
        EXPECT_EQ(TableNames(m_database.GetConnection()), kTables);
    } else {
        // A file that could not be moved stays as it was and is not used.
        EXPECT_TRUE(std::filesystem::is_regular_file(m_path));
        EXPECT_FALSE(m_database.IsOpen());
    }
    if (*test.existingFile) {
        std::ifstream older(base + test.existingFile);
        std::string text;
        older >> text;
        EXPECT_EQ(text, "older");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CorruptFileTest,
    ::testing::Values(CorruptCase{"FirstFreeName", "", "", "_corrupted_1.sqlite", {}},
                      CorruptCase{"SkipsAnExistingFile", "_corrupted_1.sqlite", "", "_corrupted_2.sqlite", {}},
                      CorruptCase{"GivesUpAfterFourAttempts", "", "_corrupted_1.sqlite", "", {250, 500, 750}}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage that SQLite reports only during the run (here a schema another process broke)
// moves the file aside when it closes, and the log says so while it is still open.
TEST_F(DatabaseFileTest, DamageFoundDuringTheRunMovesTheFileAsideOnClose)
{
    OpenFile();
    {
        FileInspector file(m_path);
        ASSERT_EQ((*file).Exec("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE TABLE blob(' "
                               "WHERE name='blob'; PRAGMA schema_version=99;"),
                  SQLITE_OK);
    }
    m_database.GetConnection().Exec("SELECT count(*) FROM scripts;");
    ASSERT_TRUE(m_database.GetConnection().IsCorrupt());

    lumo::test::LogCapture log;
    m_database.LogMoveAtClose();
    m_database.Close();
    const std::string aside = m_path.string() + "_corrupted_1.sqlite";
    EXPECT_TRUE(std::filesystem::is_regular_file(aside));
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_NE(log.Texts()[0].find("[QRB3] The database \"" + m_path.string() + "\" was found damaged"),
              std::string::npos);
    EXPECT_NE(log.Texts()[0].find("moved aside to \"" + aside + "\""), std::string::npos);
}

// A file from elsewhere is opened as it is when it holds nothing that runs code of its
// own or stalls the program: SQLite's statistics, another tool's tables and plain
// indexes stay, and the settings saved before are read back. A file the program cannot
// use is moved aside as soon as it is opened, before anything reads it, unchanged, with
// one line saying why and where it went; a fresh database takes its place, so what the
// user changes in the same run is kept. A view or a trigger runs a query of its own (the
// endless view would hang the first read of the recent lists), an index on the program's
// tables runs its expression or WHERE at every insert (the slow one takes seconds for
// each log line) or, naming a collation SQLite lacks, fails every statement on its table,
// and a CHECK of any table runs for every row the structure check reads.
struct ForeignFileCase {
    const char* name;
    const char* sql;    // run on a file the program made; null: `bytes` are the file
    std::string bytes;  // the file's content when there is no `sql`
    const char* reason; // what the log line says of the file; null: the file is kept
    size_t keepBytes = 0;    // when not 0, the file is cut to this length after `sql`
    bool blockAside = false; // a folder stands where the file would be moved
    std::chrono::milliseconds openingLimit = Database::kOpeningTimeLimit;
};

void PrintTo(const ForeignFileCase& test, std::ostream* out) { *out << test.name; }

// 64 KiB of the same random bytes every time.
std::string RandomBytes()
{
    std::mt19937 random(51);
    std::string bytes(64 * 1024, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

class ForeignFileTest : public DatabaseFileTest, public ::testing::WithParamInterface<ForeignFileCase> {
protected:
    // A file of the program's with a setting and a few log lines, then `test` applied.
    void MakeFile(const ForeignFileCase& test)
    {
        if (test.sql == nullptr) {
            std::ofstream(m_path, std::ios::binary) << test.bytes;
            return;
        }
        OpenFile();
        Settings settings;
        settings.PlayTime = 33;
        ConfigStore(settings, &m_database.GetConnection()).SaveAll();
        m_database.Close();
        {
            FileInspector file(m_path);
            ASSERT_EQ((*file).Exec(test.sql), SQLITE_OK) << sqlite3_errmsg((*file).Handle());
        }
        if (test.keepBytes != 0) std::filesystem::resize_file(m_path, test.keepBytes);
    }

    int LoadedPlayTime()
    {
        Settings loaded;
        ConfigStore store(loaded, &m_database.GetConnection());
        EXPECT_TRUE(store.LoadAll());
        EXPECT_FALSE(store.ReadFailed());
        return loaded.PlayTime;
    }
};

TEST_P(ForeignFileTest, IsUsedOrMovedAsideIntact)
{
    const ForeignFileCase& test = GetParam();
    MakeFile(test);
    const std::string before = FileBytes(m_path);
    const std::filesystem::path aside = m_path.string() + "_corrupted_1.sqlite";
    if (test.blockAside) std::filesystem::create_directories(aside);
    lumo::test::LogCapture log;
    m_database.SetRetrySleep([](int) {});
    m_database.SetOpeningTimeLimit(test.openingLimit);
    OpenFile();

    if (test.reason == nullptr) {
        EXPECT_TRUE(log.Texts().empty());
        EXPECT_FALSE(std::filesystem::exists(aside));
        ASSERT_TRUE(m_database.IsOpen());
        EXPECT_EQ(LoadedPlayTime(), 33);
        return;
    }
    ASSERT_EQ(log.Texts().size(), 1u);
    const std::string line = log.Texts()[0];
    EXPECT_EQ(line.rfind("[QRB3] The database \"" + m_path.string() + "\" " + test.reason, 0), 0u) << line;
    if (test.blockAside) {
        // A file that could not be moved stays as it was and is not used.
        EXPECT_NE(line.find("could not be moved aside"), std::string::npos) << line;
        EXPECT_FALSE(m_database.IsOpen());
        EXPECT_EQ(FileBytes(m_path), before);
        return;
    }
    EXPECT_NE(line.find("moved aside to \"" + aside.string() + "\""), std::string::npos) << line;
    EXPECT_EQ(FileBytes(aside), before);

    ASSERT_TRUE(m_database.IsOpen());
    EXPECT_EQ(TableNames(m_database.GetConnection()), kTables);
    Settings changed;
    changed.PlayTime = 77;
    ASSERT_TRUE(ConfigStore(changed, &m_database.GetConnection()).SaveAll());
    m_database.Close();
    OpenFile();
    EXPECT_EQ(LoadedPlayTime(), 77);
    EXPECT_EQ(FileBytes(aside), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(
        ForeignFileCase{"Analyzed", "ANALYZE;", "", nullptr},
        ForeignFileCase{"ForeignTablesAndPlainIndexes",
                        "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT UNIQUE CHECK (length(text) < 99)); "
                        "CREATE INDEX notes_by_case ON notes(lower(text)); "
                        "CREATE INDEX by_name ON archive(arc_name COLLATE NOCASE, arc_set DESC); "
                        "CREATE INDEX by_order ON recent(rec_type, rec_order); ANALYZE;",
                        "", nullptr},
        ForeignFileCase{"NotADatabase", nullptr, RandomBytes(), "is not a database (SQLite: file is not a database)"},
        // The first two of its pages, where the table list says there are thirty.
        ForeignFileCase{"Truncated", "", "", "is damaged", 2 * 16384},
        ForeignFileCase{"SlowExpressionIndex",
                        "CREATE INDEX slowlog ON log(length(replace(hex(zeroblob(30000000)),'0','ab')));", "",
                        "holds the index \"slowlog\", which this program never makes"},
        ForeignFileCase{"PartialIndex", "CREATE INDEX some_recent ON recent(rec_filename) WHERE rec_type = 1;", "",
                        "holds the index \"some_recent\", which this program never makes"},
        // SQLite refuses to make it, so the index's definition is changed afterwards.
        ForeignFileCase{"IndexOfAMissingCollation",
                        "CREATE INDEX odd_order ON scripts(scr_filename COLLATE NOCASE); PRAGMA writable_schema=ON; "
                        "UPDATE sqlite_master SET sql = replace(sql, 'NOCASE', 'odd') WHERE name = 'odd_order'; "
                        "PRAGMA schema_version=99;",
                        "", "holds the index \"odd_order\", which this program never makes"},
        ForeignFileCase{"EndlessViewInPlaceOfATable",
                        "DROP TABLE recent; CREATE VIEW recent AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                        "SELECT x + 1 FROM n) SELECT 7 AS rec_type, x AS rec_order, 'text' AS rec_filename FROM n;",
                        "", "holds the view \"recent\", which this program never makes"},
        ForeignFileCase{"TriggerOnTheLog", "CREATE TRIGGER wipe AFTER INSERT ON log BEGIN DELETE FROM archive; END;",
                        "", "holds the trigger \"wipe\", which this program never makes"},
        ForeignFileCase{"TableOfAnotherDefinition",
                        "DROP TABLE configuration; CREATE TABLE configuration(cfg_key TEXT, cfg_value TEXT, "
                        "cfg_extra TEXT);",
                        "", "holds the table \"configuration\", which this program never makes"},
        // SQLite's names of tables know no case: the program would write to this one.
        ForeignFileCase{"TableOfTheSameNameInCapitals",
                        "DROP TABLE log; CREATE TABLE LOG(log_severity INTEGER, log_date TEXT);", "",
                        "holds the table \"LOG\", which this program never makes"},
        // Its CHECK takes milliseconds a row, seconds for the table (SQLite would work out an
        // expression without the column once); the structure check stops at the bound.
        ForeignFileCase{"SlowCheckOfAForeignTable",
                        "CREATE TABLE slow(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 1000) INSERT INTO slow SELECT i FROM n; PRAGMA writable_schema=ON; "
                        "UPDATE sqlite_master SET sql = 'CREATE TABLE slow(x CHECK (length(replace(hex(zeroblob("
                        "100000 + x)), ''0'', ''ab'')) > 0))' WHERE name = 'slow'; PRAGMA schema_version=99;",
                        "", "took too long to check (SQLite: interrupted)", 0, false,
                        std::chrono::milliseconds(50)},
        ForeignFileCase{"ViewThatCannotBeMoved", "CREATE VIEW everything AS SELECT * FROM archive;", "",
                        "holds the view \"everything\", which this program never makes", 0, true}),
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
