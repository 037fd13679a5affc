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
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Script abandoned", saver)) << DatabaseLog(Database());
    const std::optional<int> status = TerminateRecordingTime(saver);

    // The script never ends, so a program that waited for it would not end at all.
    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    for (const char* line : {"[LuaI]Stuck: entering C", "[SCRN] Peforming final cleanup",
                             "[SCRN] LumoScrive closing normally with return code of 0",
                             "[SCRN] Ending without waiting for 1 abandoned script thread(s)"}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    }
}

// Every package of the folder is stuck in C at its top level, which runs during the
// start-up scan, before the saver loop reads a message: SIGTERM during the scan ends the
// program all the same, without trying the packages that are left.
TEST_F(SaverWindow, SigtermDuringTheScanOfStuckPackagesEndsTheProgram)
{
    const std::filesystem::path scripts = Base() / "Scripts";
    std::filesystem::remove_all(scripts);
    std::filesystem::create_directories(scripts);
    for (int i = 0; i < 30; ++i) {
        std::ofstream(scripts / ("Stuck" + std::to_string(100 + i) + ".lua"))
            << "print('scanning')\nlocal t = {} for i = 1, 300000 do t[i * 524287] = true end\n"
               "Script_Details = {name = 'Stuck'}\nfunction Script_Start() end\n";
    }

    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment(), -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForOutput(errors, "scanning", saver)) << errors.Text();
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    EXPECT_NE(lines.find("[SCRN] LumoScrive closing normally with return code of 0"), std::string::npos) << lines;
    // The scan stopped at the package it was in: the others were never tried.
    EXPECT_EQ(lines.find("Stuck129.lua"), std::string::npos) << lines;
}

} // namespace
} // namespace lumo::test
