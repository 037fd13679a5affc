#pragma once
// What a headless run pretends the machine has: its command line, its displays and
// graphics adapters with the faults their devices show, the windows of other programs a
// preview can be asked to live in, and how the password functions answer. Tests build
// one, change what the case needs, and hand it to a HeadlessPlatform.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/DialogSystem.h"
#include "platform/DisplayDevices.h"
#include "platform/GraphicsSystem.h"
#include "platform/WindowTypes.h"

namespace platform::headless {

// A time when the adapter's devices lose the screen to another program: from
// `atMilliseconds` on they cannot draw, after `lostMilliseconds` more they can be reset,
// and the first `failedResets` resets then fail.
struct DeviceLoss {
    int64_t atMilliseconds = 0;
    int64_t lostMilliseconds = 0;
    uint32_t failedResets = 0;
};

struct HeadlessAdapter {
    AdapterIdentifier identifier;
    size_t displayIndex = 0; // the display device whose monitor the adapter drives
    DisplayMode desktopMode;
    std::vector<DisplayMode> modes;
    std::vector<uint32_t> deviceTypes; // the d3d::kDevice... types it offers
    DeviceCaps caps;                   // of every type it offers
    std::vector<uint32_t> depthFormats;
    // The texture formats its devices offer; the first stands in for a format they lack
    // when the nearest format will do.
    std::vector<uint32_t> textureFormats = {d3d::kFormatX8R8G8B8, d3d::kFormatA8R8G8B8, d3d::kFormatA4R4G4B4};
    uint32_t maxTextureWidth = 4096;
    bool canAlphaBlend = true;
    // Full-screen devices cannot be created in these modes (refresh rates are ignored),
    // windowed devices not at all when `failWindowedDevices` is set.
    std::vector<DisplayMode> failingModes;
    bool failWindowedDevices = false;
    // Each present of its devices waits this long, as a display refreshing at that
    // period would with vertical sync, and so does each test of a lost device; 0 does
    // not wait.
    uint32_t presentMilliseconds = 0;
    // In time order.
    std::vector<DeviceLoss> losses;
};

// A key (DirectInput key code) held down from `fromMilliseconds` until just before
// `untilMilliseconds`.
struct KeyHold {
    uint8_t code = 0;
    int64_t fromMilliseconds = 0;
    int64_t untilMilliseconds = std::numeric_limits<int64_t>::max();
};

struct HeadlessKeyboardConfig {
    // The results of the set-up steps, in their order; 0 lets a step succeed.
    int32_t createInputSystem = 0;
    int32_t createKeyboard = 0;
    int32_t setKeyStateFormat = 0;
    int32_t setCooperativeLevel = 0;
    // Another program takes the keyboard at these times: the acquired device then reads
    // nothing until it is acquired again.
    std::vector<int64_t> lossMilliseconds;
    // This many acquisitions fail (with the input-lost code) before one succeeds.
    uint32_t failedAcquisitions = 0;
    std::vector<KeyHold> holds;
};

struct HeadlessConfig {
    // One attached display per rectangle, the first primary, each driven by an adapter
    // of its own with a hardware device, a 32-bit desktop and 32-bit and 16-bit modes.
    static HeadlessConfig WithMonitors(const std::vector<Rect>& screens);

    std::wstring commandLine;
    std::vector<DisplayDevice> displays;
    std::vector<HeadlessAdapter> adapters;
    bool hasGraphics = true;
    bool hasAudio = true;
    // What the sound device answers when asked for its capabilities, to share itself
    // and to make a buffer; 0 lets each succeed.
    int32_t audioCapabilities = 0;
    int32_t audioCooperativeLevel = 0;
    int32_t audioCreateBuffer = 0;
    HeadlessKeyboardConfig keyboard;
    // Windows of other programs by handle, each with its client area on the screen.
    std::map<WindowId, Rect> foreignWindows;
    // Creating more saver windows than this fails.
    size_t windowLimit = std::numeric_limits<size_t>::max();
    bool windows9x = false;
    bool hasPasswordCheck = false;
    // The answers of the password check, in turn; once used up, every password is right.
    std::deque<bool> passwordAnswers;
    // The steady clock's reading when the run starts.
    int64_t startMilliseconds = 0;
    // The settings dialogs' system a test stands in with; without one there are none.
    DialogSystem* dialogs = nullptr;
    // Called with every text written to the debugging output, on the writer's thread (a
    // script's): a test can make the writer slow, or busy, there.
    std::function<void(const std::wstring&)> onDebugText;
};

} // namespace platform::headless
