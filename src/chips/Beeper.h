#pragma once
// A one-bit or DAC-style output recorded as level changes by T-state: the speakers, the
// tape-noise beeper and the SpecDrum all drive one. The level in force between two
// changes is written into the frame's samples as one block, so a frame costs one pass
// over its samples however many changes arrive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chips/EmulatedAudioDevice.h"

class Beeper final : public EmulatedAudioDevice {
public:
    // The high output value at volume 100.
    static constexpr int32_t kFullAmplitude = 8192;

    explicit Beeper(AudioRole role);

    // Fill position back to the first sample; the amplitude follows the volume.
    void StartFrame() override;
    // Writes the level in force into the rest of the frame.
    void FinishFrame() override;
    // Adds the samples into a frame of exactly 882 samples; leaves any other alone.
    void MixInto(AudioFrame& frame) override;

    // The output becomes `level` at T-state `tstate` of the current frame. Changes come
    // with non-decreasing T-states; one at or past the end of the frame lands on the
    // last sample, which only FinishFrame writes. Before the owner has set the frame
    // length, or once the frame is full, only the level changes.
    void SetLevel(uint32_t tstate, int16_t level);

    // The owner sets the frame length of its machine after construction.
    void SetTStatesPerFrame(uint32_t tstates) { m_tstatesPerFrame = tstates; }
    uint32_t TStatesPerFrame() const { return m_tstatesPerFrame; }

    // The value owners pass for a high output: volume x 8192 / 100, as of StartFrame.
    int16_t Amplitude() const { return m_amplitude; }
    int16_t Level() const { return m_level; }
    size_t FillPosition() const { return m_fillPosition; }
    const std::vector<int16_t>& Samples() const { return m_samples; }

private:
    void FillTo(size_t end);

    std::vector<int16_t> m_samples;
    int16_t m_amplitude = 0;
    int16_t m_level = 0;
    size_t m_fillPosition = 0;
    uint32_t m_tstatesPerFrame = 0;
};
