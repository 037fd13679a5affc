#pragma once
// The sound output of the SDL backend: SDL's default playback device fed through its
// audio queue, behind buffers that behave as a looping DirectSound buffer. The buffer's
// bytes go into the queue in order, round and round, a fixed lead ahead of what plays;
// what is queued can no longer change, so the first byte that may be written is the one
// after the queue's end, and the play position is what the queue has given the device.
// The queue is topped up whenever the saver asks for the positions, once a frame.
#include <cstdint>
#include <memory>

#include "platform/AudioOutput.h"

namespace platform::sdl {

class SdlAudioDevice final : public AudioDevice {
public:
    // Starts SDL's audio, quietly, and tries its default playback device; Open tells
    // whether both worked.
    SdlAudioDevice();
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    bool Open() const { return m_started; }
    int32_t GetCapabilities() override { return 0; }
    int32_t SetCooperativeLevel(WindowId) override { return 0; }
    int32_t CreateBuffer(const AudioFormat& format, uint32_t bytes, std::unique_ptr<AudioBuffer>& buffer) override;

private:
    bool m_started = false;
};

} // namespace platform::sdl
