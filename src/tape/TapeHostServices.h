#pragma once
// What the cassette deck needs from the host that owns it. The host sits above the tape
// library, so the deck sees it only through this interface, which the host implements.
// Every operation runs on the emulation thread.
#include <string>

#include "chips/ListenerEvent.h"
#include "foundation/NameTables.h"

class Machine;

class TapeHostServices {
public:
    // The current machine; null when there is none.
    virtual Machine* GetMachine() const = 0;
    // Replaces the current machine by a new, powered-on one of `model` with the add-ons
    // configured for that model; null when none could be made.
    virtual Machine* SwitchToConfiguredMachine(MachineType model) = 0;
    // Tells every registered listener, in registration order, under the listener lock.
    virtual void NotifyListeners(ListenerEvent event, int value) = 0;
    // Appends a user message (0 information, 1 warning, 2 error, 3 success).
    virtual void QueueMessage(const std::string& text, int kind) = 0;
    // Adds a line to the messages collected while a file loads (kept only while the
    // host collects them).
    virtual void AddLoadMessage(const std::string& text) = 0;
    // The host's copies of TapeAutoLoad and TapeFlashLoad, taken when it was made.
    virtual bool GetTapeAutoLoad() const = 0;
    virtual bool GetTapeFlashLoad() const = 0;

protected:
    ~TapeHostServices() = default;
};
