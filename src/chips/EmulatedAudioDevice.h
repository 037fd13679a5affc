#pragma once
// Every emulated sound source of a machine: the speakers, the tape-noise beeper, the
// sound chips, the speech chips and the sample output.
//
// Sound is made one frame at a time against the machine's T-state clock: StartFrame at
// "Frame start", changes stamped with their T-state while the CPU runs, FinishFrame at
// "Frame end", then MixInto once into the host's audio frame.
#include <cstdint>

#include "chips/AudioFrame.h"

// The kind of sound a device makes; it picks the device's volume setting and the
// switch that lets it be heard. The values are stored, so they never change.
enum class AudioRole : int32_t {
    Speaker = 0, // the Spectrum's port 0xFE speaker, the Jupiter ACE speaker
    Tape = 1,    // the machine's own tape-noise beeper
    AY = 2,      // the AY-3-8912 sound chips
    Speech = 3,  // the SP0256-AL2 speech chips
    Samples = 4, // the SpecDrum sample output
};

// The volume (percent) of each role, as the user set it; full volume unless set.
struct AudioVolumes {
    int32_t speaker = 100;
    int32_t tape = 100;
    int32_t ay = 100;
    int32_t speech = 100;
    int32_t samples = 100;

    // The volume that belongs to `role`; 100 for any other role.
    uint32_t ForRole(AudioRole role) const;
};

class EmulatedAudioDevice {
public:
    static constexpr uint32_t kMaxVolume = 100;

    EmulatedAudioDevice(const EmulatedAudioDevice&) = delete;
    EmulatedAudioDevice& operator=(const EmulatedAudioDevice&) = delete;

    // Stores the volume, at most 100 percent.
    virtual void SetVolume(uint32_t volume);
    // Begins a frame.
    virtual void StartFrame() = 0;
    // Completes the device's own samples of the frame.
    virtual void FinishFrame() = 0;
    // Adds the frame's samples into `frame`.
    virtual void MixInto(AudioFrame& frame) = 0;

    // Passes the volume of the device's role to SetVolume.
    void ApplyVolumes(const AudioVolumes& volumes);

    AudioRole Role() const { return m_role; }
    uint32_t Volume() const { return m_volume; }

protected:
    // Starts at full volume; the owner applies the user's volumes once it is built.
    explicit EmulatedAudioDevice(AudioRole role);
    // Owners hold and delete the concrete device, never through this base.
    ~EmulatedAudioDevice() = default;

private:
    AudioRole m_role;
    uint32_t m_volume = kMaxVolume;
};
