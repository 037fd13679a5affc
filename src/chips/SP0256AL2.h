#pragma once
// The General Instrument SP0256-AL2 speech processor as the speech units use it. The
// chip is not synthesised: each allophone the emulated program writes is played back
// from its recording in the allophone pack. Up to two allophones wait behind the one
// that plays; the owner reports the chip busy while two wait.
//
// The chip renders lazily: its owner calls CatchUp before every port access of the
// speech unit, and the chip fills its samples up to the machine's current T-state.
// It also keeps a text of the allophone names spoken, written to the log word by word
// when speech logging is on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/AllophonePack.h"
#include "chips/AudioFrame.h"
#include "chips/EmulatedAudioDevice.h"

// Where the chip reads the time: its owner answers from the machine it is attached to.
class SpeechClock {
public:
    // The CPU's T-state within the current frame.
    virtual uint32_t FrameTState() const = 0;
    virtual uint32_t TStatesPerFrame() const = 0;
    // T-states since the machine was built; only log lines use it.
    virtual uint64_t AbsoluteTState() const = 0;

protected:
    ~SpeechClock() = default;
};

class SP0256AL2 final : public EmulatedAudioDevice {
public:
    static constexpr uint32_t kNormalSpeed = 100;
    static constexpr size_t kQueueCapacity = 2;
    // Last spoken before anything was spoken.
    static constexpr uint32_t kNoAllophone = 65;

    // Starts at full volume. The pack is normally the shared one; the step
    // follows its sample rate as known now (0 before it is loaded; SetSpeed recomputes).
    explicit SP0256AL2(const SpeechClock& clock, const AllophonePack& pack = SharedAllophonePack());
    // Writes out what is left of the speech text.
    ~SP0256AL2();

    // Fill position back to the frame's first sample, all samples silent.
    void StartFrame() override;
    // Renders to the end of the frame and flushes the speech text after ten silent frames.
    void FinishFrame() override;
    // Adds the samples into a frame of exactly 882 samples; leaves any other alone.
    void MixInto(AudioFrame& frame) override;

    // The emulated program writes allophone `value` (masked to 0..63). Ignored while the
    // pack cannot play, dropped while two allophones wait. An idle chip starts speaking
    // at the current T-state.
    void WriteAllophone(uint8_t value);
    // Renders speech up to the machine's current T-state within the frame.
    void CatchUp();

    // Allophones waiting behind the one that plays.
    size_t QueuedAllophones() const { return m_queueSize; }
    bool IsPlaying() const { return m_position >= 0; }

    // The owner's reset: idle, speed 100, speech text dropped; waiting allophones stay.
    void Reset();
    // Playback speed in percent (the Currah unit switches between 100 and 107); the
    // step follows the pack's sample rate.
    void SetSpeed(uint32_t percent);
    uint32_t Speed() const { return m_speed; }
    // Pack samples per output sample.
    float Step() const { return m_step; }
    // Whether the speech text is written to the log (the LogSpeech setting, which the
    // owner hands on); on until the owner says otherwise.
    void SetLogSpeech(bool on) { m_logSpeech = on; }

    // Appends three lines of state for the owners' state dumps.
    void Dump(std::vector<std::string>& lines) const;

    uint32_t CurrentAllophone() const { return m_current; }
    uint32_t LastSpoken() const { return m_lastSpoken; }
    const std::string& SpeechText() const { return m_speechText; }
    size_t FillPosition() const { return m_fillPosition; }
    const std::vector<int16_t>& Samples() const { return m_samples; }

private:
    static constexpr double kIdle = -1;

    // The sample at which the machine's CPU now is; 882 at or past the frame's end.
    size_t CurrentSample() const;
    // Renders from the fill position up to, not including, sample `end`.
    void RenderTo(size_t end);
    void StartNextAllophone();
    void AppendToSpeechText(uint32_t allophone);
    void FlushSpeechLog();
    void LogDiscarded(uint8_t value);

    const SpeechClock& m_clock;
    const AllophonePack& m_pack;
    size_t m_fillPosition = 0;
    uint32_t m_current = 0;
    // Read position within the current allophone's samples; kIdle when silent. Kept in
    // double precision so that a long recording still advances by a small step.
    double m_position = kIdle;
    std::string m_speechText;
    bool m_logSpeech = true;
    std::vector<int16_t> m_samples;
    // The waiting allophones, oldest first.
    std::array<uint8_t, kQueueCapacity> m_queue{};
    size_t m_queueSize = 0;
    uint32_t m_lastSpoken = kNoAllophone;
    uint32_t m_repeatCount = 0;
    uint32_t m_idleFrames = 0;
    uint32_t m_speed = kNormalSpeed;
    float m_step = 0;
    uint64_t m_startTState = 0;
};
