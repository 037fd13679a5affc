// Recent lists, histories, snippets and the side tables as the store finds them in a
// database written by hand: limits, skipped rows and rewrite rules.
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ConfigTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "database/filecheck/RowNumberNames.h"
#include "foundation/DefaultSnippets.h"
#include "foundation/TextEncoding.h"

namespace {

using lumo::test::QueryText;
using lumo::test::SchemaDatabase;

// Runs the settings store against rows written by hand. A test inserts rows with Exec, Load reads
// them into m_settings, the test checks or edits the settings, and Save writes them back for Query
// to inspect. The database and m_settings are the only state that the steps share, so rows have to
// be in place before Load, and edits belong between Load and Save.
class StoredLists : public ::testing::Test {
protected:
    StoredLists()
    {
        m_settings.programKind = 2;
        // One key, so that the load keeps what the side tables hold.
        Exec("INSERT INTO configuration VALUES('Muted', 1);");
    }

    // The assertion sits in a void helper because a fatal assertion returns from its function,
    // which a constructor cannot do with a value. A failure here ends the helper only: a test that
    // called it runs on, while a failure during construction keeps the test body from running.
    void Exec(const std::string& sql) { ASSERT_EQ(m_database->Exec(sql.c_str()), SQLITE_OK) << sql; }
    std::string Query(const std::string& sql) { return QueryText(m_database.Get(), sql); }
    // Load and Save each build their own ConfigStore, so a save cannot lean on anything the
    // loading store object remembered.
    void Load() { ASSERT_TRUE(ConfigStore(m_settings, &m_database.Get()).LoadAll()); }
    void Save() { ASSERT_TRUE(ConfigStore(m_settings, &m_database.Get()).SaveAll()); }

    SchemaDatabase m_database;
    Settings m_settings;
};

// Twelve rows hold eleven distinct paths, since order 3 repeats /f1. The repeat takes no place
// among the ten, so the list runs on to /f11 and only /f12 is left out.
TEST_F(StoredLists, ARecentListKeepsTheFirstTenDistinctPaths)
{
    for (int order = 1; order <= 12; ++order) {
        const int file = order == 3 ? 1 : order; // the third row repeats the first path
        Exec("INSERT INTO recent VALUES(1, " + std::to_string(order) + ", '/f" + std::to_string(file) + "');");
    }
    // Position 0 sorts ahead of the other rows, so a NULL name that was not skipped would show up
    // at the front or use up one of the ten places.
    Exec("INSERT INTO recent VALUES(1, 0, NULL);");
    Load();
    std::deque<std::wstring> expected;
    for (int file : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) expected.push_back(L"/f" + std::to_wstring(file));
    EXPECT_EQ(m_settings.Recent(RecentListId::Snapshot).Entries(), expected);
    // Dropping the repeat and the surplus row while loading does not count as a change to the
    // list.
    EXPECT_FALSE(m_settings.Recent(RecentListId::Snapshot).IsChanged());
}

// A history drops from the other end than a recent list: of 25 rows the 20 with the highest
// positions stay, so h1 to h5 go and h6 becomes the oldest entry.
TEST_F(StoredLists, AFullHistoryKeepsTheNewestEntries)
{
    for (int order = 1; order <= 25; ++order) {
        Exec("INSERT INTO recent VALUES(14, " + std::to_string(order) + ", 'h" + std::to_string(order) + "');");
    }
    Load();
    const StringHistory& history = m_settings.histories[1];
    ASSERT_EQ(history.entries.size(), 20u);
    EXPECT_EQ(history.entries.front(), "h6");
    EXPECT_EQ(history.entries.back(), "h25");
}

// The schema makes no position of a list or a history unique: of rows that repeat one,
// the row written last is read (neither the least nor the greatest of the values), as
// the settings' keys are read, whether or not a name reaches the rows' numbers.
TEST_F(StoredLists, OfRowsRepeatingAPositionTheRowWrittenLastIsRead)
{
    // The second pass reuses m_settings, so it also shows that a load replaces a history: adding
    // to it would leave four entries instead of two.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "rows named by their numbers" : "rows no name reaches");
        if (!named) {
            // SQLite reaches a row's number through rowid, _rowid_ or oid, and a real column of
            // the same name hides each of them. With all three added, and each holding 1 in every
            // row, ordering by any of these names can no longer tell which row came last.
            Exec("DELETE FROM recent; ALTER TABLE recent ADD COLUMN rowid INTEGER DEFAULT 1; ALTER TABLE recent ADD "
                 "COLUMN _rowid_ INTEGER DEFAULT 1; ALTER TABLE recent ADD COLUMN oid INTEGER DEFAULT 1;");
            RowNumberNames names;
            names.Set("recent", "");
            m_database->SetRowNumberNames(std::move(names));
        }
        // The columns are listed because the table has three more of them in the second pass. At
        // position 1 the recent list gets /a1, /a3, /a2 in that order, so picking the smallest or
        // the largest value would miss /a2.
        Exec("INSERT INTO recent(rec_type, rec_order, rec_filename) VALUES (1, 1, '/a1'), (14, 1, 'h1 b'), "
             "(1, 2, '/b'), (1, 1, '/a3'), (14, 2, 'h2'), (14, 1, 'h1 c'), (1, 1, '/a2'), (14, 1, 'h1 a');");
        Load();
        EXPECT_EQ(m_settings.Recent(RecentListId::Snapshot).Entries(), (std::deque<std::wstring>{L"/a2", L"/b"}));
        const StringHistory& history = m_settings.histories[1];
        EXPECT_EQ(std::vector<std::string>(history.entries.begin(), history.entries.end()),
                  (std::vector<std::string>{"h1 a", "h2"}));
    }
}

struct LongEntryCase {
    const char* name;
    std::string stored;
    std::string loaded;
};

void PrintTo(const LongEntryCase& test, std::ostream* out) { *out << test.name; }

std::string Filled(size_t count, char c) { return std::string(count, c); }

// The note counts towards the 4096-byte limit, which leaves 4096 - 40 = 4056 bytes for the start
// of the stored text.
const std::string kNote5000 = "--Truncated as was 5000 bytes in length:"; // 40 bytes

class LongHistoryEntry : public StoredLists, public ::testing::WithParamInterface<LongEntryCase> {};

TEST_P(LongHistoryEntry, IsCutWithoutSplittingACharacter)
{
    const LongEntryCase& test = GetParam();
    auto insert = m_database->Prepare("INSERT INTO recent VALUES(7, 1, ?);");
    insert->Bind(1, test.stored);
    ASSERT_EQ(insert->Step(), SQLITE_DONE);
    Load();
    ASSERT_EQ(m_settings.histories[0].entries.size(), 1u);
    const std::string& loaded = m_settings.histories[0].entries.front();
    EXPECT_EQ(loaded, test.loaded);
    // Half a character would not survive the trip to wide text and back, so equality shows that
    // the cut left whole characters.
    EXPECT_EQ(utils::WideToUtf8(utils::Utf8ToWide(loaded)), loaded) << "not valid UTF-8";
}

// Apart from the first, each stored text is 5000 bytes long, matching the number in the note. With
// 4056 bytes to keep, a two-byte character after 4055 letters would be split, so it goes entirely;
// a four-byte one after 4054 letters goes too, leaving 4054. A two-byte character after 4054
// letters ends exactly at 4056 and stays.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LongHistoryEntry,
    ::testing::Values(
        LongEntryCase{"FitsExactly", Filled(4096, 'a'), Filled(4096, 'a')},
        LongEntryCase{"Ascii", Filled(4056, 'a') + Filled(944, 'b'), kNote5000 + Filled(4056, 'a')},
        LongEntryCase{"TwoByteCharacterAtTheCut", Filled(4055, 'a') + "\xC3\xA9" + Filled(943, 'b'),
                      kNote5000 + Filled(4055, 'a')},
        LongEntryCase{"FourByteCharacterAtTheCut", Filled(4054, 'a') + "\xF0\x9F\x98\x80" + Filled(942, 'b'),
                      kNote5000 + Filled(4054, 'a')},
        LongEntryCase{"CharacterEndingAtTheCut", Filled(4054, 'a') + "\xC3\xA9" + Filled(944, 'b'),
                      kNote5000 + Filled(4054, 'a') + "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second list has a row of its own to show that emptying one list deletes by list type and
// leaves the others' rows alone.
TEST_F(StoredLists, SavingAnEmptiedRecentListDeletesItsRows)
{
    Exec("INSERT INTO recent VALUES(8, 1, '/tape.tzx');");
    Exec("INSERT INTO recent VALUES(1, 1, '/game.z80');");
    Load();
    m_settings.Recent(RecentListId::Tape).Clear();
    Save();
    EXPECT_EQ(Query("SELECT count(*) FROM recent WHERE rec_type=8;"), "0");
    EXPECT_EQ(Query("SELECT rec_filename FROM recent WHERE rec_type=1;"), "/game.z80");
}

TEST_F(StoredLists, AnEmptySnippetTableGivesTheDefaultsUnchanged)
{
    // The edit makes the check meaningful: the load has to put the default back over it, not
    // merely leave the entry untouched.
    m_settings.snippets.entries[0].name = "edited";
    Load();
    SnippetSet defaults;
    DefaultSnippets(defaults);
    EXPECT_EQ(m_settings.snippets.entries, defaults.entries);
    EXPECT_FALSE(m_settings.snippets.changed);
    Save();
    // The defaults are not marked as changed, so the save does not copy them into the table.
    EXPECT_EQ(Query("SELECT count(*) FROM snippet;"), "0");
}

// Numbers 1 to 10 map to entries 0 to 9, so number 2 lands in entries[1]. Number 3 has no name and
// number 4 belongs to another type, so both entries keep their defaults.
TEST_F(StoredLists, SnippetRowsOutsideTheRangeOrWithoutTextAreSkipped)
{
    Exec("INSERT INTO snippet VALUES(0, 0, 'zero', 'z');");
    Exec("INSERT INTO snippet VALUES(0, 11, 'eleven', 'e');");
    Exec("INSERT INTO snippet VALUES(0, 2, 'first', 'f');");
    Exec("INSERT INTO snippet VALUES(0, 2, 'second', 's');");
    Exec("INSERT INTO snippet VALUES(0, 3, NULL, 'n');");
    Exec("INSERT INTO snippet VALUES(1, 4, 'other type', 'o');");
    Load();
    SnippetSet expected;
    DefaultSnippets(expected);
    // Of two rows of one number the last is read: the row a save writes to.
    expected.entries[1] = {"second", "s"};
    EXPECT_EQ(m_settings.snippets.entries, expected.entries);
}

// Each table gets keys on both sides of its limit: window 14 and ROM 19 are the last ones taken,
// 15 and 20 the first ones refused. ROM 5 and tab 4 have valid keys but a NULL text, which also
// drops the row.
TEST_F(StoredLists, RowsWithKeysOutOfRangeAreSkipped)
{
    Exec("INSERT INTO windows VALUES(-1, 1, 1, 1, 1, 1);");
    Exec("INSERT INTO windows VALUES(15, 2, 2, 2, 2, 2);");
    Exec("INSERT INTO windows VALUES(14, 3, 4, 5, 6, 7);");
    Exec("INSERT INTO rom VALUES(256, 1, '/zero.rom', 0, 0, '', 0, '');");
    Exec("INSERT INTO rom VALUES(19, 1, '/nineteen.rom', 1, 2, '/s', 1, '/l');");
    Exec("INSERT INTO rom VALUES(20, 1, '/twenty.rom', 0, 0, '', 0, '');");
    Exec("INSERT INTO rom VALUES(5, 1, NULL, 0, 0, '', 0, '');");
    Exec("INSERT INTO dbgmemorytab VALUES(0, 1, 'e', 0, '', '', '', 'zero');");
    Exec("INSERT INTO dbgmemorytab VALUES(3, 70000, 'e', 1, 'f', 'r', 'c', 'three');");
    Exec("INSERT INTO dbgmemorytab VALUES(4, 1, NULL, 1, 'f', 'r', 'c', 'null');");
    Load();

    for (size_t id = 0; id < 14; ++id) EXPECT_EQ(m_settings.windowPlacements[id], SettingsSlot{}) << id;
    EXPECT_EQ(m_settings.windowPlacements[14], (SettingsSlot{3, 4, 5, 6, 7, true}));

    // Not ROM 0 by its low bits: the save of ROM 0 writes another row.
    EXPECT_EQ(m_settings.romSettings[0], RomSetting{});
    EXPECT_EQ(m_settings.romSettings[19], (RomSetting{L"/nineteen.rom", L"/s", L"/l", 2, true, true, true, false}));
    EXPECT_EQ(m_settings.romSettings[5], RomSetting{});

    ASSERT_EQ(m_settings.memoryTabs.size(), 1u);
    const DebuggerMemoryTab& tab = m_settings.memoryTabs.at(3);
    // The address keeps its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(tab.address, 4464);
    EXPECT_EQ(tab.tabName, "three");
    EXPECT_TRUE(tab.follow);
}

// Model 7 is not touched, so its row shows that only the model whose mask became 0 is deleted.
TEST_F(StoredLists, AMaskSetToZeroLosesItsRow)
{
    Exec("INSERT INTO peripherals VALUES(1, 5);");
    Exec("INSERT INTO peripherals VALUES(7, 2);");
    Load();
    m_settings.peripheralMasks[MACHINE_ZXSPECTRUM48] = 0;
    Save();
    EXPECT_EQ(Query("SELECT group_concat(per_model || ':' || per_peripherals) FROM peripherals;"), "7:2");
}

TEST_F(StoredLists, AnEmptySnapshotTableReplacesTheBuiltInEntries)
{
    // Fresh settings must start with built-in entries, or the list would be empty after the load
    // whatever the load did.
    ASSERT_FALSE(m_settings.snapshotCustoms.empty());
    Load();
    EXPECT_TRUE(m_settings.snapshotCustoms.empty());
}

// Messages carry one mark for the whole set, while memory tabs and ROMs carry one per entry. An
// edit that leaves its mark unset is not written by Save.
TEST_F(StoredLists, UnchangedMarkedCollectionsAreNotRewritten)
{
    Exec("INSERT INTO messages_shown VALUES(4);");
    Exec("INSERT INTO dbgmemorytab VALUES(1, 0, '', 0, '', '', '', 'tab');");
    Exec("INSERT INTO rom VALUES(3, 1, '/three.rom', 0, 0, '', 0, '');");
    Load();
    // Edits without their marks stay in memory only.
    m_settings.messagesShown.ids.insert(9);
    m_settings.memoryTabs[1].tabName = "renamed";
    m_settings.romSettings[3].romFile = L"/other.rom";
    Save();
    EXPECT_EQ(Query("SELECT group_concat(msh_id) FROM messages_shown;"), "4");
    EXPECT_EQ(Query("SELECT dmt_tab_name FROM dbgmemorytab;"), "tab");
    EXPECT_EQ(Query("SELECT rom_romfile FROM rom;"), "/three.rom");
}

} // namespace
