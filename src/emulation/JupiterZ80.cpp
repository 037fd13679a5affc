#include "emulation/JupiterZ80.h"

#include "emulation/Breakpoint.h"
#include "emulation/Jupiter.h"
#include "emulation/Peripheral.h"

namespace {

// The ETI board latches its colour from writes to 0x2700 and paints the cell of every
// write to the character screen below it.
constexpr uint16_t kColourScreenStart = 0x2400;
constexpr uint16_t kColourLatch = 0x2700;

} // namespace

bool JupiterZ80::Watching(uint32_t typeBits) const
{
    return (m_machine.GetEnabledBreakpointTypes() & typeBits) != 0;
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
    if (Watching(BreakpointType::kMemRead)) m_machine.CheckBreakpoints(BreakpointType::kMemRead, address, value);
    return value;
}

void JupiterZ80::WriteMemory(uint16_t address, uint8_t value)
{
    if (Watching(BreakpointType::kMemWrite)) m_machine.CheckBreakpoints(BreakpointType::kMemWrite, address, value);
    if (address >= kColourScreenStart && address <= kColourLatch) {
        if (Peripheral* board = m_machine.GetPeripheral(PERIPHERAL_ETI_COLOUR_VIDEO)) board->WritePort(address, value);
    }
    m_machine.WriteByte(address, value);
}

uint8_t JupiterZ80::ReadPort(uint16_t port)
{
    m_tstates += kPortTstates;
    const uint8_t value = m_machine.ReadPort(port);
    m_machine.CountPortRead(port, value);
    if (Watching(BreakpointType::kPortRead)) m_machine.CheckBreakpoints(BreakpointType::kPortRead, port, value);
    return value;
}

void JupiterZ80::WritePort(uint16_t port, uint8_t value)
{
    m_tstates += kPortTstates;
    m_machine.CountPortWrite(port, value);
    m_machine.WritePort(port, value);
    if (Watching(BreakpointType::kPortWrite)) m_machine.CheckBreakpoints(BreakpointType::kPortWrite, port, value);
}
