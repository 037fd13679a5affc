#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <zlib.h>

#include "HashChainScript.h"
#include "SaverTestSupport.h"
#include "ScriptTestSupport.h"
#include "database/ArchiveScanWatch.h"
#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "foundation/FsPath.h"
#include "foundation/LSError.h"
#include "foundation/Settings.h"
#include "saver/LumoScrive.h"
#include "platform/headless/PretendThreadCpu.h"
#include "saver/SaverLuaInterface.h"
#include "saver/SaverMain.h"
#include "saver/ScriptThread.h"
#include "support/FailingWrites.h"
#include "support/OtherProgramsWrite.h"
#include "support/TestSeed.h"

namespace lumo::test {
namespace {

using platform::WindowMessageKind;

constexpr uint32_t kScriptedFrameMilliseconds = 20;

// The whole program on a headless monitor: the base folder's Scripts folder holds the
// packages and its database the configuration; a full-screen run until a click.
class ScriptedSaverTest : public SaverWithRomsTest {
protected:
    void WriteScript(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories(Base() / "Scripts");
        std::ofstream(Base() / "Scripts" / name, std::ios::binary) << text;
    }

    void SaveConfiguration(int32_t playMode, int32_t playTime) const
    {
        Settings settings;
        settings.programKind = kScreensaverProgramKind;
        settings.PlayMode = playMode;
        settings.PlayTime = playTime;
        StoreConfiguration(Base() / "LumoScrive.sqlite", settings);
    }

    // Runs the saver until a key pressed at `milliseconds` ends it; returns the headless
    // time at which it ended.
    // With `realThreadCpu` a step's deadline reads the script thread's real processor time;
    // `onDebugText` runs on a script's thread whenever it writes to the debugging output.
    // `beforeRun` gets the application once it started up, before its saver loop runs.
    int64_t RunUntilKeyAt(int64_t milliseconds, bool realThreadCpu = false,
                          std::function<void(const std::wstring&)> onDebugText = {},
                          const std::function<void(CLumoScrive&)>& beforeRun = {})
    {
        headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
        config.commandLine = L"LumoScrive.scr /s";
        config.adapters[0].presentMilliseconds = kScriptedFrameMilliseconds;
        config.onDebugText = std::move(onDebugText);
        headless::HeadlessPlatform platform(config);
        if (realThreadCpu) platform.Clock().WatchRealThreadCpu();
        platform.Desktop().Schedule(milliseconds, {.kind = WindowMessageKind::KeyDown, .key = 'A'});
        CLumoScrive application(platform, lumo::test::TestSeed());
        application.StartUp();
        if (beforeRun) beforeRun(application);
        application.RunMode();
        EXPECT_FALSE(application.IsErrorPending());
        return platform.Clock().Milliseconds();
    }

    void RunUntilClickAt(int64_t milliseconds)
    {
        headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
        config.commandLine = L"LumoScrive.scr /s";
        config.adapters[0].presentMilliseconds = kScriptedFrameMilliseconds;
        headless::HeadlessPlatform platform(config);
        platform.Desktop().Schedule(milliseconds, {.kind = WindowMessageKind::MouseButtonDown});
        CLumoScrive application(platform, lumo::test::TestSeed());
        application.StartUp();
        application.RunMode();
        EXPECT_FALSE(application.IsErrorPending());
    }

    // The texts of the lines that begin with `prefix`, without it.
    std::vector<std::string> LinesAfter(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& text : m_log.Texts()) {
            if (text.rfind(prefix, 0) == 0) found.push_back(text.substr(prefix.size()));
        }
        return found;
    }
};

// Three packages in random order, each replaced after a second: every one starts and
// plays (logs its name every quarter of a second) in the order of the playlist, which
// then starts again.
TEST_F(ScriptedSaverTest, PlaysThreePackagesInRandomOrder)
{
    SaveConfiguration(1, 1);
    for (const std::string name : {"A", "B", "C"}) {
        WriteScript(name + ".lua", PackageScript("name = '" + name + "'",
                                                 "while true do lums.Log('playing " + name + "') lums.Sleep(0.25) end"));
    }
    RunUntilClickAt(3500);

    EXPECT_EQ(LinesAfter("[PKGS] Added package to list: "),
              (std::vector<std::string>{"\"A.lua\" (\"A (no version) by Anonymous!\")",
                                        "\"B.lua\" (\"B (no version) by Anonymous!\")",
                                        "\"C.lua\" (\"C (no version) by Anonymous!\")"}));
    EXPECT_EQ(LinesAfter("[PKGS] Building playlist ("), std::vector<std::string>{"random)"});
    std::vector<std::string> playlist;
    for (const std::string& line : LinesAfter("[PKGS]   \"")) playlist.push_back(line.substr(0, 1));
    ASSERT_EQ(playlist.size(), 3u);
    EXPECT_TRUE(std::is_permutation(playlist.begin(), playlist.end(), std::vector<std::string>{"A", "B", "C"}.begin()));

    // At 0, 1, 2 and 3 seconds a script starts: the playlist, then its first entry
    // again. Between two starts only the one started plays, four times a second.
    std::vector<std::vector<std::string>> playedPerStart;
    const std::vector<std::string> log = m_log.Texts();
    const auto listBuilt = std::find(log.begin(), log.end(), "[PKGS] List of scripts built OK");
    for (auto line = listBuilt; line != log.end(); ++line) {
        const std::string loading = "[PKGS] Loading script \"";
        if (line->rfind(loading, 0) == 0) playedPerStart.push_back({line->substr(loading.size(), 1)});
        if (line->rfind("[LuaI]playing ", 0) == 0 && !playedPerStart.empty()) playedPerStart.back().push_back(line->substr(14));
    }
    ASSERT_EQ(playedPerStart.size(), 4u);
    for (size_t start = 0; start < playedPerStart.size(); ++start) {
        const std::vector<std::string>& lines = playedPerStart[start];
        EXPECT_EQ(lines[0], playlist[start % 3]) << start;
        const size_t expectedPlays = start < 3 ? 4 : 2;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
                  std::vector<std::string>(expectedPlays, lines[0]))
            << start;
    }
    EXPECT_EQ(LinesAfter("[PKGS] Resuming thread at ").size(), 4u);
    EXPECT_TRUE(LinesAfter("[PKGS] Lua error").empty());
    EXPECT_TRUE(LinesAfter("[LuaI]Lua error").empty());

    // Each start closes the script before it; the final clean-up closes the last.
    const auto cleanup = std::find(log.begin(), log.end(), "[SCRN] Peforming final cleanup");
    ASSERT_NE(cleanup, log.end());
    EXPECT_EQ(std::count(cleanup, log.end(), "[LuaI]Lua shut down OK"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[LuaI]Lua shut down OK"), 3 + 4);
}

// A script's texts live on the saver screens: one drawn for its time is gone when the
// script wakes, and a clear takes the rest.
TEST_F(ScriptedSaverTest, ScriptTextsExpireOnScreenAndClear)
{
    SaveConfiguration(0, 120);
    WriteScript("T.lua", PackageScript("name = 'T'", R"(
        local shortText = lums.Text(10, 20, 'hi', 0.1)
        lums.Log('T: drawing ' .. tostring(lums.IsTextActive(shortText)))
        lums.Sleep(0.5)
        lums.Log('T: after its time ' .. tostring(lums.IsTextActive(shortText)))
        local longText = lums.Text(10, 40, 'stays', 100)
        lums.ClearAllText()
        lums.Log('T: cleared ' .. tostring(lums.IsTextActive(longText)))
        lums.Log('T: ids ' .. shortText .. ' ' .. longText))"));
    RunUntilClickAt(1500);
    EXPECT_EQ(LinesAfter("[LuaI]T: "),
              (std::vector<std::string>{"drawing true", "after its time false", "cleared false", "ids 1.0 2.0"}));
}

// A package written to hold the saver or its memory, played before a harmless one. The
// saver's clock stands still while a script runs and its threads' processor time is
// pretend time, so what stops these is the watchdog's count of instructions and of
// refused allocations, and the bounds on what a script may hold; the time allowance on
// top of it is shown by the Lua state's own tests. What runs inside one instruction or
// one C call, where no count sees it, is abandoned at the step's deadline of processor
// time; for those rows the deadline reads the script thread's real processor time,
// which such work spends by the minute.
struct HostilePackage {
    const char* name;
    std::string text;
    const char* expectedLine; // a line the saver writes about it; empty: none in particular
    // Besides the script: the package is then a zip, these members before "a.lua". They
    // are made when the row runs, not whenever the program lists its cases: some are
    // large.
    std::vector<ZipEntry> (*otherMembers)() = nullptr;
    bool stuckInC = false;
    // Abandoned while it runs Lua instructions, which stop at the watchdog's next look:
    // its thread ends soon after.
    bool threadEndsOnceAbandoned = false;
};

void PrintTo(const HostilePackage& package, std::ostream* out) { *out << package.name; }

std::string HostileStart(const std::string& body) { return PackageScript("name = 'hostile'", body); }

const std::string kCatchingLoop = "while true do pcall(function() while true do end end) end";

const std::string kAbandoned = "[LuaI]Script abandoned: it used more than ";

// Elements that come from C functions alone, so no Lua instruction runs while a table
// function walks them. The length answers `guardLength` to the first question (a guard's)
// and `length` after it.
std::string CTableScript(const std::string& guardLength, const std::string& length)
{
    return "local asked = 0\n"
           "local t = setmetatable({}, {__index = rawget, __newindex = rawequal, __len = function()\n"
           "  asked = asked + 1 if asked == 1 then return " + guardLength + " end return " + length + " end})\n";
}

// A CSW v2 file whose Z-RLE data inflates to `pulses` pulses of one sample each.
std::string CswBomb(uint32_t pulses)
{
    std::string csw = "Compressed Square Wave\x1A";
    csw += '\x02';
    csw += '\x00';
    const auto little32 = [&csw](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) csw += static_cast<char>((value >> shift) & 0xFF);
    };
    little32(44100);
    little32(pulses);
    csw += '\x02'; // Z-RLE
    csw += '\x00'; // flags
    csw += '\x00'; // no header extension
    csw += std::string(16, '\0');
    const std::string runs(pulses, '\x01');
    uLongf packedSize = compressBound(static_cast<uLong>(runs.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(runs.data()),
              static_cast<uLong>(runs.size()), Z_BEST_COMPRESSION);
    packed.resize(packedSize);
    return csw + packed;
}

// A TAP image of 24 MiB, within the tape limit: blocks of 65,535 zero bytes.
std::string LargeTape()
{
    constexpr size_t kBlock = 65535;
    std::string tap;
    while (tap.size() + 2 + kBlock <= (size_t{24} << 20)) {
        tap += "\xFF\xFF";
        tap += std::string(kBlock, '\0');
    }
    return tap;
}

// A member of the package's own zip, as a script names it.
std::string PackageMember(const std::string& member)
{
    return "(lums.GetSnapshotsFolder():gsub('Snapshots$', 'Scripts')) .. '/A.zip:" + member + "'";
}

class HostileScriptTest : public ScriptedSaverTest, public ::testing::WithParamInterface<HostilePackage> {};

TEST_P(HostileScriptTest, SaverAnswersAndTheNextPackagePlays)
{
    const HostilePackage& package = GetParam();
    SaveConfiguration(0, 1);
    if (package.otherMembers == nullptr) {
        WriteScript("A.lua", package.text);
    } else {
        std::vector<ZipEntry> members = package.otherMembers();
        members.push_back({.name = "a.lua", .data = package.text});
        std::filesystem::create_directories(Base() / "Scripts");
        ASSERT_TRUE(WriteZip(Base() / "Scripts" / "A.zip", members));
    }
    WriteScript("B.lua", PackageScript("name = 'B'", "lums.Log('B plays') lums.Sleep(100)"));
    constexpr int64_t kKeyMilliseconds = 2500;
    // Where the whole test program runs in one process, earlier cases' threads may still
    // be stuck in C: only this case's count.
    const uint64_t threadsMadeBefore = ScriptThread::MadeCount();
    // What a script prints goes to the standard output, not to the test's.
    ::testing::internal::CaptureStdout();
    const int64_t ended = RunUntilKeyAt(kKeyMilliseconds, package.stuckInC);
    ::testing::internal::GetCapturedStdout();

    EXPECT_LE(ended, kKeyMilliseconds + 1000);
    EXPECT_FALSE(LinesAfter("[LuaI]B plays").empty());
    if (*package.expectedLine != '\0') {
        const std::vector<std::string> log = m_log.Texts();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(package.expectedLine) != std::string::npos;
        })) << package.expectedLine;
    }
    // Every line the script wrote is cut, and they are few.
    const std::vector<std::string> scriptLines = LinesAfter("[LuaI]LLLL");
    EXPECT_LE(scriptLines.size(), static_cast<size_t>(SaverLuaInterface::kMaxLogLinesPerSecond));
    for (const std::string& line : scriptLines) EXPECT_LE(line.size(), SaverLuaInterface::kMaxLogLineBytes);
    if (package.threadEndsOnceAbandoned) {
        // The step stops at its first allocation after the abandonment, milliseconds
        // later; left to the watchdog's readings of the clock, 10,000 instructions
        // apart, it would run on for some twenty seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ScriptThread::AbandonedSince(threadsMadeBefore) > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(ScriptThread::AbandonedSince(threadsMadeBefore), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileScriptTest,
    ::testing::Values(
        HostilePackage{"CatchingLoopAtStart", HostileStart(kCatchingLoop),
                       "[PKGS] Lua error starting script: [string \"(buffer)\"]:3: Script not responding"},
        HostilePackage{"CatchingLoopAtTopLevel", kCatchingLoop + "\n" + HostileStart(""),
                       "[PKGS] Error loading package: \"A.lua\""},
        HostilePackage{"CatchingLoopInAnErrorHandler",
                       HostileStart("while true do xpcall(function() while true do end end, "
                                    "function() while true do end end) end"),
                       "Script not responding"},
        HostilePackage{"PatternBomb",
                       HostileStart("while true do pcall(string.find, string.rep('a', 200), "
                                    "string.rep('a*', 20) .. 'b') end"),
                       "Script not responding"},
        HostilePackage{"HeapAtTheLimit",
                       HostileStart("local s = string.rep('x', 12 << 20) while true do pcall(string.rep, s, 2) end"),
                       "Script not responding"},
        HostilePackage{"HugeText", HostileStart("lums.Text(0, 0, string.rep('W', 8 << 20), 100) lums.Sleep(100)"), ""},
        HostilePackage{"ManyTexts",
                       HostileStart("for i = 1, 100000 do lums.Text(i % 600, i % 400, 'text ' .. i, 100) end "
                                    "lums.Sleep(100)"),
                       ""},
        HostilePackage{"HugeDetails",
                       "local huge = string.rep('d', 14 << 20)\nScript_Details = {name = huge, author = huge, "
                       "version = huge, description = huge, webpage = huge, email = huge}\n"
                       "function Script_Start() lums.Sleep(100) end\n",
                       "[PKGS] Added package to list: \"A.lua\""},
        HostilePackage{"LogFlood",
                       HostileStart("local line = string.rep('L', 1 << 20) while true do lums.Log(line) end"),
                       "[LuaI]Script log lines dropped: more than 20 a second"},
        HostilePackage{"LyingLength", HostileStart(CTableScript("10", "1 << 62") + "table.insert(t, 1, 'x')"),
                       "__len metamethods are not available to scripts"},
        HostilePackage{"SortOverCMetamethods",
                       HostileStart(CTableScript("2000000", "2000000") + "table.sort(t, tonumber) lums.Sleep(100)"), ""},
        HostilePackage{"MediaBomb",
                       HostileStart("lums.LoadSnapshot((lums.GetSnapshotsFolder():gsub('Snapshots$', 'Scripts')) .. "
                                    "'/A.zip') lums.Sleep(100)"),
                       "", [] { return std::vector<ZipEntry>{{.name = "bomb.csw", .data = CswBomb(30'000'000)}}; }},
        HostilePackage{"PrintLoop", HostileStart("while true do print('printed') end"), ""},
        HostilePackage{"HugePath", HostileStart("lums.LoadSnapshot(string.rep('p', 4 << 20)) lums.Sleep(100)"), ""},
        // Packages that do nothing wrong, or catch their error: the large tape loads and
        // the script goes on, the caught error is still logged, warn does nothing.
        HostilePackage{"LargeTape",
                       HostileStart("lums.Log('loaded ' .. lums.LoadSnapshot(" + PackageMember("big.tap") +
                                    ")) lums.Sleep(100)"),
                       "[LuaI]loaded 0.0",
                       [] { return std::vector<ZipEntry>{{.name = "big.tap", .data = LargeTape()}}; }},
        HostilePackage{"CaughtUsageError", HostileStart("pcall(lums.Text, 'a') lums.Sleep(100)"),
                       "[LuaI]Lua error while running script: Error in A.lua : Text syntax error. "
                       "Should be: Text(x, y, msg [,time to display [,colour]] )"},
        HostilePackage{"Warn", HostileStart("warn('@on') warn('x') lums.Log('warned') lums.Sleep(100)"),
                       "[LuaI]warned"}),
    [](const ::testing::TestParamInfo<HostilePackage>& info) { return std::string(info.param.name); });

// Packages stuck inside one C call: their abandoned threads go on for some twenty seconds
// after the row, so each row has a process of its own (tests/saver/CMakeLists.txt), where
// nothing that a later case sets up can be under such a thread. A step whose every
// instruction copies and hashes a text of 6 MB is abandoned the same way (the watchdog's
// own allowance counts instructions here), and ends as soon as it is.
INSTANTIATE_TEST_SUITE_P(
    StuckInC, HostileScriptTest,
    ::testing::Values(
        HostilePackage{"HashChainAtTopLevel", kHashChain + HostileStart(""), "[PKGS] Error loading package: \"A.lua\"",
                       nullptr, true},
        HostilePackage{"HashChainAtStart", HostileStart(HashChainStepwise(16384)), kAbandoned.c_str(), nullptr, true},
        HostilePackage{"LongTextKeysAtStart",
                       HostileStart("local s = string.rep('x', 6e6) local t = {} "
                                    "for i = 1, 1e9 do local _ = t[s .. i] end"),
                       kAbandoned.c_str(), nullptr, true, true}),
    [](const ::testing::TestParamInfo<HostilePackage>& info) { return std::string(info.param.name); });

// Called on a script's thread in a call: it looks busy for longer than a step may be,
// in pretend processor time, and stays in the call until the saver has given up on it.
void StayStuckUntilAbandoned()
{
    const int abandonedBefore = ScriptThread::AbandonedCount();
    headless::PretendThreadCpu::Spend(
        std::chrono::nanoseconds(SaverLuaInterface::kStandingClockStepCpuDeadline).count() + 1);
    while (ScriptThread::AbandonedCount() == abandonedBefore) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// How a script's step fares by the processor time its thread spends, which the test
// pretends: the script writes "wait" or "stuck" to the debugging output, and there its
// thread waits on the wall clock without working, or stays stuck until abandoned.
enum class StepBehaviour { Starved, Stuck };

struct JudgedStep {
    const char* name;
    std::string script;
    int abandonments;      // "Script abandoned" lines in the whole run
    const char* goesOnLine; // written once the step is over; empty: none
};

void PrintTo(const JudgedStep& step, std::ostream* out) { *out << step.name; }

class StepJudgedByProcessorTimeTest : public ScriptedSaverTest, public ::testing::WithParamInterface<JudgedStep> {
protected:
    // The debugging output's hook: "wait" waits half a second of real time (far longer
    // than a step's processor time may be: a starved thread), "stuck" stays stuck until
    // the saver abandoned it.
    static void Behave(const std::wstring& text)
    {
        if (text.rfind(L"wait", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (text.rfind(L"stuck", 0) == 0) StayStuckUntilAbandoned();
    }
};

TEST_P(StepJudgedByProcessorTimeTest, OnlyAStepThatWorksTooLongIsAbandoned)
{
    const JudgedStep& step = GetParam();
    SaveConfiguration(0, 1);
    WriteScript("A.lua", step.script);
    WriteScript("B.lua", PackageScript("name = 'B'", "lums.Log('B plays') lums.Sleep(100)"));
    RunUntilKeyAt(2500, false, &StepJudgedByProcessorTimeTest::Behave);

    EXPECT_EQ(LinesAfter("[LuaI]Script abandoned: ").size(), static_cast<size_t>(step.abandonments));
    EXPECT_FALSE(LinesAfter("[LuaI]B plays").empty());
    if (*step.goesOnLine != '\0') {
        EXPECT_FALSE(LinesAfter(step.goesOnLine).empty()) << step.goesOnLine;
    }
    EXPECT_TRUE(LinesAfter("[LuaI]Lua error while running script").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StepJudgedByProcessorTimeTest,
    ::testing::Values(
        JudgedStep{"StarvedAtStart", PackageScript("name = 'A'", "lums.DebugOut('wait') lums.Log('A goes on')"), 0,
                   "[LuaI]A goes on"},
        JudgedStep{"StarvedAtTopLevel",
                   "print('wait')\n" + PackageScript("name = 'A'", "lums.Log('A goes on')"), 0,
                   "[LuaI]A goes on"},
        JudgedStep{"StuckAtStart", PackageScript("name = 'A'", "lums.DebugOut('stuck') lums.Log('A goes on')"), 1,
                   ""},
        JudgedStep{"StuckAfterCatchingNextScript",
                   PackageScript("name = 'A'", "pcall(lums.NextScript) lums.DebugOut('stuck') lums.Log('A goes on')"),
                   1, ""}),
    [](const ::testing::TestParamInfo<JudgedStep>& info) { return std::string(info.param.name); });

// The archive's first build runs inside the package's first archive call, on the
// script's thread. Here each reading of the build's clock spends a second and a half of
// that thread's processor time: three readings over the walk of this folder take more
// than a step may use and than the loads of a step share. The build is the program's
// work: the call returns the count, and the package picks and loads in the same step and
// goes on.
TEST_F(ScriptedSaverTest, AnArchiveBuildLongerThanAStepIsTheProgramsWork)
{
    constexpr int kFiles = 2 * ArchiveScanWatch::kEntriesPerClockReading + 2;
    std::filesystem::create_directories(Base() / "Snapshots");
    for (int file = 0; file < kFiles; ++file) {
        std::ofstream(Base() / "Snapshots" / ("game" + std::to_string(file) + ".sna"), std::ios::binary) << 'x';
    }
    SaveConfiguration(0, 120);
    WriteScript("A.lua", PackageScript("name = 'A'",
                                       "lums.Log('files ' .. lums.BuildArchiveList()) "
                                       "local name = lums.SelectFileFromArchive() "
                                       "lums.Log('picked ' .. tostring(name ~= nil)) "
                                       "lums.Log('load ' .. lums.LoadSnapshot(name)) "
                                       "lums.Sleep(100)"));
    RunUntilKeyAt(1000, false, {}, [](CLumoScrive& application) {
        application.GetDatabase().SetScanClock([] {
            headless::PretendThreadCpu::Spend(1'500'000'000);
            return headless::PretendThreadCpu::CallingThreadNanoseconds();
        });
    });

    EXPECT_EQ(LinesAfter("[LuaI]files "), std::vector<std::string>{std::to_string(kFiles) + ".0"});
    EXPECT_EQ(LinesAfter("[LuaI]picked "), std::vector<std::string>{"true"});
    const std::vector<std::string> loads = LinesAfter("[LuaI]load ");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_NE(loads[0], std::to_string(LS_DEVICE_BUSY) + ".0");
    EXPECT_TRUE(LinesAfter("[LuaI]Script abandoned").empty());
    EXPECT_TRUE(LinesAfter("[LuaI]LoadSnapshot refused").empty());
    EXPECT_TRUE(LinesAfter("[PKGS] Lua error").empty());
}

// A package that hands over at once is started again at every frame; the saver's lines
// about it are budgeted, so the log grows by a few lines a second, not by a screenful
// a frame.
TEST_F(ScriptedSaverTest, APackageThatHandsOverAtOnceCannotFloodTheLog)
{
    SaveConfiguration(0, 120);
    WriteScript("A.lua", PackageScript("name = 'A'", "lums.NextScript()"));
    constexpr int64_t kSeconds = 3;
    RunUntilKeyAt(kSeconds * 1000);

    EXPECT_GT(LinesAfter("[LuaI]Script handed over to the next package").size(), 1u);
    // The budget's lines each second, beyond the scan's and the shut-down's.
    const size_t budget = (kSeconds + 1) * (SaverLuaInterface::kMaxSaverLinesPerSecond + 1);
    EXPECT_LE(m_log.Texts().size(), budget + 60);
    EXPECT_FALSE(LinesAfter("[PKGS] Lines about starting and ending scripts dropped: more than 40 a second").empty());
}

// The start-up scan meets what does not belong in a Scripts folder: a zip whose script
// member lies about its size, a FIFO (which would block a read for ever) and a link to
// itself. The log, which does not exist yet while the scan runs, names each with its
// reason after its opening line, and the good package plays.
TEST_F(ScriptedSaverTest, RefusedPackagesAreNamedInTheLogAndTheGoodOnePlays)
{
    SaveConfiguration(0, 120);
    WriteScript("Good.lua", PackageScript("name = 'Good'", "lums.Log('good plays')"));
    ASSERT_TRUE(WriteZip(Base() / "Scripts" / "Liar.zip",
                         {{.name = "liar.lua", .data = std::string(64 * 1024, '-'), .declaredSize = 16}}));
    ASSERT_EQ(::mkfifo((Base() / "Scripts" / "Fifo.lua").c_str(), 0600), 0);
    std::filesystem::create_symlink("Loop.lua", Base() / "Scripts" / "Loop.lua");
    RunUntilClickAt(500);

    std::ifstream file(Base() / "LumoScrive 2.0.3 Log.txt");
    std::vector<std::string> log;
    for (std::string line; std::getline(file, line);) {
        // After the time stamp, without the CR.
        log.push_back(line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2));
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "[CDLG] ******************* Log opened ***********");
    const auto logged = [&log](const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    const std::string scripts = (Base() / "Scripts").string();
    for (const std::string name : {"Fifo.lua", "Loop.lua"}) {
        EXPECT_TRUE(logged("[FILE] Not a regular file (a folder, FIFO, device, socket or a link that leads nowhere), "
                           "not opened: \"" + scripts + "/" + name + "\""))
            << name;
        EXPECT_TRUE(logged("[PKGS] Error loading package: \"" + name + "\"")) << name;
    }
    EXPECT_TRUE(logged("[PKGS] Unable to read \"liar.lua\": " + StatusToString(LS_SNAPSHOT_BAD_SIZE)));
    EXPECT_TRUE(logged("[PKGS] Error loading package: \"Liar.zip\""));
    EXPECT_TRUE(logged("[PKGS] Added package to list: \"Good.lua\" (\"Good (no version) by Anonymous!\")"));
    EXPECT_TRUE(logged("[LuaI]good plays"));
}

// A 48K snapshot (SNA) of a program that loops on the spot.
std::vector<uint8_t> LoopingSnapshot()
{
    constexpr size_t kHeader = 27;
    std::vector<uint8_t> sna(kHeader + 0xC000, 0);
    const auto poke = [&](uint16_t address, uint8_t value) { sna[kHeader + address - 0x4000] = value; };
    poke(0x8000, 0x18); // JR to itself
    poke(0x8001, 0xFE);
    poke(0xFEFE, 0x00); // the program counter waits on the stack
    poke(0xFEFF, 0x80);
    sna[23] = 0xFE; // SP
    sna[24] = 0xFE;
    sna[25] = 1; // IM 1
    return sna;
}

// The example packages of docs/SCRIPTING.md play as the guide says they do.
TEST_F(ScriptedSaverTest, TheScriptingGuidesExamplesPlay)
{
    SaveConfiguration(0, 5);
    for (const auto& example : std::filesystem::directory_iterator(LUMO_DOCS_EXAMPLES)) {
        std::filesystem::create_directories(Base() / "Scripts");
        std::filesystem::copy_file(example.path(), Base() / "Scripts" / example.path().filename());
    }
    const std::vector<uint8_t> snapshot = LoopingSnapshot();
    std::filesystem::create_directories(Base() / "Snapshots");
    std::ofstream(Base() / "Snapshots" / "loop.sna", std::ios::binary)
        .write(reinterpret_cast<const char*>(snapshot.data()), static_cast<std::streamsize>(snapshot.size()));
    RunUntilClickAt(11000);

    std::vector<std::string> added = LinesAfter("[PKGS] Added package to list: ");
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"\"Archive Tour.lua\" (\"Archive tour 1.0 by A package author\")",
                                               "\"Hello.lua\" (\"Hello 1.0 by A package author\")"}));
    const std::vector<std::string> played = LinesAfter("[LuaI]");
    const auto saw = [&](const std::string& start) {
        return std::any_of(played.begin(), played.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(saw("Archive tour: 1 files in ")) << ::testing::PrintToString(played);
    EXPECT_TRUE(saw("Archive tour: playing " + (Base() / "Snapshots" / "loop.sna").string() + " for the 1st time"))
        << ::testing::PrintToString(played);
    for (const char* line : {"Hello: round 1 shows text ", "Hello: round 3 shows text ", "Hello: text ",
                             "Hello: done after 3 seconds"}) {
        EXPECT_TRUE(saw(line)) << line << "\n" << ::testing::PrintToString(played);
    }
    EXPECT_FALSE(saw("Lua error")) << ::testing::PrintToString(played);
    EXPECT_TRUE(LinesAfter("[PKGS] Lua error").empty());
}

// A tape that no machine here loads answers its failure at once: the guide's Archive
// Tour shows it and picks again, where it would once have played its stripes for the
// whole turn.
TEST_F(ScriptedSaverTest, TheArchiveTourMovesOnFromATapeNoMachineLoads)
{
    LUMO_REQUIRE_SHARED(aceTape, "testdata/media/ace/test.tap");
    SaveConfiguration(0, 5);
    std::filesystem::create_directories(Base() / "Scripts");
    std::filesystem::copy_file(std::filesystem::path(LUMO_DOCS_EXAMPLES) / "Archive Tour.lua",
                               Base() / "Scripts" / "Archive Tour.lua");
    std::filesystem::create_directories(Base() / "Snapshots");
    const std::filesystem::path tape = Base() / "Snapshots" / "ace.tap";
    std::filesystem::copy_file(aceTape, tape);
    // Three picks a turn, two seconds apart.
    RunUntilClickAt(4500);

    const std::vector<std::string> played = LinesAfter("[LuaI]Archive tour: ");
    const std::string failed = tape.string() + ": Unsupported hardware";
    EXPECT_EQ(std::count(played.begin(), played.end(), failed), 3) << ::testing::PrintToString(played);
    EXPECT_EQ(LinesAfter("[TAPC] This appears to be a Jupiter ACE tape.").size(), 3U);
    EXPECT_EQ(LinesAfter("[CASS] The tape image contains").size(), 0U);
    EXPECT_TRUE(LinesAfter("[PKGS] Lua error").empty());
}

// A file with the program's tables and no settings yet, held by another program from
// before the start: the imported settings and the log lines wait for it. `release` says
// whether the script lets the other program go (it prints "release") while the saver runs.
class SaverWaitsForNothingTest : public ScriptedSaverTest {
protected:
    void RunWhileHeld(bool release)
    {
        {
            Database database;
            database.SetMode(Database::kModeFile);
            database.Open(platform::FromFsPath(DatabaseFile()));
        }
        WriteScript("A.lua", PackageScript("name = 'A'", "print('release') while true do lums.Log('playing') "
                                                         "lums.Sleep(0.25) end"));
        OtherProgramsWrite other(DatabaseFile(), "UPDATE log SET log_severity = 0;");
        ASSERT_TRUE(other.Held());
        RunUntilKeyAt(2000, false, [&other, release](const std::wstring& text) {
            if (release && text.find(L"release") != std::wstring::npos) other.Release();
        });
    }
    std::filesystem::path DatabaseFile() const { return Base() / "LumoScrive.sqlite"; }
    bool SettingsStored() const
    {
        Settings settings;
        settings.programKind = kScreensaverProgramKind;
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(DatabaseFile()));
        return ConfigStore(settings, &database.GetConnection()).LoadAll();
    }
    // The lines the test's logger saw, a line each.
    std::string LoggedText() const
    {
        std::string text;
        for (const std::string& line : m_log.Texts()) text += line + "\n";
        return text;
    }
    std::string StoredLog() const
    {
        Connection connection;
        connection.Open(DatabaseFile().string());
        std::string texts;
        if (auto select = connection.Prepare("SELECT log_text FROM log ORDER BY rowid")) {
            std::string text;
            while (select->Step() == SQLITE_ROW && select->GetColumns(0, text)) texts += text + "\n";
        }
        return texts;
    }
};

TEST_F(SaverWaitsForNothingTest, WhatWaitedIsWrittenWhenTheOtherProgramLetsGo)
{
    RunWhileHeld(true);
    EXPECT_TRUE(SettingsStored());
    const std::string stored = StoredLog();
    EXPECT_NE(stored.find("[CDLG] ******************* Log opened ***********"), std::string::npos) << stored;
    EXPECT_NE(stored.find("[SCRN] Peforming final cleanup"), std::string::npos) << stored;
    const std::string log = LoggedText();
    EXPECT_EQ(log.find("log lines of this run are not in the database"), std::string::npos) << log;
}

// Another program takes the file once the package picked, so the pick's selection cannot
// be saved: the end's count of it comes before the program's closing line.
TEST_F(SaverWaitsForNothingTest, TheEndsCountOfSelectionsNotSavedComesBeforeTheClosingLine)
{
    std::filesystem::create_directories(Base() / "Snapshots");
    std::ofstream(Base() / "Snapshots" / "game.sna", std::ios::binary) << 'x';
    SaveConfiguration(0, 120);
    WriteScript("A.lua", PackageScript("name = 'A'", "lums.BuildArchiveList() lums.SelectFileFromArchive() "
                                                     "print('picked') lums.Sleep(100)"));
    std::optional<OtherProgramsWrite> other;
    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
    config.commandLine = L"LumoScrive.scr /s";
    config.adapters[0].presentMilliseconds = kScriptedFrameMilliseconds;
    config.onDebugText = [&](const std::wstring& text) {
        if (text.find(L"picked") != std::wstring::npos) other.emplace(DatabaseFile(), "UPDATE log SET log_severity = 0;");
    };
    headless::HeadlessPlatform platform(config);
    platform.Desktop().Schedule(2000, {.kind = WindowMessageKind::KeyDown, .key = 'A'});
    EXPECT_EQ(RunScreensaver(platform), 0);
    ASSERT_TRUE(other && other->Held());
    other.reset();

    const std::vector<std::string> lines = m_log.Texts();
    const auto at = [&lines](const char* line) {
        return std::distance(lines.begin(), std::find(lines.begin(), lines.end(), line));
    };
    const auto unsaved = at("[QRB3] 1 selection of this run was not saved (another program held it)");
    const auto closing = at("[SCRN] LumoScrive closing normally with return code of 0");
    ASSERT_LT(closing, std::ssize(lines)) << LoggedText();
    EXPECT_LT(unsaved, closing) << LoggedText();
}

TEST_F(SaverWaitsForNothingTest, WhatCouldNotBeWrittenIsNamedInTheLogAtTheEnd)
{
    RunWhileHeld(false);
    EXPECT_FALSE(SettingsStored());
    EXPECT_EQ(LinesAfter("[CSBS] The settings of this run were not saved"),
              std::vector<std::string>{": another program held the database"});
    const std::string log = LoggedText();
    EXPECT_NE(log.find(" log lines of this run are not in the database (another program held it)"), std::string::npos)
        << log;
    EXPECT_TRUE(StoredLog().empty());
}

// What a package does once it picked, and whether the saver then has none to play.
struct AfterPicks {
    const char* name;
    const char* then;
    bool noPackageLeft;
};

void PrintTo(const AfterPicks& after, std::ostream* out) { *out << after.name; }

class HeldSelectionsWhileTheSaverIdlesTest : public ScriptedSaverTest,
                                             public ::testing::WithParamInterface<AfterPicks> {};

// A package, the only one, picks every file of the archive in three steps, faster than
// a save's period, then sleeps, or ends as one that loops, fails or is stuck in a call
// does: the saver then shows "No valid scripts available". Whatever it does, its
// selections are written as the saver goes on, at the saves' pace: all are in the file
// before the end, which would write only what its short time and the bucket allow.
TEST_P(HeldSelectionsWhileTheSaverIdlesTest, TheyAreWrittenBeforeTheEnd)
{
    constexpr int kFiles = 300;
    std::filesystem::create_directories(Base() / "Snapshots");
    for (int file = 0; file < kFiles; ++file) {
        std::ofstream(Base() / "Snapshots" / ("g" + std::to_string(file) + ".sna"), std::ios::binary) << 'x';
    }
    SaveConfiguration(0, 120);
    WriteScript("A.lua", PackageScript("name = 'A'", "lums.BuildArchiveList() local picked = 0\n"
                                                     "for step = 1, 3 do for i = 1, " + std::to_string(kFiles / 3) +
                                                         " do if lums.SelectFileFromArchive() then "
                                                         "picked = picked + 1 end end lums.Sleep(0.02) end\n"
                                                         "lums.Log('picked ' .. picked)\n" +
                                                         GetParam().then));
    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
    config.commandLine = L"LumoScrive.scr /s";
    config.adapters[0].presentMilliseconds = kScriptedFrameMilliseconds;
    config.onDebugText = [](const std::wstring& text) {
        if (text.rfind(L"stuck", 0) == 0) StayStuckUntilAbandoned();
    };
    headless::HeadlessPlatform platform(config);
    platform.Desktop().Schedule(2500, {.kind = WindowMessageKind::KeyDown, .key = 'A'});
    CLumoScrive application(platform, lumo::test::TestSeed());
    application.StartUp();
    application.RunMode();

    EXPECT_EQ(LinesAfter("[LuaI]picked "), std::vector<std::string>{std::to_string(kFiles)});
    EXPECT_EQ(application.IsErrorPending(), GetParam().noPackageLeft);
    // The end has not begun: what it would write is not written yet.
    EXPECT_EQ(application.GetDatabase().UnsavedSelections(), 0);
    Connection other;
    ASSERT_TRUE(other.Open((Base() / "LumoScrive.sqlite").string()));
    int saved = 0;
    EXPECT_TRUE(other.QueryInt("SELECT sum(arc_selections) FROM archive;", saved));
    EXPECT_EQ(saved, kFiles);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, HeldSelectionsWhileTheSaverIdlesTest,
    ::testing::Values(AfterPicks{"Sleeps", "while true do lums.Sleep(0.25) end", false},
                      AfterPicks{"LoopsUntilTheWatchdogStopsIt", "while true do end", true},
                      AfterPicks{"Fails", "error('failed')", true},
                      AfterPicks{"IsStuckInACallUntilAbandoned", "lums.DebugOut('stuck') lums.Sleep(100)", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailingDiskCase {
    const char* name;
    bool refusesToTheEnd; // else the disk takes writes again as the package plays on
};

void PrintTo(const FailingDiskCase& test, std::ostream* out) { *out << test.name; }

class SaverOnAFailingDiskTest : public SaverWaitsForNothingTest, public ::testing::WithParamInterface<FailingDiskCase> {
protected:
    size_t StoredLines(const std::string& text) const
    {
        const std::string stored = StoredLog();
        size_t count = 0;
        for (size_t at = stored.find(text); at != std::string::npos; at = stored.find(text, at + 1)) ++count;
        return count;
    }
};

// The disk refuses every write to the file for a second as the package plays (full, or
// its files held by another program): the table's lines wait, and come back after one
// that counts those dropped meanwhile, the end's lines and the closing line with them. A
// disk that still refuses at the end keeps the closing line from the table, and the end
// says how many lines the table lacks, in SQLite's words.
TEST_P(SaverOnAFailingDiskTest, TheTablesLinesComeBackOnceTheDiskTakesThem)
{
    {
        Database database;
        database.SetMode(Database::kModeFile);
        database.Open(platform::FromFsPath(DatabaseFile()));
    }
    WriteScript("A.lua", PackageScript("name = 'A'", "print('refuse') for i = 1, 4 do lums.Log('refused') "
                                                     "lums.Sleep(0.25) end print('take') while true do "
                                                     "lums.Log('playing') lums.Sleep(0.25) end"));
    FailingWrites& disk = FailingWrites::Fresh();
    {
        const FailingWrites::ScopedDefault everyFile(disk);
        headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
        config.commandLine = L"LumoScrive.scr /s";
        config.adapters[0].presentMilliseconds = kScriptedFrameMilliseconds;
        config.onDebugText = [&disk](const std::wstring& text) {
            if (text.find(L"refuse") != std::wstring::npos) disk.Fail(true);
            if (text.find(L"take") != std::wstring::npos) disk.Fail(GetParam().refusesToTheEnd);
        };
        headless::HeadlessPlatform platform(config);
        platform.Desktop().Schedule(8000, {.kind = WindowMessageKind::KeyDown, .key = 'A'});
        EXPECT_EQ(RunScreensaver(platform), 0);
    }
    disk.Fail(false);

    const std::string closing = "[SCRN] LumoScrive closing normally with return code of 0";
    const std::string logged = LoggedText();
    ASSERT_NE(logged.find(closing), std::string::npos) << logged;
    const std::string unwritten = " log lines of this run are not in the database (SQLite: disk I/O error)";
    EXPECT_EQ(logged.find(unwritten) != std::string::npos, GetParam().refusesToTheEnd) << logged;
    EXPECT_EQ(StoredLines(closing), GetParam().refusesToTheEnd ? 0u : 1u) << StoredLog();
    EXPECT_EQ(StoredLines(" log lines were dropped while the database could not be written (SQLite: disk I/O error)"),
              GetParam().refusesToTheEnd ? 0u : 1u)
        << StoredLog();
    EXPECT_EQ(StoredLines("[LuaI]playing") != 0, !GetParam().refusesToTheEnd) << StoredLog();
}

INSTANTIATE_TEST_SUITE_P(Disks, SaverOnAFailingDiskTest,
                         ::testing::Values(FailingDiskCase{"TakingWritesAgain", false},
                                           FailingDiskCase{"RefusingToTheEnd", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumo::test
