/*
 * Turns the user's per-role percentages into the single volume a device holds: ApplyVolumes looks
 * up its role through ForRole and hands the result to SetVolume, which limits it.
 */
#include "chips/EmulatedAudioDevice.h"

#include <algorithm>

uint32_t AudioVolumes::ForRole(AudioRole role) const
{
    int32_t volume = 100;
    switch (role) {
    case AudioRole::Speaker: volume = speaker; break;
    case AudioRole::Tape: volume = tape; break;
    case AudioRole::AY: volume = ay; break;
    case AudioRole::Speech: volume = speech; break;
    case AudioRole::Samples: volume = samples; break;
    }
    // A negative setting compares as a huge unsigned number, so SetVolume caps it at 100.
    return static_cast<uint32_t>(volume);
}

EmulatedAudioDevice::EmulatedAudioDevice(AudioRole role) : m_role(role) {}

void EmulatedAudioDevice::SetVolume(uint32_t volume)
{
    m_volume = std::min(volume, kMaxVolume);
}

void EmulatedAudioDevice::ApplyVolumes(const AudioVolumes& volumes)
{
    // SetVolume is virtual, so a device that overrides it is reached here too.
    SetVolume(volumes.ForRole(m_role));
}
