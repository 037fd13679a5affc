#pragma once
// Records the emulated picture as an animated GIF through cgif: 256 x 192 pixels, or the
// display's full size with its border, in the 16-colour palette, looping for ever. The
// host counts emulated frames and hands every n-th to AddFrame; n = 50 / fps, and each
// GIF frame lasts n emulated frames (2 hundredths of a second each), so the animation
// plays at the machine's own speed whatever rate was asked for.
//
// A recording ends with End (also on destruction), on an encoder error, or when the
// picture's size changes (another machine, one without a border); the file written so
// far is finished and stays valid. The pixel buffer is kept between frames.
//
// The frames stream into a temporary file beside the target, which replaces the target
// only when the recording ends and the file is finished: until then, and when the
// recorder is killed or cgif fails to finish the file, the target keeps what it had.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <cgif.h>

#include "foundation/FileUtils.h"
#include "foundation/LSError.h"

class Machine;

class GifRecorder {
public:
    // Emulated frames per second, the most a recording can capture.
    static constexpr uint32_t kEmulatedFps = 50;

    GifRecorder() = default;
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // Emulated frames between two captures at `fps` (1..50).
    static uint32_t CaptureInterval(uint32_t fps) { return kEmulatedFps / fps; }

    // Starts the file for `machine`'s picture. LS_BAD_PARAM for an fps outside 1..50 or
    // an empty path, LS_NOT_SUPPORTED when the file cannot be created or may not be
    // replaced.
    LSError Begin(Machine* machine, const std::wstring& path, uint32_t fps, bool includeBorder);
    // Adds `machine`'s current picture as the next frame.
    void AddFrame(Machine* machine);
    // Finishes the file and puts it in the target's place; nothing when not recording.
    void End();

    bool IsRecording() const { return m_handle != nullptr; }
    // The host's count of emulated frames since the last capture.
    uint32_t& FrameCounter() { return m_frameCounter; }
    uint32_t EveryNth() const { return m_everyNth; }
    uint16_t Delay() const { return m_delay; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    const std::wstring& Path() const { return m_path; }

private:
    // Fills m_pixels from the machine's display; the size of the picture it made.
    std::pair<uint32_t, uint32_t> Capture(Machine& machine);

    CGIF* m_handle = nullptr;
    CGIF_Config m_config{};
    CGIF_FrameConfig m_frameConfig{};
    std::wstring m_path;
    utils::ReplacingFileWriter m_file;
    std::vector<uint8_t> m_palette;
    std::vector<uint8_t> m_pixels;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_frameCounter = 0;
    uint32_t m_framesAdded = 0;
    uint32_t m_everyNth = 0;
    uint16_t m_delay = 0;
    uint8_t m_lastBorder = 255;
    bool m_includeBorder = false;
    bool m_useTransparency = false;
    bool m_useSubWindow = false;
};
