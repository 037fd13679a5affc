#pragma once
// What the deck's pulse generator is doing, and the short queue of phases that the
// current block still has to play. A block queues at most pilot, sync, data and the two
// pause phases, so the queue is a fixed ring: preparing a block on the tape-edge path
// never allocates.
#include <array>
#include <cstddef>
#include <cstdint>

enum class TapePhase : uint16_t {
    Pilot = 0,
    Sync = 1,
    DataBits = 2,
    PauseLeadIn = 3,
    SequencePulses = 4,
    PauseLow = 5,
    PZXPulseRuns = 6,
    PZXDataBits = 7,
    PZXPauseLevel = 8,
    CSWPulses = 9,
    DirectSamples = 10,
    GeneralisedPilotStream = 11,
    GeneralisedDataStream = 12,
    Waiting = 13, // held at a select block
    Stopped = 14,
    WAVSampleLevels = 15,
    ZX8xBits = 16,
    Recording = 17,
};

// The deck state the listeners are told about.
enum class TapeDeckState : uint16_t {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Recording = 3,
};

// The phases whose pulses end in an edge that inverts the EAR level; the others set
// the level themselves.
constexpr bool PhaseTogglesLevel(TapePhase phase)
{
    constexpr uint32_t kTogglingPhases = 0x1ADF;
    const auto bit = static_cast<uint32_t>(phase);
    return bit <= 12 && ((kTogglingPhases >> bit) & 1) != 0;
}

class TapePhaseQueue {
public:
    static constexpr size_t kCapacity = 8;

    bool Empty() const { return m_count == 0; }
    void Clear() { m_count = 0; }
    void Push(TapePhase phase)
    {
        if (m_count == kCapacity) return;
        m_phases[(m_first + m_count) % kCapacity] = phase;
        ++m_count;
    }
    TapePhase Pop()
    {
        const TapePhase phase = m_phases[m_first];
        m_first = (m_first + 1) % kCapacity;
        --m_count;
        return phase;
    }

private:
    std::array<TapePhase, kCapacity> m_phases{};
    size_t m_first = 0;
    size_t m_count = 0;
};
