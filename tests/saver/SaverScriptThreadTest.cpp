// The Linux program ends whatever a package's script does: a script stuck inside one C
// call, where no count of Lua instructions sees it, is abandoned, and SIGTERM then ends
// the program without waiting for the script's thread.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "SaverWindowFixture.h"

namespace lumo::test {
namespace {

// Keys that all fall into one hash chain once the table has 2^19 slots (2^19 - 1 is
// prime): the store that grows it to that size rehashes in quadratic time, for many
// seconds inside one instruction.
constexpr char kStuckInC[] = R"(Script_Details = {name = 'Stuck'}
function Script_Start()
  lums.Log('Stuck: entering C')
  local t = {} for i = 1, 300000 do t[i * 524287] = true end
end
)";

TEST_F(SaverWindow, SigtermEndsTheSaverWhileAScriptIsStuckInC)
{
    const std::filesystem::path scripts = Base() / "Scripts";
    std::filesystem::remove_all(scripts);
    std::filesystem::create_directories(scripts);
    std::ofstream(scripts / "Stuck.lua") << kStuckInC;

    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Script abandoned")) << DatabaseLog(Database());
    const auto signalled = std::chrono::steady_clock::now();
    const std::optional<int> status = saver.Terminate(kEndTimeout);
    const auto took = std::chrono::steady_clock::now() - signalled;

    // The script never ends, so a program that waited for it would not end at all. How
    // soon it ends depends on the machine's load, so it is recorded, not checked.
    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    RecordProperty("SigtermToExitMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    const std::string lines = LogFile();
    for (const char* line : {"[LuaI]Stuck: entering C", "[SCRN] Peforming final cleanup",
                             "[SCRN] LumoScrive closing normally with return code of 0",
                             "[SCRN] Ending without waiting for 1 abandoned script thread(s)"}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    }
}

} // namespace
} // namespace lumo::test
