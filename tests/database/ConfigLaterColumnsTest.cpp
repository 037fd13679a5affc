// A later release may add columns of its own to the program's tables and fill them. A
// save writes the program's columns in place: the added columns keep their values in
// every row the program keeps, the program's columns end up as a save into the tables it
// made leaves them, and rows the program no longer holds are gone; rows it never read
// stay.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ConfigTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"

namespace {

using lumo::test::ExecInTransaction;
using lumo::test::FileDatabase;
using lumo::test::QueryText;
using lumo::test::SchemaDatabase;

// The tables a save writes, with the program's columns.
struct SavedTable {
    const char* name;
    const char* columns;
    const char* notesKept; // rows that keep the added column's value through the second save
};

const std::vector<SavedTable> kSavedTables = {
    {"configuration", "cfg_key, cfg_value", "149"},
    {"recent", "rec_type, rec_order, rec_filename", "2"},
    {"snippet", "snp_type, snp_num, snp_name, snp_code", "10"},
    {"windows", "win_id, win_x, win_y, win_width, win_height, win_state", "1"},
    {"messages_shown", "msh_id", "1"},
    {"rom", "rom_type, rom_userom, rom_romfile, rom_usesymbol, rom_symboltype, rom_symbolfile, rom_uselisting, "
            "rom_listingfile", "1"},
    {"dbgmemorytab", "dmt_tabnum, dmt_address, dmt_expression, dmt_follow, dmt_finddata, dmt_replacedata, dmt_count, "
                     "dmt_tab_name", "1"},
    {"peripherals", "per_model, per_peripherals", "1"},
    {"snapcustom", "snc_uuid, snc_displayname, snc_model, snc_peripherals, snc_ambiguousmodel", "1"},
};

constexpr char kSnapshotA[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr char kSnapshotB[] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Settings with rows in every side table.
Settings FirstSettings()
{
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    settings.PlayTime = 40;
    settings.Recent(RecentListId::Snapshot).Add(L"/games/one.z80");
    settings.Recent(RecentListId::Snapshot).Add(L"/games/two.z80");
    settings.histories[1].entries.push_back("print 1");
    settings.histories[1].changed = true;
    settings.windowPlacements[3] = {10, 20, 300, 200, 1, true};
    settings.messagesShown = {{4, 9}, true};
    settings.romSettings[2].romFile = L"/roms/own.rom";
    settings.romSettings[2].changed = true;
    settings.memoryTabs[1] = {"Tab", "pc", "", "", "", 0x4000, true, true};
    settings.memoryTabs[2] = {"Other", "sp", "", "", "", 0x8000, false, true};
    settings.peripheralMasks[MACHINE_ZXSPECTRUM48] = 0x5;
    settings.peripheralMasks[MACHINE_ZXSPECTRUM128] = 0x3;
    settings.snapshotCustoms = {{kSnapshotA, "A", MACHINE_ZXSPECTRUM48, 0, false},
                                {kSnapshotB, "B", MACHINE_ZXSPECTRUM128, 1, true}};
    settings.snippets.changed = true;
    return settings;
}

// Every value changed, and one row of each rewritten table no longer wanted.
void ChangeEverything(Settings& settings)
{
    settings.PlayTime = 77;
    settings.Recent(RecentListId::Snapshot).Remove(L"/games/one.z80");
    settings.histories[1].entries.push_back("print 2");
    settings.histories[1].changed = true;
    settings.windowPlacements[3].x = 11;
    settings.messagesShown = {{4, 5}, true};
    settings.romSettings[2].romFile = L"/roms/other.rom";
    settings.romSettings[2].changed = true;
    settings.memoryTabs.erase(2);
    settings.memoryTabs[1].address = 0x4001;
    settings.memoryTabs[1].changed = true;
    settings.peripheralMasks[MACHINE_ZXSPECTRUM48] = 0x7;
    settings.peripheralMasks[MACHINE_ZXSPECTRUM128] = 0;
    settings.snapshotCustoms = {{kSnapshotB, "B2", MACHINE_ZXSPECTRUM128, 2, false}};
    settings.snippets.entries[0].name = "Renamed";
    settings.snippets.changed = true;
}

// Every row of the table, the program's columns only, in one text.
std::string Rows(Connection& connection, const SavedTable& table)
{
    std::string row = std::string("quote(") + table.columns + ")";
    for (size_t at = row.find(", "); at != std::string::npos; at = row.find(", ", at)) {
        row.replace(at, 2, ") || ',' || quote(");
    }
    return QueryText(connection, "SELECT group_concat(row, ' | ') FROM (SELECT " + row + " AS row FROM " + table.name +
                                     " ORDER BY " + table.columns + ");");
}

TEST(ConfigLaterColumns, KeepTheirValuesThroughASave)
{
    SchemaDatabase plain;
    SchemaDatabase later;
    for (const SavedTable& table : kSavedTables) {
        ASSERT_EQ(later->Exec((std::string("ALTER TABLE ") + table.name + " ADD COLUMN later_note TEXT;").c_str()),
                  SQLITE_OK);
    }
    Settings settings = FirstSettings();
    Settings plainSettings = FirstSettings();
    ASSERT_TRUE(ConfigStore(settings, &later.Get()).SaveAll());
    ASSERT_TRUE(ConfigStore(plainSettings, &plain.Get()).SaveAll());
    for (const SavedTable& table : kSavedTables) {
        later->Exec((std::string("UPDATE ") + table.name + " SET later_note = 'kept ' || rowid;").c_str());
    }

    ChangeEverything(settings);
    ChangeEverything(plainSettings);
    ASSERT_TRUE(ConfigStore(settings, &later.Get()).SaveAll());
    ASSERT_TRUE(ConfigStore(plainSettings, &plain.Get()).SaveAll());

    EXPECT_EQ(QueryText(later.Get(), "SELECT cfg_value FROM configuration WHERE cfg_key = 'PlayTime';"), "77");
    for (const SavedTable& table : kSavedTables) {
        SCOPED_TRACE(table.name);
        EXPECT_EQ(Rows(later.Get(), table), Rows(plain.Get(), table));
        EXPECT_EQ(QueryText(later.Get(), std::string("SELECT count(*) FROM ") + table.name +
                                             " WHERE later_note = 'kept ' || rowid;"),
                  table.notesKept);
        // A row the program added has nothing there; none took another row's value.
        EXPECT_EQ(QueryText(later.Get(), std::string("SELECT count(*) FROM ") + table.name +
                                             " WHERE later_note IS NOT NULL AND later_note IS NOT 'kept ' || rowid;"),
                  "0");
    }
}

// Rows the load does not take (a peripheral row without a mask, a snapshot row without
// a name), with a later release's column filled, stay as they are through every save.
TEST(ConfigRowsNotRead, StayThroughASave)
{
    FileDatabase file("ALTER TABLE peripherals ADD COLUMN later TEXT; ALTER TABLE snapcustom ADD COLUMN later TEXT;"
                      "INSERT INTO configuration VALUES('Muted', 1);"
                      "INSERT INTO peripherals VALUES(1, 5, 'five'), (2, 0, 'none'), (3, NULL, 'null');"
                      "INSERT INTO snapcustom VALUES('one', 'One', 0, 0, 0, 'named'), ('two', NULL, 0, 0, 0, 'x');");
    const std::string peripherals = "SELECT group_concat(quote(per_model) || ',' || quote(per_peripherals) || ',' || "
                                    "later, ' | ') FROM (SELECT * FROM peripherals ORDER BY rowid);";
    const std::string customs = "SELECT group_concat(snc_uuid || ',' || quote(snc_displayname) || ',' || later, ' | ') "
                                "FROM (SELECT * FROM snapcustom ORDER BY rowid);";
    const std::string peripheralsBefore = QueryText(file.Get(), peripherals);
    const std::string customsBefore = QueryText(file.Get(), customs);
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ConfigStore store(settings, &file.Get());
    ASSERT_TRUE(store.LoadAll());
    EXPECT_EQ(settings.peripheralMasks.size(), 1u);
    EXPECT_EQ(settings.snapshotCustoms.size(), 1u);
    settings.romSettings[0].romFile = L"/roms/48.rom";
    settings.romSettings[0].changed = true;

    ASSERT_TRUE(store.SaveAll()) << store.SaveFailure().words;
    EXPECT_EQ(QueryText(file.Get(), peripherals), peripheralsBefore);
    EXPECT_EQ(QueryText(file.Get(), customs), customsBefore);
}

// Rows of the snippet and memory-tab tables the load does not take: the other program
// kind's snippet type, numbers past the ten snippets, tab 0, a tab row the load cannot
// read. A save of every snippet and tab keeps them as they are.
struct UnreadRowsCase {
    const char* name;
    const char* rows;   // SQL that adds them
    const char* table;
    const char* unread; // the condition that picks them
    const char* row;    // one of them as text
};

constexpr char kSnippetRow[] = "snp_type || ',' || snp_num || ',' || snp_name || ',' || snp_code";
constexpr char kMemoryTabRow[] =
    "dmt_tabnum || ',' || dmt_address || ',' || quote(dmt_expression) || ',' || dmt_follow || ',' || dmt_tab_name";

const UnreadRowsCase kUnreadRows[] = {
    {"SnippetOfAnotherType", "INSERT INTO snippet VALUES(1, 1, 'Workbench', 'w'), (1, 2, 'Other', 'o');", "snippet",
     "snp_type = 1", kSnippetRow},
    {"SnippetNumbersPastTen", "INSERT INTO snippet VALUES(0, 11, 'Eleven', 'e'), (0, 0, 'Zero', 'z');", "snippet",
     "snp_num NOT BETWEEN 1 AND 10", kSnippetRow},
    {"MemoryTabZero", "INSERT INTO dbgmemorytab VALUES(0, 16384, 'pc', 1, '', '', '', 'zero');", "dbgmemorytab",
     "dmt_tabnum = 0", kMemoryTabRow},
    {"MemoryTabNotLoaded", "INSERT INTO dbgmemorytab VALUES(5, 0, NULL, 0, '', '', '', 'unreadable');", "dbgmemorytab",
     "dmt_tabnum = 5", kMemoryTabRow},
};

void PrintTo(const UnreadRowsCase& test, std::ostream* out) { *out << test.name; }

class UnreadSnippetAndTabRows : public ::testing::TestWithParam<UnreadRowsCase> {};

TEST_P(UnreadSnippetAndTabRows, StayThroughASave)
{
    const UnreadRowsCase& test = GetParam();
    FileDatabase file("INSERT INTO configuration VALUES('Muted', 1);"
                      "INSERT INTO dbgmemorytab VALUES(1, 0, '', 0, '', '', '', 'first');");
    ASSERT_EQ(ExecInTransaction(file.Get(), test.rows), SQLITE_OK);
    const std::string unread = std::string("SELECT group_concat(row, ' | ') FROM (SELECT ") + test.row + " AS row FROM " +
                               test.table + " WHERE " + test.unread + " ORDER BY rowid);";
    const std::string before = QueryText(file.Get(), unread);
    ASSERT_NE(before, "NULL");
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ConfigStore store(settings, &file.Get());
    ASSERT_TRUE(store.LoadAll());
    settings.snippets.entries[0].name = "Renamed";
    settings.snippets.changed = true;
    settings.memoryTabs.at(1).tabName = "renamed";
    settings.memoryTabs.at(1).changed = true;
    settings.memoryTabs[2] = {"new", "sp", "", "", "", 0x8000, false, true};

    ASSERT_TRUE(store.SaveAll()) << store.SaveFailure().words;
    EXPECT_EQ(QueryText(file.Get(), unread), before);
    EXPECT_EQ(QueryText(file.Get(), "SELECT snp_name FROM snippet WHERE snp_type = 0 AND snp_num = 1;"), "Renamed");
    EXPECT_EQ(QueryText(file.Get(), "SELECT group_concat(dmt_tab_name) FROM dbgmemorytab WHERE dmt_tabnum > 0 AND "
                                    "dmt_tab_name <> 'unreadable';"),
              "renamed,new");
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreadSnippetAndTabRows, ::testing::ValuesIn(kUnreadRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A tab the program read and the user closed loses its row; the rows it never read stay.
TEST(ConfigMemoryTabs, AClosedTabThatWasReadLosesItsRow)
{
    FileDatabase file("INSERT INTO configuration VALUES('Muted', 1);"
                      "INSERT INTO dbgmemorytab VALUES(0, 0, '', 0, '', '', '', 'zero'), "
                      "(1, 0, '', 0, '', '', '', 'one'), (2, 0, '', 0, '', '', '', 'two'), "
                      "(3, 0, NULL, 0, '', '', '', 'unread');");
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).LoadAll());
    settings.memoryTabs.erase(2);
    settings.memoryTabs.at(1).changed = true;
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).SaveAll());
    EXPECT_EQ(QueryText(file.Get(), "SELECT group_concat(dmt_tab_name) FROM (SELECT * FROM dbgmemorytab ORDER BY "
                                    "rowid);"),
              "zero,one,unread");
}

// A later release keys the peripheral masks by model and profile: the program reads the
// last row of each model, writes back to that row only, and deletes only the row of a
// model whose mask the user set to 0.
TEST(ConfigWiderKey, KeepsTheRowsOfEveryProfile)
{
    FileDatabase file("DROP TABLE peripherals; CREATE TABLE peripherals(per_model INTEGER, per_profile TEXT, "
                      "per_peripherals INTEGER, UNIQUE(per_model, per_profile));"
                      "INSERT INTO peripherals VALUES (1, 'a', 5), (1, 'b', 7), (2, 'a', 3);"
                      "INSERT INTO configuration VALUES('Muted', 1);");
    const std::string rows = "SELECT group_concat(per_model || ',' || per_profile || ',' || per_peripherals, ' | ') "
                             "FROM (SELECT * FROM peripherals ORDER BY rowid);";
    const std::string before = QueryText(file.Get(), rows);
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).LoadAll());
    EXPECT_EQ(settings.peripheralMasks.at(MACHINE_ZXSPECTRUM48), 7);

    ASSERT_TRUE(ConfigStore(settings, &file.Get()).SaveAll());
    EXPECT_EQ(QueryText(file.Get(), rows), before);

    settings.peripheralMasks[MACHINE_ZXSPECTRUM128] = 0;
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).SaveAll());
    EXPECT_EQ(QueryText(file.Get(), rows), "1,a,5 | 1,b,7");
}

// Another tool rebuilt the key table without its UNIQUE, indexed the table by key and
// value, and added a key's new value as a second row (INSERT OR REPLACE adds one without
// the UNIQUE): the new value is read, and the value saved is the value read back.
TEST(ConfigRepeatedKey, IsReadFromTheRowItIsWrittenTo)
{
    FileDatabase file("DROP TABLE configuration; CREATE TABLE configuration(cfg_key TEXT, cfg_value TEXT);"
                      "CREATE INDEX cfg_key_value ON configuration(cfg_key, cfg_value);"
                      "INSERT INTO configuration VALUES('PlayTime', '120'), ('PlayTime', '55');");
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).LoadAll());
    EXPECT_EQ(settings.PlayTime, 55);
    settings.PlayTime = 90;
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).SaveAll());

    Settings reread;
    reread.programKind = kScreensaverProgramKind;
    ASSERT_TRUE(ConfigStore(reread, &file.Get()).LoadAll());
    EXPECT_EQ(reread.PlayTime, 90);
}

// Another tool rebuilt the snippet or memory-tab table without a UNIQUE and left a key
// twice: the last row is read, the value saved is the value read back, and the other
// row stays.
struct RepeatedRowCase {
    const char* name;
    const char* rows;     // SQL: two rows of one key, named 'first' and 'second'
    const char* rowsOfKey; // SQL: the names in the key's rows, in rowid order
    std::string (*read)(const Settings&);
    void (*rename)(Settings&, const std::string&);
};

const RepeatedRowCase kRepeatedRows[] = {
    {"Snippet", "INSERT INTO snippet VALUES(0, 2, 'first', 'f'), (0, 2, 'second', 's');",
     "SELECT group_concat(snp_name) FROM (SELECT * FROM snippet WHERE snp_num = 2 ORDER BY rowid);",
     [](const Settings& settings) { return settings.snippets.entries[1].name; },
     [](Settings& settings, const std::string& name) {
         settings.snippets.entries[1].name = name;
         settings.snippets.changed = true;
     }},
    {"MemoryTab",
     "CREATE TABLE tabs AS SELECT * FROM dbgmemorytab; DROP TABLE dbgmemorytab; ALTER TABLE tabs RENAME TO "
     "dbgmemorytab; INSERT INTO dbgmemorytab VALUES(3, 1, 'a', 0, '', '', '', 'first'), "
     "(3, 2, 'b', 0, '', '', '', 'second');",
     "SELECT group_concat(dmt_tab_name) FROM (SELECT * FROM dbgmemorytab WHERE dmt_tabnum = 3 ORDER BY rowid);",
     [](const Settings& settings) { return settings.memoryTabs.at(3).tabName; },
     [](Settings& settings, const std::string& name) {
         settings.memoryTabs.at(3).tabName = name;
         settings.memoryTabs.at(3).changed = true;
     }},
};

void PrintTo(const RepeatedRowCase& test, std::ostream* out) { *out << test.name; }

class RepeatedSnippetOrTab : public ::testing::TestWithParam<RepeatedRowCase> {};

TEST_P(RepeatedSnippetOrTab, IsReadFromTheRowItIsWrittenTo)
{
    const RepeatedRowCase& test = GetParam();
    FileDatabase file("INSERT INTO configuration VALUES('Muted', 1);");
    ASSERT_EQ(ExecInTransaction(file.Get(), test.rows), SQLITE_OK);
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).LoadAll());
    EXPECT_EQ(test.read(settings), "second");
    test.rename(settings, "saved");
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).SaveAll());

    Settings reread;
    reread.programKind = kScreensaverProgramKind;
    ASSERT_TRUE(ConfigStore(reread, &file.Get()).LoadAll());
    EXPECT_EQ(test.read(reread), "saved");
    EXPECT_EQ(QueryText(file.Get(), test.rowsOfKey), "first,saved");
}

INSTANTIATE_TEST_SUITE_P(Tables, RepeatedSnippetOrTab, ::testing::ValuesIn(kRepeatedRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
