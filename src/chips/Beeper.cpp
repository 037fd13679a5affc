/*
 * Turns level changes into samples by filling the stretch before each change with the old level,
 * and the rest when the frame finishes. A frame is therefore started, changed in time order,
 * finished and only then mixed; the level carries over into the next frame.
 */
#include "chips/Beeper.h"

#include <algorithm>
#include <cstddef>

Beeper::Beeper(AudioRole role) : EmulatedAudioDevice(role), m_samples(kAudioFrameSamples, 0)
{
}

void Beeper::StartFrame()
{
    m_fillPosition = 0;
    m_amplitude = static_cast<int16_t>(Volume() * kFullAmplitude / kMaxVolume);
}

void Beeper::SetLevel(uint32_t tstate, int16_t level)
{
    if (m_tstatesPerFrame != 0 && m_fillPosition < m_samples.size()) {
        // The last sample is left to FinishFrame.
        size_t target = std::min<size_t>(SamplePosition(tstate, m_tstatesPerFrame),
                                         m_samples.size() - 1);
        // Must come before m_level changes. With 69888 T-states per frame, a change at 34944 fills
        // up to sample 440, and the new level starts at 441.
        FillTo(target);
        m_fillPosition = target;
    }
    m_level = level;
}

void Beeper::FinishFrame()
{
    FillTo(m_samples.size());
}

void Beeper::MixInto(AudioFrame& frame)
{
    MixSaturating(frame, m_samples);
}

void Beeper::FillTo(size_t end)
{
    // Two changes within one sample write nothing between them, so the later level wins.
    if (end <= m_fillPosition) return;
    std::fill(m_samples.begin() + static_cast<std::ptrdiff_t>(m_fillPosition),
              m_samples.begin() + static_cast<std::ptrdiff_t>(end), m_level);
}
