/*
 * Imitates a looping sound buffer without keeping its contents: a write is only checked and
 * logged, and the play position is worked out from the clock when asked for. The device checks the
 * format before it makes a buffer, and the buffer's arithmetic relies on that. Clock and log are
 * held by reference and must outlive both.
 */
#include "platform/headless/HeadlessAudio.h"

#include <optional>

namespace platform::headless {
namespace {

constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

class HeadlessAudioBuffer final : public AudioBuffer {
public:
    HeadlessAudioBuffer(HeadlessClock& clock, std::vector<AudioWrite>& writes, uint32_t bytesPerSecond,
                        uint32_t blockBytes, uint32_t size)
        : m_clock(clock), m_writes(writes), m_bytesPerSecond(bytesPerSecond), m_blockBytes(blockBytes), m_size(size)
    {
    }

    int32_t GetPositions(uint32_t& play, uint32_t& write) override
    {
        play = 0;
        if (m_playingSince) {
            const int64_t elapsed = m_clock.SteadyNanoseconds() - *m_playingSince;
            // Whole seconds and the rest are multiplied apart, because nanoseconds times the byte
            // rate would overflow 64 bits after about 14.5 hours at 176,400 bytes a second.
            const int64_t played = elapsed / kNanosecondsPerSecond * m_bytesPerSecond +
                                   elapsed % kNanosecondsPerSecond * m_bytesPerSecond / kNanosecondsPerSecond;
            // Wrapped to the buffer, then rounded down to a whole block: 2007 bytes played in a
            // 1000-byte buffer of 4-byte blocks gives 4.
            play = static_cast<uint32_t>(played % m_size / m_blockBytes * m_blockBytes);
        }
        write = play;
        return 0;
    }

    int32_t Write(uint32_t offset, std::span<const uint8_t> bytes) override
    {
        // Offset and length are checked apart, so a write running past the end is accepted and
        // logged whole under its starting offset.
        if (offset >= m_size || bytes.size() > m_size) return kInvalidArgument;
        m_writes.push_back({m_clock.Milliseconds(), offset, {bytes.begin(), bytes.end()}});
        return 0;
    }

    int32_t PlayLooping() override
    {
        // Playing again while already playing keeps the first start time, so the position does not
        // jump back.
        if (!m_playingSince) m_playingSince = m_clock.SteadyNanoseconds();
        return 0;
    }

private:
    HeadlessClock& m_clock;
    std::vector<AudioWrite>& m_writes;
    uint32_t m_bytesPerSecond;
    uint32_t m_blockBytes;
    uint32_t m_size;
    std::optional<int64_t> m_playingSince;
};

} // namespace

int32_t HeadlessAudioDevice::CreateBuffer(const AudioFormat& format, uint32_t bytes,
                                          std::unique_ptr<AudioBuffer>& buffer)
{
    // Cleared first, so the caller holds no old buffer after a failure.
    buffer.reset();
    if (m_config.audioCreateBuffer != 0) return m_config.audioCreateBuffer;
    const uint32_t blockBytes = uint32_t{format.channels} * format.bitsPerSample / 8;
    // Zero sizes would make GetPositions divide by zero; a whole number of blocks makes the
    // position wrap on a block boundary.
    if (blockBytes == 0 || format.samplesPerSecond == 0 || bytes == 0 || bytes % blockBytes != 0) {
        return kInvalidArgument;
    }
    buffer = std::make_unique<HeadlessAudioBuffer>(m_clock, m_writes, format.samplesPerSecond * blockBytes,
                                                   blockBytes, bytes);
    return 0;
}

} // namespace platform::headless
