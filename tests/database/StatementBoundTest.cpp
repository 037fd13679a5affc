// Each statement the saver's thread runs once the saver runs is bounded in the processor
// time it takes and in the size of the values SQLite makes for it, whatever another
// program left in the file: a statement that passes either bound ends the file's use for
// the run (one line says why, the log's lines from then on are counted, nothing more is
// saved), and the file stays where it is, for the next start to judge. A judgment of a schema
// another program changed is bounded on that thread too: one that cannot finish ends the
// file's use, and the next start judges the file in full. The processor time is a clock
// of the test's own, which only a function of the test's, computed by another program's
// index of the log at every line, moves on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/LumyLogEmitterDB.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace lumo::test {
namespace {

// What another program's index of the log computes for every row written or removed: the
// function `upper`, which the test makes spend `microseconds` of the clock at each call;
// and the length of a row of that program's among the thousand others (none when 0).
struct IndexCost {
    const char* name;
    int64_t microseconds;
    int longRowBytes;
    std::optional<std::string> fault; // why the file's use ends; nothing when it goes on
};

void PrintTo(const IndexCost& cost, std::ostream* out) { *out << cost.name; }

// The index, and a thousand rows another program wrote and one of `longRowBytes`, which
// the saver's thread removes in one statement (kClearFillSql).
std::string CostlyIndexSql(int longRowBytes = 0)
{
    return "CREATE INDEX costly ON log(upper(log_text)); INSERT INTO log WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
           "SELECT n + 1 FROM c WHERE n < 1000) SELECT 0, 'now', '[FILL] ' || n FROM c; INSERT INTO log SELECT 0, "
           "'now', '[FILL] ' || substr(hex(zeroblob(" + std::to_string(longRowBytes / 2 + 1) + ")), 1, " +
           std::to_string(longRowBytes) + ") WHERE " + std::to_string(longRowBytes) + " > 0;";
}
constexpr char kClearFillSql[] = "DELETE FROM log WHERE log_text LIKE '[FILL]%';";

const IndexCost kIndexCosts[] = {
    // A thousand rows of 1 ms each.
    {"TakesASecond", 1'000, 0,
     "made one of this program's statements take more than " + std::to_string(Database::kStatementTimeLimit.count()) +
         " ms of processor time"},
    // A thousand rows of 10 us each: the statement takes 10 ms.
    {"TakesTenMilliseconds", 10, 0, std::nullopt},
    {"MakesTwoMegabytes", 0, 2'000'000, "made one of this program's statements make a value longer than 1048576 bytes"},
    {"MakesHalfAMegabyte", 0, 500'000, std::nullopt},
};

class StatementBoundTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        GetSettings().programKind = kScreensaverProgramKind;
        Open(m_database);
        ASSERT_TRUE(m_database.IsOpen());
        // A function an index may compute, as one SQLite trusts in a file's definitions,
        // made to stand for a row's work: it spends what the test sets on the check's clock.
        ASSERT_EQ(sqlite3_create_function_v2(m_database.GetConnection().Handle(), "upper", 1,
                                             SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC, this, &Spend,
                                             nullptr, nullptr, nullptr),
                  SQLITE_OK);
        m_database.BoundThisThreadsStatements();
        ASSERT_TRUE(m_other.Open(Path().string()));
        sqlite3_busy_timeout(m_other.Handle(), 5000);
        m_emitter = new LumyLogEmitterDB(&m_database.GetConnection(), LumyLogEmitterDB::kLineByLine);
        GetLogger()->AddEmitter(m_emitter);
    }

    void Open(Database& database)
    {
        database.SetMode(Database::kModeFile);
        database.SetCheckClock([this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_cpu)); });
        database.Open(platform::FromFsPath(Path()));
    }

    // A function of SQL: the calling thread spends the cost's time, and gives what SQLite's
    // own upper gives for ASCII text, as the index holds it.
    static void Spend(sqlite3_context* context, int /*count*/, sqlite3_value** values)
    {
        auto* self = static_cast<StatementBoundTest*>(sqlite3_user_data(context));
        self->m_cpu += self->m_cost.microseconds * 1000;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
        if (text == nullptr) return sqlite3_result_null(context);
        std::string upper(text, static_cast<size_t>(sqlite3_value_bytes(values[0])));
        for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        sqlite3_result_text(context, upper.data(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
    }

    // The log's lines that begin with "[TEST]", as the file holds them.
    std::string TestLines() { return QueryText(m_other, "SELECT group_concat(log_text) FROM log WHERE log_text LIKE '[TEST]%';"); }

    // The lines of the database's own tag that were logged.
    std::vector<std::string> DatabaseLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& text : m_log.Texts()) {
            if (text.starts_with("[QRB3] ")) lines.push_back(text);
        }
        return lines;
    }

    std::filesystem::path Path() const { return m_temp / "LumoScrive.sqlite"; }
    std::filesystem::path Aside() const { return Path().string() + "_corrupted_1.sqlite"; }

    TempFolder m_temp;
    LogCapture m_log;
    std::atomic<int64_t> m_cpu = 0;
    IndexCost m_cost{"", 0, 0, std::nullopt};
    Database m_database;
    Connection m_other;
    LumyLogEmitterDB* m_emitter = nullptr;
};

class IndexCosting : public StatementBoundTest, public ::testing::WithParamInterface<IndexCost> {};

// Lines are written before and after another program adds the index and its rows, which
// the saver's thread then removes. A statement past a bound fails and is undone, as the
// lines after it are not written; one within them leaves the file in use, and its lines
// are written.
TEST_P(IndexCosting, EndsTheFilesUseOnlyPastABound)
{
    GetLogger()->Write(0, "[TEST] before");
    m_cost = GetParam();
    ASSERT_EQ(m_other.Exec(CostlyIndexSql(m_cost.longRowBytes).c_str()), SQLITE_OK)
        << sqlite3_errmsg(m_other.Handle());
    m_database.JudgeAwaitedSchema();
    const int cleared = ExecInTransaction(m_database.GetConnection(), kClearFillSql);
    for (const char* line : {"[TEST] after", "[TEST] later"}) {
        GetLogger()->Write(0, line);
        m_database.JudgeAwaitedSchema();
        GetLogger()->WriteQueuedLines();
    }
    m_database.TellBoundPassed();
    m_database.TellBoundPassed();
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    const bool saved = ConfigStore(settings, &m_database.GetConnection()).SaveAll();

    if (!GetParam().fault) {
        EXPECT_EQ(cleared, SQLITE_OK);
        EXPECT_TRUE(saved);
        EXPECT_EQ(m_database.BoundFault(), "");
        EXPECT_EQ(DatabaseLines(), std::vector<std::string>{});
        EXPECT_EQ(m_emitter->UnwrittenLines(), 0u);
        EXPECT_EQ(TestLines(), "[TEST] before,[TEST] after,[TEST] later");
        EXPECT_EQ(m_database.MoveAtCloseNotice(), "");
        m_database.Close();
        EXPECT_FALSE(std::filesystem::exists(Aside()));
        return;
    }
    const std::string& fault = *GetParam().fault;
    EXPECT_NE(cleared, SQLITE_OK);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(m_database.GetConnection().RefusesStatements());
    EXPECT_EQ(m_database.BoundFault(), fault);
    EXPECT_EQ(DatabaseLines(), std::vector<std::string>{"[QRB3] The database \"" + Path().string() + "\" " + fault +
                                                        " during the run; this run reads nothing more from it and "
                                                        "saves nothing more to it"});
    EXPECT_EQ(m_emitter->UnwrittenLines(), 3u);
    EXPECT_EQ(TestLines(), "[TEST] before");
    EXPECT_EQ(m_database.MoveAtCloseNotice(), "");
    m_other.Close();
    DestroyLogger();
    m_database.Close();

    EXPECT_TRUE(std::filesystem::exists(Path()));
    EXPECT_FALSE(std::filesystem::exists(Aside()));
    // The next start uses the file as it was.
    Database next;
    Open(next);
    EXPECT_EQ(next.SetAsideNotice(), "");
    EXPECT_EQ(next.UseNotice(), "");
    EXPECT_EQ(QueryText(next.GetConnection(), "SELECT count(*) FROM log WHERE log_text = '[TEST] before';"), "1");
}

INSTANTIATE_TEST_SUITE_P(Costs, IndexCosting, ::testing::ValuesIn(kIndexCosts),
                         [](const auto& info) { return std::string(info.param.name); });

// A script's thread is not the saver's: its statements take what they take, and the
// file stays in use.
TEST_F(StatementBoundTest, AnotherThreadsStatementsAreNotBounded)
{
    m_cost = {"TakesASecond", 1'000, 0, std::nullopt};
    ASSERT_EQ(m_other.Exec(CostlyIndexSql().c_str()), SQLITE_OK);
    // Judged on this thread, as the saver's frame would.
    ASSERT_EQ(ExecInTransaction(m_database.GetConnection(), "SELECT 1;"), SQLITE_OK);
    int code = SQLITE_ERROR;
    std::thread script([this, &code] { code = ExecInTransaction(m_database.GetConnection(), kClearFillSql); });
    script.join();
    EXPECT_EQ(code, SQLITE_OK);
    EXPECT_EQ(m_cpu.load(), 1'000'000'000);
    EXPECT_FALSE(m_database.GetConnection().RefusesStatements());
    EXPECT_EQ(QueryText(m_other, "SELECT count(*) FROM log WHERE log_text LIKE '[FILL]%';"), "0");
}

// Each look at the check's clock finds a tenth of the run's bound passed: the judgment of
// a change passes the bound before it ends. The file's use ends with one line, and
// the next start judges the file in full and uses it.
TEST_F(StatementBoundTest, AJudgmentPastTheRunsBoundEndsTheFilesUseUntilTheNextStart)
{
    GetLogger()->Write(0, "[TEST] before");
    ASSERT_EQ(m_other.Exec("CREATE TABLE notes(x); CREATE INDEX notes_x ON notes(x);"), SQLITE_OK);
    GetLogger()->Write(0, "[TEST] after");
    m_database.SetCheckClock([this] {
        m_cpu += std::chrono::nanoseconds(Database::kRunCheckTimeLimit).count() / 10;
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_cpu));
    });
    m_database.JudgeAwaitedSchema();
    GetLogger()->WriteQueuedLines();

    EXPECT_TRUE(m_database.GetConnection().RefusesStatements());
    EXPECT_EQ(DatabaseLines(), std::vector<std::string>{"[QRB3] The database \"" + Path().string() +
                                                        "\" was changed by another program during the run, and the "
                                                        "change could not be checked within " +
                                                        std::to_string(Database::kRunCheckTimeLimit.count()) +
                                                        " ms of processor time; "
                                                        "this run reads nothing more from it and saves nothing more "
                                                        "to it, and the next start checks it in full"});
    EXPECT_EQ(TestLines(), "[TEST] before");
    EXPECT_EQ(m_database.BoundFault(), "");
    m_other.Close();
    DestroyLogger();
    m_database.Close();

    EXPECT_FALSE(std::filesystem::exists(Aside()));
    Database next;
    Open(next);
    EXPECT_EQ(next.SetAsideNotice(), "");
    EXPECT_EQ(next.UseNotice(), "");
    EXPECT_EQ(ExecInTransaction(next.GetConnection(), "INSERT INTO notes VALUES(1);"), SQLITE_OK);
}

// The widest log the file's check keeps: fourteen indexes of three columns each, the
// orders of the log's columns, some descending or without case, and a full log that an
// earlier run left a hundred lines past its count, of long lines. A statement's cost grows
// with the rows it writes through the table's fifteen b-trees: the clock charges a
// millisecond at each look, every hundred of SQLite's instructions, several times what
// they cost a busy machine reading the b-trees' pages. The run's lines, the pruning of
// the log to its count and the save of the settings stay far within the bound: the file
// stays in use, and keeps what the run saved.
class WidestLog : public SettingsFixture {
protected:
    static constexpr int kLines = LumyLogEmitterDB::kMaxRows + 99;
    static constexpr int kLineBytes = 300;

    void SetUp() override
    {
        SettingsFixture::SetUp();
        GetSettings().programKind = kScreensaverProgramKind;
        {
            Database first;
            first.SetMode(Database::kModeFile);
            first.Open(platform::FromFsPath(Path()));
        }
        Connection other;
        ASSERT_TRUE(other.Open(Path().string()));
        ASSERT_EQ(other.Exec(IndexesSql().c_str()), SQLITE_OK) << sqlite3_errmsg(other.Handle());
        const std::string lines = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT " +
                                  std::to_string(kLines) + ") INSERT INTO log SELECT 0, '2026-12-15T08:00:00', "
                                  "'[LUA5] ' || x || ' ' || printf('%.*c', " + std::to_string(kLineBytes) +
                                  ", 'a' ) FROM n;";
        ASSERT_EQ(other.Exec(lines.c_str()), SQLITE_OK);
    }

    // The permutations of the log's three columns, the first of them plain, descending
    // and without case, as far as fourteen go.
    static std::string IndexesSql()
    {
        constexpr const char* kOrders[][3] = {{"log_text", "log_date", "log_severity"},
                                              {"log_text", "log_severity", "log_date"},
                                              {"log_date", "log_text", "log_severity"},
                                              {"log_date", "log_severity", "log_text"},
                                              {"log_severity", "log_text", "log_date"},
                                              {"log_severity", "log_date", "log_text"}};
        constexpr const char* kFirstColumnTerms[] = {"", " DESC", " COLLATE NOCASE"};
        std::string sql = "BEGIN; ";
        for (int index = 0; index < 14; ++index) {
            const auto& order = kOrders[index % 6];
            sql += "CREATE INDEX wide_" + std::to_string(index) + " ON log(" + order[0] + kFirstColumnTerms[index / 6] +
                   ", " + order[1] + ", " + order[2] + "); ";
        }
        return sql + "COMMIT;";
    }

    std::filesystem::path Path() const { return m_temp / "LumoScrive.sqlite"; }

    TempFolder m_temp;
    LogCapture m_log;
    int64_t m_cpu = 0;
};

TEST_F(WidestLog, StaysInUseThroughARunAndKeepsItsSettings)
{
    Database run;
    run.SetMode(Database::kModeFile);
    run.Open(platform::FromFsPath(Path()));
    ASSERT_TRUE(run.IsOpen());
    EXPECT_EQ(run.UseNotice(), "");
    EXPECT_EQ(run.SetAsideNotice(), "");
    run.SetCheckClock([this] {
        m_cpu += std::chrono::nanoseconds(Database::kStatementTimeLimit).count() / 20;
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_cpu));
    });
    run.BoundThisThreadsStatements();
    Settings& settings = GetSettings();
    ConfigStore(settings, &run.GetConnection()).LoadAll();
    auto* emitter = new LumyLogEmitterDB(&run.GetConnection(), LumyLogEmitterDB::kLineByLine);
    GetLogger()->AddEmitter(emitter);

    for (int line = 0; line < 2 * LumyLogEmitterDB::kPruneRows * 100; ++line) {
        GetLogger()->Write(0, "[TEST] line " + std::to_string(line) + " " + std::string(1000, 'b'));
    }
    settings.Muted = !settings.Muted;
    EXPECT_TRUE(ConfigStore(settings, &run.GetConnection()).SaveAll());
    run.TellBoundPassed();

    EXPECT_EQ(run.BoundFault(), "");
    EXPECT_FALSE(run.GetConnection().RefusesStatements());
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
    EXPECT_EQ(QueryText(run.GetConnection(), "SELECT count(*) FROM log;"), std::to_string(LumyLogEmitterDB::kMaxRows));
    DestroyLogger();
    run.Close();

    EXPECT_FALSE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));
    Database next;
    next.SetMode(Database::kModeFile);
    next.Open(platform::FromFsPath(Path()));
    EXPECT_EQ(next.SetAsideNotice(), "");
    Settings reread;
    reread.programKind = kScreensaverProgramKind;
    EXPECT_TRUE(ConfigStore(reread, &next.GetConnection()).LoadAll());
    EXPECT_EQ(reread.Muted, settings.Muted);
}

} // namespace
} // namespace lumo::test
