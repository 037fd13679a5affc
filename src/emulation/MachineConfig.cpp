/*
 * Copies the settings a machine acts on out of the larger settings record into a self-contained
 * value, and keeps one shared copy built from a default-constructed record.
 */
#include "emulation/MachineConfig.h"

MachineConfig MachineConfig::From(const Settings& settings)
{
    // A field added to the struct needs its own line here; without one it silently keeps its
    // initialiser, such as false or 0, whatever the user chose.
    MachineConfig config;
    config.Issue2 = settings.Issue2;
    config.LateTimings = settings.LateTimings;
    config.EnablePlus3DriveB = settings.EnablePlus3DriveB;
    config.ZX80UseZX81ROM = settings.ZX80UseZX81ROM;
    config.ZX80RAMSize = settings.ZX80RAMSize;
    config.ZX81RAMSize = settings.ZX81RAMSize;
    config.JupiterRAMSize = settings.JupiterRAMSize;
    config.romSettings = settings.romSettings;
    config.EmulatedJoystick = settings.EmulatedJoystick;
    config.Joystick1EmuType = settings.Joystick1EmuType;
    config.Joystick2EmuType = settings.Joystick2EmuType;
    config.TapeEdgeDetection = settings.TapeEdgeDetection;
    config.TapeAutoStopStart = settings.TapeAutoStopStart;
    // Designated initialisers must follow the order in which the struct declares its members.
    config.volumes = {.speaker = settings.BeeperVolume,
                      .tape = settings.TapeVolume,
                      .ay = settings.AYVolume,
                      .speech = settings.SpeechVolume,
                      .samples = settings.SamplesVolume};
    config.LogSpeech = settings.LogSpeech;
    config.GenuineKempstonJoystickInterface = settings.GenuineKempstonJoystickInterface;
    config.IF1Microdrives = settings.IF1Microdrives;
    config.Multiface128For48kSpectrum = settings.Multiface128For48kSpectrum;
    config.Multiface1Visible = settings.Multiface1Visible;
    config.BestRZXPlaybackCompatibility = settings.BestRZXPlaybackCompatibility;
    config.DebuggerShowBreakpointHitMsg = settings.DebuggerShowBreakpointHitMsg;
    return config;
}

const MachineConfig& MachineConfig::Defaults()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const MachineConfig defaults = From(Settings());
    return defaults;
}
