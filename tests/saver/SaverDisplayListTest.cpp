/*
 * Checks the lists that StartUp builds before any device exists: the monitors, the adapters that
 * drive them, and the devices and display modes of each adapter. A test describes the hardware in
 * a HeadlessConfig, in most cases through OneAdapter, starts a RecordingSaver on it and reads the
 * records back. The saver's sets of refused flags and formats stand for the application's own
 * choice and must be filled before StartUp, which asks for it while it builds the lists. Indexes
 * such as currentMode refer to the sorted modes, not to the order in the config.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"

namespace lumo::test {
namespace {

namespace d3d = platform::d3d;

// Takes the rectangle by its edges and hands on position and size, as the display settings have
// them. {1280, 0, 2080, 600} becomes a display of 800 x 600 at 1280, 0.
platform::DisplayDevice Display(const wchar_t* name, bool attached, bool primary, bool mirroring,
                                platform::Rect rect)
{
    return {name, L"Monitor", attached, primary, mirroring, rect.left, rect.top, rect.Width(), rect.Height()};
}

TEST_F(SaverTest, MonitorsAreTheAttachedDisplayDevicesButMirrors)
{
    headless::HeadlessConfig config;
    config.commandLine = L"LumoScrive.scr /s";
    config.displays = {
        // The primary display is at the origin whatever its settings say.
        Display(L"Primary", true, true, false, {5, 5, 1285, 1029}),
        Display(L"Mirror", true, false, true, {0, 0, 1280, 1024}),
        Display(L"Right", true, false, false, {1280, 0, 2080, 600}),
        Display(L"Detached", false, false, false, {0, 0, 0, 0}),
    };
    headless::HeadlessPlatform platform(config);
    RecordingSaver saver(platform);
    saver.StartUp();

    // Four displays give three records. The mirror is dropped, while the detached display keeps a
    // record with no monitor handle, an empty rectangle and no window.
    ASSERT_EQ(saver.GetMonitorCount(), 3u);
    // MonitorOfDisplay counts the displays of the config, mirror included, so "Right" is display 2
    // there but monitor 1 in the saver. The primary keeps its size of 1280 x 1024 and is moved
    // from 5, 5 to the origin.
    const struct {
        const wchar_t* description;
        platform::MonitorId monitor;
        platform::Rect rect;
    } expected[] = {
        {L"Primary", headless::HeadlessDesktop::MonitorOfDisplay(0), {0, 0, 1280, 1024}},
        {L"Right", headless::HeadlessDesktop::MonitorOfDisplay(2), {1280, 0, 2080, 600}},
        {L"Detached", 0, {}},
    };
    for (size_t i = 0; i < 3; ++i) {
        const MonitorRecord& monitor = saver.GetMonitor(i);
        EXPECT_EQ(monitor.adapterDescription, expected[i].description);
        EXPECT_EQ(monitor.monitorDescription, L"Monitor");
        EXPECT_EQ(monitor.monitor, expected[i].monitor);
        EXPECT_EQ(monitor.rect, expected[i].rect);
        // No adapter drives these monitors.
        EXPECT_EQ(monitor.adapterIndex, kNoIndex);
    }
    // A full-screen window on each monitor that has a place on the desktop.
    EXPECT_NE(saver.GetMonitor(0).window, 0u);
    EXPECT_NE(saver.GetMonitor(1).window, 0u);
    EXPECT_EQ(saver.GetMonitor(2).window, 0u);
    EXPECT_EQ(platform.Desktop().Windows().size(), 2u);
}

TEST_F(SaverTest, AtMostNineMonitorsAndNineAdaptersAreKept)
{
    std::vector<platform::Rect> screens;
    // Eleven screens of 640 x 480 side by side, two more than the saver keeps.
    for (int32_t i = 0; i < 11; ++i) screens.push_back({640 * i, 0, 640 * (i + 1), 480});
    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors(screens);
    config.commandLine = L"LumoScrive.scr /c";
    headless::HeadlessPlatform platform(config);
    RecordingSaver saver(platform);
    saver.StartUp();
    EXPECT_EQ(saver.GetMonitorCount(), 9u);
    // Has to stop the test on a wrong size, since the loop below indexes nine adapters.
    ASSERT_EQ(saver.GetAdapters().size(), 9u);
    // Each adapter is linked with the monitor it drives, both ways.
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(saver.GetAdapters()[i].monitorIndex, i);
        EXPECT_EQ(saver.GetMonitor(i).adapterIndex, i);
    }
}

// A one-adapter machine whose modes and abilities each case sets.
headless::HeadlessConfig OneAdapter(std::vector<platform::DisplayMode> modes)
{
    // WithMonitors supplies a complete adapter for the screen, and the mode list is then replaced.
    // Everything else keeps its default unless the test changes it.
    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 1024, 768}});
    config.commandLine = L"LumoScrive.scr /c";
    config.adapters[0].modes = std::move(modes);
    return config;
}

// The part of a mode that makes it distinct for the saver. The refresh rate is left out because
// modes that differ in nothing else are merged.
struct Mode {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    bool operator==(const Mode&) const = default;
};

// Keeps the order of the device's list, so comparing the result also checks the sorting.
std::vector<Mode> ModesOf(const DeviceRecord& device)
{
    std::vector<Mode> modes;
    for (const DisplayModeRecord& mode : device.modes) modes.push_back({mode.width, mode.height, mode.format});
    return modes;
}

TEST_F(SaverTest, AdapterModesAreDistinctLargeEnoughAndSorted)
{
    // As numbers X8R8G8B8 is 22, R5G6B5 is 23 and X1R5G5B5 is 24. Sorting the larger format first
    // therefore puts the 16-bit formats ahead of the 32-bit one at each size.
    const uint32_t x8 = d3d::kFormatX8R8G8B8;
    const uint32_t r5 = d3d::kFormatR5G6B5;
    const uint32_t x1 = d3d::kFormatX1R5G5B5;
    // Of these nine modes two are too small and one repeats another at a different refresh rate,
    // which leaves six.
    headless::HeadlessConfig config = OneAdapter({
        {1024, 768, 75, x8},
        {640, 480, 60, x8},
        {320, 200, 60, x8}, // too narrow
        {800, 600, 60, x8},
        {640, 480, 75, x8}, // the same but for its refresh rate
        {640, 350, 60, x8}, // too low
        {640, 480, 60, r5},
        {1024, 768, 60, r5},
        {800, 600, 60, x1},
    });
    // D32 comes first here but D24X8 is expected below, so the saver's order of preference decides
    // and not the adapter's.
    config.adapters[0].depthFormats = {d3d::kFormatD32, d3d::kFormatD24X8};
    headless::HeadlessPlatform platform(config);
    RecordingSaver saver(platform);
    saver.StartUp();

    ASSERT_EQ(saver.GetAdapters().size(), 1u);
    const AdapterRecord& adapter = saver.GetAdapters()[0];
    EXPECT_EQ(adapter.identifier.description, "Headless Adapter 1");
    EXPECT_EQ(adapter.desktopMode.width, 1024u);
    EXPECT_TRUE(adapter.hardwareTypePresent);
    EXPECT_TRUE(adapter.hardwareDeviceUsable);
    // The adapter offers no software device by default; a test that wants one sets deviceTypes.
    EXPECT_FALSE(adapter.softwareTypePresent);
    EXPECT_FALSE(adapter.softwareDeviceUsable);
    ASSERT_EQ(adapter.devices.size(), 1u);
    const DeviceRecord& device = adapter.devices[0];
    EXPECT_EQ(device.deviceType, d3d::kDeviceHal);
    EXPECT_EQ(std::wstring(device.typeName), L"HAL");
    EXPECT_TRUE(device.windowedCapable);
    // Width, then height, then the larger format first.
    const std::vector<Mode> expected = {{640, 480, r5},  {640, 480, x8},  {800, 600, x1},
                                        {800, 600, x8},  {1024, 768, r5}, {1024, 768, x8}};
    EXPECT_EQ(ModesOf(device), expected);
    // The first 640 x 480 mode in 16 bits.
    EXPECT_EQ(device.currentMode, 0u);
    for (const DisplayModeRecord& mode : device.modes) {
        EXPECT_EQ(mode.behaviourFlags, d3d::kCreateHardwareVertexProcessing | d3d::kCreatePureDevice);
        // No 16-bit depth buffer offered: the first of the others that needs no stencil.
        EXPECT_EQ(mode.depthStencilFormat, d3d::kFormatD24X8);
    }
}

TEST_F(SaverTest, OnlyTheFirstNinetyNineModesAreCollected)
{
    std::vector<platform::DisplayMode> modes;
    // The widths run down from 2000 to 810 in steps of 10, the reverse of the sorted order, so it
    // shows whether the limit is applied before or after sorting.
    for (uint32_t i = 0; i < 120; ++i) modes.push_back({2000 - 10 * i, 600, 60, d3d::kFormatX8R8G8B8});
    headless::HeadlessPlatform platform(OneAdapter(modes));
    RecordingSaver saver(platform);
    saver.StartUp();
    const DeviceRecord& device = saver.GetAdapters().at(0).devices.at(0);
    ASSERT_EQ(device.modes.size(), 99u);
    // The first 99 modes as listed are 2000 down to 1020, and sorting then puts 1020 in front. A
    // cut after sorting would have kept 810 to 1790 instead.
    EXPECT_EQ(device.modes.front().width, 2000u - 10 * 98);
    EXPECT_EQ(device.modes.back().width, 2000u);
    // No 640 x 480 mode at all: the first.
    EXPECT_EQ(device.currentMode, 0u);
}

TEST_F(SaverTest, DefaultModeIsThe16BitOrElseTheLast640By480)
{
    const uint32_t x8 = d3d::kFormatX8R8G8B8;
    // The 640 x 480 mode is second in this list but first after sorting, hence index 0 below.
    headless::HeadlessConfig config = OneAdapter({{1024, 768, 60, x8}, {640, 480, 60, x8}, {800, 600, 60, x8}});
    headless::HeadlessPlatform platform(config);
    RecordingSaver saver(platform);
    saver.StartUp();
    EXPECT_EQ(saver.GetAdapters().at(0).devices.at(0).currentMode, 0u);

    // With no 640 x 480 mode the choice falls back to the first of the sorted list, here 800 x
    // 600.
    headless::HeadlessPlatform noSmallMode(OneAdapter({{1024, 768, 60, x8}, {800, 600, 60, x8}}));
    RecordingSaver other(noSmallMode);
    other.StartUp();
    EXPECT_EQ(other.GetAdapters().at(0).devices.at(0).currentMode, 0u);

    headless::HeadlessPlatform mixed(OneAdapter(
        {{1024, 768, 60, x8}, {640, 480, 60, x8}, {640, 480, 60, d3d::kFormatX1R5G5B5}, {800, 600, 60, x8}}));
    RecordingSaver third(mixed);
    third.StartUp();
    // Sorted: 640x480 X8R8G8B8 (22) comes after 640x480 X1R5G5B5 (24); the 16-bit one wins.
    EXPECT_EQ(third.GetAdapters().at(0).devices.at(0).currentMode, 0u);
    // Index 0 alone does not tell which of the two 640 x 480 modes was chosen, so the format is
    // checked as well.
    EXPECT_EQ(third.GetAdapters().at(0).devices.at(0).modes.at(0).format, d3d::kFormatX1R5G5B5);
}

// The creation flags are tried from the most hardware work to the least; the first the
// application accepts wins.
TEST_F(SaverTest, BehaviourFlagsFollowTheCapabilitiesAndTheApplicationsChoice)
{
    const uint32_t hardwareTransform = d3d::kCapsHwTransformAndLight;
    const uint32_t pure = d3d::kCapsPureDevice;
    const uint32_t pureFlags = d3d::kCreateHardwareVertexProcessing | d3d::kCreatePureDevice;
    // The refused flags are combinations the application turns down, compared as whole values:
    // refusing the pure combination still allows plain hardware processing.
    struct Case {
        const char* name;
        uint32_t caps;
        std::set<uint32_t> refused;
        uint32_t expected; // 0: no mode at all
    };
    // Pure is tried when the adapter has both capabilities, and hardware and mixed processing need
    // the hardware transform. The pure capability alone therefore leads straight to software
    // processing, and the last case refuses three combinations, not four, because its adapter is
    // not pure.
    const Case cases[] = {
        {"pure hardware", hardwareTransform | pure, {}, pureFlags},
        {"hardware transform", hardwareTransform, {}, d3d::kCreateHardwareVertexProcessing},
        {"pure refused", hardwareTransform | pure, {pureFlags}, d3d::kCreateHardwareVertexProcessing},
        {"hardware refused", hardwareTransform, {d3d::kCreateHardwareVertexProcessing},
         d3d::kCreateMixedVertexProcessing},
        {"no hardware transform", pure, {}, d3d::kCreateSoftwareVertexProcessing},
        {"everything refused", hardwareTransform,
         {d3d::kCreateHardwareVertexProcessing, d3d::kCreateMixedVertexProcessing,
          d3d::kCreateSoftwareVertexProcessing},
         0},
    };
    for (const Case& c : cases) {
        headless::HeadlessConfig config = OneAdapter({{640, 480, 60, d3d::kFormatX8R8G8B8}});
        config.adapters[0].caps.deviceCaps = c.caps;
        headless::HeadlessPlatform platform(config);
        RecordingSaver saver(platform);
        // Set before StartUp, as the flags are chosen during it.
        saver.refusedBehaviourFlags = c.refused;
        saver.StartUp();
        const AdapterRecord& adapter = saver.GetAdapters().at(0);
        // The hardware type counts as present even when no mode can be used; hardwareDeviceUsable
        // is what tells the two apart.
        EXPECT_TRUE(adapter.hardwareTypePresent) << c.name;
        EXPECT_EQ(adapter.hardwareDeviceUsable, c.expected != 0) << c.name;
        // When the one adapter has no usable device, StartUp itself leaves an error pending.
        EXPECT_EQ(saver.IsErrorPending(), c.expected == 0) << c.name;
        // With everything refused the device list is empty, and at(0) would throw.
        if (c.expected != 0) {
            EXPECT_EQ(adapter.devices.at(0).modes.at(0).behaviourFlags, c.expected) << c.name;
        }
    }
}

TEST_F(SaverTest, AFormatNeedsADepthBufferAndTheDesktopFormatMakesADeviceWindowed)
{
    const uint32_t x8 = d3d::kFormatX8R8G8B8;
    const uint32_t r5 = d3d::kFormatR5G6B5;
    // An empty modeFormats means that no device is expected; windowed and depth are then not
    // checked.
    struct Case {
        const char* name;
        std::vector<uint32_t> depthFormats;
        std::set<uint32_t> refusedFormats;
        std::vector<uint32_t> modeFormats; // of the device's modes
        bool windowed;
        uint32_t depth;
    };
    // A depth buffer with stencil is accepted when nothing else is offered. Refusing the desktop's
    // format, X8R8G8B8, removes its mode and the ability to run in a window, but the 16-bit mode
    // stays for full screen.
    const Case cases[] = {
        {"16-bit depth", {d3d::kFormatD16, d3d::kFormatD24X8}, {}, {r5, x8}, true, d3d::kFormatD16},
        {"32-bit depth only", {d3d::kFormatD32}, {}, {r5, x8}, true, d3d::kFormatD32},
        {"depth with stencil only", {d3d::kFormatD24S8}, {}, {r5, x8}, true, d3d::kFormatD24S8},
        // Fifteen bits are not enough.
        {"no depth buffer", {d3d::kFormatD15S1}, {}, {}, false, 0},
        {"desktop format refused", {d3d::kFormatD16}, {x8}, {r5}, false, d3d::kFormatD16},
    };
    for (const Case& c : cases) {
        // Both modes have the same size, so their order depends on the format alone: R5G6B5 is
        // listed second here but comes first in the result.
        headless::HeadlessConfig config = OneAdapter({{640, 480, 60, x8}, {640, 480, 60, r5}});
        config.adapters[0].depthFormats = c.depthFormats;
        headless::HeadlessPlatform platform(config);
        RecordingSaver saver(platform);
        saver.refusedFormats = c.refusedFormats;
        saver.StartUp();
        const AdapterRecord& adapter = saver.GetAdapters().at(0);
        // A device left without modes is not kept at all, so the list is empty instead of holding
        // a device with no modes.
        ASSERT_EQ(adapter.devices.size(), c.modeFormats.empty() ? 0u : 1u) << c.name;
        if (c.modeFormats.empty()) continue;
        const DeviceRecord& device = adapter.devices[0];
        std::vector<uint32_t> formats;
        for (const DisplayModeRecord& mode : device.modes) {
            formats.push_back(mode.format);
            EXPECT_EQ(mode.depthStencilFormat, c.depth) << c.name;
        }
        EXPECT_EQ(formats, c.modeFormats) << c.name;
        EXPECT_EQ(device.windowedCapable, c.windowed) << c.name;
    }
}

TEST_F(SaverTest, SoftwareDevicesCountAsUsable)
{
    headless::HeadlessConfig config = OneAdapter({{640, 480, 60, d3d::kFormatX8R8G8B8}});
    // Listed with software first, so the order checked below comes from the saver and not from the
    // config.
    config.adapters[0].deviceTypes = {d3d::kDeviceSw, d3d::kDeviceHal};
    headless::HeadlessPlatform platform(config);
    RecordingSaver saver(platform);
    saver.StartUp();
    const AdapterRecord& adapter = saver.GetAdapters().at(0);
    EXPECT_TRUE(adapter.softwareTypePresent);
    EXPECT_TRUE(adapter.softwareDeviceUsable);
    ASSERT_EQ(adapter.devices.size(), 2u);
    // Hardware first, then software.
    EXPECT_EQ(std::wstring(adapter.devices[0].typeName), L"HAL");
    EXPECT_EQ(std::wstring(adapter.devices[1].typeName), L"SW");
    // The settings are loaded once per start, not once per device.
    EXPECT_EQ(saver.CountOf("LoadSettings"), 1u);
}

} // namespace
} // namespace lumo::test
