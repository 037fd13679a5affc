#pragma once
// The sound output the saver streams the emulated machine's sound into: a device and,
// on it, a buffer that plays in a loop while the saver writes ahead of its play
// position, in the shapes of DirectSound. Results are HRESULT-style codes: 0 for
// success, a value with the top bit set for failure.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/WindowTypes.h"

namespace platform {

// Linear PCM.
struct AudioFormat {
    uint32_t samplesPerSecond = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
};

class AudioBuffer {
public:
    virtual ~AudioBuffer() = default;
    // Byte offsets of what plays now and of the first byte that may be written.
    virtual int32_t GetPositions(uint32_t& play, uint32_t& write) = 0;
    // Copies `bytes` into the buffer from `offset`, going on at its start when they
    // reach its end.
    virtual int32_t Write(uint32_t offset, std::span<const uint8_t> bytes) = 0;
    // Plays the buffer round and round until it is destroyed.
    virtual int32_t PlayLooping() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Reads what the device can do, which the saver only needs to have asked.
    virtual int32_t GetCapabilities() = 0;
    // Lets the device play alongside other programs for the program of `window`.
    virtual int32_t SetCooperativeLevel(WindowId window) = 0;
    // A buffer of `bytes` bytes, also heard while the program has no focus. Returns 0
    // with the buffer, or the failure code without one.
    virtual int32_t CreateBuffer(const AudioFormat& format, uint32_t bytes, std::unique_ptr<AudioBuffer>& buffer) = 0;
};

} // namespace platform
