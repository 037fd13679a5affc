// The settings file as another program renames another file over it, moves it away or
// deletes it while the program has it open, and as the program sets a file it cannot use
// aside: the file at the path is left as it was placed, for the next start to use, and a
// file set aside goes as it was found, with its write-ahead log, and with why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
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
#include "platform/FileSystem.h"
#include "support/CrLfText.h"
#include "support/ForwardingFileSystem.h"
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
    EXPECT_TRUE(database.LetGoIfFileLeft());
    EXPECT_TRUE(database.LetGoIfFileLeft());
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
                        "CREATE UNIQUE INDEX one_of_a_kind ON recent(rec_type); "
                        "INSERT INTO configuration VALUES('note', 'in the log only');",
                        true);
    const std::string found = ReadWholeFile(Path());
    const std::string foundWal = ReadWholeFile(Path().string() + "-wal");
    ASSERT_FALSE(foundWal.empty());
    const std::filesystem::path aside = Path().string() + "_corrupted_1.sqlite";
    const std::string reason =
        "holds the index \"one_of_a_kind\" on the table \"recent\", which may refuse this program's rows (UNIQUE)";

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
        // A C1 control that starts a terminal's escape sequence, a right-to-left override
        // that shows what follows reversed, zero-width characters, a soft hyphen, a tag
        // and a line separator.
        {"FormatCharacters",
         "1\nholds \xc2\x9b" "31m\"\xe2\x80\xae" "exe.txt\" \xe2\x80\x8b\xe2\x80\x8d\xef\xbb\xbf\xc2\xad\xf3\xa0\x81\x81\xe2\x80\xa8" "end",
         " It holds ?31m\"?exe.txt\" ??????end."},
        {"LettersOfOtherScripts", "1\nholds \"r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\"",
         " It holds \"r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\"."},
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

// The file system as a look at the path found it, before another program put a FIFO at
// `changed`: a regular file stood there.
class LookedBeforeAFifoCame final : public lumo::test::ForwardingFileSystem {
public:
    LookedBeforeAFifoCame(platform::FileSystem& system, std::filesystem::path changed)
        : ForwardingFileSystem(system), m_changed(std::move(changed))
    {
    }
    bool IsRegularFile(const std::filesystem::path& path) override
    {
        return path == m_changed || m_system.IsRegularFile(path);
    }

private:
    std::filesystem::path m_changed;
};

// Far above what a start takes: only a start that waits for the FIFO's writer reaches it.
constexpr auto kHangGuard = std::chrono::minutes(1);

// A FIFO put in the note's place after a look at the path found a file there: the start
// opens the note without waiting, finds it no file, and goes on.
TEST_F(FileAtItsPathTest, ANoteThatBecameAFifoAfterALookAtItDoesNotHoldTheStart)
{
    const std::filesystem::path note = Path().string() + "_moved_aside";
    ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
    LookedBeforeAFifoCame looked(platform::GetFileSystem(), note);
    platform::SetFileSystem(&looked);
    std::future<bool> opened = std::async(std::launch::async, [this] {
        Database database;
        Open(database, Path());
        return database.IsOpen() && database.SetAsideNotice().empty();
    });
    const bool ended = opened.wait_for(kHangGuard) == std::future_status::ready;
    if (!ended) {
        // A writer that comes and goes lets the waiting start read the end of the FIFO.
        ::close(::open(note.c_str(), O_WRONLY | O_NONBLOCK));
    }
    platform::SetFileSystem(nullptr);
    ASSERT_TRUE(ended) << "the start waited for a writer of the FIFO";
    EXPECT_TRUE(opened.get());
}

// Another program reads the write-ahead log as the file leaves its path: what the run
// wrote cannot go into the moved file yet. The run says so once, with what to do should
// it never go, and tries again at each later look (its end would say it again, and leave
// the log, which the run wrote, where it is); once the reader is done, it goes, and
// nothing of it stays beside the path.
TEST_F(FileAtItsPathTest, WritesThatCannotFollowAFileThatLeftAreToldAndTriedAgain)
{
    Database database;
    Open(database, Path());
    database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
    GetLogger()->AddEmitter(new LumyLogEmitterDB(&database.GetConnection()));
    GetLogger()->Write(0, "[TEST] before");
    Connection reader;
    ASSERT_TRUE(reader.Open(Path().string()));
    ASSERT_EQ(reader.Exec("BEGIN; SELECT count(*) FROM log;"), SQLITE_OK);
    std::filesystem::rename(Path(), m_temp / "moved.sqlite");
    m_log.Clear();

    EXPECT_TRUE(database.LetGoIfFileLeft());
    EXPECT_FALSE(NoWalToReplay(Path()));
    EXPECT_TRUE(database.LetGoIfFileLeft());
    const std::string wal = "\"" + Path().string() + "-wal\"";
    EXPECT_EQ(m_log.Texts(),
              (std::vector<std::string>{
                  "[QRB3] The database \"" + Path().string() +
                      "\" was moved away or removed during the run; the settings and log lines of the rest of the run "
                      "are not saved",
                  "[QRB3] The database \"" + Path().string() +
                      "\" left its path, and this run's last writes could not be moved from the write-ahead log " + wal +
                      " into it (SQLite: database is locked); the run tries again until it ends: should it not "
                      "succeed, remove " + wal + " while no program has the settings open"}));
    // Were the run to end now: the log, which holds this run's writes, stays for the user.
    EXPECT_EQ(database.LeaveWalLeftBehind(),
              "The settings file \"" + Path().string() + "\" left its path during the run, and the write-ahead log " +
                  wal + " beside the path still holds writes of the file that left, which this run could not move "
                  "into it (SQLite: database is locked): remove " + wal + " while no program has the settings open, "
                  "before the saver starts again, or SQLite reads them into the file at the path. To keep those "
                  "writes, move it beside the file that left instead, named as that file with \"-wal\" after it.");
    EXPECT_FALSE(NoWalToReplay(Path()));
    ASSERT_EQ(reader.Exec("COMMIT;"), SQLITE_OK);
    EXPECT_TRUE(database.LetGoIfFileLeft());
    EXPECT_EQ(database.LeaveWalLeftBehind(), "");
    EXPECT_EQ(m_log.Texts().size(), 2u);
    reader.Close();
    DestroyLogger();
    database.Close();

    EXPECT_TRUE(NoWalToReplay(Path()));
    Connection moved;
    ASSERT_TRUE(moved.Open((m_temp / "moved.sqlite").string(), true));
    EXPECT_EQ(QueryText(moved, "SELECT group_concat(log_text) FROM log;"), "[TEST] before");
}

// A file found damaged during the run that then left its path: the close moves nothing
// aside, and neither says nor writes anything, as the owner's log may be gone by then.
TEST_F(FileAtItsPathTest, TheCloseOfADamagedFileThatLeftMovesNothingAndSaysNothing)
{
    Database database;
    Open(database, Path());
    database.GetConnection().NoteCode(SQLITE_CORRUPT);
    std::filesystem::rename(Path(), m_temp / "moved.sqlite");
    m_log.Clear();
    database.Close();

    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(Path().string() + "_corrupted_1.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(m_temp / "moved.sqlite_corrupted_1.sqlite"));
}

} // namespace
} // namespace lumo::test
