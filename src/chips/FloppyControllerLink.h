#pragma once
// What the +3 floppy controller needs from the machine that owns it. The controller
// sits below the emulation core (the machine base owns it), so it sees its machine only
// through this interface, which the machine implements.
#include <cstdint>

#include "chips/ListenerEvent.h"

class FloppyControllerLink {
public:
    // T-states run since the machine was built, up to this moment.
    virtual uint64_t GetAbsoluteTstate() = 0;
    // The CPU clock in Hz.
    virtual uint32_t GetClockHz() const = 0;
    // The CPU's program counter, for log lines.
    virtual uint16_t GetProgramCounter() const = 0;
    // Tells the host's listeners (under the host's listener lock).
    virtual void NotifyListeners(ListenerEvent event, int value) = 0;

protected:
    ~FloppyControllerLink() = default;
};
