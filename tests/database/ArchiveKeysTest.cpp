// Whatever keys another program left in the archive, and whether or not their deal into
// rounds commits, every file comes once in each round of the order: in a run that writes
// its file and in one that may not.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ArchiveTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ArchiveEntry.h"
#include "database/ArchiveMarkWrites.h"
#include "database/ArchiveMendPace.h"
#include "database/ArchiveRounds.h"
#include "database/ArchiveScanWatch.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/ProgramWorkAccount.h"
#include "database/Statement.h"
#include "foundation/Settings.h"
#include "foundation/WriteRetryPace.h"
#include "platform/FileSystem.h"
#include "support/FailingWrites.h"
#include "support/ForwardingFileSystem.h"
#include "support/FreeBytesSet.h"
#include "support/OtherProgramsTransaction.h"
#include "support/OtherProgramsWrite.h"
#include "support/SqliteUtilsTransform.h"

namespace {

namespace fs = std::filesystem;
using archiverounds::kFirstRound;
using archiverounds::kLastRound;
using lumo::test::ArchiveTest;
using lumo::test::ExecInTransaction;
using lumo::test::FailingWrites;
using lumo::test::FreeBytesSet;
using lumo::test::KeysInRounds;
using lumo::test::QueryText;

constexpr int kFiles = 300;

std::string RoundText(int64_t round) { return std::to_string(round); }

// The texts of the statements a connection runs while this lives: SQLite keeps one trace
// callback a connection, which this takes.
class StatementsRun {
public:
    explicit StatementsRun(Connection& connection) : m_handle(connection.Handle())
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementsRun::Traced, &m_texts);
    }
    ~StatementsRun() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    StatementsRun(const StatementsRun&) = delete;
    StatementsRun& operator=(const StatementsRun&) = delete;

    // How many of them began with `start`.
    std::ptrdiff_t Starting(const std::string& start) const
    {
        return std::count_if(m_texts.begin(), m_texts.end(),
                             [&start](const std::string& sql) { return sql.starts_with(start); });
    }

private:
    static int Traced(unsigned, void* texts, void* statement, void*)
    {
        static_cast<std::vector<std::string>*>(texts)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }

    sqlite3* m_handle;
    std::vector<std::string> m_texts;
};

// The processor time of a run's work on its file in a test, whatever the machine: each
// statement costs kStatementCost as it begins and each row it hands back kRowCost, on
// the clock the database bounds its work by (Database::SetCheckClock). It outlives the
// database it is given, and takes its connection's trace callback.
class PretendWorkTime {
public:
    static constexpr int64_t kStatementCost = 20'000;
    static constexpr int64_t kRowCost = 500;

    void Give(Database& database)
    {
        sqlite3_trace_v2(database.GetConnection().Handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_ROW,
                         &PretendWorkTime::Traced, &m_nanoseconds);
        database.SetCheckClock([this] { return std::chrono::steady_clock::time_point(Spent()); });
    }
    std::chrono::nanoseconds Spent() const { return std::chrono::nanoseconds(m_nanoseconds); }

private:
    static int Traced(unsigned kind, void* nanoseconds, void*, void*)
    {
        *static_cast<int64_t*>(nanoseconds) += kind == SQLITE_TRACE_ROW ? kRowCost : kStatementCost;
        return 0;
    }

    int64_t m_nanoseconds = 0;
};

// The processor time of a run's work on its file in a test, by what each statement read:
// each of SQLite's steps costs kStepCost as the statement ends, on the clock the database
// bounds its work by (Database::SetCheckClock), so that a read of a span of the note of
// every row, some 125,000 steps, costs about a meeting's share. It records the costliest
// statement, outlives the database it is given, and takes its connection's trace callback.
class ReadWorkTime {
public:
    static constexpr std::chrono::nanoseconds kStepCost = std::chrono::nanoseconds(Database::kMeetingShare) / 125'000;

    void Give(Database& database)
    {
        sqlite3_trace_v2(database.GetConnection().Handle(), SQLITE_TRACE_PROFILE, &ReadWorkTime::Traced, this);
        database.SetCheckClock([this] { return std::chrono::steady_clock::time_point(m_spent); });
    }
    std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::time_point(m_spent); }
    std::chrono::nanoseconds Costliest() const { return m_costliest; }

private:
    static int Traced(unsigned, void* time, void* statement, void*)
    {
        auto& self = *static_cast<ReadWorkTime*>(time);
        const int steps = sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
        const std::chrono::nanoseconds cost = steps * kStepCost;
        self.m_spent += cost;
        self.m_costliest = std::max(self.m_costliest, cost);
        return 0;
    }

    std::chrono::nanoseconds m_spent{0};
    std::chrono::nanoseconds m_costliest{0};
};

// The meeting's work in the calls made while this is given to a database (Database::
// SetProgramWorkAccount), on a ReadWorkTime's clock: a look withdrawn as the caller's own
// is not counted.
class MeetingTime final : public ProgramWorkAccount {
public:
    explicit MeetingTime(const ReadWorkTime& time) : m_time(time) {}

    void Begin() override { m_began = m_time.Now(); }
    void End() override { m_spent += m_time.Now() - m_began; }
    void Withdraw() override {}
    // What was counted since the last call, and none from then on.
    std::chrono::nanoseconds Take() { return std::exchange(m_spent, std::chrono::nanoseconds{0}); }

private:
    const ReadWorkTime& m_time;
    std::chrono::steady_clock::time_point m_began{};
    std::chrono::nanoseconds m_spent{0};
};

// Keys another program left, as the statement that leaves them.
struct KeyKind {
    const char* name;
    std::string keys;
    // The keys it leaves want a deal into rounds.
    bool dealt = true;
};

const std::vector<KeyKind>& KeyKinds()
{
    static const std::vector<KeyKind> kinds = {
        // Half the rows inserted by hand (no key, no flags), beside keys this program
        // dealt in a round past the first.
        {"rows inserted by hand",
         "UPDATE archive SET arc_sortval=((" + RoundText(kFirstRound + 3) + ") << 32) + arc_id; "
         "CREATE TEMP TABLE names AS SELECT arc_name FROM archive WHERE arc_id % 2 = 0; "
         "DELETE FROM archive WHERE arc_id % 2 = 0; "
         "INSERT INTO archive(arc_set, arc_name) SELECT 0, arc_name FROM names;"},
        {"text keys", "UPDATE archive SET arc_sortval='key ' || arc_id;"},
        {"real keys", "UPDATE archive SET arc_sortval=arc_id + 0.5;"},
        {"blob keys", "UPDATE archive SET arc_sortval=CAST('key ' || arc_id AS BLOB);"},
        {"keys in the last rounds", "UPDATE archive SET arc_sortval=((CASE arc_id % 2 WHEN 0 THEN " +
                                        RoundText(kLastRound - 1) + " ELSE " + RoundText(kLastRound) +
                                        " END) << 32) + arc_id;"},
        {"keys outside the current round and the next", "UPDATE archive SET arc_sortval=((CASE arc_id % 2 WHEN 0 "
                                                        "THEN " +
                                                            RoundText(kFirstRound) + " ELSE " + RoundText(kFirstRound + 7) +
                                                            " END) << 32) + arc_id;"},
        {"an earlier release's keys", "UPDATE archive SET arc_sortval=random();"},
        // Another tool's rows with no name beside text keys: no files, never counted,
        // picked nor dealt, whatever their keys and flags, and left as they are.
        {"rows with no name", "UPDATE archive SET arc_sortval='key ' || arc_id; "
                              "INSERT INTO archive(arc_set, arc_name, arc_selections, arc_selected, arc_omit, "
                              "arc_sortval) VALUES (0, NULL, 3, 0, 0, (" + RoundText(kFirstRound) + " << 32) + 7), "
                              "(0, NULL, 4, 0, 0, NULL), (0, NULL, 5, 1, 0, 'key'), (0, NULL, NULL, NULL, NULL, "
                              "(" + RoundText(kFirstRound + 7) + " << 32));"},
    };
    return kinds;
}

// How the run meets the keys.
enum class RunKind {
    Writes,                 // the deal commits
    WritesWhileLocked,      // another program holds the write lock: the deal waits
    ReadsOnly,              // the keys are dealt in the run's copy
    ReadsOnlyPastTheBound,  // the copy or its deal passes the build's bound
};

const char* RunName(RunKind run)
{
    switch (run) {
    case RunKind::Writes: return "writes";
    case RunKind::WritesWhileLocked: return "writes while locked";
    case RunKind::ReadsOnly: return "reads only";
    case RunKind::ReadsOnlyPastTheBound: return "reads only past the bound";
    }
    return "";
}

class ArchiveKeysTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        GetSettings().ArchiveRescanBeforeUse = false;
        // The keys an earlier release dealt, and the places of every deal and pick.
        sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, 1, nullptr);
    }

    fs::path File() const { return m_temp / "LumoScrive.sqlite"; }

    // A fresh file holding `files` rows of this program's, then `keys` run on it.
    void MakeArchive(const std::string& keys, int files = kFiles)
    {
        RemoveDatabaseFiles();
        {
            Database database;
            OpenDatabase(database);
        }
        Connection other;
        ASSERT_TRUE(other.Open(File().string()));
        const std::string rows =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(files) +
            ") INSERT INTO archive(arc_id, arc_set, arc_name, arc_date_added, arc_selections, arc_selected, "
            "arc_omit, arc_date_last_selected, arc_sortval) SELECT i, 0, printf('/games/%05d.z80', i), "
            "datetime('now'), 0, 0, 0, '', (" +
            RoundText(kFirstRound) + " << 32) + i FROM n;";
        ASSERT_EQ(ExecInTransaction(other, rows.c_str()), SQLITE_OK);
        ASSERT_EQ(other.Exec(("BEGIN; " + keys + " COMMIT;").c_str()), SQLITE_OK) << keys;
    }

    // The names of `count` marked picks.
    // The names of `count` marked picks; with `counts`, the count each pick returns is
    // above the one the file's last pick returned, which it notes.
    static std::vector<std::string> Picks(Database& database, int count,
                                          std::map<std::string, int>* counts = nullptr)
    {
        std::vector<std::string> names;
        for (int pick = 0; pick < count; ++pick) {
            ArchiveEntry entry;
            if (!database.SelectNextFile(entry, true)) {
                ADD_FAILURE() << "no file at pick " << pick;
                break;
            }
            names.push_back(entry.name);
            if (counts == nullptr) continue;
            int& last = (*counts)[entry.name];
            EXPECT_GT(entry.selections, last) << entry.name << " at pick " << pick;
            last = entry.selections;
        }
        return names;
    }

    static void ExpectEachFileOnceARound(const std::vector<std::string>& picks)
    {
        for (size_t first = 0; first + kFiles <= picks.size(); first += kFiles) {
            const std::set<std::string> round(picks.begin() + first, picks.begin() + first + kFiles);
            EXPECT_EQ(round.size(), size_t{kFiles}) << "the round from pick " << first;
        }
    }

    // The names of the set's rows but those too long to read, sorted.
    std::vector<std::string> PickableNames(Database& database)
    {
        std::vector<std::string> names = RowNames(database);
        const std::string tooLong =
            QueryText(database.GetConnection(), "SELECT arc_name FROM archive WHERE length(arc_sortval) >= " +
                                                    std::to_string(Database::kLongestValue) + ";");
        names.erase(std::remove(names.begin(), names.end(), tooLong), names.end());
        return names;
    }

    // Every key of the set's files an integer in one round or the next.
    static std::string KeysInTwoRounds(Connection& connection)
    {
        return QueryText(connection, "SELECT count(*) = " + std::to_string(kFiles) +
                                         " AND max(arc_sortval >> 32) - min(arc_sortval >> 32) <= 1 FROM archive "
                                         "WHERE typeof(arc_sortval)='integer' AND arc_selected=0 AND arc_omit=0 "
                                         "AND arc_name IS NOT NULL;");
    }

    // Every value of the rows with no name, as another program reads them.
    std::string NamelessRows()
    {
        Connection other;
        EXPECT_TRUE(other.Open(File().string()));
        return QueryText(other, "SELECT group_concat(quote(arc_id) || quote(arc_set) || quote(arc_date_added) || "
                                "quote(arc_selections) || quote(arc_selected) || quote(arc_omit) || "
                                "quote(arc_date_last_selected) || quote(arc_sortval), ' ') FROM archive WHERE "
                                "arc_name IS NULL;");
    }

    // A side file the run may not write keeps it from writing the file.
    void KeepFromWriting(std::optional<Connection>& reader)
    {
        reader.emplace();
        ASSERT_TRUE(reader->Open(File().string()));
        ASSERT_EQ(reader->Exec("BEGIN; SELECT count(*) FROM archive; COMMIT;"), SQLITE_OK);
        ASSERT_EQ(::chmod((File().string() + "-shm").c_str(), 0444), 0);
    }

    void LetWrite(std::optional<Connection>& reader)
    {
        if (reader) ::chmod((File().string() + "-shm").c_str(), 0644);
    }

    // A run on the disk of FailingWrites.h, whose thread waits for no lock, as the saver's:
    // its scan's processor time read from `cpu`, and its marks' clock from `now`.
    void OpenOnFailingWrites(Database& database, const int64_t& cpu, const int64_t& now)
    {
        database.SetVfs(FailingWrites::kName);
        database.SetScanClock([&cpu] { return cpu; });
        database.SetMarkClock([&now] { return now; });
        OpenDatabase(database);
        database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
    }

    void OpenForPicks(Database& database)
    {
        OpenDatabase(database);
        // The saver's thread waits for no lock; the marks' clock moves on a tenth of a
        // second at each reading, so that the marks are written as a package's picks at
        // a few a second would be.
        database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
        database.SetMarkClock([now = int64_t{0}]() mutable { return now += 100'000'000; });
    }

    // A run of the kind `run` (Writes or ReadsOnly) over a fresh file whose keys are in
    // rounds, its archive built.
    void StartRun(RunKind run, std::optional<Connection>& reader, Database& database)
    {
        MakeArchive("");
        if (run == RunKind::ReadsOnly) KeepFromWriting(reader);
        OpenForPicks(database);
        database.EnsureArchiveReady();
    }

    void OtherProgramRuns(const std::string& sql)
    {
        Connection other;
        ASSERT_TRUE(other.Open(File().string()));
        ASSERT_EQ(ExecInTransaction(other, sql.c_str()), SQLITE_OK) << sql;
    }

    // The picks of a run of the kind `run` before another program ran `change` halfway
    // through a round, and those whose marks were held then.
    struct PicksBeforeAChange {
        std::vector<std::string> before;
        std::vector<std::string> held;
    };
    PicksBeforeAChange ChangeHalfwayThroughARound(RunKind run, const std::string& change,
                                                  std::optional<Connection>& reader, Database& database,
                                                  std::map<std::string, int>& counts)
    {
        StartRun(run, reader, database);
        PicksBeforeAChange picks;
        picks.before = Picks(database, kFiles / 2 + 7, &counts);
        const auto held = static_cast<std::ptrdiff_t>(database.HeldMarkCount());
        EXPECT_GT(held, 0);
        picks.held.assign(picks.before.end() - held, picks.before.end());
        OtherProgramRuns(change);
        return picks;
    }

    // Three rounds and a half of picks in a run of the kind `run`, the first by position,
    // each file once in each round, and the rows with no name left as they were.
    void PickThreeRounds(RunKind run)
    {
        const std::string nameless = NamelessRows();
        std::optional<Connection> reader;
        if (run == RunKind::ReadsOnly || run == RunKind::ReadsOnlyPastTheBound) KeepFromWriting(reader);
        std::optional<lumo::test::OtherProgramsWrite> lock;
        if (run == RunKind::WritesWhileLocked) {
            lock.emplace(File(), "SELECT 1;");
            ASSERT_TRUE(lock->Held());
        }
        Database database;
        OpenForPicks(database);
        ASSERT_EQ(database.IsReadOnly(), reader.has_value());
        Connection& connection = database.GetConnection();
        if (run == RunKind::ReadsOnlyPastTheBound) {
            // The clock passes the bound at each reading while the build writes.
            constexpr int64_t kPastTheBound = std::chrono::nanoseconds(ArchiveScanWatch::kTimeLimit).count() + 1;
            database.SetScanClock([&connection, readings = int64_t{0}]() mutable {
                return sqlite3_txn_state(connection.Handle(), nullptr) == SQLITE_TXN_WRITE ? ++readings * kPastTheBound
                                                                                            : 0;
            });
        }
        database.EnsureArchiveReady();
        ASSERT_TRUE(database.IsArchiveReady());
        ASSERT_EQ(database.AvailableFiles(), kFiles);
        const bool dealt = run == RunKind::Writes || run == RunKind::ReadsOnly;
        EXPECT_EQ(KeysInRounds(database.GetConnection()), dealt);

        // A file taken by its position is one of its round's picks.
        ArchiveEntry byPosition;
        ASSERT_TRUE(database.SelectFileByIndex(byPosition, kFiles / 3, true));
        std::vector<std::string> picks = {byPosition.name};
        const std::vector<std::string> next = Picks(database, 3 * kFiles + kFiles / 2 - 1);
        picks.insert(picks.end(), next.begin(), next.end());
        if (run == RunKind::WritesWhileLocked) {
            // Once the lock goes, the next call deals the keys, held picks and all, in the
            // middle of a round.
            lock.reset();
            const std::vector<std::string> more = Picks(database, kFiles + kFiles / 2);
            picks.insert(picks.end(), more.begin(), more.end());
            EXPECT_TRUE(KeysInRounds(database.GetConnection()));
        }
        ExpectEachFileOnceARound(picks);
        EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), size_t{kFiles});
        EXPECT_EQ(KeysInRounds(database.GetConnection()), run != RunKind::ReadsOnlyPastTheBound);
        database.Close();
        if (reader) {
            LetWrite(reader);
        } else {
            // What the run wrote, its picks with it, holds every key in rounds.
            Connection after;
            ASSERT_TRUE(after.Open(File().string()));
            EXPECT_EQ(KeysInTwoRounds(after), "1");
        }
        EXPECT_EQ(NamelessRows(), nameless);
    }
};

TEST_F(ArchiveKeysTest, EachFileOnceARoundWhateverTheKeys)
{
    for (const KeyKind& kind : KeyKinds()) {
        for (const RunKind run : {RunKind::Writes, RunKind::WritesWhileLocked, RunKind::ReadsOnly, RunKind::ReadsOnlyPastTheBound}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + RunName(run));
            MakeArchive(kind.keys);
            PickThreeRounds(run);
        }
    }
}

// A deal another program's lock keeps from committing: one line says why, the picks go on
// in the run's own order, and each later call tries the deal again by asking for the
// write lock first, so that under the lock no statement of it, and no look through the
// rows, runs. The calls after the lock went write the marks and deal the keys.
TEST_F(ArchiveKeysTest, ADealThatWaitsIsToldOnceAndDealtAtALaterCall)
{
    MakeArchive("UPDATE archive SET arc_sortval=random();");
    lumo::test::OtherProgramsWrite lock(File(), "SELECT 1;");
    ASSERT_TRUE(lock.Held());
    Database database;
    OpenDatabase(database);
    database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
    database.SetMarkClock([now = int64_t{0}]() mutable { return now += 100'000'000; });
    m_log.Clear();
    database.EnsureArchiveReady();
    EXPECT_TRUE(database.IsArchiveReady());
    EXPECT_FALSE(KeysInRounds(database.GetConnection()));

    // The statements the picks run: none of the deal's, and no look through the rows.
    constexpr int kPicks = 20;
    std::vector<std::string> picks;
    {
        const StatementsRun statements(database.GetConnection());
        picks = Picks(database, kPicks);
        EXPECT_EQ(statements.Starting("UPDATE archive SET arc_sortval=("), 0);
        EXPECT_EQ(statements.Starting("SELECT NOT EXISTS"), 0);
    }
    EXPECT_FALSE(KeysInRounds(database.GetConnection()));
    const std::string waits = "[QRB3] The shuffle keys of " + std::to_string(kFiles) +
                              " files could not be dealt into rounds now (database is locked): the next call deals "
                              "them, and until then the picks follow an order of this run's own";
    const std::vector<std::string> lines = {
        "[QRB3] ArchiveRescanBeforeUse is off: the archive's " + std::to_string(kFiles) +
            " stored files are used without a scan",
        waits};
    EXPECT_EQ(m_log.Texts(), lines);

    lock.Release();
    const std::vector<std::string> more = Picks(database, 2 * kFiles - kPicks);
    EXPECT_TRUE(KeysInRounds(database.GetConnection()));
    EXPECT_EQ(m_log.Texts(), lines);
    picks.insert(picks.end(), more.begin(), more.end());
    ExpectEachFileOnceARound(picks);
}

// The first call deals the keys of a large archive a slice at a time, by the rows'
// numbers, at the picks and at the saver's frames, while the picks follow the run's own
// order, ten a second: from an archive never dealt, and from one a run before dealt a
// tenth of. Each pick comes from the rows dealt and those not yet dealt in proportion to
// their numbers then, as a shuffle of every file would, not from the rows the deal has
// yet to reach. Then, the clock held, the deal waits for the writes' bucket and the run's
// own order goes on to the round's end and through the next: each file comes once a round.
TEST_F(ArchiveKeysTest, ThePicksDuringTheFirstDealComeFromDealtAndUndealtRowsByTheirNumbers)
{
    constexpr int kManyFiles = 10'000;
    constexpr int64_t kFrame = 20'000'000;
    constexpr int kFramesAPick = 5;
    struct Start {
        const char* name;
        std::string keys;
    };
    const Start starts[] = {
        {"never dealt", "UPDATE archive SET arc_sortval=random();"},
        {"a tenth dealt by a run before",
         "UPDATE archive SET arc_sortval=CASE arc_id % 10 WHEN 0 THEN (" + RoundText(kFirstRound) +
             " << 32) | (random() & 4294967295) ELSE random() END;"},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        MakeArchive(start.keys, kManyFiles);
        PretendWorkTime time;
        Database database;
        OpenDatabase(database);
        database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
        int64_t now = 0;
        database.SetMarkClock([&now] { return now; });
        database.EnsureArchiveReady();
        time.Give(database);
        Connection& connection = database.GetConnection();
        ASSERT_FALSE(KeysInRounds(connection));
        // The rows in the round the order deals, that of the smallest key.
        const std::string inRound = " FROM archive WHERE typeof(arc_sortval)='integer' AND arc_sortval >> 32 = " +
                                    QueryText(connection, "SELECT min(arc_sortval) >> 32 FROM archive;");
        // The picks from the rows dealt while the deal goes on, each pick's mark saved
        // before the next, and how many a shuffle would give and how far they may stray.
        std::vector<std::string> picks;
        int fromDealt = 0;
        double shuffleGives = 0;
        double variance = 0;
        for (bool dealing = true; dealing;) {
            for (int frame = 0; frame < kFramesAPick; ++frame) {
                now += kFrame;
                database.SaveHeldMarksWhenDue();
            }
            ASSERT_TRUE(database.SaveHeldMarks());
            const size_t unpicked = kManyFiles - picks.size();
            const std::vector<std::string> pick = Picks(database, 1);
            ASSERT_EQ(pick.size(), 1u);
            picks.push_back(pick.front());
            // The rows dealt as the pick read, its own among them, where it left it.
            const size_t dealt = std::stoul(QueryText(connection, "SELECT count(*)" + inRound + ";"));
            const double share = static_cast<double>(dealt) / static_cast<double>(unpicked);
            shuffleGives += share;
            variance += share * (1 - share);
            fromDealt +=
                std::stoi(QueryText(connection, "SELECT count(*)" + inRound + " AND arc_name='" + pick.front() + "';"));
            dealing = dealt < unpicked;
        }
        EXPECT_NEAR(fromDealt, shuffleGives, 3 * std::sqrt(variance)) << "of " << picks.size() << " picks";
        while (picks.size() < 2 * kManyFiles) {
            for (const std::string& name : Picks(database, 1)) picks.push_back(name);
        }
        for (size_t first = 0; first < picks.size(); first += kManyFiles) {
            const auto from = picks.begin() + static_cast<std::ptrdiff_t>(first);
            EXPECT_EQ(std::set<std::string>(from, from + kManyFiles).size(), size_t{kManyFiles})
                << "the round from pick " << first;
        }
        database.Close();
    }
}

// The picks `after` a change, in the middle of a round in which `before` came and
// `held` (some of them) were not yet written: the number of them that end that round,
// each once, none held, and with `before` every one of the `files`; after them, each of
// the files once in each round. npos when there is no such number.
size_t RestOfTheRound(const std::vector<std::string>& before, const std::vector<std::string>& held,
                      const std::vector<std::string>& after, size_t files)
{
    const std::set<std::string> heldFiles(held.begin(), held.end());
    std::set<std::string> round(before.begin(), before.end());
    std::set<std::string> rest;
    for (size_t end = 0; end <= files && end <= after.size(); ++end) {
        if (round.size() == files) {
            bool fullRounds = true;
            for (size_t first = end; first + files <= after.size(); first += files) {
                const auto from = after.begin() + static_cast<std::ptrdiff_t>(first);
                const std::set<std::string> later(from, from + static_cast<std::ptrdiff_t>(files));
                fullRounds = fullRounds && later.size() == files;
            }
            if (fullRounds) return end;
        }
        if (end == after.size() || heldFiles.count(after[end]) != 0 || !rest.insert(after[end]).second) break;
        round.insert(after[end]);
    }
    return std::string::npos;
}

// Keys another program changes while the run picks, as the statement that changes them.
const std::vector<KeyKind>& ChangesDuringTheRun()
{
    static const std::vector<KeyKind> changes = {
        {"every key set NULL", "UPDATE archive SET arc_sortval=NULL;"},
        {"keys set to text", "UPDATE archive SET arc_sortval='key ' || arc_id;"},
        {"keys set to reals", "UPDATE archive SET arc_sortval=arc_id + 0.5;"},
        {"every key set to one integer", "UPDATE archive SET arc_sortval=5;"},
        {"a third of the keys put in a round of their own",
         "UPDATE archive SET arc_sortval=(5 << 32) + arc_id WHERE arc_id % 3 = 0;"},
        // As sqlite-utils or a hand-written INSERT adds them: no key, and no flags.
        {"rows added with no key and no flags",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100) INSERT INTO archive(arc_set, "
         "arc_name) SELECT 0, printf('/added/%03d.z80', i) FROM n;"},
        // Passed over for the run, and named once.
        {"a key too long to read", "UPDATE archive SET arc_sortval='x' || hex(zeroblob(600000)) WHERE arc_id=7;",
         false},
        {"rows added with no key",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100) INSERT INTO archive(arc_set, "
         "arc_name, arc_selections, arc_selected, arc_omit) SELECT 0, printf('/added/%03d.z80', i), 0, 0, 0 FROM n;"},
    };
    return changes;
}

// Another program changes the keys halfway through a round, with marks held. From then on
// the picks meet each file once in each round: in the rest of the round, every file not
// yet picked in it comes once and no held one comes again (the change may give back the
// files picked and written before it); then every file once a round. The count each pick
// returns never goes back, and every selection is written.
TEST_F(ArchiveKeysTest, EachFileOnceARoundFromAChangeDuringTheRun)
{
    for (const KeyKind& change : ChangesDuringTheRun()) {
        for (const RunKind run : {RunKind::Writes, RunKind::WritesWhileLocked, RunKind::ReadsOnly}) {
            SCOPED_TRACE(std::string(change.name) + ", " + RunName(run));
            std::optional<Connection> reader;
            Database database;
            std::map<std::string, int> counts;
            const auto [before, heldAtTheChange] =
                ChangeHalfwayThroughARound(run, change.keys, reader, database, counts);
            std::optional<lumo::test::OtherProgramsWrite> lock;
            if (run == RunKind::WritesWhileLocked) lock.emplace(File(), "SELECT 1;");

            const std::vector<std::string> files = PickableNames(database);
            m_log.Clear();
            std::vector<std::string> after = Picks(database, kFiles / 4, &counts);
            if (lock && change.dealt) {
                // The deal waits for the held selections, which the lock keeps from the file:
                // it meets no lock, and says nothing of one.
                const std::vector<std::string> lines = m_log.Texts();
                EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& line) {
                                            return line.find("could not be dealt into rounds now") !=
                                                   std::string::npos;
                                        }),
                          0);
            }
            lock.reset();
            for (const std::string& name : Picks(database, 3 * static_cast<int>(files.size()), &counts)) {
                after.push_back(name);
            }
            // A file whose row was made too long to read is passed over from the change on,
            // and its held selection cannot be written.
            const std::set<std::string> pickable(files.begin(), files.end());
            const auto pickableOf = [&pickable](std::vector<std::string> names) {
                std::erase_if(names, [&pickable](const std::string& name) { return pickable.count(name) == 0; });
                return names;
            };
            const size_t heldPassedOver = heldAtTheChange.size() - pickableOf(heldAtTheChange).size();
            EXPECT_NE(RestOfTheRound(pickableOf(before), pickableOf(heldAtTheChange), after, files.size()),
                      std::string::npos);
            EXPECT_EQ(database.SaveHeldMarks(), !reader);
            EXPECT_EQ(database.UnsavedSelections(), reader ? 0 : static_cast<int64_t>(heldPassedOver))
                << database.WhySelectionsAreUnsaved();
            database.Close();
            LetWrite(reader);
            if (!reader) {
                Connection written;
                ASSERT_TRUE(written.Open(File().string()));
                EXPECT_EQ(QueryText(written, "SELECT sum(arc_selections) FROM archive;"),
                          std::to_string(before.size() + after.size() - heldPassedOver));
            }
        }
    }
}

// Another program takes out the rows of files picked in the round, the marks of most of
// them still held. The picks go on through every file left, each once a round, and never
// answer nothing while one is left; the held selections of the files taken out are
// counted as not saved, and why.
TEST_F(ArchiveKeysTest, HeldFilesWhoseRowsLeftGiveWayToTheFilesLeft)
{
    constexpr int kPicked = 20;
    for (const RunKind run : {RunKind::Writes, RunKind::ReadsOnly}) {
        SCOPED_TRACE(RunName(run));
        std::optional<Connection> reader;
        Database database;
        StartRun(run, reader, database);
        const std::vector<std::string> picked = Picks(database, kPicked);
        ASSERT_GT(database.HeldMarkCount(), size_t{kPicked / 4});
        std::string names;
        for (int pick = 0; pick + 1 < kPicked; ++pick) names += (pick == 0 ? "'" : ", '") + picked[pick] + "'";
        OtherProgramRuns("DELETE FROM archive WHERE arc_name IN (" + names + ");");
        const size_t files = kFiles - kPicked + 1;
        const std::vector<std::string> after = Picks(database, static_cast<int>(3 * files));
        EXPECT_EQ(RestOfTheRound({picked.back()}, {picked.back()}, after, files), files - 1);
        if (!reader) {
            EXPECT_TRUE(database.SaveHeldMarks());
            EXPECT_GT(database.UnsavedSelections(), 0);
            EXPECT_EQ(database.WhySelectionsAreUnsaved(), "another program took their files out of the archive");
        }
        database.Close();
        LetWrite(reader);
    }
}

// How another program puts back a file it took out, under a new row, as the statement
// that puts it back: the temporary table "old" holds the values of the row taken out,
// and new_id the new row's number.
struct Reinsert {
    const char* name;
    const char* insert;
};

const std::vector<Reinsert>& Reinserts()
{
    static const std::vector<Reinsert> reinserts = {
        {"with no key", "INSERT INTO archive(arc_id, arc_set, arc_name, arc_selections, arc_selected, arc_omit) "
                        "SELECT new_id, arc_set, arc_name, 0, 0, 0 FROM old;"},
        // As sqlite-utils or a hand-written INSERT adds it.
        {"with no key and no flags", "INSERT INTO archive(arc_id, arc_set, arc_name) SELECT new_id, arc_set, "
                                     "arc_name FROM old;"},
        {"with its old key", "INSERT INTO archive(arc_id, arc_set, arc_name, arc_date_added, arc_selections, "
                             "arc_selected, arc_omit, arc_date_last_selected, arc_sortval) SELECT new_id, arc_set, "
                             "arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
                             "arc_date_last_selected, arc_sortval FROM old;"},
        {"with its old key and no flags", "INSERT INTO archive(arc_id, arc_set, arc_name, arc_sortval) SELECT "
                                          "new_id, arc_set, arc_name, arc_sortval FROM old;"},
    };
    return reinserts;
}

// Another program takes out a file whose mark is held, and puts it back under a new row.
// The file keeps its place: the rest of the round gives it no second time and every other
// file once, its count goes on from its held one, and its selections are stored in the
// row that holds it now, none told as not saved.
TEST_F(ArchiveKeysTest, AFilePutBackUnderANewRowKeepsItsPlaceAndItsSelections)
{
    constexpr int kBefore = kFiles / 2 + 7;
    for (const Reinsert& reinsert : Reinserts()) {
        for (const RunKind run : {RunKind::Writes, RunKind::ReadsOnly}) {
            SCOPED_TRACE(std::string(reinsert.name) + ", " + RunName(run));
            std::optional<Connection> reader;
            Database database;
            StartRun(run, reader, database);
            std::map<std::string, int> counts;
            const std::vector<std::string> before = Picks(database, kBefore, &counts);
            // The last pick's mark is held until the next pick's save.
            const std::string& file = before.back();
            ASSERT_GT(database.HeldMarkCount(), 0u);
            OtherProgramRuns("CREATE TEMP TABLE old AS SELECT (SELECT max(arc_id) + 1 FROM archive) AS new_id, * "
                             "FROM archive WHERE arc_name='" + file + "'; DELETE FROM archive WHERE arc_name='" +
                             file + "'; " + reinsert.insert);
            const std::vector<std::string> after = Picks(database, 3 * kFiles, &counts);
            EXPECT_EQ(RestOfTheRound(before, {file}, after, kFiles), size_t{kFiles - kBefore});
            EXPECT_EQ(database.SaveHeldMarks(), !reader);
            EXPECT_EQ(database.UnsavedSelections(), 0) << database.WhySelectionsAreUnsaved();
            database.Close();
            LetWrite(reader);
            if (!reader) {
                Connection written;
                ASSERT_TRUE(written.Open(File().string()));
                EXPECT_EQ(QueryText(written, "SELECT arc_id || ' ' || arc_selections FROM archive WHERE arc_name='" +
                                                 file + "';"),
                          std::to_string(kFiles + 1) + " " + std::to_string(counts[file]));
                EXPECT_EQ(QueryText(written, "SELECT sum(arc_selections) FROM archive;"),
                          std::to_string(before.size() + after.size()));
            }
        }
    }
}

// Another program's reset of every key, as the statement that resets them.
const std::vector<KeyKind>& Resets()
{
    static const std::vector<KeyKind> resets = {
        {"every key set NULL", "UPDATE archive SET arc_sortval=NULL;"},
        {"keys set to text", "UPDATE archive SET arc_sortval='key ' || arc_id;"},
        {"an earlier release's reset", "UPDATE archive SET arc_selected=0, arc_sortval=random();"},
        {"keys of a round of their own",
         "UPDATE archive SET arc_sortval=((" + RoundText(kFirstRound + 5) + ") << 32) + arc_id;"},
        // Keys still in rounds, which want no deal: the picks written before come again.
        {"new places in the round under way",
         "UPDATE archive SET arc_sortval=((" + RoundText(kFirstRound) + ") << 32) | (random() & 4294967295);",
         false},
    };
    return resets;
}

// Where another program's commit lands, as the picks see it.
enum class Landing {
    BeforeAPick,             // between two picks
    BetweenALookAndItsRead,  // after a pick's look at the keys, before it reads the order
};

// Another program resets every key while it holds the write lock, and picks are made
// meanwhile: their marks stay held, as the lock keeps them from the file. Wherever the
// reset's commit lands, the files picked stay picked: the rest of the round gives every
// other file once (those whose picks were written before the reset among them) and none
// of them, the next round every file once, and each selection is stored once.
TEST_F(ArchiveKeysTest, AHeldPickStaysPickedAcrossAnotherProgramsResetOfEveryKey)
{
    constexpr int kBefore = kFiles / 2;
    constexpr int kWhileLocked = 3;
    for (const KeyKind& reset : Resets()) {
        for (const Landing landing : {Landing::BeforeAPick, Landing::BetweenALookAndItsRead}) {
            for (const RunKind run : {RunKind::Writes, RunKind::ReadsOnly}) {
                SCOPED_TRACE(std::string(reset.name) + ", " + RunName(run) +
                             (landing == Landing::BeforeAPick ? ", before a pick" : ", after a pick's look"));
                std::optional<Connection> reader;
                Database database;
                StartRun(run, reader, database);
                std::vector<std::string> picks = Picks(database, kBefore);
                EXPECT_EQ(database.SaveHeldMarks(), !reader);
                std::optional<lumo::test::OtherProgramsTransaction> other;
                other.emplace(File(), "BEGIN IMMEDIATE; " + reset.keys, "COMMIT;");
                ASSERT_TRUE(other->Held());
                const std::vector<std::string> whileLocked = Picks(database, kWhileLocked);
                EXPECT_EQ(database.HeldMarkCount(), size_t{kWhileLocked} + (reader ? kBefore : 0));
                // A run that may not write its file holds every pick of the round.
                std::set<std::string> held(whileLocked.begin(), whileLocked.end());
                if (reader) held.insert(picks.begin(), picks.end());
                picks.insert(picks.end(), whileLocked.begin(), whileLocked.end());
                if (landing == Landing::BeforeAPick) {
                    other.reset();
                } else {
                    // A pick reads the marks' clock as it saves them, after its look at the
                    // keys and before its read.
                    database.SetMarkClock([&other, now = int64_t{0}]() mutable {
                        other.reset();
                        return now += 100'000'000;
                    });
                }
                const std::vector<std::string> rest = Picks(database, kFiles - static_cast<int>(held.size()));
                std::set<std::string> round = held;
                for (const std::string& name : rest) EXPECT_TRUE(round.insert(name).second) << name;
                const std::vector<std::string> next = Picks(database, kFiles);
                EXPECT_EQ(std::set<std::string>(next.begin(), next.end()).size(), size_t{kFiles});
                picks.insert(picks.end(), rest.begin(), rest.end());
                picks.insert(picks.end(), next.begin(), next.end());
                EXPECT_EQ(database.SaveHeldMarks(), !reader);
                EXPECT_EQ(database.UnsavedSelections(), 0) << database.WhySelectionsAreUnsaved();
                database.Close();
                LetWrite(reader);
                if (reader) continue;
                Connection written;
                ASSERT_TRUE(written.Open(File().string()));
                for (const std::string& name : whileLocked) {
                    EXPECT_EQ(QueryText(written, "SELECT arc_selections FROM archive WHERE arc_name='" + name + "';"),
                              std::to_string(std::count(picks.begin(), picks.end(), name)))
                        << name;
                }
                EXPECT_EQ(QueryText(written, "SELECT sum(arc_selections) FROM archive;"), std::to_string(picks.size()));
            }
        }
    }
}

// Two savers pick from one file, each saving its marks as they come due: every selection
// of both is stored, none told as unsaved, and neither answers nothing. Each finds the
// other's saves in rounds: it looks through the rows for ones marked picked as each of
// its three rounds begins, and at no other pick.
TEST_F(ArchiveKeysTest, TwoSaversPickingFromOneFileStoreEverySelection)
{
    MakeArchive("");
    Database first;
    Database second;
    OpenForPicks(first);
    OpenForPicks(second);
    first.EnsureArchiveReady();
    second.EnsureArchiveReady();
    constexpr int kPicks = 3 * kFiles;
    {
        const StatementsRun firstRuns(first.GetConnection());
        const StatementsRun secondRuns(second.GetConnection());
        for (int pick = 0; pick < kPicks; ++pick) Picks(pick % 3 == 0 ? second : first, 1);
        const std::string wholeSetLook = "SELECT arc_id, arc_name, arc_omit, arc_selected, arc_sortval FROM archive";
        EXPECT_LE(firstRuns.Starting(wholeSetLook) + secondRuns.Starting(wholeSetLook), 2 * 3);
    }
    for (Database* saver : {&first, &second}) {
        EXPECT_TRUE(saver->SaveHeldMarks());
        EXPECT_EQ(saver->UnsavedSelections(), 0) << saver->WhySelectionsAreUnsaved();
        saver->Close();
    }
    Connection after;
    ASSERT_TRUE(after.Open(File().string()));
    EXPECT_EQ(QueryText(after, "SELECT sum(arc_selections) FROM archive;"), std::to_string(kPicks));
    EXPECT_EQ(KeysInTwoRounds(after), "1");
}

// The picks from `after` on: first some that come once each and are none of `held`, then
// every one of the `files` once in each round. False when they are not.
bool EachOnceARoundAfterSomeOnce(const std::vector<std::string>& held, const std::vector<std::string>& after,
                                 size_t files)
{
    const std::set<std::string> heldFiles(held.begin(), held.end());
    std::set<std::string> rest;
    for (size_t end = 0; end <= files && end <= after.size(); ++end) {
        bool fullRounds = true;
        for (size_t first = end; fullRounds && first < after.size(); first += files) {
            const auto from = after.begin() + static_cast<std::ptrdiff_t>(first);
            const auto to = after.begin() + static_cast<std::ptrdiff_t>(std::min(first + files, after.size()));
            fullRounds = std::set<std::string>(from, to).size() == static_cast<size_t>(to - from);
        }
        if (fullRounds) return true;
        if (end == after.size() || heldFiles.count(after[end]) != 0 || !rest.insert(after[end]).second) break;
    }
    return false;
}

// Another program changes the flags the order reads, as the statement that changes them.
// A row flagged as picked (as an earlier release marks its picks) is picked in its round;
// the order that a change leaves empty is a round that ended.
const std::vector<KeyKind>& FlagChanges()
{
    static const std::vector<KeyKind> changes = {
        {"every row flagged as picked", "UPDATE archive SET arc_selected=1;"},
        {"half the rows flagged as picked", "UPDATE archive SET arc_selected=1 WHERE arc_id % 2 = 0;"},
        {"every row's omit flag set NULL", "UPDATE archive SET arc_omit=NULL;"},
        {"every row's selected flag set NULL", "UPDATE archive SET arc_selected=NULL;"},
        {"a third of the selected flags set NULL", "UPDATE archive SET arc_selected=NULL WHERE arc_id % 3 = 0;"},
    };
    return changes;
}

// Another program changes the flags of the rows halfway through a round, with marks held:
// no pick answers nothing while files are left, and from some picks that come once each
// on, every file comes once in each round.
TEST_F(ArchiveKeysTest, EveryFileOnceARoundAfterAnotherProgramChangedTheFlags)
{
    for (const KeyKind& change : FlagChanges()) {
        for (const RunKind run : {RunKind::Writes, RunKind::WritesWhileLocked, RunKind::ReadsOnly}) {
            SCOPED_TRACE(std::string(change.name) + ", " + RunName(run));
            std::optional<Connection> reader;
            Database database;
            std::map<std::string, int> counts;
            const std::vector<std::string> held =
                ChangeHalfwayThroughARound(run, change.keys, reader, database, counts).held;
            std::optional<lumo::test::OtherProgramsWrite> lock;
            if (run == RunKind::WritesWhileLocked) lock.emplace(File(), "SELECT 1;");
            std::vector<std::string> after = Picks(database, kFiles / 4, &counts);
            lock.reset();
            for (const std::string& name : Picks(database, 3 * kFiles, &counts)) after.push_back(name);
            EXPECT_TRUE(EachOnceARoundAfterSomeOnce(held, after, kFiles));
            EXPECT_EQ(database.SaveHeldMarks(), !reader);
            EXPECT_EQ(database.UnsavedSelections(), 0) << database.WhySelectionsAreUnsaved();
            database.Close();
            LetWrite(reader);
        }
    }
}

// Another program clears every key, or flags every row as picked, of an archive three
// times the rows one read of the deal or of the note looks at, halfway through a round,
// with marks held. The deal and the note go on a share at each pick (Database::
// kMeetingShare of a clock that counts the statements and the rows they read,
// PretendWorkTime), the note in spans of every row where the change is too large for
// one look at its rows, or a round begins; no pick does more than a share or two and a
// read's worth of that work, and from the change on each file comes once in each round,
// with the count each pick returns never going back.
TEST_F(ArchiveKeysTest, ALargeChangeIsMetAShareAtEachPick)
{
    constexpr int kManyFiles = 12'000;
    constexpr int kBefore = 100;
    // The look at the change's rows, or that of an order the change left empty, and a
    // read past its share's end, and a read of a pick that finds its round empty but for
    // rows not yet noted.
    constexpr auto kMostAPick = 2 * Database::kMeetingShare + 2 * std::chrono::microseconds(2'500);
    struct Change {
        const char* name;
        const char* sql;
        // It leaves the round the order deals, which then ends.
        bool endsTheRound;
    };
    const Change changes[] = {
        {"every key set NULL", "UPDATE archive SET arc_sortval=NULL;", false},
        {"every row flagged as picked", "UPDATE archive SET arc_selected=1;", true},
    };
    for (const Change& change : changes) {
        for (const RunKind run : {RunKind::Writes, RunKind::WritesWhileLocked, RunKind::ReadsOnly}) {
            SCOPED_TRACE(std::string(change.name) + ", " + RunName(run));
            MakeArchive("", kManyFiles);
            std::optional<Connection> reader;
            if (run == RunKind::ReadsOnly) KeepFromWriting(reader);
            PretendWorkTime time;
            Database database;
            OpenForPicks(database);
            database.EnsureArchiveReady();
            time.Give(database);
            std::map<std::string, int> counts;
            const std::vector<std::string> before = Picks(database, kBefore, &counts);
            const auto heldCount = static_cast<std::ptrdiff_t>(database.HeldMarkCount());
            const std::vector<std::string> held(before.end() - heldCount, before.end());
            OtherProgramRuns(change.sql);
            std::optional<lumo::test::OtherProgramsWrite> lock;
            if (run == RunKind::WritesWhileLocked) lock.emplace(File(), "SELECT 1;");

            std::vector<std::string> after;
            std::chrono::nanoseconds most{0};
            for (int pick = 0; pick < kManyFiles + kManyFiles / 2; ++pick) {
                // The deal that waited for the lock goes on once it is gone.
                if (pick == kManyFiles / 4) lock.reset();
                const std::chrono::nanoseconds spent = time.Spent();
                for (const std::string& name : Picks(database, 1, &counts)) after.push_back(name);
                most = std::max(most, time.Spent() - spent);
            }
            EXPECT_LE(most, kMostAPick);
            if (change.endsTheRound) {
                EXPECT_TRUE(EachOnceARoundAfterSomeOnce(held, after, kManyFiles));
            } else {
                EXPECT_NE(RestOfTheRound(before, held, after, kManyFiles), std::string::npos);
            }
            EXPECT_EQ(database.SaveHeldMarks(), !reader);
            EXPECT_EQ(database.UnsavedSelections(), 0) << database.WhySelectionsAreUnsaved();
            database.Close();
            LetWrite(reader);
        }
    }
}

// The names of the archive's rows `where` holds, read by a connection of its own.
std::set<std::string> NamesWhere(const fs::path& file, const std::string& where)
{
    Connection other;
    if (!other.Open(file.string())) return {};
    const std::unique_ptr<Statement> read = other.Prepare("SELECT arc_name FROM archive WHERE " + where + ";");
    std::set<std::string> names;
    std::string name;
    while (read && read->Step() == SQLITE_ROW && read->GetColumns(0, name)) names.insert(name);
    return names;
}

// Another program changes more keys than one look at a change's rows takes, at the end of
// the rows, as the run's own first round comes to its end: the note of every row has
// spans of rows left to read when the round's other files are all picked. On a clock
// that charges what each statement reads (ReadWorkTime), no pick holds the meeting longer
// than its share and one read. The round's rest comes once each; a pick that finds none
// left before the note gives it takes a file the round gave already, one whose pick is
// written (an earlier run's), never one whose mark is held, and only while the note goes
// on. So it is where the look at the change's rows finds only files the run holds, which
// leaves the note nothing to draw at the round's end.
TEST_F(ArchiveKeysTest, TheLastPicksOfARoundDuringANoteHoldTheMeetingAShareAndARead)
{
    constexpr int kManyFiles = 24'000;
    // The spans of 4,096 rows the note of every row reads.
    constexpr size_t kSpans = kManyFiles / 4'096 + 1;
    struct Rest {
        const char* name;
        // The rows in the round under way: the others were picked in it by an earlier run.
        int inRound;
        // The change, which leaves one of the round's rows unpicked.
        std::string change;
    };
    const Rest rests[] = {
        {"the change's look finds files to draw", 2,
         "UPDATE archive SET arc_sortval=NULL WHERE arc_id > " + std::to_string(kManyFiles - 5'000) + ";"},
        {"the change's look finds only held files", 4'200,
         "UPDATE archive SET arc_sortval=NULL WHERE arc_id <= 4200 OR arc_id > " + std::to_string(kManyFiles - 100) +
             ";"},
    };
    const std::string nextRound = "arc_sortval >= (" + RoundText(kFirstRound + 1) + " << 32)";
    for (const Rest& rest : rests) {
        for (const RunKind run : {RunKind::ReadsOnly, RunKind::WritesWhileLocked}) {
            SCOPED_TRACE(std::string(rest.name) + ", " + RunName(run));
            MakeArchive("UPDATE archive SET arc_sortval=(" + RoundText(kFirstRound + 1) +
                            " << 32) + arc_id WHERE arc_id > " + std::to_string(rest.inRound) + ";",
                        kManyFiles);
            std::optional<Connection> reader;
            if (run == RunKind::ReadsOnly) KeepFromWriting(reader);
            Database database;
            OpenForPicks(database);
            database.EnsureArchiveReady();
            ReadWorkTime time;
            time.Give(database);
            MeetingTime meeting(time);
            database.SetProgramWorkAccount(&meeting);
            // The change commits with the marks of every pick before it held.
            std::optional<lumo::test::OtherProgramsTransaction> change;
            if (!reader) change.emplace(File(), "BEGIN IMMEDIATE; " + rest.change, "COMMIT;");
            const std::vector<std::string> held = Picks(database, rest.inRound - 1);
            std::optional<lumo::test::OtherProgramsWrite> lock;
            if (reader) {
                OtherProgramRuns(rest.change);
            } else {
                change.reset();
                lock.emplace(File(), "SELECT 1;");
            }
            std::set<std::string> left = NamesWhere(File(), "arc_sortval IS NULL OR NOT " + nextRound);
            for (const std::string& name : held) left.erase(name);
            const std::set<std::string> written = NamesWhere(File(), nextRound);
            const std::set<std::string> heldFiles(held.begin(), held.end());
            meeting.Take();
            std::chrono::nanoseconds most{0};
            size_t standIns = 0;
            const size_t mostPicks = left.size() + kSpans;
            for (size_t pick = 0; pick < mostPicks && !left.empty(); ++pick) {
                const std::vector<std::string> name = Picks(database, 1);
                most = std::max(most, meeting.Take());
                if (name.empty() || left.erase(name.front()) != 0) continue;
                ++standIns;
                EXPECT_EQ(heldFiles.count(name.front()), 0u) << name.front();
                EXPECT_EQ(written.count(name.front()), 1u) << name.front();
            }
            EXPECT_TRUE(left.empty()) << left.size() << " of the round's files left";
            EXPECT_LE(standIns, kSpans);
            EXPECT_LE(most, Database::kMeetingShare + time.Costliest() + Database::kMeetingShare / 10);
            database.SetProgramWorkAccount(nullptr);
            database.Close();
            LetWrite(reader);
        }
    }
}

// Another program keeps changing keys while the run picks: every few picks it clears one
// file's key, or adds a file with no key. The files it never touched come once in each
// round at any pace, and the run meets each change with one look at the rows it touched,
// and one more where its deal waits for held selections while the run's own order notes
// them, not one at each pick, and looks at every row only as a round begins, again so.
TEST_F(ArchiveKeysTest, AProgramThatKeepsChangingKeysCostsAMeetingAChange)
{
    struct Pace {
        const char* name;
        int picksBetweenChanges;
        bool addsRows;
    };
    const Pace paces[] = {
        {"a key cleared at each pick", 1, false},
        {"a key cleared every 7 picks", 7, false},
        {"a row added every 3 picks", 3, true},
    };
    for (const Pace& pace : paces) {
        for (const RunKind run : {RunKind::Writes, RunKind::ReadsOnly}) {
            SCOPED_TRACE(std::string(pace.name) + ", " + RunName(run));
            std::optional<Connection> reader;
            Database database;
            StartRun(run, reader, database);
            std::optional<StatementsRun> statements(std::in_place, database.GetConnection());
            std::set<std::string> touched;
            std::vector<std::string> picks;
            int changes = 0;
            for (int pick = 0; pick < 3 * kFiles; ++pick) {
                if (pick % pace.picksBetweenChanges == 0) {
                    ++changes;
                    const int row = 1 + (pick * 37) % kFiles;
                    if (pace.addsRows) {
                        const std::string name = "/added/" + std::to_string(pick) + ".z80";
                        OtherProgramRuns("INSERT INTO archive(arc_set, arc_name) VALUES(0, '" + name + "');");
                        touched.insert(name);
                    } else {
                        OtherProgramRuns("UPDATE archive SET arc_sortval=NULL WHERE arc_id=" + std::to_string(row) +
                                         ";");
                        touched.insert(QueryText(database.GetConnection(),
                                                 "SELECT arc_name FROM archive WHERE arc_id=" + std::to_string(row) +
                                                     ";"));
                    }
                }
                for (const std::string& name : Picks(database, 1)) picks.push_back(name);
            }
            std::vector<std::string> untouched;
            for (const std::string& name : picks) {
                if (touched.count(name) == 0) untouched.push_back(name);
            }
            const size_t untouchedFiles = std::set<std::string>(untouched.begin(), untouched.end()).size();
            EXPECT_TRUE(EachOnceARoundAfterSomeOnce({}, untouched, untouchedFiles));
            // A look at the rows a change touched for each change, and one at every row as
            // each of the three rounds begins, for the rows marked picked: the note's and
            // the deal's where the deal waited for held selections.
            EXPECT_LE(statements->Starting("SELECT arc_id, arc_name FROM archive WHERE arc_set=?1 AND "
                                           "arc_selected=0 AND arc_omit=0 AND arc_sortval IS NULL"),
                      2 * changes);
            EXPECT_LE(statements->Starting("SELECT arc_id, arc_name, arc_omit, arc_selected, arc_sortval FROM "
                                           "archive"),
                      2 * 3);
            statements.reset();
            database.Close();
            LetWrite(reader);
        }
    }
}

// The SQLite instructions a pick runs, after another program raised one file's count as a
// second saver's save does, or with no other program: the look at the keys that such a
// commit brings costs about what a pick costs, whatever the size of the set.
TEST_F(ArchiveKeysTest, ALookAtTheKeysAfterAnotherProgramsCommitCostsAboutAPick)
{
    struct Cost {
        int64_t alone = 0;
        int64_t afterACommit = 0;
    };
    std::map<int, Cost> costs;
    for (const int files : {1'000, 30'000}) {
        SCOPED_TRACE(files);
        RemoveDatabaseFiles();
        {
            Database database;
            OpenDatabase(database);
        }
        OtherProgramRuns("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(files) +
                         ") INSERT INTO archive(arc_id, arc_set, arc_name, arc_date_added, arc_selections, "
                         "arc_selected, arc_omit, arc_date_last_selected, arc_sortval) SELECT i, 0, "
                         "printf('/games/%06d.z80', i), datetime('now'), 0, 0, 0, '', (" +
                         RoundText(kFirstRound) + " << 32) + i FROM n;");
        Database database;
        OpenForPicks(database);
        database.EnsureArchiveReady();
        ASSERT_TRUE(KeysInRounds(database.GetConnection()));
        Picks(database, 10);
        const auto instructions = [&database] {
            int64_t counted = 0;
            sqlite3_progress_handler(
                database.GetConnection().Handle(), 1,
                [](void* count) {
                    ++*static_cast<int64_t*>(count);
                    return 0;
                },
                &counted);
            Picks(database, 1);
            sqlite3_progress_handler(database.GetConnection().Handle(), 0, nullptr, nullptr);
            return counted;
        };
        costs[files].alone = instructions();
        OtherProgramRuns("UPDATE archive SET arc_selections=arc_selections+1 WHERE arc_id=" + std::to_string(files) +
                         ";");
        costs[files].afterACommit = instructions();
        database.Close();
    }
    // A pick alone runs some hundred instructions; the look, a few hundred more at any size.
    for (const auto& [files, cost] : costs) {
        SCOPED_TRACE(files);
        EXPECT_LE(cost.afterACommit, cost.alone + 1'000);
    }
    EXPECT_LE(costs[30'000].afterACommit, costs[1'000].afterACommit + 100);
}

// Files another program added with no key and no flags, picked while its lock keeps the
// deal waiting: their selections, once written, put them in the order's next round with
// their flags, so that the run's own order does not take them as not yet picked again.
TEST_F(ArchiveKeysTest, ARowAddedWithNoFlagsIsWrittenInRoundsWithItsPick)
{
    std::optional<Connection> reader;
    Database database;
    StartRun(RunKind::Writes, reader, database);
    OtherProgramRuns("INSERT INTO archive(arc_set, arc_name) VALUES(0, '/added/1.z80'), (0, '/added/2.z80');");
    const std::set<std::string> added = {"/added/1.z80", "/added/2.z80"};
    // The picks of the round until both came, the files not yet picked in it.
    std::set<std::string> picked;
    {
        const lumo::test::OtherProgramsWrite lock(File(), "SELECT 1;");
        ASSERT_TRUE(lock.Held());
        while (picked.size() < kFiles + added.size() &&
               !std::includes(picked.begin(), picked.end(), added.begin(), added.end())) {
            for (const std::string& name : Picks(database, 1)) EXPECT_TRUE(picked.insert(name).second) << name;
        }
        EXPECT_TRUE(std::includes(picked.begin(), picked.end(), added.begin(), added.end()));
        EXPECT_FALSE(KeysInRounds(database.GetConnection()));
    }
    ASSERT_TRUE(database.SaveHeldMarks());
    EXPECT_EQ(QueryText(database.GetConnection(),
                        "SELECT group_concat(arc_selections || ' ' || arc_selected || ' ' || arc_omit, ', ') FROM "
                        "archive WHERE arc_name LIKE '/added/%';"),
              "1 0 0, 1 0 0");
    // The rest of the round.
    for (const std::string& name : Picks(database, static_cast<int>(kFiles + added.size() - picked.size()))) {
        EXPECT_TRUE(picked.insert(name).second) << name;
    }
}

// The steps the statements of the archive a connection runs while this lives take through
// a table from its first row, as SQLite counts them: a statement that reads every row of
// the archive to find a few takes one a row. SQLite keeps one trace callback a connection,
// which this takes.
class StepsThroughTables {
public:
    explicit StepsThroughTables(Connection& connection) : m_handle(connection.Handle())
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_PROFILE, &StepsThroughTables::Traced, &m_steps);
    }
    ~StepsThroughTables() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    StepsThroughTables(const StepsThroughTables&) = delete;
    StepsThroughTables& operator=(const StepsThroughTables&) = delete;

    int Steps() const { return m_steps; }

private:
    static int Traced(unsigned, void* steps, void* statement, void*)
    {
        auto* traced = static_cast<sqlite3_stmt*>(statement);
        const int taken = sqlite3_stmt_status(traced, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
        if (std::string_view(sqlite3_sql(traced)).find("archive") != std::string_view::npos) {
            *static_cast<int*>(steps) += taken;
        }
        return 0;
    }

    sqlite3* m_handle;
    int m_steps = 0;
};

// How a run meets another program's rebuild of the archive without its key.
enum class RebuildMeeting {
    Writes,            // the next call makes the indexes again
    WritesWhileLocked, // another program holds the write lock at the next call, and lets it go
    WritesRepeatedFile, // the rebuild left three rows for one file, with 5 selections more, 9 and 9
    ReadsOnly,         // the run may not write the file
};

// Another program rebuilds the archive as sqlite-utils transform does, halfway through a
// round with marks held, and drops with it the archive's key and the order's index. The
// picks go on, each file once a round, never answering nothing, and none reads through
// the table: they follow the run's own order by the rows' numbers, and their marks wait,
// none dropped. The next call makes the indexes again, as the build's work; the marks are
// then saved, every selection written. A lock another program holds keeps them waiting
// until a later call. A file the rebuild left three rows for keeps one, with the
// selections of all three and the latest date one was selected, which the next call says,
// and its picks add to them; where no file repeats, no pass looks for repeats.
TEST_F(ArchiveKeysTest, ARunMeetingARebuildWithoutTheKeyGoesOnPickingAndSavesItsSelections)
{
    constexpr char kLatest[] = "2999-01-01 00:00:00";
    const std::string rebuild = lumo::test::SqliteUtilsTransformSql("archive");
    const std::string repeated = "/games/00005.z80";
    for (const RebuildMeeting meeting : {RebuildMeeting::Writes, RebuildMeeting::WritesWhileLocked,
                                         RebuildMeeting::WritesRepeatedFile, RebuildMeeting::ReadsOnly}) {
        SCOPED_TRACE(static_cast<int>(meeting));
        const bool readOnly = meeting == RebuildMeeting::ReadsOnly;
        const bool repeats = meeting == RebuildMeeting::WritesRepeatedFile;
        std::optional<Connection> reader;
        Database database;
        std::map<std::string, int> counts;
        const auto copy = [&repeated](const char* date) {
            return "INSERT INTO archive(arc_set, arc_name, arc_selections, arc_selected, arc_omit, "
                   "arc_date_last_selected, arc_sortval) SELECT arc_set, arc_name, 9, 0, 0, '" + std::string(date) +
                   "', arc_sortval FROM archive WHERE arc_name = '" + repeated + "' LIMIT 1;";
        };
        const std::string copies =
            repeats ? "UPDATE archive SET arc_selections = arc_selections + 5, arc_date_last_selected = '2998-01-01 "
                      "00:00:00' WHERE arc_name = '" + repeated + "';" + copy("") + copy(kLatest)
                    : "";
        const auto [before, held] = ChangeHalfwayThroughARound(readOnly ? RunKind::ReadsOnly : RunKind::Writes,
                                                               rebuild + copies, reader, database, counts);
        std::vector<std::string> picks = before;
        const auto pick = [&](int count) {
            const std::vector<std::string> more = Picks(database, count, &counts);
            picks.insert(picks.end(), more.begin(), more.end());
        };
        m_log.Clear();
        {
            const StepsThroughTables steps(database.GetConnection());
            pick(kFiles / 8);
            EXPECT_EQ(steps.Steps(), 0);
        }
        EXPECT_EQ(database.HeldMarkCount(), held.size() + kFiles / 8);
        EXPECT_EQ(database.ArchiveMendDue(), !readOnly);
        std::optional<lumo::test::OtherProgramsWrite> lock;
        if (meeting == RebuildMeeting::WritesWhileLocked) {
            lock.emplace(File(), "SELECT 1;");
            database.RestoreArchiveIndexes();
            EXPECT_TRUE(database.ArchiveMendDue());
            const StepsThroughTables steps(database.GetConnection());
            pick(kFiles / 8);
            EXPECT_EQ(steps.Steps(), 0);
            lock.reset();
        }
        const std::string storedBefore = QueryText(
            database.GetConnection(), "SELECT sum(arc_selections) FROM archive WHERE arc_name = '" + repeated + "';");
        {
            // Where no file repeats, the making costs the indexes alone: no pass gathers the
            // repeats' history, nor removes them.
            const StatementsRun statements(database.GetConnection());
            database.RestoreArchiveIndexes();
            EXPECT_EQ(statements.Starting("CREATE TABLE temp.lumo_repeats_history"), repeats ? 1 : 0);
            EXPECT_EQ(statements.Starting("DELETE FROM archive"), repeats ? 1 : 0);
        }
        EXPECT_FALSE(database.ArchiveMendDue());
        const bool mended = !readOnly;
        EXPECT_EQ(QueryText(database.GetConnection(),
                            "SELECT count(*) FROM sqlite_master WHERE name IN ('archive_key', 'archive_undealt');"),
                  mended ? "2" : "0");
        if (repeats) {
            EXPECT_EQ(QueryText(database.GetConnection(), "SELECT group_concat(arc_selections || ' ' || "
                                                          "arc_date_last_selected) FROM archive WHERE arc_name = '" +
                                                              repeated + "';"),
                      storedBefore + " " + kLatest);
            EXPECT_EQ(database.AvailableFiles(), kFiles);
        }
        pick(2 * kFiles);
        ExpectEachFileOnceARound(picks);
        const std::string said = "[QRB3] The database \"" + File().string() + "\" ";
        const std::string lost = "the unique index over (arc_set, arc_name) of the table \"archive\" and the index "
                                 "\"archive_undealt\" of the table \"archive\"";
        std::vector<std::string> lines = {
            said + "was changed by another program during the run, and now lacks " + lost + ": " +
            (readOnly ? "a start that may write it makes them again"
                      : "the archive's next call makes those of the archive again, and until then the picks follow "
                        "an order of this run's own and their selections wait")};
        if (meeting == RebuildMeeting::WritesWhileLocked) {
            lines.push_back(said + "lacks " + lost + ", which could not be made again (SQLite: database is locked): "
                                   "the next call tries again, and until then the picks follow an order of this "
                                   "run's own and their selections wait");
        }
        if (repeats) {
            lines.push_back(said + "held 2 rows repeating a key (arc_set, arc_name) of the table \"archive\"; this "
                                   "run removed them, keeping for each key the row with the most selections, which "
                                   "takes the selections of the rows removed and the latest date one was selected");
        }
        if (mended) {
            lines.push_back(said + "has " + lost + " again: this run made them, and saves the selections it held");
        }
        EXPECT_EQ(m_log.Texts(), lines);
        EXPECT_EQ(database.SaveHeldMarks(), mended);
        EXPECT_EQ(database.UnsavedSelections(), 0) << database.WhySelectionsAreUnsaved();
        database.Close();
        LetWrite(reader);
        if (mended) {
            Connection written;
            ASSERT_TRUE(written.Open(File().string()));
            EXPECT_EQ(QueryText(written, "SELECT sum(arc_selections) FROM archive;"),
                      std::to_string(picks.size() + (repeats ? 23 : 0)));
            EXPECT_EQ(QueryText(written, "SELECT arc_selections FROM archive WHERE arc_name = '" + repeated + "';"),
                      std::to_string(std::count(picks.begin(), picks.end(), repeated) + (repeats ? 23 : 0)));
        }
    }
}

// A start that may not write a file whose archive another program rebuilt without its key
// reads a copy of it made for the run, which has its indexes, and holds one row for each
// file: of three rows for one file, the one with the most selections, with the
// selections of all three and the latest date one was selected ('now' names no day), as
// a start that writes would keep it. A copy cut at the build's bound leaves the run to
// read the file's rows, by their numbers. Either way each file comes once a round, and
// no pick reads through the table.
TEST_F(ArchiveKeysTest, AStartThatMayNotWriteARebuiltArchivePicksEachFileOnceARound)
{
    constexpr char kLatest[] = "2024-05-01 10:00:00";
    for (const bool repeats : {false, true}) {
        for (const bool copyCut : {false, true}) {
            SCOPED_TRACE(std::string(repeats ? "repeated files" : "one row a file") + (copyCut ? ", copy cut" : ""));
            const auto copy = [](const char* date) {
                return std::string("INSERT INTO archive(arc_set, arc_name, arc_date_added, arc_selections, "
                                   "arc_selected, arc_omit, arc_date_last_selected, arc_sortval) SELECT arc_set, "
                                   "arc_name, arc_date_added, 9, 0, 0, '") +
                       date + "', arc_sortval FROM archive WHERE arc_id % 50 = 0 AND arc_id <= " +
                       std::to_string(kFiles) + ";";
            };
            MakeArchive(lumo::test::SqliteUtilsTransformSql("archive") +
                        (repeats ? "UPDATE archive SET arc_selections=5, arc_date_last_selected='" +
                                       std::string(kLatest) + "' WHERE arc_id % 50 = 0;" + copy("") + copy("now")
                                 : ""));
            std::optional<Connection> reader;
            KeepFromWriting(reader);
            Database database;
            OpenForPicks(database);
            ASSERT_TRUE(database.IsReadOnly());
            Connection& connection = database.GetConnection();
            if (copyCut) {
                constexpr int64_t kPastTheBound = std::chrono::nanoseconds(ArchiveScanWatch::kTimeLimit).count() + 1;
                database.SetScanClock([&connection, readings = int64_t{0}]() mutable {
                    return sqlite3_txn_state(connection.Handle(), nullptr) == SQLITE_TXN_WRITE
                               ? ++readings * kPastTheBound
                               : 0;
                });
            }
            database.EnsureArchiveReady();
            ASSERT_TRUE(database.IsArchiveReady());
            if (!copyCut) {
                EXPECT_EQ(database.AvailableFiles(), kFiles);
                std::vector<ArchiveEntry> entries;
                EXPECT_EQ(database.ListFiles(entries, 0), size_t{kFiles});
                const auto history = [&entries](const std::string& name) {
                    const auto found = std::find_if(entries.begin(), entries.end(),
                                                    [&name](const ArchiveEntry& entry) { return entry.name == name; });
                    return found == entries.end() ? "-" : std::to_string(found->selections) + " " +
                                                              found->dateLastSelected;
                };
                EXPECT_EQ(history("/games/00050.z80"), repeats ? "23 " + std::string(kLatest) : "0 ");
                EXPECT_EQ(history("/games/00051.z80"), "0 ");
            }
            std::vector<std::string> picks;
            {
                const StepsThroughTables steps(connection);
                picks = Picks(database, 3 * kFiles);
                EXPECT_EQ(steps.Steps(), 0);
            }
            ExpectEachFileOnceARound(picks);
            database.Close();
            LetWrite(reader);
        }
    }
}

// How two runs on one file meet one rebuild of its archive that left two rows for a file.
enum class TwoRuns {
    AtTheirStarts,     // the second judges the file as it opens, the first then mends it
    DuringTheirRuns,   // both meet it during their runs, and mend it at their next calls
    SecondMetALock,    // the second's start met another program's lock; the first then mends it
};

// Two runs that meet one rebuild of the archive (two savers on one file) make its indexes
// once: the one whose transaction made them says so, with the row it removed; the other
// says that another program made them (and, in its run, that its selections wait no
// more), and goes on as any run does: its build takes the stored files rather than
// waiting for the key, and its selections are saved.
TEST_F(ArchiveKeysTest, TwoRunsMeetingOneRebuildMakeItsIndexesOnceAndSayWhoMadeThem)
{
    const std::string rebuild = lumo::test::SqliteUtilsTransformSql("archive") +
                                "INSERT INTO archive(arc_set, arc_name, arc_selections, arc_selected, arc_omit, "
                                "arc_sortval) SELECT arc_set, arc_name, 2, 0, 0, arc_sortval FROM archive WHERE "
                                "arc_id = 5;";
    const std::string said = "[QRB3] The database \"" + File().string() + "\" ";
    const std::string lost = "the unique index over (arc_set, arc_name) of the table \"archive\" and the index "
                             "\"archive_undealt\" of the table \"archive\"";
    const std::string removed = said + "held 1 row repeating a key (arc_set, arc_name) of the table \"archive\"; "
                                       "this run removed it, keeping for each key the row with the most selections, "
                                       "which takes the selections of the rows removed and the latest date one was "
                                       "selected";
    const std::string meets = said + "was changed by another program during the run, and now lacks " + lost +
                              ": the archive's next call makes those of the archive again, and until then the picks "
                              "follow an order of this run's own and their selections wait";
    const std::string madeElsewhere =
        said + "has " + lost + " again: another program made them, and this run saves the selections it held";
    for (const TwoRuns runs : {TwoRuns::AtTheirStarts, TwoRuns::DuringTheirRuns, TwoRuns::SecondMetALock}) {
        SCOPED_TRACE(static_cast<int>(runs));
        Database first;
        Database second;
        std::vector<std::string> lines;
        switch (runs) {
        case TwoRuns::AtTheirStarts: {
            MakeArchive(rebuild);
            m_log.Clear();
            // Once the second's check has begun to read the file.
            second.SetCheckClock([&, opened = false]() mutable {
                if (!opened && sqlite3_txn_state(second.GetConnection().Handle(), "main") == SQLITE_TXN_READ) {
                    opened = true;
                    OpenForPicks(first);
                }
                return std::chrono::steady_clock::time_point();
            });
            OpenForPicks(second);
            lines = {removed, said + "lacked " + lost + "; this run made them again",
                     said + "lacked " + lost + "; another program made them again"};
            break;
        }
        case TwoRuns::DuringTheirRuns:
            MakeArchive("");
            OpenForPicks(first);
            OpenForPicks(second);
            first.EnsureArchiveReady();
            second.EnsureArchiveReady();
            Picks(first, kFiles / 3);
            Picks(second, kFiles / 3);
            OtherProgramRuns(rebuild);
            m_log.Clear();
            Picks(first, 3);
            Picks(second, 3);
            first.RestoreArchiveIndexes();
            second.RestoreArchiveIndexes();
            lines = {meets, meets, removed, said + "has " + lost + " again: this run made them, and saves the "
                                                                   "selections it held",
                     madeElsewhere};
            break;
        case TwoRuns::SecondMetALock: {
            MakeArchive(rebuild);
            std::optional<lumo::test::OtherProgramsWrite> lock;
            lock.emplace(File(), "SELECT 1;");
            m_log.Clear();
            OpenForPicks(second);
            EXPECT_THAT(m_log.Texts(), ::testing::Contains(said + "lacks " + lost + ", which could not be made again "
                                                                  "now (SQLite: database is locked); the archive's "
                                                                  "first call tries again"));
            lock.reset();
            OpenForPicks(first);
            m_log.Clear();
            second.EnsureArchiveReady();
            lines = {madeElsewhere,
                     "[QRB3] ArchiveRescanBeforeUse is off: the archive's 300 stored files are used without a scan"};
            break;
        }
        }
        EXPECT_EQ(m_log.Texts(), lines);
        for (Database* run : {&first, &second}) {
            run->EnsureArchiveReady();
            EXPECT_FALSE(run->ArchiveMendDue());
            EXPECT_EQ(run->AvailableFiles(), kFiles);
            Picks(*run, kFiles / 2);
            EXPECT_TRUE(run->SaveHeldMarks());
            EXPECT_EQ(run->UnsavedSelections(), 0) << run->WhySelectionsAreUnsaved();
        }
        EXPECT_EQ(QueryText(second.GetConnection(), "SELECT count(*) FROM sqlite_master WHERE name IN "
                                                    "('archive_key', 'archive_undealt');"),
                  "2");
    }
}

// How the making of the archive's indexes again is cut short.
enum class MendCut {
    GivenUp,          // the caller gave up on the build (its script was abandoned)
    OwnerStops,       // the owner says to stop waiting (the saver ends)
    PastTheBound,     // it passed the build's bound of processor time
    OwnerStopsAtOpen, // the owner says to stop waiting as the file opens
};

// The indexes another program's rebuild took are made again where the build runs, and
// stop where it would. Given up, or stopped by the owner, at the open too, they are made
// at the next call; past the build's bound, at the next start, as each call would cost
// the bound again, and one line says so. Until then the picks go on.
TEST_F(ArchiveKeysTest, AMendCutShortWaitsForALaterCallOrTheNextStart)
{
    // Rows of the other set, so that making an index takes SQLite long enough to look at
    // whether it stops.
    const std::string otherSet = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) INSERT "
                                 "INTO archive(arc_set, arc_name) SELECT 1, printf('/other/%05d.z80', i) FROM n;";
    const std::string rebuild = otherSet + lumo::test::SqliteUtilsTransformSql("archive");
    const auto indexes = [](Database& database) {
        return QueryText(database.GetConnection(),
                         "SELECT count(*) FROM sqlite_master WHERE name IN ('archive_key', 'archive_undealt');");
    };
    for (const MendCut cut :
         {MendCut::GivenUp, MendCut::OwnerStops, MendCut::PastTheBound, MendCut::OwnerStopsAtOpen}) {
        SCOPED_TRACE(static_cast<int>(cut));
        Database database;
        bool stop = cut == MendCut::OwnerStopsAtOpen;
        database.SetStopWaiting([&database, &stop] {
            return stop && sqlite3_txn_state(database.GetConnection().Handle(), "main") == SQLITE_TXN_WRITE;
        });
        if (cut == MendCut::OwnerStopsAtOpen) {
            MakeArchive(rebuild);
            OpenForPicks(database);
            EXPECT_TRUE(database.ArchiveMendDue());
            EXPECT_EQ(indexes(database), "0");
            stop = false;
            database.EnsureArchiveReady();
        } else {
            MakeArchive("");
            OpenForPicks(database);
            database.EnsureArchiveReady();
            OtherProgramRuns(rebuild);
        }
        std::vector<std::string> picks = Picks(database, kFiles / 2);
        ASSERT_TRUE(database.ArchiveMendDue());
        m_log.Clear();
        constexpr int64_t kPastTheBound = std::chrono::nanoseconds(ArchiveScanWatch::kTimeLimit).count() + 1;
        switch (cut) {
        case MendCut::GivenUp: database.SetScanGiveUp([] { return true; }); break;
        case MendCut::OwnerStops:
        case MendCut::OwnerStopsAtOpen: stop = true; break;
        case MendCut::PastTheBound:
            database.SetScanClock([readings = int64_t{0}]() mutable { return readings++ * kPastTheBound; });
            break;
        }
        database.RestoreArchiveIndexes();
        EXPECT_EQ(indexes(database), "0");
        database.SetScanGiveUp(nullptr);
        database.SetScanClock(nullptr);
        stop = false;
        const bool nextCall = cut != MendCut::PastTheBound;
        EXPECT_EQ(database.ArchiveMendDue(), nextCall);
        const std::string lacks = "[QRB3] The database \"" + File().string() +
                                  "\" lacks the unique index over (arc_set, arc_name) of the table \"archive\" and "
                                  "the index \"archive_undealt\" of the table \"archive\", which could not be made "
                                  "again (it took more than the scan's 30 s of processor time): the picks of this run "
                                  "follow an order of its own, and their selections are not saved";
        EXPECT_EQ(m_log.Texts(), nextCall ? std::vector<std::string>{} : std::vector<std::string>{lacks});
        database.RestoreArchiveIndexes();
        EXPECT_EQ(indexes(database), nextCall ? "2" : "0");
        const std::vector<std::string> more = Picks(database, 2 * kFiles);
        picks.insert(picks.end(), more.begin(), more.end());
        ExpectEachFileOnceARound(picks);
        database.Close();
        if (nextCall) continue;
        Database next;
        OpenDatabase(next);
        EXPECT_EQ(indexes(next), "2");
    }
}

// How the start's making of the indexes another program's rebuild took fails: the disk
// refuses every write from the open on, until the fourth call, or the writes as the file
// opens fail as on a damaged file, which never passes.
enum class StartsMend { RefusedWrites, Damaged };

// A start whose making of the archive's indexes fails for what may pass (a disk that
// refuses its writes for a while) goes on as a run that met a rebuild does: the picks
// follow the run's own order and their selections wait, and the calls try the making
// again at the saves' pace, the first at once (the tries cost nothing here), then a second
// after its failure, then two seconds after that; once made, the selections are saved. What never passes waits for
// the next start, and the end's line says why the selections were not saved. Either way
// the loss is told as the start's, never as a change another program made during the run.
TEST_F(ArchiveKeysTest, AStartsFailedMendIsTriedAgainAtTheSavesPaceUnlessItNeverPasses)
{
    const std::string said = "[QRB3] The database \"" + File().string() + "\" ";
    const std::string lost = "the unique index over (arc_set, arc_name) of the table \"archive\" and the index "
                             "\"archive_undealt\" of the table \"archive\"";
    const std::string waits = ", and until then the picks follow an order of this run's own and their selections";
    const auto indexes = [](Database& database) {
        return QueryText(database.GetConnection(),
                         "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN ('archive_key', "
                         "'archive_undealt');");
    };
    for (const StartsMend mend : {StartsMend::RefusedWrites, StartsMend::Damaged}) {
        const bool refused = mend == StartsMend::RefusedWrites;
        SCOPED_TRACE(refused ? "refused writes" : "damaged");
        MakeArchive(lumo::test::SqliteUtilsTransformSql("archive"));
        FailingWrites& disk = FailingWrites::Fresh();
        Database database;
        database.SetVfs(FailingWrites::kName);
        // The tries cost no processor time: only the saves' pace spaces them.
        database.SetScanClock([] { return int64_t{0}; });
        disk.Fail(true, refused ? SQLITE_IOERR_WRITE : SQLITE_CORRUPT);
        m_log.Clear();
        OpenForPicks(database);
        const std::string fault = refused ? "SQLite: disk I/O error" : "SQLite: database disk image is malformed";
        ASSERT_TRUE(database.IsOpen());
        ASSERT_FALSE(database.IsReadOnly());
        int64_t now = 0;
        database.SetMarkClock([&now] { return now; });
        database.EnsureArchiveReady();
        EXPECT_EQ(database.ArchiveMendDue(), refused);
        std::vector<std::string> picks;
        constexpr int64_t kSecond = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
        static_assert(WriteRetryPace::kFirstWait == std::chrono::seconds(1));
        // The calls at 0, 1, 2 and 3 s: the making is tried at the first two, which fail,
        // waits at the third, and is made at the fourth, the disk taking writes again.
        for (int second = 0; second < 4; ++second) {
            now = second * kSecond;
            disk.Fail(refused && second < 3);
            const int writes = disk.Writes();
            database.RestoreArchiveIndexes();
            EXPECT_EQ(disk.Writes() > writes, refused && second != 2) << second << " s";
            const std::vector<std::string> more = Picks(database, kFiles / 5);
            picks.insert(picks.end(), more.begin(), more.end());
        }
        EXPECT_FALSE(database.ArchiveMendDue());
        EXPECT_EQ(indexes(database), refused ? "2" : "0");
        std::vector<std::string> lines = {
            said + "lacks " + lost + ", which could not be made again now (" + fault + "); " +
                (refused ? "the archive's calls try again at the saves' pace (after a costly try, no sooner than "
                           "50 times its processor time), the next at the first call"
                         : "the next start does" + waits + " are not saved"),
            said + "could not be given this program's tables (" + fault + "); this run uses it as it is",
            "[QRB3] The archive's 300 stored files are used without a scan, as the archive lacks its key"};
        if (refused) {
            lines.push_back(said + "lacks " + lost + ", which could not be made again (" + fault + "): the calls try "
                                   "again at the saves' pace (after a costly try, no sooner than 50 times its "
                                   "processor time), the next in 1 s at the earliest" +
                            waits + " wait");
            lines.push_back(said + "has " + lost + " again: this run made them, and saves the selections it held");
        }
        EXPECT_EQ(m_log.Texts(), lines);
        EXPECT_EQ(database.SaveHeldMarks(), refused);
        EXPECT_EQ(database.UnsavedSelectionsLine({}),
                  refused ? ""
                          : "[QRB3] " + std::to_string(picks.size()) + " selections of this run were not saved (the "
                            "archive lacked its key as the file opened, and it could not be made again (" + fault +
                                "))");
        database.Close();
        if (!refused) continue;
        Connection written;
        ASSERT_TRUE(written.Open(File().string()));
        EXPECT_EQ(QueryText(written, "SELECT sum(arc_selections) FROM archive;"), std::to_string(picks.size()));
    }
}

// A making of the archive's indexes that keeps failing costs little: each try (here 10 s
// of processor time, which a sort of a million names may take before a full disk refuses
// the index) waits 50 times as long after it, so that tries cost a core at most 2 % of
// its time. A disk that refused it for lack of room is looked at as the saves' pace lets,
// and the making comes at the first look that finds room for the file again; a disk that
// says nothing of its room, or that failed otherwise, waits for the cost alone. A start's
// try that cost more than a call's bound of 30 s, which would cut a call's, counts as
// costing that bound. The start's line says when the calls' first try comes.
TEST_F(ArchiveKeysTest, AMendThatKeepsFailingWaitsFiftyTimesItsCostUnlessTheDiskHasRoomAgain)
{
    constexpr int64_t kSecond = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    constexpr int64_t kTryCost = 10 * kSecond;
    constexpr int kCostWaitSeconds = 50 * 10;
    constexpr int kBoundWaitSeconds = 50 * 30;
    constexpr int kLongestPaceSeconds = 30;
    constexpr int kRunSeconds = 2000;
    static_assert(ArchiveScanWatch::kTimeLimit == std::chrono::seconds(30));
    constexpr char kRoom[] = ", or sooner once the disk has room for the file";
    struct MendCase {
        const char* name;
        int failure;
        std::optional<std::uintmax_t> freeAtFailure;
        int roomAtSecond;  // the disk takes writes and has room again; -1: never
        int64_t startCost; // the processor time of the start's try
        int firstTryAfter; // the first try of the calls comes after this second
        int firstTryBy;    // and no later than this
        std::string next;  // when the start's line says it comes
    };
    const MendCase cases[] = {
        {"full disk, stays full", SQLITE_FULL, 0, -1, kTryCost, kCostWaitSeconds,
         kCostWaitSeconds + kLongestPaceSeconds + 1, "in 500 s at the earliest" + std::string(kRoom)},
        {"full disk, room at 100 s", SQLITE_FULL, 0, 100, kTryCost, 100, 100 + kLongestPaceSeconds + 1,
         "in 500 s at the earliest" + std::string(kRoom)},
        {"full disk that says nothing of its room", SQLITE_FULL, std::nullopt, 100, kTryCost, kCostWaitSeconds,
         kCostWaitSeconds + kLongestPaceSeconds + 1, "in 500 s at the earliest"},
        {"refused writes", SQLITE_IOERR_WRITE, 0, 100, kTryCost, kCostWaitSeconds,
         kCostWaitSeconds + kLongestPaceSeconds + 1, "in 500 s at the earliest"},
        {"a start's try past a call's bound", SQLITE_IOERR_WRITE, 0, -1, 100 * kSecond, kBoundWaitSeconds,
         kBoundWaitSeconds + kLongestPaceSeconds + 1, "in 1500 s at the earliest"},
    };
    FreeBytesSet disk(platform::GetFileSystem());
    for (const MendCase& test : cases) {
        SCOPED_TRACE(test.name);
        MakeArchive(lumo::test::SqliteUtilsTransformSql("archive"));
        FailingWrites& writes = FailingWrites::Fresh();
        int64_t cpu = 0;
        int64_t tryCost = test.startCost;
        bool spent = false;
        writes.OnFailedWrite([&] {
            if (!spent) cpu += tryCost;
            spent = true;
        });
        writes.Fail(true, test.failure);
        disk.Set(test.freeAtFailure);
        int64_t now = 0;
        m_log.Clear();
        {
            Database database;
            OpenOnFailingWrites(database, cpu, now);
            database.EnsureArchiveReady();
            ASSERT_TRUE(spent) << "the start's making was tried";
            const std::vector<std::string> lines = m_log.Texts();
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines.front().ends_with("; the archive's calls try again at the saves' pace (after a costly "
                                                "try, no sooner than 50 times its processor time), the next " +
                                                test.next))
                << lines.front();
            tryCost = kTryCost;
            std::vector<int> tries;
            for (int second = 0; second <= kRunSeconds && database.ArchiveMendDue(); ++second) {
                now = second * kSecond;
                if (second == test.roomAtSecond) {
                    writes.Fail(false);
                    disk.Set(std::uintmax_t{1} << 40);
                }
                spent = false;
                const int written = writes.Writes();
                database.RestoreArchiveIndexes();
                if (writes.Writes() != written) tries.push_back(second);
            }
            ASSERT_FALSE(tries.empty());
            EXPECT_GT(tries.front(), test.firstTryAfter);
            EXPECT_LE(tries.front(), test.firstTryBy);
            // However long the disk stays full, the tries cost at most 2 % of the run.
            EXPECT_LE(static_cast<int64_t>(tries.size()) * kTryCost * ArchiveMendPace::kCostShare,
                      int64_t{kRunSeconds} * kSecond);
            EXPECT_EQ(database.ArchiveMendDue(), test.roomAtSecond < 0);
            // The mend's line is kept through the logs' own wait after the full disk.
            const std::vector<lumo::test::LogLine>& said = m_log.Lines();
            const auto mended = std::find_if(said.begin(), said.end(), [](const lumo::test::LogLine& line) {
                return line.text.find(" again: this run made them") != std::string::npos;
            });
            EXPECT_EQ(mended != said.end(), test.roomAtSecond >= 0);
            EXPECT_TRUE(mended == said.end() || mended->kept);
        }
    }
}

// A deal of keys that a full disk refused leaves the disk's room to the saves: while the
// settings file's folder has less free than a slice of the deal needs and the reserve
// kept for the saves and the logs, the picks follow the run's own order, their selections
// are saved each second in the room the disk has, and no statement of the deal runs; the
// deal comes at the first look at the disk that finds the room, as the saves' pace spaces
// those looks, and its line says what it waits for; a disk that says nothing of its room
// is taken to lack it. Room less than the file's size is room enough. The deal goes in
// slices, the first call's too: the write-ahead log never passes its bound, and once room
// came, the frames deal the rest at the bucket's pace, whatever the picks. A disk that
// refused the deal otherwise makes it try again with the saves, as before.
TEST_F(ArchiveKeysTest, ADealAFullDiskRefusedLeavesTheSavesTheirRoomUntilTheDiskHasRoomAgain)
{
    constexpr int64_t kSecond = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    constexpr int kRoomAtSecond = 100;
    constexpr int kLongestPaceSeconds = 30;
    // Enough files that their deal takes more of the disk than a save does.
    constexpr int kDealtFiles = 20000;
    // A table of another tool's makes the file larger than the room that comes below.
    constexpr int kPaddedBytes = 20'000'000;
    constexpr sqlite3_int64 kLessThanTheFile = 16'000'000;
    constexpr std::uintmax_t kAmple = std::uintmax_t{1} << 40;
    const char* fullDisk = "a call deals them, a slice at a time, once the disk of the settings file has 8 MB free";
    struct DealCase {
        const char* name;
        int refusal;                         // the code the start's writes fail with; 0: none
        std::optional<sqlite3_int64> room;   // what the disk lets the files grow by; none: no bound
        std::optional<std::uintmax_t> free;  // what the disk says it has free until it has room
        std::optional<sqlite3_int64> later;  // the room it has from kRoomAtSecond, as it tells; none: ample
        int dealtAfter;                      // the deal comes after this second
        int dealtBy;                         // and no later than this
        const char* then;
    };
    const DealCase cases[] = {
        {"full disk", 0, 512 * 1024, 0, std::nullopt, kRoomAtSecond - 1, kRoomAtSecond + kLongestPaceSeconds,
         fullDisk},
        // Its first slice goes in, in what room there is, before the disk refuses one.
        {"full disk that says nothing of its room", 0, 512 * 1024, std::nullopt, std::nullopt, -1,
         kRoomAtSecond + kLongestPaceSeconds, fullDisk},
        {"full disk, then room less than the file's size", 0, 512 * 1024, 0, kLessThanTheFile, kRoomAtSecond - 1,
         kRoomAtSecond + kLongestPaceSeconds, fullDisk},
        {"refused writes", SQLITE_IOERR_WRITE, std::nullopt, kAmple, std::nullopt, -1, 1, "the next call deals them"},
    };
    FreeBytesSet disk(platform::GetFileSystem());
    platform::SetFileSystem(&disk);
    for (const DealCase& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string padding = "CREATE TABLE padding(bytes); INSERT INTO padding VALUES(zeroblob(" +
                                    std::to_string(kPaddedBytes) + "));";
        MakeArchive("UPDATE archive SET arc_sortval=random();" + (test.later ? padding : std::string()), kDealtFiles);
        ASSERT_GT(fs::file_size(File()), static_cast<std::uintmax_t>(test.later.value_or(0)));
        FailingWrites& writes = FailingWrites::Fresh();
        disk.Set(test.free);
        int64_t now = 0;
        std::vector<std::string> picks;
        {
            Database database;
            database.SetVfs(FailingWrites::kName);
            OpenDatabase(database);
            Connection& connection = database.GetConnection();
            connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
            database.SetMarkClock([&now] { return now; });
            m_log.Clear();
            writes.Room(test.room);
            if (test.refusal != 0) writes.Fail(true, test.refusal);
            database.EnsureArchiveReady();
            ASSERT_TRUE(database.IsArchiveReady());
            ASSERT_FALSE(KeysInRounds(connection));
            std::optional<int> dealtAt;
            std::optional<int> goesOnAt;
            std::uintmax_t largestLog = 0;
            // The deal that came once the disk let it has as long again to go on.
            int dealtKeys = 0;
            for (int second = 0; second <= kRoomAtSecond + 2 * kLongestPaceSeconds; ++second) {
                now = second * kSecond;
                if (second == kRoomAtSecond) {
                    disk.Set(kAmple);
                    disk.Follow(writes);
                    writes.Room(test.later);
                }
                const StatementsRun statements(connection);
                const std::vector<std::string> more = Picks(database, 2);
                picks.insert(picks.end(), more.begin(), more.end());
                database.SaveHeldMarksWhenDue();
                // The owner's next frame, with no save due.
                database.SaveHeldMarksWhenDue();
                // The first call's slice met the refusal.
                writes.Fail(false);
                const int dealt = static_cast<int>(statements.Starting("UPDATE archive SET arc_sortval=(CASE"));
                if (!dealtAt && dealt != 0) dealtAt = second;
                if (!goesOnAt && dealt != 0 && (!test.room || second >= kRoomAtSecond)) goesOnAt = second;
                if (goesOnAt && second < *goesOnAt + kLongestPaceSeconds) dealtKeys += dealt;

                // Only this second's picks wait for the next save.
                EXPECT_LE(database.HeldMarkCount(), more.size()) << second << " s";
                std::error_code error;
                largestLog = std::max(largestLog, fs::file_size(File().string() + "-wal", error));
            }
            ASSERT_TRUE(dealtAt.has_value() && goesOnAt.has_value());
            EXPECT_GT(*dealtAt, test.dealtAfter);
            EXPECT_LE(*goesOnAt, test.dealtBy);
            // At the bucket's pace, not the picks': at 2 MB a second, hundreds of keys.
            EXPECT_GE(dealtKeys, 100 * kLongestPaceSeconds);
            EXPECT_LE(largestLog, static_cast<std::uintmax_t>(WriteGate::kMostWalBytes));
            const std::vector<std::string> lines = {
                "[QRB3] ArchiveRescanBeforeUse is off: the archive's " + std::to_string(kDealtFiles) +
                    " stored files are used without a scan",
                "[QRB3] The shuffle keys of " + std::to_string(kDealtFiles) +
                    " files could not be dealt into rounds at once, as so many would pass the bound of the settings "
                    "file's write-ahead log in one transaction: the calls deal them a slice at a time, and until then "
                    "the picks follow an order of this run's own",
                "[QRB3] The shuffle keys of " + std::to_string(kDealtFiles) +
                    " files could not be dealt into rounds now (" +
                    sqlite3_errstr(test.refusal == 0 ? SQLITE_FULL : test.refusal) + "): " + test.then +
                    ", and until then the picks follow an order of this run's own"};
            EXPECT_EQ(m_log.Texts(), lines);
        }
        EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), picks.size());
        Connection written;
        ASSERT_TRUE(written.Open(File().string()));
        EXPECT_EQ(QueryText(written, "SELECT sum(arc_selections) FROM archive;"), std::to_string(picks.size()));
    }
    platform::SetFileSystem(nullptr);
}

// The first call deals the keys out of rounds as every deal after it does: in slices cut
// by what they write, each charged to the writes' bucket (WriteGate.h), so that the -wal
// stays within its bound however few the keys are and wherever they lie. Few keys spread
// through many rows each cost a page of their own, and more again at a page size another
// tool set: the build deals what the bucket holds past the saves' room at once, and the
// calls the rest at its pace.
TEST_F(ArchiveKeysTest, TheFirstCallsDealIsCutByWhatItWritesAndCharged)
{
    constexpr int64_t kSecond = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    struct FirstDealCase {
        const char* name;
        int rows;       // of the file, of this set and another's
        int every;      // one row in `every` this set's, never dealt
        int pageBytes;  // as another tool rebuilt the file; 0: the program's
        bool dealtAtOnce;
    };
    const FirstDealCase cases[] = {
        {"few keys together", kFiles, 1, 0, true},
        {"few keys spread through many rows", 200'000, 390, 0, false},
        {"few keys spread through many rows of large pages", 300'000, 586, 65536, false},
    };
    for (const FirstDealCase& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string otherSet = "UPDATE archive SET arc_set=1 WHERE arc_id % " + std::to_string(test.every) +
                                     " <> 0; UPDATE archive SET arc_sortval=NULL WHERE arc_set=0;";
        MakeArchive(otherSet, test.rows);
        if (test.pageBytes != 0) {
            Connection tool;
            ASSERT_TRUE(tool.Open(File().string()));
            const std::string rebuild = "PRAGMA journal_mode=DELETE; PRAGMA page_size=" +
                                        std::to_string(test.pageBytes) + "; VACUUM; PRAGMA journal_mode=WAL;";
            ASSERT_EQ(tool.Exec(rebuild.c_str()), SQLITE_OK);
        }
        const int files = test.rows / test.every;
        int64_t now = 0;
        Database database;
        OpenDatabase(database);
        Connection& connection = database.GetConnection();
        connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
        database.SetMarkClock([&now] { return now; });
        WriteGate& gate = database.Gate();
        const int64_t pagesBefore = connection.PagesWritten();
        database.EnsureArchiveReady();
        ASSERT_TRUE(database.IsArchiveReady());
        ASSERT_EQ(database.AvailableFiles(), files);
        EXPECT_EQ(KeysInRounds(connection), test.dealtAtOnce);
        const auto logBytes = [this] {
            std::error_code error;
            return fs::file_size(File().string() + "-wal", error);
        };
        EXPECT_LE(logBytes(), static_cast<std::uintmax_t>(WriteGate::kMostWalBytes));
        // The bucket holds no more than what the deal did not write.
        EXPECT_LE(gate.SaveFree(),
                  MarkWriteBucket::kMostBytes - (connection.PagesWritten() - pagesBefore) * gate.PageWriteBytes());
        std::vector<std::string> picks;
        std::uintmax_t largestLog = 0;
        for (int second = 1; second <= 60 && !KeysInRounds(connection); ++second) {
            now = second * kSecond;
            const std::vector<std::string> more = Picks(database, 2);
            picks.insert(picks.end(), more.begin(), more.end());
            database.SaveHeldMarksWhenDue();
            database.SaveHeldMarksWhenDue();
            largestLog = std::max(largestLog, logBytes());
        }
        EXPECT_TRUE(KeysInRounds(connection));
        EXPECT_LE(largestLog, static_cast<std::uintmax_t>(WriteGate::kMostWalBytes));
        EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), picks.size());
    }
}

// The deal's statements that `database`'s connection runs while this lives, and those of
// them that begin while it holds selections not yet saved. It takes the connection's
// trace callback.
class DealsWhileHeld {
public:
    explicit DealsWhileHeld(Database& database) : m_database(database)
    {
        sqlite3_trace_v2(database.GetConnection().Handle(), SQLITE_TRACE_STMT, &DealsWhileHeld::Traced, this);
    }
    ~DealsWhileHeld() { sqlite3_trace_v2(m_database.GetConnection().Handle(), 0, nullptr, nullptr); }
    DealsWhileHeld(const DealsWhileHeld&) = delete;
    DealsWhileHeld& operator=(const DealsWhileHeld&) = delete;

    int64_t Dealt() const { return m_dealt; }
    int64_t DealtWhileHeld() const { return m_dealtWhileHeld; }

private:
    static int Traced(unsigned, void* deals, void* statement, void*)
    {
        auto& self = *static_cast<DealsWhileHeld*>(deals);
        const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (!sql.starts_with("UPDATE archive SET arc_sortval=(CASE")) return 0;
        ++self.m_dealt;
        if (self.m_database.HeldMarkCount() != 0) ++self.m_dealtWhileHeld;
        return 0;
    }

    Database& m_database;
    int64_t m_dealt = 0;
    int64_t m_dealtWhileHeld = 0;
};

// An archive whose keys were never dealt is dealt a slice at a time at the calls and the
// frames while a package picks: in a burst, at once or after frames that dealt, in a step
// each second, or with slices whose time cuts them to a row. The saves come first: no row
// of the deal is written while a selection is held, and a burst's saves find the bucket
// the deal left them, all but a slice, so that the end's line rightly blames nothing but
// their pace; a save cut by its time goes on at the next frame, not a second later; and
// once every held selection is written the deal goes on.
TEST_F(ArchiveKeysTest, HeldSelectionsAreWrittenBeforeTheDealTakesASlice)
{
    constexpr int kUndealt = 50000;
    constexpr int64_t kFrame = 1'000'000'000 / 60;
    struct PickPace {
        const char* name;
        int picksAStep;
        int steps;
        // The frames before each step, in which nothing is held and the deal goes on.
        int framesBeforeAStep;
        // Each look at the processor's clock finds a slice's time gone, and a slice writes a
        // row; else the clock stands, and only what they wrote cuts the slices.
        bool slicesOfARow;
    };
    const PickPace paces[] = {
        {"a burst of picks", 1000, 1, 0, false},
        {"a burst after frames that dealt", 1000, 1, 5 * 60, false},
        {"a step of picks each second", 40, 8, 60, false},
        {"slices cut to a row by their time", 30, 1, 0, true},
    };
    for (const PickPace& pace : paces) {
        SCOPED_TRACE(pace.name);
        MakeArchive("UPDATE archive SET arc_sortval=NULL;", kUndealt);
        int64_t now = 0;
        Database database;
        OpenDatabase(database);
        database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
        database.SetMarkClock([&now] { return now; });
        const std::chrono::milliseconds look =
            pace.slicesOfARow ? Database::kMarkSliceStart : std::chrono::milliseconds(0);
        database.SetCheckClock([look, looks = int64_t{0}]() mutable {
            return std::chrono::steady_clock::time_point(look * ++looks);
        });
        database.EnsureArchiveReady();
        ASSERT_FALSE(KeysInRounds(database.GetConnection()));
        const DealsWhileHeld deals(database);
        int picks = 0;
        for (int step = 0; step < pace.steps; ++step) {
            for (int frame = 0; frame < pace.framesBeforeAStep; ++frame, now += kFrame) {
                database.SaveHeldMarksWhenDue();
            }
            picks += static_cast<int>(Picks(database, pace.picksAStep).size());
        }
        ASSERT_GT(database.HeldMarkCount(), 0u);
        EXPECT_THAT(database.UnsavedSelectionsLine({}),
                    ::testing::EndsWith("(they came faster than the program writes them to it, 2 MB a second "
                                         "after the first 30 MB)"));
        // The pages the saves wrote, at what each costs the bucket.
        const auto written = [&database] {
            int pages = 0;
            int highest = 0;
            sqlite3_db_status(database.GetConnection().Handle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
            return pages * database.Gate().PageWriteBytes();
        };
        const int64_t writtenBefore = written();
        bool writing = false;
        for (int frame = 0; frame < 60 * 60 && database.HeldMarkCount() > 0; ++frame, now += kFrame) {
            const size_t held = database.HeldMarkCount();
            database.SaveHeldMarksWhenDue();
            if (frame == 2 * 60 - 1 && database.HeldMarkCount() > 0) {
                EXPECT_GE(written() - writtenBefore, MarkWriteBucket::kMostBytes / 2);
            }
            if (database.HeldMarkCount() == held && !writing) continue;
            // Once the save began, a slice at each frame.
            writing = true;
            if (pace.slicesOfARow) {
                EXPECT_EQ(held - database.HeldMarkCount(), 1u) << "at frame " << frame;
            }
        }
        ASSERT_EQ(database.HeldMarkCount(), 0u);
        EXPECT_EQ(deals.DealtWhileHeld(), 0);
        EXPECT_EQ(database.UnsavedSelections(), 0);
        EXPECT_EQ(QueryText(database.GetConnection(), "SELECT sum(arc_selections) FROM archive;"),
                  std::to_string(picks));
        // The deal goes on, as the bucket refills.
        const int64_t dealtOnceWritten = deals.Dealt();
        for (int frame = 0; frame < 60 * 30 && deals.Dealt() == dealtOnceWritten; ++frame, now += kFrame) {
            database.SaveHeldMarksWhenDue();
        }
        EXPECT_GT(deals.Dealt(), dealtOnceWritten);
    }
}

// The system's file system, but for one file whose writes it refuses while told.
class RefusesAFile final : public lumo::test::ForwardingFileSystem {
public:
    explicit RefusesAFile(platform::FileSystem& system) : ForwardingFileSystem(system) {}
    void Refuse(fs::path file) { m_refused = std::move(file); }
    bool MayWrite(const fs::path& path) override { return path != m_refused && ForwardingFileSystem::MayWrite(path); }

private:
    fs::path m_refused;
};

// A side file the system refuses writes to as the file opens (a program that holds it a
// while, a flag another tool lifts later) is told, and the run goes on as one that
// writes: the mend of a rebuilt archive and the saves of the picks' selections fail while
// the refusal lasts, and are tried again at the saves' pace. Where SQLite could open the
// side file only for reading, it keeps it so for the handle's life: the run opens the file
// anew once the refusal ends, as the owner's frame asks. Once it ends, the indexes are
// made and every selection held meanwhile is saved; one that lasts to the end leaves the
// end's line to count the selections and say why, naming the side file, whose refusal
// is told as it is found where the start's look came before it; so does one that ended
// too late for the run to open the file anew before the line.
TEST_F(ArchiveKeysTest, ASideFileTheSystemRefusesAtTheStartIsWrittenOnceTheRefusalEnds)
{
    constexpr int64_t kSecond = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    constexpr int kRunSeconds = 80;
    // How the refusal keeps the writes out: every write fails, or SQLite opened the side
    // file for reading only.
    enum class Refusal { WritesFail, OpenedReadOnly };
    struct RefusalCase {
        const char* suffix;
        Refusal refusal;
        bool rebuilt;      // the archive lacks its indexes, which the start's mend makes
        bool seenAtStart;  // the system refuses it as the start looks, not only later
        int endsAtSecond;  // -1: never; kRunSeconds: after the last frame, before the end's line
    };
    const RefusalCase cases[] = {
        {"-wal", Refusal::WritesFail, true, true, 10},
        {"-shm", Refusal::WritesFail, true, true, 10},
        {"-wal", Refusal::WritesFail, false, true, -1},
        {"-wal", Refusal::OpenedReadOnly, true, true, 10},
        {"-wal", Refusal::OpenedReadOnly, false, false, 10},
        {"-wal", Refusal::OpenedReadOnly, false, true, -1},
        {"-wal", Refusal::OpenedReadOnly, false, false, -1},
        {"-wal", Refusal::OpenedReadOnly, false, true, kRunSeconds},
    };
    RefusesAFile system(platform::GetFileSystem());
    platform::SetFileSystem(&system);
    for (const RefusalCase& test : cases) {
        const bool readOnly = test.refusal == Refusal::OpenedReadOnly;
        SCOPED_TRACE(std::string(test.suffix) + (readOnly ? ", opened read-only" : ", writes failing") +
                     (test.seenAtStart ? "" : ", after the start's look") + ", ending at " +
                     std::to_string(test.endsAtSecond));
        MakeArchive(test.rebuilt ? lumo::test::SqliteUtilsTransformSql("archive") : std::string());
        m_log.Clear();
        if (readOnly) {
            // A write-ahead log left by a writer that was killed, which the first read opens.
            Connection killed;
            ASSERT_TRUE(killed.Open(File().string()));
            ASSERT_EQ(ExecInTransaction(killed, "UPDATE archive SET arc_omit = 0 WHERE arc_id = 1;"), SQLITE_OK);
            killed.CloseAsFound();
        }
        FailingWrites& writes = FailingWrites::Fresh();
        const fs::path side = File().string() + test.suffix;
        if (test.seenAtStart) system.Refuse(side);
        if (readOnly) {
            writes.OpenReadOnly(side.string());
        } else {
            writes.Fail(true);
        }
        const auto endRefusal = [&] {
            writes.Fail(false);
            writes.OpenReadOnly({});
            system.Refuse({});
        };
        int64_t now = 0;
        std::vector<std::string> picks;
        {
            Database database;
            // The tries cost no processor time: only the saves' pace spaces them.
            const int64_t noCost = 0;
            OpenOnFailingWrites(database, noCost, now);
            EXPECT_FALSE(database.IsReadOnly());
            EXPECT_EQ(database.RefusedSideFileNotice().find(side.string()) != std::string::npos, test.seenAtStart);
            system.Refuse(side);
            database.EnsureArchiveReady();
            for (int second = 0; second < kRunSeconds; ++second) {
                now = second * kSecond;
                if (second == test.endsAtSecond) endRefusal();
                database.WriteAgainOnceTheRefusalEnds();
                database.RestoreArchiveIndexes();
                const std::vector<std::string> more = Picks(database, 2);
                picks.insert(picks.end(), more.begin(), more.end());
                database.SaveHeldMarksWhenDue();
            }
            const std::string notice = "[QRB3] " + database.RefusedSideFileNotice();
            const std::vector<std::string> lines = m_log.Texts();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), notice), test.seenAtStart ? 0 : 1);
            const std::string code = readOnly ? "attempt to write a readonly database" : "disk I/O error";
            if (test.endsAtSecond == kRunSeconds) {
                endRefusal();
                EXPECT_EQ(database.UnsavedSelectionsLine({}),
                          "[QRB3] " + std::to_string(picks.size()) + " selections of this run were not saved (the "
                          "system refused writes to the file \"" + side.string() + "\" beside it, and SQLite keeps "
                          "it read-only until the run opens the file anew; SQLite: " + code + ")");
            }
            database.WriteAgainOnceTheRefusalEnds(true);
            if (test.endsAtSecond < 0) {
                EXPECT_FALSE(database.SaveHeldMarks());
                EXPECT_EQ(database.UnsavedSelectionsLine({}),
                          "[QRB3] " + std::to_string(picks.size()) + " selections of this run were not saved (the "
                          "system refuses writes to the file \"" + side.string() + "\" beside it; SQLite: " + code +
                          ")");
                endRefusal();
                continue;
            }
            EXPECT_TRUE(database.SaveHeldMarks());
            EXPECT_FALSE(database.ArchiveMendDue());
            EXPECT_EQ(database.UnsavedSelectionsLine({}), "");
        }
        Connection written;
        ASSERT_TRUE(written.Open(File().string()));
        EXPECT_EQ(QueryText(written, "SELECT sum(arc_selections) FROM archive;"), std::to_string(picks.size()));
        // The mend's index, which the rebuilt archive lacked.
        EXPECT_EQ(QueryText(written, "SELECT count(*) FROM sqlite_master WHERE name = 'archive_key';"),
                  test.rebuilt ? "1" : "0");
    }
    platform::SetFileSystem(nullptr);
}

// A write-ahead log a killed writer left, which the system refused to let the run write
// as it started, so that SQLite read the file through it but failed every write; the
// refusal ends during the run, after the path met what the case makes of it. The run
// opens the file anew only onto the file it judged: one that another renamed over the
// path (a backup moved into place) or that was removed is left as the run leaves any file
// that left, and the path is neither written nor made; the log of the file that left,
// which nobody wrote since the start, goes aside, so that the backup is used as it was
// placed. An open anew that fails keeps the handle the run had: the picks go on, the open
// is tried again at the looks' pace, and once it goes every selection is saved.
TEST_F(ArchiveKeysTest, AFileIsOpenedAnewOnlyOntoTheFileTheRunJudged)
{
    constexpr int64_t kSecond = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    constexpr int kRunSeconds = 90;
    constexpr int kPathMetAtSecond = 5;
    constexpr int kRefusalEndsAtSecond = 10;
    constexpr int kOpensGoAtSecond = 40;
    enum class Path { Replaced, Removed, OpensRefused };
    struct PathCase {
        const char* name;
        Path path;
    };
    const PathCase cases[] = {
        {"a backup renamed over it", Path::Replaced},
        {"removed", Path::Removed},
        {"its opens refused for a while", Path::OpensRefused},
    };
    RefusesAFile system(platform::GetFileSystem());
    platform::SetFileSystem(&system);
    const fs::path wal = File().string() + "-wal";
    const fs::path backup = m_temp / "backup.sqlite";
    const fs::path movedAside = File().string() + "_left_1.sqlite-wal";
    for (const PathCase& test : cases) {
        SCOPED_TRACE(test.name);
        MakeArchive(std::string());
        fs::remove(movedAside);
        fs::copy_file(File(), backup, fs::copy_options::overwrite_existing);
        {
            Connection other;
            ASSERT_TRUE(other.Open(backup.string()));
            ASSERT_EQ(other.Exec("UPDATE archive SET arc_selections = 5 WHERE arc_id = 2;"), SQLITE_OK);
        }
        const std::string placed = lumo::test::FileBytes(backup);
        {
            Connection killed;
            ASSERT_TRUE(killed.Open(File().string()));
            ASSERT_EQ(ExecInTransaction(killed, "UPDATE archive SET arc_selections = 9 WHERE arc_id = 3;"), SQLITE_OK);
            killed.CloseAsFound();
        }
        const std::string killedWrites = lumo::test::FileBytes(wal);
        m_log.Clear();
        FailingWrites& writes = FailingWrites::Fresh();
        system.Refuse(wal);
        writes.OpenReadOnly(wal.string());
        int64_t now = 0;
        int refusedOpens = 0;
        std::vector<std::string> picks;
        std::string notice;
        {
            Database database;
            const int64_t noCost = 0;
            OpenOnFailingWrites(database, noCost, now);
            database.EnsureArchiveReady();
            bool inPlace = true;
            for (int second = 0; second < kRunSeconds; ++second) {
                now = second * kSecond;
                if (second == kPathMetAtSecond) {
                    inPlace = test.path == Path::OpensRefused;
                    if (test.path == Path::Replaced) fs::rename(backup, File());
                    if (test.path == Path::Removed) fs::remove(File());
                    if (test.path == Path::OpensRefused) writes.RefuseOpens(File().string());
                }
                if (second == kRefusalEndsAtSecond) {
                    writes.OpenReadOnly({});
                    system.Refuse({});
                }
                if (second == kOpensGoAtSecond) {
                    refusedOpens = writes.RefusedOpens();
                    writes.RefuseOpens({});
                }
                database.WriteAgainOnceTheRefusalEnds();
                ASSERT_NE(database.GetConnection().Handle(), nullptr);
                if (inPlace) {
                    const std::vector<std::string> more = Picks(database, 2);
                    picks.insert(picks.end(), more.begin(), more.end());
                }
                database.SaveHeldMarksWhenDue();
            }
            database.WriteAgainOnceTheRefusalEnds(true);
            EXPECT_EQ(database.LetGoIfFileLeft(), test.path != Path::OpensRefused);
            notice = database.LeaveWalLeftBehind();
            if (test.path == Path::OpensRefused) {
                EXPECT_TRUE(database.SaveHeldMarks());
            }
        }
        platform::SetFileSystem(nullptr);
        const std::string reopenFailed =
            "[QRB3] The database \"" + File().string() + "\" could not be opened anew once the system's refusal of a "
            "file beside it ended (SQLite: unable to open database file); the run goes on with it as it had it "
            "open, and tries again from a second to half a minute apart";
        const std::vector<std::string> lines = m_log.Texts();
        if (test.path == Path::OpensRefused) {
            EXPECT_GE(refusedOpens, 2);
            EXPECT_LT(refusedOpens, 5);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), reopenFailed), 1);
            EXPECT_EQ(notice, "");
            Connection written;
            ASSERT_TRUE(written.Open(File().string()));
            EXPECT_EQ(QueryText(written, "SELECT sum(arc_selections) FROM archive;"),
                      std::to_string(9 + picks.size()));
        } else {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), reopenFailed), 0);
            EXPECT_EQ(notice,
                      "The settings file \"" + File().string() + "\" left its path during the run, and the "
                      "write-ahead log \"" + wal.string() + "\" beside the path held writes of the file that left, "
                      "which this run could not move into it (SQLite: attempt to write a readonly database): it was "
                      "moved aside to \"" + movedAside.string() + "\", so that the file at the path is used as it was "
                      "placed. To keep those writes, move the file that left to \"" + File().string() +
                      "_left_1.sqlite\" while no program has it open.");
            EXPECT_TRUE(lumo::test::FileBytes(movedAside) == killedWrites);
            EXPECT_FALSE(fs::exists(wal) && fs::file_size(wal) != 0);
        }
        if (test.path == Path::Removed) {
            EXPECT_FALSE(fs::exists(File()));
        }
        if (test.path == Path::Replaced) {
            EXPECT_TRUE(lumo::test::FileBytes(File()) == placed);
            Connection next;
            ASSERT_TRUE(next.Open(File().string()));
            EXPECT_EQ(QueryText(next, "SELECT group_concat(arc_selections) FROM archive WHERE arc_id IN (2, 3);"),
                      "5,0");
        }
        fs::remove(backup);
        platform::SetFileSystem(&system);
    }
    platform::SetFileSystem(nullptr);
}

// A processor clock whose read the system refused makes a try's measured cost below
// nothing (a later reading under an earlier one) or the thread's whole use (a refused
// first reading of 0, then a true one). The one waits the saves' pace alone; the other
// no more than 50 times the scan's bound, past which the calls cut every try.
TEST_F(ArchiveKeysTest, AMendWhoseCostCannotBeReadWaitsNeitherLessThanThePaceNorPastTheBound)
{
    constexpr int64_t kSecond = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    constexpr int64_t kBoundSeconds = ArchiveScanWatch::kTimeLimit.count();
    constexpr int kLongestPaceSeconds = 30;
    struct ClockCase {
        const char* name;
        int64_t readingAfterTry; // the clock's reading after a try that began at 0
        int firstTryAfter;       // the first try of the calls comes after this second
        int firstTryBy;          // and no later than this
    };
    constexpr int kBoundWaitSeconds = static_cast<int>(ArchiveMendPace::kCostShare * kBoundSeconds);
    const ClockCase cases[] = {
        {"goes back", -10 * kSecond, 0, 1 + kLongestPaceSeconds},
        {"jumps by the thread's whole use", 3600 * 24 * kSecond, kBoundWaitSeconds - 1,
         kBoundWaitSeconds + kLongestPaceSeconds + 1},
    };
    for (const ClockCase& test : cases) {
        SCOPED_TRACE(test.name);
        MakeArchive(lumo::test::SqliteUtilsTransformSql("archive"));
        FailingWrites& writes = FailingWrites::Fresh();
        int64_t cpu = 0;
        writes.OnFailedWrite([&] { cpu = test.readingAfterTry; });
        writes.Fail(true, SQLITE_IOERR_WRITE);
        int64_t now = 0;
        Database database;
        OpenOnFailingWrites(database, cpu, now);
        database.EnsureArchiveReady();
        std::optional<int> firstTry;
        for (int second = 1; second <= test.firstTryBy && !firstTry; ++second) {
            now = second * kSecond;
            cpu = 0;
            const int written = writes.Writes();
            database.RestoreArchiveIndexes();
            if (writes.Writes() != written) firstTry = second;
        }
        ASSERT_TRUE(firstTry) << "no try by " << test.firstTryBy << " s";
        EXPECT_GT(*firstTry, test.firstTryAfter);
    }
}

} // namespace
