// Rows of the archive that hold a value longer than the program reads: another tool's
// doing, or another program's during the run. The picks, the lists, the searches and the
// rescan pass over them, each named once in the run, and go on with every other file.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ArchiveTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ArchiveEntry.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "support/OtherProgramsWrite.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::ArchiveTest;
using lumo::test::KeysInRounds;
using lumo::test::MakeFile;
using lumo::test::WidePath;

constexpr int kLongBytes = 2 * Database::kLongestValue;

std::string LongRowLine(const std::string& row, const std::string& column)
{
    return "[QRB3] The archive holds in its row " + row + " a value of " + std::to_string(kLongBytes) + " bytes (" +
           column + "), more than the " + std::to_string(Database::kLongestValue) +
           " this program reads: the file is passed over in this run, and its row stays stored as it is";
}

class ArchiveLongRowsTest : public ArchiveTest {
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, 1, nullptr);
        m_main = m_temp / "main";
        GetSettings().ArchiveFolder = WidePath(m_main);
    }

    // A run builds the archive of `files`, dealt in the order given, and ends.
    void StoreArchive(const std::vector<std::string>& files)
    {
        for (const std::string& file : files) MakeFile(m_main / file);
        Database first;
        OpenDatabase(first);
        first.EnsureArchiveReady();
        int key = 1;
        for (const std::string& file : files) {
            const std::string sql = "UPDATE archive SET arc_sortval=" + std::to_string(key++) + " WHERE arc_name='" +
                                    Name(file) + "';";
            lumo::test::ExecInTransaction(first.GetConnection(), sql.c_str());
        }
    }

    // Another program writes the file, as another tool would, while the run may have it
    // open.
    void WriteAsAnotherProgram(const std::string& sql)
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((m_temp / "LumoScrive.sqlite").string().c_str(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 5000);
        EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        sqlite3_close(other);
    }

    // The first column of the first row of `sql`, read by another program.
    std::string ReadAsAnotherProgram(const std::string& sql)
    {
        sqlite3* other = nullptr;
        std::string text;
        if (sqlite3_open((m_temp / "LumoScrive.sqlite").string().c_str(), &other) == SQLITE_OK) {
            sqlite3_exec(
                other, sql.c_str(),
                [](void* out, int, char** values, char**) {
                    *static_cast<std::string*>(out) = values[0] == nullptr ? "" : values[0];
                    return 0;
                },
                &text, nullptr);
        }
        sqlite3_close(other);
        return text;
    }

    std::string RowOf(const std::string& file)
    {
        return ReadAsAnotherProgram("SELECT arc_id FROM archive WHERE arc_name='" + Name(file) + "';");
    }

    // A new run on the file, as the saver's thread runs it, whose marks are due at its
    // first pick and then not again.
    Database& StartRun()
    {
        m_run = std::make_unique<Database>();
        OpenDatabase(*m_run);
        m_run->BoundThisThreadsStatements();
        m_run->SetMarkClock([] { return int64_t{0}; });
        m_log.Clear();
        return *m_run;
    }

    // Puts a value of kLongBytes, one letter that its row picks repeated, into `column`
    // of the row of `file`.
    void MakeLong(const std::string& file, const std::string& column)
    {
        WriteAsAnotherProgram("UPDATE archive SET " + column + "=replace(hex(zeroblob(" +
                              std::to_string(kLongBytes / 2) + ")), '0', char(65 + arc_id % 26)) WHERE arc_name='" +
                              Name(file) + "';");
    }

    std::string Name(const std::string& file) const { return (m_main / file).string(); }

    std::set<std::string> Names(const std::vector<std::string>& files) const
    {
        std::set<std::string> names;
        for (const std::string& file : files) names.insert(Name(file));
        return names;
    }

    // The files of one round of marked picks of `count` files.
    std::set<std::string> PickRound(size_t count)
    {
        std::set<std::string> round;
        for (size_t pick = 0; pick < count; ++pick) {
            ArchiveEntry entry;
            EXPECT_TRUE(m_run->SelectNextFile(entry, true));
            round.insert(entry.name);
        }
        return round;
    }

    std::set<std::string> Listed()
    {
        std::vector<ArchiveEntry> entries;
        m_run->ListFiles(entries, 0);
        std::set<std::string> names;
        for (const ArchiveEntry& entry : entries) names.insert(entry.name);
        EXPECT_EQ(names.size(), entries.size());
        return names;
    }

    std::set<std::string> Found(const std::string& query)
    {
        std::vector<ArchiveEntry> entries;
        m_run->FindFiles(entries, query, 0);
        std::set<std::string> names;
        for (const ArchiveEntry& entry : entries) names.insert(entry.name);
        EXPECT_EQ(names.size(), entries.size());
        return names;
    }

    // Lines of the log that name a row passed over.
    std::vector<std::string> PassedOverLines()
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.Texts()) {
            if (line.find("passed over") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    fs::path m_main;
    std::unique_ptr<Database> m_run;
};

// A value made long: the file of its row, and its column.
struct LongValue {
    const char* file;
    const char* column;
};

// A row whose name another tool made long comes first in the order. The next run, with a
// rescan or without, writable or not, picks every other file once a round from its first
// pick on, lists and finds them, and names the row once; the file stays in use. The
// rescan adds and removes the other files and keeps the row it cannot read (a run that
// may not write its file leaves it out of its copy). Another tool's long column is not
// read: its file is picked, until the save of its mark, which writes the row's every
// value, passes over it.
TEST_F(ArchiveLongRowsTest, ALongRowFirstInTheOrderIsPassedOverOnceARun)
{
    struct Case {
        const char* name;
        bool rescan;
        bool readOnly;
        bool othersColumn;
        std::vector<std::string> first;  // the first round's files
        std::vector<std::string> picked; // each later round's files, listed and found
        int rows;                        // the set's rows after the build
        int added;
        int removed;
    };
    const std::vector<std::string> abce = {"a.z80", "b.z80", "c.z80", "e.z80"};
    const Case cases[] = {
        {"long name, stored rows", false, false, false, {"b.z80", "c.z80", "d.z80"}, {"b.z80", "c.z80", "d.z80"}, 4,
         0, 0},
        // a.z80 is no longer found under its name: it has a row of its own again.
        {"long name, rescan", true, false, false, abce, abce, 5, 2, 1},
        {"long name, stored rows, read only", false, true, false, {"b.z80", "c.z80", "d.z80"},
         {"b.z80", "c.z80", "d.z80"}, 4, 0, 0},
        {"long name, rescan, read only", true, true, false, abce, abce, 4, 2, 1},
        {"another tool's long column, stored rows", false, false, true, {"a.z80", "b.z80", "c.z80", "d.z80"},
         {"b.z80", "c.z80", "d.z80"}, 4, 0, 0},
        {"another tool's long column, rescan", true, false, true, abce, {"b.z80", "c.z80", "e.z80"}, 4, 1, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        StoreArchive({"a.z80", "b.z80", "c.z80", "d.z80"});
        if (test.othersColumn) WriteAsAnotherProgram("ALTER TABLE archive ADD COLUMN other_notes TEXT;");
        const std::string column = test.othersColumn ? "other_notes" : "arc_name";
        const std::string longRow = RowOf("a.z80");
        MakeLong("a.z80", column);
        fs::remove(m_main / "d.z80");
        MakeFile(m_main / "e.z80");
        GetSettings().ArchiveRescanBeforeUse = test.rescan;
        // Another program holds the file open, and its shared memory is not ours to write.
        std::optional<Connection> other;
        if (test.readOnly) {
            other.emplace();
            ASSERT_TRUE(other->Open((m_temp / "LumoScrive.sqlite").string()));
            ASSERT_EQ(other->Exec("BEGIN; SELECT count(*) FROM archive; COMMIT;"), SQLITE_OK);
            ASSERT_EQ(::chmod((m_temp / "LumoScrive.sqlite-shm").c_str(), 0444), 0);
        }
        StartRun();
        EXPECT_EQ(m_run->IsReadOnly(), test.readOnly);

        EXPECT_EQ(PickRound(test.first.size()), Names(test.first));
        for (int round = 1; round < 3; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(PickRound(test.picked.size()), Names(test.picked));
        }
        EXPECT_EQ(Listed(), Names(test.picked));
        EXPECT_EQ(Found(".z80"), Names(test.picked));
        EXPECT_EQ(Found("ext:z80"), Names(test.picked));
        EXPECT_EQ(m_run->AvailableFiles(), test.rows);
        EXPECT_EQ(PassedOverLines(), (std::vector<std::string>{LongRowLine(longRow, column)}));
        EXPECT_EQ(m_run->AddedFiles(), test.added);
        EXPECT_EQ(m_run->RemovedFiles(), test.removed);
        EXPECT_FALSE(m_run->ArchiveGone());

        m_run.reset();
        other.reset();
        RemoveDatabaseFiles();
        fs::remove_all(m_main);
    }
}

// Long values in the program's other columns, which the lists, the searches and the pick
// by position read, in several rows: the first list passes over them all in one more
// pass, and the order from then on. Another set's long row is not read.
TEST_F(ArchiveLongRowsTest, LongValuesOfSeveralRowsArePassedOverByListsAndPicksByPosition)
{
    StoreArchive({"a.z80", "b.z80", "c.z80", "d.z80", "e.z80"});
    MakeLong("b.z80", "arc_date_last_selected");
    MakeLong("d.z80", "arc_date_added");
    WriteAsAnotherProgram("INSERT INTO archive(arc_set, arc_name, arc_sortval) VALUES(1, hex(zeroblob(" +
                          std::to_string(kLongBytes / 2) + ")), 0);");
    StartRun();

    const std::set<std::string> readable = Names({"a.z80", "c.z80", "e.z80"});
    EXPECT_EQ(Listed(), readable);
    EXPECT_EQ(Found("z80"), readable);
    std::set<std::string> byPosition;
    for (size_t index = 0; index < 5; ++index) {
        ArchiveEntry entry;
        if (m_run->SelectFileByIndex(entry, index, false)) byPosition.insert(entry.name);
    }
    EXPECT_EQ(byPosition, readable);
    EXPECT_EQ(PickRound(3), readable);
    const std::vector<std::string> lines = PassedOverLines();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{LongRowLine(RowOf("b.z80"), "arc_date_last_selected"),
                                     LongRowLine(RowOf("d.z80"), "arc_date_added")}));
    EXPECT_EQ(lines.size(), 2u);
}

// Another program makes rows long while the run picks: the next picks pass over them,
// the held pick among them included (its mark is not written), and each is named once.
TEST_F(ArchiveLongRowsTest, RowsMadeLongDuringTheRunArePassedOverFromThen)
{
    StoreArchive({"a.z80", "b.z80", "c.z80", "d.z80", "e.z80"});
    const std::string rowOfA = RowOf("a.z80");
    const std::string rowOfD = RowOf("d.z80");
    StartRun();
    ArchiveEntry entry;
    ASSERT_TRUE(m_run->SelectNextFile(entry, true));
    EXPECT_EQ(entry.name, Name("a.z80"));

    MakeLong("a.z80", "arc_name");
    MakeLong("d.z80", "arc_name");
    EXPECT_EQ(PickRound(2), Names({"b.z80", "c.z80"}));
    // The round ends with e.z80; the next passes over a.z80.
    EXPECT_EQ(PickRound(4), Names({"e.z80", "b.z80", "c.z80"}));
    EXPECT_EQ(Listed(), Names({"b.z80", "c.z80", "e.z80"}));
    // a.z80's row is met as its mark is saved, at the next pick; d.z80's as the round
    // reaches it.
    EXPECT_EQ(PassedOverLines(), (std::vector<std::string>{LongRowLine(rowOfA, "arc_name"),
                                                           LongRowLine(rowOfD, "arc_name")}));
}

// The deal of keys another program left out of rounds writes each of their rows, and
// SQLite reads a row's every value to write it: the deal passes over a long row, another
// tool's long column included, and commits for the others, which an earlier release left
// half picked.
TEST_F(ArchiveLongRowsTest, TheDealOfKeysIntoRoundsPassesOverALongRow)
{
    for (const char* column : {"arc_name", "other_notes"}) {
        SCOPED_TRACE(column);
        StoreArchive({"a.z80", "b.z80", "c.z80", "d.z80"});
        WriteAsAnotherProgram("ALTER TABLE archive ADD COLUMN other_notes TEXT;");
        const std::string longRow = RowOf("a.z80");
        MakeLong("a.z80", column);
        WriteAsAnotherProgram("UPDATE archive SET arc_sortval=NULL; UPDATE archive SET arc_selected=1 WHERE "
                              "arc_name='" + Name("b.z80") + "';");
        GetSettings().ArchiveRescanBeforeUse = false;
        StartRun();

        EXPECT_EQ(PickRound(2), Names({"c.z80", "d.z80"}));
        EXPECT_EQ(PickRound(3), Names({"b.z80", "c.z80", "d.z80"}));
        EXPECT_EQ(PassedOverLines(), (std::vector<std::string>{LongRowLine(longRow, column)}));
        for (const std::string& line : m_log.Texts()) {
            EXPECT_EQ(line.find("dealt into rounds"), std::string::npos) << line;
            EXPECT_EQ(line.find("Unable to set all files ready"), std::string::npos) << line;
        }

        m_run.reset();
        RemoveDatabaseFiles();
        fs::remove_all(m_main);
    }
}

// Long values another program writes during the run, in the columns a list and a search
// read and in those they do not (another tool's, the key), in several orders among the
// rows: a list or a search that gave a row long in a column it does not read, and then
// meets one it reads, goes on from where it was. Each gives every file whose values it
// reads once, and names once each row it passes over.
TEST_F(ArchiveLongRowsTest, ListsAndSearchesGiveEveryReadableFileOnce)
{
    struct Case {
        const char* name;
        std::vector<LongValue> values; // in the order the list and the search meet the rows
        std::vector<std::string> given;
    };
    const Case cases[] = {
        {"another tool's column, then a date",
         {{"b.z80", "other_notes"}, {"d.z80", "arc_date_added"}},
         {"a.z80", "b.z80", "c.z80", "e.z80", "f.z80"}},
        {"the key, then a date",
         {{"b.z80", "arc_sortval"}, {"d.z80", "arc_date_last_selected"}},
         {"a.z80", "b.z80", "c.z80", "e.z80", "f.z80"}},
        {"a date, then another tool's column and the key",
         {{"b.z80", "arc_date_added"}, {"d.z80", "other_notes"}, {"e.z80", "arc_sortval"}},
         {"a.z80", "c.z80", "d.z80", "e.z80", "f.z80"}},
        // A long name comes last in the order of the names.
        {"columns not read and read in turn",
         {{"a.z80", "other_notes"},
          {"b.z80", "arc_selections"},
          {"c.z80", "arc_sortval"},
          {"e.z80", "arc_date_added"},
          {"f.z80", "arc_name"}},
         {"a.z80", "c.z80", "d.z80"}},
    };
    for (const Case& test : cases) {
        for (const char* query : {"", "z80", "ext:z80"}) {
            SCOPED_TRACE(std::string(test.name) + ", query \"" + query + "\"");
            StoreArchive({"a.z80", "b.z80", "c.z80", "d.z80", "e.z80", "f.z80"});
            WriteAsAnotherProgram("ALTER TABLE archive ADD COLUMN other_notes TEXT;");
            GetSettings().ArchiveRescanBeforeUse = false;
            StartRun().EnsureArchiveReady();
            std::set<std::string> lines;
            const std::set<std::string> given = Names(test.given);
            for (const LongValue& value : test.values) {
                if (given.count(Name(value.file)) == 0) lines.insert(LongRowLine(RowOf(value.file), value.column));
                MakeLong(value.file, value.column);
            }

            EXPECT_EQ(Found(query), given);
            const std::vector<std::string> passedOver = PassedOverLines();
            EXPECT_EQ(std::set<std::string>(passedOver.begin(), passedOver.end()), lines);
            EXPECT_EQ(passedOver.size(), lines.size());

            m_run.reset();
            RemoveDatabaseFiles();
            fs::remove_all(m_main);
        }
    }
}

// Keys out of rounds that the run cannot deal into them while another program holds the
// write lock. The run's own order notes the rows out of its rounds as the archive is
// built, and its first round draws from them. The note, read in the order of the rows,
// passes over a row too long for the values it reads, after a row it noted whose long
// value it does not read too, and notes every other row once: each readable file comes
// once a round.
TEST_F(ArchiveLongRowsTest, TheNoteOfRowsOutOfRoundsPassesOverALongRow)
{
    struct Case {
        const char* name;
        std::vector<LongValue> values;
        std::vector<std::string> picked;
    };
    const Case cases[] = {
        {"a long key", {{"c.z80", "arc_sortval"}}, {"a.z80", "b.z80", "d.z80", "e.z80", "f.z80"}},
        {"a long flag", {{"c.z80", "arc_selected"}}, {"a.z80", "b.z80", "d.z80", "e.z80", "f.z80"}},
        // The pick reads the name, and passes over the row.
        {"a long name, then a long key",
         {{"b.z80", "arc_name"}, {"d.z80", "arc_sortval"}},
         {"a.z80", "c.z80", "e.z80", "f.z80"}},
        // Its mark, which would pass over the row, waits for a save that the lock keeps
        // from coming.
        {"another tool's column, then a long key",
         {{"b.z80", "other_notes"}, {"d.z80", "arc_sortval"}},
         {"a.z80", "b.z80", "c.z80", "e.z80", "f.z80"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        StoreArchive({"a.z80", "b.z80", "c.z80", "d.z80", "e.z80", "f.z80"});
        // The rows numbered in the order of their names; text keys but a.z80's, which the
        // current round is read from.
        WriteAsAnotherProgram("ALTER TABLE archive ADD COLUMN other_notes TEXT; "
                              "UPDATE archive SET arc_id=-arc_id; "
                              "UPDATE archive SET arc_id=(SELECT count(*) FROM archive AS named WHERE "
                              "named.arc_name<=archive.arc_name); "
                              "UPDATE archive SET arc_sortval='key ' || arc_id WHERE arc_name<>'" +
                              Name("a.z80") + "';");
        std::set<std::string> lines;
        const std::set<std::string> picked = Names(test.picked);
        for (const LongValue& value : test.values) {
            if (picked.count(Name(value.file)) == 0) lines.insert(LongRowLine(RowOf(value.file), value.column));
            MakeLong(value.file, value.column);
        }
        GetSettings().ArchiveRescanBeforeUse = false;
        std::optional<lumo::test::OtherProgramsWrite> lock;
        lock.emplace(m_temp / "LumoScrive.sqlite", "SELECT 1;");
        ASSERT_TRUE(lock->Held());
        StartRun();
        m_run->GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
        m_run->EnsureArchiveReady();
        ASSERT_TRUE(m_run->IsArchiveReady());
        {
            // The run writes its file, and reads the keys there; read by another program, as
            // the run's statements are bound to the values it reads.
            Connection other;
            ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
            EXPECT_FALSE(KeysInRounds(other));
        }

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(PickRound(picked.size()), picked);
        }
        const std::vector<std::string> passedOver = PassedOverLines();
        EXPECT_EQ(std::set<std::string>(passedOver.begin(), passedOver.end()), lines);
        EXPECT_EQ(passedOver.size(), lines.size());

        m_run.reset();
        lock.reset();
        RemoveDatabaseFiles();
        fs::remove_all(m_main);
    }
}

} // namespace
