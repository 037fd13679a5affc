#pragma once
// The sound output over DirectSound 8: the default device, and on it looping secondary
// buffers that play while the program is in the background.
#include <dsound.h>
#include <wrl/client.h>

#include "platform/AudioOutput.h"

namespace platform::windows {

class WindowsAudioBuffer final : public AudioBuffer {
public:
    explicit WindowsAudioBuffer(Microsoft::WRL::ComPtr<IDirectSoundBuffer> buffer) : m_buffer(std::move(buffer)) {}

    int32_t GetPositions(uint32_t& play, uint32_t& write) override;
    int32_t Write(uint32_t offset, std::span<const uint8_t> bytes) override;
    int32_t PlayLooping() override;

private:
    Microsoft::WRL::ComPtr<IDirectSoundBuffer> m_buffer;
};

class WindowsAudioDevice final : public AudioDevice {
public:
    explicit WindowsAudioDevice(Microsoft::WRL::ComPtr<IDirectSound8> sound) : m_sound(std::move(sound)) {}

    int32_t GetCapabilities() override;
    int32_t SetCooperativeLevel(WindowId window) override;
    int32_t CreateBuffer(const AudioFormat& format, uint32_t bytes, std::unique_ptr<AudioBuffer>& buffer) override;

private:
    Microsoft::WRL::ComPtr<IDirectSound8> m_sound;
    DSCAPS m_capabilities{};
};

} // namespace platform::windows
