// Whole machine-script runs from the test fixtures: a snapshot given by path and picked
// from a snapshot archive, a breakpoint session, and a source assembled and run.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LumsFixture.h"
#include "database/Database.h"
#include "emulation/Machine.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "support/SharedData.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::FixturesDir;

class LumsEndToEndTest : public lumo::test::LumsFixture {
protected:
    void TearDown() override
    {
        GetSettings().database = nullptr;
        LumsFixture::TearDown();
    }

    // Starts a fixture script and runs host frames until it ends.
    void RunScript(const char* name, int maxFrames)
    {
        const fs::path script = FixturesDir() / "scripts" / name;
        ASSERT_EQ(host->LoadFile(platform::FromFsPath(script), false), LS_OK);
        EXPECT_TRUE(FramesUntilScriptEnds(maxFrames));
    }

    void RunEndToEnd()
    {
        SetGlobal("work_folder", LuaPath(""));
        RunScript("end_to_end.lua", 20);
        EXPECT_TRUE(host->GetUserMessages().empty());
    }

    void ExpectNoFailures()
    {
        for (const auto& line : log.Lines()) EXPECT_FALSE(line.text.starts_with("[TEST]   FAIL")) << line.text;
    }

    // The summary closes the log, without failures.
    void ExpectPassingSummary(int passes)
    {
        ASSERT_FALSE(log.Lines().empty());
        EXPECT_EQ(log.Lines().back().text, "[TEST] Tests Summary: Total passes: " + std::to_string(passes) +
                                               ", Total failures: 0");
        EXPECT_EQ(log.Lines().back().level, 3);
        EXPECT_THAT(log.Texts(), testing::Contains("end to end: 1 set open before the summary"));
        ExpectNoFailures();
    }

    Database database;
};

TEST_F(LumsEndToEndTest, SnapshotGivenByPath)
{
    SetGlobal("snapshot_path", utils::WideToUtf8(platform::FromFsPath(FixturesDir() / "scripts" / "store48.z80")));
    RunEndToEnd();
    ExpectPassingSummary(10);
}

TEST_F(LumsEndToEndTest, SnapshotPickedFromTheArchive)
{
    fs::create_directory(folder / "archive");
    fs::copy_file(FixturesDir() / "scripts" / "store48.z80", folder / "archive" / "store48.z80");
    Settings& settings = GetSettings();
    settings.programKind = 2;
    settings.IncludeDefaultArchive = false;
    settings.ArchiveFolder = Path("archive");
    database.SetMode(Database::kModeFile);
    database.Open(Path("LumoScrive.sqlite"));
    settings.database = &database;

    RunEndToEnd();
    ExpectPassingSummary(13);
}

// A script stops a real 48K at a ROM breakpoint while a typed command runs, changes a
// register and lets the command finish with the change.
TEST_F(LumsEndToEndTest, BreakpointInTheRomStopsATypedCommand)
{
    GetSettings().DebuggerShowBreakpointHitMsg = true;
    RunScript("breakpoint_48k.lua", 600);
    ExpectNoFailures();
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back().text, "[TEST] Tests Summary: Total passes: 12, Total failures: 0");
    EXPECT_EQ(host->GetUserMessages(), (std::vector<UserMessage>{{"Breakpoint #1 (one-shot). a==65",
                                                                   UserMessageKind::Information}}));
}

// A script assembles a source into the running machine and checks what the program
// did, then loads the same source as a file, which makes the machine TARGET names.
TEST_F(LumsEndToEndTest, ScriptAssemblesAndRunsASource)
{
    SetGlobal("source_path", utils::WideToUtf8(platform::FromFsPath(FixturesDir() / "scripts" / "store42.asm")));
    RunScript("assemble_and_run.lua", 20);
    ExpectNoFailures();
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back().text, "[TEST] Tests Summary: Total passes: 14, Total failures: 0");
    EXPECT_EQ(host->GetMachine()->GetMachineType(), MACHINE_ZXSPECTRUM128);
}

} // namespace
