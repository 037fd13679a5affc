// The SDL backend on SDL's own dummy video and audio drivers, which need no display and
// no sound card: SDL's events as the saver's messages, the devices drawing on a
// window's software renderer as the headless devices draw, and the looping sound buffer
// over SDL's audio queue.
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl/SdlPlatform.h"
#include "platform/sdl/SdlRendererChoice.h"
#include "platform/sdl/SdlVideoDrivers.h"
#include "platform/sdl/SdlWindows.h"

namespace {

using platform::WindowMessageKind;

constexpr platform::Rect kSdlTestWindow{50, 50, 650, 450};

// Keeps what the backend dispatched; answers nothing, so the default processing runs.
class RecordingHandler final : public platform::WindowMessageHandler {
public:
    // Paint and erase messages are left out because they come whenever a window needs drawing and
    // would break up the exact sequences the tests compare. Returning std::nullopt leaves the
    // message to the backend, which is what lets a close destroy the window.
    std::optional<intptr_t> HandleWindowMessage(const platform::WindowMessage& message) override
    {
        if (message.kind != WindowMessageKind::Paint && message.kind != WindowMessageKind::EraseBackground) {
            messages.push_back(message);
        }
        return std::nullopt;
    }

    std::vector<platform::WindowMessage> messages;
};

// A platform on the dummy drivers with its messages recorded. An event test opens a window,
// empties the queue and the record, pushes SDL events or posts messages, pumps, and compares what
// the handler received.
class SdlBackendTest : public ::testing::Test {
protected:
    // The drivers are named before the platform is made, because SDL reads these variables when it
    // initialises video and audio; set later, they would have no effect on the drivers already
    // chosen.
    SdlBackendTest()
    {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_platform = std::make_unique<platform::sdl::SdlPlatform>(std::vector<std::string>{"lumoscrive", "/t"});
        Windows().SetMessageHandler(&m_handler);
    }

    platform::sdl::SdlWindows& Windows() { return static_cast<platform::sdl::SdlWindows&>(m_platform->Windows()); }

    platform::WindowId OpenTestWindow()
    {
        // The accented letter takes the title through the conversion from wide characters to the
        // UTF-8 that SDL expects.
        return Windows().CreateSaverWindow(platform::WindowKind::Test, 0, kSdlTestWindow, L"LumoScrive \u00e9");
    }

    // Pumps until nothing waits; the last result.
    platform::PumpResult PumpAll()
    {
        platform::PumpResult result = platform::PumpResult::Idle;
        // The bound keeps a queue that refills itself, say by a running timer, from hanging the
        // test; the loop otherwise ends on Idle or Quit. Reaching the bound returns Dispatched.
        for (int i = 0; i < 1000; ++i) {
            result = Windows().PumpMessage();
            if (result != platform::PumpResult::Dispatched) break;
        }
        return result;
    }

    std::vector<WindowMessageKind> Kinds() const
    {
        std::vector<WindowMessageKind> kinds;
        for (const platform::WindowMessage& message : m_handler.messages) kinds.push_back(message.kind);
        return kinds;
    }

    // Declared before the platform, so it outlives it: a message sent while the platform is being
    // destroyed still finds its handler.
    RecordingHandler m_handler;
    std::unique_ptr<platform::sdl::SdlPlatform> m_platform;
};

// Fills in the scancode but leaves the key symbol at zero, so a test passes only if the backend
// goes by the physical key. The cast works because the backend's window ids are SDL's own.
SDL_Event KeyDown(platform::WindowId window, SDL_Scancode scancode, Uint16 modifiers)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = static_cast<Uint32>(window);
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = modifiers;
    return event;
}

TEST_F(SdlBackendTest, TheCommandLineIsTheProgramsArguments)
{
    EXPECT_EQ(m_platform->System().CommandLine(), L"lumoscrive /t");
    // Arguments are joined with blanks, so one that contains a blank or is empty is put in quotes;
    // otherwise it would split or vanish when the line is parsed again.
    platform::sdl::SdlSystem quoted({"/opt/lumo scrive/lumoscrive", "-s", ""});
    EXPECT_EQ(quoted.CommandLine(), L"\"/opt/lumo scrive/lumoscrive\" -s \"\"");
}

TEST_F(SdlBackendTest, WindowsOfEachKind)
{
    const platform::WindowId test = OpenTestWindow();
    ASSERT_NE(test, 0u);
    EXPECT_EQ(Windows().ClientRect(test), (platform::Rect{0, 0, 600, 400}));
    // A preview cannot live inside another program's window here.
    EXPECT_EQ(Windows().CreateSaverWindow(platform::WindowKind::Preview, 0x1234, {0, 0, 100, 80}, L"Preview"), 0u);
    EXPECT_EQ(Windows().ClientRect(0x7777), platform::Rect{});
    ASSERT_FALSE(Windows().ListDisplayDevices().empty());
    EXPECT_EQ(Windows().MonitorFromWindow(test), 1u);
}

TEST_F(SdlBackendTest, EventsBecomeTheSaversMessages)
{
    const platform::WindowId window = OpenTestWindow();
    ASSERT_NE(window, 0u);
    // Opening a window may produce messages of its own; they are drained and dropped so that the
    // record starts with the pushed events.
    PumpAll();
    m_handler.messages.clear();

    SDL_Event shiftA = KeyDown(window, SDL_SCANCODE_A, KMOD_LSHIFT);
    SDL_Event hotKey = KeyDown(window, SDL_SCANCODE_F1, KMOD_RCTRL | KMOD_LALT);
    // Expected to leave no trace: the list below has just two key messages for three key events.
    SDL_Event mediaKey = KeyDown(window, SDL_SCANCODE_AUDIOPLAY, KMOD_NONE);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = static_cast<Uint32>(window);
    motion.motion.x = 5;
    motion.motion.y = 7;
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = static_cast<Uint32>(window);
    for (SDL_Event* event : {&shiftA, &hotKey, &mediaKey, &motion, &button}) SDL_PushEvent(event);
    PumpAll();

    // One motion gives two messages, the cursor question first, which puts the move at index 3.
    ASSERT_EQ(Kinds(), (std::vector<WindowMessageKind>{WindowMessageKind::KeyDown, WindowMessageKind::KeyDown,
                                                       WindowMessageKind::SetCursor, WindowMessageKind::MouseMove,
                                                       WindowMessageKind::MouseButtonDown}));
    const std::vector<platform::WindowMessage>& messages = m_handler.messages;
    EXPECT_EQ(messages[0].key, uint32_t{'A'});
    EXPECT_EQ(messages[0].modifiers, platform::modifier::kShift);
    EXPECT_EQ(messages[1].key, 0x70u);
    EXPECT_EQ(messages[1].modifiers, platform::modifier::kControl | platform::modifier::kAlt);
    EXPECT_EQ(messages[3].x, 5);
    EXPECT_EQ(messages[3].y, 7);
    for (const platform::WindowMessage& message : messages) EXPECT_EQ(message.window, window);
}

TEST_F(SdlBackendTest, ClosingTheWindowDestroysItUnlessTheSaverAnswers)
{
    const platform::WindowId window = OpenTestWindow();
    ASSERT_NE(window, 0u);
    PumpAll();
    m_handler.messages.clear();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = static_cast<Uint32>(window);
    SDL_PushEvent(&close);
    PumpAll();
    // The handler is offered the close command first; since it gives no answer, the default
    // processing destroys the window, and its id then names nothing.
    ASSERT_EQ(Kinds(), (std::vector<WindowMessageKind>{WindowMessageKind::SystemCommand, WindowMessageKind::Destroy}));
    EXPECT_EQ(m_handler.messages[0].command, platform::SystemCommand::Close);
    EXPECT_EQ(Windows().ClientRect(window), platform::Rect{});
}

TEST_F(SdlBackendTest, PostedMessagesTimersAndTheQuit)
{
    const platform::WindowId window = OpenTestWindow();
    ASSERT_NE(window, 0u);
    PumpAll();
    m_handler.messages.clear();
    Windows().SetTimer(window, 7, 10);
    Windows().PostUserMessage(window);
    // A single pump takes the posted message; the timer, due after 10 ms, has to wait for the
    // delay below.
    EXPECT_EQ(Windows().PumpMessage(), platform::PumpResult::Dispatched);
    // Twice the period passes, yet one timer message is expected: an overdue timer fires once, not
    // once for each period missed.
    SDL_Delay(20);
    PumpAll();
    ASSERT_EQ(Kinds(), (std::vector<WindowMessageKind>{WindowMessageKind::User, WindowMessageKind::Timer}));
    EXPECT_EQ(m_handler.messages[1].timerId, 7u);

    // SDL's quit (the session ends, SIGINT or SIGTERM) ends the saver as a suspend of
    // the system does, then is the quit message, taken once.
    Windows().KillTimer(window, 7);
    m_handler.messages.clear();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(PumpAll(), platform::PumpResult::Quit);
    EXPECT_EQ(Kinds(), std::vector<WindowMessageKind>{WindowMessageKind::Suspend});
    EXPECT_EQ(Windows().PumpMessage(), platform::PumpResult::Idle);
}

// SDL reports where the pointer ended up; the saver hears the positions on the way, so a
// move of a few pixels is as many new positions as on Windows, and a report that moved
// nothing is one.
TEST_F(SdlBackendTest, AMouseMoveIsThePositionsOnItsWay)
{
    struct MoveCase {
        int xrel;
        int yrel;
        std::vector<std::pair<int, int>> positions;
    };
    // The start is the reported position less the relative move, and the last position is the
    // reported one. Three pixels from (97, 51) give three steps, with y already 50 in the first
    // because the fraction still to go is dropped. Forty pixels from (140, 50) give eight
    // positions 5 pixels apart, not forty.
    const std::vector<MoveCase> cases = {
        {0, 0, {{100, 50}}},
        {3, -1, {{98, 50}, {99, 50}, {100, 50}}},
        {-40, 0, {{135, 50}, {130, 50}, {125, 50}, {120, 50}, {115, 50}, {110, 50}, {105, 50}, {100, 50}}},
    };
    const platform::WindowId window = OpenTestWindow();
    ASSERT_NE(window, 0u);
    PumpAll();
    for (const MoveCase& c : cases) {
        m_handler.messages.clear();
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = static_cast<Uint32>(window);
        motion.motion.x = 100;
        motion.motion.y = 50;
        motion.motion.xrel = c.xrel;
        motion.motion.yrel = c.yrel;
        SDL_PushEvent(&motion);
        PumpAll();
        std::vector<std::pair<int, int>> positions;
        for (const platform::WindowMessage& message : m_handler.messages) {
            if (message.kind == WindowMessageKind::MouseMove) positions.emplace_back(message.x, message.y);
        }
        EXPECT_EQ(positions, c.positions) << c.xrel << "," << c.yrel;
    }
}

TEST(SdlRendererChoice, SoftwareRasterisersAreKnownByName)
{
    // "Mesa" and "LLVM" occur in both lists, so neither word is enough to decide: a hardware
    // driver may name the LLVM version it uses.
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa X11 Software Rasterizer",
                             "SwiftShader Device (LLVM 10.0.0)"}) {
        EXPECT_TRUE(platform::sdl::IsSoftwareRasteriser(name)) << name;
    }
    for (const char* name : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce GTX 1060/PCIe/SSE2",
                             "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)"}) {
        EXPECT_FALSE(platform::sdl::IsSoftwareRasteriser(name)) << name;
    }
}

// SDL tries only the desktops the environment names, X11 first; without one the program
// says why instead of letting SDL try (and libwayland complain about) what is not there.
TEST(SdlVideoDrivers, OnlyTheDesktopsTheEnvironmentNames)
{
    // A null pointer stands for an unset variable. `drivers` and `noDesktop` exclude each other: a
    // reason is given only when no driver is chosen.
    struct DriverCase {
        const char* display;
        const char* waylandDisplay;
        const char* runtimeFolder;
        const char* drivers;
        const char* noDesktop;
    };
    const char* const kNeither = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    const char* const kNoSocketFolder = "WAYLAND_DISPLAY is set, but not XDG_RUNTIME_DIR, the folder of its socket";
    // An empty variable counts as unset. A plain name such as wayland-0 is a socket in the runtime
    // folder and is useless without it, whereas an absolute path needs no folder. With DISPLAY
    // set, an unusable Wayland is dropped without a complaint.
    const DriverCase cases[] = {
        {":0", nullptr, nullptr, "x11", ""},
        {":0", nullptr, "/run/user/1000", "x11", ""},
        {":0", "wayland-0", "/run/user/1000", "x11,wayland", ""},
        {":0", "wayland-0", nullptr, "x11", ""},
        {nullptr, "wayland-0", "/run/user/1000", "wayland", ""},
        {nullptr, "/run/user/1000/wayland-0", nullptr, "wayland", ""},
        {"", "", "/run/user/1000", "", kNeither},
        {nullptr, nullptr, "/run/user/1000", "", kNeither},
        {nullptr, nullptr, nullptr, "", kNeither},
        {nullptr, "wayland-0", nullptr, "", kNoSocketFolder},
        {nullptr, "wayland-0", "", "", kNoSocketFolder},
    };
    for (const DriverCase& c : cases) {
        // Tells unset from empty in a failure message; a std::string must not be made from a null
        // pointer.
        const auto show = [](const char* value) { return value == nullptr ? std::string("(unset)") : '"' + std::string(value) + '"'; };
        SCOPED_TRACE(show(c.display) + " " + show(c.waylandDisplay) + " " + show(c.runtimeFolder));
        const platform::sdl::DesktopVideoDrivers chosen =
            platform::sdl::ChooseDesktopVideoDrivers(c.display, c.waylandDisplay, c.runtimeFolder);
        EXPECT_EQ(chosen.drivers, c.drivers);
        EXPECT_EQ(chosen.noDesktop, c.noDesktop);
    }
}

// The colour at (x, y) of what the window's renderer drew, as ARGB.
uint32_t RenderedPixel(SDL_Renderer* renderer, int x, int y)
{
    uint32_t pixel = 0;
    const SDL_Rect rect{x, y, 1, 1};
    SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    // The alpha the renderer holds does not matter here, so it is set to full and callers compare
    // colours alone.
    return pixel | 0xFF000000;
}

TEST_F(SdlBackendTest, DevicesDrawTexturesPointSampledAndModulated)
{
    namespace d3d = platform::d3d;
    const platform::WindowId window = OpenTestWindow();
    ASSERT_NE(window, 0u);
    std::unique_ptr<platform::GraphicsSystem> graphics = m_platform->CreateGraphics();
    ASSERT_TRUE(graphics);
    ASSERT_GE(graphics->AdapterCount(), 1u);
    EXPECT_EQ(graphics->DesktopMode(0).format, d3d::kFormatX8R8G8B8);

    platform::PresentParameters parameters;
    parameters.windowed = true;
    parameters.backBufferFormat = d3d::kFormatX8R8G8B8;
    parameters.presentationInterval = d3d::kPresentIntervalImmediate;
    std::unique_ptr<platform::RenderDevice> device;
    ASSERT_EQ(graphics->CreateDevice(0, d3d::kDeviceHal, window, 0, parameters, device), 0);
    EXPECT_EQ(parameters.backBufferWidth, 600u);
    EXPECT_EQ(parameters.backBufferHeight, 400u);

    // Two texels of the emulated screen's 8-bit format, red and blue, written into a
    // system-memory texture and copied to the device's.
    std::unique_ptr<platform::Texture> staging;
    std::unique_ptr<platform::Texture> screen;
    ASSERT_EQ(device->CreateTexture(2, 1, d3d::kFormatR3G3B2, platform::TexturePool::SystemMemory, false, staging), 0);
    ASSERT_EQ(device->CreateTexture(2, 1, d3d::kFormatR3G3B2, platform::TexturePool::Default, false, screen), 0);
    platform::TexelArea texels;
    ASSERT_TRUE(staging->Lock({0, 0, 2, 1}, texels));
    // Three bits of red, three of green, two of blue: 0xE0 is 111 000 00 and 0x03 is 000 000 11.
    texels.bits[0] = 0xE0;
    texels.bits[1] = 0x03;
    staging->Unlock();
    ASSERT_EQ(device->UpdateTexture(*staging, *screen, {0, 0, 2, 1}), 0);
    // A format SDL lacks comes as the nearest one, or not at all.
    std::unique_ptr<platform::Texture> alphaOnly;
    EXPECT_NE(device->CreateTexture(4, 4, d3d::kFormatA8, platform::TexturePool::Default, false, alphaOnly), 0);
    ASSERT_EQ(device->CreateTexture(4, 4, d3d::kFormatA8, platform::TexturePool::Default, true, alphaOnly), 0);
    EXPECT_EQ(alphaOnly->Format(), d3d::kFormatA8R8G8B8);

    ASSERT_EQ(device->BeginScene(), 0);
    EXPECT_EQ(device->Clear(0x00000080), 0);
    // Two texels over 8 pixels: red fills x 10 to 13 and blue 14 to 17, with a hard edge, since
    // point sampling mixes nothing. Pixel 18 is outside.
    const platform::TexturedRect stretched{10, 10, 18, 14, 0, 0, 1, 1, 0xFFFFFFFF};
    const platform::TexturedRect dimmed{20, 10, 24, 12, 0, 0, 1, 1, 0xFF808080};
    EXPECT_EQ(device->DrawRects(*screen, std::span(&stretched, 1), {}), 0);
    EXPECT_EQ(device->DrawRects(*screen, std::span(&dimmed, 1), {}), 0);
    EXPECT_NE(device->DrawRects(*staging, std::span(&stretched, 1), {}), 0);
    ASSERT_EQ(device->EndScene(), 0);

    // Read before Present, so the drawing must have reached the renderer by the end of the scene.
    SDL_Renderer* renderer = Windows().RendererOf(window);
    EXPECT_EQ(RenderedPixel(renderer, 5, 5), 0xFF000080u);
    EXPECT_EQ(RenderedPixel(renderer, 10, 10), 0xFFFF0000u);
    EXPECT_EQ(RenderedPixel(renderer, 13, 13), 0xFFFF0000u);
    EXPECT_EQ(RenderedPixel(renderer, 14, 10), 0xFF0000FFu);
    EXPECT_EQ(RenderedPixel(renderer, 17, 13), 0xFF0000FFu);
    EXPECT_EQ(RenderedPixel(renderer, 18, 10), 0xFF000080u);
    EXPECT_EQ(RenderedPixel(renderer, 20, 10) & 0xFFFFFF, 0x800000u);
    EXPECT_EQ(device->Present(), 0);

    // The same frame again is not drawn again (what the renderer holds stays as it is);
    // a frame with a texture that changed is.
    const auto drawFrame = [&] {
        ASSERT_EQ(device->BeginScene(), 0);
        EXPECT_EQ(device->Clear(0x00000080), 0);
        EXPECT_EQ(device->DrawRects(*screen, std::span(&stretched, 1), {}), 0);
        EXPECT_EQ(device->DrawRects(*screen, std::span(&dimmed, 1), {}), 0);
        ASSERT_EQ(device->EndScene(), 0);
        EXPECT_EQ(device->Present(), 0);
    };
    // Paints over the picture without going through the device. Green that survives the next frame
    // proves the drawing was skipped.
    SDL_SetRenderDrawColor(renderer, 0, 0xFF, 0, 0xFF);
    SDL_RenderClear(renderer);
    drawFrame();
    EXPECT_EQ(RenderedPixel(renderer, 10, 10), 0xFF00FF00u);
    ASSERT_TRUE(staging->Lock({0, 0, 2, 1}, texels));
    // Turns the left texel from red to blue. The draw calls stay identical, so only the changed
    // texture can cause the redraw, which then covers the background too.
    texels.bits[0] = 0x03;
    staging->Unlock();
    ASSERT_EQ(device->UpdateTexture(*staging, *screen, {0, 0, 2, 1}), 0);
    drawFrame();
    EXPECT_EQ(RenderedPixel(renderer, 10, 10), 0xFF0000FFu);
    EXPECT_EQ(RenderedPixel(renderer, 5, 5), 0xFF000080u);
}

TEST_F(SdlBackendTest, TheSoundBufferLoopsThroughTheQueueAheadOfWhatPlays)
{
    // 100 ms of 16-bit mono at 44,100 Hz, that is 88,200 bytes a second.
    constexpr uint32_t kBytes = 8820;
    std::unique_ptr<platform::AudioDevice> audio = m_platform->CreateAudioDevice();
    ASSERT_TRUE(audio);
    std::unique_ptr<platform::AudioBuffer> buffer;
    // 8-bit samples are refused, and the 8821 bytes below are not a whole number of two-byte
    // samples.
    EXPECT_LT(audio->CreateBuffer({44100, 1, 8}, kBytes, buffer), 0);
    EXPECT_LT(audio->CreateBuffer({44100, 1, 16}, 8821, buffer), 0);
    ASSERT_EQ(audio->CreateBuffer({44100, 1, 16}, kBytes, buffer), 0);

    uint32_t play = 1;
    uint32_t write = 1;
    ASSERT_EQ(buffer->GetPositions(play, write), 0);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    const std::vector<uint8_t> frame(1764, 0x11);
    // 820 bytes fit before the end, and the other 944 land at the start.
    EXPECT_EQ(buffer->Write(8000, frame), 0); // goes on at the start
    EXPECT_LT(buffer->Write(kBytes, frame), 0);

    ASSERT_EQ(buffer->PlayLooping(), 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(buffer->GetPositions(play, write), 0);
        // Adding kBytes keeps the unsigned difference from wrapping once the write position has
        // passed the end: play 8000 and write 500 give (500 + 8820 - 8000) % 8820 = 1320.
        const uint32_t lead = (write + kBytes - play) % kBytes;
        EXPECT_GT(lead, 0u);
        // At most half the buffer, 4410 bytes or 50 ms, is committed ahead of what plays, which
        // leaves the rest free to be written.
        EXPECT_LE(lead, kBytes / 2);
        EXPECT_EQ(play % 2, 0u);
        SDL_Delay(15);
    }
}

} // namespace
