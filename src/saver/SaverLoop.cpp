#include <array>
#include <cstdio>

#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "platform/Clock.h"
#include "saver/D3DScreensaver.h"

namespace {

namespace d3d = platform::d3d;

// The error box moves on this often.
constexpr uint32_t kErrorBoxStepMilliseconds = 10;
// A device that needs a reset is tried this often; the tries are 4 s apart at first and
// 2 s further apart each time (108 s in all), and the saver goes on meanwhile.
constexpr uint32_t kResetTries = 10;
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr size_t kMaxFrameStatistics = 39;

struct DepthFormatName {
    uint32_t format;
    const char* name;
};
constexpr std::array<DepthFormatName, 6> kDepthFormatNames = {{
    {d3d::kFormatD32, " (D32)"},
    {d3d::kFormatD15S1, " (D15S1)"},
    {d3d::kFormatD24S8, " (D24S8)"},
    {d3d::kFormatD24X8, " (D24X8)"},
    {d3d::kFormatD24X4S4, " (D24X4S4)"},
    {d3d::kFormatD16, " (D16)"},
}};

const char* DepthFormatSuffix(uint32_t format)
{
    for (const DepthFormatName& entry : kDepthFormatNames) {
        if (entry.format == format) return entry.name;
    }
    return "";
}

} // namespace

HResult CD3DScreensaver::RunSaverLoop()
{
    platform::SaverSystem& system = m_platform.System();
    platform::WindowSystem& windows = m_platform.Windows();
    m_windows9x = system.IsWindows9x();
    if (m_mode == SaverMode::Full && m_windows9x) LoadPasswordCheck();
    m_timer.Start();
    // A saver that ended while its start-up waited for a script makes no screens: the
    // quit that ends the loop is waiting already.
    if (!IsErrorPending() && !IsEnding()) {
        OnSceneInit();
        CreateScreenTargets();
    }
    if (m_mode == SaverMode::Full) system.SetScreensaverRunning(true);

    // Frames run flat out between messages: the presents set the pace. Only the error
    // state, which draws nothing but the box, waits; the application's work that goes on
    // there takes its turn between two steps of the box.
    for (;;) {
        const platform::PumpResult pumped = windows.PumpMessage();
        if (pumped == platform::PumpResult::Quit) break;
        if (pumped == platform::PumpResult::Dispatched) continue;
        if (IsErrorPending()) {
            platform::GetClock().SleepMilliseconds(kErrorBoxStepMilliseconds);
            OnErrorStateTurn();
            DrawErrorBox();
        } else {
            RenderAllScreens();
        }
    }
    return kOk;
}

void CD3DScreensaver::RenderAllScreens()
{
    m_applicationTime = m_timer.ApplicationTime();
    OnFrameMove();
    UpdateFrameStatistics();
    DrawAndPresentScreens();
}

bool CD3DScreensaver::AnswerWhileBusy()
{
    if (!platform::GetClock().PassesWhileWaiting() || IsEnding()) return IsEnding();
    platform::WindowSystem& windows = m_platform.Windows();
    for (;;) {
        const platform::PumpResult pumped = windows.PumpMessage();
        if (pumped == platform::PumpResult::Idle) break;
        if (pumped == platform::PumpResult::Quit) {
            m_quitRead = true;
            windows.PostQuit(0);
            return true;
        }
    }
    if (IsEnding()) return true;
    if (!IsErrorPending()) DrawAndPresentScreens();
    return false;
}

void CD3DScreensaver::DrawAndPresentScreens()
{
    for (size_t i = 0; i < m_targets.size(); ++i) {
        MakeCurrent(i);
        ScreenTarget& target = m_targets[i];
        if (!target.device) continue;
        // While another program has the screen nothing is drawn or shown.
        const int32_t level = target.device->TestCooperativeLevel();
        if (level == d3d::kResultDeviceLost) return;
        if (level == d3d::kResultDeviceNotReset && !RecoverDevice(target)) return;
        OnFrameRender();
    }
    for (size_t i = 0; i < m_targets.size(); ++i) {
        MakeCurrent(i);
        if (m_targets[i].device) m_targets[i].device->Present();
    }
}

// One reset a frame at most, so that messages are handled (and the saver can end) while
// a device takes its time to come back.
bool CD3DScreensaver::RecoverDevice(ScreenTarget& target)
{
    const int64_t now = platform::GetClock().SteadyNanoseconds();
    if (!target.recovering) {
        target.recovering = true;
        target.failedResets = 0;
        target.nextResetNanoseconds = now;
        if (m_windowed) m_adapters[target.adapterIndex].desktopMode = m_graphics->DesktopMode(target.adapterIndex);
        if (target.deviceObjectsRestored) {
            OnDeviceLost();
            target.deviceObjectsRestored = false;
        }
    }
    if (now < target.nextResetNanoseconds) return false;

    if (!Failed(target.device->Reset(target.presentParameters))) {
        target.recovering = false;
        // A failure keeps the error code as it was.
        if (Failed(OnDeviceRestored())) {
            m_errorPending = true;
        } else {
            target.deviceObjectsRestored = true;
        }
        return true;
    }
    if (++target.failedResets < kResetTries) {
        target.nextResetNanoseconds = now + (2 + 2 * int64_t{target.failedResets}) * kNanosecondsPerSecond;
        return false;
    }
    target.recovering = false;
    GetLogger()->Write(0, "[D3DS]Error - unable to reset the D3D device, even after " + std::to_string(kResetTries) +
                              " attempts");
    m_errorPending = true;
    return true;
}

void CD3DScreensaver::UpdateFrameStatistics()
{
    const double now = static_cast<double>(platform::GetClock().SteadyNanoseconds()) / kNanosecondsPerSecond;
    ++m_statisticsFrames;
    if (now - m_statisticsTime <= 1.0) return;
    const double framesPerSecond = m_statisticsFrames / (now - m_statisticsTime);
    m_statisticsFrames = 0;
    m_statisticsTime = now;
    for (ScreenTarget& target : m_targets) {
        // A window's frames are the window's size, not the desktop's.
        platform::DisplayMode mode = m_graphics->DesktopMode(target.adapterIndex);
        if (m_windowed) {
            mode.width = target.presentParameters.backBufferWidth;
            mode.height = target.presentParameters.backBufferHeight;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.02f fps (%ux%ux%d)", framesPerSecond, mode.width, mode.height,
                      mode.format == d3d::kFormatX8R8G8B8 ? 32 : 16);
        std::string statistics = text;
        const AdapterRecord& adapter = m_adapters[target.adapterIndex];
        if (m_useDepthBuffer && adapter.currentDevice < adapter.devices.size()) {
            const DeviceRecord& device = adapter.devices[adapter.currentDevice];
            if (device.currentMode < device.modes.size()) {
                statistics += DepthFormatSuffix(device.modes[device.currentMode].depthStencilFormat);
            }
        }
        target.frameStatistics = utils::Utf8ToWide(statistics.substr(0, kMaxFrameStatistics));
    }
}
