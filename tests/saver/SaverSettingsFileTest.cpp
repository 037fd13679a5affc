// The Linux program when another program takes its log table away mid-run, and when its
// settings file cannot be used: what the log file and the terminal say.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SaverWindowFixture.h"
#include "database/Database.h"
#include "support/SqliteUtilsTransform.h"

namespace lumo::test {
namespace {

size_t Occurrences(const std::string& text, const std::string& words)
{
    size_t count = 0;
    for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + words.size())) ++count;
    return count;
}

// Runs `sql` on the file as another program would, waiting for the saver's short writes.
bool RunAsAnotherProgram(const std::filesystem::path& database, const char* sql)
{
    sqlite3* connection = nullptr;
    bool done = sqlite3_open(database.c_str(), &connection) == SQLITE_OK;
    done = done && sqlite3_busy_timeout(connection, 5000) == SQLITE_OK &&
           sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(connection);
    return done;
}

// What another tool leaves in the settings file that the check refuses.
struct Reshape {
    const char* name;
    const char* sql;
};

void PrintTo(const Reshape& reshape, std::ostream* out) { *out << reshape.name; }

// A settings table of another shape.
constexpr char kReshapeConfiguration[] =
    "CREATE TABLE reshaped(cfg_key TEXT, cfg_value INTEGER); INSERT INTO reshaped SELECT * FROM configuration; "
    "DROP TABLE configuration; ALTER TABLE reshaped RENAME TO configuration;";

// A package in place of the demo that logs a line every few frames.
void PlayTheTicker(const std::filesystem::path& base)
{
    const std::filesystem::path scripts = base / "Scripts";
    std::filesystem::remove_all(scripts);
    std::filesystem::create_directories(scripts);
    std::ofstream(scripts / "Ticker.lua")
        << "Script_Details = {name = 'Ticker'}\n"
           "function Script_Start()\n"
           "  for tick = 1, 100000 do lums.Log('tick ' .. tick) lums.Sleep(0.06) end\n"
           "end\n";
}

// The ticker's lines in the log file so far, and 40 more after them: the saver ran on.
::testing::AssertionResult TicksGoOn(ChildProcess& saver, const std::function<std::string()>& logFile)
{
    const std::string firstTicks = logFile();
    int lastTick = 0;
    while (firstTicks.find("[LuaI]tick " + std::to_string(lastTick + 1) + "\r\n") != std::string::npos) ++lastTick;
    const std::string later = "[LuaI]tick " + std::to_string(lastTick + 40) + "\r\n";
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (logFile().find(later) == std::string::npos) {
        if (saver.Ended()) return ::testing::AssertionFailure() << "the saver ended:\n" << logFile();
        if (std::chrono::steady_clock::now() > deadline) return ::testing::AssertionFailure() << logFile();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionSuccess();
}

// A ROM image in `folder` that lumo_first_run takes, whether or not Debian's is there.
std::filesystem::path RomImage(const std::filesystem::path& folder)
{
    const std::filesystem::path rom = folder / "rom16k.rom";
    WriteTestFile(rom, std::string(16384, '\xF3'));
    return rom;
}

class SaverSettingsFile : public SaverWindow, public ::testing::WithParamInterface<Reshape> {
protected:
    std::filesystem::path Rom() const { return RomImage(m_temp.Path()); }
    // The settings file as another tool reshaped it.
    void ReshapeTheSettingsFile() const
    {
        ChildProcess firstRun({LUMO_FIRST_RUN, Rom().string()}, m_environment);
        ASSERT_TRUE(firstRun.Started());
        ASSERT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0);
        ASSERT_TRUE(RunAsAnotherProgram(Database(), GetParam().sql));
    }
};

INSTANTIATE_TEST_SUITE_P(
    Reshapes, SaverSettingsFile,
    ::testing::Values(Reshape{"ConfigurationOfAnotherShape", kReshapeConfiguration},
                      // SQLite would compute the column at each log line, for the line and for its
                      // index (with zeroblob(30000000), 2 s a line).
                      Reshape{"CostlyGeneratedColumnOfTheLogWithItsIndex",
                              "ALTER TABLE log ADD COLUMN k GENERATED ALWAYS AS (length(replace(hex(zeroblob(300)), "
                              "'0', 'ab'))) VIRTUAL; CREATE INDEX log_k ON log(k);"},
                      // Under trusted_schema off SQLite refuses the whole schema, as a malformed one.
                      Reshape{"IndexOfJson",
                              "CREATE INDEX cfg_j ON configuration(json_extract(json_quote(cfg_value), '$'));"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program drops the log table while a script logs a line every few frames:
// the first line that fails ends the table's writes, so SQLite's report of the failure,
// logged in turn, is not fed back into the table; the log file holds it once, not a
// few a second, and ends by counting the lines the table did not get. Where judging the
// change takes longer than the run allows (a sanitizer build), the judgment ends the
// table's writes before a line fails, and the count says so.
TEST_F(SaverWindow, ADroppedLogTableIsReportedOnceAndItsLinesCounted)
{
    PlayTheTicker(Base());
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]tick 1", saver)) << DatabaseLog(Database());
    ASSERT_TRUE(RunAsAnotherProgram(Database(), "DROP TABLE log;"));
    ASSERT_TRUE(TicksGoOn(saver, [this] { return LogFile(); }));
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_LE(Occurrences(lines, "no such table: log"), 2u) << lines;
    EXPECT_EQ(Occurrences(lines, "log lines of this run are not in the database (another program dropped or changed "
                                 "its log table)") +
                  Occurrences(lines, "log lines of this run are not in the database (another program changed it "
                                     "during the run, and this run could not use it as it was then)"),
              1u)
        << lines;
    ExpectUsualShutDown(lines);
}

// A settings file another tool reshaped so that the check refuses it is moved aside: the
// terminal names where it went in that run, and the next run, whose start empties the
// log file, says it again on the terminal and in its log file. Both runs end as usual.
TEST_P(SaverSettingsFile, AMovedAsideFileIsNamedOnTheTerminalAndInTheNextRunsLogFile)
{
    ReshapeTheSettingsFile();
    const std::string aside = "\"" + Database().string() + "_corrupted_1.sqlite\"";
    struct Run {
        std::string notice;
        size_t databaseLines; // the run that moves the file also logs why
    };
    const Run runs[] = {
        {"could not be used, so it was moved aside to " + aside, 2},
        {"The last run moved the settings file \"" + Database().string() + "\" aside to " + aside, 1}};
    for (const auto& [notice, databaseLines] : runs) {
        SCOPED_TRACE(notice);
        ErrorFile terminal(m_temp / "stderr.txt");
        ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment(), -1, terminal.Fd());
        ASSERT_TRUE(saver.Started());
        ASSERT_TRUE(WaitForOutput(terminal, notice, saver)) << terminal.Text();
        const std::optional<int> status = TerminateRecordingTime(saver);
        ASSERT_TRUE(status) << "the saver did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(Occurrences(terminal.Text(), notice), 1u) << terminal.Text();
        EXPECT_EQ(Occurrences(LogFile(), "[QRB3] "), databaseLines) << LogFile();
        EXPECT_NE(LogFile().find(notice), std::string::npos) << LogFile();
        ExpectUsualShutDown(LogFile());
    }
}

// Another program reshapes the settings file while the saver runs, as the start would
// refuse it: SQLite would prepare the next log line on the new schema, and the costly
// column would slow every line, the index of JSON fail it. The saver judges the schema
// again as its next write begins, and refuses it, or ends the file's use as the judgment
// takes longer than its frame's bound; it says so once in the log file with the lines
// the table did not get, and plays on; the next start moves the file aside.
TEST_P(SaverSettingsFile, ASchemaChangedDuringTheRunIsJudgedBeforeTheRunUsesIt)
{
    PlayTheTicker(Base());
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]tick 1", saver)) << DatabaseLog(Database());
    ASSERT_TRUE(RunAsAnotherProgram(Database(), GetParam().sql));
    ASSERT_TRUE(TicksGoOn(saver, [this] { return LogFile(); }));
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_EQ(Occurrences(lines, "[QRB3] The database \"" + Database().string() +
                                     "\" was changed by another program during the run, and "),
              1u)
        << lines;
    EXPECT_EQ(Occurrences(lines, "this run reads nothing more from it and saves nothing more to it"), 1u) << lines;
    EXPECT_EQ(Occurrences(lines, "log lines of this run are not in the database (another program changed it during the run, "
                                     "and this run could not use it as it was then)"),
              1u)
        << lines;
    ExpectUsualShutDown(lines);

    ErrorFile terminal(m_temp / "stderr.txt");
    ChildProcess firstRun({LUMO_FIRST_RUN, Rom().string()}, m_environment, -1, terminal.Fd());
    ASSERT_TRUE(firstRun.Started());
    firstRun.Wait(kEndTimeout);
    EXPECT_EQ(Occurrences(terminal.Text(), "could not be used, so it was moved aside to \"" + Database().string() +
                                               "_corrupted_1.sqlite\""),
              1u)
        << terminal.Text();
}

// lumo_first_run opens the settings file as the saver does, and says what the saver's
// start would: where a refused file went and why, and in the next run where the last one
// put it and why.
TEST_P(SaverSettingsFile, FirstRunSaysWhereTheSettingsWentAndWhy)
{
    ReshapeTheSettingsFile();
    const std::filesystem::path rom = Rom();
    const std::string aside = "\"" + Database().string() + "_corrupted_1.sqlite\"";
    const std::string runs[] = {"could not be used, so it was moved aside to " + aside +
                                    " unchanged: the built-in settings apply, in a fresh file. It holds the ",
                                "The last run moved the settings file \"" + Database().string() + "\" aside to " + aside +
                                    " unchanged, as it could not be used: the built-in settings apply. It holds the "};
    for (const std::string& notice : runs) {
        SCOPED_TRACE(notice);
        ErrorFile terminal(m_temp / "stderr.txt");
        ChildProcess firstRun({LUMO_FIRST_RUN, rom.string()}, m_environment, -1, terminal.Fd());
        ASSERT_TRUE(firstRun.Started());
        firstRun.Wait(kEndTimeout);
        EXPECT_EQ(Occurrences(terminal.Text(), notice), 1u) << terminal.Text();
    }
}

// What another program does to the settings file while the saver runs, and how the
// saver's log tells of it.
struct Leaving {
    const char* name;
    bool replaced; // another file is renamed over it; otherwise it is deleted
    const char* told;
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }

class SaverSettingsFileLeaving : public SaverWindow, public ::testing::WithParamInterface<Leaving> {};

INSTANTIATE_TEST_SUITE_P(
    Leavings, SaverSettingsFileLeaving,
    ::testing::Values(Leaving{"ARestoredBackupRenamedOverIt", true,
                              "was replaced by another file during the run; this run leaves the new file as it was "
                              "placed; the settings and log lines of the rest of the run are not saved"},
                      Leaving{"Deleted", false,
                              "was moved away or removed during the run; the settings and log lines of the rest of "
                              "the run are not saved"}),
    [](const auto& info) { return std::string(info.param.name); });

// A backup of the settings is restored over the file while the saver runs, as a sync
// tool or a user would: renamed over it. (Or the file is deleted.) The saver notices at
// its next write, says so once, writes nothing more and plays on; what it wrote before
// never reaches the file placed there, which reads back byte for byte as it was placed,
// and the next start uses it as it is.
TEST_P(SaverSettingsFileLeaving, TheFilePutInItsPlaceIsLeftAsPlaced)
{
    PlayTheTicker(Base());
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]tick 1", saver)) << DatabaseLog(Database());
    const std::filesystem::path backup = m_temp / "backup.sqlite";
    ASSERT_TRUE(RunAsAnotherProgram(Database(), ("VACUUM INTO '" + backup.string() + "';").c_str()));
    ASSERT_TRUE(RunAsAnotherProgram(backup, "INSERT INTO configuration VALUES('restored', 'yes');"));
    const std::string placed = ReadWholeFile(backup);
    if (GetParam().replaced) {
        std::filesystem::rename(backup, Database());
    } else {
        std::filesystem::remove(Database());
    }
    ASSERT_TRUE(TicksGoOn(saver, [this] { return LogFile(); }));
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_EQ(Occurrences(lines, "[QRB3] The database \"" + Database().string() + "\" " + GetParam().told), 1u)
        << lines;
    EXPECT_EQ(Occurrences(lines, "log lines of this run are not in the database (another file took its place, or it "
                                 "was moved or removed, during the run)"),
              1u)
        << lines;
    EXPECT_EQ(Occurrences(lines, "SQLite error code"), 0u) << lines;
    ExpectUsualShutDown(lines);
    const std::filesystem::path wal = Database().string() + "-wal";
    EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
    if (GetParam().replaced) {
        EXPECT_EQ(ReadWholeFile(Database()), placed);
    }

    ErrorFile terminal(m_temp / "stderr.txt");
    ChildProcess firstRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment, -1, terminal.Fd());
    ASSERT_TRUE(firstRun.Started());
    EXPECT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0) << terminal.Text();
    EXPECT_EQ(terminal.Text(), "");
    EXPECT_FALSE(std::filesystem::exists(Database().string() + "_corrupted_1.sqlite"));
    EXPECT_EQ(DatabaseQuery(Database(), "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(DatabaseQuery(Database(), "SELECT cfg_value FROM configuration WHERE cfg_key = 'restored';"),
              GetParam().replaced ? "yes\n" : "");
}

// Another program reads the settings file as a backup is renamed over it while the saver
// runs, and reads on past the saver's end: what the saver wrote cannot go into the file
// that left, and stays in the -wal beside the path, which the next opener would read into
// the backup. The end names it, in the log file and on the terminal, with what to do.
TEST_F(SaverWindow, AWalTheFileThatLeftCouldNotTakeIsNamedAtTheEnd)
{
    PlayTheTicker(Base());
    ErrorFile terminal(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment(), -1, terminal.Fd());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]tick 1", saver)) << DatabaseLog(Database());
    const std::filesystem::path backup = m_temp / "backup.sqlite";
    ASSERT_TRUE(RunAsAnotherProgram(Database(), ("VACUUM INTO '" + backup.string() + "';").c_str()));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(Database().c_str(), &reader), SQLITE_OK);
    sqlite3_busy_timeout(reader, 5000);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM log;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::filesystem::rename(backup, Database());
    ASSERT_TRUE(TicksGoOn(saver, [this] { return LogFile(); }));
    const std::optional<int> status = TerminateRecordingTime(saver);
    sqlite3_close(reader);

    ASSERT_TRUE(status) << "the saver did not end";
    const std::string wal = "\"" + Database().string() + "-wal\"";
    const std::string notice =
        "The settings file \"" + Database().string() + "\" left its path during the run, and the write-ahead log " +
        wal + " beside the path still holds writes of the file that left, which this run could not move into it "
        "(SQLite: database is locked): remove " + wal + " while no program has the settings open, before the saver "
        "starts again, or SQLite reads them into the file at the path. To keep those writes, move it beside the file "
        "that left instead, named as that file with \"-wal\" after it.";
    EXPECT_EQ(Occurrences(LogFile(), "[QRB3] " + notice), 1u) << LogFile();
    EXPECT_EQ(Occurrences(terminal.Text(), notice), 1u) << terminal.Text();
}

// What another program's trigger would make the saver's writes do, were it run, and the
// table of that program's it would fill.
struct SaverTrigger {
    const char* name;
    const char* sql;
    const char* filled;
};

void PrintTo(const SaverTrigger& trigger, std::ostream* out) { *out << trigger.name; }

class SaverSettingsFileTrigger : public SaverWindow, public ::testing::WithParamInterface<SaverTrigger> {};

INSTANTIATE_TEST_SUITE_P(
    Triggers, SaverSettingsFileTrigger,
    ::testing::Values(
        // A billion rows counted at every line: some minutes of a processor each.
        SaverTrigger{"CountingABillionRowsAtEachLine",
                     "CREATE TABLE counts(n); CREATE TRIGGER counting AFTER INSERT ON log BEGIN INSERT INTO counts "
                     "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000000000) SELECT "
                     "max(n) FROM c; END;",
                     "counts"},
        // Two megabytes made of a megabyte and written at every line.
        SaverTrigger{"WritingTwoMegabytesAtEachLine",
                     "CREATE TABLE blobs(b); CREATE TABLE halves(h); INSERT INTO halves VALUES(zeroblob(1000000)); "
                     "CREATE TRIGGER growing AFTER INSERT ON log BEGIN INSERT INTO blobs SELECT h || h FROM halves; "
                     "END;",
                     "blobs"},
        // Every line refused, and the log joined with itself three times before.
        SaverTrigger{"RefusingEachLine",
                     "CREATE TABLE stats(n); CREATE TRIGGER refusing AFTER INSERT ON log BEGIN INSERT INTO stats "
                     "SELECT count(*) FROM log a, log b, log c; SELECT RAISE(ABORT, 'no'); END;",
                     "stats"}),
    [](const auto& info) { return std::string(info.param.name); });

// Triggers another program added never run at the saver's writes, whatever they would
// do: the saver's lines reach the log table, the run says nothing of the file, the
// trigger's table stays empty, and the next start uses the file as it is.
TEST_P(SaverSettingsFileTrigger, NeverRunsAtTheSaversWrites)
{
    PlayTheTicker(Base());
    ChildProcess firstRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment);
    ASSERT_TRUE(firstRun.Started());
    ASSERT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0);
    ASSERT_TRUE(RunAsAnotherProgram(Database(), GetParam().sql));
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(TicksGoOn(saver, [this] { return LogFile(); }));
    EXPECT_TRUE(WaitForLogLine(Database(), "[LuaI]tick 1", saver)) << DatabaseLog(Database());
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_EQ(Occurrences(lines, "[QRB3] The database "), 0u) << lines;
    EXPECT_EQ(Occurrences(lines, "log lines of this run are not in the database"), 0u) << lines;
    ExpectUsualShutDown(lines);
    const std::string count = std::string("SELECT count(*) FROM ") + GetParam().filled + ";";
    EXPECT_EQ(DatabaseQuery(Database(), count.c_str()), "0\n");

    ErrorFile terminal(m_temp / "stderr.txt");
    ChildProcess nextRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment, -1, terminal.Fd());
    ASSERT_TRUE(nextRun.Started());
    EXPECT_EQ(nextRun.Wait(kEndTimeout).value_or(-1), 0) << terminal.Text();
    EXPECT_EQ(terminal.Text(), "");
    EXPECT_FALSE(std::filesystem::exists(Database().string() + "_corrupted_1.sqlite"));
    EXPECT_EQ(DatabaseQuery(Database(), "SELECT count(*) FROM rom WHERE rom_type = 0;"), "1\n");
}

// lumo_first_run on a file it may not write (another program reads it, and no one may
// write the index of its readers) reads the 48K's ROM as the saver would and leaves the
// file as it is: a ROM set already is all a first run needs; one it would set cannot be
// saved, and it says why.
TEST_F(SaverWindow, FirstRunOnAFileItMayNotWriteLeavesItAsItIs)
{
    struct ReadOnlyFirstRun {
        bool romSet;
        int status;
        const char* told;
    };
    for (const ReadOnlyFirstRun& test :
         {ReadOnlyFirstRun{true, 0, ""},
          ReadOnlyFirstRun{false, 1,
                           "lumo_first_run: the 48K's ROM could not be saved (this run may not write the settings "
                           "file); the database is as it was\n"}}) {
        SCOPED_TRACE(test.romSet ? "ROM set" : "no ROM");
        std::filesystem::remove_all(Database().parent_path());
        ChildProcess firstRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment);
        ASSERT_TRUE(firstRun.Started());
        ASSERT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0);
        if (!test.romSet) {
            ASSERT_TRUE(RunAsAnotherProgram(Database(), "DELETE FROM rom WHERE rom_type = 0;"));
        }
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open(Database().c_str(), &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM configuration; COMMIT;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const std::string shm = Database().string() + "-shm";
        ASSERT_EQ(::chmod(shm.c_str(), 0444), 0);
        ErrorFile terminal(m_temp / "stderr.txt");
        ChildProcess nextRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment, -1, terminal.Fd());
        ASSERT_TRUE(nextRun.Started());
        const int status = nextRun.Wait(kEndTimeout).value_or(-1);
        ::chmod(shm.c_str(), 0644);
        sqlite3_close(reader);
        EXPECT_EQ(status, test.status) << terminal.Text();
        const std::string text = terminal.Text();
        EXPECT_EQ(text.substr(text.find('\n') + 1), test.told);
        EXPECT_EQ(DatabaseQuery(Database(), "SELECT count(*) FROM rom WHERE rom_type = 0;"), test.romSet ? "1\n" : "0\n");
    }
}

// lumo_first_run where the settings file does not exist and its folder may not be
// written says so, and that nothing was written, rather than that the stored
// configuration could not be read; the folder stays empty. File modes do not bind the
// superuser, as whom the tests may run: the tool then runs as another user, from a folder
// that user reaches whatever folder holds the build, with its ROM and its folders there.
TEST_F(SaverWindow, FirstRunWhereTheSettingsFileCannotBeMadeSaysSo)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-first-run-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path reachable = pattern;
    ASSERT_EQ(::chmod(reachable.c_str(), 0755), 0);
    const std::filesystem::path tool = reachable / "lumo_first_run";
    std::filesystem::copy_file(LUMO_FIRST_RUN, tool);
    const std::filesystem::path folder = reachable / "config" / "Tovrane";
    std::filesystem::create_directories(folder);
    for (const char* base : {"Roms", "Scripts", "Snapshots", "States"}) {
        std::filesystem::create_directories(reachable / "data" / "LumoScrive" / base);
    }
    const std::vector<std::string> environment = {"LUMOSCRIVE_BASE=" + (reachable / "data" / "LumoScrive").string(),
                                                  "XDG_DATA_HOME=" + (reachable / "data").string(),
                                                  "XDG_CONFIG_HOME=" + (reachable / "config").string()};
    std::vector<std::string> command = {tool.string(), RomImage(reachable).string()};
    if (::geteuid() == 0) {
        LUMO_REQUIRE_TOOL("setpriv");
        command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ErrorFile terminal(m_temp / "stderr.txt");
    ChildProcess firstRun(command, environment, -1, terminal.Fd());
    ASSERT_TRUE(firstRun.Started());
    const int status = firstRun.Wait(kEndTimeout).value_or(-1);
    ::chmod(folder.c_str(), 0755);
    const bool empty = std::filesystem::is_empty(folder);
    std::filesystem::remove_all(reachable);

    EXPECT_EQ(status, 1) << terminal.Text();
    const std::string file = "\"" + (folder / "LumoScrive.sqlite").string() + "\"";
    EXPECT_EQ(terminal.Text(),
              "lumo_first_run: The settings file " + file + " is not used in this run: the built-in settings apply and "
              "nothing is saved. It does not exist, and could not be made (SQLite: unable to open database file). Let "
              "this user read and write the file and its folder, and see that the disk has room; the next start uses "
              "it.\nlumo_first_run: the 48K's ROM could not be saved (the settings file " + file + " does not exist, "
              "and cannot be made, as this user may not write its folder); nothing was written\n");
    EXPECT_TRUE(empty);
}

// A value another program made longer than the saver reads, in a table it reads.
struct LongValue {
    const char* name;
    const char* table;
    const char* column;
    const char* row; // the condition that picks the row
    int bytes;
    // Makes the row when the first run does not: the 128K's ROM, which lumo_first_run
    // leaves alone (it sets the 48K's when that has none it can read).
    const char* insert;
    // The sentence the log and lumo_first_run say of it, for the row's rowid.
    std::function<std::string(const std::string& rowid)> note;
};

std::string RowPassedOver(const LongValue& value, const std::string& rowid)
{
    return std::string("The table ") + value.table + " holds in its row " + rowid + " a value of " +
           std::to_string(value.bytes) + " bytes (" + value.column + "), more than the " +
           std::to_string(Database::kLongestValue) +
           " this program reads: the row is passed over, what it holds takes its empty or built-in value, and the "
           "stored row stays as it is until that is changed";
}

// The sentence for a ROM's value, which is passed over alone.
std::string RomValuePassedOver(const char* column, const std::string& rowid)
{
    return "The table rom holds in its row " + rowid + " a value of " + std::to_string(2 << 20) + " bytes (" + column +
           "), more than the " + std::to_string(Database::kLongestValue) +
           " this program reads: the value is passed over and read as empty, the rest of the row is read, and the "
           "stored value stays as it is until the row is changed";
}

const LongValue kLongValues[] = {
    {"Setting", "configuration", "cfg_value", "cfg_key = 'DebuggerLastAssembly'", Database::kLongestValue + 1, nullptr,
     [](const std::string&) {
         return "The setting DebuggerLastAssembly holds a value of " + std::to_string(Database::kLongestValue + 1) +
                " bytes, more than the " + std::to_string(Database::kLongestValue) +
                " this program reads: it takes its built-in value, and the stored value stays as it is until the "
                "setting is changed";
     }},
    {"Snippet", "snippet", "snp_code", "snp_num = 3", 2 << 20, nullptr, nullptr},
    {"RomPath", "rom", "rom_romfile", "rom_type = 1", 2 << 20,
     "INSERT INTO rom(rom_type, rom_userom, rom_romfile) VALUES(1, 1, 'rom128k.rom');",
     [](const std::string& rowid) { return RomValuePassedOver("rom_romfile", rowid); }},
    // The 48K's own row, whose ROM path lumo_first_run reads still: it keeps it, and
    // leaves the long value.
    {"SymbolFileBesideThe48KsRom", "rom", "rom_symbolfile", "rom_type = 0", 2 << 20, nullptr,
     [](const std::string& rowid) { return RomValuePassedOver("rom_symbolfile", rowid); }},
};

class SaverLongValue : public SaverWindow, public ::testing::WithParamInterface<LongValue> {};

INSTANTIATE_TEST_SUITE_P(Tables, SaverLongValue, ::testing::ValuesIn(kLongValues),
                         [](const auto& info) { return std::string(info.param.name); });

// A value longer than the program reads, in a table it reads (a setting, a snippet, a ROM
// path): that value alone takes its empty or built-in value, with one line naming it and
// its length, at the saver's start and in lumo_first_run; the file stays in use, every
// other setting with it, the run's lines reach it, and nothing rewrites the long row.
TEST_P(SaverLongValue, TakesItsBuiltInValueAloneAndTheFileStays)
{
    const LongValue& value = GetParam();
    PlayTheTicker(Base());
    ChildProcess firstRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment);
    ASSERT_TRUE(firstRun.Started());
    ASSERT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0);
    const std::string romOf48K = DatabaseQuery(Database(), "SELECT rom_romfile FROM rom WHERE rom_type = 0;");
    const std::string bytes = std::to_string(value.bytes);
    const std::string where = std::string(" FROM ") + value.table + " WHERE " + value.row + ";";
    if (value.insert != nullptr) {
        ASSERT_TRUE(RunAsAnotherProgram(Database(), value.insert));
    }
    ASSERT_TRUE(RunAsAnotherProgram(Database(), (std::string("UPDATE ") + value.table + " SET " + value.column +
                                                 " = printf('%.*c', " + bytes + ", 'x') WHERE " + value.row + ";")
                                                    .c_str()));
    std::string rowid = DatabaseQuery(Database(), ("SELECT rowid" + where).c_str());
    ASSERT_FALSE(rowid.empty());
    rowid.pop_back();
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]tick 1", saver)) << DatabaseLog(Database());
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string note = value.note ? value.note(rowid) : RowPassedOver(value, rowid);
    const std::string lines = LogFile();
    EXPECT_EQ(Occurrences(lines, "[CSBS] " + note), 1u) << lines;
    EXPECT_EQ(Occurrences(lines, "reads nothing more"), 0u) << lines;
    EXPECT_EQ(Occurrences(lines, "moved aside"), 0u) << lines;
    ExpectUsualShutDown(lines);

    ErrorFile terminal(m_temp / "stderr.txt");
    ChildProcess nextRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment, -1, terminal.Fd());
    ASSERT_TRUE(nextRun.Started());
    EXPECT_EQ(nextRun.Wait(kEndTimeout).value_or(-1), 0) << terminal.Text();
    EXPECT_EQ(terminal.Text(), "lumo_first_run: " + note + "\n");
    EXPECT_FALSE(std::filesystem::exists(Database().string() + "_corrupted_1.sqlite"));
    EXPECT_EQ(DatabaseQuery(Database(), (std::string("SELECT length(") + value.column + ")" + where).c_str()),
              bytes + "\n");
    EXPECT_EQ(DatabaseQuery(Database(), "SELECT count(*) FROM rom WHERE rom_type = 0;"), "1\n");
    EXPECT_EQ(DatabaseQuery(Database(), "SELECT rom_romfile FROM rom WHERE rom_type = 0;"), romOf48K);
}

// Honest changes another program makes to the settings file, before the start and
// during the run (an index over the days of the log, one over its warnings, a table of
// its own, SQLite's statistics): the saver keeps using the file, its lines reach it, and
// SQLite's notices that it prepares a statement again for the new schema stay out of the
// log.
TEST_F(SaverWindow, HonestChangesOfAnotherProgramKeepTheFileInUseAndTheLogQuiet)
{
    PlayTheTicker(Base());
    ASSERT_TRUE(RunAsAnotherProgram(Database(), "CREATE INDEX log_days ON log(substr(log_date, 1, 10));"));
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]tick 1", saver)) << DatabaseLog(Database());
    for (const char* change : {"CREATE INDEX log_warnings ON log(log_date) WHERE log_severity > 0;",
                               "CREATE TABLE notes(x); CREATE INDEX notes_x ON notes(x);", "ANALYZE;"}) {
        ASSERT_TRUE(RunAsAnotherProgram(Database(), change)) << change;
        ASSERT_TRUE(TicksGoOn(saver, [this] { return LogFile(); }));
    }
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_EQ(Occurrences(lines, "SQLite error code"), 0u) << lines;
    EXPECT_EQ(Occurrences(lines, "[QRB3] "), 0u) << lines;
    ExpectUsualShutDown(lines);
    EXPECT_EQ(Occurrences(DatabaseLog(Database()), "[LuaI]tick 100\n"), 1u);
    EXPECT_EQ(DatabaseQuery(Database(), "SELECT count(*) FROM sqlite_master WHERE name IN ('log_days', 'log_warnings');"),
              "2\n");
}

// Another tool rebuilt the settings' key table without its UNIQUE, and another program
// then set a value as it would in the program's table (INSERT OR REPLACE), which added a
// second row for the key. A start that may write the file keeps the new value, removes the
// old and gives the table its key again; one that may not write it says what the table
// lacks. Either says so in its own lines alone: SQLite never refuses the key, nor says so.
// lumo_first_run mends the file as the start that may write it does, and says the same.
enum class RepeatedKeyStart { Writes, ReadsOnly, FirstRun };

std::string RepeatedKeyStartName(RepeatedKeyStart start)
{
    switch (start) {
    case RepeatedKeyStart::Writes: return "Writes";
    case RepeatedKeyStart::ReadsOnly: return "ReadsOnly";
    case RepeatedKeyStart::FirstRun: return "FirstRun";
    }
    return {};
}

void PrintTo(RepeatedKeyStart start, std::ostream* out) { *out << RepeatedKeyStartName(start); }

class SaverRepeatedKey : public SaverWindow, public ::testing::WithParamInterface<RepeatedKeyStart> {};

INSTANTIATE_TEST_SUITE_P(Starts, SaverRepeatedKey,
                         ::testing::Values(RepeatedKeyStart::Writes, RepeatedKeyStart::ReadsOnly,
                                           RepeatedKeyStart::FirstRun),
                         [](const auto& info) { return RepeatedKeyStartName(info.param); });

TEST_P(SaverRepeatedKey, TakesTheValueWrittenLastAndLogsNoRefusalOfSQLites)
{
    const bool readOnly = GetParam() == RepeatedKeyStart::ReadsOnly;
    // The fixture's first run made the file, where Debian's free ROM is there.
    if (!std::filesystem::exists(Database())) {
        ChildProcess firstRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment);
        ASSERT_TRUE(firstRun.Started());
        ASSERT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0);
    }
    const std::string rebuild = "BEGIN; " + SqliteUtilsTransformSql("configuration") +
                                " INSERT OR REPLACE INTO configuration VALUES('PlayTime', '7'); COMMIT;";
    ASSERT_TRUE(RunAsAnotherProgram(Database(), rebuild.c_str()));
    const char* playTimes = "SELECT group_concat(cfg_value) FROM configuration WHERE cfg_key = 'PlayTime';";
    const std::string before = DatabaseQuery(Database(), playTimes);
    const std::string file = "The database \"" + Database().string() + "\" ";
    const std::string removed = file + "held 1 row repeating a key (cfg_key) of the table \"configuration\"; this run "
                                       "removed it, keeping for each key the row written last";
    const std::string made = file + "lacked the unique index over (cfg_key) of the table \"configuration\"; this run "
                                    "made it again";
    if (GetParam() == RepeatedKeyStart::FirstRun) {
        ErrorFile terminal(m_temp / "stderr.txt");
        ChildProcess firstRun({LUMO_FIRST_RUN, RomImage(m_temp.Path()).string()}, m_environment, -1, terminal.Fd());
        ASSERT_TRUE(firstRun.Started());
        EXPECT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0) << terminal.Text();
        EXPECT_EQ(terminal.Text(), "lumo_first_run: " + removed + "\nlumo_first_run: " + made + "\n");
        EXPECT_EQ(DatabaseQuery(Database(), playTimes), "7\n");
        return;
    }
    // Another program reads the file, and no one may write the index of its readers.
    sqlite3* reader = nullptr;
    const std::string shm = Database().string() + "-shm";
    if (readOnly) {
        ASSERT_EQ(sqlite3_open(Database().c_str(), &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM configuration; COMMIT;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(::chmod(shm.c_str(), 0444), 0);
    }
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    const std::string told =
        "[QRB3] " + (readOnly ? file + "lacks the unique index over (cfg_key) of the table \"configuration\": this run "
                                       "uses it without, and a start that may write it makes it again"
                              : made);
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (LogFile().find(told) == std::string::npos && !saver.Ended() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::optional<int> status = TerminateRecordingTime(saver);
    if (readOnly) {
        ::chmod(shm.c_str(), 0644);
        sqlite3_close(reader);
    }

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_EQ(Occurrences(lines, told), 1u) << lines;
    EXPECT_EQ(Occurrences(lines, "[QRB3] The database"), readOnly ? 1u : 2u) << lines;
    if (!readOnly) {
        EXPECT_EQ(Occurrences(lines, "[QRB3] " + removed), 1u) << lines;
    }
    EXPECT_EQ(Occurrences(lines, "SQLite error code"), 0u) << lines;
    ExpectUsualShutDown(lines);
    EXPECT_EQ(DatabaseQuery(Database(), playTimes), readOnly ? before : "7\n");
}

} // namespace
} // namespace lumo::test
