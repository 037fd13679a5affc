#pragma once
// What one tape image may expand to while its reader reads it: its blocks, the pulses it
// decodes and the tables it unpacks, counted in the bytes they take, for the whole tape
// together. The image's own bytes are capped when they are loaded; this caps what a
// small image can make of them (a deflated CSW stream, hundreds of thousands of
// three-byte blocks, symbol tables repeated block after block). The limit lies far above
// any real tape, and a tape at the limit still loads in a fraction of a second. A reader
// takes from the budget before it allocates what it takes.
#include <cstdint>

#include "foundation/LSError.h"

class CassettePlayer;

class TapeExpansionBudget {
public:
    static constexpr uint64_t kLimitBytes = 32 * 1024 * 1024;
    // A block's record, its payload and its share of the block list's spare room.
    static constexpr uint64_t kBytesPerBlock = 256;

    explicit TapeExpansionBudget(CassettePlayer& player) : m_player(player) {}

    // Takes `count` items of `itemBytes` each. LS_BAD_SNAPSHOT, with a message to the
    // deck's load messages and log, when they would take the tape past the limit; then
    // nothing is taken.
    LSError Take(uint64_t count, uint64_t itemBytes);
    LSError TakeBlock() { return Take(1, kBytesPerBlock); }
    // How many more items of `itemBytes` each fit.
    uint64_t ItemsLeft(uint64_t itemBytes) const { return (kLimitBytes - m_taken) / itemBytes; }
    uint64_t Taken() const { return m_taken; }

private:
    CassettePlayer& m_player;
    uint64_t m_taken = 0;
};
