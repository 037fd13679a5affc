#include "platform/sdl/SdlAudio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <SDL.h>

namespace platform::sdl {
namespace {

constexpr int32_t kSdlAudioInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr int32_t kSdlAudioNoDevice = static_cast<int32_t>(0x88780078u); // DSERR_NODRIVER
// Samples the device asks for at a time: about 23 ms, well inside the lead below, so
// that SDL's sound thread wakes no more often than the saver's frames do.
constexpr Uint16 kSdlAudioDeviceSamples = 1024;
// How far ahead of the play position the buffer is queued, as a share of the buffer:
// half leaves room for a frame or two of the saver's writing ahead of it, and rides out
// a late frame or two without the queue running dry.
constexpr uint32_t kSdlAudioLeadDivisor = 2;

class SdlAudioBuffer final : public AudioBuffer {
public:
    SdlAudioBuffer(SDL_AudioDeviceID device, uint32_t size, uint32_t blockBytes)
        : m_device(device), m_bytes(size, 0), m_blockBytes(blockBytes),
          m_lead(size / kSdlAudioLeadDivisor / blockBytes * blockBytes)
    {
    }

    ~SdlAudioBuffer() override { SDL_CloseAudioDevice(m_device); }

    int32_t GetPositions(uint32_t& play, uint32_t& write) override
    {
        TopUp();
        const uint64_t size = m_bytes.size();
        play = static_cast<uint32_t>(Played() % size / m_blockBytes * m_blockBytes);
        write = static_cast<uint32_t>(m_queued % size);
        return 0;
    }

    int32_t Write(uint32_t offset, std::span<const uint8_t> bytes) override
    {
        if (offset >= m_bytes.size() || bytes.size() > m_bytes.size()) return kSdlAudioInvalidArgument;
        const size_t first = std::min(bytes.size(), m_bytes.size() - offset);
        std::copy_n(bytes.begin(), first, m_bytes.begin() + offset);
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end(), m_bytes.begin());
        return 0;
    }

    int32_t PlayLooping() override
    {
        if (m_playing) return 0;
        m_playing = true;
        TopUp();
        SDL_PauseAudioDevice(m_device, 0);
        return 0;
    }

private:
    // Bytes the device has taken from the queue so far.
    uint64_t Played() const { return m_queued - SDL_GetQueuedAudioSize(m_device); }

    void TopUp()
    {
        if (!m_playing) return;
        const uint64_t size = m_bytes.size();
        const uint64_t target = Played() + m_lead;
        while (m_queued < target) {
            const uint64_t offset = m_queued % size;
            const uint64_t count = std::min(target - m_queued, size - offset);
            if (SDL_QueueAudio(m_device, m_bytes.data() + offset, static_cast<Uint32>(count)) != 0) return;
            m_queued += count;
        }
    }

    SDL_AudioDeviceID m_device;
    std::vector<uint8_t> m_bytes;
    uint32_t m_blockBytes;
    uint32_t m_lead;
    uint64_t m_queued = 0; // bytes queued since the buffer began to play
    bool m_playing = false;
};

// While it lives, what is written on the standard error stream goes nowhere: ALSA
// reports a missing sound card there in a dozen lines of its own, where the saver's
// log says it in one.
class SdlQuietErrors {
public:
    SdlQuietErrors() : m_saved(dup(STDERR_FILENO))
    {
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0) close(nowhere);
    }
    ~SdlQuietErrors()
    {
        if (m_saved < 0) return;
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    SdlQuietErrors(const SdlQuietErrors&) = delete;
    SdlQuietErrors& operator=(const SdlQuietErrors&) = delete;

private:
    int m_saved;
};

// SDL opens the device at its own format; SDL converts from the saver's.
SDL_AudioDeviceID OpenSdlPlayback(const SDL_AudioSpec& wanted)
{
    const SdlQuietErrors quiet;
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
}

} // namespace

// A driver without a device to play on counts as no sound at all, so the saver knows
// before it makes its buffer.
SdlAudioDevice::SdlAudioDevice()
{
    {
        const SdlQuietErrors quiet;
        m_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    if (!m_started) return;
    SDL_AudioSpec probe{};
    probe.freq = 44100;
    probe.format = AUDIO_S16SYS;
    probe.channels = 1;
    probe.samples = kSdlAudioDeviceSamples;
    const SDL_AudioDeviceID device = OpenSdlPlayback(probe);
    if (device != 0) {
        SDL_CloseAudioDevice(device);
        return;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_started = false;
}

SdlAudioDevice::~SdlAudioDevice()
{
    if (m_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int32_t SdlAudioDevice::CreateBuffer(const AudioFormat& format, uint32_t bytes, std::unique_ptr<AudioBuffer>& buffer)
{
    buffer.reset();
    const uint32_t blockBytes = uint32_t{format.channels} * format.bitsPerSample / 8;
    if (format.bitsPerSample != 16 || blockBytes == 0 || format.samplesPerSecond == 0 || bytes == 0 ||
        bytes % blockBytes != 0) {
        return kSdlAudioInvalidArgument;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.samplesPerSecond);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = kSdlAudioDeviceSamples;
    // No changes allowed: SDL converts to whatever the device plays.
    const SDL_AudioDeviceID device = OpenSdlPlayback(wanted);
    if (device == 0) return kSdlAudioNoDevice;
    buffer = std::make_unique<SdlAudioBuffer>(device, bytes, blockBytes);
    return 0;
}

} // namespace platform::sdl
