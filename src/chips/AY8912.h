#pragma once
// The General Instrument AY-3-8912 sound generator: three square-wave tone channels, a
// noise generator, an envelope generator and a mixer. One class serves the chip built
// into the 128K Spectrums and the chips of the sound boards.
//
// The emulated program's register writes reach the register file at once, so reads and
// dumps see them, and are queued with the sample at which they happened. The frame is
// rendered when it is mixed: the generators run sample by sample and the queued writes
// take effect at their own samples.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/AudioFrame.h"
#include "chips/EmulatedAudioDevice.h"

class AY8912 final : public EmulatedAudioDevice {
public:
    static constexpr size_t kRegisterCount = 16;
    // The chip's output levels at full volume span 0..kFullLevel per channel.
    static constexpr int16_t kFullLevel = 6144;

    // `step` is the tone clock's ticks per output sample with 19 fraction bits (0x280000
    // for the 1.7734 MHz chips); the owner gives it as a constant. `clockHz` is only
    // reported by Dump. Takes the AY volume setting and starts from the power-on state.
    AY8912(uint32_t tstatesPerFrame, uint32_t clockHz, uint32_t step);
    // Logs the highest number of writes seen in one frame.
    ~AY8912();

    // Stores the volume (at most 100) and rebuilds the output levels from it.
    void SetVolume(uint32_t volume) override;
    // Brings the generators up to every write of the last frame and empties the queue.
    void StartFrame() override;
    // Nothing to finish: the frame is rendered when it is mixed.
    void FinishFrame() override {}
    // Renders as many samples as `frame` holds and adds them in, held at 16-bit limits.
    void MixInto(AudioFrame& frame) override;

    // The power-on state: every register 0 (so every tone period 1), generators cleared.
    void Reset();

    // The register-select port stores any byte; 16 and above address nothing.
    void SelectRegister(uint8_t reg) { m_selectedRegister = reg; }
    uint8_t SelectedRegister() const { return m_selectedRegister; }
    // The data port read: the selected register's value, or 0xFF for a register that
    // does not exist and for an I/O port whose direction bit in R7 is clear (R14 needs
    // bit 6, R15 bit 7).
    uint8_t ReadData() const;
    // The data port write: the selected register gets `value` at T-state `tstate` of
    // the current frame.
    void WriteData(uint8_t value, uint32_t tstate);
    // Writes a register at once, effects included, without queueing (snapshot restore).
    // Registers above 15 are ignored.
    void WriteRegisterNow(uint8_t reg, uint8_t value);

    // Appends nine lines of state for the owners' state dumps.
    void Dump(std::vector<std::string>& lines) const;

    void SetTStatesPerFrame(uint32_t tstates) { m_tstatesPerFrame = tstates; }
    uint32_t TStatesPerFrame() const { return m_tstatesPerFrame; }
    uint32_t ClockHz() const { return m_clockHz; }
    uint32_t Step() const { return m_step; }

    // The register file as the program sees it, every value masked to its width.
    const std::array<uint8_t, kRegisterCount>& Registers() const { return m_registers; }
    // The output level of each of the 16 volume steps at the current volume.
    const std::array<int16_t, 16>& LevelTable() const { return m_levels; }
    size_t QueuedWrites() const { return m_changes.size(); }
    // The most writes queued in one frame so far; a reset keeps it.
    size_t HighestChangeCount() const { return m_highestChangeCount; }

private:
    struct ToneChannel {
        uint32_t counter = 0;
        uint32_t period = 0;
        uint8_t output = 0;
    };
    struct Change {
        uint16_t position;
        uint8_t reg;
        uint8_t value;
    };

    // Stores into the registers the generators run on, with the effects on periods,
    // the noise counter and the envelope.
    void Play(uint8_t reg, uint8_t value);
    void PlayQueuedUpTo(size_t position);
    void ClockEnvelope();
    void ClockNoise(uint32_t ticks);
    int32_t RenderSample();
    void StepEnvelope();
    int32_t EnvelopeRestartVolume() const;

    uint32_t m_tstatesPerFrame;
    uint32_t m_clockHz;
    uint32_t m_step;

    std::array<uint8_t, kRegisterCount> m_registers{};
    // The registers as far as the renderer has come; a write queued for a later sample
    // does not change what is heard before it.
    std::array<uint8_t, kRegisterCount> m_played{};
    uint8_t m_selectedRegister = 0;
    std::array<int16_t, 16> m_levels{};

    uint32_t m_envelopePeriod = 0;
    bool m_envelopeFirstCycle = true;
    uint32_t m_envelopePosition = 0;
    int32_t m_envelopeVolume = 0;
    uint32_t m_envelopeCounter = 0;
    uint32_t m_envelopeAccumulator = 0;
    // R13 with its attack bit flipped at the end of each cycle of an alternating shape.
    uint32_t m_envelopeShape = 0;

    std::array<ToneChannel, 3> m_channels{};
    uint32_t m_toneAccumulator = 0;

    uint32_t m_noiseCounter = 0;
    uint8_t m_noiseOutput = 0;
    uint32_t m_noiseShift = 1;

    std::vector<Change> m_changes;
    size_t m_playedChanges = 0;
    size_t m_highestChangeCount = 0;
};
