#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "database/Database.h"
#include "database/LumyLogEmitterDB.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/WriteRetryPace.h"
#include "support/FailingWrites.h"
#include "support/LogCapture.h"
#include "support/OtherProgramsRead.h"
#include "support/SharedData.h"

namespace {

using lumo::test::ExecInTransaction;
using lumo::test::QueryText;

// Some 10 MB of log lines in one transaction, as a scan that adds a large folder writes.
constexpr char kLargeTransaction[] =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
    "INSERT INTO log(log_severity, log_date, log_text) SELECT 0, 'now', printf('%0*d', 1000, i) FROM n;";

// The settings file in a folder of its own, and the writes the program makes to it.
class WalFile {
public:
    // A file another tool made with pages of `pageBytes` (0: the program makes it).
    explicit WalFile(int pageBytes)
    {
        if (pageBytes != 0) {
            Connection tool;
            EXPECT_TRUE(tool.Open(Path().string()));
            const std::string made = "PRAGMA page_size=" + std::to_string(pageBytes) + "; CREATE TABLE tool(x);";
            EXPECT_EQ(tool.Exec(made.c_str()), SQLITE_OK);
        }
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide(Path().string()));
    }

    std::filesystem::path Path() const { return m_folder / "LumoScrive.sqlite"; }
    Connection& Get() { return m_database.GetConnection(); }
    Database& GetDatabase() { return m_database; }

    // The -wal's size on disk now.
    std::uintmax_t WalBytes() const
    {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(Path().string() + "-wal", error);
        return error ? 0 : bytes;
    }
    // What SQLite wrote into the -wal since the open.
    int64_t BytesWritten()
    {
        int written = 0;
        int highest = 0;
        sqlite3_db_status(Get().Handle(), SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 0);
        int pageBytes = 0;
        Get().QueryInt("PRAGMA page_size;", pageBytes);
        return int64_t{written} * pageBytes;
    }

    void WriteLogLine(int line)
    {
        m_log.Emit(0, "now", "line " + std::to_string(line) + ": " + std::string(1000, 'x'));
    }
    void SaveSettings(int save)
    {
        Settings settings;
        settings.ArchiveFolder = L"/archive/" + std::to_wstring(save);
        EXPECT_TRUE(ConfigStore(settings, &Get()).SaveAll());
    }

private:
    lumo::test::TempFolder m_folder;
    Database m_database;
    LumyLogEmitterDB m_log{&m_database.GetConnection(), LumyLogEmitterDB::kLineByLine};
};

struct WritesCase {
    const char* name;
    int pageBytes;
    std::function<void(WalFile&, int)> write;
};

std::ostream& operator<<(std::ostream& out, const WritesCase& c) { return out << c.name; }

const WritesCase kWritesCases[] = {
    {"LogLines", 0, [](WalFile& file, int write) { file.WriteLogLine(write); }},
    {"SettingsSaves", 0, [](WalFile& file, int write) { file.SaveSettings(write); }},
    // A page size of another tool's: the checkpoint comes at the pages that fit the bound.
    {"LogLinesOnSmallPages", 4096, [](WalFile& file, int write) { file.WriteLogLine(write); }},
    {"LogLinesOnLargePages", 65536, [](WalFile& file, int write) { file.WriteLogLine(write); }},
};

class WalSizeTest : public ::testing::TestWithParam<WritesCase> {
protected:
    lumo::test::LogCapture m_lines;
};

TEST_P(WalSizeTest, StaysWithinTheBoundWhileTheProgramWrites)
{
    WalFile file(GetParam().pageBytes);
    ASSERT_TRUE(file.GetDatabase().IsOpen());
    ASSERT_FALSE(file.GetDatabase().IsReadOnly());
    std::uintmax_t largest = 0;
    int writes = 0;
    while (file.BytesWritten() < 5 * WriteGate::kMostWalBytes) {
        GetParam().write(file, writes++);
        largest = std::max(largest, file.WalBytes());
    }
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest, static_cast<std::uintmax_t>(WriteGate::kMostWalBytes)) << "after " << writes << " writes";
}

INSTANTIATE_TEST_SUITE_P(Writes, WalSizeTest, ::testing::ValuesIn(kWritesCases),
                         [](const auto& info) { return std::string(info.param.name); });

class WalShrinkTest : public ::testing::Test {
protected:
    lumo::test::LogCapture m_lines;
};

TEST_F(WalShrinkTest, ALargeTransactionGrowsItUntilTheNextWrite)
{
    WalFile file(0);
    ASSERT_EQ(ExecInTransaction(file.Get(), kLargeTransaction), SQLITE_OK);
    ASSERT_GT(file.WalBytes(), static_cast<std::uintmax_t>(2 * WriteGate::kMostWalBytes));
    file.WriteLogLine(0);
    EXPECT_LE(file.WalBytes(), static_cast<std::uintmax_t>(WriteGate::kMostWalBytes));
}

// A run that ended without closing the file (a crash, a power loss) leaves its -wal as
// it was.
TEST_F(WalShrinkTest, ALargeLogAnEarlierRunLeftShrinksAtTheRunsFirstWrites)
{
    lumo::test::TempFolder folder;
    const std::filesystem::path path = folder / "LumoScrive.sqlite";
    {
        WalFile earlier(0);
        ASSERT_EQ(sqlite3_wal_autocheckpoint(earlier.Get().Handle(), 0), SQLITE_OK);
        ASSERT_EQ(ExecInTransaction(earlier.Get(), kLargeTransaction), SQLITE_OK);
        std::filesystem::copy_file(earlier.Path(), path);
        std::filesystem::copy_file(earlier.Path().string() + "-wal", path.string() + "-wal");
    }
    ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), static_cast<std::uintmax_t>(2 * WriteGate::kMostWalBytes));
    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(utils::Utf8ToWide(path.string()));
    LumyLogEmitterDB log(&database.GetConnection(), LumyLogEmitterDB::kLineByLine);
    // The first commit checkpoints what the log holds, and the next starts it anew.
    for (int line = 0; line < 2; ++line) log.Emit(0, "now", "line");
    EXPECT_LE(std::filesystem::file_size(path.string() + "-wal"), static_cast<std::uintmax_t>(WriteGate::kMostWalBytes));
}

// A checkpoint that a full disk refused, as the file cannot grow to take the log's pages
// back, is tried again at the saves' pace, not at the next commit: each would copy the
// whole log into the file again, and take the room the commits need. Here no time
// passes: the small commits after it go in, in the room left, and the log keeps its size.
TEST_F(WalShrinkTest, ACheckpointAFullDiskRefusedIsNotTriedAgainAtEachCommit)
{
    constexpr int kLines = 10;
    lumo::test::FailingWrites& disk = lumo::test::FailingWrites::Fresh();
    lumo::test::TempFolder folder;
    const std::filesystem::path path = folder / "LumoScrive.sqlite";
    Database database;
    database.SetMode(Database::kModeFile);
    database.SetVfs(lumo::test::FailingWrites::kName);
    database.SetMarkClock([] { return int64_t{0}; });
    database.Open(utils::Utf8ToWide(path.string()));
    ASSERT_FALSE(database.IsReadOnly());
    LumyLogEmitterDB log(&database.GetConnection(), LumyLogEmitterDB::kLineByLine);
    // Room for the log's 10 MB, not for the file's growth as they go back into it.
    disk.Room(13'000'000);
    ASSERT_EQ(ExecInTransaction(database.GetConnection(), kLargeTransaction), SQLITE_OK);
    const std::uintmax_t logBytes = std::filesystem::file_size(path.string() + "-wal");
    ASSERT_GT(logBytes, static_cast<std::uintmax_t>(2 * WriteGate::kMostWalBytes));
    disk.Room(2'000'000);
    for (int line = 0; line < kLines; ++line) log.Emit(0, "now", "line " + std::to_string(line));
    Connection other;
    ASSERT_TRUE(other.Open(path.string()));
    int lines = 0;
    ASSERT_TRUE(other.QueryInt("SELECT count(*) FROM log WHERE substr(log_text, 1, 5)='line ';", lines));
    EXPECT_EQ(lines, kLines);
    EXPECT_LT(std::filesystem::file_size(path.string() + "-wal"), logBytes + 1'000'000);
}

// The checkpoint that moves the run's last writes into a file that left its path copies
// the whole log at each try: each is charged to the gate, and one that the disk refused
// is tried again at the gate's pace, not at each of the owner's frames.
TEST_F(WalShrinkTest, TheCheckpointIntoAFileThatLeftIsChargedAndTriedAgainAtTheGatesPace)
{
    struct RefusalCase {
        const char* name;
        int code;                             // the code the writes fail with; 0: none
        std::optional<sqlite3_int64> room;    // what the disk lets the files grow by
    };
    const RefusalCase cases[] = {
        {"refused writes", SQLITE_IOERR_WRITE, std::nullopt},
        {"full disk", 0, 0},
    };
    for (const RefusalCase& test : cases) {
        SCOPED_TRACE(test.name);
        lumo::test::FailingWrites& disk = lumo::test::FailingWrites::Fresh();
        lumo::test::TempFolder folder;
        const std::filesystem::path path = folder / "LumoScrive.sqlite";
        int64_t now = 0;
        Database database;
        database.SetMode(Database::kModeFile);
        database.SetVfs(lumo::test::FailingWrites::kName);
        database.SetMarkClock([&now] { return now; });
        database.Open(utils::Utf8ToWide(path.string()));
        ASSERT_FALSE(database.IsReadOnly());
        {
            LumyLogEmitterDB log(&database.GetConnection(), LumyLogEmitterDB::kLineByLine);
            // Lines that take new pages: the checkpoint grows the file.
            for (int line = 0; line < 20; ++line) {
                log.Emit(0, "now", "line " + std::to_string(line) + ": " + std::string(2000, 'x'));
            }
        }
        std::filesystem::rename(path, folder / "moved.sqlite");
        if (test.code != 0) disk.Fail(true, test.code);
        disk.Room(test.room);
        WriteGate& gate = database.Gate();
        const int64_t free = gate.SaveFree();
        EXPECT_TRUE(database.LetGoIfFileLeft());
        const int writes = disk.Writes();
        ASSERT_GT(writes, 0);
        EXPECT_LT(gate.SaveFree(), free);
        for (int frame = 0; frame < 10; ++frame) database.LetGoIfFileLeft();
        EXPECT_EQ(disk.Writes(), writes);
        disk.Fail(false);
        disk.Room(std::nullopt);
        now += std::chrono::nanoseconds(WriteRetryPace::kFirstWait).count();
        database.LetGoIfFileLeft();
        EXPECT_GT(disk.Writes(), writes);
        database.Close();
        Connection moved;
        ASSERT_TRUE(moved.Open((folder / "moved.sqlite").string()));
        int lines = 0;
        ASSERT_TRUE(moved.QueryInt("SELECT count(*) FROM log WHERE substr(log_text, 1, 5)='line ';", lines));
        EXPECT_EQ(lines, 20);
    }
}


// Another program's read (a database browser left open on the file) keeps every
// checkpoint from starting the log anew. The program's own writes grow it to its bound
// behind the read and wait there: the picks go on, their selections held, and the log's
// lines wait in their queue. One line says so however often the frames look, and the
// end's count names it. Once the read ended, the next look at the checkpoints' pace
// empties the log, and the writes go on.
constexpr int kFilesBehindAReader = 2000;
// Long enough for the bucket of the writes to fill again.
constexpr int64_t kFullBucketStep = 15'000'000'000;

class WalBehindAReaderTest;

struct ReaderCase {
    const char* name;
    // A step of the program's writes: picks with their saves, or the log's lines.
    std::function<void(WalBehindAReaderTest&)> write;
    // What the writes held back: selections, or lines.
    std::function<int64_t(WalBehindAReaderTest&)> held;
};

std::ostream& operator<<(std::ostream& out, const ReaderCase& c) { return out << c.name; }

class WalBehindAReaderTest : public lumo::test::ArchiveTest, public ::testing::WithParamInterface<ReaderCase> {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, 1, nullptr);
        {
            Database made;
            OpenDatabase(made);
        }
        Connection other;
        ASSERT_TRUE(other.Open(Path().string()));
        const std::string rows =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
            std::to_string(kFilesBehindAReader) + ") INSERT INTO archive(arc_id, arc_set, arc_name, arc_date_added, arc_selections, arc_selected, "
            "arc_omit, arc_date_last_selected, arc_sortval) SELECT i, 0, printf('/games/%05d.z80', i), "
            "datetime('now'), 0, 0, 0, '', (" +
            std::to_string(archiverounds::kFirstRound) + " << 32) + i FROM n;";
        ASSERT_EQ(ExecInTransaction(other, rows.c_str()), SQLITE_OK);
        GetSettings().ArchiveRescanBeforeUse = false;
        OpenDatabase(m_database);
        m_database.SetMarkClock([this] { return m_now; });
        m_database.EnsureArchiveReady();
        ASSERT_EQ(m_database.AvailableFiles(), kFilesBehindAReader);
        // The log's batches draw on the gate, as the program wires them.
        WriteGate& gate = m_database.Gate();
        m_lines.SetWriteAllowed([&gate] { return gate.LogMayWrite(); });
        m_lines.SetWriteCharge([&gate](int64_t pages) { gate.LogWrote(pages); });
        m_log.Clear();
    }

public:
    std::filesystem::path Path() const { return m_temp / "LumoScrive.sqlite"; }
    std::uintmax_t WalBytes() const
    {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(Path().string() + "-wal", error);
        return error ? 0 : bytes;
    }
    int64_t StoredCount(const std::string& sql) { return std::stoll(QueryText(m_database.GetConnection(), sql)); }

    // A pick a second, each of which writes the last one's selection.
    void Pick(int picks)
    {
        for (int pick = 0; pick < picks; ++pick) {
            m_now += std::chrono::nanoseconds(Database::kMarkSavePeriod).count();
            ArchiveEntry entry;
            ASSERT_TRUE(m_database.SelectNextFile(entry, true));
            ++m_picks;
        }
        m_database.SaveHeldMarksWhenDue();
    }
    void WriteLines(int lines)
    {
        for (int line = 0; line < lines; ++line) {
            m_lines.Emit(0, "now", "line " + std::to_string(m_emitted++) + ": " + std::string(1000, 'x'));
        }
        // The owner's frame: the log's batch, then the saves.
        m_lines.WriteQueued();
        m_database.SaveHeldMarksWhenDue();
    }
    Database& GetDatabase() { return m_database; }
    int64_t Emitted() const { return m_emitted; }
    int64_t Picked() const { return m_picks; }
    LumyLogEmitterDB& Lines() { return m_lines; }

    int64_t m_now = 0;

private:
    Database m_database;
    LumyLogEmitterDB m_lines{&m_database.GetConnection(), LumyLogEmitterDB::kLineByLine};
    int64_t m_picks = 0;
    int64_t m_emitted = 0;
};

const ReaderCase kReaderCases[] = {
    {"SavesOfSelections", [](WalBehindAReaderTest& test) { test.Pick(100); },
     [](WalBehindAReaderTest& test) { return static_cast<int64_t>(test.GetDatabase().UnsavedSelections()); }},
    {"LogLines", [](WalBehindAReaderTest& test) { test.WriteLines(100); },
     [](WalBehindAReaderTest& test) { return static_cast<int64_t>(test.Lines().UnwrittenLines()); }},
};

TEST_P(WalBehindAReaderTest, TheWritesWaitAtTheBoundUntilTheReadEnds)
{
    const ReaderCase& c = GetParam();
    constexpr auto kBound = static_cast<std::uintmax_t>(WriteGate::kMostWalBytesBehindAReader);
    auto reader = std::make_unique<lumo::test::OtherProgramsRead>(Path());
    ASSERT_TRUE(reader->Held());
    // The log grows as fast as the gate lets it, until a step holds its writes back and
    // grows it no further.
    std::uintmax_t largest = 0;
    bool stopped = false;
    for (int step = 0; step < 100 && !stopped && largest <= 2 * kBound; ++step) {
        const std::uintmax_t before = WalBytes();
        m_now += kFullBucketStep;
        c.write(*this);
        largest = std::max(largest, WalBytes());
        stopped = WalBytes() == before && c.held(*this) > 0;
    }
    EXPECT_TRUE(stopped);
    EXPECT_GE(largest, kBound - static_cast<std::uintmax_t>(WriteGate::kSliceBytes));
    EXPECT_LE(largest, kBound);
    // Past the longest wait between the looks, each time: the read holds the log still,
    // at the end's save too, which waits for no bucket.
    const std::uintmax_t atTheBound = WalBytes();
    for (int look = 0; look < 3; ++look) {
        m_now += std::chrono::nanoseconds(WriteRetryPace::kLongestWait).count();
        c.write(*this);
        GetDatabase().SaveHeldMarks();
        EXPECT_EQ(WalBytes(), atTheBound) << "look " << look;
    }
    const std::string waits = "behind another program's read";
    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(waits) != std::string::npos; }),
              1);
    const int64_t unsaved = GetDatabase().UnsavedSelections();
    if (unsaved != 0) {
        EXPECT_EQ(GetDatabase().UnsavedSelectionsLine({}),
                  "[QRB3] " + std::to_string(unsaved) +
                      " selections of this run were not saved (another program's read held its write-ahead log at "
                      "32 MB, where this program's writes wait)");
    }

    const int64_t heldBehindTheRead = c.held(*this);
    reader.reset();
    // However long the read held the log, its end is met within a second: a read that
    // goes on is no failure that lengthens the wait between the looks.
    for (int step = 0; step < 2; ++step) {
        m_now += std::chrono::nanoseconds(WriteRetryPace::kFirstWait).count();
        c.write(*this);
    }
    EXPECT_LT(c.held(*this), heldBehindTheRead);
    EXPECT_LE(WalBytes(), static_cast<std::uintmax_t>(WriteGate::kMostWalBytes));
    // The end's writes take what the last steps held.
    Lines().EndBatches();
    Lines().WriteQueued();
    EXPECT_TRUE(GetDatabase().SaveHeldMarks());
    EXPECT_EQ(c.held(*this), 0);
    EXPECT_EQ(StoredCount("SELECT sum(arc_selections) FROM archive;"), Picked());
    EXPECT_EQ(StoredCount("SELECT count(*) FROM log WHERE log_text LIKE 'line %';"), Emitted());
}

INSTANTIATE_TEST_SUITE_P(Writers, WalBehindAReaderTest, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
