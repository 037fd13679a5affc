#pragma once
// What a machine needs from the host's cassette deck: its part of the two tape events,
// the EAR level the ULA reads, the blocks a load command is chosen from, the SAVE
// traps' recording, and the transport and data bytes that the LOAD traps and the
// Spectrum's fast loader take straight from the tape. The deck lives in the tape library, above the emulation core, so
// the machine reaches it only through this interface, which the deck implements.
#include <cstddef>
#include <cstdint>
#include <string>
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
    // The data bytes of any block that carries them (a program image, a data block of
    // any speed), as the tape listings read them; null for a block without data.
    virtual const std::vector<uint8_t>* GetBlockData(size_t index) const = 0;

    // The SAVE trap: appends a TAP block of `length` bytes of memory from `address` when
    // the deck records; false (and the ROM goes on saving) when it does not.
    virtual bool SaveTAPBlock(uint16_t address, uint16_t length, bool dataBlock) = 0;
    // The ZX80 and ZX81 SAVE traps: the program image from 0x4000 (ZX80) or 0x4009
    // (ZX81), `length` bytes; the same refusal.
    virtual bool SaveZX80Block(uint16_t length) = 0;
    virtual bool SaveZX81Block(uint16_t length, const std::string& name) = 0;

    // ---- Loading without the pulses ----------------------------------------------------
    // A new id for every inserted tape.
    virtual uint32_t GetTapeId() const = 0;
    // False while waiting at a select block, stopped or recording.
    virtual bool IsPlaying() const = 0;
    virtual bool IsPaused() const = 0;
    // Whether the ROM loader's blocks may be copied at once (taken when the tape went in).
    virtual bool GetFlashLoad() const = 0;
    virtual size_t GetCurrentBlock() const = 0;
    // The kind id of a block (the TZX block id, or the deck's own ids from 0x80).
    virtual uint8_t GetBlockKindId(size_t index) const = 0;
    // The kind ids the machines look for.
    static constexpr uint8_t kGeneralisedDataKind = 0x19; // a TZX block, a ZX81 program behind its name
    static constexpr uint8_t kZX80ProgramKind = 0x88;
    static constexpr uint8_t kZX81ProgramKind = 0x89;
    // The current block's data bytes, null when it carries none; `length` their count
    // and `bytesLeft` those not yet played (all of them until the first is played).
    virtual const uint8_t* GetCurrentData(size_t& length, int32_t& bytesLeft) const = 0;
    // The next byte of the current block's data; past the end the deck stops and gives 0.
    virtual uint8_t NextDataByte() = 0;
    // Makes `index` the current block and plays from it (or from the first block with
    // pulses after it); false when none is left.
    virtual bool PlayFromBlock(size_t index) = 0;
    // Withdraws the pending edge and stops, keeping the current block.
    virtual void Stop() = 0;
    // Holds a playing deck after its pending edge; and continues it with the next pulse,
    // timed from `absoluteTstate`.
    virtual void Pause() = 0;
    virtual void Resume(uint64_t absoluteTstate) = 0;

protected:
    ~MachineTapeDeck() = default;
};
