// The Linux program as a user starts it, on a virtual X display (Xvfb) with SDL's dummy
// sound driver: a first-run base folder with the demo in a temporary folder, the saver
// in its test window for a few seconds, then a look at the window and at the log. The
// demo's first program keeps a blue border around rolling colour bars, and its script
// names it in yellow text at the top left, so the window must show the black bars
// beside the emulated screen, the blue border inside it, a picture of many colours in
// its middle and yellow letters above.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "PngImage.h"
#include "SaverWindowFixture.h"
#include "XDisplayCapture.h"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// The test window's client area on the screen (a display without a window manager puts
// it exactly there).
constexpr int kWindowLeft = 50;
constexpr int kWindowTop = 50;
constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 400;
// The emulated screen (352 x 296) scaled to the window's height, centred.
constexpr int kQuadLeft = 62;
constexpr int kQuadRight = 538;

uint32_t PixelAt(const PngImage& image, int x, int y) { return image.pixels[size_t(y) * image.width + x]; }
int Red(uint32_t argb) { return (argb >> 16) & 0xFF; }
int Green(uint32_t argb) { return (argb >> 8) & 0xFF; }
int Blue(uint32_t argb) { return argb & 0xFF; }
bool IsBlack(uint32_t argb) { return (argb & 0xFFFFFF) == 0; }
bool IsSpectrumBlue(uint32_t argb) { return Blue(argb) > 150 && Red(argb) < 60 && Green(argb) < 60; }
bool IsYellow(uint32_t argb) { return Red(argb) > 180 && Green(argb) > 180 && Blue(argb) < 100; }

// Yellow pixels in the band at the top where the demo writes its title.
int CountYellowTitle(const PngImage& shot)
{
    int yellow = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < kWindowWidth; ++x) yellow += IsYellow(PixelAt(shot, x, y)) ? 1 : 0;
    }
    return yellow;
}

// The window once the demo's first picture and title show (or as it is when they do not
// within the time allowed); nothing when the display cannot be read.
std::optional<PngImage> CaptureDemo(const std::string& display)
{
    const auto deadline = steady_clock::now() + kStartTimeout;
    std::optional<PngImage> shot;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shot = CaptureXDisplay(display, kWindowLeft, kWindowTop, kWindowWidth, kWindowHeight);
    } while (shot && !(IsSpectrumBlue(PixelAt(*shot, kQuadLeft + 10, 200)) && CountYellowTitle(*shot) > 0) &&
             steady_clock::now() < deadline);
    return shot;
}

TEST_F(SaverWindow, TheDemoPlaysInTheTestWindow)
{
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80")) << DatabaseLog(Database());
    const std::optional<PngImage> shot = CaptureDemo(m_display);
    const std::optional<int> status = saver.Terminate(kEndTimeout);
    ASSERT_TRUE(shot) << "no picture of " << m_display;
    WritePng(m_temp.Path().parent_path() / "SaverWindow.png", *shot);
    // Black bars beside the screen, the blue border round the picture.
    EXPECT_TRUE(IsBlack(PixelAt(*shot, 20, 300)));
    EXPECT_TRUE(IsBlack(PixelAt(*shot, 580, 300)));
    for (const auto& [x, y] : {std::pair{kQuadLeft + 10, 200}, {kQuadRight - 10, 200}, {300, 380}, {300, 50}}) {
        EXPECT_TRUE(IsSpectrumBlue(PixelAt(*shot, x, y))) << "border at " << x << "," << y << std::hex << ": "
                                                           << PixelAt(*shot, x, y);
    }
    // The rolling bars: many colours in the middle of the picture.
    std::set<uint32_t> colours;
    for (int y = 120; y < 280; y += 4) {
        for (int x = 180; x < 420; x += 4) colours.insert(PixelAt(*shot, x, y));
    }
    EXPECT_GE(colours.size(), 6u);
    // The demo's title in yellow at the top left.
    EXPECT_GE(CountYellowTitle(*shot), 50);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    for (const char* line : {"[PKGS] Script loaded OK: \"LumoScrive Demo.lua\"", "[HOST] Loading "}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    }
    EXPECT_EQ(lines.find("Unable to load"), std::string::npos) << lines;
    ExpectUsualShutDown(lines);
}

// Ctrl+C in the terminal ends the saver as closing its window does. ALSA without a
// device it can open says so on the standard error stream at length; the saver runs
// silent and says it in one line of its log.
TEST_F(SaverWindow, AnInterruptEndsTheSaverAndNoSoundDeviceIsOneLogLine)
{
    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment({"SDL_AUDIODRIVER=alsa", "AUDIODEV=lumo_no_such_card"}),
                       -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForLogLine(Database(), "[LuaI]Demo playing Rainbow.z80")) << DatabaseLog(Database());
    const std::optional<int> status = saver.Terminate(kEndTimeout, SIGINT);
    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    const std::string lines = LogFile();
    ExpectUsualShutDown(lines);
    const size_t noDevice = lines.find("[DSND] No sound device: the saver runs silent");
    EXPECT_NE(noDevice, std::string::npos) << lines;
    EXPECT_EQ(lines.find("[DSND] No sound device", noDevice + 1), std::string::npos) << lines;
    EXPECT_EQ(lines.find("DSound initalised OK"), std::string::npos) << lines;
    EXPECT_EQ(errors.Text().find("ALSA"), std::string::npos) << errors.Text();
}

// Without a base folder the program names the folders it searched and how to make one,
// on its standard error stream and in the log (in the company folder).
TEST_F(SaverWindow, NoBaseFolderIsExplained)
{
    ErrorFile errors(m_temp / "stderr.txt");
    const fs::path missing = m_temp / "no-base-here";
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment({"LUMOSCRIVE_BASE=" + missing.string()}), -1,
                       errors.Fd());
    ASSERT_TRUE(saver.Started());
    // Said before the saver starts; the saver then shows that it has nothing to play.
    const auto deadline = steady_clock::now() + kStartTimeout;
    while (errors.Text().find("LUMOSCRIVE_BASE.") == std::string::npos && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::optional<int> status = saver.Terminate(kEndTimeout);
    ASSERT_TRUE(status) << "the saver did not end";
    const std::string said = errors.Text();
    for (const std::string& part : {std::string("No base folder"), "\"" + missing.string() + "\"",
                                    std::string("scripts/run.sh"), std::string("LUMOSCRIVE_BASE")}) {
        EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
    }
    const std::string lines = LogFile();
    EXPECT_NE(lines.find("[FLDW] No base folder"), std::string::npos) << lines;
    EXPECT_NE(lines.find("scripts/run.sh"), std::string::npos) << lines;
}

// Without a display the program says so, and how to get one, and ends at once.
TEST_F(SaverWindow, NoDisplayEndsTheProgramWithAMessage)
{
    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"},
                       SaverEnvironment({"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}), -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    const std::optional<int> status = saver.Wait(kEndTimeout);
    ASSERT_TRUE(status) << "the program went on without a display";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(errors.Text().find("cannot open a display"), std::string::npos) << errors.Text();
    EXPECT_NE(errors.Text().find("xvfb-run"), std::string::npos) << errors.Text();
}

} // namespace
} // namespace lumo::test
