#include "chips/EmulatedAudioDevice.h"

#include <algorithm>

#include "foundation/Settings.h"

uint32_t VolumeSettingForRole(AudioRole role)
{
    const Settings& settings = GetSettings();
    int32_t volume = 100;
    switch (role) {
    case AudioRole::Speaker: volume = settings.BeeperVolume; break;
    case AudioRole::Tape: volume = settings.TapeVolume; break;
    case AudioRole::AY: volume = settings.AYVolume; break;
    case AudioRole::Speech: volume = settings.SpeechVolume; break;
    case AudioRole::Samples: volume = settings.SamplesVolume; break;
    }
    // A negative setting compares as a huge unsigned number, so SetVolume caps it at 100.
    return static_cast<uint32_t>(volume);
}

EmulatedAudioDevice::EmulatedAudioDevice(AudioRole role) : m_role(role)
{
    ApplyVolumeSetting();
}

void EmulatedAudioDevice::SetVolume(uint32_t volume)
{
    m_volume = std::min(volume, kMaxVolume);
}

void EmulatedAudioDevice::ApplyVolumeSetting()
{
    SetVolume(VolumeSettingForRole(m_role));
}
