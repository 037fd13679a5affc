#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ArchiveTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ArchiveEntry.h"
#include "database/ArchiveHeldMarks.h"
#include "database/ArchiveMarkWrites.h"
#include "database/ArchiveQuery.h"
#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "foundation/WriteRetryPace.h"
#include "support/FailingWrites.h"
#include "support/OtherProgramsRead.h"
#include "support/OtherProgramsWrite.h"
#include "support/StatementCost.h"
#include "support/WriteBoundExcess.h"
#include "support/WrittenBytes.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::ExecInTransaction;
using lumo::test::FailingWrites;
using lumo::test::KeysInRounds;
using lumo::test::ArchiveTest;
using lumo::test::MakeFile;
using lumo::test::QueryText;
using lumo::test::WidePath;

using archiverounds::kFirstRound;
using archiverounds::KeyOf;

constexpr int64_t kSecond = 1'000'000'000;

// Adds every instruction SQLite runs on `connection` to `counted`, whichever statement
// runs it, until the handler is taken off.
void CountInstructions(Connection& connection, int64_t& counted)
{
    sqlite3_progress_handler(
        connection.Handle(), 1,
        [](void* count) {
            ++*static_cast<int64_t*>(count);
            return 0;
        },
        &counted);
}

class ArchiveSelectionTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        // The places the picks deal their files at, and the scan its new files.
        sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, 1, nullptr);
    }

    // An archive built from the given files of the main folder, with shuffle keys at the
    // places 1, 2, 3, ... of the first round in the order given, whose marks are written
    // on the test's clock.
    void BuildArchive(const std::vector<std::string>& files)
    {
        m_main = m_temp / "main";
        for (const std::string& file : files) MakeFile(m_main / file);
        GetSettings().ArchiveFolder = WidePath(m_main);
        OpenDatabase(m_database);
        m_database.SetMarkClock([this] { return m_now; });
        m_database.EnsureArchiveReady();
        int64_t key = KeyOf(kFirstRound, 1);
        SharedTransaction shuffle(m_database.GetConnection());
        for (const std::string& file : files) {
            auto update = m_database.GetConnection().Prepare("UPDATE archive SET arc_sortval=? WHERE arc_name=?;");
            update->Bind(1, key++, Name(file));
            update->Step();
        }
        shuffle.Commit();
        m_log.Clear();
    }

    // An archive of `files` rows to which another program added a column of 1 MB values
    // with three indexes over it, so that each row's write costs some 4 MB; read as it
    // is, its marks written on the test's clock, and the processor's clock found a
    // millisecond on at each look, so that what the slices do, not this machine's speed,
    // cuts them.
    void BuildArchiveOfLongRows(int files)
    {
        std::vector<std::string> names;
        for (int file = 0; file < files; ++file) names.push_back(std::to_string(10000 + file) + ".z80");
        BuildArchive(names);
        m_database.Close();
        {
            Connection other;
            ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
            ASSERT_EQ(ExecInTransaction(other, "ALTER TABLE archive ADD COLUMN other_tool BLOB; UPDATE archive SET "
                                               "other_tool=randomblob(1000000); CREATE INDEX other_1 ON "
                                               "archive(other_tool, arc_sortval); CREATE INDEX other_2 ON "
                                               "archive(arc_selections, other_tool); CREATE INDEX other_3 ON "
                                               "archive(arc_date_last_selected, other_tool);"),
                      SQLITE_OK);
        }
        GetSettings().ArchiveRescanBeforeUse = false;
        OpenDatabase(m_database);
        m_database.SetMarkClock([this] { return m_now; });
        m_database.SetCheckClock(
            [looks = m_looks] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(++*looks)); });
        m_database.EnsureArchiveReady();
        ASSERT_EQ(m_database.AvailableFiles(), files);
        m_database.BoundThisThreadsStatements();
    }

    std::string Name(const std::string& file) const { return (m_main / file).string(); }

    std::string Query(const std::string& sql) { return QueryText(m_database.GetConnection(), sql); }

    // The names of `count` marked picks of the order.
    static std::vector<std::string> Picks(Database& database, int count)
    {
        std::vector<std::string> names;
        for (int pick = 0; pick < count; ++pick) {
            ArchiveEntry entry;
            EXPECT_TRUE(database.SelectNextFile(entry, true));
            names.push_back(entry.name);
        }
        return names;
    }
    std::vector<std::string> Picks(int count) { return Picks(m_database, count); }

    fs::path m_main;
    Database m_database;
    int64_t m_now = 0;
    std::shared_ptr<int64_t> m_looks = std::make_shared<int64_t>(0);
};

TEST_F(ArchiveSelectionTest, EachFileOncePerRoundThenANewRound)
{
    BuildArchive({"b.z80", "c.z80", "a.z80"});

    ArchiveEntry entry;
    for (const char* expected : {"b.z80", "c.z80", "a.z80"}) {
        ASSERT_TRUE(m_database.SelectNextFile(entry, true));
        EXPECT_EQ(entry.name, Name(expected));
        EXPECT_EQ(entry.selections, 1);
        EXPECT_EQ(entry.dateLastSelected.size(), 19u) << entry.dateLastSelected;
    }

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        std::set<std::string> seen;
        for (int pick = 0; pick < 3; ++pick) {
            ASSERT_TRUE(m_database.SelectNextFile(entry, true));
            seen.insert(entry.name);
            EXPECT_EQ(entry.selections, round + 1);
        }
        EXPECT_EQ(seen, (std::set<std::string>{Name("a.z80"), Name("b.z80"), Name("c.z80")}));
        m_now += kSecond;
    }
    EXPECT_TRUE(m_log.Texts().empty());
}

TEST_F(ArchiveSelectionTest, PickingWithoutMarkingChangesNothing)
{
    BuildArchive({"b.z80", "a.z80"});
    ArchiveEntry entry;
    for (int pick = 0; pick < 2; ++pick) {
        ASSERT_TRUE(m_database.SelectNextFile(entry, false));
        EXPECT_EQ(entry.name, Name("b.z80"));
        EXPECT_EQ(entry.selections, 0);
        EXPECT_EQ(entry.dateLastSelected, "");
    }
    EXPECT_EQ(Query("SELECT sum(arc_selected) + sum(arc_selections) FROM archive;"), "0");
}

TEST_F(ArchiveSelectionTest, NothingEligibleOffersNothing)
{
    BuildArchive({"a.z80", "b.z80"});
    ExecInTransaction(m_database.GetConnection(), "UPDATE archive SET arc_omit=1;");
    ArchiveEntry entry;
    EXPECT_FALSE(m_database.SelectNextFile(entry, true));
    EXPECT_EQ(entry.name, "");
    EXPECT_TRUE(m_log.Texts().empty());
}

// However many picks a package makes, their marks are written at most once a second, in
// one transaction, and at the close; what was picked is all in the file then.
TEST_F(ArchiveSelectionTest, MarksAreWrittenOnceASecondAndAtTheClose)
{
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    int commits = 0;
    sqlite3_commit_hook(
        m_database.GetConnection().Handle(),
        [](void* count) {
            ++*static_cast<int*>(count);
            return 0;
        },
        &commits);
    Connection other;
    ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
    const auto written = [&other] { return QueryText(other, "SELECT sum(arc_selections) FROM archive;"); };

    // The first pick's mark is written at the second, the first write of the run.
    Picks(300);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(written(), "1");
    m_now += kSecond / 2;
    Picks(300);
    EXPECT_EQ(commits, 1);
    m_now += kSecond / 2;
    Picks(1);
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(written(), "600");
    // The owner's call each frame writes them once their second passed, picks or not.
    m_database.SaveHeldMarksWhenDue();
    EXPECT_EQ(commits, 2);
    m_now += kSecond;
    m_database.SaveHeldMarksWhenDue();
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(written(), "601");
    Picks(2);
    m_database.Close();
    EXPECT_EQ(commits, 4);
    EXPECT_EQ(QueryText(other, "SELECT group_concat(arc_selections, ' ') FROM (SELECT arc_selections FROM archive "
                               "ORDER BY arc_selections);"),
              "201 201 201");
    EXPECT_EQ(QueryText(other, "SELECT count(*) FROM archive WHERE length(arc_date_last_selected)=19;"), "3");
}

// A file picked but not yet written is not dealt again in its round, and the pick reads
// its count as after the mark; unmarked picks see the same.
TEST_F(ArchiveSelectionTest, HeldMarksAreNotDealtAgain)
{
    BuildArchive({"a.z80", "b.z80", "c.z80", "d.z80", "e.z80"});
    ASSERT_EQ(Picks(1), std::vector<std::string>{Name("a.z80")});
    ArchiveEntry entry;
    ASSERT_TRUE(m_database.SelectNextFile(entry, false));
    EXPECT_EQ(entry.name, Name("b.z80"));
    std::vector<std::string> round = Picks(4);
    EXPECT_EQ(round, (std::vector<std::string>{Name("b.z80"), Name("c.z80"), Name("d.z80"), Name("e.z80")}));
    EXPECT_EQ(m_database.HeldMarkCount(), 4u);
    EXPECT_EQ(Query("SELECT sum(arc_selections) FROM archive;"), "1");

    for (int again = 0; again < 2; ++again) {
        round = Picks(5);
        std::sort(round.begin(), round.end());
        EXPECT_EQ(round, (std::vector<std::string>{Name("a.z80"), Name("b.z80"), Name("c.z80"), Name("d.z80"),
                                                   Name("e.z80")}));
    }
    ASSERT_TRUE(m_database.SelectFileByIndex(entry, 0, false));
    EXPECT_EQ(entry.selections, 3);
    EXPECT_EQ(entry.dateLastSelected.size(), 19u);
    EXPECT_EQ(Query("SELECT sum(arc_selections) FROM archive;"), "1");
}

// A held mark keeps its pick's time as a number, and hands it out as SQLite writes it.
TEST_F(ArchiveSelectionTest, AHeldMarksDateReadsAsSQLiteWritesIt)
{
    OpenDatabase(m_database);
    for (const int64_t seconds : {int64_t{0}, int64_t{951782399}, int64_t{951868800}, int64_t{1734220861},
                                  int64_t{4102444799}}) {
        EXPECT_EQ(DateText(seconds), Query("SELECT datetime(" + std::to_string(seconds) + ", 'unixepoch');"));
    }
}

// What the saves of the marks wrote to the file so far, as they pay it: each page as its
// frame in the write-ahead log, the log's header, and its copy back into the file.
int64_t BytesWritten(Connection& connection)
{
    int pages = 0;
    int highest = 0;
    sqlite3_db_status(connection.Handle(), SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    int pageBytes = 0;
    connection.QueryInt("PRAGMA page_size;", pageBytes);
    return int64_t{pages} * (2 * int64_t{pageBytes} + WriteGate::kWalFrameHeaderBytes + WriteGate::kWalHeaderBytes);
}

std::vector<std::string> NumberedFiles(int count)
{
    std::vector<std::string> files;
    for (int file = 0; file < count; ++file) files.push_back(std::to_string(10000 + file) + ".z80");
    return files;
}

// A package that builds a playlist of 500 at its start gets every file, each once; the
// marks are in the file a second later, written in a few frames' slices.
TEST_F(ArchiveSelectionTest, APlaylistOfFiveHundredIsAllAnsweredAndWrittenWithinASecond)
{
    BuildArchive(NumberedFiles(600));
    // No slice is cut by the processor time this machine takes: only by what it wrote.
    m_database.SetCheckClock([] { return std::chrono::steady_clock::time_point(); });
    std::vector<std::string> names = Picks(500);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(names.size(), 500u);
    m_now += kSecond;
    for (int frame = 0; frame < 8 && m_database.HeldMarkCount() > 0; ++frame) m_database.SaveHeldMarksWhenDue();
    EXPECT_EQ(m_database.HeldMarkCount(), 0u);
    EXPECT_EQ(Query("SELECT sum(arc_selections) FROM archive;"), "500");
    EXPECT_EQ(m_database.UnsavedSelections(), 0);
}

// A package that picks without end, 300 files a second, over rows that cost megabytes
// to write, is answered a file every time; the saves write what the bucket allows, never
// more than it holds and its refills over any 15 seconds, and the marks keep coming in.
TEST_F(ArchiveSelectionTest, AnEndlessLoopOfPicksIsAnsweredAndWritesWithinTheBound)
{
    BuildArchiveOfLongRows(6);
    Connection& connection = m_database.GetConnection();
    constexpr int64_t kSeconds = 40;
    constexpr int64_t kFrame = kSecond / 60;
    constexpr int64_t kWindow = 15 * kSecond;
    // A slice begins a row below its share, and one row here writes some 4 MB.
    constexpr int64_t kOverdraft = WriteGate::kSliceBytes + 2 * 5'000'000;
    constexpr int64_t kMost =
        MarkWriteBucket::kMostBytes + MarkWriteBucket::kBytesPerSecond * kWindow / kSecond + kOverdraft;
    std::vector<std::pair<int64_t, int64_t>> written; // (time, bytes so far)
    const int64_t before = BytesWritten(connection);
    int64_t picks = 0;
    for (; m_now < kSeconds * kSecond; m_now += kFrame) {
        for (int pick = 0; pick < 5; ++pick) {
            ArchiveEntry entry;
            ASSERT_TRUE(m_database.SelectNextFile(entry, true));
            ASSERT_FALSE(entry.name.empty());
            ++picks;
        }
        m_database.SaveHeldMarksWhenDue();
        written.emplace_back(m_now, BytesWritten(connection) - before);
    }
    ASSERT_FALSE(m_database.ArchiveGone()) << m_database.WhyUseEnded();
    size_t from = 0;
    for (size_t to = 0; to < written.size(); ++to) {
        while (written[to].first - written[from].first > kWindow) ++from;
        const int64_t bytes = written[to].second - (from == 0 ? 0 : written[from - 1].second);
        ASSERT_LE(bytes, kMost) << "in the 15 s up to " << written[to].first / kSecond << " s";
    }
    // At least what the refills allowed once the full bucket was spent.
    EXPECT_GE(written.back().second, MarkWriteBucket::kBytesPerSecond * (kSeconds - 15));
    const std::string saved = Query("SELECT sum(arc_selections) FROM archive;");
    EXPECT_EQ(std::stoll(saved) + m_database.UnsavedSelections(), picks);
    EXPECT_GT(std::stoll(saved), picks / 4);
}

// The same loop, its writes counted as the system counts them: the bytes the file and its
// log took, checkpoints included, keep within the bucket's bound over every stretch of
// the run, though a slice learns what it wrote only as it counts, and so runs past its
// share.
TEST_F(ArchiveSelectionTest, AnEndlessLoopOfPicksWritesTheDiskWithinTheBound)
{
    lumo::test::WrittenBytes& disk = lumo::test::WrittenBytes::Fresh();
    const lumo::test::WrittenBytes::ScopedDefault counted(disk);
    BuildArchiveOfLongRows(6);
    const int64_t before = disk.DatabaseAndLog();
    lumo::test::WriteBoundExcess excess;
    for (; m_now < 40 * kSecond; m_now += kSecond / 60) {
        for (int pick = 0; pick < 5; ++pick) {
            ArchiveEntry entry;
            ASSERT_TRUE(m_database.SelectNextFile(entry, true));
        }
        m_database.SaveHeldMarksWhenDue();
        excess.Note(m_now, disk.DatabaseAndLog() - before);
    }
    EXPECT_EQ(excess.Most(), 0);
    // The refills were written too, not only the full bucket.
    EXPECT_GT(disk.DatabaseAndLog() - before, MarkWriteBucket::kMostBytes + 10 * MarkWriteBucket::kBytesPerSecond);
}

// Saves of many selections spread through a large archive write many slices: each keeps
// the write-ahead log within its bound, though a slice learns what it wrote only as it
// counts and runs past its share. The bucket spaces them while the run goes on, and once
// it ran low a slice still writes the rows of a count, which share their pages, not one
// row alone, which costs the bucket more a row; the end leaves no later to space them to,
// and writes every selection still held whatever the bucket holds.
TEST_F(ArchiveSelectionTest, ManySlicesOfSavesKeepTheLogWithinItsBoundAndTheEndWritesThemAll)
{
    enum class Save { FromAFullBucket, OnceTheBucketRanLow, AtTheEndWithTheBucketSpent };
    struct SaveCase {
        const char* name;
        Save save;
    };
    for (const SaveCase& c : {SaveCase{"the frames' saves from a full bucket", Save::FromAFullBucket},
                              SaveCase{"the frames' saves once the bucket ran low", Save::OnceTheBucketRanLow},
                              SaveCase{"the end's save with the bucket spent", Save::AtTheEndWithTheBucketSpent}}) {
        SCOPED_TRACE(c.name);
        lumo::test::WrittenBytes& disk = lumo::test::WrittenBytes::Fresh();
        const lumo::test::WrittenBytes::ScopedDefault counted(disk);
        RemoveDatabaseFiles();
        // Rows in an order that spreads the picks, so that their saves share few pages.
        {
            Database made;
            OpenDatabase(made);
            const std::string rows =
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) INSERT INTO "
                "archive(arc_set, arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
                "arc_date_last_selected, arc_sortval) SELECT 0, printf('/games/%06d.z80', i), '', 0, 0, 0, '', (" +
                std::to_string(kFirstRound) + " << 32) | (random() & 4294967295) FROM n;";
            ASSERT_EQ(ExecInTransaction(made.GetConnection(), rows.c_str()), SQLITE_OK);
        }
        GetSettings().ArchiveRescanBeforeUse = false;
        Database database;
        OpenDatabase(database);
        int64_t now = 0;
        database.SetMarkClock([&now] { return now; });
        database.SetCheckClock([] { return std::chrono::steady_clock::time_point(); });
        database.EnsureArchiveReady();
        Picks(database, 1);
        now += kSecond;
        database.SaveHeldMarksWhenDue();
        ASSERT_EQ(database.HeldMarkCount(), 0u);
        Picks(database, 500);
        now += kSecond;
        disk.Fresh();
        // Saves before spent the bucket, its refills up to now included.
        WriteGate& gate = database.Gate();
        if (c.save != Save::FromAFullBucket) {
            gate.ChargePages((MarkWriteBucket::kMostBytes + MarkWriteBucket::kBytesPerSecond) / gate.PageWriteBytes() +
                             1);
        }
        if (c.save == Save::AtTheEndWithTheBucketSpent) {
            for (int frame = 0; frame < 60; ++frame) database.SaveHeldMarksWhenDue();
            ASSERT_EQ(database.HeldMarkCount(), 500u);
            EXPECT_TRUE(database.SaveHeldMarks());
        } else {
            for (int frame = 0; frame < 60 * 60 && database.HeldMarkCount() > 0; ++frame, now += kSecond / 60) {
                const size_t held = database.HeldMarkCount();
                database.SaveHeldMarksWhenDue();
                const size_t written = held - database.HeldMarkCount();
                if (written > 0 && held > 1) {
                    EXPECT_GT(written, 1u) << "at frame " << frame;
                }
            }
        }
        EXPECT_EQ(database.HeldMarkCount(), 0u);
        EXPECT_EQ(QueryText(database.GetConnection(), "SELECT sum(arc_selections) FROM archive;"), "501");
        EXPECT_EQ(database.UnsavedSelectionsLine({}), "");
        EXPECT_GT(disk.Log(), 2 * WriteGate::kMostWalBytes);
        EXPECT_LE(disk.LargestLog(), WriteGate::kMostWalBytes);
    }
}

// While marks wait for their save, a pick reads on from the first file not held: it
// costs the same with ten files held or hundreds. And the order stays true as saves
// write some of the held marks and not others: each file once a round.
TEST_F(ArchiveSelectionTest, APickCostsTheSameHoweverManyFilesAreHeld)
{
    constexpr int kFiles = 400;
    BuildArchive(NumberedFiles(kFiles));
    m_database.SetCheckClock([] { return std::chrono::steady_clock::time_point(); });
    int64_t instructions = 0;
    CountInstructions(m_database.GetConnection(), instructions);
    std::vector<std::string> names;
    std::vector<int64_t> costs;
    // No time passes: the first pick's mark is written by the second, the rest held.
    for (int pick = 0; pick < kFiles; ++pick) {
        instructions = 0;
        names.push_back(Picks(1).front());
        costs.push_back(instructions);
    }
    ASSERT_EQ(m_database.HeldMarkCount(), static_cast<size_t>(kFiles - 1));
    EXPECT_LT(costs[kFiles - 10], 2 * costs[10]) << costs[10] << " instructions with 10 files held";
    // Frames of 50 picks, the saves written as they come due.
    for (int frame = 0; frame < 60; ++frame) {
        for (const std::string& name : Picks(50)) names.push_back(name);
        m_now += kSecond / 20;
        m_database.SaveHeldMarksWhenDue();
    }
    for (size_t round = 0; round + kFiles <= names.size(); round += kFiles) {
        const std::set<std::string> files(names.begin() + round, names.begin() + round + kFiles);
        EXPECT_EQ(files.size(), static_cast<size_t>(kFiles)) << "in the round from pick " << round;
    }
    sqlite3_progress_handler(m_database.GetConnection().Handle(), 0, nullptr, nullptr);
}

// A mark is written to the row of the file it was picked from whatever that row's key
// now, adding to the selections it holds (another saver's picks too); a row that another
// program deleted, or replaced with one of its own under the same number, keeps what it
// holds, and the pick's selection goes with the file, counted as not saved and why. The
// other marks are written.
struct RowChange {
    const char* name;
    const char* change;
    // The row after the save, as "name selections key", its key the mark's ("dealt"), or
    // as before the save ("as it was").
    const char* rowAfter;
    int unsaved;
    friend void PrintTo(const RowChange& change, std::ostream* out) { *out << change.name; }
};

class ArchiveRowChangedTest : public ArchiveSelectionTest, public ::testing::WithParamInterface<RowChange> {};

TEST_P(ArchiveRowChangedTest, AMarkGoesToItsFilesRowAlone)
{
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    const std::string row = Query("SELECT arc_id FROM archive WHERE arc_name LIKE '%b.z80';");
    // The second pick writes the first's mark: those of b and c are held.
    Picks(3);
    ASSERT_EQ(m_database.HeldMarkCount(), 2u);
    Connection other;
    ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
    std::string change = GetParam().change;
    for (size_t at = change.find("?1"); at != std::string::npos; at = change.find("?1")) change.replace(at, 2, row);
    ASSERT_EQ(ExecInTransaction(other, change.c_str()), SQLITE_OK);
    const std::string rowSql = "SELECT replace(arc_name, '" + Name("") + "', '') || ' ' || arc_selections || ' ' || "
                               "CASE WHEN typeof(arc_sortval)='integer' AND arc_sortval<>99 THEN 'dealt' ELSE arc_sortval "
                               "END FROM archive WHERE arc_id=" + row + ";";
    const std::string rowBefore = QueryText(other, rowSql);

    EXPECT_TRUE(m_database.SaveHeldMarks());
    const std::string rowAfter = GetParam().rowAfter;
    EXPECT_EQ(QueryText(other, rowSql), rowAfter == "as it was" ? rowBefore : rowAfter);
    EXPECT_EQ(QueryText(other, "SELECT group_concat(arc_selections) FROM archive WHERE arc_id<>" + row + ";"), "1,1");
    EXPECT_EQ(m_database.UnsavedSelections(), GetParam().unsaved);
    if (GetParam().unsaved != 0) {
        EXPECT_EQ(m_database.UnsavedSelectionsLine({}), "[QRB3] 1 selection of this run was not saved (another "
                                                        "program took their files out of the archive)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ArchiveRowChangedTest,
    ::testing::Values(
        RowChange{"Deleted", "DELETE FROM archive WHERE arc_id=?1;", "as it was", 1},
        RowChange{"Replaced",
                  "DELETE FROM archive WHERE arc_id=?1; INSERT INTO archive(arc_id, arc_set, arc_name, "
                  "arc_date_added, arc_selections, arc_selected, arc_omit, arc_date_last_selected, arc_sortval) "
                  "VALUES(?1, 0, '/other/x.z80', 'then', 7, 0, 0, 'never', 99);",
                  "as it was", 1},
        RowChange{"Rekeyed", "UPDATE archive SET arc_sortval=99 WHERE arc_id=?1;", "b.z80 1 dealt", 0},
        RowChange{"KeyText", "UPDATE archive SET arc_sortval='key' WHERE arc_id=?1;", "b.z80 1 dealt", 0},
        RowChange{"PickedElsewhere", "UPDATE archive SET arc_selections=arc_selections+2 WHERE arc_id=?1;",
                  "b.z80 3 dealt", 0}),
    [](const ::testing::TestParamInfo<RowChange>& info) { return info.param.name; });

// Another program makes a value too long to read in the row of a file whose mark is
// held, as the statement that makes it so: one the picks read, or one a list reads. The
// picks and the list pass over the row, the order goes through the file's held place to
// the next round without it, and the held selection is told as one whose row was too
// long, not as one whose file was taken out.
struct LongHeldValue {
    const char* name;
    const char* change;
    // The files a list then gives.
    size_t listed;
    friend void PrintTo(const LongHeldValue& value, std::ostream* out) { *out << value.name; }
};

class ArchiveHeldRowMadeLongTest : public ArchiveSelectionTest, public ::testing::WithParamInterface<LongHeldValue> {};

TEST_P(ArchiveHeldRowMadeLongTest, ItsSelectionIsToldAsTooLong)
{
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    // The second pick writes the first's mark: those of b and c are held.
    Picks(3);
    ASSERT_EQ(m_database.HeldMarkCount(), 2u);
    Connection other;
    ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
    ASSERT_EQ(ExecInTransaction(other, GetParam().change), SQLITE_OK);
    std::vector<ArchiveEntry> listed;
    EXPECT_EQ(m_database.ListFiles(listed, 0), GetParam().listed);
    const std::vector<std::string> picks = Picks(3);
    EXPECT_EQ(std::set<std::string>(picks.begin(), picks.begin() + 2),
              (std::set<std::string>{Name("a.z80"), Name("c.z80")}));
    EXPECT_NE(picks.back(), Name("b.z80"));
    EXPECT_TRUE(m_database.SaveHeldMarks());
    EXPECT_EQ(m_database.UnsavedSelectionsLine({}),
              "[QRB3] 1 selection of this run was not saved (their rows were longer than " +
                  std::to_string(Database::kLongestValue) + " bytes or took more than " +
                  std::to_string(Database::kMarkSliceTime.count()) + " ms of processor time each to write)");
}

// Text, so that the column's integer affinity keeps it as it is.
INSTANTIATE_TEST_SUITE_P(
    Changes, ArchiveHeldRowMadeLongTest,
    ::testing::Values(LongHeldValue{"Key",
                                    "UPDATE archive SET arc_sortval='x' || hex(zeroblob(600000)) WHERE arc_name LIKE "
                                    "'%b.z80';",
                                    3},
                      LongHeldValue{"DateAdded",
                                    "UPDATE archive SET arc_date_added='x' || hex(zeroblob(600000)) WHERE arc_name "
                                    "LIKE '%b.z80';",
                                    2}),
    [](const ::testing::TestParamInfo<LongHeldValue>& info) { return info.param.name; });

// The selections not saved are told by cause, how many each left: here one whose file
// another program took out, and one held while another program holds the file, which the
// end's own cause does not hide.
TEST_F(ArchiveSelectionTest, SelectionsNotSavedAreToldByCause)
{
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    m_database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
    // The second pick writes the first's mark: those of b and c are held.
    Picks(3);
    Connection other;
    ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
    ASSERT_EQ(ExecInTransaction(other, "DELETE FROM archive WHERE arc_name LIKE '%b.z80';"), SQLITE_OK);
    EXPECT_TRUE(m_database.SaveHeldMarks());
    Picks(1);
    {
        const lumo::test::OtherProgramsWrite lock(m_temp / "LumoScrive.sqlite", "SELECT 1;");
        ASSERT_TRUE(lock.Held());
        EXPECT_FALSE(m_database.SaveHeldMarks());
    }
    EXPECT_EQ(m_database.UnsavedSelections(), 2);
    EXPECT_EQ(m_database.WhySelectionsAreUnsaved(),
              "1: another program held it; 1: another program took their files out of the archive");
    EXPECT_EQ(m_database.UnsavedSelectionsLine("the saver ended"),
              "[QRB3] 2 selections of this run were not saved (1: another program held it; 1: another program took "
              "their files out of the archive)");
}

// Frames of a package that picks a file each tenth of a second, with the owner's save
// after each pick, from the test's clock to `end`: the times of those that tried to write.
std::vector<int64_t> TimesOfWriteAttempts(Database& database, const FailingWrites& disk, int64_t& now, int64_t end,
                                          int& picks)
{
    std::vector<int64_t> attempts;
    for (; now < end; now += kSecond / 10) {
        const int writes = disk.Writes();
        ArchiveEntry entry;
        EXPECT_TRUE(database.SelectNextFile(entry, true));
        ++picks;
        database.SaveHeldMarksWhenDue();
        if (disk.Writes() != writes) attempts.push_back(now);
    }
    return attempts;
}

std::vector<int64_t> Seconds(std::initializer_list<int64_t> seconds)
{
    std::vector<int64_t> times;
    for (const int64_t second : seconds) times.push_back(second * kSecond);
    return times;
}

constexpr char kEndsInACall[] = "a call of an abandoned script still used it as the saver ended";

// A save that fails for a cause other than another program's lock (here the disk refuses
// every write) is tried again a second later, then after twice as long each time up to
// half a minute: the picks and the frames between make no write at all, and go on. Once
// the disk takes writes again, the next attempt writes every selection held, and the
// saves go on once a second; the next failure waits a second again. The end's save tries
// although the saves wait, and its line names the disk's failure, not the end's cause.
TEST_F(ArchiveSelectionTest, AFailingSaveWaitsLongerBeforeEachAttemptUntilItWrites)
{
    FailingWrites& disk = FailingWrites::Fresh();
    m_database.SetVfs(FailingWrites::kName);
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    int picks = 0;
    disk.Fail(true);
    EXPECT_EQ(TimesOfWriteAttempts(m_database, disk, m_now, 120 * kSecond, picks),
              Seconds({0, 1, 3, 7, 15, 31, 61, 91}));
    EXPECT_EQ(Query("SELECT sum(arc_selections) FROM archive;"), "0");
    EXPECT_EQ(m_database.UnsavedSelections(), picks);

    disk.Fail(false);
    EXPECT_EQ(TimesOfWriteAttempts(m_database, disk, m_now, 125 * kSecond, picks), Seconds({121, 122, 123, 124}));
    EXPECT_TRUE(m_database.SaveHeldMarks());
    EXPECT_EQ(Query("SELECT sum(arc_selections) FROM archive;"), std::to_string(picks));
    EXPECT_EQ(m_database.UnsavedSelections(), 0);

    disk.Fail(true);
    EXPECT_EQ(TimesOfWriteAttempts(m_database, disk, m_now, 129 * kSecond, picks), Seconds({126, 127}));
    const int writes = disk.Writes();
    EXPECT_FALSE(m_database.SaveHeldMarks());
    EXPECT_GT(disk.Writes(), writes);
    EXPECT_EQ(m_database.UnsavedSelectionsLine(kEndsInACall),
              "[QRB3] " + std::to_string(m_database.UnsavedSelections()) +
                  " selections of this run were not saved (SQLite: disk I/O error)");
    disk.Fail(false);
}

// What keeps held selections from the file before a save writes again, if anything: the
// reader stands for another program's read that holds a write-ahead log of the gate's
// bound, where the writes wait.
enum class Keeper { Nothing, Lock, RefusedWrites, FullDisk, Reader };

struct HeldSelectionsCause {
    const char* name;
    Keeper keeper;
    // The saves caught up after it, with no selection held, before three more picks.
    bool caughtUp;
    // What the end says of the keeper; empty where the saves' pace alone kept them.
    const char* kept;
    friend void PrintTo(const HeldSelectionsCause& cause, std::ostream* out) { *out << cause.name; }
};

class HeldSelectionsCauseTest : public ArchiveSelectionTest,
                                public ::testing::WithParamInterface<HeldSelectionsCause> {};

// Each slice of a save writes one row here, as if each row took a slice's time: three
// selections are held when something keeps them from the file, and once it passed the
// save that comes writes one of them. The end's line names what kept the two left, and
// the saves' pace that kept them once it passed; the pace alone when the saves caught up
// since. While the keeper lasts, the end names it alone.
TEST_P(HeldSelectionsCauseTest, TheEndNamesWhatKeptTheSelectionsHeld)
{
    const HeldSelectionsCause& c = GetParam();
    FailingWrites& disk = FailingWrites::Fresh();
    m_database.SetVfs(FailingWrites::kName);
    BuildArchive({"a.z80", "b.z80", "c.z80", "d.z80", "e.z80", "f.z80", "g.z80"});
    m_database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
    m_database.SetCheckClock([looks = m_looks] {
        return std::chrono::steady_clock::time_point(Database::kMarkSliceStart * ++*looks);
    });
    // The second pick writes the first's mark.
    Picks(4);
    ASSERT_EQ(m_database.HeldMarkCount(), 3u);
    m_now += 2 * kSecond;
    if (c.keeper != Keeper::Nothing) {
        std::optional<lumo::test::OtherProgramsWrite> lock;
        std::optional<lumo::test::OtherProgramsRead> reader;
        if (c.keeper == Keeper::Lock) lock.emplace(m_temp / "LumoScrive.sqlite", "SELECT 1;");
        if (c.keeper == Keeper::Reader) {
            reader.emplace(m_temp / "LumoScrive.sqlite");
            m_database.Gate().LogHeldBehindAReader(WriteGate::kMostWalBytesBehindAReader);
        }
        if (c.keeper == Keeper::RefusedWrites) disk.Fail(true);
        if (c.keeper == Keeper::FullDisk) disk.Fail(true, SQLITE_FULL);
        m_database.SaveHeldMarksWhenDue();
        disk.Fail(false);
        ASSERT_EQ(m_database.HeldMarkCount(), 3u);
    }
    if (c.caughtUp) {
        ASSERT_TRUE(m_database.SaveHeldMarks());
        Picks(3);
    }
    const std::string kept = c.kept;
    if (!kept.empty()) {
        EXPECT_EQ(m_database.HeldForAFullDisk(), c.keeper == Keeper::FullDisk);
        EXPECT_EQ(m_database.UnsavedSelectionsLine({}), "[QRB3] 3 selections of this run were not saved (" + kept + ")");
    }
    // Past the longest wait after a failed save.
    m_now += 60 * kSecond;
    m_database.SaveHeldMarksWhenDue();
    ASSERT_EQ(m_database.HeldMarkCount(), 2u);
    EXPECT_FALSE(m_database.HeldForAFullDisk());
    const std::string pace = "they came faster than the program writes them to it, 2 MB a second after the first 30 MB";
    EXPECT_EQ(m_database.UnsavedSelectionsLine({}),
              "[QRB3] 2 selections of this run were not saved (" + (kept.empty() ? "" : kept + "; once that passed, ") +
                  pace + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Keepers, HeldSelectionsCauseTest,
    ::testing::Values(HeldSelectionsCause{"Nothing", Keeper::Nothing, false, ""},
                      HeldSelectionsCause{"Lock", Keeper::Lock, false, "another program held it"},
                      HeldSelectionsCause{"RefusedWrites", Keeper::RefusedWrites, false, "SQLite: disk I/O error"},
                      HeldSelectionsCause{"FullDisk", Keeper::FullDisk, false, "SQLite: database or disk is full"},
                      HeldSelectionsCause{"Reader", Keeper::Reader, false,
                                          "another program's read held its write-ahead log at 32 MB, where this "
                                          "program's writes wait"},
                      HeldSelectionsCause{"FullDiskThenCaughtUp", Keeper::FullDisk, true, ""}),
    [](const ::testing::TestParamInfo<HeldSelectionsCause>& info) { return info.param.name; });

// The deal of keys another program put out of rounds writes the same file as the saves,
// and waits as they do once the disk refused its write: no pick between two attempts
// writes, and the picks go on. Once the disk takes writes again, the deal and the saves
// both write at the next attempt.
TEST_F(ArchiveSelectionTest, AFailingDealWaitsAsTheSavesDo)
{
    FailingWrites& disk = FailingWrites::Fresh();
    m_database.SetVfs(FailingWrites::kName);
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    Connection other;
    ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
    ASSERT_EQ(ExecInTransaction(other, "UPDATE archive SET arc_sortval=NULL;"), SQLITE_OK);
    int picks = 0;
    disk.Fail(true);
    EXPECT_EQ(TimesOfWriteAttempts(m_database, disk, m_now, 20 * kSecond, picks), Seconds({0, 1, 3, 7, 15}));
    EXPECT_FALSE(KeysInRounds(m_database.GetConnection()));

    disk.Fail(false);
    EXPECT_EQ(TimesOfWriteAttempts(m_database, disk, m_now, 32 * kSecond, picks), Seconds({31}));
    EXPECT_TRUE(KeysInRounds(m_database.GetConnection()));
    EXPECT_EQ(Query("SELECT count(*) FROM archive WHERE arc_sortval IS NULL;"), "0");
    EXPECT_TRUE(m_database.SaveHeldMarks());
    EXPECT_EQ(Query("SELECT sum(arc_selections) FROM archive;"), std::to_string(picks));
}

// What kept a save of the held selections from the file before the end.
enum class SaveMeets { RefusedWrite, Lock, Nothing };

struct FirstCauseCase {
    const char* name;
    std::vector<SaveMeets> saves;
    const char* why;
};

void PrintTo(const FirstCauseCase& test, std::ostream* out) { *out << test.name; }

class FirstCauseTest : public ArchiveSelectionTest, public ::testing::WithParamInterface<FirstCauseCase> {};

// The selections held at the end are told by what first kept them from the file since
// a save last wrote, whatever came after it (a lock, which only delays them, gives way to
// a refused write); the end's own cause only when nothing did.
TEST_P(FirstCauseTest, TheEndsLineNamesIt)
{
    FailingWrites& disk = FailingWrites::Fresh();
    m_database.SetVfs(FailingWrites::kName);
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    m_database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
    // Each save comes once any wait after the last one has passed.
    for (const SaveMeets save : GetParam().saves) {
        std::optional<lumo::test::OtherProgramsWrite> lock;
        if (save == SaveMeets::Lock) {
            lock.emplace(m_temp / "LumoScrive.sqlite", "SELECT 1;");
            ASSERT_TRUE(lock->Held());
        }
        disk.Fail(save == SaveMeets::RefusedWrite);
        Picks(1);
        m_now += WriteRetryPace::kLongestWait.count();
        m_database.SaveHeldMarksWhenDue();
        disk.Fail(false);
    }
    Picks(1);
    EXPECT_EQ(m_database.WhySelectionsAreUnsaved(kEndsInACall), GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FirstCauseTest,
    ::testing::Values(FirstCauseCase{"None", {}, kEndsInACall},
                      FirstCauseCase{"ARefusedWrite", {SaveMeets::RefusedWrite}, "SQLite: disk I/O error"},
                      FirstCauseCase{"ALockThenARefusedWrite",
                                     {SaveMeets::Lock, SaveMeets::RefusedWrite},
                                     "SQLite: disk I/O error"},
                      FirstCauseCase{"ARefusedWriteThenASave",
                                     {SaveMeets::RefusedWrite, SaveMeets::Nothing},
                                     kEndsInACall}),
    [](const ::testing::TestParamInfo<FirstCauseCase>& info) { return info.param.name; });

// SQLite's Windows layer tries a refused write again within its call, 1.4 s by default:
// the saver asks, before the start's first write, whatever the file it opens, for retries
// whose waits stand a call no longer than a slice of the save takes before it begins no
// further row; the settings dialog keeps SQLite's. Asked once the file is open, it holds
// from the connection's next call. Elsewhere the file's layer only hears it.
TEST_F(ArchiveSelectionTest, ARefusedWriteIsTriedAgainWithinASlicesStartFromTheFirstWrite)
{
    enum class Before { NoFile, ProgramsFile, NoDatabase };
    struct Case {
        const char* name;
        Before before;
        bool saver;
        bool askedOnceOpen = false;
    };
    const Case cases[] = {
        {"a new file", Before::NoFile, true},
        {"a file of the program's", Before::ProgramsFile, true},
        {"the settings dialog", Before::NoFile, false},
        {"asked once the file is open", Before::NoFile, true, true},
        // Last: the note of the move tells the next open of it.
        {"a fresh file in place of one set aside", Before::NoDatabase, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveDatabaseFiles();
        if (c.before == Before::ProgramsFile) {
            Database before;
            OpenDatabase(before);
        } else if (c.before == Before::NoDatabase) {
            std::ofstream(m_temp / "LumoScrive.sqlite", std::ios::binary) << "not a database";
        }
        FailingWrites& disk = FailingWrites::Fresh();
        Database database;
        database.SetVfs(FailingWrites::kName);
        if (c.saver && !c.askedOnceOpen) database.RetryRefusedIoBriefly();
        OpenDatabase(database);
        ASSERT_TRUE(database.IsOpen());
        const int writesAtTheAsk = c.askedOnceOpen ? disk.Writes() : 0;
        if (c.askedOnceOpen) database.RetryRefusedIoBriefly();
        ASSERT_FALSE(database.IsReadOnly());
        EXPECT_EQ(database.SetAsideNotice().empty(), c.before != Before::NoDatabase);
        // A write after the start's, which a file of the program's may not need.
        ASSERT_EQ(ExecInTransaction(database.GetConnection(), "INSERT INTO log VALUES(0, 'now', 'written');"),
                  SQLITE_OK);
        EXPECT_GT(disk.Writes(), 0);
        if (!c.saver) {
            EXPECT_EQ(disk.WritesBeforeRefusedRetries(), -1);
            continue;
        }
        EXPECT_EQ(disk.WritesBeforeRefusedRetries(), writesAtTheAsk);
        const auto [retries, delay] = disk.RefusedRetries();
        ASSERT_GT(retries, 0);
        ASSERT_GT(delay, 0);
        // The layer waits the delay times the number of the try before each.
        EXPECT_LE(std::chrono::milliseconds(delay * retries * (retries + 1) / 2), Database::kMarkSliceStart);
    }
}

// Another program's column of 1 MB values with three indexes over it makes each row's
// write some 4 MB: the save goes a row a slice, each slice within its share of the
// bucket and on the saver's bounded thread without ending the file's use, until every
// mark is written.
TEST_F(ArchiveSelectionTest, ASaveOverLongRowsGoesInSlicesUntilAllIsWritten)
{
    constexpr int kFiles = 6;
    BuildArchiveOfLongRows(kFiles);
    Picks(kFiles);
    Connection& connection = m_database.GetConnection();
    int slices = 0;
    for (int frame = 0; frame < 60 * 30 && m_database.HeldMarkCount() > 0; ++frame, m_now += kSecond / 60) {
        const size_t held = m_database.HeldMarkCount();
        const int64_t before = BytesWritten(connection);
        const int64_t looksBefore = *m_looks;
        m_database.SaveHeldMarksWhenDue();
        if (m_database.HeldMarkCount() == held) continue;
        ++slices;
        EXPECT_EQ(held - m_database.HeldMarkCount(), 1u);
        EXPECT_LE(BytesWritten(connection) - before, WriteGate::kSliceBytes + 2 * 5'000'000);
        EXPECT_LE(*m_looks - looksBefore, Database::kMarkSliceTime.count());
    }
    EXPECT_FALSE(m_database.ArchiveGone()) << m_database.WhyUseEnded();
    // The first pick's mark was written by the second pick.
    EXPECT_EQ(slices, kFiles - 1);
    EXPECT_EQ(m_database.HeldMarkCount(), 0u);
    EXPECT_EQ(Query("SELECT sum(arc_selections) FROM archive;"), std::to_string(kFiles));
}

// A row whose write alone takes more than a slice's allowance is not written: its
// selections are counted as not saved, the file's use goes on, the other marks are
// written, and the order passes over the row, whose file would otherwise come again in
// its round, naming it once.
TEST_F(ArchiveSelectionTest, ARowTooCostlyForASliceIsPassedOverAndCounted)
{
    BuildArchiveOfLongRows(3);
    // The second pick writes the first's mark.
    const std::vector<std::string> first = Picks(3);
    ASSERT_EQ(m_database.HeldMarkCount(), 2u);
    // Each look at the processor's clock now finds a second gone.
    m_database.SetCheckClock(
        [looks = m_looks] { return std::chrono::steady_clock::time_point(std::chrono::seconds(++*looks)); });
    m_now += kSecond;
    for (size_t frame = 0; frame < 2; ++frame) {
        m_database.SaveHeldMarksWhenDue();
        EXPECT_EQ(m_database.HeldMarkCount(), 1 - frame);
    }
    EXPECT_FALSE(m_database.ArchiveGone()) << m_database.WhyUseEnded();
    EXPECT_EQ(m_database.UnsavedSelections(), 2);
    EXPECT_EQ(Query("SELECT sum(arc_selections) FROM archive;"), "1");
    EXPECT_EQ(m_database.WhySelectionsAreUnsaved(),
              "their rows were longer than " + std::to_string(Database::kLongestValue) + " bytes or took more than " +
                  std::to_string(Database::kMarkSliceTime.count()) + " ms of processor time each to write");
    EXPECT_EQ(Picks(3), std::vector<std::string>(3, first.front()));
    size_t passedOver = 0;
    for (const std::string& line : m_log.Texts()) {
        passedOver += line.find("ms of processor time to write") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(passedOver, 2u);
}

// A deal of keys after the build draws from the bucket the marks' saves draw from: here
// the deal of keys another program set to NULL, over rows whose writes cost megabytes
// (another tool's column of 1 MB values and an index over it), goes in slices that keep
// within the bucket and leave the pick's mark its save within the second. Counted as the
// system counts them, the file's and its log's bytes keep within the bucket's bound.
TEST_F(ArchiveSelectionTest, ADealAfterTheBuildDrawsFromTheMarksBucket)
{
    constexpr int kFiles = 16;
    std::vector<std::string> names;
    for (int file = 0; file < kFiles; ++file) names.push_back(std::to_string(10000 + file) + ".z80");
    BuildArchive(names);
    m_database.Close();
    Connection other;
    ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
    ASSERT_EQ(ExecInTransaction(other, "ALTER TABLE archive ADD COLUMN other_tool BLOB; UPDATE archive SET "
                                       "other_tool=randomblob(1000000); CREATE INDEX other_1 ON archive(other_tool, "
                                       "arc_sortval);"),
              SQLITE_OK);
    GetSettings().ArchiveRescanBeforeUse = false;
    lumo::test::WrittenBytes& disk = lumo::test::WrittenBytes::Fresh();
    const lumo::test::WrittenBytes::ScopedDefault counted(disk);
    OpenDatabase(m_database);
    m_database.SetMarkClock([this] { return m_now; });
    m_database.EnsureArchiveReady();
    ASSERT_EQ(ExecInTransaction(other, "UPDATE archive SET arc_sortval=NULL;"), SQLITE_OK);

    const auto keysLeft = [this] { return Query("SELECT count(*) FROM archive WHERE arc_sortval IS NULL;"); };
    const int64_t before = BytesWritten(m_database.GetConnection());
    const int64_t diskBefore = disk.DatabaseAndLog();
    lumo::test::WriteBoundExcess excess;
    const int64_t start = m_now;
    const auto noteDisk = [&] { excess.Note(m_now - start, disk.DatabaseAndLog() - diskBefore); };
    Picks(1);
    noteDisk();
    // The deal writes what the bucket holds, less a slice it leaves to the marks' saves.
    EXPECT_LE(BytesWritten(m_database.GetConnection()) - before, MarkWriteBucket::kMostBytes);
    EXPECT_NE(keysLeft(), "0");
    // The pick's mark is written within its second, while the deal goes on at the picks
    // (unmarked here) as the bucket refills, until every key is dealt.
    m_now += kSecond;
    m_database.SaveHeldMarksWhenDue();
    noteDisk();
    EXPECT_EQ(m_database.HeldMarkCount(), 0u);
    for (int second = 0; second < 2 * kFiles * 4 && !KeysInRounds(m_database.GetConnection()); ++second) {
        m_now += kSecond;
        const int64_t was = BytesWritten(m_database.GetConnection());
        ArchiveEntry entry;
        EXPECT_TRUE(m_database.SelectNextFile(entry, false));
        EXPECT_LE(BytesWritten(m_database.GetConnection()) - was, MarkWriteBucket::kMostBytes);
        noteDisk();
    }
    EXPECT_EQ(excess.Most(), 0);
    EXPECT_EQ(keysLeft(), "0");
    EXPECT_TRUE(KeysInRounds(m_database.GetConnection()));
}

// A row whose values are each shorter than the longest value the program reads, but
// whose whole is longer, cannot be written on the saver's bounded thread: its mark is
// dropped and counted, the file's use goes on, and the other marks are written.
TEST_F(ArchiveSelectionTest, ARowTooLongToWriteIsPassedOverAndCounted)
{
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    m_database.Close();
    {
        Connection other;
        ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
        ASSERT_EQ(ExecInTransaction(other, "ALTER TABLE archive ADD COLUMN one BLOB; ALTER TABLE archive ADD COLUMN "
                                           "two BLOB; UPDATE archive SET one=zeroblob(600000), two=zeroblob(600000) "
                                           "WHERE arc_name LIKE '%b.z80';"),
                  SQLITE_OK);
    }
    GetSettings().ArchiveRescanBeforeUse = false;
    OpenDatabase(m_database);
    m_database.SetMarkClock([this] { return m_now; });
    m_database.EnsureArchiveReady();
    m_database.BoundThisThreadsStatements();
    // The second pick writes the first's mark.
    EXPECT_EQ(Picks(3), (std::vector<std::string>{Name("a.z80"), Name("b.z80"), Name("c.z80")}));
    m_now += kSecond;
    for (int frame = 0; frame < 3; ++frame) m_database.SaveHeldMarksWhenDue();
    EXPECT_FALSE(m_database.ArchiveGone()) << m_database.WhyUseEnded();
    EXPECT_EQ(m_database.HeldMarkCount(), 0u);
    EXPECT_EQ(m_database.UnsavedSelections(), 1);
    EXPECT_EQ(Query("SELECT group_concat(arc_selections, ' ') FROM (SELECT arc_selections FROM archive ORDER BY "
                    "arc_name);"),
              "1 0 1");
}

// A new round costs the pick that meets it what any pick costs, however large the set:
// here the last two files of a round of 100,000, and the first of the next.
TEST_F(ArchiveSelectionTest, ANewRoundCostsAPick)
{
    GetSettings().ArchiveRescanBeforeUse = false;
    OpenDatabase(m_database);
    m_database.SetMarkClock([this] { return m_now; });
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<99999) INSERT INTO archive(arc_set, "
        "arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, arc_date_last_selected, arc_sortval) "
        "SELECT 0, printf('/games/%06d.z80', i), datetime('now'), 1, 0, 0, '', ((CASE WHEN i<2 THEN " +
        std::to_string(kFirstRound) + " ELSE " + std::to_string(kFirstRound + 1) + " END) << 32) + i FROM n;";
    ASSERT_EQ(ExecInTransaction(m_database.GetConnection(), rows.c_str()), SQLITE_OK);
    ASSERT_EQ(m_database.AvailableFiles(), 0);
    m_database.EnsureArchiveReady();
    ASSERT_EQ(m_database.AvailableFiles(), 100000);
    ASSERT_TRUE(m_database.SaveHeldMarks());

    // Every instruction SQLite runs for a pick is counted, whichever statement runs it.
    int64_t instructions = 0;
    CountInstructions(m_database.GetConnection(), instructions);
    std::vector<int64_t> steps;
    std::vector<std::string> names;
    for (int pick = 0; pick < 4; ++pick) {
        const int64_t before = instructions;
        ArchiveEntry entry;
        ASSERT_TRUE(m_database.SelectNextFile(entry, true));
        steps.push_back(instructions - before);
        names.push_back(entry.name);
    }
    sqlite3_progress_handler(m_database.GetConnection().Handle(), 0, nullptr, nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"/games/000000.z80", "/games/000001.z80", "/games/000002.z80",
                                               "/games/000003.z80"}));
    EXPECT_LE(steps[2], 2 * steps[0]) << steps[0] << " " << steps[2];
    EXPECT_LE(steps[3], 2 * steps[0]) << steps[0] << " " << steps[3];
    // Each file picked is dealt into the round after the one it was picked in.
    m_database.Close();
    Connection other;
    ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
    const std::string second = std::to_string(kFirstRound + 1);
    const std::string third = std::to_string(kFirstRound + 2);
    EXPECT_EQ(QueryText(other, "SELECT group_concat(arc_sortval >> 32, ' ') FROM (SELECT arc_sortval FROM archive "
                               "WHERE arc_selections=2 ORDER BY arc_name);"),
              second + " " + second + " " + third + " " + third);
    EXPECT_EQ(QueryText(other, "SELECT count(*) FROM archive WHERE arc_sortval >> 32 = " + second + ";"), "99998");
}

// A file an earlier release used: its keys random over the whole range and the files it
// picked in its cycle marked. Its cycle goes on in rounds: the files it did not pick yet
// come first, then every file once a round.
TEST_F(ArchiveSelectionTest, AnEarlierReleasesCycleGoesOnInRounds)
{
    BuildArchive({"a.z80", "b.z80", "c.z80", "d.z80"});
    m_database.Close();
    {
        Connection earlier;
        ASSERT_TRUE(earlier.Open((m_temp / "LumoScrive.sqlite").string()));
        ASSERT_EQ(ExecInTransaction(earlier, "UPDATE archive SET arc_sortval=random(), arc_selected=(arc_name LIKE "
                                             "'%a.z80' OR arc_name LIKE '%c.z80');"),
                  SQLITE_OK);
    }
    Database later;
    OpenDatabase(later);
    std::vector<std::string> first = Picks(later, 2);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{Name("b.z80"), Name("d.z80")}));
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> next = Picks(later, 4);
        std::sort(next.begin(), next.end());
        EXPECT_EQ(next, (std::vector<std::string>{Name("a.z80"), Name("b.z80"), Name("c.z80"), Name("d.z80")}));
    }
    EXPECT_EQ(QueryText(later.GetConnection(), "SELECT sum(arc_selected) FROM archive;"), "0");
}

TEST_F(ArchiveSelectionTest, EmptyArchiveOffersNothing)
{
    UseBaseFolder();
    OpenDatabase(m_database);
    ArchiveEntry entry;
    entry.name = "left over";
    EXPECT_FALSE(m_database.SelectNextFile(entry, true));
    EXPECT_EQ(entry.name, "");
    EXPECT_FALSE(m_database.SelectFileByIndex(entry, 0, true));
    std::vector<ArchiveEntry> list;
    EXPECT_EQ(m_database.ListFiles(list, 0), 0u);
}

TEST_F(ArchiveSelectionTest, SelectionByIndex)
{
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    ArchiveEntry entry;
    EXPECT_FALSE(m_database.SelectFileByIndex(entry, 3, true));
    EXPECT_FALSE(m_database.SelectFileByIndex(entry, static_cast<size_t>(-1), true));

    std::set<std::string> seen;
    for (size_t index = 0; index < 3; ++index) {
        ASSERT_TRUE(m_database.SelectFileByIndex(entry, index, false));
        EXPECT_EQ(entry.selections, 0);
        seen.insert(entry.name);
    }
    EXPECT_EQ(seen.size(), 3u);

    ASSERT_TRUE(m_database.SelectFileByIndex(entry, 1, true));
    EXPECT_EQ(entry.selections, 1);
    EXPECT_EQ(entry.dateLastSelected.size(), 19u);
    const std::string picked = entry.name;
    ASSERT_TRUE(m_database.SelectFileByIndex(entry, 1, true));
    EXPECT_EQ(entry.name, picked);
    EXPECT_EQ(entry.selections, 2);
}

TEST_F(ArchiveSelectionTest, ListingHonoursTheLimitAndFillsEveryField)
{
    BuildArchive({"a.z80", "b.z80", "c.z80"});
    struct Case {
        size_t maxCount;
        size_t expected;
    };
    for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{2, 2}, Case{5, 3}}) {
        SCOPED_TRACE(c.maxCount);
        std::vector<ArchiveEntry> list(1); // entries are appended after what is there
        EXPECT_EQ(m_database.ListFiles(list, c.maxCount), c.expected);
        ASSERT_EQ(list.size(), c.expected + 1);
        EXPECT_EQ(list[1].dateAdded.size(), 19u);
        EXPECT_EQ(list[1].dateLastSelected, "");
    }
}

TEST_F(ArchiveSelectionTest, FindFiles)
{
    BuildArchive({"Manic Miner.z80", "Jet Set Willy.TAP", "Knight Lore.sna", "Manic Miner 2.tzx", "Lunar Jetman.SNA",
                  "Manic_Mole.z80", "percent%.z80"});
    struct Case {
        std::string query;
        size_t maxCount;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> all = {"Jet Set Willy.TAP", "Knight Lore.sna", "Lunar Jetman.SNA",
                                          "Manic Miner 2.tzx", "Manic Miner.z80", "Manic_Mole.z80", "percent%.z80"};
    const Case cases[] = {
        {"", 0, all},
        {"ext:", 0, all},
        {"ext:TAP,z80", 0, {"Jet Set Willy.TAP", "Manic Miner.z80", "Manic_Mole.z80", "percent%.z80"}},
        {"manic", 0, {"Manic Miner 2.tzx", "Manic Miner.z80", "Manic_Mole.z80"}},
        {"manic  miner ext:tzx", 0, {"Manic Miner 2.tzx"}},
        {"  jet   ", 0, {"Jet Set Willy.TAP", "Lunar Jetman.SNA"}},
        {"ext:sna jet", 0, {"Lunar Jetman.SNA"}},
        {"manic", 1, {"*"}},
        {"nothing like it", 0, {}},
        {"'; DROP TABLE archive; --", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<ArchiveEntry> found;
        const size_t count = m_database.FindFiles(found, c.query, c.maxCount);
        EXPECT_EQ(count, found.size());
        std::vector<std::string> names;
        for (const ArchiveEntry& entry : found) {
            EXPECT_EQ(entry.dateAdded.size(), 19u);
            names.push_back(fs::path(entry.name).filename().string());
        }
        std::sort(names.begin(), names.end());
        if (c.expected == std::vector<std::string>{"*"}) {
            EXPECT_EQ(names.size(), 1u);
        } else {
            EXPECT_EQ(names, c.expected);
        }
    }
    EXPECT_EQ(m_database.CountArchiveFiles(), 7);
}

// The extensions of a search are matched where the rows are: only rows that have one
// come back into the program, none for an extension no file has, whatever the pattern.
TEST_F(ArchiveSelectionTest, ASearchByExtensionReadsBackOnlyTheRowsThatHaveOne)
{
    BuildArchive({"Manic Miner.z80", "Jet Set Willy.TAP", "Knight Lore.sna", "Lunar Jetman.SNA", "double.z80.sna"});
    struct Case {
        std::string query;
        size_t rows;
    };
    const Case cases[] = {
        {"ext:qqq", 0}, {"ext:tap", 1}, {"ext:z80", 1}, {"ext:SNA,z80", 4}, {"ext:sna jet", 1}, {"_ ext:qqq", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const lumo::test::StatementCost cost(m_database.GetConnection().Handle(), 0);
        std::vector<ArchiveEntry> found;
        EXPECT_EQ(m_database.FindFiles(found, c.query, 0), c.rows);
        EXPECT_EQ(cost.RowsOf(archivesql::kFindFiles), static_cast<int64_t>(c.rows));
    }
}

TEST_F(ArchiveSelectionTest, CountCoversOnlyThisSetAndDoesNotBuild)
{
    UseBaseFolder();
    MakeFile(m_temp / "main/a.z80");
    GetSettings().ArchiveFolder = WidePath(m_temp / "main");
    OpenDatabase(m_database);
    ExecInTransaction(m_database.GetConnection(), "INSERT INTO archive(arc_set, arc_name) VALUES(1, 'x'), (0, 'y'), (0, 'z');");
    EXPECT_EQ(m_database.CountArchiveFiles(), 2);
    EXPECT_FALSE(m_database.IsArchiveReady());
    m_database.SetArchiveSet(1);
    EXPECT_EQ(m_database.CountArchiveFiles(), 1);
}

TEST(ArchiveQueryTest, SplitsWordsAndExtensions)
{
    struct Case {
        std::string query;
        std::vector<std::string> extensions;
        std::string pattern;
    };
    const Case cases[] = {
        {"", {}, ""},
        {"ext:", {}, ""},
        {"ext:TAP,z80", {".tap", ".z80"}, ""},
        {"ext:,,sna,", {".sna"}, ""},
        {"manic  miner ext:sna", {".sna"}, "manic miner"},
        {"  a  b  ", {}, "a b"},
        {"EXT:tap", {}, "EXT:tap"},
        {"ext:tap x ext:Z80", {".tap", ".z80"}, "x"},
        {"50% off_", {}, "50% off_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> extensions{".keep"};
        std::string pattern;
        ParseArchiveQuery(c.query, extensions, pattern);
        std::vector<std::string> expected{".keep"};
        expected.insert(expected.end(), c.extensions.begin(), c.extensions.end());
        EXPECT_EQ(extensions, expected);
        EXPECT_EQ(pattern, c.pattern);
    }
}

// A name's extension is its text from its last "."; the list is sorted and lower-cased,
// as a search's is, and the name's ASCII letters alone are compared in any case.
TEST(ArchiveQueryTest, ListedExtension)
{
    const std::vector<std::string> listed = {"..z80", ".gz", ".tap", ".z80", ".\xc3\xa9"};
    const std::pair<std::string, bool> cases[] = {
        {"C:\\Games\\Manic.Z80", true},
        {"noextension", false},
        {"a.tar.GZ", true},
        {"a.gz.tar", false},
        {"trailing.", false},
        {"folder.z80/file", false},
        {"x.TaP", true},
        {"x.z8", false},
        {"x.z800", false},
        {"x..z80", true},
        {".z80", true},
        {"x.\xc3\xa9", true},
        {"x.\xc3\x89", false},
        {std::string("nul\0.z80", 8), true},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(HasListedExtension(name, listed), expected) << name;
    EXPECT_FALSE(HasListedExtension("a.z80", {}));
}

} // namespace
