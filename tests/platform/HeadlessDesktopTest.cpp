/*
 * Runs a simulated desktop through its message queue, waiting, painting, closing, stall detection
 * and monitor lookup, with no real window or real time. The fixture builds a HeadlessPlatform,
 * installs a Recorder as the message handler and opens one window; tests then queue messages,
 * timers or a quit, and pump or wait. The handler notes the kind of each message with the
 * simulated clock, and most tests compare those notes or the resulting pixels and rectangles. The
 * clock moves when a test sleeps or waits, so the times are exact.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/headless/HeadlessPlatform.h"

namespace {

using platform::PumpResult;
using platform::WindowMessage;
using platform::WindowMessageKind;
namespace headless = platform::headless;

// Records each message but the erasing before a paint by kind and time; paints fill the
// whole client area white.
class Recorder final : public platform::WindowMessageHandler {
public:
    explicit Recorder(headless::HeadlessPlatform& platform) : m_platform(platform) {}

    std::optional<intptr_t> HandleWindowMessage(const WindowMessage& message) override
    {
        if (message.kind == WindowMessageKind::EraseBackground) return std::nullopt;
        // Indexed by the kind's numeric value, so the names must stay in the enum's order and a
        // new kind needs its name here.
        static const char* const kNames[] = {"Destroy", "EraseBackground", "Paint", "ActivateApp", "MouseButtonDown",
                                             "SetCursor", "KeyDown", "SystemCommand", "Timer",
                                             "MouseMove", "Suspend", "User"};
        seen.push_back(std::string(kNames[static_cast<int>(message.kind)]) + "@" +
                       std::to_string(m_platform.Clock().Milliseconds()));
        if (message.kind == WindowMessageKind::Paint) {
            message.painter->FillRect({0, 0, 10000, 10000}, platform::PaintBrush::Window);
        }
        // No value leaves the message to the desktop's default, which the close test relies on.
        return std::nullopt;
    }

    std::vector<std::string> seen;

private:
    headless::HeadlessPlatform& m_platform;
};

struct HeadlessDesktopTest : ::testing::Test {
    // The platform is declared before the recorder, which keeps a reference to it. The window's
    // edges give a client area 600 wide and 400 high.
    HeadlessDesktopTest() : platform(headless::HeadlessConfig::WithMonitors({{0, 0, 800, 600}})), recorder(platform)
    {
        desktop().SetMessageHandler(&recorder);
        window = desktop().CreateSaverWindow(platform::WindowKind::Test, 0, {50, 50, 650, 450}, L"Test");
    }
    headless::HeadlessDesktop& desktop() { return platform.Desktop(); }
    // Pumps until the quit message; the results in order.
    std::vector<PumpResult> PumpAll()
    {
        std::vector<PumpResult> results;
        for (;;) {
            results.push_back(desktop().PumpMessage());
            // Idle ends it as well, so a queue that runs dry with no quit does not loop.
            if (results.back() == PumpResult::Quit || results.back() == PumpResult::Idle) return results;
        }
    }

    headless::HeadlessPlatform platform;
    Recorder recorder;
    platform::WindowId window = 0;
};

TEST_F(HeadlessDesktopTest, QueueOrderIsPostedThenInputThenQuitThenPaintThenTimers)
{
    desktop().SetTimer(window, 1, 0); // as short as Windows allows: 10 ms
    desktop().Schedule(0, {.kind = WindowMessageKind::KeyDown, .key = 65});
    desktop().PostUserMessage(window);
    desktop().PostQuit(0);
    platform.Clock().SleepMilliseconds(10);
    // Everything is due at 10 ms, so the order shows the priority alone. The quit comes before the
    // paint, which is why the first round ends with the window unpainted and the second still
    // finds paint and timer.
    EXPECT_EQ(PumpAll().back(), PumpResult::Quit);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"User@10", "KeyDown@10"}));
    PumpAll();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"User@10", "KeyDown@10", "Paint@10", "Timer@10"}));
}

TEST_F(HeadlessDesktopTest, WaitingJumpsToTheNextTimerOrScriptedMessage)
{
    PumpAll(); // the first paint
    desktop().SetTimer(window, 1, 500);
    desktop().Schedule(200, {.kind = WindowMessageKind::MouseButtonDown});
    EXPECT_TRUE(desktop().WaitForMessage(window));
    EXPECT_TRUE(desktop().WaitForMessage(window));
    desktop().KillTimer(window, 1);
    // The time counts from the start of the run, not from now: set at 500, the quit comes at 900.
    desktop().ScheduleQuit(900);
    EXPECT_FALSE(desktop().WaitForMessage(window));
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Paint@0", "MouseButtonDown@200", "Timer@500"}));
    EXPECT_EQ(platform.Clock().Milliseconds(), 900);
    // Nothing left to wait for: the run would never go on.
    EXPECT_FALSE(desktop().WaitForMessage(window));
    EXPECT_TRUE(desktop().Stalled());
}

TEST_F(HeadlessDesktopTest, PaintingReachesOnlyTheInvalidPart)
{
    PumpAll();
    EXPECT_EQ(desktop().Pixel(window, 0, 0), headless::kWindowColour);
    // Repaint two small areas black.
    class Blackout final : public platform::WindowMessageHandler {
    public:
        std::optional<intptr_t> HandleWindowMessage(const WindowMessage& message) override
        {
            if (message.kind == WindowMessageKind::Paint) {
                message.painter->FillRect({0, 0, 600, 400}, platform::PaintBrush::Black);
                message.painter->FrameRect({100, 100, 110, 105});
            }
            return 0;
        }
    } blackout;
    desktop().SetMessageHandler(&blackout);
    desktop().Invalidate(window, {0, 0, 20, 20});
    desktop().Invalidate(window, {100, 100, 120, 120});
    // Paints at once, without pumping. The two areas stay separate: (50, 50) lies between them and
    // keeps its colour. Right and bottom edges are outside, so 19 turns black and 20 does not, 119
    // does and 120 does not.
    desktop().Update(window);
    EXPECT_EQ(desktop().Pixel(window, 19, 19), headless::kBlackColour);
    EXPECT_EQ(desktop().Pixel(window, 20, 20), headless::kWindowColour);
    EXPECT_EQ(desktop().Pixel(window, 50, 50), headless::kWindowColour);
    EXPECT_EQ(desktop().Pixel(window, 119, 119), headless::kBlackColour);
    EXPECT_EQ(desktop().Pixel(window, 120, 100), headless::kWindowColour);
}

TEST_F(HeadlessDesktopTest, CloseLeftToTheDefaultDestroysTheWindow)
{
    PumpAll();
    desktop().Schedule(0, {.kind = WindowMessageKind::SystemCommand, .command = platform::SystemCommand::Close});
    PumpAll();
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Paint@0", "SystemCommand@0", "Destroy@0"}));
    EXPECT_TRUE(desktop().FindWindow(window)->destroyed);
    EXPECT_TRUE(desktop().ClientRect(window).IsEmpty());
}

TEST_F(HeadlessDesktopTest, SpinningWithoutTimePassingIsCaughtAsAStall)
{
    PumpAll();
    PumpResult result = PumpResult::Idle;
    // Pumping an idle queue does not move the clock. After at most kStallLimit + 1 pumps the
    // desktop must answer Quit, so a polling loop ends rather than hangs.
    for (uint32_t i = 0; i <= headless::HeadlessDesktop::kStallLimit && result == PumpResult::Idle; ++i) {
        result = desktop().PumpMessage();
    }
    EXPECT_EQ(result, PumpResult::Quit);
    EXPECT_TRUE(desktop().Stalled());
}

TEST_F(HeadlessDesktopTest, PreviewsLiveInTheirParentAndMonitorsAreFoundByArea)
{
    headless::HeadlessConfig config =
        headless::HeadlessConfig::WithMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
    config.foreignWindows[77] = {700, 100, 900, 200};
    headless::HeadlessPlatform two(config);
    headless::HeadlessDesktop& d = two.Desktop();
    const platform::WindowId preview = d.CreateSaverWindow(platform::WindowKind::Preview, 77, {0, 0, 200, 100}, L"");
    // The preview's rectangle is relative to its parent, so (0, 0) lands on (700, 100).
    EXPECT_EQ(d.FindWindow(preview)->screenRect, (platform::Rect{700, 100, 900, 200}));
    // Window 78 is not among the foreign windows, so there is no parent and the id is 0.
    EXPECT_EQ(d.CreateSaverWindow(platform::WindowKind::Preview, 78, {0, 0, 200, 100}, L""), 0u);
    // Subtracts the preview's top left corner (700, 100): 800 becomes 100 and 1600 becomes 900.
    EXPECT_EQ(d.ScreenToClient(preview, {800, 100, 1600, 600}), (platform::Rect{100, 0, 900, 500}));
    // Half on each monitor: the first one found with the largest share.
    EXPECT_EQ(d.MonitorFromWindow(preview), headless::HeadlessDesktop::MonitorOfDisplay(0));
    EXPECT_EQ(d.MonitorFromRect({850, 0, 900, 10}), headless::HeadlessDesktop::MonitorOfDisplay(1));
    EXPECT_EQ(d.MonitorFromRect({2000, 0, 2100, 10}), 0u);
    // The clock is the run's while the platform lives.
    EXPECT_EQ(&platform::GetClock(), &two.Clock());
}

} // namespace
