// The settings file as another program renames another file over it, moves it away or
// deletes it while the program has it open, and as the program sets a file it cannot use
// aside: the file at the path is left as it was placed, for the next start to use, and a
// file set aside goes as it was found, with its write-ahead log, and with why.
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/LumyLogEmitterDB.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "support/CrLfText.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace lumo::test {
namespace {

// No write-ahead log beside `file` that SQLite would read with it.
bool NoWalToReplay(const std::filesystem::path& file)
{
    const std::filesystem::path wal = file.string() + "-wal";
    return !std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0;
}

// Runs `sql` on `file` as another program; with `keepWal`, it leaves its write-ahead log
// unmerged beside the file as it closes, as a program ended mid-run would.
void RunAsAnotherProgram(const std::filesystem::path& file, const std::string& sql, bool keepWal = false)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
    if (keepWal) sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(handle);
}

// What SQLite itself reads from `file`: its integrity check, or the first failure.
std::string IntegrityOf(const std::filesystem::path& file)
{
    Connection connection;
    if (!connection.Open(file.string(), true)) return "cannot open";
    return QueryText(connection, "PRAGMA integrity_check;");
}

class FileAtItsPathTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        GetSettings().programKind = kScreensaverProgramKind;
    }

    std::filesystem::path Path() const { return m_temp / "LumoScrive.sqlite"; }

    void Open(Database& database, const std::filesystem::path& path)
    {
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(path));
    }

    // A closed settings file at `path` that holds `playTime`.
    void MakeSettingsFile(const std::filesystem::path& path, int32_t playTime)
    {
        Database database;
        Open(database, path);
        Settings settings;
        settings.programKind = kScreensaverProgramKind;
        settings.PlayTime = playTime;
        EXPECT_TRUE(ConfigStore(settings, &database.GetConnection()).SaveAll());
    }

    // The next start uses the file at the path as it is: the one placed there, which holds
    // `placedPlayTime`, or a fresh one.
    void ExpectTheNextStartUses(std::optional<int32_t> placedPlayTime)
    {
        Database next;
        Open(next, Path());
        EXPECT_TRUE(next.IsOpen());
        EXPECT_EQ(next.SetAsideNotice(), "");
        EXPECT_EQ(next.UseNotice(), "");
        EXPECT_FALSE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));
        Settings loaded;
        loaded.programKind = kScreensaverProgramKind;
        ConfigStore store(loaded, &next.GetConnection());
        EXPECT_EQ(store.LoadAll(), placedPlayTime.has_value());
        EXPECT_EQ(loaded.PlayTime, placedPlayTime.value_or(Settings().PlayTime));
        EXPECT_TRUE(store.SaveAll());
    }

    TempFolder m_temp;
    LogCapture m_log;
};

// What another program does to the open file, and what the run says of it.
struct FileLeaving {
    const char* name;
    void (*leave)(const std::filesystem::path& file, const std::filesystem::path& folder);
    const char* told; // after the file's name
};

void PrintTo(const FileLeaving& leaving, std::ostream* out) { *out << leaving.name; }

constexpr int32_t kPlacedPlayTime = 66;

const FileLeaving kFileLeavings[] = {
    {"AnotherRenamedOverIt",
     [](const std::filesystem::path& file, const std::filesystem::path& folder) {
         std::filesystem::rename(folder / "restored.sqlite", file);
     },
     "was replaced by another file during the run; this run leaves the new file as it was placed; the settings and "
     "log lines of the rest of the run are not saved"},
    {"MovedAway",
     [](const std::filesystem::path& file, const std::filesystem::path& folder) {
         std::filesystem::rename(file, folder / "moved.sqlite");
     },
     "was moved away or removed during the run; the settings and log lines of the rest of the run are not saved"},
    {"Removed", [](const std::filesystem::path& file, const std::filesystem::path&) { std::filesystem::remove(file); },
     "was moved away or removed during the run; the settings and log lines of the rest of the run are not saved"},
};

class FileLeavingTest : public FileAtItsPathTest, public ::testing::WithParamInterface<FileLeaving> {};

// Lines are written before and after: the first transaction after it finds the file gone
// from its path, says so once and saves nothing more. What the run wrote goes with the
// file it opened (the moved one keeps it); nothing of it stays beside the path, where
// SQLite would read it with the file now there. The file placed there reads back byte for
// byte as placed, and the next start uses it.
TEST_P(FileLeavingTest, LeavesTheFileAtThePathAsPlaced)
{
    MakeSettingsFile(m_temp / "restored.sqlite", kPlacedPlayTime);
    const std::string placed = ReadWholeFile(m_temp / "restored.sqlite");
    Database database;
    Open(database, Path());
    ASSERT_TRUE(database.IsOpen());
    auto* emitter = new LumyLogEmitterDB(&database.GetConnection());
    GetLogger()->AddEmitter(emitter);
    GetLogger()->Write(0, "[TEST] before");
    ASSERT_EQ(emitter->UnwrittenLines(), 0u);
    m_log.Clear();

    GetParam().leave(Path(), m_temp.Path());
    GetLogger()->Write(0, "[TEST] after");
    GetLogger()->Write(0, "[TEST] later");
    EXPECT_TRUE(database.FileLeft());
    EXPECT_TRUE(database.FileLeft());
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{"[TEST] after", "[TEST] later",
                                                       "[QRB3] The database \"" + Path().string() + "\" " +
                                                           GetParam().told}));
    EXPECT_EQ(emitter->UnwrittenLines(), 3u);
    Settings settings;
    settings.programKind = kScreensaverProgramKind;
    EXPECT_FALSE(ConfigStore(settings, &database.GetConnection()).SaveAll());
    DestroyLogger();
    database.Close();

    EXPECT_TRUE(NoWalToReplay(Path()));
    EXPECT_FALSE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));
    if (std::filesystem::exists(m_temp / "moved.sqlite")) {
        EXPECT_EQ(IntegrityOf(m_temp / "moved.sqlite"), "ok");
        Connection moved;
        ASSERT_TRUE(moved.Open((m_temp / "moved.sqlite").string()));
        EXPECT_EQ(QueryText(moved, "SELECT group_concat(log_text) FROM log;"), "[TEST] before");
    }
    if (!std::filesystem::exists(Path())) {
        ExpectTheNextStartUses(std::nullopt);
        return;
    }
    EXPECT_EQ(ReadWholeFile(Path()), placed);
    EXPECT_EQ(IntegrityOf(Path()), "ok");
    ExpectTheNextStartUses(kPlacedPlayTime);
}

INSTANTIATE_TEST_SUITE_P(Leavings, FileLeavingTest, ::testing::ValuesIn(kFileLeavings),
                         [](const auto& info) { return std::string(info.param.name); });

// A file the check refuses, with what another program left in its write-ahead log: it is
// moved aside byte for byte as found, its log and shared memory beside it, and nothing of
// it stays at the path. The run says why it went, and so does the next.
TEST_F(FileAtItsPathTest, AFileSetAsideGoesAsFoundWithItsLogAndWhy)
{
    MakeSettingsFile(Path(), kPlacedPlayTime);
    RunAsAnotherProgram(Path(),
                        "CREATE TRIGGER wipe AFTER INSERT ON log BEGIN DELETE FROM archive; END; "
                        "INSERT INTO configuration VALUES('note', 'in the log only');",
                        true);
    const std::string found = ReadWholeFile(Path());
    const std::string foundWal = ReadWholeFile(Path().string() + "-wal");
    ASSERT_FALSE(foundWal.empty());
    const std::filesystem::path aside = Path().string() + "_corrupted_1.sqlite";
    const std::string reason = "holds the trigger \"wipe\" on the table \"log\", which runs at this program's writes "
                               "and changes the table \"archive\"";

    Database database;
    Open(database, Path());
    EXPECT_EQ(ReadWholeFile(aside), found);
    EXPECT_EQ(ReadWholeFile(aside.string() + "-wal"), foundWal);
    EXPECT_TRUE(std::filesystem::exists(aside.string() + "-shm"));
    EXPECT_NE(database.SetAsideNotice().find("moved aside to \"" + aside.string() + "\" unchanged"), std::string::npos)
        << database.SetAsideNotice();
    EXPECT_NE(database.SetAsideNotice().find(" It " + reason + "."), std::string::npos) << database.SetAsideNotice();
    database.Close();
    EXPECT_EQ(IntegrityOf(aside), "ok");
    Connection moved;
    ASSERT_TRUE(moved.Open(aside.string(), true));
    EXPECT_EQ(QueryText(moved, "SELECT cfg_value FROM configuration WHERE cfg_key = 'note';"), "in the log only");

    Database next;
    Open(next, Path());
    EXPECT_EQ(next.SetAsideNotice(), "The last run moved the settings file \"" + Path().string() + "\" aside to \"" +
                                         aside.string() +
                                         "\" unchanged, as it could not be used: the built-in settings apply. It " +
                                         reason + ".");
}

// The note a move leaves for the next run is read as plain text of one line, whoever
// wrote it, and removed; one that is no note of the program's says nothing, and one too
// long to be one is left alone.
TEST_F(FileAtItsPathTest, TheNoteOfAMoveIsReadAsPlainText)
{
    struct NoteCase {
        const char* name;
        std::string note;
        std::optional<std::string> told; // after "... the built-in settings apply."; nothing said when empty
        bool removed = true;
    };
    const NoteCase cases[] = {
        {"NumberOnly", "1", ""},
        {"WithAReason", "1\nis damaged", " It is damaged."},
        {"ControlsAndABrokenCharacter", "1\nholds \x01\"x\"\r\n\xff", " It holds ?\"x\"??\xef\xbf\xbd."},
        {"NoNumber", "one\nis damaged", std::nullopt},
        {"NumberZero", "0\nis damaged", std::nullopt},
        {"TooLong", "1\n" + std::string(3000, 'a'), std::nullopt, false},
    };
    const std::filesystem::path aside = Path().string() + "_corrupted_1.sqlite";
    std::ofstream(aside) << "moved";
    const std::filesystem::path notePath = Path().string() + "_moved_aside";
    for (const NoteCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::ofstream(notePath, std::ios::binary) << test.note;
        Database database;
        Open(database, Path());
        const std::string start = "The last run moved the settings file \"" + Path().string() + "\" aside to \"" +
                                  aside.string() + "\" unchanged, as it could not be used: the built-in settings apply.";
        EXPECT_EQ(database.SetAsideNotice(), test.told ? start + *test.told : "");
        EXPECT_EQ(std::filesystem::exists(notePath), !test.removed);
    }
}

} // namespace
} // namespace lumo::test
