#pragma once
// What a machine needs from the host that owns it. The host sits at the top of the
// library stack (it holds the snapshot readers, the cassette deck and the peripheral
// factory), so the emulation core sees it only through this interface, which the host
// implements. Every operation runs on the emulation thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chips/ListenerEvent.h"
#include "emulation/PeripheralType.h"
#include "foundation/LSError.h"

class BreakpointServices;
class Machine;
class MachineInputRecorder;
class MachineTapeDeck;
class Peripheral;

class MachineHostServices {
public:
    // A uniformly distributed number from the host's generator; seeds a machine's
    // power-on memory fill.
    virtual int Random() = 0;
    // Appends a user message (0 information, 1 warning, 2 error, 3 success).
    virtual void QueueMessage(const std::string& text, int kind) = 0;
    // Tells every registered listener, in registration order, under the listener lock.
    virtual void NotifyListeners(ListenerEvent event, int value) = 0;
    // While set, "Frame end" leaves the audio devices' frames unfinished.
    virtual bool IsAudioMuted() const = 0;
    // "Frame end" work of the attached snapshot reader (or the default one): a playing
    // input recording checks that its frame's port values were all used.
    virtual void EndSnapshotFrame() = 0;
    // "Frame end" statistics: when running and timing a frame, records its elapsed time.
    virtual void RecordFrameTime() = 0;
    // The host's cassette deck; null when the host has none.
    virtual MachineTapeDeck* GetTapeDeck() = 0;
    // The peripheral factory: a new, initialised device of `type` for `machine`, or
    // null when none can be made. `option` is passed on unchanged.
    virtual std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                                         std::optional<uint32_t> option) = 0;
    // The debugger's evaluator and snippet runner for breakpoint hits; null when the
    // host has none (conditions then fail and snippets do not run).
    virtual BreakpointServices* GetBreakpointServices() { return nullptr; }
    // Whether the current snapshot reader is an input recording (RZX) that is playing.
    virtual bool IsPlayingInputRecording() { return false; }
    // A running program's request for level `level` of a multi-level (SLT) snapshot at
    // `address`: the current reader's status when it is such a file, else no value.
    virtual std::optional<LSError> LoadSnapshotLevel(uint16_t /*address*/, uint8_t /*level*/) { return std::nullopt; }
    // While one plays: the value the recording holds for the next IN.
    virtual uint8_t ReadRecordedPort(uint16_t /*port*/) { return 0xFF; }
    // The host's input recorder, which lives as long as the host; null for none.
    virtual MachineInputRecorder* GetInputRecorder() { return nullptr; }

protected:
    ~MachineHostServices() = default;
};
