// The Linux program ends whatever a package's script does: a script stuck inside one C
// call, where no count of Lua instructions sees it, is abandoned, and SIGTERM then ends
// the program without waiting for the script's thread; and no script's thread runs
// before the saver's, which answers the user.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HashChainScript.h"
#include "SaverWindowFixture.h"

namespace lumo::test {
namespace {

// 1,024 keys a step: the program's clock is real, so a step's share of the watchdog's
// allowance is what its keys cost, and 16,384 of them took all of it in a
// ThreadSanitizer build with other such builds' tests beside it.
const std::string kStuckInC = "Script_Details = {name = 'Stuck'}\n"
                              "function Script_Start()\n"
                              "  lums.Log('Stuck: entering C')\n" +
                              HashChainStepwise(1024) + "end\n";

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
            << "print('scanning')\n" + kHashChain + "Script_Details = {name = 'Stuck'}\nfunction Script_Start() end\n";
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

// One thread's name and how the scheduler treats it, from /proc/<pid>/task/<tid>/stat.
struct ThreadStanding {
    std::string name;
    int niceness = 0;
    int policy = 0;
};

ThreadStanding ReadThreadStanding(const std::filesystem::path& task)
{
    const std::string text = ReadWholeFile(task / "stat");
    // The name is in parentheses and may hold blanks; after it the state is field 3,
    // the niceness field 19 and the policy field 41.
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return {};
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    constexpr size_t kNiceness = 19 - 3;
    constexpr size_t kPolicy = 41 - 3;
    if (values.size() <= kPolicy) return {};
    return {text.substr(open + 1, close - open - 1), std::stoi(values[kNiceness]), std::stoi(values[kPolicy])};
}

// ThreadSanitizer starts a thread of its own, which bears the program's name and keeps
// the program's niceness. It blocks every signal, so as never to take one of the
// program's; no thread of the program blocks the signals that end it (a script's thread
// takes even the one that interrupts it). Read from /proc/<pid>/task/<tid>/status.
bool IsTheSanitizersThread(const std::filesystem::path& task)
{
    const std::string text = ReadWholeFile(task / "status");
    const size_t field = text.find("SigBlk:");
    if (field == std::string::npos) return false;
    const uint64_t blocked = std::stoull(text.substr(field + std::strlen("SigBlk:")), nullptr, 16);
    const auto blocks = [blocked](int signal) { return (blocked >> (signal - 1) & 1) != 0; };
    return std::ranges::all_of(std::array{SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM}, blocks);
}

// The saver's thread keeps the priority the program was started with, which answers a
// key at once on a busy machine, and the threads the program starts itself (they bear
// its name; the libraries name theirs, and a sanitizer's is told apart), the scripts'
// among them, run nicer than it, never in a real-time class.
TEST_F(SaverWindow, NoScriptThreadRunsBeforeTheSaversThread)
{
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80", saver)) << DatabaseLog(Database());

    const std::filesystem::path tasks = "/proc/" + std::to_string(saver.Pid()) + "/task";
    const std::string saverId = std::to_string(saver.Pid());
    const ThreadStanding saverThread = ReadThreadStanding(tasks / saverId);
    EXPECT_EQ(saverThread.niceness, getpriority(PRIO_PROCESS, 0));
    EXPECT_EQ(saverThread.policy, SCHED_OTHER);
    constexpr int kNicest = 19;
    int scriptThreads = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        const ThreadStanding thread = ReadThreadStanding(task.path());
        if (task.path().filename() == saverId || thread.name != saverThread.name) continue;
        if (IsTheSanitizersThread(task.path())) continue;
        ++scriptThreads;
        EXPECT_TRUE(thread.niceness > saverThread.niceness || thread.niceness == kNicest)
            << task.path() << " niceness " << thread.niceness;
        EXPECT_NE(thread.policy, SCHED_FIFO) << task.path();
        EXPECT_NE(thread.policy, SCHED_RR) << task.path();
    }
    // The demo's script has its thread.
    EXPECT_GE(scriptThreads, 1);
    EXPECT_EQ(saver.Terminate(kEndTimeout).value_or(-1), 0);
}

} // namespace
} // namespace lumo::test
