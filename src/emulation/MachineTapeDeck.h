#pragma once
// What a machine's two tape events need from the host's cassette deck. The deck lives
// in the tape library, above the emulation core, so the machine reaches it only through
// this interface, which the deck implements. Each operation performs the deck's part of
// one event in the event's own order; the machine then drives its tape beeper.
#include <cstdint>

class MachineTapeDeck {
public:
    // The "Tape Edge" event at absolute T-state `absoluteTstate`. Returns false, having
    // changed nothing, while the deck waits, is stopped or records. Otherwise it notes
    // the lateness and edge time, inverts the EAR level in the phases that toggle it,
    // counts the pulse down and (unless a start is pending) produces the next pulse;
    // earHigh is then the EAR level to sound.
    virtual bool OnMachineTapeEdge(uint64_t absoluteTstate, bool& earHigh) = 0;
    // The "Start Tape" event: starts a pending tape that has been set playing.
    virtual void OnMachineStartTape(uint64_t absoluteTstate) = 0;

protected:
    ~MachineTapeDeck() = default;
};
