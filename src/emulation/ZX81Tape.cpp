// How a ZX80 or ZX81 meets the cassette deck: the command that loads a tape, and the
// traps on the ROM's SAVE and LOAD routines that move a whole program image at once.
// Each trap recognises its routine by where the IN that reads the tape port sits (or,
// for the ZX81's SAVE, by the routine's return address on the stack) and finishes it
// the way the ROM would have finished it: the stack unwound and PC at the instruction
// after the call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basictext/CharacterSets.h"
#include "emulation/MachineTapeDeck.h"
#include "emulation/ZX81.h"
#include "emulation/ZX81SystemVariables.h"

namespace {

// ZX80 ROM: the tape port reads inside SAVE and LOAD, and where both return to.
constexpr uint16_t kZX80SaveRead = 0x01BC;
constexpr uint16_t kZX80LoadRead = 0x020C;
constexpr uint16_t kZX80Resume = 0x0203;
// ZX81 ROM: SAVE's return address while it writes, the LOAD routine's port read, and
// where both go on.
constexpr uint16_t kZX81SaveReturn = 0x0302;
constexpr uint16_t kZX81LoadRead = 0x038B;
constexpr uint16_t kZX81Resume = 0x0207;
// A shorter ZX81 program is saved by the ROM itself.
constexpr uint16_t kZX81LowestTrappedELine = 0x4100;

// A TZX generalised data block holding a ZX81 program starts with the program's name.
constexpr uint8_t kLastCharacterBit = 0x80;

} // namespace

std::optional<std::string> ZX81::GetTapeLoadCommand(const MachineTapeDeck& /*deck*/)
{
    return HasZX80Rom() ? "LOAD" : "LOAD \"\"";
}

std::string ZX81::ReadProgramName(uint16_t address) const
{
    std::vector<uint8_t> codes;
    // A name is at most the whole address space; a name without an end stops there.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        const uint8_t code = ReadByte(static_cast<uint16_t>(address + i));
        codes.push_back(static_cast<uint8_t>(code & ~kLastCharacterBit));
        if ((code & kLastCharacterBit) != 0) break;
    }
    return DetokenizeBasicBytes(ZX81CharMap(), codes.data(), codes.size());
}

void ZX81::TapeSaveTrap(MachineTapeDeck& deck)
{
    if (m_cpu.m_iff1 != 0) return;
    if (HasZX80Rom()) {
        if (m_cpu.m_instructionPc != kZX80SaveRead) return;
        if (!deck.SaveZX80Block(static_cast<uint16_t>(ReadWord(kZX80ELine) - kZX80ImageStart))) return;
        m_cpu.m_sp = static_cast<uint16_t>(m_cpu.m_sp + 2);
        m_cpu.m_pc = kZX80Resume;
        return;
    }
    const uint16_t editLine = ReadWord(kZX81ELine);
    if (ReadWord(m_cpu.m_sp) != kZX81SaveReturn || editLine < kZX81LowestTrappedELine) return;
    const std::string name = ReadProgramName(m_cpu.m_hl);
    if (!deck.SaveZX81Block(static_cast<uint16_t>(editLine - kZX81ImageStart), name)) return;
    m_cpu.m_sp = static_cast<uint16_t>(m_cpu.m_sp + 2);
    m_cpu.m_pc = kZX81Resume;
}

void ZX81::TapeLoadTrap(MachineTapeDeck& deck)
{
    const bool zx80Rules = HasZX80Rom();
    if (!deck.IsTapeLoaded() || m_cpu.m_instructionPc != (zx80Rules ? kZX80LoadRead : kZX81LoadRead)) return;

    // A recording of pulses without data bytes plays on: restarting it at every read
    // would hold the tape at its start.
    size_t length = 0;
    int32_t bytesLeft = 0;
    if (deck.IsPlaying() && deck.GetCurrentData(length, bytesLeft) == nullptr) return;
    const uint16_t stack = m_cpu.m_sp;
    deck.PlayFromBlock(deck.GetCurrentBlock());
    if (deck.GetCurrentData(length, bytesLeft) == nullptr) return;

    size_t count = 0;
    if (!zx80Rules && deck.GetBlockKindId(deck.GetCurrentBlock()) == MachineTapeDeck::kGeneralisedDataKind) {
        while (count < length && deck.IsPlaying()) {
            ++count;
            if ((deck.NextDataByte() & kLastCharacterBit) != 0) break;
        }
    }
    auto address = zx80Rules ? kZX80ImageStart : kZX81ImageStart;
    for (; count < length && deck.IsPlaying(); ++count) {
        WriteByte(address, deck.NextDataByte());
        address = static_cast<uint16_t>(address + 1);
    }

    m_cpu.m_sp = static_cast<uint16_t>(stack + (zx80Rules ? 2 : 4));
    m_cpu.m_pc = zx80Rules ? kZX80Resume : kZX81Resume;
    deck.PlayFromBlock(deck.GetCurrentBlock() + 1);
    if (deck.IsPlaying()) deck.Stop();
}
