// The Linux program as a user starts it, on a virtual X display (Xvfb) with SDL's dummy
// sound driver: a first-run base folder with the demo in a temporary folder, the saver
// in its test window for a few seconds, then a look at the window and at the log. The
// demo's first program keeps a blue border around rolling colour bars, and its script
// names it in yellow text at the top left, so the window must show the black bars
// beside the emulated screen, the blue border inside it, a picture of many colours in
// its middle and yellow letters above.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PngImage.h"
#include "SaverWindowFixture.h"
#include "XDisplayCapture.h"
#include "foundation/ZipFixture.h"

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

// The environment of a terminal on an X display and nothing else: no Wayland display and
// no runtime folder, where SDL left to itself would try Wayland and libwayland complain.
const std::vector<std::string> kX11Only = {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"};

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The demo plays and is seen; the terminal stays quiet, the log file is written while the
// saver runs, and it names the base folder in use.
TEST_F(SaverWindow, TheDemoPlaysInTheTestWindow)
{
    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, Joined(kX11Only, SaverEnvironment()), -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80", saver)) << DatabaseLog(Database());
    EXPECT_NE(LogFile().find("[LuaI]Demo playing Rainbow.z80"), std::string::npos) << LogFile();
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
    const std::string baseFolder = "[FLDW] Base folder in use: \"" + Base().string() + "\", the folder LUMOSCRIVE_BASE names";
    for (const std::string& line : {std::string("[PKGS] Script loaded OK: \"LumoScrive Demo.lua\""),
                                    std::string("[HOST] Loading "), baseFolder}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    }
    EXPECT_EQ(lines.find("Unable to load"), std::string::npos) << lines;
    ExpectUsualShutDown(lines);
    EXPECT_EQ(errors.Text(), "");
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
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80", saver)) << DatabaseLog(Database());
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

// A hang-up (the terminal closed, the session ended) ends the saver as SIGTERM does:
// the usual shut-down, with its closing line in the log file and the database.
TEST_F(SaverWindow, AHangUpEndsTheSaverAsSigtermDoes)
{
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80", saver)) << DatabaseLog(Database());
    const std::optional<int> status = saver.Terminate(kEndTimeout, SIGHUP);
    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    ExpectUsualShutDown(LogFile());
    const std::string closing = "[SCRN] LumoScrive closing normally with return code of 0";
    EXPECT_NE(DatabaseLog(Database()).find(closing), std::string::npos) << DatabaseLog(Database());
}

// The environment of a terminal without a desktop: no display, no runtime folder, and no
// video driver chosen.
const std::vector<std::string> kNoDesktop = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"};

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
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80", saver)) << DatabaseLog(Database());
    const std::optional<int> status = saver.Terminate(kEndTimeout);
    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    for (const std::string& line :
         {"[PKGS] Fully qualified script path: \"" + (Base() / "Scripts").string(),
          "[FLDW] Base folder in use: \"" + Base().string() +
              "\", the LumoScrive folder in the user's data folder (LUMOSCRIVE_BASE is not set)"}) {
        EXPECT_NE(LogFile().find(line), std::string::npos) << line << "\n" << LogFile();
    }
}

// Without a display the program says so, and how to get one (xvfb-run, with the xauth it
// needs), and ends at once: nothing of SDL's own on the way, and no word of Wayland
// where there is none.
TEST_F(SaverWindow, NoDisplayEndsTheProgramWithAMessage)
{
    ForgetConfiguration();
    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, Joined(kNoDesktop, SaverEnvironment()), -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    const std::optional<int> status = saver.Wait(kEndTimeout);
    ASSERT_TRUE(status) << "the program went on without a display";
    EXPECT_EQ(*status, 1);
    const std::string said = errors.Text();
    EXPECT_EQ(said.rfind("lumoscrive: cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n", 0), 0u)
        << said;
    for (const char* part : {"xvfb-run -s", "xauth", "scripts/deps.sh --run xvfb xauth"}) {
        EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
    }
    EXPECT_EQ(said.find("XDG_RUNTIME_DIR"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(Database()));
}

// The usage: asked for, on the standard output; after anything but one of the
// program's switches, on the standard error stream, after a line naming the argument it
// does not take. Neither needs a display.
TEST_F(SaverWindow, TheUsageNamesTheSwitchesAndTheEnvironment)
{
    ForgetConfiguration();
    struct UsageCase {
        std::vector<std::string> arguments;
        int status;
        bool onStandardOutput;
        std::string said; // the line before the usage
    };
    const UsageCase cases[] = {
        {{"--help"}, 0, true, ""},
        {{"-h"}, 0, true, ""},
        {{"--fullscreen"}, 2, false, "lumoscrive: not a switch of this program: --fullscreen\n"},
        {{}, 2, false, ""},
        {{"/c"}, 2, false, "lumoscrive: not a switch of this program: /c\n"},
        {{"/p", "4242"}, 2, false, "lumoscrive: not a switch of this program: /p\n"},
        {{"/t", "/s"}, 2, false, "lumoscrive: /t takes nothing after it: /s\n"},
        {{"/t", "extra"}, 2, false, "lumoscrive: /t takes nothing after it: extra\n"},
        {{"--help", "extra"}, 2, false, "lumoscrive: --help takes nothing after it: extra\n"},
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
        EXPECT_EQ(usage.rfind(c.said + "Usage: lumoscrive", 0), 0u) << usage;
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
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80", saver)) << DatabaseLog(Database());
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

// A package's zip whose central directory lists a million entries before its script
// would be walked on the saver's thread, at the scan and at every play: it is refused
// from the count its end record gives, the demo plays, and SIGTERM ends the program.
TEST_F(SaverWindow, AZipListingAMillionEntriesIsRefusedAndSigtermEndsTheSaver)
{
    const fs::path many = Base() / "Scripts" / "Many.zip";
    ASSERT_TRUE(WriteZipWithEmptyEntriesFirst(many, 1'000'000, "a.lua",
                                              "Script_Details = {name = 'Many'}\n"
                                              "function Script_Start() lums.Sleep(100) end\n"));
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing", saver)) << DatabaseLog(Database());
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    const std::string refused = "[ZIPR] Refused \"" + many.string() +
                                "\": its central directory lists 1000001 entries, more than 4096";
    EXPECT_NE(lines.find(refused), std::string::npos) << refused << "\n" << lines;
    EXPECT_EQ(lines.find("\"Many.zip\""), std::string::npos) << lines;
    ExpectUsualShutDown(lines);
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

// A save that fails changes nothing, and the tool says what could not be saved and why
// and ends with 1; here a column another tool added to the ROMs refuses the default the
// program's rows leave it.
TEST_F(SaverWindow, FirstRunSaysWhatCouldNotBeSaved)
{
    ForgetConfiguration();
    const fs::path rom = m_temp / "rom16k.rom";
    WriteTestFile(rom, std::string(16384, '\xF3'));
    ChildProcess create({LUMO_FIRST_RUN, rom.string()}, m_environment);
    ASSERT_TRUE(create.Started());
    ASSERT_EQ(create.Wait(kEndTimeout).value_or(-1), 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Database().c_str(), &other), SQLITE_OK);
    const std::string reshape =
        "DELETE FROM rom; ALTER TABLE rom ADD COLUMN rom_later TEXT DEFAULT 'none' CHECK (rom_later <> 'none');";
    EXPECT_EQ(sqlite3_exec(other, reshape.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    ErrorFile output(m_temp / "stdout.txt");
    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess firstRun({LUMO_FIRST_RUN, rom.string()}, m_environment, -1, errors.Fd(), output.Fd());
    ASSERT_TRUE(firstRun.Started());
    EXPECT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 1);
    EXPECT_EQ(output.Text(), "");
    EXPECT_NE(errors.Text().find("lumo_first_run: the 48K's ROM could not be saved (SQLite: CHECK constraint "
                                 "failed: rom_later <> 'none'); the database is as it was"),
              std::string::npos)
        << errors.Text();
    EXPECT_EQ(DatabaseQuery(Database(), "SELECT count(*) FROM rom"), "0\n");
}

// A ROM the 48K has already stays: another is not taken, and the tool says so and how
// to replace it; the same one again is no news.
TEST_F(SaverWindow, FirstRunKeepsTheRomTheFortyEightHas)
{
    ForgetConfiguration();
    const fs::path first = m_temp / "first.rom";
    const fs::path other = m_temp / "other.rom";
    WriteTestFile(first, std::string(16384, '\xF3'));
    WriteTestFile(other, std::string(16384, '\x76'));
    struct KeptRomCase {
        fs::path offered;
        std::string said;
    };
    const KeptRomCase cases[] = {
        {first, "The 48K uses " + first.string() + "\n"},
        {other, "The 48K has a ROM set already, " + first.string() + ", and keeps it: " + other.string() +
                    " is not taken. To replace it, remove it first:\n  sqlite3 \"" + Database().string() +
                    "\" \"DELETE FROM rom WHERE rom_type = 0\"\n"},
        {first, "The 48K uses " + first.string() + " already\n"},
    };
    for (const KeptRomCase& c : cases) {
        SCOPED_TRACE(c.offered.string());
        ErrorFile output(m_temp / "stdout.txt");
        ErrorFile errors(m_temp / "stderr.txt");
        ChildProcess firstRun({LUMO_FIRST_RUN, c.offered.string()}, m_environment, -1, errors.Fd(), output.Fd());
        ASSERT_TRUE(firstRun.Started());
        EXPECT_EQ(firstRun.Wait(kEndTimeout).value_or(-1), 0);
        EXPECT_EQ(output.Text(), c.said);
        EXPECT_EQ(errors.Text(), "");
    }
    EXPECT_EQ(DatabaseQuery(Database(), "SELECT rom_romfile FROM rom WHERE rom_type = 0"), first.string() + "\n");
}

} // namespace
} // namespace lumo::test
