#pragma once
// What the host tells the outside world: messages for the user, the texts reported
// while a file loads, and events for registered listeners.
#include <string>
#include <vector>

enum class UserMessageKind : int {
    Information = 0,
    Warning = 1,
    Error = 2,
    Success = 3,
};

struct UserMessage {
    std::string text; // UTF-8
    UserMessageKind kind = UserMessageKind::Information;

    bool operator==(const UserMessage&) const = default;
};

// Collects the texts that readers, tape parsers and the host report while one file
// loads; the host empties it at the start of every load.
class MessageCollector {
public:
    explicit MessageCollector(bool enabled = true) : m_enabled(enabled) {}

    // Appends a copy of `text` when enabled.
    void Add(const std::string& text);
    void Clear() { m_lines.clear(); }

    const std::vector<std::string>& Lines() const { return m_lines; }
    bool IsEnabled() const { return m_enabled; }

private:
    std::vector<std::string> m_lines;
    bool m_enabled;
};

// The events the host and the devices it drives raise, with the value each carries.
// The numbers reach listeners outside the program, so they never change.
enum HostEvent : int {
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

// An observer of host events. The host holds listeners without owning them.
class HostListener {
public:
    virtual void OnHostEvent(int event, int value) = 0;

protected:
    ~HostListener() = default;
};
