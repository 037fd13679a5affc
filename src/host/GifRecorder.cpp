/*
 * Streams captured pictures into an animated GIF through cgif. Begin fixes the delay, size and
 * options, opens the output file and then creates the encoder, whose handle marks a recording in
 * progress. AddFrame draws into the kept pixel buffer and passes it to cgif, whose bytes come back
 * through WriteGifBytes into m_file. End closes the encoder before it commits or discards the
 * file, and AddFrame calls it too when the size changes or a frame fails.
 */
#include "host/GifRecorder.h"

#include <string_view>
#include <tuple>
#include <utility>

#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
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

// Capture and PictureSize both decide by this test, so the picture drawn and the size reported for
// it agree.
bool ShowsBorder(const SpeccyDisplayFrame& display, bool includeBorder)
{
    return includeBorder && display.hasBorder != 0;
}

// cgif's output callback: every byte of the GIF goes to the recorder's file.
int WriteGifBytes(void* file, const uint8_t* bytes, size_t count)
{
    // The view carries an explicit length, so zero bytes in the GIF data pass through. A failed
    // write becomes a cgif error, which stops the recording.
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    return static_cast<utils::ReplacingFileWriter*>(file)->Write(text) ? CGIF_OK : CGIF_EWRITE;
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
    // This comes before the checks, so even a call that is then refused finishes the recording
    // already running.
    End();
    Logger& logger = *GetLogger();
    // The lower bound keeps CaptureInterval from dividing by zero, and the upper one keeps its
    // result at 1 or more.
    if (fps < 1 || fps > kEmulatedFps) {
        logger.Write(kLevelError, "[AGIF] Begin: FPS value of " + std::to_string(fps) + " is out of range");
        return LS_BAD_PARAM;
    }
    if (path.empty()) {
        logger.Write(kLevelError, "[AGIF] Begin: Empty path passed in");
        return LS_BAD_PARAM;
    }
    if (machine == nullptr) return LS_NO_MACHINE;

    // The division rounds down: 25 fps gives every 2nd frame and a delay of 4 hundredths, while 30
    // fps gives 50 / 30 = 1, so every frame is captured with a delay of 2.
    m_everyNth = CaptureInterval(fps);
    m_delay = static_cast<uint16_t>(kHundredthsPerFrame * m_everyNth);
    m_frameCounter = 0;
    m_framesAdded = 0;
    m_path = path;
    m_includeBorder = includeBorder;
    // No frame of this recording has been drawn, so no border colour may count as already in the
    // buffer.
    m_lastBorder = SpeccyDisplayFrame::kNoUniformBorder;
    // The options are copied once, so changing the settings affects the next recording and not
    // this one.
    const Settings& settings = GetSettings();
    m_useTransparency = settings.GIFOptimiseTransparency;
    m_useSubWindow = settings.GIFOptimiseSubWindow;
    std::tie(m_width, m_height) = PictureSize(*machine->GetDisplay(), includeBorder);

    m_palette.assign(kGifPalette.begin(), kGifPalette.end());
    m_config = CGIF_Config{};
    // The config holds plain pointers to m_palette and m_file, which is why both are members that
    // outlive this call.
    m_config.pGlobalPalette = m_palette.data();
    m_config.numGlobalPaletteEntries = kGifPaletteColours;
    m_config.pWriteFn = WriteGifBytes;
    m_config.pContext = &m_file;
    m_config.attrFlags = CGIF_ATTR_IS_ANIMATED;
    m_config.genFlags = kFileGenerationFlags;
    m_config.width = static_cast<uint16_t>(m_width);
    m_config.height = static_cast<uint16_t>(m_height);
    m_config.numLoops = CGIF_INFINITE_LOOP;
    // The file opens before the encoder exists, because cgif writes through m_file from then on.
    // If the encoder cannot be created, the file is discarded again.
    if (!m_file.Open(path)) return LS_NOT_SUPPORTED;
    m_handle = cgif_newgif(&m_config);
    if (m_handle != nullptr) return LS_OK;
    m_file.Discard();
    return LS_NOT_SUPPORTED;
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
    // The GIF's size was fixed in Begin, and cgif reads width x height bytes from the buffer, so a
    // picture of another size must not reach it.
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
    if (result == CGIF_OK) {
        // Only accepted frames count; End needs the number to judge a failed close.
        ++m_framesAdded;
        return;
    }
    logger.Write(kLevelWarning, "[AGIF] cgif error " + std::to_string(result) +
                                    " when adding a frame. Halting GIF recording.");
    End();
}

void GifRecorder::End()
{
    if (!IsRecording()) return;
    const int result = cgif_close(m_handle);
    // Clearing the handle at once makes a later End, such as the destructor's, return without
    // closing it twice.
    m_handle = nullptr;
    if (result != CGIF_OK) {
        GetLogger()->Write(kLevelWarning,
                           "[AGIF] cgif error " + std::to_string(result) + " when attempting to close the gif");
    }
    // cgif fails the close of a GIF without frames, though it writes that one whole; any
    // other failure leaves a file that must not replace the target.
    if (result != CGIF_OK && m_framesAdded != 0) {
        m_file.Discard();
        return;
    }
    // A recording that got no frames also arrives here, even though its close failed. A failed
    // commit is only logged, since End returns nothing.
    if (!m_file.Commit()) {
        GetLogger()->Write(kLevelWarning, "[AGIF] Unable to write the gif " + utils::WideToUtf8(m_path));
    }
}
