#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SaverLuaTestSupport.h"
#include "SaverTestSupport.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "foundation/ZipFixture.h"
#include "host/LuaInterface.h"
#include "host/MachineHost.h"
#include "saver/LumoScrive.h"
#include "saver/TextOverlay.h"
#include "support/RomsFolder.h"
#include "support/TestNames.h"

namespace lumo::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The saver's functions in a script's state, with the application they reach: full
// screen (a file database in a base folder of the test's own) unless a test starts a
// preview.
class SaverLuaFunctionsTest : public SaverTest {
protected:
    void SetUp() override
    {
        SaverTest::SetUp();
        m_roms = std::make_unique<RomsFolder>();
        m_roms->LinkTo(SharedDir() / "roms");
    }
    void TearDown() override
    {
        m_application.reset();
        m_platform.reset();
        m_roms.reset();
        SaverTest::TearDown();
    }

    CLumoScrive& Start(const std::wstring& arguments = L"/s")
    {
        m_platform = std::make_unique<headless::HeadlessPlatform>(OneMonitor(arguments));
        m_application = std::make_unique<CLumoScrive>(*m_platform);
        m_application->StartUp();
        return *m_application;
    }

    std::filesystem::path Base() const { return m_roms->Base(); }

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

    std::vector<std::string> TextsOnScreen() const
    {
        std::vector<std::string> texts;
        for (const auto& message : m_application->GetTextOverlay().Messages()) {
            texts.push_back(std::string(message->text.begin(), message->text.end()));
        }
        return texts;
    }

    std::unique_ptr<RomsFolder> m_roms;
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
    const char* expression;
    const char* shown; // "error: ..." ends with the error text
};

void ExpectShown(SaverScriptState& script, const ShownCase& c)
{
    SCOPED_TRACE(c.expression);
    const std::string shown = script.Show(c.expression);
    const std::string expected = c.shown;
    if (expected.rfind("error: ", 0) == 0) {
        EXPECT_THAT(shown, StartsWith("error: "));
        EXPECT_THAT(shown, EndsWith(expected.substr(7)));
    } else {
        EXPECT_EQ(shown, expected);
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

    const std::string usage = "error: Text syntax error. Should be: Text(x, y, msg [,time to display [,colour]] )";
    const ShownCase errors[] = {
        {"lums.Text('left', 20, 'hi')", usage.c_str()},
        {"lums.Text(10, nil, 'hi')", usage.c_str()},
        {"lums.Text(10, 20)", usage.c_str()},
        {"lums.Text(10, 20, {})", usage.c_str()},
        {"lums.Text(10, 20, 'hi', 1, 'pink')", "error: Text error: unrecognised colour"},
    };
    for (const ShownCase& c : errors) ExpectShown(m_script, c);
    EXPECT_EQ(messages.size(), 2u);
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

TEST_F(SaverLuaFunctionsTest, DebugOutWritesALineToTheDebuggingOutput)
{
    Start();
    m_platform->Journal().clear();
    ASSERT_EQ(m_script.Run("lums.DebugOut('frame 7') lums.DebugOut(8)"), LUA_OK) << m_script.LastError();
    EXPECT_THAT(m_platform->Journal(), ::testing::ElementsAre("DebugText frame 7\n", "DebugText 8\n"));
    ExpectShown(m_script, {"lums.DebugOut()", "error: bad argument #1 to 'DebugOut' (string expected, got no value)"});
}

TEST_F(SaverLuaFunctionsTest, TimerCountsSecondsOfTheSteadyClock)
{
    ASSERT_EQ(m_script.Run("before = lums.GetTimer()"), LUA_OK);
    const double before = std::stod(m_script.Global("before"));
    m_fakes.Clock().AdvanceSteadyNanoseconds(1'500'000'000);
    ASSERT_EQ(m_script.Run("after = lums.GetTimer()"), LUA_OK);
    EXPECT_NEAR(std::stod(m_script.Global("after")) - before, 1.5, 0.01);
}

} // namespace
} // namespace lumo::test
