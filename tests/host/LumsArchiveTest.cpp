// The lums functions of the snapshot archive.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostTestFiles.h"
#include "LumsFixture.h"
#include "database/ArchiveScanWatch.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "foundation/ZipFixture.h"
#include "host/LuaState.h"
#include "host/MachineHost.h"
#include "host/ScriptArchive.h"
#include "platform/headless/PretendThreadCpu.h"
#include "support/StatementCost.h"

namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;

class LumsArchiveTest : public lumo::test::LumsFixture {
protected:
    void TearDown() override
    {
        GetSettings().database = nullptr;
        LumsFixture::TearDown();
    }

    // An archive of the given files, made in the test's folder "archive".
    void OpenArchive(const std::vector<std::string>& files, bool includeZips = false)
    {
        fs::create_directory(folder / "archive");
        for (const std::string& name : files) WriteFile("archive/" + name, lumo::test::Sna48K(0x8000));
        Settings& settings = GetSettings();
        settings.programKind = 2;
        settings.IncludeDefaultArchive = false;
        settings.IncludeCompressedFilesInArchive = includeZips;
        settings.ArchiveFolder = Path("archive");
        database.SetMode(Database::kModeFile);
        database.Open(Path("LumoScrive.sqlite"));
        settings.database = &database;
    }

    std::string ArchivePath(const std::string& name) const { return LuaPath("archive/" + name); }

    Database database;
};

TEST_F(LumsArchiveTest, WithoutADatabaseNothingIsPicked)
{
    EXPECT_EQ(Eval("lums.load_from_archive()"), std::to_string(LS_NOT_FOUND));
    EXPECT_EQ(Eval("lums.path_from_archive(false, 0)"), "");
    EXPECT_EQ(Eval("lums.files_in_archive()"), "0,0,0");
    EXPECT_EQ(Eval("lums.find_in_archive('x')"), "nil");
}

TEST_F(LumsArchiveTest, CountsAndPicksByPosition)
{
    OpenArchive({"a.sna", "b.sna", "c.sna"});
    EXPECT_EQ(Eval("lums.files_in_archive()"), "3,3,0");
    std::set<std::string> byPosition;
    for (int index = 0; index < 3; ++index) {
        byPosition.insert(Eval("lums.path_from_archive(false, " + std::to_string(index) + ")"));
    }
    EXPECT_EQ(byPosition, (std::set<std::string>{ArchivePath("a.sna"), ArchivePath("b.sna"), ArchivePath("c.sna")}));
    EXPECT_EQ(Eval("lums.path_from_archive(false, 3)"), "");
    // Unmarked picks leave the no-repeat order alone: the next marked pick is the same.
    EXPECT_EQ(Eval("lums.path_from_archive(false, 0) == lums.path_from_archive(false, 0)"), "true");
    const std::string unmarked = Eval("lums.path_from_archive(false)");
    std::set<std::string> round = {Eval("lums.path_from_archive(true)")};
    EXPECT_EQ(*round.begin(), unmarked);
    // A negative or float index picks the next file of the round.
    round.insert(Eval("lums.path_from_archive(true, -1)"));
    round.insert(Eval("lums.path_from_archive(true, 1.0)"));
    EXPECT_EQ(round, byPosition);
    // So does a number in place of the flag, starting the next round.
    EXPECT_TRUE(byPosition.contains(Eval("lums.path_from_archive(7, 0)")));
}

TEST_F(LumsArchiveTest, LoadFromArchiveLoadsTheNextPick)
{
    OpenArchive({"game.sna"});
    EXPECT_EQ(Eval("lums.load_from_archive()"), "0");
    EXPECT_NE(host->GetMachine(), nullptr);
    // A number alone is no flag: the next file is picked.
    EXPECT_EQ(Eval("lums.load_from_archive(5)"), "0");
    EXPECT_EQ(Eval("lums.load_from_archive(true, 1)"), std::to_string(LS_NOT_FOUND));
    // Archive picks do not go into the recent lists.
    EXPECT_EQ(Eval("lums.get_recent_count('snapshot')"), "0");
}

TEST_F(LumsArchiveTest, FindListsTheMatchingNames)
{
    OpenArchive({"jet.sna", "jetpac.sna", "manic.sna"});
    EXPECT_EQ(Eval("(function() local t = lums.find_in_archive('jet') table.sort(t) return table.concat(t, '|') end)()"),
              ArchivePath("jet.sna") + "|" + ArchivePath("jetpac.sna"));
    EXPECT_EQ(Eval("#lums.find_in_archive('nothing like it')"), "0");
    EXPECT_EQ(Eval("#lums.find_in_archive(\"'; DROP TABLE archive; --\")"), "0");
    EXPECT_EQ(Eval("lums.files_in_archive()"), "3,3,0");
    EXPECT_THAT(Eval("lums.find_in_archive()"), EndsWith("bad argument #1 to 'find_in_archive' (string expected, got no value)"));
}

// The program's work told to a script's calls' account may hold more of it (a save whose
// slice ends the last round meets the rows out of rounds): the outermost work is the
// program's whole, a withdrawal inside it leaving it so, and a withdrawal alone makes the
// work the script's. The account is told B (begins), E (ends) or W (withdraws), and at
// each "." the thread spends a millisecond of its processor time.
TEST_F(LumsArchiveTest, TheProgramsWorkInACallNests)
{
    struct Case {
        const char* tells;
        int chargedMilliseconds;
    };
    const Case cases[] = {{"B.B.E.E", 0}, {"B.B.W.E", 0}, {"B.W", 1}, {"B.E.", 1}, {"B.B.E.E.B.E", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tells);
        LuaState lua(true);
        Database notOpened;
        const int64_t before = lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds());
        {
            ProgramWorkOfScriptCalls account(lua.State(), notOpened);
            for (const char* tell = c.tells; *tell != '\0'; ++tell) {
                if (*tell == 'B') account.Begin();
                if (*tell == 'E') account.End();
                if (*tell == 'W') account.Withdraw();
                if (*tell == '.') platform::headless::PretendThreadCpu::Spend(1'000'000);
            }
        }
        EXPECT_EQ(lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds()) - before,
                  int64_t{c.chargedMilliseconds} * 1'000'000);
    }
}

// Each statement on the settings file costs the thread a millisecond of its processor
// time here (StatementCost): a machine script, bounded by instructions alone, is charged
// it as instructions, so that a loop of picks or of searches ends with "Script not
// responding" in the call whose time spent the allowance's worth.
TEST_F(LumsArchiveTest, ALoopOfArchiveCallsEndsWithinTheAllowance)
{
    OpenArchive({"a.sna", "b.sna"});
    ASSERT_EQ(Eval("lums.files_in_archive()"), "2,2,0");
    constexpr int64_t kStatementCost = 1'000'000;
    const char* calls[] = {"lums.path_from_archive(true)", "lums.path_from_archive(false, 1)",
                           "lums.find_in_archive('ext:qqq')"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        const lumo::test::StatementCost cost(database.GetConnection().Handle(), kStatementCost);
        EXPECT_THAT(Eval("(function() calls = 0 while true do " + std::string(call) + " calls = calls + 1 end end)()"),
                    EndsWith("Script not responding"));
        // The calls counted, and the one the watchdog stopped.
        const int64_t made = std::stoll(Global("calls")) + 1;
        const int64_t spent = cost.Statements() * kStatementCost;
        const int64_t allowance = LuaState::kWatchdogInstructions * LuaState::kNanosecondsPerInstruction;
        EXPECT_GE(spent, allowance - kStatementCost * 10) << "the loop's own instructions count too";
        EXPECT_LT(spent - spent / made, allowance);
    }
}

// Another program clears every key of an archive whose deal into rounds, at a millisecond
// of processor time a statement (StatementCost), costs more than the allowance: a machine
// script's call of ten picks that meet the change goes on, charged about what ten plain
// picks are. The deal, the note of the rows it waits for and the look that found the
// change are the program's work.
TEST_F(LumsArchiveTest, PicksThatMeetAnotherProgramsChangeOfEveryKeyAreChargedAsPlainPicks)
{
    constexpr int kFiles = 300;
    constexpr int64_t kStatementCost = 1'000'000;
    static_assert(kFiles * kStatementCost > LuaState::kWatchdogInstructions * LuaState::kNanosecondsPerInstruction);
    fs::create_directory(folder / "archive");
    for (int file = 0; file < kFiles; ++file) WriteFile("archive/g" + std::to_string(file) + ".z80", {'x'});
    OpenArchive({});
    ASSERT_EQ(Eval("lums.files_in_archive()"), std::to_string(kFiles) + "," + std::to_string(kFiles) + ",0");
    const LuaState& lua = *host->GetLuaInterface().Lua();
    const auto chargedForTenPicks = [&] {
        const int64_t before = lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds());
        const lumo::test::StatementCost cost(database.GetConnection().Handle(), kStatementCost);
        EXPECT_EQ(Eval("(function() for i = 1, 10 do assert(lums.path_from_archive(true) ~= '') end "
                       "return 'ten' end)()"),
                  "ten");
        return lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds()) - before;
    };
    const int64_t plain = chargedForTenPicks();
    Connection other;
    ASSERT_TRUE(other.Open(LuaPath("LumoScrive.sqlite")));
    ASSERT_EQ(other.Exec("UPDATE archive SET arc_sortval=NULL;"), SQLITE_OK);
    // The run's own order, which takes the picks until the deal is done, may read its
    // round twice, or draw a row done with, where the order of the keys reads once.
    EXPECT_LE(chargedForTenPicks(), plain + 10 * 2 * kStatementCost);
}

// The script is abandoned (the saver ends) while a pick's or a search's call builds the
// archive, here at the build's third reading of its clock: the build stops there and the
// call takes nothing, rather than starting the build again where nothing gives it up.
class BuildGivenUp : public LumsArchiveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BuildGivenUp, TheCallTakesNothing)
{
    std::vector<std::string> files;
    for (int file = 0; file < 3 * ArchiveScanWatch::kEntriesPerClockReading; ++file) {
        files.push_back("game" + std::to_string(file) + ".sna");
    }
    OpenArchive(files);
    int readings = 0;
    database.SetScanClock([this, &readings] {
        if (++readings == 3) host->GetLuaInterface().Lua()->Abandon();
        return int64_t{0};
    });
    // Whatever the abandoned script's call then answers.
    static_cast<void>(Eval(GetParam()));
    EXPECT_EQ(readings, 3);
    EXPECT_FALSE(database.IsArchiveReady());
    EXPECT_EQ(database.CountArchiveFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(PicksAndSearches, BuildGivenUp,
                         ::testing::Values("lums.load_from_archive()", "lums.path_from_archive(true, 0)",
                                           "lums.find_in_archive('game')"),
                         // The function's name.
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string call = info.param;
                             return call.substr(5, call.find('(') - 5);
                         });

TEST_F(LumsArchiveTest, ScriptsInsideArchivedZipsNeverRun)
{
    fs::create_directory(folder / "archive");
    ASSERT_TRUE(lumo::test::WriteZip(folder / "archive" / "pack.zip", {{"evil.lua", "ran = true"}}));
    OpenArchive({}, true);
    EXPECT_EQ(Eval("lums.path_from_archive(false, 0)"), ArchivePath("pack.zip"));
    EXPECT_EQ(Eval("lums.load_from_archive(false, 0)"), std::to_string(LS_NOT_SUPPORTED));
    EXPECT_EQ(Global("ran"), "nil");
}

} // namespace
