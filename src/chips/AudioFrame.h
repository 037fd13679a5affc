#pragma once
// The sound of one emulated 50 Hz frame: 882 signed 16-bit mono samples at 44,100 Hz.
// The host owns one such frame; after each completed frame it is cleared and every audio
// device of the machine adds its own samples into it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using AudioFrame = std::vector<int16_t>;

inline constexpr size_t kAudioFrameSamples = 882;

// The sample of a frame at which T-state `tstate` falls, for a frame of
// `tstatesPerFrame` T-states (not 0). Truncates; may be kAudioFrameSamples or more for a
// T-state at or past the end of the frame, which callers cap themselves. The product
// is formed in 64 bits so that no T-state, however late, wraps to an early sample.
inline uint32_t SamplePosition(uint32_t tstate, uint32_t tstatesPerFrame)
{
    uint64_t position = uint64_t{tstate} * kAudioFrameSamples / tstatesPerFrame;
    return position < kAudioFrameSamples ? static_cast<uint32_t>(position)
                                         : static_cast<uint32_t>(kAudioFrameSamples);
}

// Adds `samples` into `frame` sample by sample, only when both hold the same number of
// samples (a frame of another size is left alone). Several loud sources together would
// overflow 16 bits; the sum is held at the 16-bit limits, since a wrapped sample jumps
// to the opposite sign and is heard as a loud crack.
inline void MixSaturating(AudioFrame& frame, std::span<const int16_t> samples)
{
    if (frame.size() != samples.size()) return;
    for (size_t i = 0; i < frame.size(); ++i) {
        int32_t sum = int32_t{frame[i]} + int32_t{samples[i]};
        if (sum > INT16_MAX) sum = INT16_MAX;
        if (sum < INT16_MIN) sum = INT16_MIN;
        frame[i] = static_cast<int16_t>(sum);
    }
}
