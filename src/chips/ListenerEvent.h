#pragma once
// The events raised for the host's registered listeners, with the value each carries.
// Every layer that raises one names it here: the floppy controller below the machines,
// the machines and their add-ons, the tape deck, the recorders and the host itself. The
// numbers reach listeners outside the program, so they never change.

enum ListenerEvent : int {
    kEventInterface1State = 0,      // as the raiser gives it
    kEventMicrodriveCartridge = 1,  // the drive
    kEventMachineCreated = 2,       // the MachineType
    kEventPeripheralData = 3,       // 0: a peripheral's data (the printer roll) replaced
    kEventPeripheralAttached = 4,   // the PeripheralType
    kEventPauseChanged = 6,         // 1 paused, 0 running
    kEventTapeBlocksChanged = 9,    // as the raiser gives it
    kEventTapeEjected = 10,         // the tape id
    kEventTapeBlockStarted = 11,    // the block index
    kEventTapeProgress = 12,        // 0 to 100
    kEventDeckStateChanged = 13,    // the tape id
    kEventSnapshotLoaded = 14,      // 0; also when a script ran the CPU while paused
    kEventBreakpointHit = 15,       // the breakpoint id
    kEventRecordingPartAdded = 16,  // 0
    kEventHexDisplayChanged = 17,   // 0
    kEventFloppyMotor = 20,         // 0 or 1
    kEventDiskChanged = 21,         // the unit
    kEventFloppyActivity = 22,      // the unit
    kEventBreakpointsChanged = 23,  // 0
    kEventTapeSelectBlock = 24,     // 0
    kEventFileLoaded = 26,          // the load's LSError
    kEventGifRecording = 29,        // 1 started, 0 stopped
};
