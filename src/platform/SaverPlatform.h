#pragma once
// Everything the screensaver reaches the system through, for one run. A backend (one
// folder below this one) implements every service; the program's entry builds the
// backend it was made for and hands it to the saver.
#include <memory>

#include "platform/AudioOutput.h"
#include "platform/DialogSystem.h"
#include "platform/DisplayDevices.h"
#include "platform/GraphicsSystem.h"
#include "platform/KeyboardDevice.h"
#include "platform/SaverSystem.h"
#include "platform/WindowSystem.h"

namespace platform {

class SaverPlatform {
public:
    virtual ~SaverPlatform() = default;

    virtual SaverSystem& System() = 0;
    virtual WindowSystem& Windows() = 0;
    virtual DisplayDevices& Displays() = 0;
    // A new graphics system; null when the system has no 3D graphics.
    virtual std::unique_ptr<GraphicsSystem> CreateGraphics() = 0;
    // The default sound device; null when the system has none.
    virtual std::unique_ptr<AudioDevice> CreateAudioDevice() = 0;
    // A new input system. Returns 0 with it, or the failure code without one.
    virtual int32_t CreateInputSystem(std::unique_ptr<InputSystem>& input) = 0;
    // The settings dialogs' window system; null where the program has no dialogs.
    virtual DialogSystem* Dialogs() { return nullptr; }
};

} // namespace platform
