#pragma once
// The values of the user's settings that a machine, its chips and its add-ons act on,
// with the files its ROM images come from. The host makes one from the settings record
// and hands it in when it makes a machine, and again whenever it applies changed
// settings; nothing below the host reads the record itself. The names are those of the
// settings they come from.
#include <array>
#include <cstdint>

#include "chips/EmulatedAudioDevice.h"
#include "foundation/Settings.h"

struct MachineConfig {
    // Takes the values from `settings`.
    static MachineConfig From(const Settings& settings);
    // The values of a freshly built settings record: what a machine made without a
    // configuration (in tests) runs with.
    static const MachineConfig& Defaults();

    // Models
    bool Issue2 = false;
    bool LateTimings = false;
    bool EnablePlus3DriveB = false;
    bool ZX80UseZX81ROM = false;
    int16_t ZX80RAMSize = 0;
    int16_t ZX81RAMSize = 0;
    int16_t JupiterRAMSize = 0;
    std::array<RomSetting, kRomSettingCount> romSettings;

    // Joysticks: the one the host's cursor keys play, and what each physical one emulates
    int32_t EmulatedJoystick = 0;
    int32_t Joystick1EmuType = 0;
    int32_t Joystick2EmuType = 0;

    // Tape
    bool TapeEdgeDetection = false;
    bool TapeAutoStopStart = false;

    // Sound and speech
    AudioVolumes volumes;
    bool LogSpeech = false;

    // Add-ons
    bool GenuineKempstonJoystickInterface = false;
    int32_t IF1Microdrives = 0;
    bool Multiface128For48kSpectrum = false;
    bool Multiface1Visible = false;
    bool BestRZXPlaybackCompatibility = false;

    // Debugger
    bool DebuggerShowBreakpointHitMsg = false;
};
