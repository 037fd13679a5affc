#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "saver/LumoScrive.h"
#include "saver/SaverMain.h"
#include "support/TestSeed.h"

namespace lumo::test {
namespace {

using headless::PaintRecord;

// Writes every log line into the run's journal and notes there when the logger
// destroys it, with whether the application's database was still open then.
class JournalEmitter final : public LumyLogEmitter {
public:
    JournalEmitter(std::vector<std::string>& journal, const Database* database)
        : LumyLogEmitter(0), m_journal(journal), m_database(database)
    {
    }
    ~JournalEmitter() override
    {
        m_journal.push_back(m_database != nullptr && m_database->IsOpen() ? "logger destroyed, database open"
                                                                          : "logger destroyed");
    }
    void Emit(int, const std::string&, const std::string& text) override { m_journal.push_back("log " + text); }

private:
    std::vector<std::string>& m_journal;
    const Database* m_database;
};

TEST_F(SaverTest, ApplicationIsBuiltWithoutWindowsDatabaseOrDevices)
{
    m_fakes.Registry().SetString(platform::RegistryHive::LocalMachine, "Software\\Tovrane Software\\LumoScrive 2",
                                 "Base Folder", "/lumo");
    m_fakes.FileSystem().AddFolder("/lumo/Roms");
    headless::HeadlessPlatform platform(OneMonitor(L"/s"));
    {
        CLumoScrive application(platform, lumo::test::TestSeed());
        EXPECT_EQ(GetApplication(), &application);
        EXPECT_EQ(GetSettings().programKind, kScreensaverProgramKind);
        EXPECT_EQ(GetSettings().database, &application.GetDatabase());
        EXPECT_EQ(application.GetWindowCaption(), L"LumoScrive 2.0.3");
        EXPECT_EQ(GetFolders().GetBaseFolder(), L"/lumo");
        EXPECT_EQ(application.GetHost().GetInputState(), &application.GetInputBlock());
        EXPECT_FALSE(application.GetDatabase().IsOpen());
        EXPECT_TRUE(platform.Journal().empty());
        EXPECT_TRUE(platform.Desktop().Windows().empty());
    }
    EXPECT_EQ(GetApplication(), nullptr);
}

// The logger goes, with the database's log emitter, before the database closes, so no
// line is ever written into a closed database.
TEST_F(SaverTest, ApplicationDestroysTheLoggerBeforeTheDatabase)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/s"));
    std::vector<std::string>& journal = platform.Journal();
    {
        CLumoScrive application(platform, lumo::test::TestSeed());
        application.GetDatabase().Open(L"");
        ASSERT_TRUE(application.GetDatabase().IsOpen());
        GetLogger()->AddEmitter(new JournalEmitter(journal, &application.GetDatabase()));
    }
    EXPECT_EQ(journal, std::vector<std::string>{"logger destroyed, database open"});
}

// The run's journal without SQLite's complaints on the debugging output: SQLite is set up
// once a process, and the tests before this one have used it already.
std::vector<std::string> RunJournal(const std::vector<std::string>& journal)
{
    std::vector<std::string> kept;
    for (const std::string& entry : journal) {
        if (entry.rfind("DebugText ", 0) != 0) kept.push_back(entry);
    }
    return kept;
}

TEST_F(SaverTest, RunThatEndsAtOnceStillLogsItsClosingLine)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/c"));
    GetLogger()->AddEmitter(new JournalEmitter(platform.Journal(), nullptr));
    EXPECT_EQ(RunScreensaver(platform), 0);
    const std::vector<std::string> expected = {
        "log [FLDW] Base folder: \"\", AppMode:0",
        "OpenInstanceMutex Global\\Tovrane.Lumoscrive2",
        "SetIdlePriority",
        // No base folder: no Scripts folder to list, no configuration to load.
        "log [PKGS] Building list of scripts",
        "log [PKGS] Closing current script",
        "log [PKGS] Script closed",
        "log [PKGS] List of scripts built OK",
        "log [CSBS] No configuration key is stored yet: the built-in settings apply",
        "log [CDLG] ******************* Log opened ***********",
        "log [CDLG] Unable to load LS2 configuration. Attempting to import from LS1...",
        "log [PKGS] Building playlist (random)",
        "log [PKGS] Playlist built",
        // The settings mode (without dialogs here) closes the script list it showed.
        "log [PKGS] Closing current script",
        "log [PKGS] Script closed",
        "log [SCRN] LumoScrive closing normally with return code of 0",
        "CloseInstanceMutex",
        "logger destroyed",
    };
    EXPECT_EQ(RunJournal(platform.Journal()), expected);
}

// With no script to play, a full-screen run reports it and shows it in the error
// box, which bounces within the monitor until a click ends the saver.
TEST_F(SaverTest, FullScreenRunWithoutScriptsShowsTheBouncingErrorBox)
{
    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 320, 160}});
    config.commandLine = L"\"C:\\LumoScrive\\LumoScrive.scr\" /S";
    headless::HeadlessPlatform platform(config);
    // The first frame enters the error state at 0 ms, the box appears at 10 ms and
    // moves every 10 ms from 20 ms: 100 steps up to 1,010 ms.
    platform.Desktop().Schedule(1015, {.kind = platform::WindowMessageKind::MouseButtonDown});
    GetLogger()->AddEmitter(new JournalEmitter(platform.Journal(), nullptr));
    EXPECT_EQ(RunScreensaver(platform), 0);

    const std::vector<std::string> expected = {
        "log [FLDW] Base folder: \"\", AppMode:0",
        "OpenInstanceMutex Global\\Tovrane.Lumoscrive2",
        "SetIdlePriority",
        "CreateSaverWindow FullScreen",
        "log [PKGS] Building list of scripts",
        "log [PKGS] Closing current script",
        "log [PKGS] Script closed",
        "log [PKGS] List of scripts built OK",
        "log [CSBS] No configuration key is stored yet: the built-in settings apply",
        "log [CDLG] ******************* Log opened ***********",
        "log [CDLG] Unable to load LS2 configuration. Attempting to import from LS1...",
        "log [PKGS] Building playlist (random)",
        "log [PKGS] Playlist built",
        // The scene: keyboard, sound, font and display.
        "log [DINP] Initialising DInput",
        "log [DINP] Creating DInput8 object",
        "CreateInputSystem",
        "CreateKeyboard",
        "SetKeyStateFormat",
        "SetCooperativeLevel 6",
        "AcquireKeyboard",
        "log [DINP] DInput initialised OK",
        "log [DSND] Initialising DirectSound",
        "log [DSND] DSound initalised OK",
        // The monitor is smaller than any mode the saver takes: the smallest it offers.
        "CreateDevice HAL 640x480 format 23",
        "log [SpDs] Creating (restoring) Speccy screen texture",
        "log [SpDs] Texture width 512, height 512, format 22 in pool 2 created OK",
        "log [SpDs] Created texture OK",
        "log [SpDs] Speccy screen texture created OK",
        "SetScreensaverRunning on",
        "log [PKGS] No valid scripts available. Playlist size: 0. Num packages tested: 0. Num omitted: 0",
        // The error box takes over from the device.
        "ReleaseDevice",
        "SetScreensaverRunning off",
        "log [SCRN] Peforming final cleanup",
        "log [PKGS] Closing current script",
        "log [PKGS] Script closed",
        "log [TIMR] Shutting down DSound took 0ms.",
        "log [DINP] Shutting down DInput",
        "UnacquireKeyboard",
        "ReleaseKeyboard",
        "log [DINP] Shut down DInput OK",
        "PostQuit 0",
        "log [SCRN] LumoScrive closing normally with return code of 0",
        "CloseInstanceMutex",
        "logger destroyed",
    };
    EXPECT_EQ(RunJournal(platform.Journal()), expected);
    // Without a configuration folder no log file is written (it would land in the root).
    EXPECT_FALSE(std::filesystem::exists("/LumoScrive 2.0.3 Log.txt"));

    // The box on the 320 x 160 monitor starts at (10, 5) and moves 0.32 pixels right and
    // 0.08 down per step; it turns at the right edge after 31 steps, at the bottom after
    // 62 and at the left after 93. Its position (time, left, top) whenever its left or top
    // changes, as the rules give them in single-precision floats, truncated:
    using Position = std::tuple<int64_t, int32_t, int32_t>;
    const std::vector<Position> golden = {
        {50, 11, 5},  {80, 12, 5},  {110, 13, 5}, {140, 14, 6}, {170, 15, 6}, {200, 16, 6},  {230, 17, 6},
        {270, 18, 7}, {300, 19, 7}, {350, 18, 7}, {380, 17, 7}, {390, 17, 8}, {420, 16, 8},  {450, 15, 8},
        {480, 14, 8}, {510, 13, 8}, {520, 13, 9}, {540, 12, 9}, {570, 11, 9}, {600, 10, 9},  {640, 9, 9},
        {670, 8, 9},  {700, 7, 9},  {730, 6, 9},  {750, 6, 8},  {760, 5, 8},  {790, 4, 8},   {820, 3, 8},
        {850, 2, 8},  {880, 2, 7},  {890, 1, 7},  {920, 0, 7},  {970, 1, 7},  {1000, 2, 6},
    };
    std::vector<Position> painted;
    const platform::WindowId window = platform.Desktop().Windows().at(0).id;
    for (const PaintRecord& paint : platform.Desktop().Paints()) {
        if (paint.window != window || paint.operation != PaintRecord::Operation::Fill ||
            paint.brush != platform::PaintBrush::Window || paint.rect.IsEmpty()) {
            continue;
        }
        EXPECT_GE(paint.rect.left, 0);
        EXPECT_GE(paint.rect.top, 0);
        EXPECT_LE(paint.rect.right, 320);
        EXPECT_LE(paint.rect.bottom, 160);
        painted.emplace_back(paint.milliseconds, paint.rect.left, paint.rect.top);
    }
    EXPECT_EQ(painted, golden);
}

TEST_F(SaverTest, DisplayErrorsAreLoggedAndShown)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/s"));
    {
        CLumoScrive application(platform, lumo::test::TestSeed());
        ReportDisplayError("Couldn't create a DI8 object", kErrorOutOfMemory);
        ReportUnknownTextureFormat();
    }
    GetLogger()->AddEmitter(new JournalEmitter(platform.Journal(), nullptr));
    ReportDisplayError("after the application", kErrorFail);

    const std::vector<std::string> expectedLog = {
        "[FLDW] Base folder: \"\", AppMode:0",
        "[SCRN] Couldn't create a DI8 object",
        "[SCRN] Unknown texture format\tfor\tTV display texture",
    };
    EXPECT_EQ(m_log.Texts(), expectedLog);
    // Without the application the error is only logged.
    EXPECT_EQ(platform.Journal().back(), "log [SCRN] after the application");
    DestroyLogger(); // its emitter writes into the platform's journal

    const auto& boxes = platform.Desktop().MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"Couldn't create a DI8 object");
    EXPECT_EQ(boxes[0].caption, L"Lumoscrive - Error 0x8007000e");
    EXPECT_EQ(boxes[1].text, L"Unknown texture format\tfor\tTV display texture");
    EXPECT_EQ(boxes[1].caption, L"LumoScrive - Error");
}

} // namespace
} // namespace lumo::test
