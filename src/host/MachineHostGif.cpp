// GIF recording of the current machine's picture.
#include "host/MachineHost.h"

#include "emulation/Machine.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "host/GifRecorder.h"

namespace {

// The rate a recording at `fps` really captures, 50 / (50 / fps) frames a second, with
// up to two decimals: asked for 30, every frame is taken.
std::string CaptureRateText(uint32_t fps)
{
    // A rate outside 1 to kEmulatedFps is printed as given, with no interval worked out for it.
    if (fps < 1 || fps > GifRecorder::kEmulatedFps) return std::to_string(fps);
    const uint32_t interval = GifRecorder::CaptureInterval(fps);
    // Half the interval is added before dividing, so the hundredths round to nearest. With 50
    // emulated frames a second and an interval of 3, (5000 + 1) / 3 gives 1667, shown as 16.67.
    const uint32_t hundredths = (GifRecorder::kEmulatedFps * 100 + interval / 2) / interval;
    std::string text = std::to_string(hundredths / 100);
    const uint32_t fraction = hundredths % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        // A trailing zero is dropped, a leading one kept: 1250 reads 12.5, and 1205 would read
        // 12.05.
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

std::string OptimisationText(const Settings& settings)
{
    if (!settings.GIFOptimiseTransparency && !settings.GIFOptimiseSubWindow) return "None";
    std::string text;
    if (settings.GIFOptimiseTransparency) text += "Transparency ";
    if (settings.GIFOptimiseSubWindow) text += "Sub-win";
    return text;
}

} // namespace

LSError MachineHost::StartGifRecording(const std::wstring& path, uint32_t fps, bool includeBorder)
{
    // Ends a running recording first, so listeners hear its 0 before the 1 of the new one.
    StopGifRecording();
    GetLogger()->Write(0, "[HOST] Creating GIF " + utils::WideToUtf8(path) + " @ " + CaptureRateText(fps) +
                              " FPS. Optimisations: " + OptimisationText(GetSettings()));
    m_gif = std::make_unique<GifRecorder>();
    const LSError status = m_gif->Begin(m_machine.get(), path, fps, includeBorder);
    if (status != LS_OK) {
        // A recorder that could not begin is not kept and no event goes out; the earlier recording
        // has already ended by then.
        m_gif.reset();
        return status;
    }
    NotifyListeners(kEventGifRecording, 1);
    return LS_OK;
}

void MachineHost::StopGifRecording()
{
    // Without a recording there is no event, so StartGifRecording can call this unconditionally.
    if (!m_gif) return;
    m_gif.reset();
    NotifyListeners(kEventGifRecording, 0);
}
