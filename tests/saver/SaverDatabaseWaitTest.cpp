// The Linux program ends while it waits for its database: another program holds the
// file locked, and SIGTERM then ends the wait and the program, leaving the file where
// and as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SaverWindowFixture.h"
#include "XDisplayCapture.h"
#include "support/OtherProgramsRead.h"
#include "support/OtherProgramsWrite.h"

namespace lumo::test {
namespace {

// Holds an exclusive lock on a database file while it lives.
class LockedDatabase {
public:
    explicit LockedDatabase(const std::filesystem::path& path)
    {
        if (sqlite3_open(path.c_str(), &m_db) == SQLITE_OK) {
            m_locked = sqlite3_exec(m_db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~LockedDatabase()
    {
        if (m_locked) sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    LockedDatabase(const LockedDatabase&) = delete;
    LockedDatabase& operator=(const LockedDatabase&) = delete;

    bool Locked() const { return m_locked; }

private:
    sqlite3* m_db = nullptr;
    bool m_locked = false;
};

TEST_F(SaverWindow, SigtermEndsTheWaitForALockedDatabase)
{
    // The scan that comes right before the database opens says when it is done.
    std::ofstream(Base() / "Scripts" / "Scanned.lua")
        << "print('scanned')\nScript_Details = {name = 'Scanned'}\nfunction Script_Start() lums.Sleep(100) end\n";
    const LockedDatabase lock(Database());
    ASSERT_TRUE(lock.Locked());

    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment(), -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForOutput(errors, "scanned", saver)) << errors.Text();
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(std::filesystem::exists(Database()));
    for (const auto& entry : std::filesystem::directory_iterator(Database().parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find("_corrupted_"), std::string::npos) << entry.path();
    }
    const std::string lines = LogFile();
    EXPECT_NE(lines.find("[SCRN] LumoScrive closing normally with return code of 0"), std::string::npos) << lines;
}


// A run that cannot use its settings file says so in one plain line, on the terminal and
// in the log file, with what to do; the thing in the file's place stays as it was.
TEST_F(SaverWindow, AnUnusableSettingsFileIsToldOnTheTerminalAndInTheLog)
{
    std::filesystem::remove(Database());
    std::filesystem::create_directories(Database());
    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment(), -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    const std::string notice = "is not used in this run: the built-in settings apply and nothing is saved. It is no "
                               "file. Move the file away; the next start makes a fresh one.";
    ASSERT_TRUE(WaitForOutput(errors, notice, saver)) << errors.Text();
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_NE(lines.find("[QRB3] The settings file \"" + Database().string() + "\" " + notice), std::string::npos)
        << lines;
    EXPECT_TRUE(std::filesystem::is_directory(Database()));
}

// The rows another program's transaction changes: the settings.
constexpr char kChangeSettings[] = "UPDATE configuration SET cfg_value = cfg_value;";

struct LockCase {
    const char* name;
    bool takenBeforeStart; // else once the demo plays
    bool endedBySignal;    // else by a moved mouse
};

// A saver whose file another program uses.
class SaverBeside : public SaverWindow {
protected:
    // Waits until the log file holds `text`; false when `program` ended first.
    bool WaitForLogFileLine(const std::string& text, ChildProcess& program) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        for (;;) {
            const bool ended = program.Ended();
            if (LogFile().find(text) != std::string::npos) return true;
            if (ended || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

// A settings file in rollback-journal mode that another program reads as the saver
// starts (a sqlite3 shell inside "BEGIN; SELECT ..."): no COMMIT passes while it reads.
// The saver does not wait for its tables: it plays, holds no transaction and no lock, so
// another program reads the file while it runs, and once the reader has finished, the
// lines of the run reach the table.
TEST_F(SaverBeside, AReaderOfARollbackJournalFileAtTheStartIsNotWaitedFor)
{
    {
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(Database().c_str(), &file), SQLITE_OK);
        const int code = sqlite3_exec(file, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
        sqlite3_close(file);
        ASSERT_EQ(code, SQLITE_OK);
    }
    OtherProgramsRead reader(Database());
    ASSERT_TRUE(reader.Held());

    ChildProcess saver({LUMO_PROGRAM, "/s"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    const std::string playing = "[LuaI]Demo playing Rainbow.z80";
    ASSERT_TRUE(WaitForLogFileLine(playing, saver)) << LogFile();
    EXPECT_EQ(DatabaseLog(Database()).find(playing), std::string::npos) << "written while the other program read";
    reader.Release();
    ASSERT_TRUE(WaitForLogLine(Database(), playing, saver)) << LogFile();
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    ExpectUsualShutDown(lines);
    EXPECT_EQ(lines.find("log lines of this run are not in the database"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("SQLite error"), std::string::npos) << lines;
    const std::string table = DatabaseLog(Database());
    EXPECT_NE(table.find("[CDLG] ******************* Log opened ***********"), std::string::npos) << table;
    EXPECT_NE(table.find("[SCRN] Peforming final cleanup"), std::string::npos) << table;
}

class SaverUnderLock : public SaverBeside, public ::testing::WithParamInterface<LockCase> {
protected:
    std::optional<int> End(ChildProcess& saver) const
    {
        if (GetParam().endedBySignal) return TerminateRecordingTime(saver);
        std::vector<std::pair<int, int>> path;
        for (int step = 0; step < 40; ++step) path.emplace_back(100 + 10 * step, 100 + 5 * step);
        if (!MoveXPointer(m_display, path)) return std::nullopt;
        return saver.Wait(kEndTimeout);
    }
};

// The saver's thread never waits for another program's write lock, whether it was taken
// before the start or while the demo plays: the demo plays, a mouse move or SIGTERM ends
// the saver with its usual shut-down, the log file says which lines the database did not
// get, and what was committed before the lock stays. The saver is ended once the demo's
// first step is over (the script is loaded only then), so that no step runs at the end
// (the end of a step is another case, below).
TEST_P(SaverUnderLock, TheSaverPlaysEndsAndKeepsWhatWasCommitted)
{
    const char* kSettings = "SELECT cfg_key || '=' || cfg_value FROM configuration ORDER BY cfg_key";
    const std::string settings = DatabaseQuery(Database(), kSettings);
    ASSERT_FALSE(settings.empty());
    std::optional<OtherProgramsWrite> lock;
    if (GetParam().takenBeforeStart) lock.emplace(Database(), kChangeSettings);

    ChildProcess saver({LUMO_PROGRAM, "/s"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    const std::string playing = "[LuaI]Demo playing Rainbow.z80";
    if (!lock) {
        ASSERT_TRUE(WaitForLogLine(Database(), playing, saver)) << DatabaseLog(Database());
        lock.emplace(Database(), kChangeSettings);
    }
    ASSERT_TRUE(lock->Held());
    ASSERT_TRUE(WaitForLogFileLine("[PKGS] Script loaded OK: \"LumoScrive Demo.lua\"", saver)) << LogFile();
    const std::optional<int> status = End(saver);
    lock.reset();

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    ExpectUsualShutDown(lines);
    EXPECT_NE(lines.find("log lines of this run are not in the database (another program held it)"), std::string::npos)
        << lines;
    EXPECT_EQ(DatabaseQuery(Database(), kSettings), settings);
    if (!GetParam().takenBeforeStart) {
        EXPECT_NE(DatabaseLog(Database()).find(playing), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, SaverUnderLock,
                         ::testing::Values(LockCase{"BeforeStartSigterm", true, true},
                                           LockCase{"BeforeStartMouse", true, false},
                                           LockCase{"MidRunSigterm", false, true},
                                           LockCase{"MidRunMouse", false, false}),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

// The standard error a test gives the saver: a pipe of the smallest size, which the
// test reads only when it says so, so that a script's debugging output fills it and the
// write of the next line waits inside the saver function that writes it.
class TerminalPipe {
public:
    TerminalPipe()
    {
        if (::pipe2(m_fds, O_CLOEXEC) != 0) return;
        m_ready = ::fcntl(m_fds[0], F_SETPIPE_SZ, kPipeBytes) == kPipeBytes &&
                  ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK) == 0;
    }
    ~TerminalPipe()
    {
        for (const int fd : m_fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    TerminalPipe(const TerminalPipe&) = delete;
    TerminalPipe& operator=(const TerminalPipe&) = delete;

    bool Ready() const { return m_ready; }
    int WriteFd() const { return m_fds[1]; }
    // The bytes that wait in the pipe.
    int Held() const
    {
        int bytes = 0;
        return ::ioctl(m_fds[0], FIONREAD, &bytes) == 0 ? bytes : 0;
    }
    // Takes what waits in the pipe.
    void Drain() const
    {
        char bytes[kPipeBytes];
        while (::read(m_fds[0], bytes, sizeof bytes) > 0) {
        }
    }

    static constexpr int kPipeBytes = 4096;

private:
    int m_fds[2] = {-1, -1};
    bool m_ready = false;
};

// Whether a thread of `pid` is inside a write to its standard error.
bool AThreadWritesItsStandardError(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        // The number of the system call the thread is in, then its arguments.
        std::istringstream call(ReadWholeFile(task.path() / "syscall"));
        long number = -1;
        std::string fd;
        if (call >> number >> fd && number == SYS_write && fd == "0x2") return true;
    }
    return false;
}

// A package whose first step picks three files and then writes more debugging output
// than the pipe takes: it waits in DebugOut, with the saver's world, until the test
// reads the pipe. The marks of its last picks wait for the saver's next second.
const char kFillsTheTerminal[] = "Script_Details = {name = 'Fills'}\n"
                                 "function Script_Start()\n"
                                 "  for i = 1, 3 do lums.SelectFileFromArchive() end\n"
                                 "  for i = 1, 16 do lums.DebugOut(string.rep('x', 400)) end\n"
                                 "  lums.Sleep(100)\n"
                                 "end\n";

struct EndInCallCase {
    const char* name;
    bool callEnds;         // the test reads the pipe once the saver ends; else never
    bool lockedFirstRun;   // a first run whose settings another program's lock keeps out
    bool lockedAtTheEnd;   // another program takes the lock once the script picked
    std::vector<const char*> logFileLines;
    bool tableHasTheEnd;   // the table holds the end's lines
    // Why the picks' selections were not saved; none when they were, or when the lock
    // from the start kept the archive from being built and no pick found a file.
    const char* unsaved;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const EndInCallCase& c, std::ostream* out) { *out << c.name; }

constexpr char kLeftToTheCall[] = "a call of an abandoned script still used it as the saver ended";
// Written as the end begins to wait for the call.
constexpr char kEndWaits[] = "[SCRN] Ending without waiting for 1 abandoned script thread(s)";

class SaverEndingInACall : public SaverBeside, public ::testing::WithParamInterface<EndInCallCase> {};

// SIGTERM comes while the script's step is inside a saver function. A call that ends
// within the end's short wait lets the end write what the database still lacks and close
// it; one that does not keeps the database, and the log file says what it did not get.
TEST_P(SaverEndingInACall, TheEndWritesOrSaysWhatTheDatabaseLacks)
{
    const EndInCallCase& c = GetParam();
    const std::filesystem::path scripts = Base() / "Scripts";
    std::filesystem::remove_all(scripts);
    std::filesystem::create_directories(scripts);
    std::ofstream(scripts / "Fills.lua") << kFillsTheTerminal;
    std::optional<OtherProgramsWrite> lock;
    if (c.lockedFirstRun) {
        ASSERT_FALSE(DatabaseQuery(Database(), "SELECT cfg_key FROM configuration").empty());
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(Database().c_str(), &file), SQLITE_OK);
        const int code = sqlite3_exec(file, "DELETE FROM configuration;", nullptr, nullptr, nullptr);
        sqlite3_close(file);
        ASSERT_EQ(code, SQLITE_OK);
        lock.emplace(Database(), kChangeSettings);
        ASSERT_TRUE(lock->Held());
    }

    const TerminalPipe terminal;
    ASSERT_TRUE(terminal.Ready());
    ChildProcess saver({LUMO_PROGRAM, "/s"}, SaverEnvironment(), -1, terminal.WriteFd());
    ASSERT_TRUE(saver.Started());
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Other lines may go there too, a notice of the saver's or a library's warning, and a
    // thread is inside a write for each: only the script's output fills the pipe, so that
    // a write then waits for room.
    while (terminal.Held() <= TerminalPipe::kPipeBytes / 2 || !AThreadWritesItsStandardError(saver.Pid())) {
        ASSERT_FALSE(saver.Ended()) << LogFile();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the script never filled the pipe";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (c.lockedAtTheEnd) {
        lock.emplace(Database(), kChangeSettings);
        ASSERT_TRUE(lock->Held());
    }
    ::kill(saver.Pid(), SIGTERM);
    if (c.callEnds) {
        // The call ends as soon as the end waits for it.
        while (LogFile().find(kEndWaits) == std::string::npos) {
            ASSERT_FALSE(saver.Ended()) << LogFile();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (!saver.Ended()) {
            terminal.Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const std::optional<int> status = saver.Wait(kEndTimeout);
    lock.reset();

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_NE(lines.find(kEndWaits), std::string::npos) << lines;
    for (const char* line : c.logFileLines) EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    EXPECT_EQ(lines.find(kLeftToTheCall) != std::string::npos, !c.callEnds) << lines;
    const size_t unsaved = lines.find(" selections of this run were not saved (");
    if (c.unsaved == nullptr) {
        EXPECT_EQ(unsaved, std::string::npos) << lines;
    } else {
        EXPECT_NE(lines.find(std::string(" selections of this run were not saved (") + c.unsaved + ")"),
                  std::string::npos)
            << lines;
        // The end's count comes before the program's closing line.
        EXPECT_LT(unsaved, lines.find("[SCRN] LumoScrive closing normally with return code of 0")) << lines;
    }
    const std::string table = DatabaseLog(Database());
    for (const char* line : {"[SCRN] Peforming final cleanup", "[SCRN] LumoScrive closing normally with return code of 0"}) {
        EXPECT_EQ(table.find(line) != std::string::npos, c.tableHasTheEnd) << line << "\n" << table;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SaverEndingInACall,
    ::testing::Values(
        EndInCallCase{"CallEndsWithinTheWait", true, false, false, {}, true, nullptr},
        EndInCallCase{"CallEndsWithinTheWaitLockedAfterThePicks",
                      true,
                      false,
                      true,
                      {"log lines of this run are not in the database (another program held it)"},
                      false,
                      "another program held it"},
        EndInCallCase{"CallOutlastsTheWait",
                      false,
                      false,
                      false,
                      {"log lines of this run are not in the database (a call of an abandoned script still used it "
                       "as the saver ended)"},
                      false,
                      kLeftToTheCall},
        EndInCallCase{"CallEndsWithinTheWaitUnderLock",
                      true,
                      true,
                      false,
                      {"[CSBS] The settings of this run were not saved: another program held the database",
                       "log lines of this run are not in the database (another program held it)"},
                      false,
                      nullptr},
        EndInCallCase{"CallOutlastsTheWaitUnderLock",
                      false,
                      true,
                      false,
                      {"[CSBS] The settings of this run were not saved: a call of an abandoned script still used it "
                       "as the saver ended",
                       "log lines of this run are not in the database (a call of an abandoned script still used it "
                       "as the saver ended)"},
                      false,
                      nullptr}),
    [](const ::testing::TestParamInfo<EndInCallCase>& info) { return info.param.name; });

} // namespace
} // namespace lumo::test
