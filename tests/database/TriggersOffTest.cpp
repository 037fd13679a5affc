// The triggers and views another tool adds to a settings file never run at the program's
// statements: every connection switches them off as it opens, and reads the switch back.
// A trigger on any table the program writes, whether it would make the write fail, loop
// or fill a table of the user's own, changes nothing at those writes, on the saver's
// thread (with its statements bounded) and on a script's alike; the file is kept and
// written like any other.
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/LumyLogEmitterDB.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "support/FullTextTriggers.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::ExecInTransaction;
using lumo::test::QueryText;

// A table the program writes, and one of its columns.
struct ProgramTable {
    const char* name;
    const char* column;
};

constexpr ProgramTable kProgramTables[] = {
    {"configuration", "cfg_value"}, {"scripts", "scr_filename"},    {"log", "log_text"},
    {"archive", "arc_selections"},  {"guiconfig", "cfg_value"},     {"peripherals", "per_peripherals"},
    {"recent", "rec_filename"},     {"windows", "win_x"},           {"messages_shown", "msh_id"},
    {"dbgmemorytab", "dmt_address"}, {"rom", "rom_romfile"},        {"snapcustom", "snc_displayname"},
    {"snippet", "snp_code"},
};

// What a trigger would do at each write of the program's, were it run: "{t}" stands for
// the table it is on. The tables the bodies use are made first (`setUp`), and some taken
// away after (`tearDown`).
struct TriggerKind {
    const char* name;
    const char* setUp;
    const char* body;
    const char* tearDown = "";
};

const TriggerKind kTriggerKinds[] = {
    {"Raises", "", "SELECT RAISE(ABORT, 'refused');"},
    {"WritesADroppedTable", "CREATE TABLE gone(x);", "INSERT INTO gone VALUES (1);", "DROP TABLE gone;"},
    // SQLite lets no trigger of a file from elsewhere use a virtual table.
    {"WritesAFullTextIndex", "CREATE VIRTUAL TABLE words USING fts5(word);", "INSERT INTO words VALUES ('x');"},
    {"LoopsOverAJoin", "CREATE TABLE many(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                       "i < 1000) INSERT INTO many SELECT i FROM n;",
     "SELECT count(*) FROM many a, many b, many c;"},
    {"LoopsOnItsOwn", "",
     "SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000000) "
     "SELECT i FROM n);"},
    // A stored half megabyte, copied at every write.
    {"FillsATableOfTheUsersOwn", "CREATE TABLE mine(x); CREATE TABLE stored(x); INSERT INTO stored VALUES "
                                 "(zeroblob(500000));",
     "INSERT INTO mine SELECT x FROM stored;"},
};

void PrintTo(const ProgramTable& table, std::ostream* out) { *out << table.name; }
void PrintTo(const TriggerKind& kind, std::ostream* out) { *out << kind.name; }

std::string WithTable(std::string text, const std::string& table)
{
    for (size_t at = text.find("{t}"); at != std::string::npos; at = text.find("{t}", at + table.size())) {
        text.replace(at, 3, table);
    }
    return text;
}

// The trigger of `kind` on `table`, at each kind of write.
std::string TriggersSql(const TriggerKind& kind, const ProgramTable& table)
{
    std::string sql = kind.setUp;
    for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
        sql += std::string(" CREATE TRIGGER on_") + event + " AFTER " + event + " ON " + table.name + " BEGIN " +
               WithTable(kind.body, table.name) + " END;";
    }
    return sql + " " + kind.tearDown;
}

// Each kind of write the program makes, on `table`.
std::string WritesSql(const ProgramTable& table)
{
    const std::string name = table.name;
    const std::string column = table.column;
    return "INSERT INTO " + name + " DEFAULT VALUES; UPDATE " + name + " SET " + column + " = " + column +
           "; DELETE FROM " + name + ";";
}

// A settings file of the program's, which another tool then changes with `sql`.
class SettingsFile : public ::testing::Test {
protected:
    void MakeFile(const std::string& sql)
    {
        Open();
        ASSERT_TRUE(m_database.IsOpen());
        m_database.Close();
        Connection tool;
        ASSERT_TRUE(tool.Open(m_path.string()));
        ASSERT_EQ(tool.Exec(sql.c_str()), SQLITE_OK) << sqlite3_errmsg(tool.Handle());
    }

    void Open()
    {
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide(m_path.string()));
    }

    // The program's own writes of the saver's thread: a log line and the settings' save.
    void WriteALogLineAndTheSettings()
    {
        LumyLogEmitterDB emitter(&m_database.GetConnection());
        emitter.Emit(0, "2024-05-06 07:08:09", "a line");
        EXPECT_EQ(emitter.StopCode(), 0);
        Settings settings;
        settings.programKind = kScreensaverProgramKind;
        settings.PlayTime = 77;
        EXPECT_TRUE(ConfigStore(settings, &m_database.GetConnection()).SaveAll());
    }

    lumo::test::TempFolder m_temp;
    std::filesystem::path m_path = m_temp / "LumoScrive.sqlite";
    Database m_database;
};

// Which thread makes the writes.
enum class Writer { Saver, Script };

void PrintTo(Writer writer, std::ostream* out) { *out << (writer == Writer::Saver ? "the saver's" : "a script's"); }

class TriggerOnAProgramTable
    : public SettingsFile,
      public ::testing::WithParamInterface<std::tuple<ProgramTable, TriggerKind, Writer>> {};

TEST_P(TriggerOnAProgramTable, NeverRunsAtTheProgramsWrites)
{
    const auto& [table, kind, writer] = GetParam();
    MakeFile(TriggersSql(kind, table));
    lumo::test::LogCapture log;
    Open();
    ASSERT_TRUE(m_database.IsOpen());
    EXPECT_FALSE(m_database.IsReadOnly());
    EXPECT_EQ(m_database.UseNotice(), "");
    const std::string writes = WritesSql(table);
    if (writer == Writer::Saver) {
        // As the saver runs: a trigger that ran would pass the statement's bound.
        m_database.BoundThisThreadsStatements();
        EXPECT_EQ(ExecInTransaction(m_database.GetConnection(), writes.c_str()), SQLITE_OK);
        WriteALogLineAndTheSettings();
    } else {
        int code = SQLITE_ERROR;
        std::thread script([&] { code = ExecInTransaction(m_database.GetConnection(), writes.c_str()); });
        script.join();
        EXPECT_EQ(code, SQLITE_OK);
    }
    EXPECT_EQ(m_database.WhyUseEnded(), "");
    if (std::string(kind.setUp).find("mine") != std::string::npos) {
        EXPECT_EQ(QueryText(m_database.GetConnection(), "SELECT count(*) FROM mine;"), "0");
    }
    EXPECT_EQ(log.Texts(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TriggerOnAProgramTable,
    ::testing::Combine(::testing::ValuesIn(kProgramTables), ::testing::ValuesIn(kTriggerKinds),
                       ::testing::Values(Writer::Saver, Writer::Script)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
               (std::get<2>(info.param) == Writer::Saver ? "_OnTheSaversThread" : "_OnAScriptsThread");
    });

// Each connection reads back that SQLite took the switch, whatever it opens.
TEST(TriggersAndViewsSwitch, IsReadBackOffOnEveryKindOfConnection)
{
    const lumo::test::TempFolder temp;
    const std::string path = (temp / "file.sqlite").string();
    for (const auto& [name, readOnly] : {std::pair{path, false}, std::pair{path, true},
                                         std::pair{std::string(":memory:"), false}}) {
        Connection connection;
        ASSERT_TRUE(connection.Open(name, readOnly));
        EXPECT_TRUE(connection.TriggersAndViewsOff());
        int triggers = 1;
        int views = 1;
        sqlite3_db_config(connection.Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers);
        sqlite3_db_config(connection.Handle(), SQLITE_DBCONFIG_ENABLE_VIEW, -1, &views);
        EXPECT_EQ(triggers, 0);
        EXPECT_EQ(views, 0);
    }
}

// What SQLite could not prepare with a write of the program's no longer matters, and a
// view another tool reads stays its own: only the program's writes are made.
TEST_F(SettingsFile, KeepsAndWritesAFileWhoseTriggersSqliteCouldNotPrepare)
{
    MakeFile("CREATE TABLE notes(x); CREATE VIEW itself AS SELECT * FROM itself; CREATE TRIGGER noted AFTER INSERT "
             "ON log WHEN (SELECT count(*) FROM itself) BEGIN INSERT INTO notes SELECT x FROM nowhere; END;");
    Open();
    ASSERT_TRUE(m_database.IsOpen());
    EXPECT_FALSE(m_database.IsReadOnly());
    WriteALogLineAndTheSettings();
    EXPECT_EQ(QueryText(m_database.GetConnection(), "SELECT count(*) FROM log WHERE log_text = 'a line';"), "1");
    EXPECT_EQ(QueryText(m_database.GetConnection(), "SELECT count(*) FROM notes;"), "0");
}

// sqlite-utils' full-text triggers on the log: its lines are written, and the index
// follows them only when the tool rebuilds it.
TEST_F(SettingsFile, WritesTheLogOfAFileWithSqliteUtilsFullTextTriggers)
{
    MakeFile(lumo::test::kLogFullTextTriggersSql);
    Open();
    ASSERT_TRUE(m_database.IsOpen());
    EXPECT_FALSE(m_database.IsReadOnly());
    EXPECT_EQ(m_database.UseNotice(), "");
    WriteALogLineAndTheSettings();
    m_database.Close();
    Open();
    EXPECT_EQ(QueryText(m_database.GetConnection(), "SELECT count(*) FROM log WHERE log_text = 'a line';"), "1");
    EXPECT_EQ(QueryText(m_database.GetConnection(), "SELECT cfg_value FROM configuration WHERE cfg_key = 'PlayTime';"),
              "77");
}

} // namespace
