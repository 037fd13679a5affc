// How a Spectrum meets the cassette deck: the EAR bit of the ULA, the command that
// auto-start types to load a tape, and the trap on the ROM's SAVE routine.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulation/MachineTapeDeck.h"
#include "emulation/Speccy.h"

namespace {

constexpr uint8_t kEarBit = 0x40;
constexpr uint8_t kEarWritten = 0x10;
constexpr uint8_t kMicWritten = 0x08;

constexpr size_t kHeaderLength = 19;
constexpr uint8_t kCodeType = 3;

// Key steps for the 128 menus: 10 is cursor down, 13 ENTER, 1 the key pair 0xFF20.
constexpr char kMenuToLoader[] = "\x0A\x0D\x01\x01";
// On the +3 a LOAD "t:" first turns the default drive to the tape.
constexpr char kPlus3TapeDrive[] = "LOAD \"t:\"\x0D\x01\x01\x01\x01";

// Whether the header that decides the load command is a code header: the first block
// before the last whose bytes are exactly a header's 19.
bool FirstHeaderIsCode(const MachineTapeDeck& deck)
{
    const size_t count = deck.GetBlockCount();
    for (size_t i = 0; i + 1 < count; ++i) {
        const std::vector<uint8_t>* bytes = deck.GetBlockBytes(i);
        if (bytes == nullptr || bytes->size() != kHeaderLength) continue;
        return (*bytes)[0] == 0x00 && (*bytes)[1] == kCodeType;
    }
    return false;
}

} // namespace

uint8_t Speccy::EarBit(const MachineTapeDeck* tape) const
{
    if (tape != nullptr) return tape->GetEarLevel() ? kEarBit : 0;
    // Without a tape EAR follows the last value written to the ULA: bit 4, and on an
    // Issue 2 board also the MIC bit 3.
    const bool issue2Mic = m_issue2 && (m_machineType == MACHINE_ZXSPECTRUM16 || m_machineType == MACHINE_ZXSPECTRUM48) &&
                           (m_lastPortFE & kMicWritten) != 0;
    return ((m_lastPortFE & kEarWritten) != 0 || issue2Mic) ? kEarBit : 0;
}

std::optional<std::string> Speccy::GetTapeLoadCommand(const MachineTapeDeck& deck)
{
    const bool code = FirstHeaderIsCode(deck);
    if (Runs48Basic()) return code ? "LOAD \"\"CODE" : "LOAD \"\"";
    // The 128 menus start a tape loader themselves: only a code header needs typing.
    if (!code) return std::string();
    std::string command = kMenuToLoader;
    if (m_machineType == MACHINE_ZXSPECTRUMPLUS3) command += kPlus3TapeDrive;
    return command + "LOAD \"\"CODE";
}

void Speccy::TrapSave(uint8_t value)
{
    // Inside SA-BYTES: the MIC bit low, interrupts off, the flag byte in A', B counted
    // down; IX points before the next byte and DE counts the bytes left plus one.
    zude80::Z80& cpu = m_cpu;
    const auto flag = static_cast<uint8_t>(cpu.m_afAlt >> 8);
    if ((value & kMicWritten) != 0 || cpu.m_iff1 != 0 || (flag != 0x00 && flag != 0xFF)) return;
    if ((cpu.m_bc >> 8) != 0) return;
    const auto start = static_cast<uint16_t>(cpu.m_ix + 1);
    const auto length = static_cast<uint16_t>(cpu.m_de - 1);
    if (uint32_t{start} + length > 0x10000) return;
    MachineTapeDeck* deck = m_host != nullptr ? m_host->GetTapeDeck() : nullptr;
    if (deck == nullptr || !deck->SaveTAPBlock(start, length, (flag & 0x80) != 0)) return;

    // The routine is done: DE counted out, AF and AF' back, IX past the bytes, and the
    // return that ends SA-BYTES.
    const uint16_t oldDe = cpu.m_de;
    cpu.m_de = 0xFFFF;
    std::swap(cpu.m_af, cpu.m_afAlt);
    cpu.m_ix = static_cast<uint16_t>(cpu.m_ix + oldDe);
    cpu.m_pc = ReadWord(cpu.m_sp);
    cpu.m_sp = static_cast<uint16_t>(cpu.m_sp + 2);
}
