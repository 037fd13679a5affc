// The Linux program as a user starts it, on a virtual X display (Xvfb) with SDL's dummy
// sound driver: a first-run base folder with the demo in a temporary folder, the saver
// in its test window for a few seconds, then a look at the window and at the log. The
// demo's first program keeps a blue border around rolling colour bars, and its script
// names it in yellow text at the top left, so the window must show the black bars
// beside the emulated screen, the blue border inside it, a picture of many colours in
// its middle and yellow letters above.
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

#include "PngImage.h"
#include "XDisplayCapture.h"
#include "support/CrLfText.h"
#include "support/SharedData.h"

extern char** environ;

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// The test window's client area on the screen (a display without a window manager puts
// it exactly there).
constexpr int kWindowLeft = 50;
constexpr int kWindowTop = 50;
constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 400;
// The emulated screen (352 x 296) scaled to the window's height, centred.
constexpr int kQuadLeft = 62;
constexpr int kQuadRight = 538;
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kEndTimeout = std::chrono::seconds(10);

std::string VariableName(const std::string& variable) { return variable.substr(0, variable.find('=')); }

// `environment` in place of the test's settings of the same names, the first of two
// settings of a name counting; a name without "=" leaves the variable out.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& environment)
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
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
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
    // Sends `signal` and waits; the exit status, or nothing when it did not end in time.
    std::optional<int> Terminate(std::chrono::seconds timeout, int signal = SIGTERM)
    {
        ::kill(m_pid, signal);
        return Wait(timeout);
    }
    // The exit status, or nothing when it did not end in time.
    std::optional<int> Wait(std::chrono::seconds timeout)
    {
        const auto deadline = steady_clock::now() + timeout;
        while (steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// The display number Xvfb chose, as it writes it to the descriptor it was given.
std::optional<std::string> ReadDisplayNumber(int fd)
{
    std::string number;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') number += c;
    if (number.empty()) return std::nullopt;
    return number;
}

uint32_t PixelAt(const PngImage& image, int x, int y) { return image.pixels[size_t(y) * image.width + x]; }
int Red(uint32_t argb) { return (argb >> 16) & 0xFF; }
int Green(uint32_t argb) { return (argb >> 8) & 0xFF; }
int Blue(uint32_t argb) { return argb & 0xFF; }
bool IsBlack(uint32_t argb) { return (argb & 0xFFFFFF) == 0; }
bool IsSpectrumBlue(uint32_t argb) { return Blue(argb) > 150 && Red(argb) < 60 && Green(argb) < 60; }
bool IsYellow(uint32_t argb) { return Red(argb) > 180 && Green(argb) > 180 && Blue(argb) < 100; }

// Yellow pixels in the band at the top where the demo writes its title.
int CountYellowTitle(const PngImage& shot)
{
    int yellow = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < kWindowWidth; ++x) yellow += IsYellow(PixelAt(shot, x, y)) ? 1 : 0;
    }
    return yellow;
}

// The first column of the rows a query of the database answers, a line each.
std::string DatabaseQuery(const fs::path& database, const char* query)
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

// The log lines in the database so far (the log file is written out only as it closes).
std::string DatabaseLog(const fs::path& database) { return DatabaseQuery(database, "SELECT log_text FROM log"); }

void WriteTestFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The window once the demo's first picture and title show (or as it is when they do not
// within the time allowed); nothing when the display cannot be read.
std::optional<PngImage> CaptureDemo(const std::string& display)
{
    const auto deadline = steady_clock::now() + kStartTimeout;
    std::optional<PngImage> shot;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shot = CaptureXDisplay(display, kWindowLeft, kWindowTop, kWindowWidth, kWindowHeight);
    } while (shot && !(IsSpectrumBlue(PixelAt(*shot, kQuadLeft + 10, 200)) && CountYellowTitle(*shot) > 0) &&
             steady_clock::now() < deadline);
    return shot;
}

bool WaitForLogLine(const fs::path& database, const std::string& text)
{
    const auto deadline = steady_clock::now() + kStartTimeout;
    while (steady_clock::now() < deadline) {
        if (DatabaseLog(database).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// What a run of the program wrote on one of its output streams, in a file of the test's.
class ErrorFile {
public:
    explicit ErrorFile(const fs::path& path) : m_path(path), m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
    ~ErrorFile()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    ErrorFile(const ErrorFile&) = delete;
    ErrorFile& operator=(const ErrorFile&) = delete;

    int Fd() const { return m_fd; }
    std::string Text() const { return ReadWholeFile(m_path); }

private:
    fs::path m_path;
    int m_fd;
};

// A first-run base folder with the demo (in the place run.sh makes it, in a temporary
// data folder) and a configuration folder, both temporary, and a virtual X display of
// the test's own.
class SaverWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMO_REQUIRE_TOOL("Xvfb");
        for (const char* folder : {"Roms", "States"}) fs::create_directories(Base() / folder);
        fs::copy(LUMO_DEMO_BASE, Base(), fs::copy_options::recursive);
        m_environment = {"LUMOSCRIVE_BASE=" + Base().string(), "XDG_DATA_HOME=" + DataFolder().string(),
                         "XDG_CONFIG_HOME=" + (m_temp / "config").string(), "SDL_AUDIODRIVER=dummy"};

        // The first run's ROM setting, when Debian's free ROM is there; the demo's
        // programs need no ROM.
        const fs::path openSeRom = "/usr/share/spectrum-roms/opense.rom";
        if (fs::exists(openSeRom)) {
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
    void ForgetConfiguration() const { fs::remove_all(m_temp / "config"); }

    fs::path DataFolder() const { return m_temp / "data"; }
    fs::path Base() const { return DataFolder() / "LumoScrive"; }
    fs::path Database() const { return m_temp / "config" / "Tovrane" / "LumoScrive.sqlite"; }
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

// The log's last lines are the usual shut-down's, in order.
void ExpectUsualShutDown(const std::string& lines)
{
    size_t at = 0;
    for (const char* line : {"[SCRN] Peforming final cleanup", "[PKGS] Script closed", "[TIMR] Shutting down DSound",
                             "[DINP] Shut down DInput OK", "[SCRN] LumoScrive closing normally with return code of 0"}) {
        const size_t found = lines.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after byte " << at << "\n" << lines;
        if (found != std::string::npos) at = found;
    }
}

TEST_F(SaverWindow, TheDemoPlaysInTheTestWindow)
{
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80")) << DatabaseLog(Database());
    const std::optional<PngImage> shot = CaptureDemo(m_display);
    const std::optional<int> status = saver.Terminate(kEndTimeout);
    ASSERT_TRUE(shot) << "no picture of " << m_display;
    WritePng(m_temp.Path().parent_path() / "SaverWindow.png", *shot);
    // Black bars beside the screen, the blue border round the picture.
    EXPECT_TRUE(IsBlack(PixelAt(*shot, 20, 300)));
    EXPECT_TRUE(IsBlack(PixelAt(*shot, 580, 300)));
    for (const auto& [x, y] : {std::pair{kQuadLeft + 10, 200}, {kQuadRight - 10, 200}, {300, 380}, {300, 50}}) {
        EXPECT_TRUE(IsSpectrumBlue(PixelAt(*shot, x, y))) << "border at " << x << "," << y << std::hex << ": "
                                                           << PixelAt(*shot, x, y);
    }
    // The rolling bars: many colours in the middle of the picture.
    std::set<uint32_t> colours;
    for (int y = 120; y < 280; y += 4) {
        for (int x = 180; x < 420; x += 4) colours.insert(PixelAt(*shot, x, y));
    }
    EXPECT_GE(colours.size(), 6u);
    // The demo's title in yellow at the top left.
    EXPECT_GE(CountYellowTitle(*shot), 50);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    for (const char* line : {"[PKGS] Script loaded OK: \"LumoScrive Demo.lua\"", "[HOST] Loading "}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    }
    EXPECT_EQ(lines.find("Unable to load"), std::string::npos) << lines;
    ExpectUsualShutDown(lines);
}

// Ctrl+C in the terminal ends the saver as closing its window does. ALSA without a
// device it can open says so on the standard error stream at length; the saver runs
// silent and says it in one line of its log.
TEST_F(SaverWindow, AnInterruptEndsTheSaverAndNoSoundDeviceIsOneLogLine)
{
    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment({"SDL_AUDIODRIVER=alsa", "AUDIODEV=lumo_no_such_card"}),
                       -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80")) << DatabaseLog(Database());
    const std::optional<int> status = saver.Terminate(kEndTimeout, SIGINT);
    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    ExpectUsualShutDown(lines);
    const size_t noDevice = lines.find("[DSND] No sound device: the saver runs silent");
    EXPECT_NE(noDevice, std::string::npos) << lines;
    EXPECT_EQ(lines.find("[DSND] No sound device", noDevice + 1), std::string::npos) << lines;
    EXPECT_EQ(lines.find("DSound initalised OK"), std::string::npos) << lines;
    EXPECT_EQ(errors.Text().find("ALSA"), std::string::npos) << errors.Text();
}

// The environment of a terminal without a desktop: no display, and no video driver chosen.
const std::vector<std::string> kNoDesktop = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Without a base folder the program names the folders it searched and how to make one,
// on its standard error stream and in the log (in the company folder), and ends before
// it opens a window or the database.
TEST_F(SaverWindow, NoBaseFolderIsExplained)
{
    ForgetConfiguration();
    ErrorFile errors(m_temp / "stderr.txt");
    const fs::path missing = m_temp / "no-base-here";
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment({"LUMOSCRIVE_BASE=" + missing.string()}), -1,
                       errors.Fd());
    ASSERT_TRUE(saver.Started());
    const std::optional<int> status = saver.Wait(kEndTimeout);
    ASSERT_TRUE(status) << "the program went on without a base folder";
    EXPECT_EQ(*status, 1);
    const std::string said = errors.Text();
    for (const std::string& part : {std::string("No base folder"), "\"" + missing.string() + "\"",
                                    std::string("scripts/run.sh"), std::string("LUMOSCRIVE_BASE")}) {
        EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
    }
    const std::string lines = LogFile();
    EXPECT_NE(lines.find("[FLDW] No base folder"), std::string::npos) << lines;
    EXPECT_NE(lines.find("scripts/run.sh"), std::string::npos) << lines;
    EXPECT_FALSE(fs::exists(Database()));
}

// Started directly, without LUMOSCRIVE_BASE, the program finds the base folder that
// scripts/run.sh makes in the user's data folder.
TEST_F(SaverWindow, TheDataFolderIsABaseFolderWithoutTheVariable)
{
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment({"LUMOSCRIVE_BASE"}));
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80")) << DatabaseLog(Database());
    const std::optional<int> status = saver.Terminate(kEndTimeout);
    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string fromBase = "[PKGS] Fully qualified script path: \"" + (Base() / "Scripts").string();
    EXPECT_NE(LogFile().find(fromBase), std::string::npos) << fromBase << "\n" << LogFile();
}

// Without a display the program says so, and how to get one, and ends at once: also
// where SDL would fall back to a driver that shows nothing.
TEST_F(SaverWindow, NoDisplayEndsTheProgramWithAMessage)
{
    ForgetConfiguration();
    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, Joined(kNoDesktop, SaverEnvironment()), -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    const std::optional<int> status = saver.Wait(kEndTimeout);
    ASSERT_TRUE(status) << "the program went on without a display";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(errors.Text().find("cannot open a display"), std::string::npos) << errors.Text();
    EXPECT_NE(errors.Text().find("xvfb-run"), std::string::npos) << errors.Text();
    EXPECT_FALSE(fs::exists(Database()));
}

// The usage: asked for, on the standard output; after anything but one of the
// program's switches, on the standard error stream. Neither needs a display.
TEST_F(SaverWindow, TheUsageNamesTheSwitchesAndTheEnvironment)
{
    ForgetConfiguration();
    struct UsageCase {
        std::vector<std::string> arguments;
        int status;
        bool onStandardOutput;
    };
    const UsageCase cases[] = {
        {{"--help"}, 0, true}, {{"-h"}, 0, true},         {{"--fullscreen"}, 2, false},
        {{}, 2, false},        {{"/c"}, 2, false},        {{"/p", "4242"}, 2, false},
        {{"/t", "/s"}, 2, false},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> arguments = {LUMO_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ErrorFile output(m_temp / "stdout.txt");
        ErrorFile errors(m_temp / "stderr.txt");
        ChildProcess program(arguments, Joined(kNoDesktop, SaverEnvironment()), -1, errors.Fd(), output.Fd());
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(program.Wait(kEndTimeout).value_or(-1), c.status);
        const std::string usage = c.onStandardOutput ? output.Text() : errors.Text();
        for (const char* part : {"Usage: lumoscrive", "/t, -t", "/s, -s", "LUMOSCRIVE_BASE", "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME", "LUMOSCRIVE_RENDERER"}) {
            EXPECT_NE(usage.find(part), std::string::npos) << part << "\n" << usage;
        }
        EXPECT_EQ((c.onStandardOutput ? errors.Text() : output.Text()), "");
    }
    EXPECT_FALSE(fs::exists(Database()));
}

// However many moves reach it before it has ended, full screen ends once: one clean-up.
TEST_F(SaverWindow, AMovedMouseEndsFullScreenWithOneCleanUp)
{
    ChildProcess saver({LUMO_PROGRAM, "/s"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80")) << DatabaseLog(Database());
    std::vector<std::pair<int, int>> path;
    for (int step = 0; step < 40; ++step) path.emplace_back(100 + 10 * step, 100 + 5 * step);
    ASSERT_TRUE(MoveXPointer(m_display, path));
    const std::optional<int> status = saver.Wait(kEndTimeout);
    ASSERT_TRUE(status) << "a moved mouse did not end full screen";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    ExpectUsualShutDown(lines);
    const std::string cleanUp = "[SCRN] Peforming final cleanup";
    const size_t first = lines.find(cleanUp);
    EXPECT_EQ(lines.find(cleanUp, first + 1), std::string::npos) << lines;
}

// lumo_first_run takes a 48K ROM image only; anything else changes nothing.
TEST_F(SaverWindow, FirstRunTakesOnlyARomImage)
{
    ForgetConfiguration();
    const fs::path text = m_temp / "notes.txt";
    WriteTestFile(text, "not a ROM\n");
    const fs::path rom = m_temp / "rom16k.rom";
    WriteTestFile(rom, std::string(16384, '\xF3'));
    struct FirstRunCase {
        const char* name;
        fs::path path;
        int status;
        const char* said;
    };
    const FirstRunCase cases[] = {
        {"missing file", m_temp / "no-such.rom", 1, "no such file"},
        {"text file", text, 1, "10 bytes, not the 16384"},
        {"folder", m_temp.Path(), 1, "not a file"},
        {"16 KB ROM", rom, 0, ""},
    };
    for (const FirstRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorFile errors(m_temp / "stderr.txt");
        ChildProcess firstRun({LUMO_FIRST_RUN, c.path.string()}, m_environment, -1, errors.Fd());
        ASSERT_TRUE(firstRun.Started());
        EXPECT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), c.status);
        EXPECT_NE(errors.Text().find(c.said), std::string::npos) << errors.Text();
        EXPECT_EQ(fs::exists(Database()), c.status == 0);
    }
    EXPECT_EQ(DatabaseQuery(Database(), "SELECT rom_romfile FROM rom WHERE rom_type = 0"), rom.string() + "\n");
}

} // namespace
} // namespace lumo::test
