/*
 * Opens the sound device, makes a looping buffer on it and copies frames into that buffer. Init
 * must come before CreateStream, which gives null without a device; each SoundStream::Write then
 * asks for the device's cursors and lets PlaceSoundFrame choose the place or drop the frame.
 * Negative results are failures, and none of them stops the saver.
 */
#include "saver/SoundOutput.h"

#include <array>
#include <span>
#include <string>

#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/ScopedTimer.h"

namespace {

// One channel of 16 bits makes 88200 bytes a second.
constexpr platform::AudioFormat kSoundFormat{SoundStream::kSamplesPerSecond, 1, 16};

void LogSound(const std::string& text) { GetLogger()->Write(0, "[DSND] " + text); }

} // namespace

std::optional<uint32_t> PlaceSoundFrame(uint32_t writePosition, uint32_t playCursor, uint32_t writeCursor,
                                        uint32_t frameBytes, uint32_t bufferBytes, uint32_t stepBytes)
{
    // Positions are unwrapped onto one line that starts at the play cursor.
    if (writeCursor < playCursor) writeCursor += bufferBytes;
    uint32_t position = writePosition;
    // A position below the write cursor may merely have wrapped, so it is first moved on by one
    // whole buffer; only if it is still behind does it skip in steps. With a buffer of 8820,
    // cursors at 8000 and 200, a position of 100 and steps of 882: the write cursor becomes 9020,
    // the position 8920 and then 9802, which is returned as 982.
    if (position < writeCursor) position += bufferBytes;
    if (position < writeCursor) position += (writeCursor - position + stepBytes - 1) / stepBytes * stepBytes;
    if (position + frameBytes > playCursor + bufferBytes) return std::nullopt;
    return position % bufferBytes;
}

void SoundStream::Write(const AudioFrame& frame)
{
    if (!m_buffer) return;
    uint32_t play = 0;
    uint32_t write = 0;
    if (m_buffer->GetPositions(play, write) < 0) return;
    const auto bytes = std::as_bytes(std::span(frame));
    const uint32_t frameBytes = static_cast<uint32_t>(bytes.size());
    // A writer that fell behind moves on by the frame's sample count.
    const std::optional<uint32_t> position =
        PlaceSoundFrame(m_writePosition, play, write, frameBytes, kBufferBytes, static_cast<uint32_t>(frame.size()));
    // A dropped frame leaves the position alone, so the next one is tried from the same place.
    if (!position) return;
    m_writePosition = *position;
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (m_buffer->Write(m_writePosition, data) < 0) return;
    m_writePosition = (m_writePosition + frameBytes) % kBufferBytes;
}

bool SoundOutput::Init(platform::WindowId window)
{
    if (m_device) return true;
    LogSound("Initialising DirectSound");
    m_device = m_platform.CreateAudioDevice();
    if (!m_device) {
        LogSound("No sound device: the saver runs silent");
        return false;
    }
    if (const int32_t caps = m_device->GetCapabilities(); caps < 0) {
        LogSound("Couldn't get the DS caps: " + utils::LowerHex(static_cast<uint32_t>(caps)));
    }
    const int32_t result = m_device->SetCooperativeLevel(window);
    if (result < 0) {
        LogSound("Unable to set DSound cooperative level: " + utils::LowerHex(static_cast<uint32_t>(result)));
    } else {
        LogSound("DSound initalised OK");
    }
    return true;
}

std::unique_ptr<SoundStream> SoundOutput::CreateStream()
{
    if (!m_device) return nullptr;
    std::unique_ptr<platform::AudioBuffer> buffer;
    if (const int32_t result = m_device->CreateBuffer(kSoundFormat, SoundStream::kBufferBytes, buffer); result < 0) {
        LogSound("No sound buffer: the saver runs silent (" + utils::LowerHex(static_cast<uint32_t>(result)) + ")");
        // Unlike the null above, this is a stream that takes frames and drops them.
        return std::make_unique<SoundStream>(nullptr);
    }
    static constexpr std::array<uint8_t, SoundStream::kBufferBytes> kSilence{};
    // Silence goes in before playing starts; zero is the rest level of signed 16-bit samples.
    buffer->Write(0, kSilence);
    buffer->PlayLooping();
    return std::make_unique<SoundStream>(std::move(buffer));
}

void SoundOutput::Shutdown()
{
    // Made before the reset so that its scope covers it.
    ScopedTimer timer("Shutting down DSound");
    m_device.reset();
}
