#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"

namespace lumo::test {
namespace {

using headless::PaintRecord;

constexpr std::wstring_view kUnspecified = L"There was an unspecified problem with this screen saver.";

TEST(SaverErrorTexts, EveryCodeHasItsTextOrTheUnspecifiedOne)
{
    struct Case {
        HResult code;
        const wchar_t* text; // null: the unspecified-problem text
    };
    const Case cases[] = {
        {kErrorFail, nullptr},
        {SaverError::NoDirect3D,
         L"Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX."},
        {SaverError::InitFailed, L"Could not initialize the screen saver."},
        {SaverError::CreateDeviceFailed, L"Could not create the Direct3D device."},
        {SaverError::NoCompatibleDevices, L"Could not find any compatible Direct3D devices."},
        {SaverError::NoHardwareDevice, L"No hardware-accelerated Direct3D devices were found."},
        {SaverError::HardwareLacksFeatures,
         L"This screen saver requires functionality that is not available on your Direct3D hardware accelerator."},
        {SaverError::HardwareLacksFeaturesInThisMode,
         L"This screen saver requires functionality that is not available on your Direct3D hardware accelerator "
         L"with the current desktop display settings."},
        {SaverError::MediaNotFound, L"Could not load required media."},
        {SaverError::ResetFailed, L"Could not reset the Direct3D device."},
        {kErrorOutOfMemory, L"Not enough memory."},
        {kErrorOutOfVideoMemory, L"Not enough video memory."},
        {SaverError::NoPreview, L"No preview available"},
        {SaverError::DeviceObjectsFailed, nullptr},
        {kOk, nullptr},
        {static_cast<HResult>(0x82000002u), nullptr},
    };
    for (const Case& c : cases) {
        std::wstring text;
        EXPECT_EQ(GetErrorMessage(c.code, text), c.text != nullptr) << std::hex << c.code;
        EXPECT_EQ(text, c.text != nullptr ? std::wstring(c.text) : std::wstring(kUnspecified)) << std::hex << c.code;
    }
}

// In Settings mode a pending error is shown in a message box instead of the dialog.
TEST_F(SaverTest, SettingsModeShowsAPendingErrorInsteadOfTheDialog)
{
    struct Case {
        const char* name;
        bool hasGraphics;
        std::vector<uint32_t> deviceTypes;
        const wchar_t* message; // null: the dialog is shown
    };
    const Case cases[] = {
        {"usable adapter", true, {platform::d3d::kDeviceHal}, nullptr},
        {"software device only", true, {platform::d3d::kDeviceSw}, nullptr},
        {"no 3D graphics", false, {platform::d3d::kDeviceHal},
         L"Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX."},
        {"no usable device", true, {}, L"Could not find any compatible Direct3D devices."},
        // The reference rasteriser is not allowed.
        {"reference device only", true, {platform::d3d::kDeviceRef}, L"Could not find any compatible Direct3D devices."},
    };
    for (const Case& c : cases) {
        headless::HeadlessConfig config = OneMonitor(L"/c");
        config.hasGraphics = c.hasGraphics;
        config.adapters[0].deviceTypes = c.deviceTypes;
        headless::HeadlessPlatform platform(config);
        RecordingSaver saver(platform);
        saver.Run();

        const auto& boxes = platform.Desktop().MessageBoxes();
        EXPECT_EQ(saver.CountOf("ShowSettingsDialog"), c.message == nullptr ? 1u : 0u) << c.name;
        EXPECT_EQ(saver.CountOf("LoadSettings"), c.message == nullptr ? 1u : 0u) << c.name;
        ASSERT_EQ(boxes.size(), c.message == nullptr ? 0u : 1u) << c.name;
        if (c.message == nullptr) continue;
        EXPECT_EQ(boxes[0].text, c.message) << c.name;
        EXPECT_EQ(boxes[0].caption, L"LumoScrive") << c.name;
        EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error) << c.name;
    }
}

TEST_F(SaverTest, ChangePasswordModeAsksTheSystem)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/a 99"));
    RecordingSaver saver(platform);
    saver.Run();
    EXPECT_EQ(platform.Journal().back(), "ChangePassword 99");
    EXPECT_EQ(saver.CountOf("ShowSettingsDialog"), 0u);
}

// A saver whose window could not be opened would wait for ever for a message that ends
// it; it ends at once instead.
TEST_F(SaverTest, SaverWithoutAWindowEndsAtOnce)
{
    for (const std::wstring arguments : {L"/p 999", L"/p"}) {
        headless::HeadlessPlatform platform(OneMonitor(arguments));
        RecordingSaver saver(platform);
        saver.Run();
        EXPECT_FALSE(platform.Desktop().Stalled());
        EXPECT_TRUE(saver.IsErrorPending());
        EXPECT_EQ(saver.Frames(), 0u);
        EXPECT_EQ(m_log.Texts().back(),
                  "[SCRN] No saver window could be opened: There was an unspecified problem with this screen saver.");
    }
}

// Every step moves the box of every monitor; returns the painted boxes (window-coloured
// fills) in order.
std::vector<platform::Rect> PaintedBoxes(const headless::HeadlessDesktop& desktop, platform::WindowId window)
{
    std::vector<platform::Rect> boxes;
    for (const PaintRecord& paint : desktop.Paints()) {
        if (paint.window == window && paint.operation == PaintRecord::Operation::Fill &&
            paint.brush == platform::PaintBrush::Window && !paint.rect.IsEmpty()) {
            boxes.push_back(paint.rect);
        }
    }
    return boxes;
}

// The text drawn last in `window`.
std::wstring LastText(const headless::HeadlessDesktop& desktop, platform::WindowId window, platform::Rect& rect)
{
    std::wstring text;
    for (const PaintRecord& paint : desktop.Paints()) {
        if (paint.window == window && paint.operation == PaintRecord::Operation::Text) {
            text = paint.text;
            rect = paint.rect;
        }
    }
    return text;
}

TEST_F(SaverTest, ErrorBoxStartsCentredAndCrossesAFullHdMonitorAtATenthOfItsSizePerSecond)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/s"));
    // The first frame (0 to 10 ms) enters the error state, the box appears at 20 ms and
    // moves every 10 ms from 30 ms: 100 steps up to the quit at 1,020 ms.
    platform.Desktop().ScheduleQuit(1020);
    RecordingSaver saver(platform);
    saver.errorTextOnFirstFrame = L"No snapshots found!";
    saver.Run();

    const ErrorBox& box = saver.GetMonitor(0).errorBox;
    EXPECT_FLOAT_EQ(box.xSpeed, 192.0f);
    EXPECT_FLOAT_EQ(box.ySpeed, 54.0f);
    EXPECT_EQ(box.width, 300.0f);
    EXPECT_EQ(box.height, 150.0f);
    // One second from the centre, (810, 465).
    EXPECT_NEAR(box.x, 1002.0f, 0.01f);
    EXPECT_NEAR(box.y, 519.0f, 0.01f);
    // The application's work that goes on in the error state has a turn at each of the
    // box's steps, its first drawing too.
    EXPECT_EQ(saver.ErrorStateTurns(), 101u);
    EXPECT_EQ(saver.Frames(), 1u);

    // The box is painted in the window colour inside a black frame, everything else
    // black, and the application's text is shown as it is.
    const platform::WindowId window = saver.GetMainWindow();
    const headless::HeadlessDesktop& desktop = platform.Desktop();
    const platform::Rect last = PaintedBoxes(desktop, window).back();
    EXPECT_EQ(last, (platform::Rect{static_cast<int32_t>(box.x), static_cast<int32_t>(box.y),
                                    static_cast<int32_t>(box.x + 300), static_cast<int32_t>(box.y + 150)}));
    EXPECT_EQ(desktop.Pixel(window, last.left + 1, last.top + 1), headless::kWindowColour);
    EXPECT_EQ(desktop.Pixel(window, last.right - 2, last.bottom - 2), headless::kWindowColour);
    EXPECT_EQ(desktop.Pixel(window, last.left, last.top + 50), headless::kBlackColour);
    EXPECT_EQ(desktop.Pixel(window, last.left + 50, last.bottom - 1), headless::kBlackColour);
    EXPECT_EQ(desktop.Pixel(window, last.left - 1, last.top + 50), headless::kBlackColour);
    EXPECT_EQ(desktop.Pixel(window, 810 + 150, 465 + 75), headless::kBlackColour); // where it started
    platform::Rect textRect;
    EXPECT_EQ(LastText(desktop, window, textRect), L"No snapshots found!");
    // One line of 16 pixels, centred vertically.
    EXPECT_EQ(textRect, (platform::Rect{last.left, (last.top + last.bottom - 16) / 2, last.right, last.bottom}));
}

// A saver whose first frame starts a thread of its own that enters the error state with
// a text while the saver's thread goes on, as a script's step does on its thread (the
// archive found no file). A later frame waits for that thread, so the entry comes within
// the run however the threads are scheduled.
class SaverEnteredFromAnotherThread : public RecordingSaver {
public:
    SaverEnteredFromAnotherThread(headless::HeadlessPlatform& platform, std::wstring text)
        : RecordingSaver(platform), m_text(std::move(text))
    {
    }
    ~SaverEnteredFromAnotherThread() override
    {
        if (m_enterer.joinable()) m_enterer.join();
    }

protected:
    HResult OnFrameMove() override
    {
        if (Frames() == 0) {
            m_enterer = std::thread([this] { EnterErrorState(m_text); });
        } else if (m_enterer.joinable()) {
            m_enterer.join();
        }
        return RecordingSaver::OnFrameMove();
    }

private:
    std::wstring m_text;
    std::thread m_enterer;
};

// The saver's thread takes the text another thread entered, and shows it in the box.
TEST_F(SaverTest, ErrorTextEnteredOnAnotherThreadIsShownByTheSaversThread)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/s"));
    platform.Desktop().ScheduleQuit(1000);
    SaverEnteredFromAnotherThread saver(platform, L"No snapshots found!");
    saver.Run();

    EXPECT_TRUE(saver.IsErrorPending());
    EXPECT_EQ(saver.GetErrorText(), L"No snapshots found!");
    // No frame after the one that waited for the thread.
    EXPECT_LE(saver.Frames(), 2u);
    const platform::WindowId window = saver.GetMainWindow();
    EXPECT_FALSE(PaintedBoxes(platform.Desktop(), window).empty());
    platform::Rect textRect;
    EXPECT_EQ(LastText(platform.Desktop(), window, textRect), L"No snapshots found!");
}

// The box of each monitor bounces within that monitor.
TEST_F(SaverTest, ErrorBoxBouncesWithinEachMonitor)
{
    headless::HeadlessConfig config =
        headless::HeadlessConfig::WithMonitors({{0, 0, 1920, 1080}, {1920, 200, 2420, 400}});
    config.commandLine = L"LumoScrive.scr /s";
    headless::HeadlessPlatform platform(config);
    platform.Desktop().ScheduleQuit(30'000);
    RecordingSaver saver(platform);
    saver.errorCodeOnFirstFrame = SaverError::NoHardwareDevice;
    saver.Run();

    for (size_t m = 0; m < 2; ++m) {
        const MonitorRecord& monitor = saver.GetMonitor(m);
        const std::vector<platform::Rect> boxes = PaintedBoxes(platform.Desktop(), monitor.window);
        ASSERT_FALSE(boxes.empty());
        platform::Rect reach = boxes[0];
        for (const platform::Rect& box : boxes) {
            reach = {std::min(reach.left, box.left), std::min(reach.top, box.top), std::max(reach.right, box.right),
                     std::max(reach.bottom, box.bottom)};
        }
        // In 30 seconds the box has come within one step of every edge of its monitor
        // and never left it. A step is a hundredth of a tenth (across) or of a
        // twentieth (down) of the monitor's size.
        const int32_t width = monitor.rect.Width();
        const int32_t height = monitor.rect.Height();
        EXPECT_GE(reach.left, 0) << m;
        EXPECT_LE(reach.left, width / 1000 + 1) << m;
        EXPECT_LE(reach.right, width) << m;
        EXPECT_GE(reach.right, width - width / 1000 - 1) << m;
        EXPECT_GE(reach.top, 0) << m;
        EXPECT_LE(reach.top, height / 2000 + 1) << m;
        EXPECT_LE(reach.bottom, height) << m;
        EXPECT_GE(reach.bottom, height - height / 2000 - 1) << m;
        platform::Rect textRect;
        EXPECT_EQ(LastText(platform.Desktop(), monitor.window, textRect),
                  L"No hardware-accelerated Direct3D devices were found.");
    }
}

TEST_F(SaverTest, PreviewErrorBoxFillsThePreviewAndStaysPut)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/p 4242"));
    platform.Desktop().ScheduleQuit(2000);
    RecordingSaver saver(platform);
    saver.errorCodeOnFirstFrame = SaverError::DeviceObjectsFailed;
    saver.Run();

    const std::vector<platform::Rect> boxes = PaintedBoxes(platform.Desktop(), saver.GetMainWindow());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (platform::Rect{0, 0, 152, 112}));
    platform::Rect textRect;
    EXPECT_EQ(LastText(platform.Desktop(), saver.GetMainWindow(), textRect), kUnspecified);
}

TEST_F(SaverTest, FailingToOpenEveryFullScreenWindowIsAnError)
{
    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
    config.commandLine = L"LumoScrive.scr /s";
    config.windowLimit = 1;
    headless::HeadlessPlatform platform(config);
    platform.Desktop().ScheduleQuit(100);
    RecordingSaver saver(platform);
    saver.Run();
    EXPECT_EQ(saver.GetErrorCode(), kErrorFail);
    EXPECT_EQ(saver.Frames(), 0u);
    EXPECT_EQ(saver.CountOf("OnSceneInit"), 0u);
    // The window that did open shows the error.
    EXPECT_EQ(saver.GetErrorText(), kUnspecified);
    EXPECT_FALSE(PaintedBoxes(platform.Desktop(), saver.GetMainWindow()).empty());
}

} // namespace
} // namespace lumo::test
