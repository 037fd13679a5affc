#pragma once
// The Spectrum's short cuts through tape loading. Every Spectrum owns one; the ULA's
// port read hands it each read of an even port while a tape is inserted.
//
// Flash load: when the ROM's LD-BYTES is about to wait for the first edge of a block
// (its sampler's IN at 0x05F1, called from 0x056F) and the current block is exactly
// the one asked for (flag byte in A', DE + 2 bytes, none played yet), the block is
// copied into memory (LOAD) or compared with it (VERIFY) at once, the registers are
// left as the ROM's byte loop would leave them and the deck moves to the next block.
//
// Edge-reader detection: the read site is watched read by read. A site that keeps A,
// reads again within 128 T-states and counts one of B, C, D, E, H and L by one in one
// direction is confirmed as a tape loading loop at its eighth counting pass. A site
// that fails for any reason but its timing is remembered until another tape goes in,
// unless it was once confirmed: a loading loop looks wrong in some windows (the ROM's
// LD-BYTES entered while edges arrive times its first edge, then waits a second), and
// remembering it would leave the tape paused for good while the ROM reads it.
// With TapeAutoStopStart a confirmed loop resumes a paused tape, and the tape that the
// loader resumed is paused again when the reading stops looking like a loading loop.
//
// Everything is logged under "[SFLD] " as TapeLogLevel allows; nothing is reported.
#include <cstdint>
#include <optional>
#include <set>

class Machine;
class MachineTapeDeck;

class FastLoader {
public:
    enum class EdgeReaderState : int { None = 0, Evaluating = 1, Confirmed = 2 };

    explicit FastLoader(Machine& machine) : m_machine(machine) {}

    // For the read now executing (an IN whose instruction began at the CPU's
    // m_instructionPc): true when the loader supplies the whole value of the read.
    bool OnEarRead(MachineTapeDeck& deck, uint8_t& value);

    EdgeReaderState GetState() const { return m_state; }
    std::optional<uint16_t> GetCandidate() const { return m_candidate; }

private:
    // Copies or compares the block at once; true, with the value the sampler's IN reads
    // in `value`, when the read was the ROM's and the block the one it asks for.
    bool FlashLoadBlock(MachineTapeDeck& deck, uint8_t& value);
    void DetectEdgeReader(MachineTapeDeck& deck);
    // Forgets the site under evaluation (remembering it as failed when asked) and pauses
    // a tape that the loader resumed.
    void RejectCandidate(MachineTapeDeck& deck, uint16_t address, bool remember);
    void PauseTape(MachineTapeDeck& deck);
    void ResumeTape(MachineTapeDeck& deck);
    // Forgets the site and its counting; the failed sites stay.
    void ClearCandidate();

    Machine& m_machine;
    std::set<uint16_t> m_failedCandidates;
    std::set<uint16_t> m_confirmedCandidates; // never remembered as failed
    std::optional<uint16_t> m_lastDiscardLogged;
    std::optional<uint32_t> m_lastTapeId;
    std::optional<uint16_t> m_candidate;
    uint16_t m_savedRegisters[3] = {}; // BC, DE, HL at the candidate's previous read
    EdgeReaderState m_state = EdgeReaderState::None;
    uint32_t m_passes = 0;
    uint64_t m_lastReadTState = 0;
    int m_changingRegister = 0;        // 0 B, 1 C, 2 D, 3 E, 4 H, 5 L
    uint8_t m_savedA = 0;
    int8_t m_direction = 0;            // +1, -1, or 0 while none was seen
    bool m_resumedByLoader = false;
};
