/*
 * Runs the saver on a headless platform with scripted adapters and checks which Direct3D devices
 * it creates, loses, resets or gives up on. A test fills a HeadlessConfig, builds the platform
 * from it, schedules the message that ends the run, and then lets a DeviceSaver run. The results
 * are read from the platform's journal and presents, the saver's recorded callbacks, and the fake
 * registry of the fixture. Tests that change an adapter record call StartUp first, because that
 * builds the records, and RunMode afterwards.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"
#include "foundation/TextEncoding.h"

namespace lumo::test {
namespace {

namespace d3d = platform::d3d;

// Screen keys count from 1 while monitor and adapter indexes count from 0, so this is the key of
// monitor 0.
const std::string kScreenKey = "Software\\Tovrane Software\\LumoScrive 2\\Screen 1";

// The framework with the device callbacks recorded, under the program's registry key.
class DeviceSaver : public RecordingSaver {
public:
    explicit DeviceSaver(headless::HeadlessPlatform& platform) : RecordingSaver(platform)
    {
        // Has to stay the parent of kScreenKey, or the registry checks would look at keys the
        // saver never touches.
        m_registryKeyPath = L"Software\\Tovrane Software\\LumoScrive 2";
    }
    std::vector<std::string> callbacks;
    uint32_t renders = 0;
    // Restores from this one on (counting from 1) fail.
    uint32_t failRestoreFrom = UINT32_MAX;
    // Both texts are overwritten by each render, so after a run they hold the values of the last
    // frame, and they stay empty if nothing was rendered.
    std::wstring description;
    std::wstring statistics;

protected:
    HResult OnDeviceCreated() override { return Note("Created"); }
    HResult OnDeviceRestored() override
    {
        // Noted before the result is decided, so a restore that fails still appears in the list of
        // callbacks.
        Note("Restored");
        // The count goes up before it is compared. With failRestoreFrom at 2 the first restore
        // gives 1 >= 2 and succeeds, the second gives 2 >= 2 and fails.
        return ++m_restores >= failRestoreFrom ? kErrorFail : kOk;
    }
    HResult OnDeviceLost() override { return Note("Lost"); }
    HResult OnDeviceDestroyed() override { return Note("Destroyed"); }
    HResult OnFrameRender() override
    {
        ++renders;
        description = GetScreenTargets().front().deviceDescription;
        statistics = GetFrameStatistics();
        return kOk;
    }

private:
    uint32_t m_restores = 0;
    HResult Note(const std::string& name)
    {
        callbacks.push_back(name);
        return kOk;
    }
};

// Keeps the journal entries that contain "Device", in their order. That covers CreateDevice,
// ResetDevice and ReleaseDevice, with their failed forms.
std::vector<std::string> DeviceEntries(headless::HeadlessPlatform& platform)
{
    std::vector<std::string> entries;
    for (const std::string& entry : platform.Journal()) {
        if (entry.find("Device") != std::string::npos) entries.push_back(entry);
    }
    return entries;
}

// The input that ends a full-screen run. The windowed runs, /p and /t, are ended with ScheduleQuit
// instead.
platform::WindowMessage DeviceClick() { return {.kind = platform::WindowMessageKind::MouseButtonDown}; }

TEST_F(SaverTest, FullScreenDeviceFallsBackToSmallerModesAndRemembersTheOneThatWorked)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    // The desktop's size fails in both depths, 1024 x 768 in 32 bits.
    config.adapters[0].failingModes = {{1920, 1080, 0, d3d::kFormatX8R8G8B8},
                                       {1920, 1080, 0, d3d::kFormatR5G6B5},
                                       {1024, 768, 0, d3d::kFormatX8R8G8B8}};
    headless::HeadlessPlatform platform(config);
    // Scheduled before Run, which does not return until the saver has ended.
    platform.Desktop().Schedule(50, DeviceClick());
    DeviceSaver saver(platform);
    saver.Run();

    // Format 22 is X8R8G8B8 and 23 is R5G6B5. Both depths of a size are tried before the next
    // smaller size, so the fourth attempt is the first that can succeed.
    const std::vector<std::string> expected = {
        "CreateDevice HAL 1920x1080 format 22 failed", "CreateDevice HAL 1920x1080 format 23 failed",
        "CreateDevice HAL 1024x768 format 22 failed",  "CreateDevice HAL 1024x768 format 23",
        "ReleaseDevice",
    };
    EXPECT_EQ(DeviceEntries(platform), expected);
    // The registry belongs to the fixture and not to a platform, so what this run stores is still
    // there for the second saver below.
    FakeRegistry& registry = m_fakes.Registry();
    const platform::RegistryHive user = platform::RegistryHive::CurrentUser;
    EXPECT_EQ(registry.ReadDword(user, kScreenKey, "Width"), 1024u);
    EXPECT_EQ(registry.ReadDword(user, kScreenKey, "Height"), 768u);
    EXPECT_EQ(registry.ReadDword(user, kScreenKey, "Format"), d3d::kFormatR5G6B5);
    // The identifier is stored as raw bytes. Loading compares it with the adapter present to
    // decide whether the stored mode still applies.
    const std::vector<uint8_t> adapterId(config.adapters[0].identifier.deviceIdentifier.begin(),
                                         config.adapters[0].identifier.deviceIdentifier.end());
    EXPECT_EQ(registry.ReadBinary(user, kScreenKey, "Adapter ID"), adapterId);
    EXPECT_EQ(saver.callbacks, (std::vector<std::string>{"Created", "Restored", "Lost", "Destroyed"}));
    EXPECT_GT(saver.renders, 0u);

    // The next start takes the remembered mode at once.
    headless::HeadlessPlatform again(config);
    again.Desktop().Schedule(50, DeviceClick());
    DeviceSaver second(again);
    // LoadScreenSettings fills in the adapter records that StartUp creates, and RunMode picks the
    // mode from them, so the three calls need this order.
    second.StartUp();
    second.LoadScreenSettings();
    second.RunMode();
    // The config still has the three failing modes. A first entry of 1024x768 in format 23
    // therefore shows that the stored mode was used without going through them again.
    EXPECT_EQ(DeviceEntries(again).front(), "CreateDevice HAL 1024x768 format 23");
}

TEST_F(SaverTest, OnlyTheFirstMonitorsAdapterDrawsTheOthersStayBlack)
{
    headless::HeadlessConfig config =
        headless::HeadlessConfig::WithMonitors({{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}});
    config.commandLine = L"LumoScrive.scr /s";
    headless::HeadlessPlatform platform(config);
    platform.Desktop().Schedule(100, DeviceClick());
    DeviceSaver saver(platform);
    saver.Run();
    EXPECT_EQ(DeviceEntries(platform),
              (std::vector<std::string>{"CreateDevice HAL 1280x1024 format 22", "ReleaseDevice"}));
    const platform::WindowId first = saver.GetMonitor(0).window;
    const platform::WindowId second = saver.GetMonitor(1).window;
    const std::vector<headless::PresentRecord>& presents = platform.Desktop().Presents();
    // Needed because all_of is true for an empty range, so the next check would pass even if
    // nothing had been presented.
    ASSERT_FALSE(presents.empty());
    EXPECT_TRUE(std::all_of(presents.begin(), presents.end(),
                            [&](const headless::PresentRecord& present) { return present.window == first; }));
    // The middle of the second window, which is 1280 x 1024.
    EXPECT_EQ(platform.Desktop().Pixel(second, 640, 512), headless::kBlackColour);
    EXPECT_TRUE(saver.GetAdapters()[1].leaveBlack);
}

TEST_F(SaverTest, DeviceThatFailsInEveryModeShowsTheErrorBox)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    // Failing all the modes the adapter lists leaves the fallback with nothing to end on.
    for (const platform::DisplayMode& mode : config.adapters[0].modes) {
        config.adapters[0].failingModes.push_back(mode);
    }
    headless::HeadlessPlatform platform(config);
    platform.Desktop().Schedule(100, DeviceClick());
    DeviceSaver saver(platform);
    saver.Run();
    EXPECT_EQ(saver.GetErrorCode(), SaverError::CreateDeviceFailed);
    // No device ever existed, so not even Lost or Destroyed is reported.
    EXPECT_TRUE(saver.callbacks.empty());
    EXPECT_EQ(saver.renders, 0u);
    // Every mode was tried once, from the desktop's down to the smallest.
    EXPECT_EQ(DeviceEntries(platform).size(), config.adapters[0].modes.size());
    // A mode is remembered after it has worked, so a run without a device leaves the registry
    // untouched.
    EXPECT_EQ(m_fakes.Registry().WrittenKeys(), std::vector<std::string>{});
}

TEST_F(SaverTest, WindowedDeviceFailureIsTheErrorOfItsMode)
{
    // The same failure gives a different code in each windowed mode: the preview, which draws
    // inside the window whose handle follows /p, reports NoPreview, and the test window reports
    // the general device error.
    const struct {
        const wchar_t* arguments;
        HResult error;
    } cases[] = {{L"/p 4242", SaverError::NoPreview}, {L"/t", SaverError::CreateDeviceFailed}};
    for (const auto& c : cases) {
        headless::HeadlessConfig config = OneMonitor(c.arguments);
        config.adapters[0].failWindowedDevices = true;
        headless::HeadlessPlatform platform(config);
        platform.Desktop().ScheduleQuit(700);
        DeviceSaver saver(platform);
        saver.Run();
        // The arguments are converted because the failure message is a narrow stream.
        EXPECT_EQ(saver.GetErrorCode(), c.error) << utils::WideToUtf8(c.arguments);
    }
}

TEST_F(SaverTest, LostDeviceDrawsNothingUntilItIsResetAndTheFrameMoveGoesOn)
{
    headless::HeadlessConfig config = OneMonitor(L"/t");
    // The device is lost from 100 ms until 300 ms, which gives the bounds used for the presents
    // below.
    config.adapters[0].losses = {{.atMilliseconds = 100, .lostMilliseconds = 200}};
    headless::HeadlessPlatform platform(config);
    platform.Desktop().ScheduleQuit(500);
    DeviceSaver saver(platform);
    saver.Run();

    // Created and Restored come from the start, Lost from the loss at 100 ms, and Restored from
    // the reset once the loss is over. The last Lost and Destroyed belong to the quit at 500 ms.
    // Created appears once because a reset keeps the same device.
    EXPECT_EQ(saver.callbacks,
              (std::vector<std::string>{"Created", "Restored", "Lost", "Restored", "Lost", "Destroyed"}));
    EXPECT_FALSE(saver.IsErrorPending());
    // Frames run every 10 ms throughout; none is presented while the screen is lost.
    EXPECT_GE(saver.Frames(), 45u);
    for (const headless::PresentRecord& present : platform.Desktop().Presents()) {
        EXPECT_TRUE(present.milliseconds < 100 || present.milliseconds >= 300) << present.milliseconds;
    }
    // The frame count goes on while the device is lost but rendering stops, so the two must
    // differ.
    EXPECT_LT(saver.renders, saver.Frames());
    const std::vector<std::string> devices = DeviceEntries(platform);
    // The whole entry is compared, so a "ResetDevice failed" would not be counted here.
    EXPECT_EQ(std::count(devices.begin(), devices.end(), "ResetDevice"), 1);
}

// The resets are tried 4, 6, ... 20 s apart; meanwhile the saver goes on handling
// messages, so it can end at once.
TEST_F(SaverTest, FailingResetsAreRetriedWithoutBlockingMessages)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    // With no lost time the device can be reset straight away, but 100 failures are more than the
    // 10 attempts the saver makes, so no reset succeeds.
    config.adapters[0].losses = {{.atMilliseconds = 100, .lostMilliseconds = 0, .failedResets = 100}};
    {
        headless::HeadlessPlatform platform(config);
        platform.Desktop().Schedule(5000, DeviceClick());
        DeviceSaver saver(platform);
        saver.Run();
        // The click falls inside the 6 s wait after the second attempt. Cleanup at exactly 5000 ms
        // shows that the wait does not hold up messages.
        EXPECT_EQ(saver.TimeOf("OnFinalCleanup"), 5000);
        EXPECT_FALSE(saver.IsErrorPending());
        const std::vector<std::string> devices = DeviceEntries(platform);
        // At 100 ms and 4.1 s.
        EXPECT_EQ(std::count(devices.begin(), devices.end(), "ResetDevice failed"), 2);
    }
    headless::HeadlessPlatform platform(config);
    // The nine waits from 4 to 20 s add up to 108 s, so the tenth attempt comes at about 108.1 s,
    // before this click.
    platform.Desktop().Schedule(120'000, DeviceClick());
    DeviceSaver saver(platform);
    saver.Run();
    const std::vector<std::string> devices = DeviceEntries(platform);
    EXPECT_EQ(std::count(devices.begin(), devices.end(), "ResetDevice failed"), 10);
    // Giving up marks an error as pending but leaves the error code at kOk, so a caller has to
    // look at both.
    EXPECT_TRUE(saver.IsErrorPending());
    EXPECT_EQ(saver.GetErrorCode(), kOk);
    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[D3DS]Error - unable to reset the D3D device, even after 10 attempts"),
              lines.end());
}

TEST_F(SaverTest, FailedRestoreAfterAResetIsThePendingError)
{
    headless::HeadlessConfig config = OneMonitor(L"/t");
    config.adapters[0].losses = {{.atMilliseconds = 100, .lostMilliseconds = 50}};
    headless::HeadlessPlatform platform(config);
    platform.Desktop().ScheduleQuit(400);
    DeviceSaver saver(platform);
    // Restore 1 belongs to the creation of the device and restore 2 to the reset after the loss,
    // so the start succeeds and the reset does not.
    saver.failRestoreFrom = 2;
    saver.Run();
    EXPECT_TRUE(saver.IsErrorPending());
    EXPECT_EQ(saver.GetErrorCode(), kOk);
    // The error box took over: the device went at once, and nothing was drawn after.
    EXPECT_EQ(saver.callbacks, (std::vector<std::string>{"Created", "Restored", "Lost", "Restored", "Destroyed"}));
}

TEST_F(SaverTest, ScreenSettingsForAnotherAdapterKeepOnlyLeaveBlack)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    FakeRegistry& registry = m_fakes.Registry();
    const platform::RegistryHive user = platform::RegistryHive::CurrentUser;
    const std::string programKey = "Software\\Tovrane Software\\LumoScrive 2";
    registry.SetDword(user, programKey, "AllScreensSame", 1);
    // Both passes write the same values and differ in the first byte of the ID. The adapter's own
    // ID starts with 1, so 1 matches and 9 does not.
    for (const bool sameAdapter : {true, false}) {
        std::vector<uint8_t> id(16, 0);
        id[0] = sameAdapter ? 1 : 9;
        registry.SetBinary(user, kScreenKey, "Adapter ID", id);
        registry.SetDword(user, kScreenKey, "Leave Black", 1);
        registry.SetDword(user, kScreenKey, "Disable Hardware", 1);
        registry.SetDword(user, kScreenKey, "Width", 800);
        registry.SetDword(user, kScreenKey, "Height", 600);
        registry.SetDword(user, kScreenKey, "Format", d3d::kFormatR5G6B5);
        // A new platform and saver for each pass, so the second does not start with the records
        // filled by the first.
        headless::HeadlessPlatform platform(config);
        DeviceSaver saver(platform);
        saver.StartUp();
        saver.LoadScreenSettings();
        const AdapterRecord& adapter = saver.GetAdapters().front();
        EXPECT_EQ(saver.GetAllScreensSame(), 1u);
        EXPECT_TRUE(adapter.leaveBlack);
        // Without a match these fields keep their defaults, where a width, height and format of 0
        // mean that no mode is preferred.
        EXPECT_EQ(adapter.disableHardware, sameAdapter);
        EXPECT_EQ(adapter.preferredWidth, sameAdapter ? 800u : 0u);
        EXPECT_EQ(adapter.preferredHeight, sameAdapter ? 600u : 0u);
        EXPECT_EQ(adapter.preferredFormat, sameAdapter ? d3d::kFormatR5G6B5 : 0u);
    }
}

TEST_F(SaverTest, ScreenSettingsAreWrittenForEveryMonitorWithAnAdapter)
{
    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}});
    config.commandLine = L"LumoScrive.scr /c";
    headless::HeadlessPlatform platform(config);
    DeviceSaver saver(platform);
    saver.StartUp();
    // A reference into the saver's own records, so the changes below are what SaveScreenSettings
    // writes.
    AdapterRecord& second = saver.GetAdapters()[1];
    second.disableHardware = true;
    second.preferredWidth = 800;
    second.preferredHeight = 600;
    second.preferredFormat = d3d::kFormatX8R8G8B8;
    saver.SaveScreenSettings();

    FakeRegistry& registry = m_fakes.Registry();
    const platform::RegistryHive user = platform::RegistryHive::CurrentUser;
    const std::string secondKey = "Software\\Tovrane Software\\LumoScrive 2\\Screen 2";
    EXPECT_EQ(registry.ReadDword(user, "Software\\Tovrane Software\\LumoScrive 2", "AllScreensSame"), 0u);
    // The first adapter was not changed, yet its default values are written too.
    EXPECT_EQ(registry.ReadDword(user, kScreenKey, "Disable Hardware"), 0u);
    EXPECT_EQ(registry.ReadDword(user, kScreenKey, "Width"), 0u);
    EXPECT_EQ(registry.ReadDword(user, secondKey, "Disable Hardware"), 1u);
    EXPECT_EQ(registry.ReadDword(user, secondKey, "Leave Black"), 0u);
    EXPECT_EQ(registry.ReadDword(user, secondKey, "Width"), 800u);
    EXPECT_EQ(registry.ReadDword(user, secondKey, "Format"), d3d::kFormatX8R8G8B8);
    EXPECT_EQ(registry.ReadBinary(user, secondKey, "Adapter ID")->at(0), 2u);
}

TEST_F(SaverTest, DisabledHardwareWithoutSoftwareLeavesTheScreenBlack)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    headless::HeadlessPlatform platform(config);
    platform.Desktop().Schedule(100, DeviceClick());
    DeviceSaver saver(platform);
    saver.StartUp();
    // Set between StartUp, which creates the record, and RunMode, which reads it. The adapter has
    // no software device to use instead.
    saver.GetAdapters()[0].disableHardware = true;
    saver.RunMode();
    EXPECT_TRUE(DeviceEntries(platform).empty());
    // A screen left black is a normal outcome here, not an error.
    EXPECT_FALSE(saver.IsErrorPending());
    EXPECT_EQ(saver.renders, 0u);
}

TEST_F(SaverTest, PreferredModeThatIsGoneFallsToTheDesktopSizeIn32Bits)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    headless::HeadlessPlatform platform(config);
    platform.Desktop().Schedule(100, DeviceClick());
    DeviceSaver saver(platform);
    saver.StartUp();
    AdapterRecord& adapter = saver.GetAdapters()[0];
    // The adapter does not list 1600 x 1200, so the preference cannot be met and the choice starts
    // again from the desktop's mode.
    adapter.preferredWidth = 1600;
    adapter.preferredHeight = 1200;
    adapter.preferredFormat = d3d::kFormatX8R8G8B8;
    saver.RunMode();
    EXPECT_EQ(DeviceEntries(platform).front(), "CreateDevice HAL 1920x1080 format 22");
}

TEST_F(SaverTest, DeviceDescriptionAndFrameStatistics)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/t"));
    // Long enough for the statistics, which change once a second, to have been remade before the
    // last render.
    platform.Desktop().ScheduleQuit(2500);
    DeviceSaver saver(platform);
    saver.Run();
    EXPECT_EQ(saver.description, L"HAL (pure hw vp): Headless Adapter 1");
    // Remade once a second from the rate of the frames, 10 ms each; the size is the test
    // window's.
    EXPECT_EQ(saver.statistics, L"100.00 fps (600x400x32) (D16)");
}

} // namespace
} // namespace lumo::test
