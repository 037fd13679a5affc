#include "host/GifRecorder.h"

#include <tuple>
#include <utility>

#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/GifFrame.h"

namespace {

// Log levels of the recorder's lines.
constexpr int kLevelWarning = 1;
constexpr int kLevelError = 2;
// Each emulated frame lasts 2 hundredths of a second.
constexpr uint16_t kHundredthsPerFrame = 2;
// Bit 0 asks newer cgif versions to keep a frame identical to the last one, so that
// every capture lasts its own delay; this version keeps them anyway.
constexpr uint32_t kFileGenerationFlags = 3;

bool ShowsBorder(const SpeccyDisplayFrame& display, bool includeBorder)
{
    return includeBorder && display.hasBorder != 0;
}

std::pair<uint32_t, uint32_t> PictureSize(const SpeccyDisplayFrame& display, bool includeBorder)
{
    if (ShowsBorder(display, includeBorder)) return {display.timings.displayWidth, display.timings.displayHeight};
    return {static_cast<uint32_t>(display.width), static_cast<uint32_t>(display.height)};
}

} // namespace

GifRecorder::~GifRecorder()
{
    End();
}

LSError GifRecorder::Begin(Machine* machine, const std::wstring& path, uint32_t fps, bool includeBorder)
{
    End();
    Logger& logger = *GetLogger();
    if (fps < 1 || fps > kEmulatedFps) {
        logger.Write(kLevelError, "[AGIF] Begin: FPS value of " + std::to_string(fps) + " is out of range");
        return LS_BAD_PARAM;
    }
    if (path.empty()) {
        logger.Write(kLevelError, "[AGIF] Begin: Empty path passed in");
        return LS_BAD_PARAM;
    }
    if (machine == nullptr) return LS_NO_MACHINE;

    m_everyNth = CaptureInterval(fps);
    m_delay = static_cast<uint16_t>(kHundredthsPerFrame * m_everyNth);
    m_frameCounter = 0;
    m_path = path;
    m_narrowPath = platform::ToNarrowPath(path);
    m_includeBorder = includeBorder;
    m_lastBorder = SpeccyDisplayFrame::kNoUniformBorder;
    const Settings& settings = GetSettings();
    m_useTransparency = settings.GIFOptimiseTransparency;
    m_useSubWindow = settings.GIFOptimiseSubWindow;
    std::tie(m_width, m_height) = PictureSize(*machine->GetDisplay(), includeBorder);

    m_palette.assign(kGifPalette.begin(), kGifPalette.end());
    m_config = CGIF_Config{};
    m_config.pGlobalPalette = m_palette.data();
    m_config.numGlobalPaletteEntries = kGifPaletteColours;
    m_config.path = m_narrowPath.c_str();
    m_config.attrFlags = CGIF_ATTR_IS_ANIMATED;
    m_config.genFlags = kFileGenerationFlags;
    m_config.width = static_cast<uint16_t>(m_width);
    m_config.height = static_cast<uint16_t>(m_height);
    m_config.numLoops = CGIF_INFINITE_LOOP;
    m_handle = cgif_newgif(&m_config);
    return m_handle != nullptr ? LS_OK : LS_NOT_SUPPORTED;
}

std::pair<uint32_t, uint32_t> GifRecorder::Capture(Machine& machine)
{
    const SpeccyDisplayFrame& display = *machine.GetDisplay();
    if (ShowsBorder(display, m_includeBorder)) {
        BorderToGifFrame(display, m_pixels, &m_lastBorder);
    } else {
        ScreenToGifFrame(display, m_pixels);
    }
    return PictureSize(display, m_includeBorder);
}

void GifRecorder::AddFrame(Machine* machine)
{
    if (!IsRecording() || machine == nullptr) return;
    const auto [width, height] = Capture(*machine);
    Logger& logger = *GetLogger();
    if (width != m_width || height != m_height) {
        logger.Write(kLevelWarning, "[AGIF] Stopping animated GIF creation due to dimensions changing from (" +
                                        std::to_string(m_width) + "," + std::to_string(m_height) + ") to (" +
                                        std::to_string(width) + "," + std::to_string(height) + ")");
        End();
        return;
    }
    m_frameConfig = CGIF_FrameConfig{};
    m_frameConfig.pImageData = m_pixels.data();
    m_frameConfig.delay = m_delay;
    if (m_useTransparency) m_frameConfig.genFlags |= CGIF_FRAME_GEN_USE_TRANSPARENCY;
    if (m_useSubWindow) m_frameConfig.genFlags |= CGIF_FRAME_GEN_USE_DIFF_WINDOW;
    const int result = cgif_addframe(m_handle, &m_frameConfig);
    if (result == CGIF_OK) return;
    logger.Write(kLevelWarning, "[AGIF] cgif error " + std::to_string(result) +
                                    " when adding a frame. Halting GIF recording.");
    End();
}

void GifRecorder::End()
{
    if (!IsRecording()) return;
    const int result = cgif_close(m_handle);
    m_handle = nullptr;
    if (result != CGIF_OK) {
        GetLogger()->Write(kLevelWarning,
                           "[AGIF] cgif error " + std::to_string(result) + " when attempting to close the gif");
    }
}
