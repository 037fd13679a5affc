// The database while another program holds it, while it cannot be written, and with a
// damaged page found in use: the program never waits for the other program, never feeds
// a failure back into the table that failed, and sets a damaged file aside.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ConfigTestSupport.h"
#include "DatabaseTestSupport.h"
#include "FakePlatform.h"
#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/ExpectedRefusal.h"
#include "database/LongValues.h"
#include "database/LumyLogEmitterDB.h"
#include "database/Statement.h"
#include "database/Transaction.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/SettingsKeys.h"
#include "platform/FileSystem.h"
#include "support/FailingWrites.h"
#include "support/ForwardingFileSystem.h"
#include "support/LogCapture.h"
#include "support/OtherProgramsRead.h"
#include "support/OtherProgramsWrite.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::ExecInTransaction;
using lumo::test::FailingWrites;
using lumo::test::FieldText;
using lumo::test::FileBytes;
using lumo::test::QueryText;

// The rows the other program's transaction changes.
constexpr char kChangeLog[] = "UPDATE log SET log_severity = 0 WHERE rowid = 1;";

// How often the connection's statements were run.
int StatementRuns(Connection& connection)
{
    int runs = 0;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.Handle(), nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection.Handle(), statement)) {
        runs += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0);
    }
    return runs;
}

int RowCount(Connection& connection) { return std::atoi(QueryText(connection, "SELECT count(*) FROM log").c_str()); }

// Writes `bytes` over the file in place, as a program that has it open does.
void OverwriteSettingsBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Each entry of `folder` with its bytes.
std::map<std::string, std::string> SettingsFolderContents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        contents[entry.path().filename().string()] = FileBytes(entry.path());
    }
    return contents;
}

// A folder of its own in the system's temporary folder, which every user may enter and
// write; removed with what it holds.
class ReachableFolder {
public:
    ReachableFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        m_path = pattern;
        ::chmod(m_path.c_str(), 0777);
    }
    ~ReachableFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    ReachableFolder(const ReachableFolder&) = delete;
    ReachableFolder& operator=(const ReachableFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

constexpr int32_t kSavedPlayTime = 77;

// A settings file in `folder` that holds `playTime`, closed.
std::filesystem::path SavedSettingsFile(const std::filesystem::path& folder, int32_t playTime = kSavedPlayTime)
{
    const std::filesystem::path file = folder / "LumoScrive.sqlite";
    Settings& settings = GetSettings();
    const int32_t playTimeBefore = settings.PlayTime;
    {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(file));
        settings.PlayTime = playTime;
        EXPECT_TRUE(ConfigStore(settings, &database.GetConnection()).SaveAll());
    }
    settings.PlayTime = playTimeBefore;
    return file;
}

// Run in a child process: as another user (file modes do not bind the superuser, as whom
// the tests may run), ends the process with 0 when `run` says true.
[[noreturn]] void AsAnotherUser(const std::function<bool()>& run)
{
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    std::_Exit(run() ? 0 : 1);
}

// Run in a child process: as another user, opens `file` (after `before` has set the
// database) and loads its settings; ends the process with 0 when the file is used
// read-only with the saved settings and `told` accepts the database.
[[noreturn]] void ReadAsAnotherUser(const std::filesystem::path& file, const std::function<bool(Database&)>& told,
                                    const std::function<void(Database&)>& before = nullptr)
{
    AsAnotherUser([&] {
        Database database;
        database.SetMode(Database::kModeFile);
        if (before) before(database);
        database.Open(platform::FromFsPath(file));
        Settings& read = GetSettings();
        read.PlayTime = 0;
        const bool loaded = ConfigStore(read, &database.GetConnection()).LoadAll();
        return database.IsReadOnly() && loaded && read.PlayTime == kSavedPlayTime && told(database);
    });
}

// A settings file in `folder`, closed, with a value of its own in every side table, and
// one package of scripts selected to play alone.
std::filesystem::path SettingsFileWithEverySideTable(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / "LumoScrive.sqlite";
    Settings settings;
    settings.PlaySelection = 1;
    settings.recentLists[0].Add(L"/games/a.z80");
    settings.histories[0].entries.push_back("ld a,1");
    settings.histories[0].changed = true;
    settings.snippets.entries[4] = {"Mine", "print(1)"};
    settings.snippets.changed = true;
    settings.windowPlacements[2] = {10, 20, 300, 200, 0, true};
    settings.messagesShown.ids = {3};
    settings.messagesShown.changed = true;
    settings.romSettings[ROM_ZXSPECTRUM48] = {L"/roms/48.rom", L"", L"", 0, true, false, false, true};
    settings.memoryTabs[1] = {"Screen", "16384", "", "", "", 0x4000, false, true};
    settings.peripheralMasks[MACHINE_ZXSPECTRUM48] = 0x5;
    settings.snapshotCustoms.push_back(
        {"0123456789abcdef0123456789abcdef01234567", "New", MACHINE_ZXSPECTRUMPLUS3, 0x3, false});
    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(platform::FromFsPath(file));
    EXPECT_TRUE(ConfigStore(settings, &database.GetConnection()).SaveAll());
    EXPECT_EQ(ExecInTransaction(database.GetConnection(), "INSERT INTO scripts VALUES('/packages/B.lua');"), SQLITE_OK);
    return file;
}

// What one read of the settings file gives: the record, and the selected scripts as the
// saver reads them, passing over the rows with a value too long to read.
struct SettingsRead {
    Settings settings;
    std::vector<std::wstring> selection;
};

SettingsRead ReadSettingsAndSelection(Database& database)
{
    SettingsRead read;
    Connection& connection = database.GetConnection();
    ConfigStore(read.settings, &connection).LoadAll();
    const Transaction transaction(connection);
    ColumnsRead columns;
    const std::unique_ptr<Statement> query = PrepareNotingColumns(
        connection, "scripts", "SELECT scr_filename FROM scripts WHERE " LUMO_PASSED_OVER ";", columns);
    if (!query || BindPassedOver(*query, kNoRowPassedOver) != SQLITE_OK) return read;
    std::wstring path;
    while (query->Step() == SQLITE_ROW && query->GetColumns(0, path)) read.selection.push_back(path);
    return read;
}

auto MemoryTabFields(const DebuggerMemoryTab& tab)
{
    return std::tie(tab.tabName, tab.expression, tab.findData, tab.replaceData, tab.count, tab.address, tab.follow);
}

// One kind of what a read gives (its keys, its recent lists...), and whether two reads
// gave the same of it.
struct ReadComparison {
    const char* name;
    std::function<bool(const SettingsRead&, const SettingsRead&)> same;
};

const std::vector<ReadComparison> kReadComparisons = {
    {"keys",
     [](const SettingsRead& one, const SettingsRead& other) {
         return std::all_of(SettingKeys().begin(), SettingKeys().end(), [&](const SettingKey& key) {
             return FieldText(one.settings, key) == FieldText(other.settings, key);
         });
     }},
    {"recent lists",
     [](const SettingsRead& one, const SettingsRead& other) {
         return std::equal(one.settings.recentLists.begin(), one.settings.recentLists.end(),
                           other.settings.recentLists.begin(),
                           [](const RecentList& a, const RecentList& b) { return a.Entries() == b.Entries(); });
     }},
    {"histories",
     [](const SettingsRead& one, const SettingsRead& other) {
         return std::equal(one.settings.histories.begin(), one.settings.histories.end(),
                           other.settings.histories.begin(),
                           [](const StringHistory& a, const StringHistory& b) { return a.entries == b.entries; });
     }},
    {"snippets",
     [](const SettingsRead& one, const SettingsRead& other) {
         return one.settings.snippets.entries == other.settings.snippets.entries;
     }},
    {"window placements",
     [](const SettingsRead& one, const SettingsRead& other) {
         return one.settings.windowPlacements == other.settings.windowPlacements;
     }},
    {"shown messages",
     [](const SettingsRead& one, const SettingsRead& other) {
         return one.settings.messagesShown.ids == other.settings.messagesShown.ids;
     }},
    {"ROM replacements",
     [](const SettingsRead& one, const SettingsRead& other) {
         return one.settings.romSettings == other.settings.romSettings;
     }},
    {"debugger memory tabs",
     [](const SettingsRead& one, const SettingsRead& other) {
         return std::equal(one.settings.memoryTabs.begin(), one.settings.memoryTabs.end(),
                           other.settings.memoryTabs.begin(), other.settings.memoryTabs.end(),
                           [](const auto& a, const auto& b) {
                               return a.first == b.first && MemoryTabFields(a.second) == MemoryTabFields(b.second);
                           });
     }},
    {"peripheral masks",
     [](const SettingsRead& one, const SettingsRead& other) {
         return one.settings.peripheralMasks == other.settings.peripheralMasks;
     }},
    {"snapshot customisations",
     [](const SettingsRead& one, const SettingsRead& other) {
         return one.settings.snapshotCustoms == other.settings.snapshotCustoms;
     }},
    {"script selection",
     [](const SettingsRead& one, const SettingsRead& other) { return one.selection == other.selection; }},
};

// The system as it refuses a write that the files' modes let (a file marked immutable, a
// disk mounted read-only): every mode reads as letting this user write, and only whether
// they may write a file is answered as `system` answers it.
class ModesLetWrite final : public lumo::test::ForwardingFileSystem {
public:
    explicit ModesLetWrite(platform::FileSystem& system) : ForwardingFileSystem(system) {}
    bool IsReadOnly(const std::filesystem::path&) override { return false; }
    bool PermissionsLetWrite(const std::filesystem::path&) override { return true; }
};

class DatabaseInUseTest : public lumo::test::SettingsFixture {
protected:
    void OpenLog()
    {
        ASSERT_TRUE(m_connection.Open(Path().string()));
        ASSERT_EQ(m_connection.Exec("PRAGMA journal_mode=WAL;"), SQLITE_OK);
        ASSERT_EQ(m_connection.Exec("PRAGMA synchronous=OFF;"), SQLITE_OK);
        ASSERT_EQ(m_connection.Exec("CREATE TABLE IF NOT EXISTS log(log_severity INTEGER, log_date TEXT, log_text TEXT);"),
                  SQLITE_OK);
        // The saver's thread once it runs: a lock is tried once, never waited for.
        m_connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
        m_emitter = new LumyLogEmitterDB(&m_connection, LumyLogEmitterDB::kLineByLine);
        GetLogger()->AddEmitter(m_emitter);
    }
    std::filesystem::path Path() const { return m_temp / "LumoScrive.sqlite"; }

    lumo::test::FakePlatform m_platform;
    lumo::test::TempFolder m_temp;
    Connection m_connection;
    lumo::test::LogCapture m_log; // a fresh logger, gone before the connection closes
    LumyLogEmitterDB* m_emitter = nullptr;
};

// Lines written while another program holds the file wait, in order, and reach the table
// once it lets go; what was committed before stays.
TEST_F(DatabaseInUseTest, LinesWaitForAnotherProgramsLockAndFollowWhenItGoes)
{
    OpenLog();
    GetLogger()->Write(0, "[TEST] before");
    lumo::test::OtherProgramsWrite other(Path(), kChangeLog);
    ASSERT_TRUE(other.Held());

    GetLogger()->Write(0, "[TEST] during 1");
    GetLogger()->Write(0, "[TEST] during 2");
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(m_emitter->UnwrittenLines(), 2u);
    EXPECT_EQ(m_emitter->StopCode(), 0);
    EXPECT_EQ(RowCount(m_connection), 1);

    other.Release();
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(m_emitter->UnwrittenLines(), 0u);
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(log_text, '|') FROM (SELECT log_text FROM log ORDER BY rowid)"),
              "[TEST] before|[TEST] during 1|[TEST] during 2");
}

// A file in rollback-journal mode that another program reads when the program opens it:
// no COMMIT can pass while the other program reads. The tables are not waited for: the
// open fails their transaction after a short wait, rolls it back, and uses the file as it
// is. No transaction and no lock are left: the other program reads on, and once it has
// finished, the run's lines follow.
TEST_F(DatabaseInUseTest, AReaderOfARollbackJournalFileAtTheOpenIsNotWaitedFor)
{
    {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(Path()));
        ASSERT_EQ(database.GetConnection().Exec("PRAGMA journal_mode=DELETE;"), SQLITE_OK);
    }
    lumo::test::OtherProgramsRead reader(Path());
    ASSERT_TRUE(reader.Held());

    Database database;
    database.SetMode(Database::kModeFile);
    const auto openStarted = std::chrono::steady_clock::now();
    database.Open(platform::FromFsPath(Path()));
    // Only a wait for the reader, up to the connection's ten seconds, could take this long.
    EXPECT_LT(std::chrono::steady_clock::now() - openStarted, std::chrono::seconds(5));
    Connection& connection = database.GetConnection();
    EXPECT_EQ(sqlite3_get_autocommit(connection.Handle()), 1);
    EXPECT_EQ(connection.BusyWaitLimitMilliseconds(), Connection::kDefaultBusyWaitLimit.count());
    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("could not be given this program's tables (SQLite: database is locked); this run uses it as "
                         "it is") != std::string::npos;
    })) << ::testing::PrintToString(lines);

    connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
    auto* emitter = new LumyLogEmitterDB(&connection);
    GetLogger()->AddEmitter(emitter);
    GetLogger()->Write(0, "[TEST] while read");
    EXPECT_EQ(emitter->UnwrittenLines(), 1u);
    Connection other;
    ASSERT_TRUE(other.Open(Path().string()));
    EXPECT_EQ(QueryText(other, "SELECT count(*) FROM log;"), "0");

    reader.Release();
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(emitter->UnwrittenLines(), 0u);
    EXPECT_EQ(QueryText(other, "SELECT group_concat(log_text) FROM log;"), "[TEST] while read");
    DestroyLogger();
}

// A lock held all night keeps a bounded queue; the lines beyond it are counted in one line.
TEST_F(DatabaseInUseTest, LinesBeyondTheQueueAreCountedInOneLine)
{
    OpenLog();
    lumo::test::OtherProgramsWrite other(Path(), kChangeLog);
    ASSERT_TRUE(other.Held());
    for (size_t line = 0; line < LumyLogEmitterDB::kMaxQueuedLines + 3; ++line) GetLogger()->Write(0, "[TEST] line");
    EXPECT_EQ(m_emitter->UnwrittenLines(), LumyLogEmitterDB::kMaxQueuedLines + 3);

    other.Release();
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(RowCount(m_connection), static_cast<int>(LumyLogEmitterDB::kMaxQueuedLines) + 1);
    EXPECT_EQ(QueryText(m_connection, "SELECT log_text FROM log ORDER BY rowid DESC LIMIT 1"),
              "[LOGR] 3 log lines were dropped while another program held the database");
}

// Another program drops the log table while the run logs: the first line that fails ends
// the table's writes, so no later line reaches SQLite (whose every failure the program
// would log, into the same table), not even once the table is back; they are counted.
TEST_F(DatabaseInUseTest, ALogTableAnotherProgramDropsEndsTheLinesAtTheFirstFailure)
{
    OpenLog();
    GetLogger()->Write(0, "[TEST] before");
    Connection other;
    ASSERT_TRUE(other.Open(Path().string()));
    ASSERT_EQ(other.Exec("DROP TABLE log;"), SQLITE_OK);

    GetLogger()->Write(0, "[TEST] meets the drop");
    EXPECT_EQ(m_emitter->StopCode(), SQLITE_ERROR);
    const int runs = StatementRuns(m_connection);
    ASSERT_EQ(other.Exec("CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT);"), SQLITE_OK);
    for (int line = 0; line < 100; ++line) GetLogger()->Write(0, "[TEST] after");
    GetLogger()->WriteQueuedLines();

    EXPECT_EQ(StatementRuns(m_connection), runs) << "a line after the failure reached SQLite";
    EXPECT_EQ(RowCount(other), 0);
    EXPECT_EQ(m_emitter->UnwrittenLines(), 101u);
}

// The first byte of the log table's root page zeroed: the insert's step meets the damage,
// which marks the file as an exec's code 11 does; no further line tries the table, and
// the close sets the file aside, so that the next open starts sound.
TEST_F(DatabaseInUseTest, ADamagedLogPageStopsTheLinesAndTheFileIsSetAsideAtTheClose)
{
    {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(Path()));
        ASSERT_EQ(database.GetConnection().Exec("PRAGMA journal_mode=DELETE;"), SQLITE_OK);
    }
    int rootPage = 0;
    int pageSize = 0;
    {
        Connection reader;
        ASSERT_TRUE(reader.Open(Path().string()));
        ASSERT_TRUE(reader.QueryInt("SELECT rootpage FROM sqlite_schema WHERE name = 'log'", rootPage));
        ASSERT_TRUE(reader.QueryInt("PRAGMA page_size", pageSize));
    }
    {
        std::fstream file(Path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(rootPage - 1) * pageSize);
        file.put('\0');
    }

    {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(Path()));
        ASSERT_TRUE(database.IsOpen());
        auto* emitter = new LumyLogEmitterDB(&database.GetConnection());
        GetLogger()->AddEmitter(emitter);
        GetLogger()->Write(0, "[TEST] meets the damage");
        EXPECT_EQ(emitter->StopCode(), SQLITE_CORRUPT);
        EXPECT_TRUE(database.GetConnection().IsCorrupt());
        const int runs = StatementRuns(database.GetConnection());
        GetLogger()->Write(0, "[TEST] tries no write");
        EXPECT_EQ(StatementRuns(database.GetConnection()), runs) << "a line after the damage reached SQLite";
        EXPECT_EQ(emitter->UnwrittenLines(), 2u);
        DestroyLogger();
    }
    EXPECT_TRUE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));

    Database fresh;
    fresh.SetMode(Database::kModeFile);
    fresh.Open(platform::FromFsPath(Path()));
    EXPECT_EQ(ExecInTransaction(fresh.GetConnection(), "INSERT INTO log VALUES(0, 'now', 'sound');"), SQLITE_OK);
}

// A file this user may not write (run as another user when the tests run as the
// superuser, whom file modes do not bind): its settings are read, nothing is written,
// the user is told why and what to do, and no side file is left that would keep the
// file read-only once the user lets it be written again.
TEST_F(DatabaseInUseTest, AFileThisUserCannotWriteIsReadAndLeavesNoSideFile)
{
    // The other user must reach the file: the test's own temporary folder may lie in a
    // folder only its owner can enter (a clone in a folder made by mktemp -d).
    const ReachableFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::filesystem::path file = SavedSettingsFile(folder.Path());
    ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    ::chmod(file.c_str(), 0444);

    // Who refuses the writes: the file's permissions, as the system judges them, or the
    // system itself (an immutable file, a read-only disk), where the permissions, as the
    // fake judges them, let the user write.
    struct RefusalCase {
        platform::FileSystem* judge;
        const char* why;
    };
    for (const RefusalCase& test :
         {RefusalCase{nullptr, "\" cannot be written by this user: its settings are used, but nothing is saved in this "
                               "run. Let this user write the file and its folder;"},
          RefusalCase{&m_platform.FileSystem(),
                      "\" cannot be written, though its permissions let this user write it: the system refuses writes "
                      "to it: its settings are used, but nothing is saved in this run. Lift what keeps the system "
                      "from writing it"}}) {
        SCOPED_TRACE(test.why);
        platform::SetFileSystem(test.judge);
        const auto toldAndRefused = [&test, &file](Database& database) {
            return database.UseNotice().starts_with("The settings file \"" + file.string() + test.why) &&
                   ExecInTransaction(database.GetConnection(), "INSERT INTO log VALUES(0, 'now', 'no');") != SQLITE_OK;
        };
        EXPECT_EXIT(ReadAsAnotherUser(file, toldAndRefused), ::testing::ExitedWithCode(0), "");
    }
    platform::SetFileSystem(&m_platform.FileSystem());

    for (const char* side : {"-wal", "-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(file.string() + side)) << side;
    }
    ::chmod(file.c_str(), 0644);
    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(platform::FromFsPath(file));
    EXPECT_FALSE(database.IsReadOnly());
    EXPECT_TRUE(database.UseNotice().empty());
    EXPECT_EQ(ExecInTransaction(database.GetConnection(), "INSERT INTO log VALUES(0, 'now', 'written');"), SQLITE_OK);
}

// The archive of a file this user may not write is kept for the run: it is
// built from the folders, and a pick counts its selection there.
TEST_F(DatabaseInUseTest, AFileThisUserCannotWriteKeepsItsArchiveForTheRun)
{
    const ReachableFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::filesystem::path file = SavedSettingsFile(folder.Path());
    const std::filesystem::path games = folder.Path() / "games";
    std::filesystem::create_directories(games);
    std::ofstream(games / "a.z80", std::ios::binary) << 'x';
    ::chmod(file.c_str(), 0444);

    const auto picks = [&games](Database& database) {
        GetSettings().ArchiveFolder = platform::FromFsPath(games);
        GetSettings().IncludeDefaultArchive = false;
        database.EnsureArchiveReady();
        ArchiveEntry entry;
        return database.AvailableFiles() == 1 && database.SelectNextFile(entry, true) &&
               entry.name == (games / "a.z80").string() && entry.selections == 1;
    };
    EXPECT_EXIT(ReadAsAnotherUser(file, picks), ::testing::ExitedWithCode(0), "");
}

// A settings file in WAL mode with no side file beside it, as a clean exit leaves it,
// which neither it nor its folder may be written: SQLite cannot make the side files it
// reads such a file with. The run reads a copy taken as it starts: its settings are used,
// its archive is picked from, the user is told why and what to do, and nothing in the
// folder is made or changed.
TEST_F(DatabaseInUseTest, AFileInAFolderThisUserCannotWriteIsReadFromACopy)
{
    // The system judges the permissions that refuse the writes.
    platform::SetFileSystem(nullptr);
    const ReachableFolder top;
    ASSERT_FALSE(top.Path().empty());
    const std::filesystem::path folder = top.Path() / "settings";
    const std::filesystem::path games = top.Path() / "games";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(games);
    std::ofstream(games / "a.z80", std::ios::binary) << 'x';
    GetSettings().ArchiveFolder = platform::FromFsPath(games);
    GetSettings().IncludeDefaultArchive = false;
    const std::filesystem::path file = SavedSettingsFile(folder);
    {
        Database stored;
        stored.SetMode(Database::kModeFile);
        stored.Open(platform::FromFsPath(file));
        stored.EnsureArchiveReady();
        ASSERT_EQ(stored.AvailableFiles(), 1);
    }
    // A file the archive does not hold: the run's picks come from the copy's rows.
    std::ofstream(games / "b.z80", std::ios::binary) << 'x';
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    const std::map<std::string, std::string> contents = SettingsFolderContents(folder);
    ASSERT_EQ(contents.size(), 1u);

    const std::string notice = "The settings file \"" + file.string() +
                               "\" and its folder cannot be written, so this run reads a copy of it taken as it "
                               "started: its settings are used, but nothing is saved in this run. Let this user "
                               "write the file and its folder; the next start saves again.";
    struct PickCase {
        bool rescan;
        int files;      // the stored one, and the one the rescan finds
        const char* by; // the file picked by position
    };
    for (const PickCase& test : {PickCase{false, 1, "a.z80"}, PickCase{true, 2, "b.z80"}}) {
        SCOPED_TRACE(test.rescan ? "rescan" : "stored rows");
        const auto picks = [&](Database& database) {
            GetSettings().ArchiveRescanBeforeUse = test.rescan;
            database.EnsureArchiveReady();
            ArchiveEntry entry;
            return database.UseNotice() == notice &&
                   ExecInTransaction(database.GetConnection(), "INSERT INTO log VALUES(0, 'now', 'no');") !=
                       SQLITE_OK &&
                   database.AvailableFiles() == test.files &&
                   database.SelectFileByIndex(entry, static_cast<size_t>(test.files - 1), true) &&
                   entry.name == (games / test.by).string() && entry.selections == 1;
        };
        EXPECT_EXIT(ReadAsAnotherUser(file, picks), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(SettingsFolderContents(folder), contents);
    }
    ::chmod(folder.c_str(), 0777);
}

// SQLite's log messages that its thread did not expect (ExpectedRefusal.h), and the count
// of those it did.
struct SqliteLogSeen {
    std::vector<std::string> unexpected;
    int expected = 0;
};

void SeeSqliteLog(void* seen, int code, const char* message)
{
    auto& log = *static_cast<SqliteLogSeen*>(seen);
    if (ExpectedRefusal::IsExpected(code, message)) {
        ++log.expected;
    } else {
        log.unexpected.push_back(std::to_string(code) + ": " + message);
    }
}

// The first read of a file whose folder this user may not write meets SQLite's refusals
// of the side files it cannot make there, after which the run reads a copy and says so:
// those refusals are expected, and none other is met, so the saver's log and terminal
// tell the user only the run's own notice.
TEST_F(DatabaseInUseTest, AFileInAFolderThisUserCannotWriteMeetsOnlyTheRefusalsItExpects)
{
    platform::SetFileSystem(nullptr);
    const ReachableFolder top;
    ASSERT_FALSE(top.Path().empty());
    const std::filesystem::path folder = top.Path() / "settings";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = SavedSettingsFile(folder);
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    EXPECT_EXIT(AsAnotherUser([&file] {
                    // SQLite takes its log only before its first use in the process.
                    SqliteLogSeen seen;
                    if (sqlite3_shutdown() != SQLITE_OK ||
                        sqlite3_config(SQLITE_CONFIG_LOG, SeeSqliteLog, &seen) != SQLITE_OK) {
                        return false;
                    }
                    Database database;
                    database.SetMode(Database::kModeFile);
                    database.Open(platform::FromFsPath(file));
                    const bool copied =
                        database.UseNotice().find("so this run reads a copy of it") != std::string::npos;
                    for (const std::string& message : seen.unexpected) std::fprintf(stderr, "%s\n", message.c_str());
                    return copied && seen.expected != 0 && seen.unexpected.empty();
                }),
                ::testing::ExitedWithCode(0), "");
    ::chmod(folder.c_str(), 0777);
}

// The first read expects the refusals of the side files alone: SQLite's file layer's
// message of another file's refusal (a temporary file the folder refused) is told, while
// those of the side files, and SQLite's lines that name no file, are not. An expected
// refusal of any file (a mend's repeated key) takes every message of its code.
TEST_F(DatabaseInUseTest, TheSideFilesRefusalsExpectOnlyTheirOwnMessages)
{
    const std::string side = (m_temp / "LumoScrive.sqlite-wal").string();
    struct MessageCase {
        int code;
        std::string message;
        bool expected;
    };
    const MessageCase cases[] = {
        {SQLITE_CANTOPEN, "os_unix.c:43817: (13) open(" + side + ") - Permission denied", true},
        {SQLITE_CANTOPEN, "cannot open file at line 43817 of [17129ba1ff]", true},
        {SQLITE_CANTOPEN, "statement aborts at 1: [BEGIN] unable to open database file", true},
        {SQLITE_READONLY_DIRECTORY, "os_unix.c:43817: (13) open(" + side + ") - Permission denied", true},
        {SQLITE_CANTOPEN, "os_unix.c:43817: (13) open(/var/tmp/etilqs_3f2a) - Permission denied", false},
        {SQLITE_CANTOPEN, "os_unix.c:43817: (13) open(" + side + "-other) - Permission denied", false},
        {SQLITE_IOERR_WRITE, "os_unix.c:43817: (13) write(" + side + ") - Permission denied", false},
    };
    {
        const ExpectedRefusal sideFiles(SQLITE_CANTOPEN, SQLITE_READONLY_DIRECTORY, {side});
        for (const MessageCase& test : cases) {
            EXPECT_EQ(ExpectedRefusal::IsExpected(test.code, test.message), test.expected) << test.message;
        }
    }
    const ExpectedRefusal anyFile(SQLITE_CANTOPEN);
    EXPECT_TRUE(ExpectedRefusal::IsExpected(SQLITE_CANTOPEN, cases[4].message));
}

// A file read from a copy gives every setting, of the keys and of each side table, and
// the selection of scripts, as the same file read in place gives them: the reads that
// pass over values too long to read name a virtual table (json_each), which SQLite makes
// on the copy as well.
TEST_F(DatabaseInUseTest, AFileReadFromACopyGivesWhatItGivesReadInPlace)
{
    platform::SetFileSystem(nullptr);
    const ReachableFolder top;
    ASSERT_FALSE(top.Path().empty());
    const std::filesystem::path folder = top.Path() / "settings";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = SettingsFileWithEverySideTable(folder);
    SettingsRead inPlace;
    {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(file));
        inPlace = ReadSettingsAndSelection(database);
    }
    ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);

    for (const ReadComparison& comparison : kReadComparisons) {
        SCOPED_TRACE(comparison.name);
        // The file holds a value of its own there.
        EXPECT_FALSE(comparison.same(inPlace, SettingsRead{}));
        EXPECT_EXIT(AsAnotherUser([&comparison, &file, &inPlace] {
                        Database database;
                        database.SetMode(Database::kModeFile);
                        database.Open(platform::FromFsPath(file));
                        return database.UseNotice().find("so this run reads a copy of it") != std::string::npos &&
                               comparison.same(inPlace, ReadSettingsAndSelection(database));
                    }),
                    ::testing::ExitedWithCode(0), "");
    }
    ::chmod(folder.c_str(), 0777);
}

// A copy the temporary folder has no room for leaves the file unused, and the user is
// told which folder is full and to free room there; another failure of the copy's writes
// is told in SQLite's words. The file holds more pages than SQLite keeps of the copy in
// memory (some 450 by default, 7 MB at the file's page size), the rest of which it writes
// to the folder; a file system stands in for the full disk.
TEST_F(DatabaseInUseTest, ACopyTheTemporaryFolderHasNoRoomForNamesThatFolder)
{
    platform::SetFileSystem(nullptr);
    const ReachableFolder top;
    ASSERT_FALSE(top.Path().empty());
    const std::filesystem::path folder = top.Path() / "settings";
    const std::filesystem::path temporary = top.Path() / "temporary";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(temporary);
    ::chmod(temporary.c_str(), 0777);
    const std::filesystem::path file = SavedSettingsFile(folder);
    {
        Connection tool;
        ASSERT_TRUE(tool.Open(file.string()));
        ASSERT_EQ(tool.Exec("CREATE TABLE pad(b BLOB);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                            "INSERT INTO pad SELECT zeroblob(12000) FROM n;"),
                  SQLITE_OK);
    }
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);

    const std::string unused = "The settings file \"" + file.string() +
                               "\" is not used in this run: the built-in settings apply and nothing is saved. It "
                               "could not be read where it lies, as it and its folder cannot be written, nor copied";
    struct CopyFailureCase {
        int code;
        std::string told; // after `unused`
    };
    for (const CopyFailureCase& test :
         {CopyFailureCase{SQLITE_FULL, " into the system's temporary folder \"" + temporary.string() +
                                           "\", which is full. Free room in the system's temporary folder \"" +
                                           temporary.string() + "\", then start the saver again."},
          CopyFailureCase{SQLITE_IOERR_WRITE, " (SQLite: disk I/O error). Let this user read and write the file and "
                                              "its folder, close any program that holds it, then start the saver "
                                              "again."}}) {
        SCOPED_TRACE(test.code);
        EXPECT_EXIT(AsAnotherUser([&test, &file, &temporary, &unused] {
                        // The folder SQLite puts its temporary databases in, as a program may set it.
                        sqlite3_temp_directory = sqlite3_mprintf("%s", temporary.c_str());
                        FailingWrites::Fresh().Fail(true, test.code);
                        Database database;
                        database.SetMode(Database::kModeFile);
                        database.SetVfs(FailingWrites::kName);
                        database.Open(platform::FromFsPath(file));
                        return !database.IsOpen() && database.UseNotice() == unused + test.told;
                    }),
                    ::testing::ExitedWithCode(0), "");
    }
    ::chmod(folder.c_str(), 0777);
}

// The same file, which another program writes while the copy is taken: between the
// copy's first pages and the next, or at every step. The copy is taken again, so that
// the run reads the file as it was at one time, never with pages of two; a file that
// changes at every copy is left unused, and the user is told why.
TEST_F(DatabaseInUseTest, AFileChangedWhileItIsCopiedIsCopiedAgainOrLeftUnused)
{
    const ReachableFolder top;
    ASSERT_FALSE(top.Path().empty());
    const std::filesystem::path folder = top.Path() / "settings";
    std::filesystem::create_directories(folder);
    // Two states of the file, with a table of another tool's whose rows all hold the
    // state's number, over more pages than the copy takes in one step: the later
    // state's settings are the saved ones.
    const std::filesystem::path file = SavedSettingsFile(folder, kSavedPlayTime - 1);
    {
        Connection tool;
        ASSERT_TRUE(tool.Open(file.string()));
        ASSERT_EQ(tool.Exec("CREATE TABLE versions(v INTEGER, pad BLOB);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                            "INSERT INTO versions SELECT 1, zeroblob(12000) FROM n;"),
                  SQLITE_OK);
    }
    const std::string earlier = FileBytes(file);
    {
        Database later;
        later.SetMode(Database::kModeFile);
        later.Open(platform::FromFsPath(file));
        GetSettings().PlayTime = kSavedPlayTime;
        ASSERT_TRUE(ConfigStore(GetSettings(), &later.GetConnection()).SaveAll());
        ASSERT_EQ(ExecInTransaction(later.GetConnection(), "UPDATE versions SET v = 2;"), SQLITE_OK);
    }
    const std::string laterBytes = FileBytes(file);
    ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal"));

    struct ChangeCase {
        const char* name;
        bool everyStep; // else once, between the first copy's first step and its next
    };
    for (const ChangeCase& test : {ChangeCase{"once", false}, ChangeCase{"at every step", true}}) {
        SCOPED_TRACE(test.name);
        ::chmod(folder.c_str(), 0777);
        OverwriteSettingsBytes(file, earlier);
        // The times the other program writes are all later.
        const auto start = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(file, start);
        // The other program is the file's owner, who may write it as it lets itself.
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        ::chmod(file.c_str(), 0444);
        ::chmod(folder.c_str(), 0555);
        const auto otherProgramWrites = [&file, &earlier, &laterBytes, &test, start](Database& database) {
            database.SetStopWaiting([&file, &earlier, &laterBytes, &test, start, steps = 0]() mutable {
                ++steps;
                if (test.everyStep || steps == 2) {
                    ::chmod(file.c_str(), 0644);
                    OverwriteSettingsBytes(file, steps % 2 == 0 ? laterBytes : earlier);
                    std::filesystem::last_write_time(file, start + std::chrono::seconds(steps));
                    ::chmod(file.c_str(), 0444);
                }
                return false;
            });
        };
        if (test.everyStep) {
            EXPECT_EXIT(AsAnotherUser([&] {
                            Database database;
                            database.SetMode(Database::kModeFile);
                            otherProgramWrites(database);
                            database.Open(platform::FromFsPath(file));
                            return !database.IsOpen() &&
                                   database.UseNotice().find(
                                       "is not used in this run: the built-in settings apply and nothing is saved. It "
                                       "could not be read where it lies, as it and its folder cannot be written, and "
                                       "another program changed it each of the 3 times this run copied it.") !=
                                       std::string::npos;
                        }),
                        ::testing::ExitedWithCode(0), "");
        } else {
            const auto oneState = [](Database& database) {
                return QueryText(database.GetConnection(), "SELECT count(*) FROM versions WHERE v <> 2;") == "0";
            };
            EXPECT_EXIT(ReadAsAnotherUser(file, oneState, otherProgramWrites), ::testing::ExitedWithCode(0), "");
        }
        for (const char* side : {"-wal", "-shm", "-journal"}) {
            EXPECT_FALSE(std::filesystem::exists(file.string() + side)) << side;
        }
    }
    ::chmod(folder.c_str(), 0777);
}

// A file too large to copy in such a folder is left unused, and the user is told why: the
// copy would cost the temporary folder its size. (Its bytes past SQLite's pages are a
// hole, which costs the test's disk nothing.)
TEST_F(DatabaseInUseTest, AFileTooLargeToCopyIsLeftUnused)
{
    const ReachableFolder top;
    ASSERT_FALSE(top.Path().empty());
    const std::filesystem::path folder = top.Path() / "settings";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = SavedSettingsFile(folder);
    std::filesystem::resize_file(file, Database::kMostCopiedFileBytes + 1);
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    EXPECT_EXIT(AsAnotherUser([&file] {
                    Database database;
                    database.SetMode(Database::kModeFile);
                    database.Open(platform::FromFsPath(file));
                    return !database.IsOpen() &&
                           database.UseNotice().find("It could not be read where it lies, as it and its folder cannot "
                                                     "be written, and holds more than the 512 MB this run copies of "
                                                     "such a file.") != std::string::npos;
                }),
                ::testing::ExitedWithCode(0), "");
    ::chmod(folder.c_str(), 0777);
}

// A damaged file in a folder this user may not write cannot be moved aside, and no wait
// would let it: the rename is not tried again, the start loses no time to it, and the
// file stays as it was, unused, the user told to move it away.
TEST_F(DatabaseInUseTest, ADamagedFileInAFolderThisUserCannotWriteStaysWithoutWaiting)
{
    platform::SetFileSystem(nullptr);
    const ReachableFolder top;
    ASSERT_FALSE(top.Path().empty());
    const std::filesystem::path folder = top.Path() / "settings";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = SavedSettingsFile(folder);
    {
        // The table list on the first page, which every schema statement reads.
        std::fstream damaged(file, std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(100);
        damaged << std::string(64, '\xFF');
    }
    ::chmod(folder.c_str(), 0555);
    const std::map<std::string, std::string> contents = SettingsFolderContents(folder);
    EXPECT_EXIT(AsAnotherUser([&file] {
                    Database database;
                    database.SetMode(Database::kModeFile);
                    bool waited = false;
                    database.SetRetrySleep([&waited](int) { waited = true; });
                    database.Open(platform::FromFsPath(file));
                    return !waited && !database.IsOpen() &&
                           database.UseNotice().ends_with("Move the file away; the next start makes a fresh one.");
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(SettingsFolderContents(folder), contents);
    ::chmod(folder.c_str(), 0777);
}

// A side file no one may write (one left at mode 444), or whose permissions refuse this
// user (another user's, whom it lets alone write it), which SQLite would read through
// but fail every write at: the file is read and used as a read-only one, nothing is
// written, and the user is told which file keeps it so and what to do. Run as another
// user, whom the mode binds, when the tests run as the superuser.
TEST_F(DatabaseInUseTest, AReadOnlySideFileIsToldLikeAReadOnlyFile)
{
    // The system judges the side file's mode.
    platform::SetFileSystem(nullptr);
    const ReachableFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::filesystem::path file = SavedSettingsFile(folder.Path());
    ::chmod(file.c_str(), 0666);

    struct SideCase {
        const char* suffix;
        const char* journalMode;
        mode_t mode;
        uid_t owner; // the other user's, or another's whose permissions refuse them
    };
    // (An empty write-ahead log SQLite removes itself, and makes anew.)
    for (const SideCase& test : {SideCase{"-shm", "WAL", 0444, 65534}, SideCase{"-journal", "DELETE", 0444, 65534},
                                 SideCase{"-shm", "WAL", 0644, 0}}) {
        SCOPED_TRACE(test.suffix);
        {
            Connection tool;
            ASSERT_TRUE(tool.Open(file.string()));
            ASSERT_EQ(tool.Exec((std::string("PRAGMA journal_mode=") + test.journalMode + ";").c_str()), SQLITE_OK);
        }
        const std::string before = FileBytes(file);
        const std::string side = file.string() + test.suffix;
        std::ofstream{side};
        // The other user's own file, which SQLite may give another mode as it opens it.
        ASSERT_EQ(::chown(side.c_str(), test.owner, test.owner), 0);
        ::chmod(side.c_str(), test.mode);
        const std::string notice = "The settings file \"" + file.string() +
                                   "\" cannot be written by this user, as the file \"" + side +
                                   "\" beside it is read-only: its settings are used, but nothing is saved in this "
                                   "run. Let this user write \"" +
                                   side + "\", or remove it while no program has the settings open; the next start "
                                          "saves again.";
        const auto told = [&notice](Database& database) { return database.UseNotice() == notice; };
        EXPECT_EXIT(ReadAsAnotherUser(file, told), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(std::filesystem::file_size(side), 0u);
        EXPECT_EQ(FileBytes(file), before);
        for (const char* made : {"-shm", "-wal", "-journal"}) std::filesystem::remove(file.string() + made);
    }
}

// A -wal or -shm beside a file this user may write, which the system refuses to let them
// write though its modes let them (a stand-in judges the modes, while the real modes
// refuse): SQLite opens it for reading only, reads through it but fails every write, for
// the handle's life. The file's settings are used, the user is told which file the system
// refuses and what to do, and the run goes on as one that writes, whose writes fail while
// the refusal lasts: nothing is written, and a failed write is told with the side file's
// name. Once the refusal ends (the mode lets the user write), the file is opened anew and
// written: a log line, and the settings as the dialog's OK saves them.
TEST_F(DatabaseInUseTest, ASideFileTheSystemRefusesIsToldAndItsWritesTriedWhileTheRefusalLasts)
{
    platform::SetFileSystem(nullptr);
    ModesLetWrite judge(platform::GetFileSystem());
    const ReachableFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::filesystem::path file = SavedSettingsFile(folder.Path());
    ::chmod(file.c_str(), 0666);

    struct RefusalCase {
        const char* suffix;
        bool ends;
    };
    for (const RefusalCase& test : {RefusalCase{"-wal", false}, RefusalCase{"-shm", false}, RefusalCase{"-wal", true},
                                    RefusalCase{"-shm", true}}) {
        SCOPED_TRACE(std::string(test.suffix) + (test.ends ? ", ending" : ", lasting"));
        {
            // Another tool's transaction left in the write-ahead log, as a crash leaves it.
            Connection tool;
            ASSERT_TRUE(tool.Open(file.string()));
            ASSERT_EQ(tool.Exec("CREATE TABLE IF NOT EXISTS tool(v); INSERT INTO tool VALUES(1);"), SQLITE_OK);
            tool.CloseAsFound();
        }
        // The other user's own files.
        for (const char* made : {"-wal", "-shm"}) {
            const std::string side = file.string() + made;
            ASSERT_EQ(::chown(side.c_str(), 65534, 65534), 0);
            ::chmod(side.c_str(), 0644);
        }
        const std::string side = file.string() + test.suffix;
        ::chmod(side.c_str(), 0444);
        const std::string before = FileBytes(side);
        const std::string notice =
            "The settings file \"" + file.string() + "\" cannot be written now, as the system refuses writes to the "
            "file \"" + side + "\" beside it, though that file's permissions let this user write it: its settings "
            "are used, and what the saver cannot save it tries again from a second to half a minute apart, while the "
            "refusal lasts. Lift what keeps the system from writing \"" + side + "\" (a file marked immutable, a "
            "disk mounted read-only or write-protected, a program that guards the folder); the run then saves what "
            "it held.";
        const auto toldAndRefused = [&file, &notice, &side, &test] {
            AsAnotherUser([&] {
                Database database;
                database.SetMode(Database::kModeFile);
                database.Open(platform::FromFsPath(file));
                Settings& read = GetSettings();
                read.PlayTime = 0;
                const bool loaded = ConfigStore(read, &database.GetConnection()).LoadAll();
                const auto logged = [&database] {
                    return ExecInTransaction(database.GetConnection(), "INSERT INTO log VALUES(0, 'now', 'no');") ==
                           SQLITE_OK;
                };
                const bool refused = loaded && read.PlayTime == kSavedPlayTime && !database.IsReadOnly() &&
                                     database.RefusedSideFileNotice() == notice && database.UseNotice().empty() &&
                                     !logged() &&
                                     database.RefusedSideFileWords() ==
                                         "the system refuses writes to the file \"" + side + "\" beside it; ";
                if (!test.ends) return refused && !database.WriteAgainOnceTheRefusalEnds(true);
                ::chmod(side.c_str(), 0644);
                read.PlayTime = kSavedPlayTime + 1;
                return refused && database.WriteAgainOnceTheRefusalEnds(true) && logged() &&
                       ConfigStore(read, &database.GetConnection()).SaveAll() &&
                       database.RefusedSideFileWords().empty();
            });
        };
        platform::SetFileSystem(&judge);
        EXPECT_EXIT(toldAndRefused(), ::testing::ExitedWithCode(0), "");
        platform::SetFileSystem(nullptr);
        if (test.ends) {
            Connection written;
            ASSERT_TRUE(written.Open(file.string()));
            EXPECT_EQ(QueryText(written, "SELECT count(*) FROM log WHERE log_text = 'no';"), "1");
            constexpr char kPlayTime[] = "SELECT cfg_value FROM (SELECT * FROM configuration UNION ALL SELECT * FROM "
                                         "guiconfig) WHERE cfg_key = 'PlayTime';";
            EXPECT_EQ(QueryText(written, kPlayTime), std::to_string(kSavedPlayTime + 1));
            ASSERT_EQ(ExecInTransaction(written, ("DELETE FROM log; UPDATE configuration SET cfg_value = '" +
                                                  std::to_string(kSavedPlayTime) + "' WHERE cfg_key = 'PlayTime';"
                                                  "UPDATE guiconfig SET cfg_value = '" +
                                                  std::to_string(kSavedPlayTime) + "' WHERE cfg_key = 'PlayTime';")
                                                     .c_str()),
                      SQLITE_OK);
        } else {
            EXPECT_EQ(FileBytes(side), before);
        }
    }
}

// A file that cannot be made (its folder is missing) is not used, and the user is told
// so; the log's first line on the failed handle ends the table's writes, which would
// each fail.
TEST_F(DatabaseInUseTest, AFileThatCannotBeMadeIsToldAndLeftUnused)
{
    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(platform::FromFsPath(m_temp / "missing-folder" / "LumoScrive.sqlite"));
    EXPECT_NE(database.UseNotice().find("is not used in this run: the built-in settings apply and nothing is saved. "
                                        "It does not exist, and could not be made (SQLite: unable to open database "
                                        "file)."),
              std::string::npos)
        << database.UseNotice();
    auto* emitter = new LumyLogEmitterDB(&database.GetConnection());
    GetLogger()->AddEmitter(emitter);
    GetLogger()->Write(0, "[TEST] fails");
    EXPECT_NE(emitter->StopCode(), 0);
    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("[QRB3] ") && line.ends_with("does not exist, and could not be made (SQLite: unable "
                                                             "to open database file); the built-in settings apply, "
                                                             "and nothing is saved in this run");
    }));
    DestroyLogger();
}

} // namespace
