#pragma once
// What a machine needs from the host's cassette deck: its part of the two tape events,
// the EAR level the ULA reads, the blocks a load command is chosen from and the SAVE
// trap's recording. The deck lives in the tape library, above the emulation core, so
// the machine reaches it only through this interface, which the deck implements.
#include <cstddef>
#include <cstdint>
#include <vector>

class MachineTapeDeck {
public:
    // The "Tape Edge" event at absolute T-state `absoluteTstate`. Returns false, having
    // changed nothing, while the deck waits, is stopped or records. Otherwise it notes
    // the lateness and edge time, inverts the EAR level in the phases that toggle it,
    // counts the pulse down and (unless it is paused) produces the next pulse; earHigh
    // is then the EAR level to sound.
    virtual bool OnMachineTapeEdge(uint64_t absoluteTstate, bool& earHigh) = 0;
    // The "Start Tape" event: a paused deck that is playing goes on.
    virtual void OnMachineStartTape(uint64_t absoluteTstate) = 0;

    // Whether a tape is inserted; while one is, the ULA's EAR bit follows GetEarLevel.
    virtual bool IsTapeLoaded() const = 0;
    virtual bool GetEarLevel() const = 0;

    // The blocks' bytes as a load command reads them (flag byte first); null for a block
    // without such bytes.
    virtual size_t GetBlockCount() const = 0;
    virtual const std::vector<uint8_t>* GetBlockBytes(size_t index) const = 0;

    // The SAVE trap: appends a TAP block of `length` bytes of memory from `address` when
    // the deck records; false (and the ROM goes on saving) when it does not.
    virtual bool SaveTAPBlock(uint16_t address, uint16_t length, bool dataBlock) = 0;

protected:
    ~MachineTapeDeck() = default;
};
