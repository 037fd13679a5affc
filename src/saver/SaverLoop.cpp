#include "platform/Clock.h"
#include "saver/D3DScreensaver.h"

namespace {

// The error box moves on this often.
constexpr uint32_t kErrorBoxStepMilliseconds = 10;

} // namespace

HResult CD3DScreensaver::RunSaverLoop()
{
    platform::SaverSystem& system = m_platform.System();
    platform::WindowSystem& windows = m_platform.Windows();
    m_windows9x = system.IsWindows9x();
    if (m_mode == SaverMode::Full && m_windows9x) LoadPasswordCheck();
    m_timer.Start();
    if (!m_errorPending) OnSceneInit();
    if (m_mode == SaverMode::Full) system.SetScreensaverRunning(true);

    // Frames run flat out between messages: the presents set the pace. Only the error
    // state, which draws nothing but the box, waits.
    for (;;) {
        const platform::PumpResult pumped = windows.PumpMessage();
        if (pumped == platform::PumpResult::Quit) break;
        if (pumped == platform::PumpResult::Dispatched) continue;
        if (m_errorPending) {
            platform::GetClock().SleepMilliseconds(kErrorBoxStepMilliseconds);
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
}
