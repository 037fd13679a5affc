#include "database/LumyLogEmitterDB.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "FakePlatform.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "foundation/WriteRetryPace.h"
#include "support/FailingWrites.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using namespace std::chrono;
using lumo::test::FailingWrites;
using lumo::test::QueryText;

constexpr int64_t kSecond = 1'000'000'000;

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
    // The second waits for its batch, which keeps each line's own time.
    m_platform.Clock().AdvanceSteadyNanoseconds(LumyLogEmitterDB::kBatchPeriod.count());
    GetLogger()->WriteQueuedLines();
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
    m_platform.Clock().AdvanceSteadyNanoseconds(LumyLogEmitterDB::kBatchPeriod.count());
    GetLogger()->WriteQueuedLines();

    // The insert and the pruning of old rows, and the connection's begin and commit.
    EXPECT_EQ(OpenStatements(m_connection), 4);
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(log_severity || ':' || log_text, ',') FROM log"),
              "0:[TEST] line 0,0:[TEST] line 1,0:[TEST] line 2");
    // A reset statement holds no lock: the table can be dropped while the emitter lives.
    EXPECT_EQ(m_connection.Exec("DROP TABLE log"), SQLITE_OK);
}

// The owner's bound is shared with the saves of a pick, which may run on a script's thread
// while lines come on the saver's: it is asked only by the thread that holds the
// connection, and never while another thread holds it.
TEST_F(LogEmitterDBTest, TheOwnersBoundIsAskedOnlyUnderTheConnectionsHold)
{
    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    int asked = 0;
    int askedWithoutTheHold = 0;
    emitter->SetWriteAllowed([this, &asked, &askedWithoutTheHold] {
        ++asked;
        if (!m_connection.HeldHere()) ++askedWithoutTheHold;
        return true;
    });
    GetLogger()->AddEmitter(emitter);

    std::promise<void> held;
    std::promise<void> release;
    std::thread pick([this, &held, releasing = release.get_future()]() mutable {
        const ConnectionHold hold(m_connection);
        held.set_value();
        releasing.wait();
    });
    held.get_future().wait();
    GetLogger()->Write(0, "[TEST] while a pick holds the connection");
    m_platform.Clock().AdvanceSteadyNanoseconds(LumyLogEmitterDB::kBatchPeriod.count());
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(asked, 0);
    release.set_value();
    pick.join();

    m_platform.Clock().AdvanceSteadyNanoseconds(LumyLogEmitterDB::kBatchPeriod.count());
    GetLogger()->WriteQueuedLines();
    EXPECT_GT(asked, 0);
    EXPECT_EQ(askedWithoutTheHold, 0);
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(log_text) FROM log"),
              "[TEST] while a pick holds the connection");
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
    bool notADatabase = false; // the file holds other bytes than a database's
};

void PrintTo(const FailedInsertCase& test, std::ostream* out) { *out << test.name; }

class LogEmitterDBFailureTest : public LogEmitterDBTest, public ::testing::WithParamInterface<FailedInsertCase> {};

// A failure that would come again at every line, at the insert's prepare, its step or the
// transaction's begin, ends the table's writes for the run at the first line: a missing or
// changed table, a damaged file. The lines from then on are only counted, also once the
// table would take them again, and no wait lets them try: SQLite would report each failure
// through the log.
TEST_P(LogEmitterDBFailureTest, TheFirstFailureEndsTheTablesWritesForTheRun)
{
    const FailedInsertCase& test = GetParam();
    lumo::test::TempFolder temp;
    if (test.notADatabase) {
        std::ofstream(temp / "LumoScrive.sqlite", std::ios::binary) << std::string(4096, 'x');
        ASSERT_TRUE(m_connection.Open((temp / "LumoScrive.sqlite").string()));
    } else {
        ASSERT_TRUE(m_connection.Open(":memory:"));
    }
    if (*test.table) {
        ASSERT_EQ(m_connection.Exec(test.table), SQLITE_OK);
    }
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    GetLogger()->AddEmitter(emitter);

    GetLogger()->Write(0, "[TEST] same");
    m_platform.Clock().AdvanceSteadyNanoseconds(std::chrono::nanoseconds(WriteRetryPace::kLongestWait).count());
    GetLogger()->Write(0, "[TEST] same", LogLineKind::End);
    EXPECT_EQ(emitter->StopCode(), test.stopCode);
    EXPECT_EQ(emitter->FailureCode(), 0);
    if (test.notADatabase) {
        EXPECT_EQ(emitter->UnwrittenLines(), 2u);
        return;
    }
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
                                       SQLITE_CONSTRAINT},
                      FailedInsertCase{"NotADatabase", "", SQLITE_NOTADB, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A log table on a disk whose writes fail while told to (FailingWrites.h), in a file; each
// line goes in as it comes, so that each meets the disk.
class LogEmitterDBOnAFailingDiskTest : public LogEmitterDBTest {
protected:
    void SetUp() override
    {
        m_connection.SetVfs(FailingWrites::kName);
        ASSERT_TRUE(m_connection.Open((m_temp / "LumoScrive.sqlite").string()));
        ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
        m_emitter = new LumyLogEmitterDB(&m_connection, LumyLogEmitterDB::kLineByLine);
        GetLogger()->AddEmitter(m_emitter);
    }
    // The file goes before its folder.
    void TearDown() override
    {
        DestroyLogger();
        m_connection.Close();
    }

    // A line each quarter of a second, from the clock's time up to `end`: the times of
    // those that tried to write.
    std::vector<int64_t> TimesOfWriteAttempts(int64_t end)
    {
        std::vector<int64_t> attempts;
        for (; m_platform.Clock().SteadyNanoseconds() < end; m_platform.Clock().AdvanceSteadyNanoseconds(kSecond / 4)) {
            const int writes = m_disk.Writes();
            GetLogger()->Write(0, "[TEST] line");
            if (m_disk.Writes() != writes) attempts.push_back(m_platform.Clock().SteadyNanoseconds());
        }
        return attempts;
    }
    std::string Rows() { return QueryText(m_connection, "SELECT group_concat(log_text, '|') FROM log;"); }

    FailingWrites& m_disk = FailingWrites::Fresh();
    lumo::test::TempFolder m_temp;
    LumyLogEmitterDB* m_emitter = nullptr;
};

std::vector<int64_t> Seconds(std::initializer_list<int64_t> seconds)
{
    std::vector<int64_t> times;
    for (const int64_t second : seconds) times.push_back(second * kSecond);
    return times;
}

// A disk that refuses the table's writes (full, failing, or its file held by another
// program) costs one try a wait, which doubles up to its longest; the lines meanwhile are
// dropped, also once the disk takes writes again, until the wait is over. The first line
// after it goes in after one that counts them, once.
TEST_F(LogEmitterDBOnAFailingDiskTest, ARefusedWriteWaitsLongerBeforeEachTryAndTheLinesComeBackAfterTheirCount)
{
    GetLogger()->Write(0, "[TEST] before");
    m_disk.Fail(true);
    EXPECT_EQ(TimesOfWriteAttempts(120 * kSecond), Seconds({0, 1, 3, 7, 15, 31, 61, 91}));
    EXPECT_EQ(m_emitter->UnwrittenLines(), 480u);
    EXPECT_EQ(m_emitter->FailureCode() & 0xFF, SQLITE_IOERR);

    m_disk.Fail(false);
    GetLogger()->Write(0, "[TEST] within the wait");
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(Rows(), "[TEST] before");
    m_platform.Clock().AdvanceSteadyNanoseconds(kSecond);
    GetLogger()->Write(0, "[TEST] back");
    GetLogger()->Write(0, "[TEST] after");
    EXPECT_EQ(Rows(), "[TEST] before|"
                      "[LOGR] 481 log lines were dropped while the database could not be written (SQLite: disk I/O "
                      "error)|"
                      "[TEST] back|[TEST] after");
    EXPECT_EQ(m_emitter->UnwrittenLines(), 0u);
    EXPECT_EQ(m_emitter->FailureCode(), 0);
    EXPECT_EQ(m_emitter->StopCode(), 0);
}

// The file opened anew (as the run does once the system's refusal of a side file that
// SQLite held read-only ended) ends the wait: the next line goes in after the count.
TEST_F(LogEmitterDBOnAFailingDiskTest, TheFileOpenedAnewEndsTheWait)
{
    m_disk.Fail(true);
    GetLogger()->Write(0, "[TEST] refused");
    m_disk.Fail(false);
    GetLogger()->Write(0, "[TEST] within the wait");
    EXPECT_EQ(Rows(), "NULL");
    ASSERT_TRUE(m_connection.Reopen());
    GetLogger()->Write(0, "[TEST] opened anew");
    EXPECT_EQ(Rows(), "[LOGR] 2 log lines were dropped while the database could not be written (SQLite: disk I/O "
                      "error)|"
                      "[TEST] opened anew");
}

// A line that tells how a failure ended (indexes made again once a full disk had room)
// waits in the queue through the wait after the table's own failure, where the lines that
// come meanwhile are dropped, and through the failed tries that follow; it goes in after
// their count once the disk takes writes again and the wait is over.
TEST_F(LogEmitterDBOnAFailingDiskTest, AKeptLineWaitsThroughTheFailuresAndGoesInAfterTheirCount)
{
    GetLogger()->Write(0, "[TEST] before");
    m_disk.Fail(true);
    GetLogger()->Write(0, "[TEST] refused");
    GetLogger()->Write(0, "[TEST] mended", LogLineKind::Kept);
    GetLogger()->Write(0, "[TEST] within the wait");
    m_platform.Clock().AdvanceSteadyNanoseconds(kSecond);
    const int writes = m_disk.Writes();
    GetLogger()->WriteQueuedLines();
    EXPECT_NE(m_disk.Writes(), writes);
    EXPECT_EQ(m_emitter->UnwrittenLines(), 3u);
    m_disk.Fail(false);
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(Rows(), "[TEST] before");
    m_platform.Clock().AdvanceSteadyNanoseconds(2 * kSecond);
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(Rows(), "[TEST] before|"
                      "[LOGR] 2 log lines were dropped while the database could not be written (SQLite: disk I/O "
                      "error)|[TEST] mended");
    EXPECT_EQ(m_emitter->UnwrittenLines(), 0u);
}

struct EndLineCase {
    const char* name;
    bool refusedAtTheEnd;
    const char* rows;
};

void PrintTo(const EndLineCase& test, std::ostream* out) { *out << test.name; }

class LogEmitterDBEndLineTest : public LogEmitterDBOnAFailingDiskTest,
                                public ::testing::WithParamInterface<EndLineCase> {};

// A line of the run's end is tried once whatever the wait, as the end comes once: it goes
// in after the count of the lines dropped before it, or is counted with them.
TEST_P(LogEmitterDBEndLineTest, IsTriedWithinTheWait)
{
    GetLogger()->Write(0, "[TEST] before");
    m_disk.Fail(true);
    GetLogger()->Write(0, "[TEST] refused");
    m_disk.Fail(GetParam().refusedAtTheEnd);
    m_platform.Clock().AdvanceSteadyNanoseconds(kSecond / 2);
    const int writes = m_disk.Writes();
    GetLogger()->Write(0, "[TEST] closing", LogLineKind::End);
    EXPECT_NE(m_disk.Writes(), writes);
    m_disk.Fail(false);
    EXPECT_EQ(Rows(), GetParam().rows);
    EXPECT_EQ(m_emitter->UnwrittenLines(), GetParam().refusedAtTheEnd ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LogEmitterDBEndLineTest,
    ::testing::Values(EndLineCase{"OnADiskThatTakesItAgain", false,
                                  "[TEST] before|[LOGR] 1 log line was dropped while the database could not be "
                                  "written (SQLite: disk I/O error)|[TEST] closing"},
                      EndLineCase{"OnADiskThatStillRefusesIt", true, "[TEST] before"}),
    [](const auto& info) { return std::string(info.param.name); });

// The count of the lines a failure dropped goes before the lines that waited through it,
// at the time of the first line it counts, unless a line it goes before is earlier: the
// table's times never go back.
struct CountTimeCase {
    const char* name;
    bool keptLineMeetsTheFailure; // the kept line comes before any line is dropped
    const char* rows;
};

void PrintTo(const CountTimeCase& test, std::ostream* out) { *out << test.name; }

class LogEmitterDBCountTimeTest : public LogEmitterDBOnAFailingDiskTest,
                                  public ::testing::WithParamInterface<CountTimeCase> {};

TEST_P(LogEmitterDBCountTimeTest, TakesTheEarliestTimeOfWhatItCountsAndWhatFollows)
{
    const auto at = [this](int64_t second, const std::string& text, LogLineKind kind = LogLineKind::Repeatable) {
        m_platform.Clock().SetUtcMicroseconds(second * 1'000'000);
        GetLogger()->Write(0, text, kind);
    };
    at(1, "[TEST] before");
    m_disk.Fail(true);
    if (!GetParam().keptLineMeetsTheFailure) at(2, "[TEST] refused");
    at(3, "[TEST] mended", LogLineKind::Kept);
    at(4, "[TEST] within the wait");
    m_disk.Fail(false);
    m_platform.Clock().AdvanceSteadyNanoseconds(kSecond);
    at(5, "[TEST] back");
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(substr(log_date, 18) || ' ' || log_text, '|') FROM log;"),
              GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LogEmitterDBCountTimeTest,
    ::testing::Values(CountTimeCase{"DroppedBeforeTheKeptLine", false,
                                    "01 [TEST] before|02 [LOGR] 2 log lines were dropped while the database could not "
                                    "be written (SQLite: disk I/O error)|03 [TEST] mended|05 [TEST] back"},
                      CountTimeCase{"DroppedAfterTheKeptLine", true,
                                    "01 [TEST] before|03 [LOGR] 1 log line was dropped while the database could not "
                                    "be written (SQLite: disk I/O error)|03 [TEST] mended|05 [TEST] back"}),
    [](const auto& info) { return std::string(info.param.name); });

// SQLite ends the whole transaction when a write in it is interrupted or fails for I/O or
// a full disk: a prune that fails so fails its batch, whose lines wait for the next try
// and are counted as dropped, none of them written outside the transaction.
int InterruptTheLogsPrune(void* connection)
{
    sqlite3* handle = static_cast<sqlite3*>(connection);
    for (sqlite3_stmt* s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s)) {
        if (sqlite3_stmt_busy(s) && std::string_view(sqlite3_sql(s)).starts_with("DELETE FROM log")) return 1;
    }
    return 0;
}

TEST_F(LogEmitterDBTest, APruneThatFailsFailsItsBatch)
{
    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    const std::string full = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT " +
                             std::to_string(LumyLogEmitterDB::kMaxRows) +
                             ") INSERT INTO log SELECT 0, 'then', 'old' FROM n;";
    ASSERT_EQ(m_connection.Exec(full.c_str()), SQLITE_OK);
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    GetLogger()->AddEmitter(emitter);
    {
        // Held by this thread, the lines queue into one batch.
        const ConnectionHold hold(m_connection);
        for (int line = 1; line <= 3; ++line) GetLogger()->Write(0, "[TEST] queued " + std::to_string(line));
    }
    sqlite3_progress_handler(m_connection.Handle(), 1, InterruptTheLogsPrune, m_connection.Handle());
    GetLogger()->WriteQueuedLines();
    sqlite3_progress_handler(m_connection.Handle(), 0, nullptr, nullptr);

    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) || ' ' || min(log_text) FROM log"),
              std::to_string(LumyLogEmitterDB::kMaxRows) + " old");
    EXPECT_EQ(emitter->UnwrittenLines(), 3u);
    EXPECT_EQ(emitter->FailureCode(), SQLITE_INTERRUPT);
    EXPECT_EQ(emitter->StopCode(), 0);

    m_platform.Clock().AdvanceSteadyNanoseconds(kSecond);
    GetLogger()->Write(0, "[TEST] after");
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(log_text, '|') FROM log WHERE log_text <> 'old'"),
              "[LOGR] 3 log lines were dropped while the database could not be written (SQLite: interrupted)|"
              "[TEST] after");
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
}

int CountCommit(void* commits)
{
    ++*static_cast<int*>(commits);
    return 0;
}

// Lines at a steady pace, with a frame every 60th of a second that writes what waits, as
// the saver's: a transaction costs the disk some pages whatever it holds, so the lines
// go in one a period at most, sooner for a batch's worth, and each within a period and
// a frame of its coming.
struct BatchCase {
    const char* name;
    int lines;
    int64_t lineNanoseconds; // from one line to the next
    int commits;
};

void PrintTo(const BatchCase& test, std::ostream* out) { *out << test.name; }

class LogEmitterDBBatchTest : public LogEmitterDBTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(LogEmitterDBBatchTest, LinesGoInOneTransactionAPeriodEachWithinItsPeriod)
{
    constexpr int64_t kFrame = kSecond / 60;
    const int64_t period = LumyLogEmitterDB::kBatchPeriod.count();
    const BatchCase& test = GetParam();
    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    GetLogger()->AddEmitter(emitter);
    int commits = 0;
    sqlite3_commit_hook(m_connection.Handle(), CountCommit, &commits);

    lumo::test::FakeClock& clock = m_platform.Clock();
    const int64_t lastLine = int64_t{test.lines - 1} * test.lineNanoseconds;
    int line = 0;
    for (int64_t now = 0; now <= lastLine + 2 * period; now += kFrame) {
        for (; line < test.lines && line * test.lineNanoseconds <= now; ++line) {
            clock.SetSteadyNanoseconds(line * test.lineNanoseconds);
            GetLogger()->Write(0, "[TEST] line " + std::to_string(line));
        }
        clock.SetSteadyNanoseconds(now);
        GetLogger()->WriteQueuedLines();
        const int64_t due = (now - period - kFrame) / std::max<int64_t>(test.lineNanoseconds, 1) + 1;
        const int64_t rows = std::stoll(QueryText(m_connection, "SELECT count(*) FROM log"));
        ASSERT_GE(rows, std::min<int64_t>(due, test.lines)) << "at " << now << " ns";
    }
    sqlite3_commit_hook(m_connection.Handle(), nullptr, nullptr);
    EXPECT_EQ(commits, test.commits);
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM log"), std::to_string(test.lines));
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paces, LogEmitterDBBatchTest,
    ::testing::Values(BatchCase{"AQuietLineGoesAsItComes", 1, 0, 1},
                      // The first at once, the other nine at the period's end.
                      BatchCase{"TenLinesInAPeriod", 10, kSecond / 10, 2},
                      // 200 a second for 5 s: the first, then one batch a period (and a
                      // frame, as a frame ends the period) up to the last.
                      BatchCase{"AFloodOfTheProgramsOwnLines", 1000, kSecond / 200, 6},
                      // The first, then each batch's worth as the queue holds it.
                      BatchCase{"ABatchsWorthAtOnce", 2 * static_cast<int>(LumyLogEmitterDB::kBatchLines) + 1, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The owner's bound spaces the batches and drops none: a batch it refuses waits for a
// later frame, and a line of the end goes whatever it says. Each batch is charged the
// pages it wrote.
TEST_F(LogEmitterDBTest, ABatchTheOwnerRefusesWaitsAndEachIsChargedWhatItWrote)
{
    lumo::test::TempFolder temp;
    ASSERT_TRUE(m_connection.Open((temp / "LumoScrive.sqlite").string()));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    bool allowed = true;
    int64_t charged = 0;
    emitter->SetWriteAllowed([&allowed] { return allowed; });
    emitter->SetWriteCharge([&charged](int64_t pages) { charged += pages; });
    GetLogger()->AddEmitter(emitter);
    const auto pagesWritten = [this] {
        int pages = 0;
        int highest = 0;
        sqlite3_db_status(m_connection.Handle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
        return int64_t{pages};
    };
    const int64_t pagesBefore = pagesWritten();
    const auto rows = [this] { return QueryText(m_connection, "SELECT group_concat(log_text, '|') FROM log;"); };

    GetLogger()->Write(0, "[TEST] first");
    allowed = false;
    for (int line = 0; line < 3; ++line) GetLogger()->Write(0, "[TEST] refused " + std::to_string(line));
    for (int frame = 0; frame < 180; ++frame) {
        m_platform.Clock().AdvanceSteadyNanoseconds(kSecond / 60);
        GetLogger()->WriteQueuedLines();
    }
    EXPECT_EQ(rows(), "[TEST] first");
    EXPECT_EQ(emitter->UnwrittenLines(), 3u);
    allowed = true;
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(rows(), "[TEST] first|[TEST] refused 0|[TEST] refused 1|[TEST] refused 2");
    allowed = false;
    GetLogger()->Write(0, "[TEST] waits");
    GetLogger()->Write(0, "[TEST] closing", LogLineKind::End);
    EXPECT_EQ(rows(), "[TEST] first|[TEST] refused 0|[TEST] refused 1|[TEST] refused 2|[TEST] waits|[TEST] closing");
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);

    const int64_t pages = pagesWritten() - pagesBefore;
    EXPECT_GE(pages, 3);
    EXPECT_EQ(charged, pages);
}

// From the run's end on, what waits for its batch goes in at the next WriteQueued, and
// each line as it comes: the end counts the lines not in the table.
TEST_F(LogEmitterDBTest, TheEndWritesWhatWaitsForItsBatch)
{
    ASSERT_TRUE(m_connection.Open(":memory:"));
    ASSERT_EQ(m_connection.Exec(kCreateLogTable), SQLITE_OK);
    auto* emitter = new LumyLogEmitterDB(&m_connection);
    GetLogger()->AddEmitter(emitter);
    GetLogger()->Write(0, "[TEST] first");
    GetLogger()->Write(0, "[TEST] waits");
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(emitter->UnwrittenLines(), 1u);
    emitter->EndBatches();
    GetLogger()->WriteQueuedLines();
    GetLogger()->Write(0, "[TEST] after the end");
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(log_text, '|') FROM log;"),
              "[TEST] first|[TEST] waits|[TEST] after the end");
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
}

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
    // In batches of kBatchLines, and what is left at the period's end.
    const int lines = kMaxRows + 5;
    for (int i = 1; i < lines; ++i) GetLogger()->Write(0, "[TEST] " + std::to_string(i));
    m_platform.Clock().AdvanceSteadyNanoseconds(LumyLogEmitterDB::kBatchPeriod.count());
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM log"), std::to_string(kMaxRows));
    EXPECT_EQ(QueryText(m_connection, "SELECT log_text FROM log ORDER BY rowid DESC LIMIT 1"),
              "[TEST] " + std::to_string(lines - 1));
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM log WHERE log_text='old'"), "0");

    // Two-byte characters across the cut: the stored text ends before the one it splits.
    std::string text = "[TEST] ";
    while (text.size() < LumyLogEmitterDB::kMaxTextBytes + 10) text += "\xC3\xA9";
    m_platform.Clock().AdvanceSteadyNanoseconds(LumyLogEmitterDB::kBatchPeriod.count());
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

// A column another tool gave the log under SQLite's name of a row's number, whatever it
// holds, turns no pruning: the oldest rows go by their own numbers. A log that declares
// all three names, with no INTEGER PRIMARY KEY to stand for the number, keeps every row,
// and one line says so; past the count the table keeps, its lines end for the run.
struct DeclaredRowNumberCase {
    const char* name;
    const char* declared; // run on the file's log, which holds rows of an earlier run
    bool prunes;
};

void PrintTo(const DeclaredRowNumberCase& test, std::ostream* out) { *out << test.name; }

class LogDeclaringRowNumberTest : public ::testing::TestWithParam<DeclaredRowNumberCase> {};

TEST_P(LogDeclaringRowNumberTest, PrunesTheOldestRowsByTheirOwnNumbers)
{
    constexpr int kEarlierRows = 3 * LumyLogEmitterDB::kMaxRows;
    lumo::test::FakePlatform platform;
    lumo::test::TempFolder temp;
    const std::filesystem::path path = temp / "LumoScrive.sqlite";
    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(utils::Utf8ToWide(path.string()));
    const std::string earlierRun = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT " +
                                   std::to_string(kEarlierRows) + ") INSERT INTO log SELECT 0, 'then', 'old' FROM n; " +
                                   GetParam().declared;
    ASSERT_EQ(lumo::test::ExecInTransaction(database.GetConnection(), earlierRun.c_str()), SQLITE_OK);
    database.Close();

    lumo::test::LogCapture log;
    database.Open(utils::Utf8ToWide(path.string()));
    GetLogger()->AddEmitter(new LumyLogEmitterDB(&database.GetConnection()));
    GetLogger()->Write(0, "[TEST] first of this run");
    std::vector<std::string> lines = {"[TEST] first of this run"};
    if (!GetParam().prunes) {
        lines.insert(lines.begin(), "[QRB3] The database \"" + path.string() +
                                        "\" holds the table \"log\" with columns named rowid, _rowid_ and oid and no "
                                        "INTEGER PRIMARY KEY, so that no statement can name its rows by their number: "
                                        "this run keeps its oldest rows, and ends its lines once it holds " +
                                        std::to_string(LumyLogEmitterDB::kMaxRows));
    }
    EXPECT_EQ(log.Texts(), lines);
    const bool prunes = GetParam().prunes;
    EXPECT_EQ(QueryText(database.GetConnection(), "SELECT count(*) FROM log;"),
              std::to_string(prunes ? kEarlierRows + 1 - LumyLogEmitterDB::kPruneRows : kEarlierRows));
    EXPECT_EQ(QueryText(database.GetConnection(),
                        "SELECT count(*) FROM log WHERE log_text = '[TEST] first of this run';"),
              prunes ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(
    Columns, LogDeclaringRowNumberTest,
    ::testing::Values(
        DeclaredRowNumberCase{"RowidHoldingAConstant", "ALTER TABLE log ADD COLUMN rowid INTEGER DEFAULT 1;", true},
        DeclaredRowNumberCase{"RowidHoldingACopyOfTheNumber",
                              "ALTER TABLE log ADD COLUMN rowid INTEGER; UPDATE log SET rowid = _rowid_;", true},
        DeclaredRowNumberCase{"RowidHoldingNull", "ALTER TABLE log ADD COLUMN rowid INTEGER;", true},
        DeclaredRowNumberCase{"EveryNameOfTheNumber",
                              "ALTER TABLE log ADD COLUMN rowid INTEGER DEFAULT 1; ALTER TABLE log ADD COLUMN _rowid_ "
                              "INTEGER DEFAULT 1; ALTER TABLE log ADD COLUMN oid INTEGER DEFAULT 1;",
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogEmitterDBTest, NoConnectionMeansNoRows)
{
    GetLogger()->AddEmitter(new LumyLogEmitterDB(nullptr));
    GetLogger()->Write(0, "[TEST] dropped");
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"[TEST] dropped"});
}

} // namespace
