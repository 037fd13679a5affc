#pragma once
// The emulated machine's sound on its way out: a sound device and, on it, a looping
// buffer of 0.1 s (five emulated frames of 44.1 kHz mono 16-bit sound) that the saver
// writes each completed frame into, just ahead of what plays, without ever waiting. A
// frame that would overtake the play cursor is dropped, a writer that fell behind the
// device's write cursor skips forward, and while no frame comes the buffer repeats what
// it holds.
#include <cstdint>
#include <memory>
#include <optional>

#include "chips/AudioFrame.h"
#include "platform/SaverPlatform.h"

class SoundStream {
public:
    static constexpr uint32_t kBufferBytes = 8820;
    static constexpr uint32_t kSamplesPerSecond = 44100;

    // `buffer` may be null (it could not be made): every write is then dropped.
    explicit SoundStream(std::unique_ptr<platform::AudioBuffer> buffer) : m_buffer(std::move(buffer)) {}

    // Places the frame after the last one, or where the device may next be written.
    void Write(const AudioFrame& frame);

    uint32_t WritePosition() const { return m_writePosition; }
    bool HasBuffer() const { return m_buffer != nullptr; }

private:
    std::unique_ptr<platform::AudioBuffer> m_buffer;
    uint32_t m_writePosition = 0;
};

// Where a frame of `frameBytes` goes in a looping buffer of `bufferBytes`, given the
// writer's position and the device's play and write cursors; nothing when it would
// overtake the play cursor. A writer behind the write cursor moves forward in steps
// of `stepBytes`.
std::optional<uint32_t> PlaceSoundFrame(uint32_t writePosition, uint32_t playCursor, uint32_t writeCursor,
                                        uint32_t frameBytes, uint32_t bufferBytes, uint32_t stepBytes);

class SoundOutput {
public:
    explicit SoundOutput(platform::SaverPlatform& platform) : m_platform(platform) {}
    ~SoundOutput() { Shutdown(); }
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Opens the default sound device for `window`, once; true when there is one. A
    // device that cannot tell its capabilities or share itself is logged and still used.
    bool Init(platform::WindowId window);
    // A silent buffer on the device, playing in a loop; null without a device.
    std::unique_ptr<SoundStream> CreateStream();
    // Closes the device, timing how long that takes. Streams must be gone first.
    void Shutdown();

private:
    platform::SaverPlatform& m_platform;
    std::unique_ptr<platform::AudioDevice> m_device;
};
