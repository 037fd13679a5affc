/*
 * Passes the CPU's memory, port, fetch and halt callbacks to the Jupiter machine, with the
 * machine's access hooks around them. Reads and port inputs are reported once their value is
 * known, memory writes before they land, and port writes on both sides. Writes from 0x2400 to
 * 0x2700 also go to the ETI board when one is attached, which relies on KeepWatchedPages holding
 * those pages out of the fast bus.
 */
#include "emulation/JupiterZ80.h"

#include "emulation/Jupiter.h"
#include "emulation/Peripheral.h"

namespace {

// The ETI board latches its colour from writes to 0x2700 and paints the cell of every
// write to the character screen below it.
constexpr uint16_t kColourScreenStart = 0x2400;
constexpr uint16_t kColourLatch = 0x2700;

} // namespace

void JupiterZ80::KeepWatchedPages()
{
    using zude80::Z80FastBus;
    if (m_machine.GetPeripheral(PERIPHERAL_ETI_COLOUR_VIDEO) == nullptr) return;
    for (uint32_t page = Z80FastBus::PageOf(kColourScreenStart); page <= Z80FastBus::PageOf(kColourLatch); ++page) {
        // A zero entry sends the page's writes through WriteMemory, the place where the board is
        // told of them.
        m_bus.write[page] = 0;
    }
}

void JupiterZ80::BeforeFetch(uint16_t pc)
{
    m_machine.CheckExecuteBreakpoints(pc);
}

void JupiterZ80::OnHalt(uint16_t /*address*/)
{
    m_machine.CheckHaltBreakpoints();
}

uint8_t JupiterZ80::ReadMemory(uint16_t address)
{
    const uint8_t value = m_machine.ReadByte(address);
    m_machine.AfterMemoryRead(address, value);
    return value;
}

void JupiterZ80::WriteMemory(uint16_t address, uint8_t value)
{
    m_machine.BeforeMemoryWrite(address, value);
    if (address >= kColourScreenStart && address <= kColourLatch) {
        if (Peripheral* board = m_machine.GetPeripheral(PERIPHERAL_ETI_COLOUR_VIDEO)) board->WritePort(address, value);
    }
    m_machine.WriteByte(address, value);
}

uint8_t JupiterZ80::ReadPort(uint16_t port)
{
    // The port time is charged first, so the machine sees a clock that already includes these
    // T-states.
    m_tstates += kPortTstates;
    const uint8_t value = m_machine.ReadPort(port);
    m_machine.AfterPortRead(port, value);
    return value;
}

void JupiterZ80::WritePort(uint16_t port, uint8_t value)
{
    m_tstates += kPortTstates;
    m_machine.BeforePortWrite(port, value);
    m_machine.WritePort(port, value);
    m_machine.AfterPortWrite(port, value);
}
