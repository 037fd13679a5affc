// A save is whole or not at all. Another program changes the file between the load and
// the save so that one statement of the save fails: the save says why and answers
// false, rolls back at once (no transaction stays open, so other programs write again),
// the file keeps what it had, and the marks of what changed stay for a later save.
// And a first run's save only fills what the file lacks.
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ConfigTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"

namespace {

using lumo::test::FileDatabase;
using lumo::test::QueryText;

constexpr char kPlayTimeSql[] = "SELECT cfg_value FROM configuration WHERE cfg_key = 'PlayTime';";

struct SaveFailureCase {
    const char* name;
    // What another program does between the load and the save, on its own connection
    // to the file (`other`, not yet open); `store` is the connection that saves.
    std::function<void(Connection& store, Connection& other, const std::string& path)> meddle;
    const char* words; // in the failure's words
};

const SaveFailureCase kSaveFailures[] = {
    {"TableDroppedMidRun",
     [](Connection&, Connection& other, const std::string& path) {
         other.Open(path);
         other.Exec("DROP TABLE rom;");
     },
     "SQLite: no such table: rom"},
    {"CheckOnALaterColumn",
     [](Connection&, Connection& other, const std::string& path) {
         other.Open(path);
         other.Exec("ALTER TABLE rom ADD COLUMN rom_later TEXT DEFAULT 'none' CHECK (rom_later <> 'none');");
     },
     "SQLite: CHECK constraint failed"},
    // A file in rollback-journal mode that another program reads: the commit cannot
    // take the file.
    {"CommitMeetsAReader",
     [](Connection& store, Connection& other, const std::string& path) {
         store.Exec("PRAGMA journal_mode=DELETE;");
         store.SetBusyWaitLimit(std::chrono::milliseconds(0));
         other.Open(path);
         other.Exec("BEGIN; SELECT count(*) FROM configuration;");
     },
     "SQLite: database is locked"},
};

void PrintTo(const SaveFailureCase& test, std::ostream* out) { *out << test.name; }

class SaveFailure : public ::testing::TestWithParam<SaveFailureCase> {};

TEST_P(SaveFailure, RollsTheSaveBackAndSaysWhy)
{
    FileDatabase file;
    Settings first;
    first.programKind = kScreensaverProgramKind;
    first.PlayTime = 40;
    ASSERT_TRUE(ConfigStore(first, &file.Get()).SaveAll());

    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ConfigStore store(settings, &file.Get());
    ASSERT_TRUE(store.LoadAll());
    settings.PlayTime = 90;
    settings.romSettings[0] = {L"/roms/48.rom", L"", L"", 0, true, false, false, true};
    Connection other;
    GetParam().meddle(file.Get(), other, file.Path().string());

    EXPECT_FALSE(store.SaveAll());
    EXPECT_NE(store.SaveFailure().words.find(GetParam().words), std::string::npos) << store.SaveFailure().words;
    EXPECT_EQ(sqlite3_get_autocommit(file->Handle()), 1) << "a transaction stays open";
    EXPECT_TRUE(settings.romSettings[0].changed);
    other.Exec("COMMIT;");
    other.Close();
    Connection third;
    ASSERT_TRUE(third.Open(file.Path().string()));
    EXPECT_EQ(third.Exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    EXPECT_EQ(third.Exec("COMMIT;"), SQLITE_OK);
    EXPECT_EQ(QueryText(third, kPlayTimeSql), "40");
}

INSTANTIATE_TEST_SUITE_P(Causes, SaveFailure, ::testing::ValuesIn(kSaveFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The side tables' rows as text, in rowid order.
std::string SharedRows(Connection& connection)
{
    return QueryText(connection, "SELECT group_concat(row, ' | ') FROM ("
                                 "SELECT 'p' || per_model || ':' || per_peripherals AS row FROM peripherals UNION ALL "
                                 "SELECT 's' || snc_uuid || ':' || snc_displayname || ':' || snc_peripherals FROM "
                                 "snapcustom UNION ALL "
                                 "SELECT 'n' || snp_num || ':' || snp_name FROM snippet WHERE snp_num = 1 UNION ALL "
                                 "SELECT 't' || dmt_tabnum || ':' || dmt_tab_name FROM dbgmemorytab UNION ALL "
                                 "SELECT 'm' || msh_id FROM messages_shown);");
}

constexpr char kJunglefever[] = "3230c7bcb3b93a4564457ade419928150b8027b3";

// The saver's first run on a file the other program kind wrote, which another program
// then gives a PlayTime before the save of the first run can take the file: that save
// writes only the keys and rows the file lacks, and a later save deletes none of the
// other kind's rows nor puts the defaults over them, even one that writes the snippets
// and memory tabs.
TEST(FirstRunSave, FillsOnlyWhatTheFileLacks)
{
    FileDatabase file;
    Settings workbench;
    workbench.programKind = 0;
    workbench.peripheralMasks[MACHINE_ZXSPECTRUM48] = 9;
    workbench.snapshotCustoms[0].displayName = "Mine";
    workbench.snapshotCustoms[0].peripherals = 3;
    workbench.snippets.entries[0].name = "Workbench's own";
    workbench.memoryTabs[1] = {"Workbench tab", "pc", "", "", "", 0x4000, true, true};
    workbench.messagesShown = {{4}, true};
    ASSERT_TRUE(ConfigStore(workbench, &file.Get()).SaveAll());
    const std::string workbenchRows = SharedRows(file.Get());

    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    ConfigStore store(settings, &file.Get());
    EXPECT_FALSE(store.LoadAll());
    EXPECT_EQ(settings.peripheralMasks.at(MACHINE_ZXSPECTRUM48), 9);
    EXPECT_EQ(settings.snapshotCustoms[0].displayName, "Mine");
    EXPECT_EQ(settings.snippets.entries[0].name, "Workbench's own");
    EXPECT_EQ(settings.memoryTabs.at(1).tabName, "Workbench tab");
    Connection other;
    ASSERT_TRUE(other.Open(file.Path().string()));
    ASSERT_EQ(other.Exec("INSERT INTO configuration VALUES('PlayTime', '66');"), SQLITE_OK);

    ASSERT_TRUE(store.SaveAll(ConfigStore::SaveScope::MissingRows)) << store.SaveFailure().words;
    EXPECT_EQ(QueryText(file.Get(), kPlayTimeSql), "66");
    EXPECT_EQ(QueryText(file.Get(), "SELECT cfg_value FROM configuration WHERE cfg_key = 'HotKey';"), "112");
    EXPECT_EQ(SharedRows(file.Get()), workbenchRows);

    ASSERT_TRUE(ConfigStore(settings, &file.Get()).SaveAll());
    EXPECT_EQ(SharedRows(file.Get()), workbenchRows);
    EXPECT_EQ(QueryText(file.Get(), "SELECT snc_displayname FROM snapcustom WHERE snc_uuid = '" +
                                        std::string(kJunglefever) + "';"),
              "Mine");

    settings.snippets.entries[1].name = "Saver's own";
    settings.snippets.changed = true;
    settings.memoryTabs[2] = {"Saver tab", "sp", "", "", "", 0x8000, false, true};
    ASSERT_TRUE(ConfigStore(settings, &file.Get()).SaveAll());
    EXPECT_EQ(QueryText(file.Get(), "SELECT group_concat(snp_name) FROM snippet WHERE snp_num < 3;"),
              "Workbench's own,Saver's own");
    EXPECT_EQ(QueryText(file.Get(), "SELECT group_concat(dmt_tab_name) FROM dbgmemorytab;"), "Workbench tab,Saver tab");
}

} // namespace
