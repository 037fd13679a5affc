#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ArchiveEntry.h"
#include "database/ArchiveQuery.h"
#include "database/ArchiveStatements.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "support/StatementCost.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::ExecInTransaction;
using lumo::test::ArchiveTest;
using lumo::test::MakeFile;
using lumo::test::QueryText;
using lumo::test::WidePath;

constexpr char kResetLine[] = "[QRB3] All files selected. All files are eligible for selection again.";

class ArchiveSelectionTest : public ArchiveTest {
protected:
    // An archive built from the given files of the main folder, with shuffle keys
    // 1, 2, 3, ... in the order given.
    void BuildArchive(const std::vector<std::string>& files)
    {
        m_main = m_temp / "main";
        for (const std::string& file : files) MakeFile(m_main / file);
        GetSettings().ArchiveFolder = WidePath(m_main);
        OpenDatabase(m_database);
        m_database.EnsureArchiveReady();
        int key = 1;
        SharedTransaction shuffle(m_database.GetConnection());
        for (const std::string& file : files) {
            auto update = m_database.GetConnection().Prepare("UPDATE archive SET arc_sortval=? WHERE arc_name=?;");
            update->Bind(1, key++, Name(file));
            update->Step();
        }
        shuffle.Commit();
        m_log.Clear();
    }

    std::string Name(const std::string& file) const { return (m_main / file).string(); }

    std::string Query(const std::string& sql) { return QueryText(m_database.GetConnection(), sql); }

    int ResetLines() const
    {
        const std::vector<std::string> lines = m_log.Texts();
        return static_cast<int>(std::count(lines.begin(), lines.end(), kResetLine));
    }

    fs::path m_main;
    Database m_database;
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
    EXPECT_EQ(ResetLines(), 0);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        std::set<std::string> seen;
        for (int pick = 0; pick < 3; ++pick) {
            ASSERT_TRUE(m_database.SelectNextFile(entry, true));
            seen.insert(entry.name);
            EXPECT_EQ(entry.selections, round + 1);
        }
        EXPECT_EQ(seen, (std::set<std::string>{Name("a.z80"), Name("b.z80"), Name("c.z80")}));
        EXPECT_EQ(ResetLines(), round);
    }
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

TEST_F(ArchiveSelectionTest, NothingEligibleResetsTwiceAndGivesUp)
{
    BuildArchive({"a.z80", "b.z80"});
    ExecInTransaction(m_database.GetConnection(), "UPDATE archive SET arc_omit=1;");
    ArchiveEntry entry;
    EXPECT_FALSE(m_database.SelectNextFile(entry, true));
    EXPECT_EQ(entry.name, "");
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{kResetLine, kResetLine}));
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
