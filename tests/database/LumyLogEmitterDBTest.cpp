#include "database/LumyLogEmitterDB.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "FakePlatform.h"
#include "database/Connection.h"
#include "foundation/Logger.h"
#include "foundation/FsPath.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using namespace std::chrono;
using lumo::test::QueryText;

constexpr const char* kCreateLogTable = "CREATE TABLE IF NOT EXISTS log(log_severity INTEGER, log_date TEXT, log_text TEXT);";

int64_t UtcMicroseconds(sys_days day, microseconds timeOfDay)
{
    return duration_cast<microseconds>(day.time_since_epoch()).count() + timeOfDay.count();
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// What the sqlite3 shell prints for `sql` on the database file at `path`.
std::string RunSqliteShell(const std::filesystem::path& path, const std::string& sql)
{
    const std::string command = "sqlite3 -batch -noheader -separator '|' '" + path.string() + "' \"" + sql + "\" 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string output;
    char buffer[256];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    const int status = ::pclose(pipe);
    if (status != 0) output += "[sqlite3 exit status " + std::to_string(status) + "]";
    return output;
}

int OpenStatements(Connection& connection)
{
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(connection.Handle(), nullptr); s; s = sqlite3_next_stmt(connection.Handle(), s)) {
        ++count;
    }
    return count;
}

class LogEmitterDBTest : public ::testing::Test {
protected:
    lumo::test::FakePlatform m_platform;
    Connection m_connection;
    lumo::test::LogCapture m_log; // starts and ends with a fresh logger, before the connection closes
};

TEST_F(LogEmitterDBTest, ALineReachesTheFileAndTheTableInTheirExactShapes)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path database = temp / "LumoScrive.sqlite";
    const std::filesystem::path logFile = temp / "LumoScrive 2.0.3 Log.txt";
    ASSERT_TRUE(m_connection.Open(database.string()));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);

    GetLogger()->AddEmitter(new LumyLogEmitterDB(&m_connection));
    GetLogger()->AddEmitter(new LumyLogEmitterFile(platform::FromFsPath(logFile)));
    m_platform.Clock().SetUtcMicroseconds(UtcMicroseconds(2022y / May / 14, 9h + 3min + 7s + 42180us));
    GetLogger()->Write(0, "[CDLG] ******************* Log opened ***********");
    m_platform.Clock().SetUtcMicroseconds(UtcMicroseconds(2022y / May / 14, 9h + 3min + 8s));
    GetLogger()->Write(1, "[AGIF] it's caf\xC3\xA9 time");
    DestroyLogger();
    m_connection.Close();

    EXPECT_EQ(ReadBytes(logFile), "2022-05-14T09:03:07.042180 [CDLG] ******************* Log opened ***********\r\n"
                                  "2022-05-14T09:03:08 [AGIF] it's caf\xC3\xA9 time\r\n");
    EXPECT_EQ(RunSqliteShell(database, "SELECT log_severity, typeof(log_date), log_date, log_text FROM log ORDER BY rowid;"),
              "0|text|2022-05-14T09:03:07.042180|[CDLG] ******************* Log opened ***********\n"
              "0|text|2022-05-14T09:03:08|[AGIF] it's caf\xC3\xA9 time\n");
}

// A long value logged at every run (a setting of 900 KB) is cut in the file as in the
// table: at the same byte bound, before a character the bound would split.
struct LongLine {
    const char* name;
    std::string text;
    size_t keptBytes;
};

void PrintTo(const LongLine& line, std::ostream* out) { *out << line.name; }

class LongLineTest : public LogEmitterDBTest, public ::testing::WithParamInterface<LongLine> {};

TEST_P(LongLineTest, IsCutAlikeInTheFileAndTheTable)
{
    lumo::test::TempFolder temp;
    const std::filesystem::path logFile = temp / "LumoScrive 2.0.3 Log.txt";
    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    GetLogger()->AddEmitter(new LumyLogEmitterDB(&m_connection));
    GetLogger()->AddEmitter(new LumyLogEmitterFile(platform::FromFsPath(logFile)));

    GetLogger()->Write(0, GetParam().text);
    const std::string kept = GetParam().text.substr(0, GetParam().keptBytes);
    const std::string stored = QueryText(m_connection, "SELECT log_text FROM log");
    DestroyLogger();
    const std::string written = ReadBytes(logFile);
    // The lengths first: a line not cut would fill the report.
    ASSERT_EQ(stored.size(), kept.size());
    EXPECT_EQ(stored, kept);
    const std::string line = "1970-01-01T00:00:00 " + kept + "\r\n";
    ASSERT_EQ(written.size(), line.size());
    EXPECT_EQ(written, line);
}

std::string TwoByteCharactersPast(size_t bytes)
{
    std::string text = "[TEST] ";
    while (text.size() < bytes) text += "\xC3\xA9";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LongLineTest,
    ::testing::Values(LongLine{"AtTheBound", std::string(kMaxLogTextBytes, 'x'), kMaxLogTextBytes},
                      LongLine{"ASettingOf900KB", "[CSBS] " + std::string(900 * 1024, 'v'), kMaxLogTextBytes},
                      // The bound falls inside the character that begins at its last byte.
                      LongLine{"ACharacterAcrossTheBound", TwoByteCharactersPast(kMaxLogTextBytes + 10),
                               kMaxLogTextBytes - 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogEmitterDBTest, PreparesOnceAndLeavesTheStatementReset)
{
    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    EXPECT_EQ(emitter->GetKind(), LumyLogEmitter::kDatabase);
    GetLogger()->AddEmitter(emitter);

    for (int i = 0; i < 3; ++i) GetLogger()->Write(i, "[TEST] line " + std::to_string(i));

    // The insert and the pruning of old rows, and the connection's begin and commit.
    EXPECT_EQ(OpenStatements(m_connection), 4);
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(log_severity || ':' || log_text, ',') FROM log"),
              "0:[TEST] line 0,0:[TEST] line 1,0:[TEST] line 2");
    // A reset statement holds no lock: the table can be dropped while the emitter lives.
    EXPECT_EQ(m_connection.Exec("DROP TABLE log"), SQLITE_OK);
}

// A line while no database is open is not the table's failure: the table takes the lines
// once there is one.
TEST_F(LogEmitterDBTest, LinesWithoutDatabaseAreDroppedUntilItOpens)
{
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    GetLogger()->AddEmitter(emitter);
    GetLogger()->Write(0, "[TEST] no database yet");

    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    GetLogger()->Write(0, "[TEST] stored");
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(log_text) FROM log"), "[TEST] stored");
    EXPECT_EQ(emitter->StopCode(), 0);
}

struct FailedInsertCase {
    const char* name;
    const char* table; // the log table the run meets; empty: none
    int stopCode;
};

void PrintTo(const FailedInsertCase& test, std::ostream* out) { *out << test.name; }

class LogEmitterDBFailureTest : public LogEmitterDBTest, public ::testing::WithParamInterface<FailedInsertCase> {};

// Whatever makes the insert fail, at its prepare or at its step, ends the table's writes
// for the run at the first failure: each later line would fail again, and SQLite would
// report each failure through the log. The lines from then on are only counted, also
// once the table would take them again.
TEST_P(LogEmitterDBFailureTest, TheFirstFailureEndsTheTablesWritesForTheRun)
{
    const FailedInsertCase& test = GetParam();
    ASSERT_TRUE(m_connection.Open(":memory:"));
    if (*test.table) {
        ASSERT_EQ(m_connection.Exec(test.table), SQLITE_OK);
    }
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    GetLogger()->AddEmitter(emitter);

    GetLogger()->Write(0, "[TEST] same");
    GetLogger()->Write(0, "[TEST] same");
    EXPECT_EQ(emitter->StopCode(), test.stopCode);
    // A call that reached SQLite would leave its code on the connection.
    ASSERT_EQ(m_connection.Exec("DROP TABLE IF EXISTS log;"), SQLITE_OK);
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    for (int line = 0; line < 20; ++line) GetLogger()->Write(0, "[TEST] after");
    EXPECT_EQ(m_connection.LastRc(), SQLITE_OK);
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM log"), "0");
    EXPECT_EQ(emitter->UnwrittenLines(), *test.table ? 21u : 22u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LogEmitterDBFailureTest,
    ::testing::Values(FailedInsertCase{"NoTableAtThePrepare", "", SQLITE_ERROR},
                      FailedInsertCase{"RefusedAtTheStep",
                                       "CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT UNIQUE);",
                                       SQLITE_CONSTRAINT}),
    [](const auto& info) { return std::string(info.param.name); });

// A flood of lines cannot grow the user's database without bound: the table keeps the
// most recent lines, each cut to a length. A longer log an earlier run left shrinks by a
// few rows at each line, never by more in one statement, until it holds the count.
TEST_F(LogEmitterDBTest, KeepsOnlyTheMostRecentLinesEachCutToALength)
{
    constexpr int kMaxRows = LumyLogEmitterDB::kMaxRows;
    constexpr int kPruneRows = LumyLogEmitterDB::kPruneRows;
    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    const std::string earlierRun = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT " +
                                   std::to_string(3 * kMaxRows) + ") INSERT INTO log SELECT 0, 'then', 'old' FROM n;";
    ASSERT_EQ(m_connection.Exec(earlierRun.c_str()), SQLITE_OK);
    GetLogger()->AddEmitter(new LumyLogEmitterDB(&m_connection));

    GetLogger()->Write(0, "[TEST] first of this run");
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM log"), std::to_string(3 * kMaxRows + 1 - kPruneRows));
    EXPECT_EQ(QueryText(m_connection, "SELECT min(rowid) FROM log"), std::to_string(kPruneRows + 1));
    const int lines = kMaxRows + 5;
    for (int i = 1; i < lines; ++i) GetLogger()->Write(0, "[TEST] " + std::to_string(i));
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM log"), std::to_string(kMaxRows));
    EXPECT_EQ(QueryText(m_connection, "SELECT log_text FROM log ORDER BY rowid DESC LIMIT 1"),
              "[TEST] " + std::to_string(lines - 1));
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM log WHERE log_text='old'"), "0");

    // Two-byte characters across the cut: the stored text ends before the one it splits.
    std::string text = "[TEST] ";
    while (text.size() < LumyLogEmitterDB::kMaxTextBytes + 10) text += "\xC3\xA9";
    GetLogger()->Write(0, text);
    const std::string stored = QueryText(m_connection, "SELECT log_text FROM log ORDER BY rowid DESC LIMIT 1");
    EXPECT_EQ(stored, text.substr(0, LumyLogEmitterDB::kMaxTextBytes - 1));
}

// A later release may give the table a column of its own: the line still goes in.
TEST_F(LogEmitterDBTest, ATableWithAColumnOfALaterReleaseGetsTheLine)
{
    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    ASSERT_EQ(m_connection.Exec("ALTER TABLE log ADD COLUMN log_source TEXT DEFAULT 'later';"), SQLITE_OK);
    GetLogger()->AddEmitter(new LumyLogEmitterDB(&m_connection));
    GetLogger()->Write(0, "[TEST] kept");
    EXPECT_EQ(QueryText(m_connection, "SELECT log_text || ' ' || log_source FROM log"), "[TEST] kept later");
}

TEST_F(LogEmitterDBTest, NoConnectionMeansNoRows)
{
    GetLogger()->AddEmitter(new LumyLogEmitterDB(nullptr));
    GetLogger()->Write(0, "[TEST] dropped");
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"[TEST] dropped"});
}

} // namespace
