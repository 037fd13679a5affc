#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SaverLuaTestSupport.h"
#include "SaverTestSupport.h"
#include "database/ArchiveScanWatch.h"
#include "database/ArchiveStatements.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/Transaction.h"
#include "ScriptTestSupport.h"
#include "foundation/FsPath.h"
#include "foundation/LSError.h"
#include "foundation/Settings.h"
#include "foundation/Zip.h"
#include "foundation/ZipFixture.h"
#include "host/LuaInterface.h"
#include "emulation/Machine.h"
#include "host/MachineHost.h"
#include "platform/headless/PretendThreadCpu.h"
#include "saver/LumoScrive.h"
#include "saver/PackageManager.h"
#include "saver/SaverLuaFamilies.h"
#include "saver/SaverLuaInterface.h"
#include "saver/TextOverlay.h"
#include "support/AllocationCounter.h"
#include "support/SqliteUtilsTransform.h"
#include "support/StatementCost.h"
#include "support/TestNames.h"
#include "support/TestSeed.h"

namespace lumo::test {
namespace {

using namespace std::string_literals;

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The saver's functions in a script's state, with the application they reach: full
// screen (a file database in a base folder of the test's own) unless a test starts a
// preview.
class SaverLuaFunctionsTest : public SaverWithRomsTest {
protected:
    void TearDown() override
    {
        m_application.reset();
        m_platform.reset();
        SaverWithRomsTest::TearDown();
    }

    CLumoScrive& Start(const std::wstring& arguments = L"/s")
    {
        m_platform = std::make_unique<headless::HeadlessPlatform>(OneMonitor(arguments));
        m_application = std::make_unique<CLumoScrive>(*m_platform, lumo::test::TestSeed());
        m_application->StartUp();
        return *m_application;
    }

    // A file in a folder below the base folder; returns its path.
    std::filesystem::path WriteFile(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path path = Base() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Lua source text of `text` as a long string.
    static std::string LuaText(const std::string& text) { return "[==[" + text + "]==]"; }

    // An archive of `rows` + 1 files, built, whose names another tool then makes longer
    // than the program reads, all but one; returns a call that meets every long row.
    std::string LayOutLongRows(int rows)
    {
        for (int file = 0; file <= rows; ++file) {
            WriteFile("Snapshots/g" + std::to_string(10 + file) + ".sna", std::string(49179, '\0'));
        }
        EXPECT_EQ(m_script.Show("lums.BuildArchiveList()"), std::to_string(rows + 1) + ".0");
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(platform::ToFsPath(m_application->GetDatabase().Path()).string().c_str(), &other),
                  SQLITE_OK);
        sqlite3_busy_timeout(other, 5000);
        const std::string makeLong = "UPDATE archive SET arc_name=hex(zeroblob(" +
                                     std::to_string(Database::kLongestValue / 2) +
                                     ")) || arc_id WHERE arc_name NOT LIKE '%g10.sna';";
        EXPECT_EQ(sqlite3_exec(other, makeLong.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        sqlite3_close(other);
        return "lums.FindFileInArchive('none such')";
    }

    std::vector<std::string> TextsOnScreen() const
    {
        std::vector<std::string> texts;
        for (const auto& message : m_application->GetTextOverlay().Messages()) {
            texts.push_back(std::string(message->text.begin(), message->text.end()));
        }
        return texts;
    }

    std::unique_ptr<headless::HeadlessPlatform> m_platform;
    std::unique_ptr<CLumoScrive> m_application;
    SaverScriptState m_script;
};

// ---- The module -----------------------------------------------------------------------

TEST_F(SaverLuaFunctionsTest, ModuleHoldsTheFunctionsAndTheErrorNames)
{
    const char* names[] = {
        "GetArchiveFolder", "BuildArchiveList",   "SelectFileFromArchive", "FindFileInArchive", "Text",
        "IsTextActive",     "ClearAllText",       "SetBackgroundColour",   "NextScript",        "GetTimer",
        "Sleep",            "Log",                "Random",                "DebugOut",          "ErrorText",
        "IsDebugBuild",     "GetSnapshotsFolder", "GetNumberSuffix",       "LoadSnapshot",      "GetSnapshotCreator",
        "IsPlayingSnapshot", "GetSnapshotProgress", "GetSnapshotPart",     "GetSnapshotCompleted",
    };
    for (const char* name : names) EXPECT_EQ(m_script.Show(std::string("type(lums.") + name + ")"), "function") << name;
    EXPECT_EQ(m_script.Show("(function() local n = 0 for _ in pairs(lums) do n = n + 1 end return n end)()"), "25");
    EXPECT_EQ(m_script.Show("package.loaded"), "error: [string \"(buffer)\"]:1: attempt to index a nil value "
                                               "(global 'package')");

    // Names as the scripts have always spelled them, blanks included; the last code has
    // none.
    EXPECT_EQ(m_script.Show("lums.Error.None"), "0");
    EXPECT_EQ(m_script.Show("lums.Error['Not a file']"), "1");
    EXPECT_EQ(m_script.Show("lums.Error.CouldNotOpenFile"), "5");
    EXPECT_EQ(m_script.Show("lums.Error['In Use']"), "20");
    EXPECT_EQ(m_script.Show("lums.Error['Requires peripheral']"), "28");
    EXPECT_EQ(m_script.Show("lums.Error['Post-assembler error']"), "36");
    EXPECT_EQ(m_script.Show("(function() local n = 0 for _ in pairs(lums.Error) do n = n + 1 end return n end)()"),
              "37");
}

// ---- Numbers and texts ------------------------------------------------------------------

struct ShownCase {
    std::string expression;
    std::string shown; // "error: ..." ends with the error text
};

void ExpectShown(SaverScriptState& script, const ShownCase& c)
{
    SCOPED_TRACE(c.expression);
    const std::string shown = script.Show(c.expression);
    if (c.shown.starts_with("error: ")) {
        EXPECT_THAT(shown, StartsWith("error: "));
        EXPECT_THAT(shown, EndsWith(c.shown.substr(7)));
    } else {
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(SaverLuaFunctionsTest, RandomFollowsTheOldMathRandomAndAlwaysGivesFloats)
{
    Start();
    const ShownCase cases[] = {
        {"lums.Random(1)", "1.0"},
        {"lums.Random(3, 3)", "3.0"},
        {"lums.Random('2', '2')", "2.0"},
        {"lums.Random(-7, -7)", "-7.0"},
        {"lums.Random(5, 4)", "error: bad argument #2 to 'Random' (interval is empty)"},
        {"lums.Random(0)", "error: bad argument #1 to 'Random' (interval is empty)"},
        {"lums.Random(1.5)", "error: bad argument #1 to 'Random' (number has no integer representation)"},
        {"lums.Random(1, 2, 3)", "error: wrong number of arguments"},
        {"math.type(lums.Random(6))", "float"},
    };
    for (const ShownCase& c : cases) ExpectShown(m_script, c);

    // Draws stay in their range and cover it; the widest range spans 2^32 values, which
    // 32-bit arithmetic would wrap to an empty span that only ever gives its lower end.
    const std::string draws = "local low, high, wide = 7, 0, false "
                              "for i = 1, 200 do "
                              "  local r = lums.Random() assert(r >= 0 and r < 1) "
                              "  local d = lums.Random(6) assert(d >= 1 and d <= 6 and d == math.floor(d)) "
                              "  low, high = math.min(low, d), math.max(high, d) "
                              "  local w = lums.Random(-2147483648, 2147483647) "
                              "  assert(w >= -2147483648 and w <= 2147483647) "
                              "  wide = wide or w > 0 "
                              "end "
                              "shown = low .. ' ' .. high .. ' ' .. tostring(wide)";
    ASSERT_EQ(m_script.Run(draws), LUA_OK) << m_script.LastError();
    EXPECT_EQ(m_script.Global("shown"), "1.0 6.0 true");
}

TEST_F(SaverLuaFunctionsTest, NumberSuffixesAndErrorTexts)
{
    const ShownCase cases[] = {
        {"lums.GetNumberSuffix(1)", "st"},
        {"lums.GetNumberSuffix(21)", "st"},
        {"lums.GetNumberSuffix(101)", "st"},
        {"lums.GetNumberSuffix(11)", "th"},
        {"lums.GetNumberSuffix(12)", "th"},
        {"lums.GetNumberSuffix(13)", "th"},
        {"lums.GetNumberSuffix(111)", "th"},
        {"lums.GetNumberSuffix(112)", "th"},
        {"lums.GetNumberSuffix(22)", "nd"},
        {"lums.GetNumberSuffix(23)", "rd"},
        {"lums.GetNumberSuffix(0)", "th"},
        {"lums.GetNumberSuffix(-1)", "th"},
        {"lums.GetNumberSuffix('3')", "rd"},
        {"lums.GetNumberSuffix('third')", "error: bad argument #1 to 'GetNumberSuffix' (number expected, got string)"},
        {"lums.ErrorText(0)", "No error"},
        {"lums.ErrorText(28)", "Requires otehr peripheral"},
        {"lums.ErrorText(33)", "Read-only"},
        {"lums.ErrorText(35)", "nil"},
        {"lums.ErrorText(38)", "ErrorText: Error number out of range (>= LS_TOTAL)"},
        {"lums.ErrorText(-1)", "ErrorText: Error number out of range (>= LS_TOTAL)"},
        {"lums.ErrorText()", "error: bad argument #1 to 'ErrorText' (number expected, got no value)"},
        {"lums.IsDebugBuild()", "false"},
    };
    for (const ShownCase& c : cases) ExpectShown(m_script, c);
}

// ---- Texts and the background ---------------------------------------------------------

TEST_F(SaverLuaFunctionsTest, TextColoursByNumberHexOrName)
{
    struct Case {
        const char* colour; // Lua source of the fifth argument
        uint32_t argb;
    };
    const Case cases[] = {
        {"nil", 0xFFFFFF00},        {"'RED'", 0xFFFF0000},     {"'Cyan'", 0xFF49DDFF},
        {"'#ff8000'", 0xFFFF8000},  {"'#FFF'", 0xFF000FFF},    {"'#'", 0xFF000000},
        {"'#12zz'", 0xFF000012},    {"'#1234567'", 0xFFFFFF00}, {"0x123456", 0xFF123456},
        {"0x80123456", 0xFF123456}, {"'16711680'", 0xFFFF0000}, {"{}", 0xFFFFFF00},
        {"true", 0xFFFFFF00},       {"-1.9", 0xFFFFFFFF},      {"1e300", 0xFF000000},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        ASSERT_EQ(m_script.Run(std::string("lums.Text(10, 20, 'hi', 2.5, ") + c.colour + ")"), LUA_OK)
            << m_script.LastError();
        const TextMessage& message = *m_application->GetTextOverlay().Messages().back();
        EXPECT_EQ(message.colour, c.argb);
    }
}

TEST_F(SaverLuaFunctionsTest, TextAddsATimedMessageAndReturnsItsId)
{
    Start();
    EXPECT_EQ(m_script.Show("lums.Text(10, 20, 'hi')"), "1.0");
    EXPECT_EQ(m_script.Show("lums.Text('30.5', 40, 12.5, 'x')"), "2.0");
    const auto& messages = m_application->GetTextOverlay().Messages();
    ASSERT_EQ(messages.size(), 2u);
    const TextMessage& first = *messages.front();
    EXPECT_EQ(first.text, L"hi");
    EXPECT_EQ(first.x, 10.0f);
    EXPECT_EQ(first.y, 20.0f);
    EXPECT_EQ(first.duration, 0.0f);
    EXPECT_EQ(first.colour, 0xFFFFFF00u);
    const TextMessage& second = *messages.back();
    EXPECT_EQ(second.text, L"12.5");
    EXPECT_EQ(second.x, 30.5f);
    EXPECT_EQ(second.duration, 0.0f);

    // Bytes that are not UTF-8 become replacement characters and characters beyond 16
    // bits surrogate pairs: neither fails the script.
    EXPECT_EQ(m_script.Show("lums.Text(1, 2, 'a\\255b\\u{1F600}c')"), "3.0");
    EXPECT_EQ(messages.back()->text, (std::wstring{L'a', 0xFFFD, L'b', 0xD83D, 0xDE00, L'c'}));
    m_application->GetTextOverlay().Clear();

    const std::string usage = "error: Text syntax error. Should be: Text(x, y, msg [,time to display [,colour]] )";
    const ShownCase errors[] = {
        {"lums.Text('left', 20, 'hi')", usage},
        {"lums.Text(10, nil, 'hi')", usage},
        {"lums.Text(10, 20)", usage},
        {"lums.Text(10, 20, {})", usage},
        {"lums.Text(10, 20, 'hi', 1, 'pink')", "error: Text error: unrecognised colour"},
    };
    for (const ShownCase& c : errors) ExpectShown(m_script, c);
    EXPECT_TRUE(messages.empty());
}

// A script's texts cannot hold the saver: each is cut to what a screen shows, a script
// holds a bounded number (a new one replaces its oldest), and they go when it ends while
// the saver's own messages stay.
TEST_F(SaverLuaFunctionsTest, ScriptTextsAreBoundedAndGoWithTheScript)
{
    CLumoScrive& application = Start();
    const auto& messages = application.GetTextOverlay().Messages();
    ASSERT_EQ(m_script.Run("lums.Text(0, 0, string.rep('W', 8 << 20), 100)"), LUA_OK) << m_script.LastError();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front()->text, std::wstring(TextOverlay::kMaxScriptTextBytes, L'W'));

    application.GetTextOverlay().Add(1, 2, "saver's own", 100, 0xFFFF0000);
    ASSERT_EQ(m_script.Run("for i = 1, 300 do last = lums.Text(0, 0, 'n' .. i, 100) end"), LUA_OK);
    ASSERT_EQ(messages.size(), TextOverlay::kMaxScriptTexts + 1);
    EXPECT_EQ(messages.front()->text, L"saver's own");
    EXPECT_EQ((*std::next(messages.begin()))->text, L"n45");
    EXPECT_EQ(messages.back()->text, L"n300");
    EXPECT_EQ(m_script.Show("lums.IsTextActive(last)"), "true");

    application.GetTextOverlay().ClearScriptTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front()->text, L"saver's own");
}

TEST_F(SaverLuaFunctionsTest, TextShowsNothingInAPreview)
{
    Start(L"/p 4242");
    ASSERT_EQ(m_application->GetMode(), SaverMode::Preview);
    // Not even checked: a preview takes any arguments.
    EXPECT_EQ(m_script.Show("lums.Text(10, 20, 'hi')"), "0.0");
    EXPECT_EQ(m_script.Show("lums.Text()"), "0.0");
    EXPECT_TRUE(m_application->GetTextOverlay().Messages().empty());
}

TEST_F(SaverLuaFunctionsTest, IsTextActiveUntilTheMessageIsGone)
{
    Start();
    ASSERT_EQ(m_script.Run("first = lums.Text(1, 1, 'a', 5) second = lums.Text(1, 2, 'b', 5)"), LUA_OK);
    const ShownCase cases[] = {
        {"lums.IsTextActive(first)", "true"},
        {"lums.IsTextActive(tostring(second))", "true"},
        {"lums.IsTextActive(second + 0.75)", "true"},
        {"lums.IsTextActive(3)", "false"},
        {"lums.IsTextActive(-1)", "false"},
        {"lums.IsTextActive()", "false"},
        {"lums.IsTextActive('first')", "error: IsTextActive syntax error. Should be: IsTextActive([message id])"},
    };
    for (const ShownCase& c : cases) ExpectShown(m_script, c);

    ASSERT_EQ(m_script.Run("lums.ClearAllText() third = lums.Text(1, 3, 'c', 5)"), LUA_OK);
    EXPECT_EQ(m_script.Show("lums.IsTextActive(first)"), "false");
    EXPECT_EQ(m_script.Show("lums.IsTextActive(second)"), "false");
    // Ids are not reused after a clear.
    EXPECT_EQ(m_script.Global("third"), "3.0");
    EXPECT_EQ(m_script.Show("lums.IsTextActive(third)"), "true");
}

TEST_F(SaverLuaFunctionsTest, BackgroundColourTakesTheLowBitsOfEachComponent)
{
    struct Case {
        const char* arguments;
        uint32_t colour;
    };
    const Case cases[] = {
        {"255, 0, 0", 0x00FF0000},
        {"0, 255, 0", 0x0000FF00},
        {"256, 1.9, '3'", 0x00000103},
        {"-1, 0x1FF, 0x12345678", 0x00FFFF78},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_EQ(m_script.Run(std::string("lums.SetBackgroundColour(") + c.arguments + ")"), LUA_OK)
            << m_script.LastError();
        EXPECT_EQ(m_application->GetBackgroundColour(), c.colour);
    }
    const char* usage = "error: SetBackgroundColour syntax error. Should be: SetBackGroundColour(r, g, b)";
    const ShownCase errors[] = {
        {"lums.SetBackgroundColour('red', 0, 0)", usage},
        {"lums.SetBackgroundColour(1, 2)", usage},
    };
    for (const ShownCase& c : errors) ExpectShown(m_script, c);
    EXPECT_EQ(m_application->GetBackgroundColour(), 0x00FFFF78u);
}

// ---- Timing, the log and the debugging output -------------------------------------------

TEST_F(SaverLuaFunctionsTest, SleepYieldsOnlyInsideTheCoroutine)
{
    Start();
    EXPECT_EQ(m_script.Run("lums.Sleep(2) after = true"), LUA_YIELD);
    EXPECT_EQ(m_script.Global("after"), "");
    EXPECT_EQ(m_script.Lua().Resume(), LUA_OK);
    EXPECT_EQ(m_script.Global("after"), "true");

    const std::string topLevel = "lums.Sleep(1)";
    EXPECT_EQ(m_script.Lua().RunBuffer(topLevel.data(), topLevel.size()), LUA_ERRRUN);
    EXPECT_THAT(m_script.LastError(), HasSubstr("attempt to yield from outside a coroutine"));
}

TEST_F(SaverLuaFunctionsTest, LogWritesOneLineWhateverTheScriptSends)
{
    Start();
    m_log.Clear();
    ASSERT_EQ(m_script.Run("lums.Log('Level 3 reached') lums.Log(42) "
                           "lums.Log('done\\n[PKGS] Script loaded OK: \"fake.lua\"\\r\\0!')"),
              LUA_OK)
        << m_script.LastError();
    EXPECT_THAT(m_log.Texts(), ::testing::ElementsAre("[LuaI]Level 3 reached", "[LuaI]42",
                                                      "[LuaI]done?[PKGS] Script loaded OK: \"fake.lua\"?" "?!"));
    ExpectShown(m_script, {"lums.Log({})", "error: bad argument #1 to 'Log' (string expected, got table)"});
}

// A flood of log lines reaches the log cut short and only so many a second; the first
// line dropped is noted once.
TEST_F(SaverLuaFunctionsTest, LogLinesAreCutAndLimitedPerSecond)
{
    Start();
    m_log.Clear();
    ASSERT_EQ(m_script.Run("for i = 1, 100 do lums.Log(string.rep('L', 1 << 20)) end"), LUA_OK);
    std::vector<std::string> expected(SaverLuaInterface::kMaxLogLinesPerSecond,
                                      "[LuaI]" + std::string(SaverLuaInterface::kMaxLogLineBytes, 'L'));
    expected.push_back("[LuaI]Script log lines dropped: more than 20 a second");
    EXPECT_EQ(m_log.Texts(), expected);
}

// The debugging output (standard error on Linux) is cut and limited the same way, from
// the same budget as the log.
TEST_F(SaverLuaFunctionsTest, DebugOutLinesShareTheLogsLimit)
{
    Start();
    m_platform->Journal().clear();
    m_log.Clear();
    ASSERT_EQ(m_script.Run("lums.Log('first') for i = 1, 100 do lums.DebugOut(string.rep('D', 1 << 20)) end"),
              LUA_OK);
    const std::vector<std::string> expected(SaverLuaInterface::kMaxLogLinesPerSecond - 1,
                                            "DebugText " + std::string(SaverLuaInterface::kMaxLogLineBytes, 'D') + "\n");
    EXPECT_EQ(m_platform->Journal(), expected);
    EXPECT_THAT(m_log.Texts(), ::testing::ElementsAre("[LuaI]first", "[LuaI]Script log lines dropped: more than 20 a second"));
}

TEST_F(SaverLuaFunctionsTest, DebugOutWritesALineToTheDebuggingOutput)
{
    Start();
    m_platform->Journal().clear();
    ASSERT_EQ(m_script.Run("lums.DebugOut('frame 7') lums.DebugOut(8)"), LUA_OK) << m_script.LastError();
    EXPECT_THAT(m_platform->Journal(), ::testing::ElementsAre("DebugText frame 7\n", "DebugText 8\n"));
    ExpectShown(m_script, {"lums.DebugOut()", "error: bad argument #1 to 'DebugOut' (string expected, got no value)"});
}

// The sandbox has no print of its own: a script's print is a line of the debugging
// output, cut and from the log's budget as DebugOut's. Its arguments are converted
// before the line is written, so a __tostring may call the saver's functions itself.
// warn is Lua's with warnings off.
TEST_F(SaverLuaFunctionsTest, PrintWritesTheDebuggingOutputWithinTheLogsLimit)
{
    Start();
    m_platform->Journal().clear();
    m_log.Clear();
    ASSERT_EQ(m_script.Run("print('frame', 7, nil, true, 2.5) print() "
                           "print(setmetatable({}, {__tostring = function() lums.Log('converting') return 'shown' end}), "
                           "'x') warn('@on') warn('not written') warned = true"),
              LUA_OK)
        << m_script.LastError();
    EXPECT_EQ(m_script.Global("warned"), "true");
    ASSERT_EQ(m_script.Run("for i = 1, 100 do print(string.rep('P', 1 << 20), 'x') end"), LUA_OK);
    std::vector<std::string> expected = {"DebugText frame\t7\tnil\ttrue\t2.5\n", "DebugText \n",
                                         "DebugText shown\tx\n"};
    // The log line the __tostring wrote took one of the second's lines.
    expected.resize(SaverLuaInterface::kMaxLogLinesPerSecond - 1,
                    "DebugText " + std::string(SaverLuaInterface::kMaxLogLineBytes, 'P') + "\n");
    EXPECT_EQ(m_platform->Journal(), expected);
    EXPECT_THAT(m_log.Texts(),
                ::testing::ElementsAre("[LuaI]converting", "[LuaI]Script log lines dropped: more than 20 a second"));
}

// Once the saver has abandoned a script, its calls fail before they touch anything, so
// no line reaches the log or the debugging output: print's line as much as the `lums`
// functions', also when the abandonment came while print converted its arguments (a
// step that outlived its deadline there). Code that runs on stops at its first
// allocation, which here comes before its first instruction.
TEST_F(SaverLuaFunctionsTest, AnAbandonedScriptWritesNoLine)
{
    Start();
    lua_register(m_script.Lua().State(), "abandon", [](lua_State* state) {
        LuaState::Owner(state).Abandon();
        return 0;
    });
    m_platform->Journal().clear();
    m_log.Clear();
    const std::pair<const char*, const char*> calls[] = {
        {"print(setmetatable({}, {__tostring = function() abandon() return 'x' end}))", "Script abandoned"},
        {"print('x')", "Script not responding"},
        {"lums.Log('x')", "Script not responding"},
        {"lums.DebugOut('x')", "Script not responding"},
    };
    for (const auto& [call, error] : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(m_script.Run(call), LUA_ERRRUN);
        EXPECT_THAT(m_script.LastError(), EndsWith(error));
    }
    EXPECT_TRUE(m_platform->Journal().empty());
    EXPECT_TRUE(m_log.Texts().empty());
}

TEST_F(SaverLuaFunctionsTest, TimerCountsSecondsOfTheSteadyClock)
{
    ASSERT_EQ(m_script.Run("before = lums.GetTimer()"), LUA_OK);
    const double before = std::stod(m_script.Global("before"));
    m_fakes.Clock().AdvanceSteadyNanoseconds(1'500'000'000);
    ASSERT_EQ(m_script.Run("after = lums.GetTimer()"), LUA_OK);
    EXPECT_NEAR(std::stod(m_script.Global("after")) - before, 1.5, 0.01);
}

// ---- The snapshot archive ---------------------------------------------------------------

TEST_F(SaverLuaFunctionsTest, ArchiveFunctionsPickFilesAndShowTheStatusLineOnce)
{
    WriteFile("Archive/alpha.sna", std::string(49179, '\0'));
    WriteFile("Archive/beta.z80", std::string(100, '\0'));
    Start();
    const std::filesystem::path archive = Base() / "Archive";
    GetSettings().ArchiveFolder = platform::FromFsPath(archive);
    EXPECT_EQ(m_script.Show("lums.GetArchiveFolder()"), archive.string());
    EXPECT_TRUE(TextsOnScreen().empty()) << "the folder's name does not prepare the archive";

    EXPECT_EQ(m_script.Show("lums.BuildArchiveList()"), "2.0");
    ASSERT_EQ(TextsOnScreen(), std::vector<std::string>{"[Quorbit restored: 2 files, 2 added, 0 removed]"});
    const TextMessage& status = *m_application->GetTextOverlay().Messages().front();
    EXPECT_EQ(status.x, 10.0f);
    EXPECT_EQ(status.y, 45.0f);
    EXPECT_EQ(status.duration, 5.0f);
    EXPECT_EQ(status.colour, 0xFFFFFF00u);

    ASSERT_EQ(m_script.Run("name, count = lums.SelectFileFromArchive() kind = math.type(count)"), LUA_OK)
        << m_script.LastError();
    EXPECT_THAT(m_script.Global("name"), ::testing::AnyOf(EndsWith("alpha.sna"), EndsWith("beta.z80")));
    EXPECT_EQ(m_script.Global("kind"), "integer");
    const ShownCase cases[] = {
        {"select(2, lums.SelectFileFromArchive('next'))", "1"},
        {"(lums.SelectFileFromArchive(0))", (archive / "alpha.sna").string()},
        {"(lums.SelectFileFromArchive(1.9))", (archive / "beta.z80").string()},
        {"select('#', lums.SelectFileFromArchive(2))", "2"},
        {"lums.SelectFileFromArchive(2)", "nil"},
        {"lums.SelectFileFromArchive(-1)", "error: SelectFileFromArchive: invalid file number (-ve)"},
        {"(lums.FindFileInArchive('beta'))", (archive / "beta.z80").string()},
        {"math.type(select(2, lums.FindFileInArchive('alpha')))", "integer"},
        {"select('#', lums.FindFileInArchive('gamma'))", "2"},
        {"lums.FindFileInArchive('gamma')", "nil"},
        {"lums.FindFileInArchive({})", "error: bad argument #1 to 'FindFileInArchive' (string expected, got table)"},
    };
    for (const ShownCase& c : cases) ExpectShown(m_script, c);
    EXPECT_EQ(TextsOnScreen().size(), 1u) << "one status line a run";
    EXPECT_FALSE(m_application->IsErrorPending());

    // The run's four picks are in the file once the saver ended, written with its last
    // writes whenever the last was made.
    const std::filesystem::path file = platform::ToFsPath(m_application->GetDatabase().Path());
    m_application.reset();
    Connection other;
    ASSERT_TRUE(other.Open(file.string()));
    int selections = 0;
    other.QueryInt("SELECT sum(arc_selections) FROM archive;", selections);
    EXPECT_EQ(selections, 4);
}

// The archive folder names the Snapshots folder again, spelled with "//" and a trailing
// separator: each file counts once and has one position. A file number past the end
// names no file however large, NaN none, and a negative one is refused however large:
// none of them counts a selection.
TEST_F(SaverLuaFunctionsTest, FileNumbersNameOnlyTheFilesTheArchiveHolds)
{
    WriteFile("Snapshots/alpha.sna", std::string(49179, '\0'));
    WriteFile("Snapshots/beta.z80", std::string(100, '\0'));
    WriteFile("Snapshots/sub/gamma.sna", std::string(49179, '\0'));
    Start();
    GetSettings().IncludeDefaultArchive = true;
    GetSettings().ArchiveFolder = platform::FromFsPath(Base()) + L"//Snapshots/";
    EXPECT_EQ(m_script.Show("lums.BuildArchiveList()"), "3.0");
    EXPECT_EQ(TextsOnScreen(), std::vector<std::string>{"[Quorbit restored: 3 files, 3 added, 0 removed]"});

    const std::string negative = "error: SelectFileFromArchive: invalid file number (-ve)";
    const ShownCase cases[] = {
        {"lums.SelectFileFromArchive(3)", "nil"},
        {"lums.SelectFileFromArchive('3')", "nil"},
        {"lums.SelectFileFromArchive(0/0)", "nil"},
        {"lums.SelectFileFromArchive(math.huge)", "nil"},
        {"lums.SelectFileFromArchive(1e308)", "nil"},
        {"lums.SelectFileFromArchive(2^63)", "nil"},
        {"lums.SelectFileFromArchive(math.maxinteger)", "nil"},
        {"lums.SelectFileFromArchive(-1)", negative},
        {"lums.SelectFileFromArchive(-1.5)", negative},
        {"lums.SelectFileFromArchive(-math.huge)", negative},
        {"lums.SelectFileFromArchive(-1e308)", negative},
        {"lums.SelectFileFromArchive(-2^63)", negative},
        {"lums.SelectFileFromArchive(math.mininteger)", negative},
    };
    for (const ShownCase& c : cases) ExpectShown(m_script, c);
    // Each file's first selection is the one taken here.
    EXPECT_EQ(m_script.Show("(function() local n = {} for i = 0, 2 do n[#n + 1] = "
                            "select(2, lums.SelectFileFromArchive(i + 0.5)) end return table.concat(n, ',') end)()"),
              "1,1,1");
    EXPECT_THAT(m_script.Show("(lums.SelectFileFromArchive(-0.5))"), StartsWith(Base().string() + "/Snapshots/"))
        << "cut toward zero, -0.5 is the first position";
}

// Each statement on the settings file costs the thread a millisecond of its processor
// time here (StatementCost), its commit too: a loop of picks, of picks by position or of
// searches ends as any loop does, with "Script not responding", in the call whose time
// spent the step's allowance. The saves of the picks' marks are the program's work
// (below): the marks' clock stands still after the first, so that none falls in a loop.
TEST_F(SaverLuaFunctionsTest, ALoopOfArchiveCallsEndsItsStepWithinTheAllowance)
{
    WriteFile("Snapshots/alpha.sna", std::string(49179, '\0'));
    WriteFile("Snapshots/beta.z80", std::string(100, '\0'));
    Database& database = Start().GetDatabase();
    database.SetMarkClock([] { return int64_t{0}; });
    ASSERT_EQ(m_script.Show("lums.BuildArchiveList()"), "2.0");
    // The second pick writes the first's mark.
    ASSERT_EQ(m_script.Run("lums.SelectFileFromArchive() lums.SelectFileFromArchive()"), LUA_OK);
    ASSERT_EQ(database.HeldMarkCount(), 1u);
    constexpr int64_t kStatementCost = 1'000'000;
    struct Case {
        const char* name;
        const char* call;
    };
    const Case cases[] = {
        {"picks", "lums.SelectFileFromArchive()"},
        {"picks by position", "lums.SelectFileFromArchive(1)"},
        {"searches by an extension no file has", "lums.FindFileInArchive('ext:qqq')"},
        {"searches of a name", "lums.FindFileInArchive('beta')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LuaState& lua = m_script.Lua();
        const int64_t before = lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds());
        const StatementCost cost(database.GetConnection().Handle(), kStatementCost);
        EXPECT_EQ(m_script.Run("calls = 0 while true do " + std::string(c.call) + " calls = calls + 1 end"),
                  LUA_ERRRUN);
        EXPECT_THAT(m_script.LastError(), EndsWith("Script not responding"));
        const int64_t spent = lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds()) - before;
        EXPECT_EQ(spent, cost.Statements() * kStatementCost) << "the statements are the script's work";
        // The calls counted, and the one the watchdog stopped.
        const int64_t calls = std::stoll(m_script.Global("calls")) + 1;
        const int64_t perCall = spent / calls;
        EXPECT_GE(perCall, kStatementCost);
        EXPECT_GE(spent, LuaState::kSandboxWatchdogNanoseconds);
        EXPECT_LT(spent - perCall, LuaState::kSandboxWatchdogNanoseconds);
    }
}

// While it lives, each statement of `handle` that makes an index costs the thread that
// runs it `nanoseconds` of its processor time.
class IndexCost {
public:
    IndexCost(sqlite3* handle, int64_t nanoseconds) : m_handle(handle), m_nanoseconds(nanoseconds)
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &IndexCost::Traced, this);
    }
    ~IndexCost() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    IndexCost(const IndexCost&) = delete;
    IndexCost& operator=(const IndexCost&) = delete;

    int Made() const { return m_made; }

private:
    static int Traced(unsigned, void* context, void* statement, void*)
    {
        auto& cost = *static_cast<IndexCost*>(context);
        const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql.starts_with("CREATE ") && sql.find(" INDEX ") != std::string::npos) {
            ++cost.m_made;
            platform::headless::PretendThreadCpu::Spend(cost.m_nanoseconds);
        }
        return 0;
    }

    sqlite3* m_handle;
    int64_t m_nanoseconds;
    int m_made = 0;
};

// Another program rebuilds the archive as sqlite-utils transform does, which takes its
// key and the order's index with it. The pick that meets the change reads the rows by
// their numbers; the next call makes the indexes again as the program's work, as the
// build is, which the script is not charged for: here each index takes two seconds of
// the thread's processor time.
TEST_F(SaverLuaFunctionsTest, TheArchivesIndexesTakenByARebuildAreMadeAgainAsTheProgramsWork)
{
    WriteFile("Snapshots/alpha.sna", std::string(49179, '\0'));
    WriteFile("Snapshots/beta.z80", std::string(100, '\0'));
    Database& database = Start().GetDatabase();
    ASSERT_EQ(m_script.Show("lums.BuildArchiveList()"), "2.0");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(platform::ToFsPath(database.Path()).string().c_str(), &other), SQLITE_OK);
    const std::string rebuild = "BEGIN; " + SqliteUtilsTransformSql("archive") + " COMMIT;";
    EXPECT_EQ(sqlite3_exec(other, rebuild.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    sqlite3_close(other);
    const std::string snapshots = (Base() / "Snapshots").string();
    EXPECT_THAT(m_script.Show("lums.SelectFileFromArchive()"), StartsWith(snapshots));
    EXPECT_TRUE(database.ArchiveMendDue());

    LuaState& lua = m_script.Lua();
    const int64_t before = lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds());
    {
        const IndexCost cost(database.GetConnection().Handle(), 2'000'000'000);
        EXPECT_THAT(m_script.Show("lums.SelectFileFromArchive()"), StartsWith(snapshots));
        EXPECT_EQ(cost.Made(), 2);
    }
    const int64_t spent = lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds()) - before;
    EXPECT_LT(spent, LuaState::kSandboxWatchdogNanoseconds);
    EXPECT_FALSE(database.ArchiveMendDue());
    EXPECT_EQ(m_script.Show("lums.BuildArchiveList()"), "2.0");
}

// Another program clears every key of an archive whose deal into rounds, at a millisecond
// of processor time a statement (StatementCost), takes more than a step's allowance. The
// package's step of ten picks that meets the change goes on, and is charged about what
// a step of ten plain picks is: the deal, the note of the rows it waits for and the look
// that found the change are the program's work.
TEST_F(SaverLuaFunctionsTest, PicksThatMeetAnotherProgramsChangeOfEveryKeyAreChargedAsPlainPicks)
{
    constexpr int kFiles = 300;
    constexpr int64_t kStatementCost = 1'000'000;
    static_assert(kFiles * kStatementCost > LuaState::kSandboxWatchdogNanoseconds);
    for (int file = 0; file < kFiles; ++file) WriteFile("Snapshots/g" + std::to_string(file) + ".z80", "x");
    Database& database = Start().GetDatabase();
    ASSERT_EQ(m_script.Show("lums.BuildArchiveList()"), std::to_string(kFiles) + ".0");
    LuaState& lua = m_script.Lua();
    // The processor time a step of ten picks is charged.
    const auto chargedForAStep = [&] {
        const int64_t before = lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds());
        const StatementCost cost(database.GetConnection().Handle(), kStatementCost);
        EXPECT_EQ(m_script.Run("for i = 1, 10 do assert(lums.SelectFileFromArchive()) end"), LUA_OK)
            << m_script.LastError();
        return lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds()) - before;
    };
    const int64_t plain = chargedForAStep();
    Connection other;
    ASSERT_TRUE(other.Open(platform::ToFsPath(database.Path()).string()));
    ASSERT_EQ(other.Exec("UPDATE archive SET arc_sortval=NULL;"), SQLITE_OK);
    // The run's own order, which takes the picks until the deal is done, may read its
    // round twice, or draw a row done with, where the order of the keys reads once.
    EXPECT_LE(chargedForAStep(), plain + 10 * 2 * kStatementCost);
}

// A save of the held marks falls in the first pick of a package's step, and goes on in
// its next picks: the program's work, which the package is not charged for. Here each
// row the save writes costs 10 ms of the thread's processor time, so that the rows the
// slices write in the step take more than the watchdog's allowance; the step ends, and
// is charged nothing of them.
TEST_F(SaverLuaFunctionsTest, ASaveThatFallsInAStepsPicksIsTheProgramsWork)
{
    constexpr int kFiles = 100;
    constexpr int64_t kRowCost = 10'000'000;
    for (int file = 0; file < kFiles; ++file) WriteFile("Snapshots/g" + std::to_string(file) + ".z80", "x");
    Database& database = Start().GetDatabase();
    int64_t now = 0;
    database.SetMarkClock([&now] { return now; });
    ASSERT_EQ(m_script.Show("lums.BuildArchiveList()"), std::to_string(kFiles) + ".0");
    // The second pick writes the first's mark, and the others wait for the next period.
    ASSERT_EQ(m_script.Run("for i = 1, " + std::to_string(kFiles) + " do assert(lums.SelectFileFromArchive()) end"),
              LUA_OK)
        << m_script.LastError();
    ASSERT_EQ(database.HeldMarkCount(), static_cast<size_t>(kFiles - 1));
    now += 2 * std::chrono::nanoseconds(Database::kMarkSavePeriod).count();

    LuaState& lua = m_script.Lua();
    const int64_t before = lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds());
    const StatementCost cost(database.GetConnection().Handle(), kRowCost, archivesql::kSaveMark);
    EXPECT_EQ(m_script.Run("for i = 1, 10 do assert(lums.SelectFileFromArchive()) end"), LUA_OK)
        << m_script.LastError();
    EXPECT_GT(cost.Statements() * kRowCost, LuaState::kSandboxWatchdogNanoseconds);
    EXPECT_EQ(lua.ScriptCpu(platform::headless::PretendThreadCpu::CallingThreadNanoseconds()) - before, 0);
}

// The saver gives up on the script while a pick's or a search's call builds the archive
// (here at the build's third reading of its clock): the build stops there and the call
// takes nothing, rather than starting the build again where nothing would give it up.
class BuildGivenUp : public SaverLuaFunctionsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BuildGivenUp, TheCallTakesNothing)
{
    for (int file = 0; file < 3 * ArchiveScanWatch::kEntriesPerClockReading; ++file) {
        WriteFile("Snapshots/game" + std::to_string(file) + ".z80", "x");
    }
    Database& database = Start().GetDatabase();
    int readings = 0;
    database.SetScanClock([this, &readings] {
        if (++readings == 3) m_script.Lua().Abandon();
        return int64_t{0};
    });
    // Whatever the abandoned script's run then answers.
    static_cast<void>(m_script.Run(GetParam()));
    EXPECT_EQ(readings, 3);
    EXPECT_FALSE(database.IsArchiveReady());
    EXPECT_EQ(database.CountArchiveFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(PicksAndSearches, BuildGivenUp,
                         ::testing::Values("lums.SelectFileFromArchive()", "lums.FindFileInArchive('game')"),
                         // The function's name.
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string call = info.param;
                             return call.substr(5, call.find('(') - 5);
                         });

TEST_F(SaverLuaFunctionsTest, EmptyArchivePutsTheSaverIntoItsErrorState)
{
    Start();
    EXPECT_EQ(m_script.Show("select('#', lums.SelectFileFromArchive())"), "2");
    EXPECT_TRUE(m_application->IsErrorPending());
    EXPECT_EQ(m_application->GetErrorText(), L"No snapshots found!");
    EXPECT_EQ(m_script.Show("lums.BuildArchiveList()"), "0.0");
    EXPECT_EQ(TextsOnScreen(), std::vector<std::string>{"[Quorbit restored: 0 files, 0 added, 0 removed]"});
}

TEST_F(SaverLuaFunctionsTest, PreviewShowsNoArchiveStatusLine)
{
    WriteFile("Snapshots/gamma.sna", std::string(49179, '\0'));
    Start(L"/p 4242");
    EXPECT_EQ(m_script.Show("lums.BuildArchiveList()"), "1.0");
    EXPECT_EQ(m_script.Show("lums.SelectFileFromArchive()"), (Base() / "Snapshots" / "gamma.sna").string());
    EXPECT_TRUE(TextsOnScreen().empty());
}

// The archive's build writes its lines as the program's: they take none of the lines a
// script may write a second, so that the script's own lines after it all go out. Its
// lines about entries it cannot read (links that lead round in a circle) are a few, then
// one count.
TEST_F(SaverLuaFunctionsTest, TheArchiveBuildsLinesAreTheProgramsAndBounded)
{
    WriteFile("Snapshots/good.sna", std::string(49179, '\0'));
    constexpr int kLoops = 30;
    for (int loop = 0; loop < kLoops; ++loop) {
        const std::filesystem::path link = Base() / "Snapshots" / ("loop" + std::to_string(loop) + ".tap");
        std::filesystem::create_symlink(link, link);
    }
    Start();
    m_log.Clear();
    ASSERT_EQ(m_script.Run("files = lums.BuildArchiveList() for i = 1, 20 do lums.Log('own line') end"), LUA_OK)
        << m_script.LastError();

    EXPECT_EQ(m_script.Global("files"), "1.0");
    const std::vector<std::string> lines = m_log.Texts();
    const auto count = [&lines](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("[LuaI]own line"), SaverLuaInterface::kMaxLogLinesPerSecond);
    EXPECT_EQ(count("[LuaI]Script log lines dropped"), 0);
    EXPECT_EQ(count("[QRB3] Unable to read "), ArchiveScanWatch::kMostProblemLines);
    EXPECT_THAT(lines, ::testing::Contains("[QRB3] " + std::to_string(kLoops - ArchiveScanWatch::kMostProblemLines) +
                                           " more entries of the archive's folders could not be read (not logged one "
                                           "by one)"));
    EXPECT_THAT(lines, ::testing::Contains("[QRB3] There are 1 available snapshots."));
}

// A backup of the settings file is renamed over it during the run: the run reads no
// more of it, and the archive functions, which counted and picked its files before,
// agree from then on that it is gone. The saver plays on, out of its error state.
TEST_F(SaverLuaFunctionsTest, AfterTheSettingsFileLeftTheArchiveCallsAgreeItIsGone)
{
    WriteFile("Snapshots/alpha.sna", std::string(49179, '\0'));
    WriteFile("Snapshots/beta.z80", std::string(100, '\0'));
    Start();
    EXPECT_EQ(m_script.Show("lums.BuildArchiveList()"), "2.0");
    EXPECT_NE(m_script.Show("lums.SelectFileFromArchive()"), "nil");
    const std::filesystem::path file = platform::ToFsPath(m_application->GetDatabase().Path());
    const std::filesystem::path backup = file.string() + ".backup";
    std::filesystem::copy_file(file, backup);
    std::filesystem::rename(backup, file);
    m_log.Clear();

    const ShownCase cases[] = {
        {"lums.BuildArchiveList()", "0.0"},
        {"select('#', lums.SelectFileFromArchive())", "2"},
        {"lums.SelectFileFromArchive()", "nil"},
        {"lums.SelectFileFromArchive(0)", "nil"},
        {"lums.FindFileInArchive('alpha')", "nil"},
        {"lums.BuildArchiveList()", "0.0"},
    };
    for (const ShownCase& c : cases) ExpectShown(m_script, c);
    EXPECT_THAT(m_log.Texts(), ::testing::Contains(HasSubstr("was replaced by another file during the run")));
    EXPECT_FALSE(m_application->IsErrorPending());
}

// The settings file's use ends before the first archive call: a statement of the saver's
// passes its bound (here the check's clock moves a second at each reading), or another
// file is renamed over it. The archive calls answer 0 and nil, the saver stays out of its
// error state, and the log names why, not SQLite's words for its refusal.
TEST_F(SaverLuaFunctionsTest, OnceTheFilesUseEndedTheArchiveCallsAnswerNothingWithoutTheErrorState)
{
    struct Case {
        const char* name;
        std::function<void(Database&)> endUse;
        std::string why;
    };
    const Case cases[] = {
        {"a statement past its bound",
         [](Database& database) {
             auto now = std::chrono::steady_clock::now();
             database.SetCheckClock([now]() mutable { return now += std::chrono::seconds(1); });
             Connection& connection = database.GetConnection();
             SharedTransaction work(connection);
             connection.Exec("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000) "
                             "SELECT max(n) FROM c;");
         },
         "it made one of this program's statements take more than " +
             std::to_string(Database::kStatementTimeLimit.count()) + " ms of processor time"},
        {"another file renamed over it",
         [](Database& database) {
             const std::filesystem::path file = platform::ToFsPath(database.Path());
             const std::filesystem::path backup = file.string() + ".backup";
             std::filesystem::copy_file(file, backup);
             std::filesystem::rename(backup, file);
         },
         "another file took its place, or it was moved or removed, during the run"},
    };
    WriteFile("Snapshots/alpha.sna", std::string(49179, '\0'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        c.endUse(m_application->GetDatabase());
        m_log.Clear();

        const ShownCase shown[] = {
            {"lums.BuildArchiveList()", "0.0"},
            {"select('#', lums.SelectFileFromArchive())", "2"},
            {"lums.SelectFileFromArchive()", "nil"},
            {"lums.FindFileInArchive('alpha')", "nil"},
        };
        for (const ShownCase& call : shown) ExpectShown(m_script, call);
        EXPECT_FALSE(m_application->IsErrorPending());
        EXPECT_TRUE(TextsOnScreen().empty());
        const std::vector<std::string> lines = m_log.Texts();
        EXPECT_THAT(lines, ::testing::Contains("[QRB3] The archive is not read in this run: the settings file is no "
                                               "longer used, as " + c.why));
        EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("schema has changed"))));
        m_application.reset();
        m_platform.reset();
        m_log.FollowNewLogger();
    }
}

// A settings file the saver reads but may not write (here a side file beside it that no
// one may write keeps every write from it): the archive is read from the rows the file
// holds, with the run's picks held for the run, and a package picks, finds and loads from
// it; one line says that the run's selections are not saved.
TEST_F(SaverLuaFunctionsTest, TheArchiveOfAFileTheSaverCannotWritePicksAndLoads)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    std::string sna(49179, '\0');
    sna[23] = 0x00; // SP 0x8000, so the program counter pops from RAM
    sna[24] = static_cast<char>(0x80);
    const std::string path = WriteFile("Snapshots/zeros.sna", sna).string();
    Start();
    EXPECT_EQ(m_script.Show("lums.BuildArchiveList()"), "1.0");
    const std::filesystem::path file = platform::ToFsPath(m_application->GetDatabase().Path());
    m_application.reset();
    m_platform.reset();
    m_log.FollowNewLogger();
    m_fakes.FileSystem().AddReadOnlyFile(file.string() + "-shm");
    Start();
    ASSERT_TRUE(m_application->GetDatabase().IsReadOnly());
    m_log.Clear();

    const ShownCase cases[] = {
        {"lums.BuildArchiveList()", "1.0"},
        {"(lums.SelectFileFromArchive())", path},
        {"select(2, lums.SelectFileFromArchive())", "2"},
        {"(lums.FindFileInArchive('zeros'))", path},
        {"select(2, lums.SelectFileFromArchive(0))", "3"},
        {"lums.LoadSnapshot((lums.SelectFileFromArchive()))", "0.0"},
    };
    for (const ShownCase& c : cases) ExpectShown(m_script, c);
    EXPECT_FALSE(m_application->IsErrorPending());
    EXPECT_EQ(TextsOnScreen(), std::vector<std::string>{"[Quorbit restored: 1 files, 0 added, 0 removed]"});
    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_THAT(lines, ::testing::Contains("[QRB3] The settings file cannot be written in this run: the "
                                           "selections made in this run are not saved"));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(HasSubstr("Unable"))));
    EXPECT_NE(m_application->GetHost().GetMachine(), nullptr);
}

// ---- Loading and playback ---------------------------------------------------------------

TEST_F(SaverLuaFunctionsTest, LoadSnapshotReturnsTheStatusAndTheReaderAnswers)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    Start();
    const ShownCase before[] = {
        {"lums.GetSnapshotCreator()", "<no snapshot loaded>"},
        {"lums.IsPlayingSnapshot()", "false"},
        {"lums.GetSnapshotProgress()", "100.0"},
        {"lums.GetSnapshotPart()", "0.0"},
        {"lums.GetSnapshotCompleted()", "false"},
    };
    for (const ShownCase& c : before) ExpectShown(m_script, c);

    std::string sna(49179, '\0');
    sna[23] = 0x00; // SP 0x8000, so the program counter pops from RAM
    sna[24] = static_cast<char>(0x80);
    const std::string path = WriteFile("Snapshots/zeros.sna", sna).string();
    const std::string missing = (Base() / "Snapshots" / "missing.sna").string();
    const ShownCase cases[] = {
        {("lums.LoadSnapshot(" + LuaText(path) + ")"), "0.0"},
        {"lums.GetSnapshotProgress()", "100.0"},
        {"lums.IsPlayingSnapshot()", "false"},
        // The last argument is the path.
        {("lums.LoadSnapshot('ignored', " + LuaText(path) + ")"), "0.0"},
        {("lums.LoadSnapshot(" + LuaText(missing) + ")"), "5.0"},
        {"lums.LoadSnapshot()", "2.0"},
        {("lums.LoadSnapshot(" + LuaText(path) + ", {})"), "2.0"},
        // No file name holds a control character: a zero byte would end the name the
        // file system sees, and a line feed would forge a log line.
        {("lums.LoadSnapshot(" + LuaText(path) + " .. '\\0.tap')"), "37.0"},
        {"lums.LoadSnapshot('missing\\n[PKGS] Script loaded OK: \"fake.tzx')", "37.0"},
        {"lums.LoadSnapshot('missing\\r.dsk')", "37.0"},
        {"lums.LoadSnapshot('missing\\t.xyz')", "37.0"},
    };
    m_log.Clear();
    for (const ShownCase& c : cases) ExpectShown(m_script, c);
    EXPECT_NE(m_application->GetHost().GetMachine(), nullptr);
    for (const std::string& text : m_log.Texts()) {
        EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos) << text;
    }
}

// A load is charged a fixed amount, whatever it reads and makes (here inflated from a
// small zip): a successful load never ends the script, while a loop of loads stops at
// the allowance, although it runs few instructions and the clock stands still.
TEST_F(SaverLuaFunctionsTest, ALoadIsChargedTheSameWhateverItReads)
{
    Start();
    const std::filesystem::path zip = Base() / "Snapshots" / "big.zip";
    std::filesystem::create_directories(zip.parent_path());
    ASSERT_TRUE(WriteZip(zip, {{"big.sna", std::string(8 << 20, '\0')}}));
    EXPECT_EQ(m_script.Run("for i = 1, 3 do lums.LoadSnapshot(" + LuaText(zip.string()) + ") end after = 'yes'"),
              LUA_OK)
        << m_script.LastError();
    EXPECT_EQ(m_script.Global("after"), "yes");

    const std::string missing = (Base() / "Snapshots" / "missing.sna").string();
    EXPECT_EQ(m_script.Run("loads = 0 while true do lums.LoadSnapshot(" + LuaText(missing) + ") loads = loads + 1 end"),
              LUA_ERRRUN);
    EXPECT_THAT(m_script.LastError(), EndsWith("Script not responding"));
    const uint64_t perLoad = saverlums::kChargePerCall + saverlums::kChargePerLoad;
    EXPECT_EQ(m_script.Global("loads"), std::to_string((LuaState::kWatchdogInstructions - 1) / perLoad));
}

// While a step runs the picture stands, and a load cannot be stopped halfway: the loads
// of one step share LuaState::kProgramWorkNanosecondsPerStep of the thread's processor.
// Here each load comes after 700 ms of the program's work for the script: the load that
// finds the share spent answers "Device busy" and logs why, and the script goes on; the
// next step has the whole share again.
TEST_F(SaverLuaFunctionsTest, TheLoadsOfOneStepShareTheirProcessorTime)
{
    Start();
    lua_register(m_script.Lua().State(), "workForTheScript", [](lua_State* state) {
        const LuaState::ProgramWork work(state);
        platform::headless::PretendThreadCpu::Spend(700'000'000);
        return 0;
    });
    const std::string load = "lums.LoadSnapshot(" + LuaText((Base() / "Snapshots" / "missing.sna").string()) + ")";
    m_log.Clear();
    EXPECT_EQ(m_script.Run("loads = 0 while true do workForTheScript() status = " + load +
                           " if status == lums.Error['Device is busy'] then break end loads = loads + 1 end "
                           "after = " + load),
              LUA_OK)
        << m_script.LastError();
    // 1.4 s of work are within the share, 2.1 s are past it.
    EXPECT_EQ(m_script.Global("loads"), "2");
    EXPECT_EQ(m_script.Global("after"), std::to_string(LS_DEVICE_BUSY) + ".0");
    EXPECT_THAT(m_log.Texts(), ::testing::Contains(
                                   "[LuaI]LoadSnapshot refused: the loads of this step took more than 2 s of processor "
                                   "time; loads go on after the script's next Sleep"));
    EXPECT_EQ(m_script.Show(load), std::to_string(LS_ERROR_OPENING_FILE) + ".0");
}

// A snapshot member in a stream padded with more empty blocks than its size can need is
// refused before it is read: zlib would decode them one by one on the script's thread,
// inside one call. One padded to the most its size can need loads.
TEST_F(SaverLuaFunctionsTest, ASnapshotMemberLongerThanItsSizeCanNeedIsRefusedAtOnce)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    Start();
    std::string sna(49179, '\0');
    sna[24] = static_cast<char>(0x80); // SP 0x8000, so the program counter pops from RAM
    const size_t most = CZip::MaxDeflatedSize(sna.size());
    const std::filesystem::path zip = Base() / "Snapshots" / "padded.zip";
    std::filesystem::create_directories(zip.parent_path());
    ASSERT_TRUE(WriteZip(zip, {PaddedEntry("edge.sna", sna, most), PaddedEntry("long.sna", sna, most + 1)}));
    m_log.Clear();
    EXPECT_EQ(m_script.Show("lums.LoadSnapshot(" + LuaText(zip.string() + ":edge.sna") + ")"), "0.0");
    EXPECT_EQ(m_script.Show("lums.LoadSnapshot(" + LuaText(zip.string() + ":long.sna") + ")"), "7.0");
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[ZIPR] Refused \"" + zip.string() + ":long.sna\": it holds " +
                                                   std::to_string(most + 1) + " compressed bytes for 49179 bytes, " +
                                                   "more than " + std::to_string(most)));
}

// The lines the program writes in a package's calls are the program's: all of them reach
// the log, each cut, however many the calls make, while the package's own lines, written
// between the calls, still have their twenty a second.
TEST_F(SaverLuaFunctionsTest, TheProgramsLinesInAPackagesCallsTakeNoneOfItsLines)
{
    constexpr int kCalls = 25;
    const std::string outside = (Base() / "Outside" / std::string(20000, 'a')).string() + ".sna";
    struct Case {
        const char* name;
        // Lays out what the calls meet, once the saver started; returns the call.
        std::function<std::string()> prepare;
        // The start of each of the lines the calls make the program write.
        std::string programLine;
    };
    const Case cases[] = {
        {"refused loads",
         [&] { return "lums.LoadSnapshot(" + LuaText(outside) + ")"; },
         "[HOST] Refused to load: a path outside the folders it may read: \"" + outside.substr(0, 512) + "\""},
        {"long rows of the archive, each named once", [&] { return LayOutLongRows(kCalls); },
         "[QRB3] The archive holds in its row "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const std::string call = c.prepare();
        m_log.Clear();
        ASSERT_EQ(m_script.Run("for i = 1, " + std::to_string(kCalls) + " do lums.Log('own line') " + call + " end"),
                  LUA_OK)
            << m_script.LastError();
        const std::vector<std::string> lines = m_log.Texts();
        const auto count = [&lines](const std::string& start) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&start](const std::string& line) { return line.starts_with(start); });
        };
        EXPECT_EQ(count(c.programLine), kCalls);
        EXPECT_EQ(count("[LuaI]own line"), SaverLuaInterface::kMaxLogLinesPerSecond);
        EXPECT_EQ(count("[LuaI]Script log lines dropped: more than 20 a second"), 1);
        m_application.reset();
        m_platform.reset();
        m_log.FollowNewLogger();
    }
}

// A package that loops over refused loads cannot grow the log without bound: the lines of
// its calls have a budget of their own, far above what an honest package's calls write,
// and the first line past it says so.
TEST_F(SaverLuaFunctionsTest, TheLinesOfAPackagesCallsAreBoundedApartFromItsOwn)
{
    const std::string outside = (Base() / "Outside" / "x").string() + ".sna";
    Start();
    m_log.Clear();
    // Steps of as many loads as a step's allowance takes, within one second of the steady
    // clock, and one more a second later.
    const std::string step = "for i = 1, 40 do lums.LoadSnapshot(" + LuaText(outside) + ") end";
    for (int steps = 0; steps < SaverLuaInterface::kMaxCallLinesPerSecond / 20; ++steps) {
        ASSERT_EQ(m_script.Run(step), LUA_OK) << m_script.LastError();
    }
    m_platform->Clock().AdvanceTo(m_platform->Clock().Milliseconds() + 1000);
    ASSERT_EQ(m_script.Run(step), LUA_OK) << m_script.LastError();
    const std::vector<std::string> lines = m_log.Texts();
    const auto count = [&lines](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(),
                             [&start](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_EQ(count("[HOST] Refused to load: "), SaverLuaInterface::kMaxCallLinesPerSecond + 40);
    EXPECT_EQ(count("[LuaI]Lines of script calls dropped: more than 200 a second"), 1);
}

// Once refused loads have spent the budget of the lines in a package's calls, the
// package still has its twenty lines a second, and the program's lines written once (a
// long row of the archive named) still reach the log; each budget that drops a line says
// so.
TEST_F(SaverLuaFunctionsTest, ASpentBudgetOfTheCallsLinesTakesNoOtherLines)
{
    constexpr int kLongRows = 25;
    const std::string refusedLoad = "lums.LoadSnapshot(" + LuaText((Base() / "Outside" / "x").string() + ".sna") + ")";
    struct Case {
        const char* name;
        // Lays out what the step meets once the saver started; returns the step.
        std::function<std::string()> prepare;
        // The start of each of the lines the step writes, and how many reach the log.
        const char* line;
        int written;
        // Whether the package's own budget drops some of them.
        bool ownLinesDropped;
    };
    const Case cases[] = {
        {"the package's own lines between refused loads",
         [&] { return "for i = 1, 25 do lums.Log('own line') " + refusedLoad + " end"; }, "[LuaI]own line",
         SaverLuaInterface::kMaxLogLinesPerSecond, true},
        {"long rows of the archive, each named once", [&] { return LayOutLongRows(kLongRows); },
         "[QRB3] The archive holds in its row ", kLongRows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const std::string step = c.prepare();
        // A second of its own on the steady clock, which stands still while the steps run.
        m_platform->Clock().AdvanceTo(m_platform->Clock().Milliseconds() + 1000);
        m_log.Clear();
        const int spendingSteps = SaverLuaInterface::kMaxCallLinesPerSecond / 20 + 1;
        for (int spending = 0; spending < spendingSteps; ++spending) {
            ASSERT_EQ(m_script.Run("for i = 1, 20 do " + refusedLoad + " end"), LUA_OK) << m_script.LastError();
        }
        ASSERT_EQ(m_script.Run(step), LUA_OK) << m_script.LastError();
        const std::vector<std::string> lines = m_log.Texts();
        const auto count = [&lines](const std::string& start) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&start](const std::string& line) { return line.starts_with(start); });
        };
        EXPECT_EQ(count("[HOST] Refused to load: "), SaverLuaInterface::kMaxCallLinesPerSecond);
        EXPECT_EQ(count("[LuaI]Lines of script calls dropped: more than 200 a second"), 1);
        EXPECT_EQ(count(c.line), c.written);
        EXPECT_EQ(count("[LuaI]Script log lines dropped: more than 20 a second"), c.ownLinesDropped ? 1 : 0);
        m_application.reset();
        m_platform.reset();
        m_log.FollowNewLogger();
    }
}

// A load once the package's lines of the second are spent loads, and writes its lines
// as it did before they were spent.
TEST_F(SaverLuaFunctionsTest, ALoadPastThePackagesLinesLoadsWithItsLines)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    Start();
    constexpr uint16_t kMarkAddress = 0x9000;
    std::string sna(49179, '\0');
    sna[24] = static_cast<char>(0x80); // SP 0x8000
    const std::string first = WriteFile("Snapshots/first.sna", sna).string();
    sna[27 + kMarkAddress - 0x4000] = 0x5A;
    const std::string second = WriteFile("Snapshots/second.sna", sna).string();
    const auto loadLines = [this](const std::string& name) {
        std::vector<std::string> lines;
        for (const std::string& line : m_log.Texts()) {
            if (line.starts_with("[HOST] ") && line.find(name) != std::string::npos) lines.push_back(line);
        }
        return lines;
    };

    m_log.Clear();
    ASSERT_EQ(m_script.Show("lums.LoadSnapshot(" + LuaText(first) + ")"), "0.0");
    const std::vector<std::string> firstLines = loadLines("first.sna");
    ASSERT_THAT(firstLines, ::testing::Contains(StartsWith("[HOST] Loading ")));
    ASSERT_EQ(m_application->GetHost().GetMachine()->ReadByte(kMarkAddress), 0);

    m_log.Clear();
    ASSERT_EQ(m_script.Run("for i = 1, 21 do lums.Log('spent') end loaded = lums.LoadSnapshot(" + LuaText(second) + ")"),
              LUA_OK)
        << m_script.LastError();
    EXPECT_EQ(m_script.Global("loaded"), "0.0");
    EXPECT_EQ(m_application->GetHost().GetMachine()->ReadByte(kMarkAddress), 0x5A);
    std::vector<std::string> expected = firstLines;
    for (std::string& line : expected) line.replace(line.find("first.sna"), 9, "second.sna");
    EXPECT_EQ(loadLines("second.sna"), expected);
    EXPECT_THAT(m_log.Texts(), ::testing::Contains("[LuaI]Script log lines dropped: more than 20 a second"));
}

// A script's text may be as large as its memory: the C++ side never copies more of it
// than it keeps (a path no longer than a path can be, a query, a line, an error's text).
TEST_F(SaverLuaFunctionsTest, LargeTextsAreCutBeforeTheyAreCopied)
{
    ASSERT_TRUE(CountingIsLive());
    Start();
    ASSERT_EQ(m_script.Run("lums.BuildArchiveList() big = string.rep('/x', 4 << 20) "
                           "query = 'ext:' .. string.rep('a,', 3 << 20)"),
              LUA_OK)
        << m_script.LastError();
    const ShownCase cases[] = {
        {"lums.LoadSnapshot(big)", "2.0"},
        {"lums.FindFileInArchive(query)", "nil"},
        {"lums.FindFileInArchive(big)", "nil"},
        {"select('#', lums.Log(big))", "0"},
        {"select('#', lums.DebugOut(big))", "0"},
        {"select('#', print(big))", "0"},
        {"lums.Text(0, 0, big)", "2.0"},
    };
    constexpr size_t kFarBelowTheText = size_t{1} << 20;
    for (const ShownCase& c : cases) {
        EXPECT_LT(LargestAllocation([&] { ExpectShown(m_script, c); }), kFarBelowTheText) << c.expression;
    }
    EXPECT_LT(LargestAllocation([&] { EXPECT_EQ(m_script.Run("error(big, 0)"), LUA_ERRRUN); }), kFarBelowTheText);
    EXPECT_EQ(m_script.LastError().size(), LuaState::kMaxErrorTextBytes);
}

// ---- The sandbox ----------------------------------------------------------------------

// Each of these would let a script reach outside its state or hold the saver's one
// thread; each fails with the error shown.
TEST_F(SaverLuaFunctionsTest, SandboxEscapesFail)
{
    const ShownCase cases[] = {
        {"io.open('x', 'w')", "error: attempt to index a nil value (global 'io')"},
        {"os.execute('true')", "error: attempt to index a nil value (global 'os')"},
        {"package.loadlib('libc.so.6', 'system')", "error: attempt to index a nil value (global 'package')"},
        {"debug.sethook()", "error: attempt to index a nil value (global 'debug')"},
        {"require('io')", "error: attempt to call a nil value (global 'require')"},
        {"load(string.dump(function() end))", "error: attempt to call a nil value (global 'load')"},
        {"loadstring('return 1')", "error: attempt to call a nil value (global 'loadstring')"},
        {"dofile('probe.lua')", "error: attempt to call a nil value (global 'dofile')"},
        {"loadfile('probe.lua')", "error: attempt to call a nil value (global 'loadfile')"},
        {"rawget(_G, 'io').open", "error: attempt to index a nil value"},
        {"coroutine.wrap(print)", "error: attempt to index a nil value (global 'coroutine')"},
        {"collectgarbage('stop')", "error: collectgarbage: option 'stop' is not available to scripts"},
        {"collectgarbage('incremental', 1, 1)", "error: collectgarbage: option 'incremental' is not available to scripts"},
        {"setmetatable({}, {__gc = function() while true do end end})",
         "error: setmetatable: __gc metamethods are not available to scripts"},
        {"#string.rep('x', 1 << 30)", "error: not enough memory"},
        {"(function() local s = 'x' while true do s = s .. s end end)()", "error: not enough memory"},
        {"(function() while true do end end)()", "error: Script not responding"},
    };
    for (const ShownCase& c : cases) ExpectShown(m_script, c);

    // Only text chunks load; a precompiled one could break the virtual machine.
    const std::string binary = "\x1bLuaT\x00\x19\x93\r\n\x1a\n"s;
    EXPECT_EQ(m_script.Lua().RunBuffer(binary.data(), binary.size()), LUA_ERRSYNTAX);
    EXPECT_THAT(m_script.LastError(), HasSubstr("attempt to load a binary chunk"));
}

// A machine script runs with the whole Lua library and an assembler source could write
// files: no saver function starts either, by any name, case or archive.
TEST_F(SaverLuaFunctionsTest, NoFunctionReachesTheMachineScriptsOrTheAssembler)
{
    Start();
    const std::filesystem::path marker = Base() / "ran.txt";
    const std::string probe = "local f = io.open(" + LuaText(marker.string()) + ", 'w') f:write('ran') f:close()";
    const std::string plain = WriteFile("Snapshots/Code/probe.lua", probe).string();
    const std::string upper = WriteFile("Snapshots/Code/PROBE.LUA", probe).string();
    const std::string source = WriteFile("Snapshots/Code/probe.asm", "  org 32768\n  ret\n").string();
    const std::string shortSource = WriteFile("Snapshots/Code/probe.s", "  org 32768\n  ret\n").string();
    const std::filesystem::path zip = Base() / "Snapshots" / "Code" / "probe.zip";
    ASSERT_TRUE(WriteZip(zip, {{"probe.lua", probe}, {"game.sna", std::string(49179, '\0')}}));
    const std::string paths[] = {plain, upper, source, shortSource, zip.string(), zip.string() + ":probe.lua"};

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        m_log.Clear();
        EXPECT_EQ(m_script.Show("lums.LoadSnapshot(" + LuaText(path) + ")"), "37.0");
        EXPECT_THAT(m_log.Texts(), ::testing::Contains(StartsWith("[HOST] Not loading code for a caller that may "
                                                                  "not run it: ")));
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Every function, with the path in every argument (past the log's budget a load
        // does nothing).
        const std::string everyFunction = "local p = " + LuaText(path) +
                                          " for name, f in pairs(lums) do "
                                          "  if name ~= 'Sleep' then pcall(f, p, p, p, p, p) end "
                                          "end";
        EXPECT_EQ(m_script.Run(everyFunction), LUA_OK) << m_script.LastError();
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    EXPECT_FALSE(m_application->GetHost().GetLuaInterface().IsExecuting());

    // The probe itself works: the host's own load runs it.
    m_application->GetHost().LoadFile(platform::FromFsPath(plain), false);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

// ---- Scripts played by the application --------------------------------------------------

// Scripts whose start calls one function, played by the application's package manager.
class SaverScriptRunTest : public SaverLuaFunctionsTest {
protected:
    // Lists the Scripts folder's packages and starts the first unfailed one.
    PackageManager& Play()
    {
        PackageManager& packages = m_application->GetPackageManager();
        packages.BuildScriptList();
        packages.BuildPlaylist();
        packages.Update();
        return packages;
    }
    static ScriptEntry& Entry(PackageManager& packages, const std::string& path)
    {
        for (ScriptEntry& entry : packages.GetScriptList()) {
            if (entry.path == utils::Utf8ToWide(path)) return entry;
        }
        throw std::out_of_range(path);
    }
};

// Usage errors name the script and fail its entry, and show and log their message even
// when the script catches them; NextScript fails it only when asked with true itself,
// and shows no error; an argument error the Lua way fails it through the runtime.
TEST_F(SaverScriptRunTest, ErrorsEndTheScriptAndFailItsEntryOnlyWhenTheyShould)
{
    struct Case {
        const char* call;
        bool failed;
        const char* error; // null: no message on screen, one line that the script handed over
    };
    const std::string caughtText = "pcall(lums.Text, 'a') lums.Log('went on') lums.Sleep(1)";
    const std::string caughtTwice = "pcall(lums.IsTextActive, 'x') pcall(lums.Text, 'a') lums.Log('went on')";
    const Case cases[] = {
        {caughtText.c_str(), true,
         "Error in A.lua : Text syntax error. Should be: Text(x, y, msg [,time to display [,colour]] )"},
        {caughtTwice.c_str(), true, "Error in A.lua : IsTextActive syntax error. Should be: IsTextActive([message id])"},
        {"lums.Text('x', 1, 'm')", true,
         "Error in A.lua : Text syntax error. Should be: Text(x, y, msg [,time to display [,colour]] )"},
        {"lums.Text(1, 1, 'm', 1, 'pink')", true, "Error in A.lua : Text error: unrecognised colour"},
        {"lums.IsTextActive('x')", true,
         "Error in A.lua : IsTextActive syntax error. Should be: IsTextActive([message id])"},
        {"lums.SetBackgroundColour(1)", true,
         "Error in A.lua : SetBackgroundColour syntax error. Should be: SetBackGroundColour(r, g, b)"},
        {"lums.SelectFileFromArchive(-2)", true, "Error in A.lua : SelectFileFromArchive: invalid file number (-ve)"},
        {"lums.Random(0)", true, "bad argument #1 to 'Random' (interval is empty)"},
        {"lums.NextScript()", false, nullptr},
        {"lums.NextScript(1)", false, nullptr},
        {"lums.NextScript('true')", false, nullptr},
        {"lums.NextScript(true)", true, nullptr},
    };
    WriteFile("Archive/alpha.sna", std::string(49179, '\0'));
    Start();
    GetSettings().ArchiveFolder = platform::FromFsPath(Base() / "Archive");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        WriteFile("Scripts/A.lua", PackageScript("name = 'A'", c.call));
        m_application->GetTextOverlay().Clear();
        m_log.Clear();
        PackageManager& packages = Play();
        EXPECT_EQ(packages.GetCurrentPosition(), PackageManager::kNoScript);
        EXPECT_EQ(Entry(packages, "A.lua").failed, c.failed);
        if (c.error == nullptr) {
            EXPECT_TRUE(m_application->GetTextOverlay().Messages().empty());
            const std::vector<std::string> log = m_log.Texts();
            EXPECT_EQ(std::count(log.begin(), log.end(), "[LuaI]Script handed over to the next package by NextScript()"), 1);
            EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                                     [](const std::string& line) { return line.find("error") != std::string::npos; }))
                << ::testing::PrintToString(log);
            continue;
        }
        const auto& messages = m_application->GetTextOverlay().Messages();
        ASSERT_FALSE(messages.empty());
        const TextMessage& message = *messages.back();
        EXPECT_THAT(utils::WideToUtf8(message.text), EndsWith(c.error));
        EXPECT_EQ(message.colour, 0xFFFF0000u);
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const auto& shown) { return shown->colour == 0xFFFF0000u; }),
                  1);
        const std::vector<std::string> log = m_log.Texts();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const std::string& line) {
                                    return line.find("Lua error") != std::string::npos && line.ends_with(c.error);
                                }),
                  1)
            << ::testing::PrintToString(log);
        // A script that caught the error went on until it slept or ended.
        if (std::string(c.call).find("went on") != std::string::npos) {
            EXPECT_THAT(log, ::testing::Contains("[LuaI]went on"));
        }
    }
}

// A script that catches the error of its NextScript and then makes a usage error: the
// error names the package whose step it is, though it is no longer the current entry.
TEST_F(SaverScriptRunTest, AUsageErrorAfterNextScriptNamesThePackage)
{
    Start();
    WriteFile("Scripts/A.lua",
              PackageScript("name = 'A'", "pcall(lums.NextScript) pcall(lums.Text, 'a') lums.Sleep(1)"));
    m_log.Clear();
    Play();
    const std::string error =
        "Error in A.lua : Text syntax error. Should be: Text(x, y, msg [,time to display [,colour]] )";
    const auto& messages = m_application->GetTextOverlay().Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_THAT(utils::WideToUtf8(messages.back()->text), EndsWith(error));
    EXPECT_THAT(m_log.Texts(), ::testing::Contains(EndsWith("Lua error while running script: " + error)));
}

TEST_F(SaverScriptRunTest, SleepAsksTheRuntimeForItsTimeAndTextCountsAsNone)
{
    struct Case {
        const char* seconds;
        float resumeTime;
    };
    const Case cases[] = {{"2.5", 2.5f}, {"'1.5'", 1.5f}, {"'abc'", 0.0f}, {"", 0.0f}};
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        WriteFile("Scripts/A.lua", PackageScript("name = 'A'", std::string("lums.Sleep(") + c.seconds + ")"));
        PackageManager& packages = Play();
        ASSERT_EQ(packages.GetCurrentPosition(), 0u);
        EXPECT_TRUE(packages.GetRuntime().IsResumePending());
        EXPECT_EQ(packages.GetRuntime().GetResumeTime(), c.resumeTime);
    }
}

// A script's error may be as large as its memory: what the screen and the log show of
// it is cut.
TEST_F(SaverScriptRunTest, ALargeErrorIsCutOnTheScreenAndInTheLog)
{
    Start();
    WriteFile("Scripts/A.lua", PackageScript("name = 'A'", "error(string.rep('e', 15 << 20), 0)"));
    m_log.Clear();
    Play();
    ASSERT_FALSE(m_application->GetTextOverlay().Messages().empty());
    const std::string cut(LuaState::kMaxErrorTextBytes, 'e');
    EXPECT_EQ(utils::WideToUtf8(m_application->GetTextOverlay().Messages().back()->text), cut);
    EXPECT_THAT(m_log.Texts(), ::testing::Contains(EndsWith("Lua error starting script: " + cut)));
}

// The background a script chose stays until the next script starts on black.
TEST_F(SaverScriptRunTest, NextScriptStartsOnABlackBackground)
{
    Start();
    WriteFile("Scripts/A.lua", PackageScript("name = 'A'", "lums.SetBackgroundColour(255, 0, 0) lums.Sleep(1)"));
    WriteFile("Scripts/B.lua", PackageScript("name = 'B'", "lums.Sleep(1)"));
    GetSettings().PlayMode = 0;
    PackageManager& packages = Play();
    EXPECT_EQ(m_application->GetBackgroundColour(), 0x00FF0000u);
    packages.EndCurrentScript(true);
    packages.Update();
    EXPECT_EQ(utils::WideToUtf8(GetCurrentScriptPath()), "B.lua");
    EXPECT_EQ(m_application->GetBackgroundColour(), 0u);
}

} // namespace
} // namespace lumo::test
