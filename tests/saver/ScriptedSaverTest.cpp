#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"
#include "ScriptTestSupport.h"
#include "foundation/Settings.h"
#include "saver/LumoScrive.h"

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

    void RunUntilClickAt(int64_t milliseconds)
    {
        headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
        config.commandLine = L"LumoScrive.scr /s";
        config.adapters[0].presentMilliseconds = kScriptedFrameMilliseconds;
        headless::HeadlessPlatform platform(config);
        platform.Desktop().Schedule(milliseconds, {.kind = WindowMessageKind::MouseButtonDown});
        CLumoScrive application(platform);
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

} // namespace
} // namespace lumo::test
