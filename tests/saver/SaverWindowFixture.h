#pragma once
// What the tests of the Linux program share: the program and Xvfb as child processes, the
// log as the program writes it to its database, and a first-run base folder with the
// demo beside a virtual X display of the test's own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/CrLfText.h"
#include "support/SharedData.h"

extern char** environ;

namespace lumo::test {

// Guards against a program that hangs, far above what a starved machine takes (a
// sanitizer build with many tests on two cores): every wait ends as soon as what it
// waits for happens, or the program ended, so no verdict depends on them.
constexpr auto kStartTimeout = std::chrono::minutes(5);
constexpr auto kEndTimeout = std::chrono::minutes(5);

// A child process that is ended (and waited for) when the test leaves.

inline std::string VariableName(const std::string& variable) { return variable.substr(0, variable.find('=')); }

// `environment` in place of the test's settings of the same names, the first of two
// settings of a name counting; a name without "=" leaves the variable out.
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& environment)
{
    std::set<std::string> given;
    std::vector<std::string> variables;
    for (const std::string& variable : environment) {
        const bool first = given.insert(VariableName(variable)).second;
        if (first && variable.find('=') != std::string::npos) variables.push_back(variable);
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!given.contains(VariableName(*variable))) variables.emplace_back(*variable);
    }
    return variables;
}

// A child process that is ended (and waited for) when the test leaves.
class ChildProcess {
public:
    // `outputFd` becomes the child's descriptor 3, `errorFd` its standard error and
    // `standardOutputFd` its standard output.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 int outputFd = -1, int errorFd = -1, int standardOutputFd = -1)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> variables = ChildEnvironment(environment);
        std::vector<char*> envp;
        for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, 3);
        if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
        if (standardOutputFd >= 0) posix_spawn_file_actions_adddup2(&actions, standardOutputFd, 1);
        // The child handles the signals the tests end it with as a program started from a
        // terminal does, whatever the test run ignores or blocks (nohup, a background job).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t unblocked;
        sigemptyset(&unblocked);
        posix_spawnattr_setsigmask(&attributes, &unblocked);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Whether the process has ended (its status is then kept).
    bool Ended()
    {
        if (m_status) return true;
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    // Sends `signal` and waits; the exit status, or nothing when it did not end in time.
    template <class Duration>
    std::optional<int> Terminate(Duration timeout, int signal = SIGTERM)
    {
        ::kill(m_pid, signal);
        return Wait(timeout);
    }
    // The exit status, or nothing when it did not end in time.
    template <class Duration>
    std::optional<int> Wait(Duration timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Ended()) return m_status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// The display number Xvfb chose, as it writes it to the descriptor it was given.
inline std::optional<std::string> ReadDisplayNumber(int fd)
{
    std::string number;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') number += c;
    if (number.empty()) return std::nullopt;
    return number;
}


// The first column of the rows a query of the database answers, a line each.
inline std::string DatabaseQuery(const std::filesystem::path& database, const char* query)
{
    std::string lines;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(connection, query, -1, &select, nullptr) == SQLITE_OK) {
            while (sqlite3_step(select) == SQLITE_ROW) {
                lines += reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
                lines += '\n';
            }
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(connection);
    return lines;
}

// The log lines in the database so far.
inline std::string DatabaseLog(const std::filesystem::path& database) { return DatabaseQuery(database, "SELECT log_text FROM log"); }

inline void WriteTestFile(const std::filesystem::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Waits until the log in `database` holds `text`; false when `program` ended first.
inline bool WaitForLogLine(const std::filesystem::path& database, const std::string& text, ChildProcess& program)
{
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        const bool ended = program.Ended();
        if (DatabaseLog(database).find(text) != std::string::npos) return true;
        if (ended || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// What a run of the program wrote on one of its output streams, in a file of the test's.
class ErrorFile {
public:
    explicit ErrorFile(const std::filesystem::path& path) : m_path(path), m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
    ~ErrorFile()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    ErrorFile(const ErrorFile&) = delete;
    ErrorFile& operator=(const ErrorFile&) = delete;

    int Fd() const { return m_fd; }
    std::string Text() const { return ReadWholeFile(m_path); }

private:
    std::filesystem::path m_path;
    int m_fd;
};

// Waits until what `program` wrote to `output` holds `text`; false when it ended first.
inline bool WaitForOutput(const ErrorFile& output, const std::string& text, ChildProcess& program)
{
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        const bool ended = program.Ended();
        if (output.Text().find(text) != std::string::npos) return true;
        if (ended || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Sends SIGTERM and waits for the end, as ChildProcess::Terminate does. How soon the
// program ends depends on the machine's load, so it is recorded as the test's property
// "SigtermToExitMilliseconds", not checked.
inline std::optional<int> TerminateRecordingTime(ChildProcess& child)
{
    const auto signalled = std::chrono::steady_clock::now();
    const std::optional<int> status = child.Terminate(kEndTimeout);
    const auto took = std::chrono::steady_clock::now() - signalled;
    ::testing::Test::RecordProperty(
        "SigtermToExitMilliseconds",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    return status;
}

// A first-run base folder with the demo (in the place run.sh makes it, in a temporary
// data folder) and a configuration folder, both temporary, and a virtual X display of
// the test's own.
class SaverWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMO_REQUIRE_TOOL("Xvfb");
        for (const char* folder : {"Roms", "States"}) std::filesystem::create_directories(Base() / folder);
        std::filesystem::copy(LUMO_DEMO_BASE, Base(), std::filesystem::copy_options::recursive);
        m_environment = {"LUMOSCRIVE_BASE=" + Base().string(), "XDG_DATA_HOME=" + DataFolder().string(),
                         "XDG_CONFIG_HOME=" + (m_temp / "config").string(), "SDL_AUDIODRIVER=dummy"};

        // The first run's ROM setting, when Debian's free ROM is there; the demo's
        // programs need no ROM.
        const std::filesystem::path openSeRom = "/usr/share/spectrum-roms/opense.rom";
        if (std::filesystem::exists(openSeRom)) {
            ChildProcess firstRun({LUMO_FIRST_RUN, openSeRom.string()}, m_environment);
            ASSERT_TRUE(firstRun.Started());
            EXPECT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0) << "lumo_first_run";
        }

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        m_server = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
            std::vector<std::string>{}, pipeFds[1]);
        ::close(pipeFds[1]);
        ASSERT_TRUE(m_server->Started());
        const std::optional<std::string> number = ReadDisplayNumber(pipeFds[0]);
        ::close(pipeFds[0]);
        ASSERT_TRUE(number) << "Xvfb gave no display";
        m_display = ":" + *number;
    }

    // Takes away the configuration the fixture's first run made, to see that a run
    // makes none.
    void ForgetConfiguration() const { std::filesystem::remove_all(m_temp / "config"); }

    std::filesystem::path DataFolder() const { return m_temp / "data"; }
    std::filesystem::path Base() const { return DataFolder() / "LumoScrive"; }
    std::filesystem::path Database() const { return m_temp / "config" / "Tovrane" / "LumoScrive.sqlite"; }
    std::string LogFile() const { return ReadWholeFile(m_temp / "config" / "Tovrane" / "LumoScrive 2.0.3 Log.txt"); }

    // The saver's environment: the test's, the display and `more` (which wins; a name
    // without "=" unsets the variable).
    std::vector<std::string> SaverEnvironment(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> environment = more;
        environment.insert(environment.end(), m_environment.begin(), m_environment.end());
        environment.push_back("DISPLAY=" + m_display);
        // In a sanitizer build the program's memory errors count, but not what the
        // system's libraries keep at exit: SDL's video opens a D-Bus connection whose
        // buffers libdbus holds until the process ends (the program's own code is
        // leak-checked by the unit tests).
        const char* asanOptions = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (asanOptions ? asanOptions : "") + ":detect_leaks=0");
        return environment;
    }

    TempFolder m_temp;
    std::vector<std::string> m_environment;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_display;
};

// The log's last lines are the usual shut-down's, in order. A saver that ends while a
// script's step runs (on a starved machine the demo's first step may still run when the
// test ends the saver) lets the step go instead of closing the script; whether the step
// is over by the time the process ends ("[SCRN] Ending without waiting for 1 abandoned
// script thread(s)" when it is not) is the scheduler's choice.
inline void ExpectUsualShutDown(const std::string& lines)
{
    const bool stepLetGo = lines.find("[LuaI]Script abandoned: the saver ends while it runs") != std::string::npos;
    const std::vector<const char*> expected =
        stepLetGo ? std::vector<const char*>{"[SCRN] Peforming final cleanup", "[TIMR] Shutting down DSound",
                                             "[DINP] Shut down DInput OK",
                                             "[SCRN] LumoScrive closing normally with return code of 0"}
                  : std::vector<const char*>{"[SCRN] Peforming final cleanup", "[PKGS] Script closed",
                                             "[TIMR] Shutting down DSound", "[DINP] Shut down DInput OK",
                                             "[SCRN] LumoScrive closing normally with return code of 0"};
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = lines.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after byte " << at << "\n" << lines;
        if (found != std::string::npos) at = found;
    }
}

} // namespace lumo::test
