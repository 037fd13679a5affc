#pragma once
// The sound output of a headless run: a sink that records every write in the run's
// audio log, behind buffers whose play position moves on with the run's clock at their
// format's byte rate from the moment they start to play. The first byte that may be
// written is the one playing.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/AudioOutput.h"
#include "platform/headless/HeadlessClock.h"
#include "platform/headless/HeadlessConfig.h"

namespace platform::headless {

// One write into a buffer.
struct AudioWrite {
    int64_t milliseconds = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
};

class HeadlessAudioDevice final : public AudioDevice {
public:
    HeadlessAudioDevice(const HeadlessConfig& config, HeadlessClock& clock, std::vector<AudioWrite>& writes)
        : m_config(config), m_clock(clock), m_writes(writes)
    {
    }

    int32_t GetCapabilities() override { return m_config.audioCapabilities; }
    int32_t SetCooperativeLevel(WindowId) override { return m_config.audioCooperativeLevel; }
    int32_t CreateBuffer(const AudioFormat& format, uint32_t bytes, std::unique_ptr<AudioBuffer>& buffer) override;

private:
    const HeadlessConfig& m_config;
    HeadlessClock& m_clock;
    std::vector<AudioWrite>& m_writes;
};

} // namespace platform::headless
