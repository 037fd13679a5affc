#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SaverTestSupport.h"
#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "platform/Clock.h"
#include "saver/KeyboardInput.h"
#include "saver/LumoScrive.h"
#include "saver/SaverMain.h"
#include "saver/SoundOutput.h"
#include "saver/SqliteErrorLog.h"
#include "saver/TextOverlay.h"
#include "support/RomsFolder.h"
#include "support/TestSeed.h"

namespace lumo::test {
namespace {

using platform::WindowMessage;
using platform::WindowMessageKind;

constexpr uint32_t kControlKey = 0x11;
constexpr uint32_t kF2Key = 0x71;
// Control+F2, stored in the test's configuration.
constexpr int32_t kHotKey = (platform::modifier::kControl << 8) | kF2Key;
constexpr uint32_t kFramePeriodMilliseconds = 20;

// A 48K snapshot (SNA) of a program that calls the ROM's BEEPER for a 440 Hz tone of one
// second over and over, with a red border and the first character cell of the screen
// in bright blue paper, every other cell in white paper.
std::vector<uint8_t> BeepingSnapshot()
{
    constexpr size_t kHeader = 27;
    std::vector<uint8_t> sna(kHeader + 0xC000, 0);
    const auto poke = [&](uint16_t address, uint8_t value) { sna[kHeader + address - 0x4000] = value; };
    const uint8_t program[] = {
        0x21, 0xC4, 0x03, // LD HL,964: 437,500 / (964 + 30.125) is 440 Hz
        0x11, 0xB8, 0x01, // LD DE,440: cycles, one second
        0xCD, 0xB5, 0x03, // CALL BEEPER
        0x18, 0xF5,       // JR to the start
    };
    for (size_t i = 0; i < sizeof program; ++i) poke(static_cast<uint16_t>(0x8000 + i), program[i]);
    for (uint16_t address = 0x5800; address < 0x5B00; ++address) poke(address, 0x38);
    poke(0x5800, 0x48);
    poke(0x5C48, 0x10); // BORDCR: the red border BEEPER keeps
    // The program counter waits on the stack.
    poke(0xFEFE, 0x00);
    poke(0xFEFF, 0x80);
    sna[15] = 0x3A; // IY = 0x5C3A, where the ROM's interrupt routine finds the system variables
    sna[16] = 0x5C;
    sna[23] = 0xFE; // SP
    sna[24] = 0xFE;
    sna[25] = 1; // IM 1
    sna[26] = 2; // border red
    return sna;
}

// The application on a headless 640 x 480 monitor that refreshes every 20 ms, so that
// each displayed frame runs one emulated frame. The base folder is a temporary one
// whose Roms folder is the shared ROM images and whose configuration sits beside them.
class ApplicationTest : public SaverWithRomsTest {
protected:
    static headless::HeadlessConfig Monitor(const std::wstring& arguments)
    {
        headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
        config.commandLine = L"LumoScrive.scr " + arguments;
        config.adapters[0].presentMilliseconds = kFramePeriodMilliseconds;
        config.foreignWindows[kPreviewParent] = {100, 100, 252, 212};
        return config;
    }

    std::filesystem::path DatabaseFile() const { return Base() / "LumoScrive.sqlite"; }

    // Stores the configuration keys as the settings dialog would have, with the hot key
    // and what `configure` changes.
    void SaveConfiguration(const std::function<void(Settings&)>& configure = {})
    {
        Settings settings;
        settings.programKind = kScreensaverProgramKind;
        settings.HotKey = kHotKey;
        if (configure) configure(settings);
        StoreConfiguration(DatabaseFile(), settings);
    }

    // The first column of every row `query` gives on the database file (NULL as "NULL").
    std::vector<std::string> DatabaseRows(const char* query) const
    {
        std::vector<std::string> texts;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
            while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                texts.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return texts;
    }

    // The texts of the log table of the database file.
    std::vector<std::string> DatabaseLog() const { return DatabaseRows("SELECT log_text FROM log"); }

    // The rows of the tables both program kinds keep their peripheral masks, snapshot
    // customisations, snippets and shown messages in.
    std::vector<std::string> SharedRows() const
    {
        return DatabaseRows("SELECT 'p' || per_model || ':' || per_peripherals FROM peripherals UNION ALL "
                            "SELECT 's' || snc_uuid || ':' || snc_displayname FROM snapcustom UNION ALL "
                            "SELECT 'n' || snp_num || ':' || snp_name FROM snippet UNION ALL "
                            "SELECT 'm' || msh_id FROM messages_shown");
    }

    std::string StoredKey(const std::string& key) const
    {
        const std::vector<std::string> values =
            DatabaseRows(("SELECT cfg_value FROM configuration WHERE cfg_key = '" + key + "'").c_str());
        return values.size() == 1 ? values[0] : std::to_string(values.size()) + " rows";
    }
};

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// ---- Settings loading ---------------------------------------------------------------

TEST_F(ApplicationTest, FirstRunImportsAndSavesTheConfigurationThenLogsEverywhere)
{
    LUMO_REQUIRE_SHARED(roms, "roms/48.rom");
    headless::HeadlessPlatform platform(Monitor(L"/c"));
    EXPECT_EQ(RunScreensaver(platform), 0);

    // The import's line waits for the log's opening line.
    const std::vector<std::string> log = m_log.Texts();
    const size_t opened = IndexOf(log, "[CDLG] ******************* Log opened ***********");
    const size_t import = IndexOf(log, "[CDLG] Unable to load LS2 configuration. Attempting to import from LS1...");
    ASSERT_LT(opened, log.size());
    EXPECT_EQ(import, opened + 1);

    // Both emitters took the lines from the opening line on.
    const std::vector<std::string> stored = DatabaseLog();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front(), "[CDLG] ******************* Log opened ***********");
    EXPECT_TRUE(Contains(stored, "[SCRN] LumoScrive closing normally with return code of 0"));
    std::ifstream file(Base() / "LumoScrive 2.0.3 Log.txt");
    std::string firstLine;
    ASSERT_TRUE(std::getline(file, firstLine));
    EXPECT_NE(firstLine.find("[CDLG] ******************* Log opened ***********"), std::string::npos);

    // The configuration was saved: the next start finds it.
    m_log.Clear();
    GetSettings() = Settings();
    headless::HeadlessPlatform again(Monitor(L"/c"));
    RunScreensaver(again);
    EXPECT_FALSE(Contains(m_log.Texts(), "[CDLG] Unable to load LS2 configuration. Attempting to import from LS1..."));
}

TEST_F(ApplicationTest, StoredConfigurationIsLoadedAndNoLogFileWhenLoggingIsOff)
{
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    settings.HotKey = kHotKey;
    settings.Log = false;
    StoreConfiguration(DatabaseFile(), settings);
    headless::HeadlessPlatform platform(Monitor(L"/c"));
    {
        CLumoScrive application(platform, lumo::test::TestSeed());
        application.StartUp();
        EXPECT_EQ(GetSettings().HotKey, kHotKey);
        EXPECT_FALSE(GetSettings().Log);
        EXPECT_EQ(application.GetDatabase().Mode(), Database::kModeFile);
    }
    EXPECT_FALSE(std::filesystem::exists(Base() / "LumoScrive 2.0.3 Log.txt"));
}

// The first start on a file the other program kind (the workbench) wrote: the save of
// the first run adds this kind's keys and leaves the rows the other kind keeps in the
// tables both share.
TEST_F(ApplicationTest, FirstStartKeepsTheRowsTheOtherProgramKindWrote)
{
    Settings workbench;
    workbench.programKind = 0;
    workbench.peripheralMasks[MACHINE_ZXSPECTRUM48] = 9;
    workbench.snapshotCustoms[0].displayName = "Mine";
    workbench.snippets.entries[0].name = "The workbench's own";
    workbench.messagesShown = {{4}, true};
    StoreConfiguration(DatabaseFile(), workbench);
    const std::vector<std::string> before = SharedRows();
    headless::HeadlessPlatform platform(Monitor(L"/c"));
    {
        CLumoScrive application(platform, lumo::test::TestSeed());
        application.StartUp();
    }
    EXPECT_TRUE(Contains(m_log.Texts(), "[CDLG] Unable to load LS2 configuration. Attempting to import from LS1..."));
    EXPECT_EQ(StoredKey("PlayTime"), "120");
    EXPECT_EQ(SharedRows(), before);
}

// The save of a first run meets another program's write and is tried again at the end;
// meanwhile the other program committed a PlayTime, which stays: the save adds only the
// keys the file still lacks.
TEST_F(ApplicationTest, TheDeferredFirstRunSaveKeepsWhatAnotherProgramWroteMeanwhile)
{
    {
        Database schema;
        schema.SetMode(Database::kModeFile);
        schema.Open(platform::FromFsPath(DatabaseFile()));
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO configuration VALUES('PlayTime', '66');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    headless::HeadlessPlatform platform(Monitor(L"/s"));
    {
        CLumoScrive application(platform, lumo::test::TestSeed());
        application.StartUp();
        EXPECT_EQ(StoredKey("HotKey"), "0 rows");
        EXPECT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(other);
    EXPECT_EQ(StoredKey("PlayTime"), "66");
    EXPECT_EQ(StoredKey("HotKey"), "112");
}

// A preview keeps nothing: its database is in memory and its settings the built-in
// ones; it reads no keyboard and makes no sound.
TEST_F(ApplicationTest, PreviewIsSilentAndKeepsNothing)
{
    SaveConfiguration();
    headless::HeadlessConfig config = Monitor(L"/p 4242");
    config.keyboard.holds = {{.code = dik::kF11}};
    headless::HeadlessPlatform platform(config);
    platform.Desktop().Schedule(900, {.kind = WindowMessageKind::Destroy});
    {
        CLumoScrive application(platform, lumo::test::TestSeed());
        application.StartUp();
        EXPECT_EQ(application.GetDatabase().Mode(), Database::kModeMemory);
        EXPECT_EQ(GetSettings().HotKey, 112);
        EXPECT_TRUE(GetSettings().EmulateBeeper);
        application.RunMode();
        EXPECT_FALSE(GetSettings().EmulateBeeper);
        EXPECT_FALSE(GetSettings().EmulateAY);
        EXPECT_FALSE(GetSettings().TapeHearNoises);
        EXPECT_FALSE(application.IsShowingStatistics());
    }
    const std::vector<std::string>& journal = platform.Journal();
    EXPECT_FALSE(Contains(journal, "CreateInputSystem"));
    EXPECT_TRUE(platform.AudioWrites().empty());
    EXPECT_FALSE(Contains(m_log.Texts(), "[CDLG] Unable to load LS2 configuration. Attempting to import from LS1..."));
    EXPECT_TRUE(Contains(m_log.Texts(), "[SCRN] Peforming final cleanup"));
}

// A database file that is no database is moved aside unchanged at start-up, the log
// (which does not exist yet when the database opens) says so with SQLite's own message,
// and the configuration the run saves is in the fresh file for the next start.
TEST_F(ApplicationTest, FileThatIsNoDatabaseIsMovedAsideAndTheRunKeepsItsSettings)
{
    std::mt19937 random(51);
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
    std::ofstream(DatabaseFile(), std::ios::binary) << noise;
    // SQLite takes its error-log callback only before its first use in the process, as in
    // the program; an earlier test of this process may have used it.
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    headless::HeadlessPlatform platform(Monitor(L"/c"));
    EXPECT_EQ(RunScreensaver(platform), 0);

    const std::filesystem::path aside = DatabaseFile().string() + "_corrupted_1.sqlite";
    std::ifstream moved(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), noise);
    const std::vector<std::string> stored = DatabaseLog();
    EXPECT_TRUE(Contains(stored, "[QRB3] The database \"" + DatabaseFile().string() +
                                     "\" is not a database (SQLite: file is not a database); moved aside to \"" +
                                     aside.string() + "\" as it was, and a fresh database takes its place"));
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](const std::string& line) {
        return line.rfind("[CDLG] SQLite error code 26: ", 0) == 0 &&
               line.find("file is not a database") != std::string::npos;
    }));

    m_log.Clear();
    GetSettings() = Settings();
    headless::HeadlessPlatform again(Monitor(L"/c"));
    RunScreensaver(again);
    EXPECT_FALSE(Contains(m_log.Texts(), "[CDLG] Unable to load LS2 configuration. Attempting to import from LS1..."));
    EXPECT_FALSE(std::filesystem::exists(DatabaseFile().string() + "_corrupted_2.sqlite"));
}

// SQLite's messages carry the tag of the part of the program that runs, as the lines
// around them do: the settings dialog's, or the saver's, those its start keeps (here that
// the file is no database) and those its frames log alike. The start-up's own lines keep
// the tag they have in every part.
TEST_F(ApplicationTest, SqliteMessagesCarryTheTagOfThePartThatRuns)
{
    struct TagCase {
        const wchar_t* arguments;
        const char* tag;
    };
    std::mt19937 random(52);
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
    // SQLite takes its error-log callback only before its first use in the process.
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    for (const TagCase& c : {TagCase{L"/c", "[CDLG] "}, TagCase{L"/s", "[SCRN] "}}) {
        SCOPED_TRACE(c.tag);
        std::ofstream(DatabaseFile(), std::ios::binary | std::ios::trunc) << noise;
        m_log.Clear();
        headless::HeadlessPlatform platform(Monitor(c.arguments));
        {
            CLumoScrive application(platform, lumo::test::TestSeed());
            application.StartUp();
            // In a second of its own: the start's messages took from the budget of theirs.
            ::platform::GetClock().SleepMilliseconds(1000);
            LogSqliteError(nullptr, SQLITE_READONLY, "attempt to write a readonly database");
            LogKeptSqliteMessages();
        }
        // The application's end destroyed the logger.
        m_log.FollowNewLogger();

        const std::vector<std::string> lines = m_log.Texts();
        EXPECT_TRUE(Contains(lines, "[CDLG] ******************* Log opened ***********"));
        const std::string startsTagged = c.tag + std::string("SQLite error code 26: ");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.starts_with(startsTagged); }));
        EXPECT_TRUE(Contains(lines, c.tag + std::string("SQLite error code 8: attempt to write a readonly database")));
        const char* otherTag = std::string_view(c.tag) == "[SCRN] " ? "[CDLG] SQLite" : "[SCRN] SQLite";
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return line.starts_with(otherTag); }));
    }
}

// Zeroes the first byte of the log table's root page: the check, which reads the schema
// alone, passes the file, and the run's first log line meets the damage.
void DamageTheLogTable(const std::filesystem::path& file)
{
    int rootPage = 0;
    int pageSize = 0;
    {
        Connection reader;
        ASSERT_TRUE(reader.Open(file.string()));
        ASSERT_TRUE(reader.QueryInt("SELECT rootpage FROM sqlite_schema WHERE name = 'log'", rootPage));
        ASSERT_TRUE(reader.QueryInt("PRAGMA page_size", pageSize));
    }
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(static_cast<std::streamoff>(rootPage - 1) * pageSize);
    bytes.put('\0');
}

// What another tool's reshape leaves: a table the shape check refuses.
void ReshapeTheConfiguration(const std::filesystem::path& file)
{
    Connection tool;
    ASSERT_TRUE(tool.Open(file.string()));
    ASSERT_EQ(tool.Exec("CREATE TABLE reshaped(cfg_key TEXT, cfg_value INTEGER); INSERT INTO reshaped SELECT * FROM "
                        "configuration; DROP TABLE configuration; ALTER TABLE reshaped RENAME TO configuration;"),
              SQLITE_OK);
}

struct MovedAsideCase {
    const char* name;
    void (*spoil)(const std::filesystem::path& file);
    const char* toldInTheRun; // the start of the notice the run that moves the file gives
    const char* reason;       // why, as both runs tell it after the file's name
};

void PrintTo(const MovedAsideCase& test, std::ostream* out) { *out << test.name; }

class MovedAsideTest : public ApplicationTest, public ::testing::WithParamInterface<MovedAsideCase> {
protected:
    // The log lines and the debugging output of one run.
    struct Run {
        std::vector<std::string> log;
        std::vector<std::string> terminal;
    };
    static Run RunOnce()
    {
        // A run ends with the logger: each needs a capture of its own.
        const LogCapture log;
        GetSettings() = Settings();
        headless::HeadlessPlatform platform(Monitor(L"/c"));
        RunScreensaver(platform);
        return {log.Texts(), platform.Journal()};
    }
};

// A file moved aside, as it opens (refused by the check) or as it closes (damaged in
// use), is named on the terminal with the reason in the run that moves it, and again on
// the terminal and in the log of the next run, whose start empties the log file that said
// why; the run after that says nothing more.
TEST_P(MovedAsideTest, IsNamedInThisRunAndTheNext)
{
    SaveConfiguration();
    GetParam().spoil(DatabaseFile());
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    const std::string file = "\"" + DatabaseFile().string() + "\"";
    const std::string aside = "\"" + DatabaseFile().string() + "_corrupted_1.sqlite\"";

    const Run moving = RunOnce();
    const std::string told = std::string(GetParam().toldInTheRun);
    const std::string reason = GetParam().reason;
    const auto says = [&](const std::string& line) {
        return line.find(told) != std::string::npos && line.find(aside) != std::string::npos &&
               line.find(reason) != std::string::npos;
    };
    EXPECT_EQ(std::count_if(moving.terminal.begin(), moving.terminal.end(), says), 1)
        << ::testing::PrintToString(moving.terminal);
    EXPECT_EQ(std::count_if(moving.log.begin(), moving.log.end(), says), 1);

    const Run next = RunOnce();
    const std::string again = "The last run moved the settings file " + file + " aside to " + aside +
                              " unchanged, as it could not be used: the built-in settings apply. It " + reason + ".";
    EXPECT_TRUE(Contains(next.log, "[QRB3] " + again)) << ::testing::PrintToString(next.log);
    EXPECT_TRUE(Contains(next.terminal, "DebugText " + again + "\n")) << ::testing::PrintToString(next.terminal);

    const Run after = RunOnce();
    EXPECT_FALSE(std::any_of(after.log.begin(), after.log.end(), [](const std::string& line) {
        return line.find("moved") != std::string::npos;
    })) << ::testing::PrintToString(after.log);
    EXPECT_FALSE(std::filesystem::exists(DatabaseFile().string() + "_corrupted_2.sqlite"));
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MovedAsideTest,
    ::testing::Values(
        MovedAsideCase{"RefusedAsItOpens", ReshapeTheConfiguration, "could not be used, so it was moved aside to",
                       "holds the table \"configuration\", whose column \"cfg_value\" is of another type"},
        MovedAsideCase{"DamagedInUse", DamageTheLogTable, "was found damaged during the run",
                       "was found damaged during the run (SQLite: database disk image is malformed)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A message SQLite cut at the length its error log passes, before its reason.
constexpr char kCutSqliteMessage[] =
    "statement aborts at 10: [UPDATE archive SET arc_selections=arc_selections+1, arc_selected=1, arc_date_last_sel"
    "ected=datetime('now') WHERE arc_set=?1 AND arc_name IN (SELECT value FROM json_each(?2)) AND arc_om";
constexpr char kCutSqliteMessageTold[] =
    "statement aborts at 10: [UPDATE archive SET arc_selections=arc_selections+1, arc_selected=1, arc_date_last_sel"
    "ected=datetime('now') WHERE arc_set=?1 AND arc_name IN (SELECT value FROM json_each(?2)) AND arc_om (database "
    "or disk is full)";
static_assert(sizeof kCutSqliteMessage - 1 == 209);

// SQLite's messages reach the log from the saver's thread; only those the user must act
// on (the database cannot be opened or written, the disk is full or failing) go to the
// debugging output too, which on Linux is the terminal. SQLite's notice that it prepares
// a statement again for a schema another program changed tells of nothing wrong, and goes
// nowhere; so do its notices of a statement the program's own bounds ended. A message
// SQLite gives empty (out of memory) is told in SQLite's words for its code. Without an
// application nothing is kept.
TEST_F(ApplicationTest, SqliteErrorsGoToTheLogAndWhatTheUserMustMendToTheDebuggingOutput)
{
    struct SqliteErrorCase {
        int code;
        const char* message;
        bool forTheUser;
        bool logged = true;
        const char* told = nullptr; // what the lines say, when it is not the message
        const char* kind = "error";  // what the log calls it
    };
    const SqliteErrorCase cases[] = {
        {SQLITE_CANTOPEN, "unable to open database file \xe9", true},
        {SQLITE_IOERR_WRITE, "disk I/O error", true},
        {SQLITE_FULL, "database or disk is full", true},
        {SQLITE_READONLY, "attempt to write a readonly database", true},
        {SQLITE_PERM, "access permission denied", true},
        {SQLITE_INTERRUPT, "statement aborts at 12: [SELECT 1] interrupted", false, false},
        {SQLITE_TOOBIG, "statement aborts at 9: [INSERT INTO log VALUES(?)] string or blob too big", false, false},
        {SQLITE_SCHEMA, "statement aborts at 3: [INSERT INTO log VALUES(?)] database schema has changed", false, false},
        // SQLite's notices and warnings tell of nothing that failed.
        {SQLITE_NOTICE_RECOVER_WAL, "recovered 3 frames from WAL file", false, true, nullptr, "notice"},
        {SQLITE_WARNING_AUTOINDEX, "automatic index on archive(arc_name)", false, true, nullptr, "warning"},
        {SQLITE_NOTADB, "file is not a database", false},
        {SQLITE_CORRUPT, "database corruption at line 1", false},
        {SQLITE_NOMEM, "", false, true, "out of memory"},
        {SQLITE_IOERR_SHORT_READ, nullptr, true, true, "disk I/O error"},
        // SQLite cuts a long message (209 bytes here) before its reason; one that fits keeps
        // its own words.
        {SQLITE_FULL, kCutSqliteMessage, true, true, kCutSqliteMessageTold},
        {SQLITE_CONSTRAINT_UNIQUE, "statement aborts at 31: [INSERT INTO archive VALUES(?)] UNIQUE constraint failed: "
                                   "archive.arc_set, archive.arc_name", false},
    };
    headless::HeadlessPlatform platform(Monitor(L"/c"));
    {
        CLumoScrive application(platform, lumo::test::TestSeed());
        ForgetSqliteMessages();
        m_log.Clear();
        // One a second: each is within the budget of its second.
        for (const SqliteErrorCase& c : cases) {
            LogSqliteError(nullptr, c.code, c.message);
            ::platform::GetClock().SleepMilliseconds(1000);
        }
        EXPECT_TRUE(m_log.Texts().empty()) << "logged from inside the callback";
        LogKeptSqliteMessages();
    }
    LogSqliteError(nullptr, 1, "after the application");
    std::vector<std::string> debugText;
    std::vector<std::string> logged;
    for (const SqliteErrorCase& c : cases) {
        const std::string told = c.told != nullptr ? c.told : c.message;
        // The headless debugging output shows a byte it cannot convert as "?".
        const std::string shown = c.code == SQLITE_CANTOPEN ? "unable to open database file ?" : told;
        if (c.forTheUser) {
            debugText.push_back("DebugText ------------> Error code " + std::to_string(c.code) + " from SQLite3: " +
                                shown + "\n");
        }
        if (c.logged) {
            logged.push_back(std::string("[CDLG] SQLite ") + c.kind + " code " + std::to_string(c.code) + ": " + told);
        }
    }
    EXPECT_EQ(platform.Journal(), debugText);
    EXPECT_EQ(m_log.Texts(), logged);
    EXPECT_TRUE(TakeSqliteMessages().empty());
}

// Messages beyond those kept in a second are counted in one line once the second has
// passed, and reach neither the log nor the terminal one by one: a failure met at every
// write (a read-only or damaged file) cannot flood either.
TEST_F(ApplicationTest, SqliteMessagesBeyondTheKeptOnesAreCounted)
{
    headless::HeadlessPlatform platform(Monitor(L"/c"));
    CLumoScrive application(platform, lumo::test::TestSeed());
    ForgetSqliteMessages();
    for (size_t i = 0; i < kMaxKeptSqliteMessages + 5; ++i) LogSqliteError(nullptr, SQLITE_READONLY, "read-only");
    EXPECT_EQ(TakeSqliteMessages().size(), kMaxKeptSqliteMessages) << "counted before its second ended";
    for (size_t i = 0; i < 3; ++i) LogSqliteError(nullptr, SQLITE_READONLY, "read-only");
    EXPECT_EQ(platform.Journal().size(), kMaxKeptSqliteMessages);
    ::platform::GetClock().SleepMilliseconds(1000);
    const std::vector<std::string> taken = TakeSqliteMessages();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.back(), "8 more SQLite messages were not kept");

    LogSqliteError(nullptr, SQLITE_ERROR, "no such table: x");
    for (size_t i = 0; i < kMaxKeptSqliteMessages; ++i) LogSqliteError(nullptr, SQLITE_ERROR, "no such table: x");
    const std::vector<std::string> final = TakeSqliteMessages(true);
    ASSERT_EQ(final.size(), kMaxKeptSqliteMessages + 1);
    EXPECT_EQ(final.front(), "SQLite error code 1: no such table: x");
    EXPECT_EQ(final.back(), "1 more SQLite messages were not kept");
}

// The messages of a write tried again go on as they came, to the log and the terminal,
// when it ends; but for the failures of its first try, once a later try succeeded.
TEST_F(ApplicationTest, SqliteMessagesOfATriedWriteTellOnlyAFailureThatStands)
{
    enum class Outcome { FirstTrySucceeded, LaterTrySucceeded, LaterTryFailed, NoLaterTry };
    struct Case {
        const char* name;
        Outcome outcome;
        std::vector<std::string> told;
    };
    const std::string refused = "SQLite error code 8: first try refused";
    const std::string notice = "SQLite notice code 283: recovered 1 frames from WAL file";
    const std::string laterFailed = "SQLite error code 5: later try locked out";
    const std::string laterNotice = "SQLite notice code 283: recovered 2 frames from WAL file";
    const Case cases[] = {
        {"first try succeeded", Outcome::FirstTrySucceeded, {notice}},
        {"later try succeeded", Outcome::LaterTrySucceeded, {notice, laterNotice}},
        {"later try failed", Outcome::LaterTryFailed, {refused, notice, laterFailed}},
        {"no later try", Outcome::NoLaterTry, {refused, notice}},
    };
    headless::HeadlessPlatform platform(Monitor(L"/c"));
    CLumoScrive application(platform, lumo::test::TestSeed());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetSqliteMessages();
        const size_t terminalBefore = platform.Journal().size();
        const auto tries = [&c](SqliteMessagesOfATriedWrite& messages) {
            if (c.outcome != Outcome::FirstTrySucceeded) LogSqliteError(nullptr, SQLITE_READONLY, "first try refused");
            LogSqliteError(nullptr, SQLITE_NOTICE_RECOVER_WAL, "recovered 1 frames from WAL file");
            if (c.outcome == Outcome::FirstTrySucceeded) return;
            messages.FirstTryFailed();
            if (c.outcome == Outcome::NoLaterTry) return;
            EXPECT_TRUE(TakeSqliteMessages().empty()) << "kept before the write ended";
            if (c.outcome == Outcome::LaterTryFailed) {
                LogSqliteError(nullptr, SQLITE_BUSY, "later try locked out");
            } else {
                LogSqliteError(nullptr, SQLITE_NOTICE_RECOVER_WAL, "recovered 2 frames from WAL file");
                messages.LaterTrySucceeded();
            }
        };
        {
            SqliteMessagesOfATriedWrite messages;
            tries(messages);
        }
        EXPECT_EQ(TakeSqliteMessages(true), c.told);
        const bool refusalTold = std::find(c.told.begin(), c.told.end(), refused) != c.told.end();
        EXPECT_EQ(platform.Journal().size() - terminalBefore, refusalTold ? 1u : 0u);
    }
}

// ---- The saver running a program -------------------------------------------------------

// Full screen with the stored configuration and the beeping snapshot loaded before the
// saver loop starts, as a script would at its start. The user presses the hot key with
// its modifier first, so that the (still empty) playlist does not stop the saver, and
// clicks at `endMilliseconds`.
class RunningApplicationTest : public ApplicationTest {
protected:
    void Run(headless::HeadlessConfig config, int64_t endMilliseconds,
             const std::function<void(CLumoScrive&)>& prepare = {},
             const std::function<void(Settings&)>& configure = {})
    {
        SaveConfiguration(configure);
        std::filesystem::create_directories(Base() / "Snapshots");
        const std::wstring snapshot = m_roms->WriteElsewhere("Snapshots/beep.sna", BeepingSnapshot());

        m_platform = std::make_unique<headless::HeadlessPlatform>(std::move(config));
        headless::HeadlessDesktop& desktop = m_platform->Desktop();
        desktop.Schedule(0, {.kind = WindowMessageKind::KeyDown, .key = kControlKey,
                             .modifiers = platform::modifier::kControl});
        desktop.Schedule(0, {.kind = WindowMessageKind::KeyDown, .key = kF2Key,
                             .modifiers = platform::modifier::kControl});
        desktop.Schedule(endMilliseconds, {.kind = WindowMessageKind::MouseButtonDown});
        CLumoScrive application(*m_platform, lumo::test::TestSeed());
        application.StartUp();
        ASSERT_EQ(application.GetHost().LoadFile(snapshot, false), LS_OK);
        if (prepare) prepare(application);
        application.RunMode();
        m_showedStatistics = application.IsShowingStatistics();
        EXPECT_FALSE(application.IsErrorPending());
        // The final clean-up gave them back.
        EXPECT_EQ(application.GetSoundStream(), nullptr);
        EXPECT_EQ(application.GetKeyboard(), nullptr);
        EXPECT_EQ(application.GetFont(), nullptr);
    }

    // The window's pixel at (x, y), without alpha.
    uint32_t Pixel(int32_t x, int32_t y) const
    {
        const headless::HeadlessWindow& window = m_platform->Desktop().Windows().at(0);
        return window.pixels.at(static_cast<size_t>(y) * static_cast<size_t>(window.screenRect.Width()) +
                                static_cast<size_t>(x)) &
               0xFFFFFF;
    }

    // Every sample written after the silence the stream started with.
    std::vector<int16_t> Samples() const
    {
        std::vector<int16_t> samples;
        const auto& writes = m_platform->AudioWrites();
        for (size_t i = 1; i < writes.size(); ++i) {
            const size_t start = samples.size();
            samples.resize(start + writes[i].bytes.size() / 2);
            std::memcpy(samples.data() + start, writes[i].bytes.data(), writes[i].bytes.size());
        }
        return samples;
    }

    std::unique_ptr<headless::HeadlessPlatform> m_platform;
    bool m_showedStatistics = false;
};

// The screen area (352 x 296 texels) is drawn 1.62 pixels a texel, 34.6 pixels from the
// left: texel (x, y) is at about (34.6 + 1.62 x, 1.62 y).
TEST_F(RunningApplicationTest, ShowsTheProgramsScreenAndStreamsEveryFrame)
{
    LUMO_REQUIRE_SHARED(roms, "roms/48.rom");
    Run(Monitor(L"/s"), 1000, [](CLumoScrive& application) { application.SetBackgroundColour(0xFF204060); });

    const std::vector<headless::PresentRecord>& presents = m_platform->Desktop().Presents();
    ASSERT_GE(presents.size(), 45u);
    EXPECT_EQ(Pixel(10, 200), 0x204060u);  // the bar beside the screen area
    EXPECT_EQ(Pixel(51, 16), 0xBF0000u);   // border, texel (10, 10)
    EXPECT_EQ(Pixel(119, 97), 0x0000E5u);  // bright blue paper, texel (52, 60)
    EXPECT_EQ(Pixel(359, 243), 0xBFBFBFu); // white paper, texel (200, 150)

    // One frame of 882 samples written for every frame displayed, each where it plays next.
    const auto& writes = m_platform->AudioWrites();
    ASSERT_EQ(writes.size(), presents.size() + 1);
    for (size_t i = 1; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].bytes.size(), kAudioFrameSamples * 2);
        EXPECT_EQ(writes[i].offset, (i - 1) * kAudioFrameSamples * 2 % SoundStream::kBufferBytes);
    }
    EXPECT_EQ(Samples().size(), presents.size() * kAudioFrameSamples);

    const std::vector<std::string> log = m_log.Texts();
    EXPECT_TRUE(Contains(log, "[SCRN] Peforming final cleanup"));
    EXPECT_TRUE(Contains(log, "[DINP] Shut down DInput OK"));
    EXPECT_LT(IndexOf(log, "[SCRN] Peforming final cleanup"), IndexOf(log, "[DINP] Shutting down DInput"));
}

// The speaker's square wave rises 440 times a second.
TEST_F(RunningApplicationTest, RecordedBeepHasTheTonesFrequency)
{
    LUMO_REQUIRE_SHARED(roms, "roms/48.rom");
    Run(Monitor(L"/s"), 1000);
    const std::vector<int16_t> samples = Samples();
    ASSERT_FALSE(samples.empty());
    const int16_t peak = *std::max_element(samples.begin(), samples.end());
    ASSERT_GT(peak, 0);
    size_t rises = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        rises += samples[i - 1] < peak / 2 && samples[i] >= peak / 2 ? 1 : 0;
    }
    const double seconds = static_cast<double>(samples.size()) / SoundStream::kSamplesPerSecond;
    EXPECT_NEAR(static_cast<double>(rises) / seconds, 440.0, 1.0) << rises << " rises in " << seconds << " s";
}

// Two displayed frames for every emulated one: only the frames that ran an emulated
// frame write sound.
TEST_F(RunningApplicationTest, DisplayedFrameWithoutAnEmulatedFrameWritesNoSound)
{
    LUMO_REQUIRE_SHARED(roms, "roms/48.rom");
    headless::HeadlessConfig config = Monitor(L"/s");
    config.adapters[0].presentMilliseconds = kFramePeriodMilliseconds / 2;
    Run(config, 400);
    const size_t presents = m_platform->Desktop().Presents().size();
    ASSERT_GE(presents, 38u);
    EXPECT_EQ(m_platform->AudioWrites().size() - 1, (presents + 1) / 2);
}

struct MixCase {
    const char* name;
    bool beeper;
    bool ay;
    bool muted;
    bool stream; // a sound stream was made
    bool tone;   // the speaker is heard
};

void PrintTo(const MixCase& c, std::ostream* out) { *out << c.name; }

const MixCase kMixCases[] = {
    {"SpeakerHeard", true, false, false, true, true},
    {"SpeakerSwitchedOffWritesSilence", false, true, false, true, false},
    {"MutedHostWritesSilence", true, true, true, true, false},
    {"NoSoundMakesNoStream", false, false, false, false, false},
};

class SoundMixTest : public RunningApplicationTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(SoundMixTest, MixesTheRolesTheSettingsLetBeHeard)
{
    LUMO_REQUIRE_SHARED(roms, "roms/48.rom");
    const MixCase& c = GetParam();
    Run(
        Monitor(L"/s"), 200, [&](CLumoScrive& application) { application.GetHost().SetMuted(c.muted); },
        [&](Settings& settings) {
            settings.EmulateBeeper = c.beeper;
            settings.EmulateAY = c.ay;
        });
    const size_t presents = m_platform->Desktop().Presents().size();
    ASSERT_GE(presents, 8u);
    if (!c.stream) {
        EXPECT_TRUE(m_platform->AudioWrites().empty());
        return;
    }
    const std::vector<int16_t> samples = Samples();
    EXPECT_EQ(samples.size(), presents * kAudioFrameSamples);
    const bool silent = std::all_of(samples.begin(), samples.end(), [](int16_t sample) { return sample == 0; });
    EXPECT_EQ(silent, !c.tone);
}

INSTANTIATE_TEST_SUITE_P(Table, SoundMixTest, ::testing::ValuesIn(kMixCases),
                         [](const ::testing::TestParamInfo<MixCase>& info) { return info.param.name; });

// F11 switches the statistics line at each press, however long it is held; the line
// sits at the bottom left, outlined in black, away from the scripts' titles.
TEST_F(RunningApplicationTest, EachPressOfF11SwitchesTheStatisticsLine)
{
    LUMO_REQUIRE_SHARED(roms, "roms/48.rom");
    struct Presses {
        std::vector<headless::KeyHold> holds;
        bool shown;
    };
    const std::vector<Presses> cases = {
        {{{.code = dik::kF11, .fromMilliseconds = 100, .untilMilliseconds = 700}}, true},
        {{{.code = dik::kF11, .fromMilliseconds = 100, .untilMilliseconds = 140},
          {.code = dik::kF11, .fromMilliseconds = 400, .untilMilliseconds = 440}},
         false},
    };
    for (const Presses& presses : cases) {
        SCOPED_TRACE(presses.holds.size());
        headless::HeadlessConfig config = Monitor(L"/s");
        config.keyboard.holds = presses.holds;
        // A timed text over the picture, drawn on top of it in every frame.
        Run(config, 1500, [](CLumoScrive& application) {
            application.GetTextOverlay().Add(300, 300, "Timed text", 10, 0xFF00FFFF);
        });
        EXPECT_EQ(m_showedStatistics, presses.shown);
        const auto count = [&](int32_t left, int32_t top, uint32_t colour) {
            size_t pixels = 0;
            for (int32_t y = top; y < top + 20; ++y) {
                for (int32_t x = left; x < left + 180; ++x) pixels += Pixel(x, y) == colour ? 1 : 0;
            }
            return pixels;
        };
        const int32_t bottom = m_platform->Desktop().Windows().at(0).screenRect.Height();
        EXPECT_EQ(count(20, bottom - 42, 0xFFFF00) > 20u, presses.shown);
        EXPECT_EQ(count(20, 20, 0xFFFF00), 0u);
        EXPECT_GT(count(300, 300, 0x00FFFF), 20u);
    }
}

TEST_F(RunningApplicationTest, LostDeviceComesBackWithTheScreenRebuilt)
{
    LUMO_REQUIRE_SHARED(roms, "roms/48.rom");
    headless::HeadlessConfig config = Monitor(L"/s");
    config.adapters[0].losses = {{.atMilliseconds = 500, .lostMilliseconds = 200}};
    Run(config, 1000);
    EXPECT_TRUE(Contains(m_platform->Journal(), "ResetDevice"));
    EXPECT_EQ(Pixel(51, 16), 0xBF0000u);
    EXPECT_EQ(Pixel(119, 97), 0x0000E5u);
    EXPECT_GT(m_platform->Desktop().Presents().back().milliseconds, 800);
}

} // namespace
} // namespace lumo::test
