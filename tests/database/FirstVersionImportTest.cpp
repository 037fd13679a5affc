/*
 * Checks how the first version's data is brought over: its compressed state file becomes rows of
 * the archive table, and its registry values become fields of Settings. The plain tests call the
 * state file reader, the number parser and the registry step directly, with no database. The tests
 * on the fixture run a whole import against a database file in a temporary folder: SetUp prepares
 * folders and database, a test plants a state file or registry values, then Import runs and the
 * test looks at rows, settings, log and transaction state. The planting has to come before Import.
 * Captured log lines are compared as exact text, so a reworded message breaks tests here.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "FakePlatform.h"
#include "database/ArchiveRounds.h"
#include "database/Database.h"
#include "database/FirstVersionImport.h"
#include "database/QuorbitState.h"
#include "foundation/Folders.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "support/LogCapture.h"
#include "support/OtherProgramsRead.h"
#include "support/ScopedTimeZone.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::ExecInTransaction;
using lumo::test::QueryText;

// Shared by the fixture's SetRegistry and the stand-alone registry test, which both write below it
// in the current user's hive.
constexpr char kRegistryKey[] = "Software\\Tovrane Software\\LumoScrive";

fs::path Fixture(const std::string& name) { return lumo::test::FixturesDir() / "import" / name; }

// A stream that stops early and a stream that is damaged are treated differently. One cut in the
// middle of a record ends with LS_OK and the complete records before the cut, while a bad size or
// checksum gives an error, though the records already handed on still count.
TEST(QuorbitStateTest, ReadsRecordsUntilTheEndOrAFault)
{
    struct Case {
        const char* file;
        LSError status;
        size_t records;
        const char* lastLine;
    };
    // The number closing each error line is the status itself, so LS_COMPRESSION_ERROR shows as
    // 30, LS_NOT_SUPPORTED as 9 and LS_ERROR_OPENING_FILE as 5. Renumbering LSError would change
    // these texts.
    const Case cases[] = {
        {"three_records.dat", LS_OK, 3, "[LS1I] Successfully read information for 3 files from the Quorbit state"},
        {"eight_thousand_records.dat", LS_OK, 8000,
         "[LS1I] Successfully read information for 8000 files from the Quorbit state"},
        {"cut_mid_record.dat", LS_OK, 2, "[LS1I] Successfully read information for 2 files from the Quorbit state"},
        {"trailing_bytes.dat", LS_OK, 3, "[LS1I] Successfully read information for 3 files from the Quorbit state"},
        // zlib finds the bad check value in the call that completes the last record,
        // which is then not trusted.
        {"bad_checksum.dat", LS_COMPRESSION_ERROR, 2, "[LS1I] Error loading Quorbit state: 30"},
        {"record_size_too_small.dat", LS_COMPRESSION_ERROR, 1, "[LS1I] Error loading Quorbit state: 30"},
        {"record_size_huge.dat", LS_COMPRESSION_ERROR, 0, "[LS1I] Error loading Quorbit state: 30"},
        {"bad_magic.dat", LS_NOT_SUPPORTED, 0, "[LS1I] Error loading Quorbit state: 9"},
        {"bad_header_length.dat", LS_NOT_SUPPORTED, 0, "[LS1I] Error loading Quorbit state: 9"},
        {"short_header.dat", LS_ERROR_OPENING_FILE, 0, "[LS1I] Error loading Quorbit state: 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lumo::test::LogCapture log;
        std::ifstream in(Fixture(c.file), std::ios::binary);
        ASSERT_TRUE(in) << "fixture missing";
        size_t handedOn = 0;
        // Starts at a value no case expects, so a reader that returned early without setting the
        // count would be noticed, as in bad_magic.dat where 0 is required.
        size_t count = 99;
        EXPECT_EQ(ReadQuorbitState(in, [&handedOn](const QuorbitRecord&) { ++handedOn; }, count), c.status);
        EXPECT_EQ(count, c.records);
        // The callback must have run once for each record counted, on failure too:
        // bad_checksum.dat reports 2 and hands on 2.
        EXPECT_EQ(handedOn, c.records);
        // Stops here when nothing was logged, because back() on an empty vector is undefined.
        ASSERT_FALSE(log.Texts().empty());
        EXPECT_EQ(log.Texts().back(), c.lastLine);
    }
}

TEST(QuorbitStateTest, RecordFieldsAndLogLines)
{
    lumo::test::LogCapture log;
    std::ifstream in(Fixture("three_records.dat"), std::ios::binary);
    std::vector<QuorbitRecord> records;
    size_t count = 0;
    // The callback copies each record, so the checks below don't depend on how long the reader
    // keeps its own.
    ASSERT_EQ(ReadQuorbitState(in, [&records](const QuorbitRecord& record) { records.push_back(record); }, count),
              LS_OK);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].path, "C:\\Games\\Manic Miner.z80");
    EXPECT_EQ(records[0].timeAdded, 1'000'000'000);
    EXPECT_EQ(records[0].selections, 4);
    EXPECT_TRUE(records[0].selected);
    // A record carries the size of the one after it: 21 bytes plus the path with its terminating
    // null. The second path has 32 characters, so this is 21 + 33 = 54.
    EXPECT_EQ(records[0].nextRecordSize, 21u + sizeof("C:\\Games\\Tapes\\Jet Set Willy.tzx"));
    EXPECT_EQ(records[1].path, "C:\\Games\\Tapes\\Jet Set Willy.tzx");
    EXPECT_FALSE(records[1].selected);
    EXPECT_EQ(records[2].path, "D:\\Spectrum\\Knight Lore.sna");
    EXPECT_EQ(records[2].selections, 11);
    // A next size of 0 marks the last record.
    EXPECT_EQ(records[2].nextRecordSize, 0u);
    // The header gives the size of the first record, as nothing precedes it to do so: its path has
    // 24 characters, and 21 + 25 = 46.
    EXPECT_EQ(log.Texts().front(),
              "[LS1I] Loaded Quorbit header: header size = 7, number of files = 3, first block size = 46");
}

TEST(QuorbitStateTest, BadMagicLogsWhy)
{
    lumo::test::LogCapture log;
    std::ifstream in(Fixture("bad_magic.dat"), std::ios::binary);
    size_t count = 0;
    ReadQuorbitState(in, [](const QuorbitRecord&) {}, count);
    // Compares the whole log, so the reason must come first, the status line second, and nothing
    // else may be logged.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[LS1I] File not a Quorbit file",
                                                     "[LS1I] Error loading Quorbit state: 9"}));
}

// Results are 32-bit patterns: -1 wraps to 0xFFFFFFFF, the same value as 4294967295. One step
// beyond either end, 4294967296 or -2147483649, is refused rather than cut down, and so are
// trailing characters and a prefix or sign without digits.
TEST(RegistryNumberTest, ParsesDecimalNegativeAndHex)
{
    const std::pair<std::string, std::optional<uint32_t>> cases[] = {
        {"0", 0u},          {"120", 120u},        {"-1", 0xFFFFFFFFu}, {"0x1A2b", 0x1A2Bu},
        {"4294967295", 0xFFFFFFFFu}, {"4294967296", std::nullopt}, {"-2147483649", std::nullopt},
        {"", std::nullopt}, {"ten", std::nullopt}, {"12 ", std::nullopt}, {"0x", std::nullopt}, {"-", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ParseRegistryNumber(text), expected) << text;
}

// Gives each test a fresh temporary folder that serves both as the roaming data folder, where the
// importer looks for the state file, and as the home of the database file.
class FirstVersionImportTest : public lumo::test::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        ResetFolders();
        m_platform.KnownFolders().SetRoamingAppData(m_temp.Path());
        GetFolders().Initialise(L"/base", Folders::kFromRegistry);
        fs::create_directories(m_temp / "Tovrane");
        // A database on disk, not in memory, is what lets a test have a second reader hold a lock
        // on the same file.
        m_database.SetMode(Database::kModeFile);
        m_database.Open(utils::Utf8ToWide((m_temp / "LumoScrive.sqlite").string()));
        // Drops whatever opening the database logged, since some tests compare the complete log or
        // expect it to be empty.
        m_log.Clear();
    }
    void TearDown() override
    {
        ResetFolders();
        SettingsFixture::TearDown();
    }

    void UseStateFile(const std::string& fixture)
    {
        // This folder and file name are where the importer looks, whichever fixture is copied.
        // Without a call to this, the import finds no state file.
        fs::copy_file(Fixture(fixture), m_temp / "Tovrane" / "Quorbit.dat", fs::copy_options::overwrite_existing);
    }

    void SetRegistry(const std::string& name, const std::string& value)
    {
        m_platform.Registry().SetString(platform::RegistryHive::CurrentUser, kRegistryKey, name, value);
    }

    bool Import()
    {
        // The importer works on the global settings and the fixture's database, so tests read the
        // outcome from those two.
        LS1Importer importer(&GetSettings(), &m_database);
        return importer.Import();
    }

    // Reads through the connection the import used, which also sees rows not yet committed. A
    // right row count therefore doesn't prove a commit, and tests check BatchRows or the
    // autocommit state as well.
    std::string Query(const std::string& sql) { return QueryText(m_database.GetConnection(), sql); }

    bool Logged(const std::string& line) const
    {
        for (const std::string& text : m_log.Texts()) {
            // The whole line has to match, not just a part of it.
            if (text == line) return true;
        }
        return false;
    }

    // Dates in the archive are compared as text, so the zone is fixed to keep the results the same
    // on each machine.
    lumo::test::ScopedTimeZone m_zone{"UTC"};
    lumo::test::TempFolder m_temp;
    lumo::test::FakePlatform m_platform;
    lumo::test::LogCapture m_log;
    // Declared last and so destroyed first, before the temporary folder that holds its file.
    Database m_database;
};

TEST_F(FirstVersionImportTest, StateFileBecomesArchiveRows)
{
    UseStateFile("three_records.dat");
    // No registry values are set, so the file list alone is enough for the import to succeed.
    EXPECT_TRUE(Import());
    EXPECT_TRUE(GetSettings().ImportedFromLS1);
    // The inner SELECT sorts by name so that the joined text has a known order. The first date is
    // the record's 1'000'000'000 seconds after the epoch, which is 2001-09-09 01:46:40 in UTC.
    EXPECT_EQ(Query("SELECT group_concat(arc_set || '|' || arc_name || '|' || arc_date_added || '|' || arc_selections "
                    "|| '|' || arc_selected || '|' || arc_omit || '|' || arc_date_last_selected, ';') FROM "
                    "(SELECT * FROM archive ORDER BY arc_name);"),
              "0|C:\\Games\\Manic Miner.z80|2001-09-09 01:46:40|4|1|0|none;"
              "0|C:\\Games\\Tapes\\Jet Set Willy.tzx|2008-01-10 21:20:00|0|0|0|none;"
              "0|D:\\Spectrum\\Knight Lore.sna|2011-03-13 07:06:40|11|0|0|none");
    EXPECT_EQ(m_database.AvailableFiles(), 3);
    // Zero rows in the batch shows that the last, partly filled batch was ended too.
    EXPECT_EQ(m_database.BatchRows(), 0u);
    EXPECT_TRUE(Logged("[LS1I] Imported file list from LS1 Quorbit file"));
    EXPECT_FALSE(Logged("[LS1I] Imported configuration from LS1 registry"));
}

TEST_F(FirstVersionImportTest, EightThousandRecordsCommitInBatches)
{
    UseStateFile("eight_thousand_records.dat");
    // Notes the running total of inserted rows at each commit. The hooks are plain C callbacks and
    // can't capture, so they get this through their data pointer.
    struct Counts {
        int inserted = 0;
        std::vector<int> atCommit;
    } counts;
    sqlite3* handle = m_database.GetConnection().Handle();
    sqlite3_update_hook(
        handle,
        [](void* data, int operation, const char*, const char* table, sqlite3_int64) {
            if (operation == SQLITE_INSERT && std::string(table) == "archive") ++static_cast<Counts*>(data)->inserted;
        },
        &counts);
    sqlite3_commit_hook(
        handle,
        [](void* data) {
            auto* c = static_cast<Counts*>(data);
            c->atCommit.push_back(c->inserted);
            // Zero lets the commit go ahead; any other value would make SQLite roll it back.
            return 0;
        },
        &counts);

    EXPECT_TRUE(Import());
    // The hooks point at a local variable while the connection outlives this function, so they
    // must be removed before it returns.
    sqlite3_update_hook(handle, nullptr, nullptr);
    sqlite3_commit_hook(handle, nullptr, nullptr);

    // A batch is committed at 3999 rows: 3999, then 7998, and the remaining 2 when the import
    // ends, giving 8000.
    EXPECT_EQ(counts.atCommit, (std::vector<int>{3999, 7998, 8000}));
    EXPECT_EQ(Query("SELECT count(*) FROM archive WHERE arc_set=0;"), "8000");
    EXPECT_EQ(m_database.BatchRows(), 0u);
    EXPECT_EQ(sqlite3_get_autocommit(handle), 1);
}

TEST_F(FirstVersionImportTest, DamagedStreamKeepsTheRecordsBeforeTheFault)
{
    UseStateFile("bad_checksum.dat");
    // The two rows read before the fault are committed, yet the import reports failure and
    // ImportedFromLS1 stays false.
    EXPECT_FALSE(Import());
    EXPECT_FALSE(GetSettings().ImportedFromLS1);
    EXPECT_EQ(Query("SELECT count(*) FROM archive;"), "2");
    EXPECT_EQ(m_database.BatchRows(), 0u);
    EXPECT_EQ(sqlite3_get_autocommit(m_database.GetConnection().Handle()), 1);
    EXPECT_EQ(m_log.Texts().back(), "[LS1I] Error loading Quorbit state: 30");
}

// Another program reads the file in rollback-journal mode: the batch's COMMIT fails. It is
// rolled back at once, so no transaction is left for the run's later writes to join, and
// the import says so.
TEST_F(FirstVersionImportTest, ABatchThatCannotBeCommittedIsRolledBackAndTold)
{
    Connection& connection = m_database.GetConnection();
    // In rollback-journal mode a commit needs the file to itself, so one reader is enough to block
    // it. In write-ahead mode the reader would not get in the way.
    ASSERT_EQ(connection.Exec("PRAGMA journal_mode=DELETE;"), SQLITE_OK);
    // With no waiting, the blocked commit fails at once instead of holding up the test.
    connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
    lumo::test::OtherProgramsRead reader(m_temp / "LumoScrive.sqlite");
    ASSERT_TRUE(reader.Held());
    UseStateFile("three_records.dat");

    EXPECT_FALSE(Import());
    EXPECT_FALSE(GetSettings().ImportedFromLS1);
    // Autocommit being on means that no transaction is open.
    EXPECT_EQ(sqlite3_get_autocommit(connection.Handle()), 1);
    EXPECT_EQ(m_database.BatchRows(), 0u);
    // The rows were inserted before the commit failed, so the count of available files has to fall
    // back with them.
    EXPECT_EQ(m_database.AvailableFiles(), 0);
    EXPECT_TRUE(Logged("[LS1I] LS1's file list could not be written to the database (SQLite: database is locked)"));
    EXPECT_FALSE(Logged("[LS1I] Imported file list from LS1 Quorbit file"));
    reader.Release();
    EXPECT_EQ(Query("SELECT count(*) FROM archive;"), "0");
}

TEST_F(FirstVersionImportTest, PopulatedArchiveSkipsTheFileListButReadsTheRegistry)
{
    UseStateFile("three_records.dat");
    // One row of any kind makes the archive count as populated, even though this one names no file
    // from the state file.
    ExecInTransaction(m_database.GetConnection(), "INSERT INTO archive(arc_set, arc_name) VALUES(0, 'already here');");
    SetRegistry("Play Time", "300");

    // Success comes from the registry value here, as the file list was skipped.
    EXPECT_TRUE(Import());
    EXPECT_EQ(Query("SELECT count(*) FROM archive;"), "1");
    EXPECT_EQ(GetSettings().PlayTime, 300);
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                 "[LS1I] Not importing LS1's file list as it's already populated for LS2",
                                 "[LS1I] Imported configuration from LS1 registry",
                             }));
}

TEST_F(FirstVersionImportTest, NothingToImport)
{
    EXPECT_FALSE(Import());
    EXPECT_FALSE(GetSettings().ImportedFromLS1);
    // Finding neither source is not worth a message, so an ordinary start without old data leaves
    // no trace in the log.
    EXPECT_TRUE(m_log.Texts().empty());
}

// Two outcomes are kept apart: whether ReadRegistry counts as an import, and which settings
// changed. A number that is read but out of range counts without changing anything, while the
// folder alone is taken without counting.
TEST(FirstVersionRegistryTest, ValuesAndTheirRules)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
        bool imported;
        std::function<void(Settings&)> change; // what the values do to a built record
    };
    const Case cases[] = {
        {"every value",
         {{"Play Selection", "1"},
          {"Play Mode", "0"},
          {"Play Time", "300"},
          {"Archive Folder", "D:\\Games"},
          {"Hot Key", "0x0241"},
          {"Emulate Beeper", "0"},
          {"Emulate AY", "1"},
          {"Include Default Archive", "7"},
          {"Vertical Sync", "0"},
          {"Log", "1"}},
         true,
         [](Settings& s) {
             s.PlaySelection = 1;
             s.PlayMode = 0;
             s.PlayTime = 300;
             s.ArchiveFolder = L"D:\\Games";
             s.HotKey = 0x241;
             s.EmulateBeeper = false;
             s.EmulateAY = true;
             // Any number other than zero turns a flag on, here 7.
             s.IncludeDefaultArchive = true;
             s.VerticalSync = false;
             s.Log = true;
         }},
        {"choices out of range are read but not taken", {{"Play Selection", "5"}, {"Play Mode", "-1"}}, true,
         [](Settings&) {}},
        {"the folder alone does not count", {{"Archive Folder", "D:\\Games"}}, false,
         [](Settings& s) { s.ArchiveFolder = L"D:\\Games"; }},
        {"text that is no number", {{"Play Time", "ten"}}, false, [](Settings&) {}},
        {"no key", {}, false, [](Settings&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::FakePlatform platform;
        for (const auto& [name, value] : c.values) {
            platform.Registry().SetString(platform::RegistryHive::CurrentUser, kRegistryKey, name, value);
        }
        // Flags start cleared, so that setting one shows.
        Settings settings;
        for (bool Settings::*flag : {&Settings::EmulateBeeper, &Settings::EmulateAY, &Settings::IncludeDefaultArchive,
                                     &Settings::VerticalSync, &Settings::Log}) {
            settings.*flag = false;
        }
        // Copied before the import, so a case's change describes only the differences and all
        // other fields must stay as they were.
        Settings expected = settings;
        c.change(expected);
        // Reading the registry needs no database, so none is given.
        LS1Importer importer(&settings, nullptr);
        EXPECT_EQ(importer.ReadRegistry(), c.imported);
        EXPECT_EQ(settings.PlaySelection, expected.PlaySelection);
        EXPECT_EQ(settings.PlayMode, expected.PlayMode);
        EXPECT_EQ(settings.PlayTime, expected.PlayTime);
        EXPECT_EQ(settings.ArchiveFolder, expected.ArchiveFolder);
        EXPECT_EQ(settings.HotKey, expected.HotKey);
        EXPECT_EQ(settings.EmulateBeeper, expected.EmulateBeeper);
        EXPECT_EQ(settings.EmulateAY, expected.EmulateAY);
        EXPECT_EQ(settings.IncludeDefaultArchive, expected.IncludeDefaultArchive);
        EXPECT_EQ(settings.VerticalSync, expected.VerticalSync);
        EXPECT_EQ(settings.Log, expected.Log);
    }
}

TEST_F(FirstVersionImportTest, ImportedRowsKeepTheirHistoryWhenTheScanFindsThem)
{
    // A state file naming a file that exists, written the way the first version did.
    const fs::path folder = m_temp / "games";
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the scan looks for it.
    std::ofstream(folder / "kept.z80") << 'x';
    QuorbitRecord kept;
    kept.path = (folder / "kept.z80").string();
    kept.selections = 9;
    kept.selected = true;
    QuorbitRecord gone;
    gone.path = (folder / "gone.z80").string();
    QuorbitRecord nameless; // never a row: it could be picked but never shown
    m_database.ImportArchiveEntry(kept);
    m_database.ImportArchiveEntry(gone);
    m_database.ImportArchiveEntry(nameless);
    // Single entries only join the open batch; this ends it, as an import would after its last
    // record.
    m_database.EndImportBatch();
    // Both named entries count for now, because importing doesn't check whether the file exists.
    EXPECT_EQ(m_database.AvailableFiles(), 2);

    GetSettings().ArchiveFolder = utils::Utf8ToWide(folder.string());
    GetSettings().IncludeDefaultArchive = false;
    // The scan finds kept.z80 and keeps its row with the imported history, while the row for
    // gone.z80 is removed, which leaves a single row for the queries below.
    m_database.EnsureArchiveReady();
    // Picked in the first version's cycle, it is dealt into the order's next round.
    EXPECT_EQ(Query("SELECT group_concat(arc_selections || arc_selected || arc_date_last_selected) FROM archive;"),
              "90none");
    // The upper 32 bits of arc_sortval hold the round, so the shift drops the position within it.
    // The selected mark was turned into this later round, which is why arc_selected reads 0 in the
    // text \"90none\" above: 9 selections, 0, none.
    EXPECT_EQ(Query("SELECT arc_sortval >> 32 FROM archive;"), std::to_string(archiverounds::kFirstRound + 1));
    EXPECT_EQ(m_database.AvailableFiles(), 1);
}

} // namespace
