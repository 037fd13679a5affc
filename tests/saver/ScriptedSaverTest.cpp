#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"
#include "ScriptTestSupport.h"
#include "foundation/Settings.h"
#include "saver/LumoScrive.h"
#include "support/RomsFolder.h"

namespace lumo::test {
namespace {

using platform::WindowMessageKind;

constexpr uint32_t kScriptedFrameMilliseconds = 20;

// The whole program on a headless monitor: a base folder whose Scripts folder holds the
// packages and whose database holds the configuration, a full-screen run until a click.
class ScriptedSaverTest : public SaverTest {
protected:
    void SetUp() override
    {
        SaverTest::SetUp();
        m_roms = std::make_unique<RomsFolder>();
        std::filesystem::create_directories(m_roms->Base() / "Scripts");
    }
    void TearDown() override
    {
        m_roms.reset();
        SaverTest::TearDown();
    }

    void WriteScript(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_roms->Base() / "Scripts" / name, std::ios::binary) << text;
    }

    void SaveConfiguration(int32_t playMode, int32_t playTime) const
    {
        Settings settings;
        settings.programKind = kScreensaverProgramKind;
        settings.PlayMode = playMode;
        settings.PlayTime = playTime;
        StoreConfiguration(m_roms->Base() / "LumoScrive.sqlite", settings);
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

    std::unique_ptr<RomsFolder> m_roms;
};

// Three packages in random order, each replaced after a second: every one starts and
// plays in the order of the playlist, which then starts again.
TEST_F(ScriptedSaverTest, PlaysThreePackagesInRandomOrder)
{
    SaveConfiguration(1, 1);
    for (const char* name : {"A", "B", "C"}) {
        WriteScript(std::string(name) + ".lua", PackageScript(std::string("name = '") + name + "'"));
    }
    RunUntilClickAt(3500);

    const std::vector<std::string> listed = LinesAfter("[PKGS] Added package to list: ");
    EXPECT_EQ(listed, (std::vector<std::string>{"\"A.lua\" (\"A (no version) by Anonymous!\")",
                                                "\"B.lua\" (\"B (no version) by Anonymous!\")",
                                                "\"C.lua\" (\"C (no version) by Anonymous!\")"}));
    EXPECT_EQ(LinesAfter("[PKGS] Building playlist ("), std::vector<std::string>{"random)"});
    std::vector<std::string> playlist = LinesAfter("[PKGS]   ");
    ASSERT_EQ(playlist.size(), 3u);

    // At 0, 1, 2 and 3 seconds: the playlist, then its first entry again.
    const std::vector<std::string> started = LinesAfter("[PKGS] Script loaded OK: ");
    ASSERT_EQ(started.size(), 3u + 3u + 1u); // the list's three, then the four starts
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(started[3 + i] + " : ", playlist[i % 3]) << i;
    EXPECT_EQ(LinesAfter("[PKGS] Resuming thread at ").size(), 4u);
    EXPECT_TRUE(LinesAfter("[PKGS] Lua error").empty());

    // Each start closes the script before it; the final clean-up closes the last.
    const std::vector<std::string> log = m_log.Texts();
    const auto cleanup = std::find(log.begin(), log.end(), "[SCRN] Peforming final cleanup");
    ASSERT_NE(cleanup, log.end());
    EXPECT_EQ(std::count(cleanup, log.end(), "[LuaI]Lua shut down OK"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[LuaI]Lua shut down OK"), 3 + 4);
}

} // namespace
} // namespace lumo::test
