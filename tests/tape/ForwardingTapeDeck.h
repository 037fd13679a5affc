/*
 * Turns each call of the MachineTapeDeck interface listed here into the same call on the deck that
 * Target() returns. The class keeps no state of its own, so position, phase and blocks live in the
 * target alone. A subclass supplies Target() and overrides the calls it wants to watch, calling
 * the version here to keep the tape working. Calls that the target makes on itself do not pass
 * through this object and cannot be watched from it.
 */
#pragma once
// A tape deck that passes everything a machine asks on to a real deck (Target), for
// test hosts and benchmarks that sit between the two and watch some of it (override
// what to watch).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulation/MachineTapeDeck.h"
#include "tape/CassettePlayer.h"

namespace lumo::test {

class ForwardingTapeDeck : public MachineTapeDeck {
public:
    virtual ~ForwardingTapeDeck() = default;
    // Asked again on every call, so a subclass may change decks between calls. It returns a
    // reference that is used unchecked, so a deck must exist whenever the machine can call. It is
    // const because the const queries need it too.
    virtual CassettePlayer& Target() const = 0;

    // earHigh goes on by reference, so what the target writes there reaches the caller.
    bool OnMachineTapeEdge(uint64_t t, bool& earHigh) override { return Target().OnMachineTapeEdge(t, earHigh); }
    void OnMachineStartTape(uint64_t t) override { Target().OnMachineStartTape(t); }
    bool IsTapeLoaded() const override { return Target().IsTapeLoaded(); }
    bool GetEarLevel() const override { return Target().GetEarLevel(); }
    size_t GetBlockCount() const override { return Target().GetBlockCount(); }
    const std::vector<uint8_t>* GetBlockBytes(size_t index) const override { return Target().GetBlockBytes(index); }
    const std::vector<uint8_t>* GetBlockData(size_t index) const override { return Target().GetBlockData(index); }
    bool SaveTAPBlock(uint16_t address, uint16_t length, bool data) override
    {
        return Target().SaveTAPBlock(address, length, data);
    }
    bool SaveZX80Block(uint16_t length) override { return Target().SaveZX80Block(length); }
    bool SaveZX81Block(uint16_t length, const std::string& name) override
    {
        return Target().SaveZX81Block(length, name);
    }
    uint32_t GetTapeId() const override { return Target().GetTapeId(); }
    bool IsPlaying() const override { return Target().IsPlaying(); }
    bool IsPaused() const override { return Target().IsPaused(); }
    bool GetFlashLoad() const override { return Target().GetFlashLoad(); }
    size_t GetCurrentBlock() const override { return Target().GetCurrentBlock(); }
    uint8_t GetBlockKindId(size_t index) const override { return Target().GetBlockKindId(index); }
    const uint8_t* GetCurrentData(size_t& length, int32_t& bytesLeft) const override
    {
        return Target().GetCurrentData(length, bytesLeft);
    }
    uint8_t NextDataByte() override { return Target().NextDataByte(); }
    bool PlayFromBlock(size_t index) override { return Target().PlayFromBlock(index); }
    void Stop() override { Target().Stop(); }
    void Pause() override { Target().Pause(); }
    void Resume(uint64_t t) override { Target().Resume(t); }
};

} // namespace lumo::test
