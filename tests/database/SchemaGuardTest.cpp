// A schema another program changes while the program has the file open: it is judged as
// the program's next transaction begins, before any statement of the program runs on it,
// once for each change; one the program cannot use ends the file's use for the run (no
// statement of the program reaches it again, so SQLite never prepares one on it), and
// the next start moves the file aside. A transaction that finds nothing changed pays a
// read of the schema cookie, and no statement reaches the main schema outside one.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/LumyLogEmitterDB.h"
#include "database/Transaction.h"
#include "database/filecheck/InstructionLimit.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::ExecInTransaction;
using lumo::test::InstructionsPastTheLimit;
using lumo::test::LogIndexesSql;
using lumo::test::QueryText;

constexpr char kLogRows[] = "SELECT count(*) FROM log;";

// A change of the schema another program makes, and whether the program may still use
// the file after it.
struct SchemaChange {
    const char* name;
    const char* sql;
    bool refused;
};

void PrintTo(const SchemaChange& change, std::ostream* out) { *out << change.name; }

const SchemaChange kSchemaChanges[] = {
    {"TableOfAnotherTool", "CREATE TABLE notes(x); CREATE INDEX notes_x ON notes(x);", false},
    {"TriggerKeepingACountUpToDate",
     "CREATE TABLE log_count(n); INSERT INTO log_count VALUES(0); "
     "CREATE TRIGGER counted AFTER INSERT ON log BEGIN UPDATE log_count SET n = n + 1; END;",
     false},
    {"ColumnAddedToATableOfTheProgram", "ALTER TABLE log ADD COLUMN log_source TEXT;", false},
    {"IndexesOfTheLogOverItsDaysAndWarnings",
     "CREATE INDEX log_days ON log(substr(log_date, 1, 10)); "
     "CREATE INDEX log_warnings ON log(log_date) WHERE log_severity > 0;",
     false},
    {"DaysOfTheLogComputedWithTheirIndex",
     "ALTER TABLE log ADD COLUMN log_day TEXT AS (substr(log_date, 1, 10)); CREATE INDEX log_days ON log(log_day);",
     false},
    {"IndexOfTheLogMatchingAPattern", "CREATE INDEX a_lines ON log(log_date) WHERE log_text LIKE '%a%';", true},
    // Triggers never run at the program's writes, whatever they would do.
    {"TriggerThatChangesTheSettings",
     "CREATE TRIGGER meddles AFTER INSERT ON log BEGIN DELETE FROM configuration; END;", false},
    {"TriggerReadingAViewThatReadsItself",
     "CREATE VIEW itself AS SELECT * FROM itself; CREATE TRIGGER circled AFTER INSERT ON log WHEN (SELECT count(*) "
     "FROM itself) BEGIN SELECT 1; END;",
     false},
    {"ConfigurationOfAnotherShape",
     "CREATE TABLE reshaped(cfg_key TEXT, cfg_value INTEGER); INSERT INTO reshaped SELECT * FROM configuration; "
     "DROP TABLE configuration; ALTER TABLE reshaped RENAME TO configuration;",
     true},
};

// A settings file the program opened, and another program's connection to it.
class SchemaGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Open();
        ASSERT_TRUE(m_database.IsOpen());
        ASSERT_TRUE(m_other.Open(Path().string()));
        sqlite3_busy_timeout(m_other.Handle(), 5000);
    }

    void Open()
    {
        m_database.SetMode(Database::kModeFile);
        // Counts the judgments: each reads the check's clock. The clock stands still, so
        // that what a judgment says never depends on how busy the machine is.
        m_database.SetCheckClock([this] {
            ++m_clockReads;
            return std::chrono::steady_clock::time_point();
        });
        m_database.Open(platform::FromFsPath(Path()));
    }

    // Begins and ends one transaction of the program's, as its writes do; its code.
    int OneTransaction()
    {
        Transaction work(m_database.GetConnection());
        if (!work.IsOpen()) return work.BeginCode();
        return work.Commit();
    }

    // Whether the transaction judged the schema.
    bool Judged(const std::function<void()>& work)
    {
        const int before = m_clockReads;
        work();
        return m_clockReads != before;
    }

    std::filesystem::path Path() const { return m_temp / "LumoScrive.sqlite"; }

    lumo::test::TempFolder m_temp;
    lumo::test::LogCapture m_log;
    Database m_database;
    Connection m_other;
    int m_clockReads = 0;
};

class SchemaChanged : public SchemaGuardTest, public ::testing::WithParamInterface<SchemaChange> {};

TEST_P(SchemaChanged, IsJudgedOnceBeforeTheProgramUsesIt)
{
    Connection& connection = m_database.GetConnection();
    EXPECT_FALSE(Judged([&] { EXPECT_EQ(ExecInTransaction(connection, "INSERT INTO log(log_text) VALUES('before');"), 0); }));
    ASSERT_EQ(m_other.Exec(GetParam().sql), SQLITE_OK) << sqlite3_errmsg(m_other.Handle());

    if (!GetParam().refused) {
        EXPECT_TRUE(Judged([&] { EXPECT_EQ(ExecInTransaction(connection, "INSERT INTO log(log_text) VALUES('after');"), 0); }));
        EXPECT_FALSE(Judged([&] { EXPECT_EQ(OneTransaction(), SQLITE_OK); }));
        EXPECT_EQ(m_log.Texts(), std::vector<std::string>{});
        EXPECT_EQ(QueryText(m_other, kLogRows), "2");
        return;
    }
    EXPECT_EQ(ExecInTransaction(connection, "INSERT INTO log(log_text) VALUES('after');"), SQLITE_SCHEMA);
    ASSERT_EQ(m_log.Texts().size(), 1u);
    EXPECT_EQ(m_log.Texts()[0].rfind("[QRB3] The database \"" + Path().string() +
                                         "\" was changed by another program during the run, and now holds ",
                                     0),
              0u)
        << m_log.Texts()[0];
    // Nothing of the program's reaches the file again in this run, however it asks.
    EXPECT_FALSE(Judged([&] { EXPECT_EQ(OneTransaction(), SQLITE_SCHEMA); }));
    EXPECT_EQ(connection.Prepare("SELECT 1;"), nullptr);
    EXPECT_EQ(connection.LastRc(), SQLITE_SCHEMA);
    EXPECT_EQ(connection.Exec("SELECT 1;"), SQLITE_SCHEMA);
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ConfigStore store(settings, &connection);
    EXPECT_FALSE(store.SaveAll());
    EXPECT_EQ(store.SaveFailure().words, "SQLite: database schema has changed");
    EXPECT_EQ(m_log.Texts().size(), 1u);
    EXPECT_EQ(QueryText(m_other, kLogRows), "1");

    m_database.Close();
    EXPECT_FALSE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));
    m_other.Close();
    Open();
    EXPECT_TRUE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));
    EXPECT_EQ(ExecInTransaction(m_database.GetConnection(), "INSERT INTO log VALUES(0, 'a', 'fresh');"), SQLITE_OK);
}

INSTANTIATE_TEST_SUITE_P(Changes, SchemaChanged, ::testing::ValuesIn(kSchemaChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A change another program makes that the start would refuse too, and why.
struct RefusedChange {
    const char* name;
    std::string sql;
    std::string reason;
};

void PrintTo(const RefusedChange& change, std::ostream* out) { *out << change.name; }

class RefusedDuringTheRun : public SchemaGuardTest, public ::testing::WithParamInterface<RefusedChange> {};

// Refused during the run, the file is named for what it holds; the file stays until the
// next start, which sets it aside for the same reason, and never for damage.
TEST_P(RefusedDuringTheRun, IsNamedForWhatItHoldsThenAndAtTheNextStart)
{
    const std::string database = "[QRB3] The database \"" + Path().string() + "\" ";
    ASSERT_EQ(ExecInTransaction(m_database.GetConnection(), "INSERT INTO log(log_text) VALUES('before');"), SQLITE_OK);
    ASSERT_EQ(m_other.Exec(GetParam().sql.c_str()), SQLITE_OK) << sqlite3_errmsg(m_other.Handle());
    EXPECT_EQ(ExecInTransaction(m_database.GetConnection(), "INSERT INTO log(log_text) VALUES('after');"),
              SQLITE_SCHEMA);
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{database + "was changed by another program during the run, and "
                                                                 "now " + GetParam().reason + "; this run reads "
                                                                 "nothing more from it and saves nothing more to it"});
    EXPECT_FALSE(m_database.GetConnection().IsCorrupt());
    m_database.Close();
    const std::filesystem::path aside = Path().string() + "_corrupted_1.sqlite";
    EXPECT_FALSE(std::filesystem::exists(aside));
    m_other.Close();

    Open();
    ASSERT_EQ(m_log.Texts().size(), 2u);
    EXPECT_EQ(m_log.Texts()[1], database + GetParam().reason + "; moved aside to \"" + aside.string() +
                                    "\" as it was, and a fresh database takes its place");
    EXPECT_NE(m_database.SetAsideNotice().find(" It " + GetParam().reason + "."), std::string::npos)
        << m_database.SetAsideNotice();
}

constexpr char kCostlyColumn[] = "k GENERATED ALWAYS AS (length(replace(hex(zeroblob(300)), '0', 'ab')))";
constexpr char kCostlyColumnReason[] = "holds the table \"log\", whose column \"k\" computes an expression with the "
                                       "function \"replace\", which may fail or take longer than its row";
constexpr char kLogIndexPastTheWriteBound[] =
    "\" on the table \"log\", past which the table's indexes and generated columns compute more at each write than "
    "this program lets them (500 tokens in all, each literal counting by its length)";

// The files that held the saver (the issue's, with a literal of 2,400 bytes where its
// indexes had 240 KB) or lost every line, one SQLite refuses under trusted_schema off, and
// one whose writes SQLite would prepare past its limit on instructions.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedDuringTheRun,
    ::testing::Values(
        RefusedChange{"CostlyVirtualColumnWithItsIndex",
                      "ALTER TABLE log ADD COLUMN " + std::string(kCostlyColumn) +
                          " VIRTUAL; CREATE INDEX log_k ON log(k);",
                      kCostlyColumnReason},
        RefusedChange{"CostlyStoredColumnOfARebuiltLog",
                      "DROP TABLE log; CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT, " +
                          std::string(kCostlyColumn) + " STORED);",
                      kCostlyColumnReason},
        RefusedChange{"CheckOnAGeneratedColumn",
                      "DROP TABLE log; CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT, n INTEGER "
                      "GENERATED ALWAYS AS (length(log_text)) VIRTUAL CHECK (n < 30));",
                      "holds the table \"log\", whose column \"n\" checks this program's columns, which may refuse "
                      "its rows"},
        RefusedChange{"NotNullGeneratedColumnThatMayBeNull",
                      "DROP TABLE log; CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT, n INTEGER "
                      "AS (nullif(log_severity, 0)) NOT NULL);",
                      "holds the table \"log\", whose column \"n\" is computed from this program's columns and may not "
                      "be NULL, which may refuse its rows"},
        RefusedChange{"AHundredIndexesWithALongLiteral",
                      LogIndexesSql(100, "max(log_text, '" + std::string(2400, 'x') + "')"),
                      "holds the index \"log_0" + std::string(kLogIndexPastTheWriteBound)},
        RefusedChange{"ThreeThousandCheapIndexes", LogIndexesSql(3000, "substr(log_date, 1, 10)"),
                      "holds the index \"log_16" + std::string(kLogIndexPastTheWriteBound)},
        RefusedChange{"CheckPastTheInstructionLimit",
                      "ALTER TABLE log ADD COLUMN n INTEGER DEFAULT 0 " + InstructionsPastTheLimit() + ";",
                      "holds the table \"log\", whose definitions make this program's writes to it longer than "
                      "SQLite prepares a statement (" + std::to_string(InstructionsSqlitePrepares(Database::kMostInstructions)) +
                          " instructions): remove the CHECKs, indexes or generated columns another tool added to it"},
        RefusedChange{"IndexOfJson", "CREATE INDEX cfg_j ON configuration(json_extract(json_quote(cfg_value), '$'));",
                      "holds the index \"cfg_j\" on the table \"configuration\", which uses json_quote, which SQLite "
                      "does not run from a file's definitions"}),
    [](const auto& info) { return std::string(info.param.name); });

// A statement of the program's that reaches the main schema outside a transaction is
// refused as SQLite prepares it, and so is one prepared before a change and run again
// after it: SQLite would prepare it again on the schema no one judged.
TEST_F(SchemaGuardTest, NoStatementReachesTheMainSchemaOutsideATransaction)
{
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(connection.Prepare("SELECT count(*) FROM log;"), nullptr);
    EXPECT_EQ(connection.LastRc(), SQLITE_AUTH);
    EXPECT_EQ(connection.Exec("PRAGMA user_version;"), SQLITE_OK);
    EXPECT_EQ(connection.Exec("ATTACH ':memory:' AS scratch; CREATE TABLE scratch.t(x); INSERT INTO scratch.t "
                              "VALUES(1); DETACH scratch;"),
              SQLITE_OK);

    std::unique_ptr<Statement> insert;
    {
        Transaction work(connection);
        insert = connection.Prepare("INSERT INTO log VALUES(0, 'a', 'prepared');");
        ASSERT_NE(insert, nullptr);
        ASSERT_EQ(work.Commit(), SQLITE_OK);
    }
    ASSERT_EQ(m_other.Exec("CREATE TABLE seen(x); CREATE INDEX log_texts ON log(log_text);"), SQLITE_OK);
    EXPECT_EQ(insert->Step(), SQLITE_AUTH);
    EXPECT_EQ(QueryText(m_other, "SELECT count(*) FROM log WHERE log_text = 'prepared';"), "0");
    insert->Reset();
    {
        Transaction work(connection);
        EXPECT_EQ(insert->Step(), SQLITE_DONE);
        insert->Reset();
        EXPECT_EQ(work.Commit(), SQLITE_OK);
    }
    EXPECT_EQ(QueryText(m_other, "SELECT count(*) FROM log INDEXED BY log_texts WHERE log_text = 'prepared';"), "1");
}

// The log writes under the logger's lock, which a judgment's own lines need: it leaves a
// changed schema to the next transaction that may judge it, and its lines wait until
// then; they follow once it is judged usable, and are counted once it is refused.
TEST_F(SchemaGuardTest, TheLogLeavesAChangedSchemaToBeJudgedLater)
{
    auto* emitter = new LumyLogEmitterDB(&m_database.GetConnection(), LumyLogEmitterDB::kLineByLine);
    GetLogger()->AddEmitter(emitter);
    GetLogger()->Write(0, "[TEST] before");
    ASSERT_EQ(m_other.Exec("CREATE TABLE notes(x);"), SQLITE_OK);

    EXPECT_FALSE(Judged([] { GetLogger()->Write(0, "[TEST] after an honest change"); }));
    EXPECT_EQ(emitter->UnwrittenLines(), 1u);
    EXPECT_TRUE(m_database.GetConnection().Guard().AwaitsJudgment());
    EXPECT_TRUE(Judged([this] { m_database.JudgeAwaitedSchema(); }));
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
    EXPECT_EQ(QueryText(m_other, kLogRows), "2");

    ASSERT_EQ(m_other.Exec("CREATE INDEX a_lines ON log(log_date) WHERE log_text LIKE '%a%';"), SQLITE_OK);
    GetLogger()->Write(0, "[TEST] after a change that is refused");
    EXPECT_FALSE(Judged([] { GetLogger()->WriteQueuedLines(); }));
    m_database.JudgeAwaitedSchema();
    GetLogger()->WriteQueuedLines();
    // The line saying why joined the ones waiting.
    EXPECT_EQ(emitter->UnwrittenLines(), 2u);
    EXPECT_EQ(emitter->StopCode(), SQLITE_SCHEMA);
    EXPECT_EQ(QueryText(m_other, kLogRows), "2");
    DestroyLogger();
}

// Written inside another transaction, a line would be undone with it: it waits for its end.
TEST_F(SchemaGuardTest, ALineLoggedInsideATransactionWaitsForItsEnd)
{
    auto* emitter = new LumyLogEmitterDB(&m_database.GetConnection());
    GetLogger()->AddEmitter(emitter);
    {
        Transaction undone(m_database.GetConnection());
        ASSERT_TRUE(undone.IsOpen());
        GetLogger()->Write(0, "[TEST] inside");
    }
    EXPECT_EQ(emitter->UnwrittenLines(), 1u);
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(QueryText(m_other, "SELECT log_text FROM log;"), "[TEST] inside");
    DestroyLogger();
}

// A judgment cut short (the program is ending) fails the transaction that met it, and
// the next one judges again; meanwhile the change stays awaited, and the log's lines wait
// for the judgment.
TEST_F(SchemaGuardTest, AJudgmentCutShortIsMadeAgainByTheNextTransaction)
{
    auto* emitter = new LumyLogEmitterDB(&m_database.GetConnection());
    GetLogger()->AddEmitter(emitter);
    ASSERT_EQ(m_other.Exec("CREATE TABLE notes(x);"), SQLITE_OK);
    GetLogger()->Write(0, "[TEST] after the change");
    ASSERT_TRUE(m_database.GetConnection().Guard().AwaitsJudgment());
    bool ending = true;
    m_database.SetStopWaiting([&ending] { return ending; });
    EXPECT_EQ(OneTransaction(), SQLITE_INTERRUPT);
    EXPECT_FALSE(m_database.GetConnection().RefusesStatements());
    EXPECT_TRUE(m_database.GetConnection().Guard().AwaitsJudgment());
    EXPECT_EQ(emitter->UnwrittenLines(), 1u);
    ending = false;
    EXPECT_TRUE(Judged([this] { m_database.JudgeAwaitedSchema(); }));
    EXPECT_FALSE(m_database.GetConnection().Guard().AwaitsJudgment());
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
    EXPECT_EQ(QueryText(m_other, kLogRows), "1");
    DestroyLogger();
}

// The program's own change of the schema is judged with it, whether its transaction
// commits or not: rolled back (as a full or refusing disk fails the commit), the file
// holds the schema judged before it, which the next transaction takes as it is; committed,
// the new one. Another program's change after either is judged.
TEST_F(SchemaGuardTest, AnOwnChangeIsNeverJudgedAsAnotherProgramsWhetherItCommitsOrNot)
{
    Connection& connection = m_database.GetConnection();
    for (const bool commits : {false, true}) {
        SCOPED_TRACE(commits ? "committed" : "rolled back");
        {
            Transaction own(connection);
            ASSERT_TRUE(own.IsOpen());
            ASSERT_EQ(connection.Exec("CREATE TABLE own_notes(x);"), SQLITE_OK);
            ASSERT_EQ(connection.Guard().KeepOwnChange(), SQLITE_OK);
            if (commits) {
                ASSERT_EQ(own.Commit(), SQLITE_OK);
            }
        }
        EXPECT_EQ(QueryText(m_other, "SELECT count(*) FROM sqlite_master WHERE name = 'own_notes';"),
                  commits ? "1" : "0");
        EXPECT_FALSE(Judged([this] { EXPECT_EQ(OneTransaction(), SQLITE_OK); }));
        ASSERT_EQ(m_other.Exec(commits ? "DROP TABLE own_notes;" : "CREATE TABLE notes(x);"), SQLITE_OK);
        EXPECT_TRUE(Judged([this] { EXPECT_EQ(OneTransaction(), SQLITE_OK); }));
    }
}

} // namespace
