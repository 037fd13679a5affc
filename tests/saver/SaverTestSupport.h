#pragma once
// Runs of the screensaver framework on the headless platform. A RecordingSaver is the
// framework with every application callback recorded at the run's time (the error
// state's turns counted); its frames take 10 ms of that time, as if presented at 100 Hz,
// so scripted messages arrive between them. SaverTest gives each test fresh process-wide state (settings, folders, logger)
// and fake operating-system services, and restores them afterwards.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "database/ConfigStore.h"
#include "database/Database.h"
#include "foundation/Folders.h"
#include "platform/headless/HeadlessPlatform.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "saver/D3DScreensaver.h"
#include "support/LogCapture.h"
#include "support/RomsFolder.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace lumo::test {

namespace headless = platform::headless;

inline constexpr uint32_t kFrameMilliseconds = 10;

class RecordingSaver : public CD3DScreensaver {
public:
    struct Call {
        std::string name;
        int64_t milliseconds;
    };

    // With a depth buffer, as the application has.
    explicit RecordingSaver(headless::HeadlessPlatform& platform) : CD3DScreensaver(platform), m_headless(platform)
    {
        m_useDepthBuffer = true;
    }

    void Run()
    {
        StartUp();
        RunMode();
    }

    // The time of the first call of `name`; nothing when there was none.
    std::optional<int64_t> TimeOf(const std::string& name) const
    {
        for (const Call& call : m_calls) {
            if (call.name == name) return call.milliseconds;
        }
        return std::nullopt;
    }
    size_t CountOf(const std::string& name) const
    {
        size_t count = 0;
        for (const Call& call : m_calls) count += call.name == name ? 1 : 0;
        return count;
    }
    uint32_t Frames() const { return m_frames; }
    uint32_t ErrorStateTurns() const { return m_errorStateTurns; }
    float LastFrameApplicationTime() const { return m_lastFrameApplicationTime; }

    // ValidateDevice refuses these creation flags, and any flags with these formats.
    std::set<uint32_t> refusedBehaviourFlags;
    std::set<uint32_t> refusedFormats;

    // The first frame enters the error state with this code, then this text, when set.
    std::optional<HResult> errorCodeOnFirstFrame;
    std::optional<std::wstring> errorTextOnFirstFrame;

protected:
    void ShowSettingsDialog() override { Record("ShowSettingsDialog"); }
    void LoadSettings() override { Record("LoadSettings"); }
    HResult ValidateDevice(const platform::DeviceCaps&, uint32_t behaviourFlags, uint32_t format) override
    {
        const bool refused = refusedBehaviourFlags.count(behaviourFlags) != 0 || refusedFormats.count(format) != 0;
        return refused ? kErrorFail : kOk;
    }
    HResult OnSceneInit() override
    {
        Record("OnSceneInit");
        return kOk;
    }
    HResult OnFrameMove() override
    {
        m_lastFrameApplicationTime = GetApplicationTime();
        if (m_frames++ == 0) {
            Record("FirstFrame");
            if (errorCodeOnFirstFrame) EnterErrorState(*errorCodeOnFirstFrame);
            if (errorTextOnFirstFrame) EnterErrorState(*errorTextOnFirstFrame);
        }
        m_headless.Clock().SleepMilliseconds(kFrameMilliseconds);
        return kOk;
    }
    HResult OnFinalCleanup() override
    {
        Record("OnFinalCleanup");
        return kOk;
    }
    void OnErrorStateTurn() override { ++m_errorStateTurns; }

private:
    void Record(const std::string& name) { m_calls.push_back({name, m_headless.Clock().Milliseconds()}); }

    headless::HeadlessPlatform& m_headless;
    std::vector<Call> m_calls;
    uint32_t m_frames = 0;
    uint32_t m_errorStateTurns = 0;
    float m_lastFrameApplicationTime = 0;
};

// Stores `settings` as the configuration in the database file `databaseFile`, as the
// settings dialog would have.
inline void StoreConfiguration(const std::filesystem::path& databaseFile, const Settings& settings)
{
    Database database;
    database.SetMode(Database::kModeFile);
    database.Open(platform::FromFsPath(databaseFile));
    ASSERT_TRUE(database.IsOpen());
    Settings stored = settings;
    ConfigStore store(stored, &database.GetConnection());
    ASSERT_TRUE(store.SaveAll());
}

class SaverTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        ResetFolders();
    }
    void TearDown() override
    {
        ResetFolders();
        SettingsFixture::TearDown();
    }

    // One 1,920 x 1,080 monitor and the command line `arguments` after a quoted path.
    static headless::HeadlessConfig OneMonitor(const std::wstring& arguments)
    {
        headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 1920, 1080}});
        config.commandLine = L"\"C:\\Program Files\\LumoScrive\\LumoScrive.scr\" " + arguments;
        config.foreignWindows[kPreviewParent] = {100, 100, 252, 212};
        return config;
    }

    // A window of another program that asks for previews, 152 x 112.
    static constexpr platform::WindowId kPreviewParent = 4242;

    FakePlatform m_fakes;
    LogCapture m_log;
};

// A SaverTest whose base folder is a temporary one, with the shared ROM images as its
// Roms folder.
class SaverWithRomsTest : public SaverTest {
protected:
    void SetUp() override
    {
        SaverTest::SetUp();
        m_roms = std::make_unique<RomsFolder>();
        m_roms->LinkTo(SharedDir() / "roms");
    }
    void TearDown() override
    {
        m_roms.reset();
        SaverTest::TearDown();
    }

    std::filesystem::path Base() const { return m_roms->Base(); }

    std::unique_ptr<RomsFolder> m_roms;
};

} // namespace lumo::test
