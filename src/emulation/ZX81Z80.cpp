#include "emulation/ZX81Z80.h"

#include "emulation/ZX81.h"
#include "emulation/Peripheral.h"

namespace {

// The QS Sound Board answers at the top of the 16 KB RAM: the AY's data register and
// its register select.
constexpr uint16_t kSoundDataAddress = 0x7FFE;
constexpr uint16_t kSoundSelectAddress = 0x7FFF;
// Opcode fetches from the upper half are the display hardware at work.
constexpr uint16_t kDisplayFetchStart = 0x8000;
// Bit 6 of the refresh address: INT is asserted while it is low.
constexpr uint8_t kRefreshIntBit = 0x40;

} // namespace

void ZX81Z80::KeepWatchedPages()
{
    using zude80::Z80FastBus;
    m_bus.beforeFetch = true;
    for (uint32_t page = Z80FastBus::PageOf(kDisplayFetchStart); page < Z80FastBus::kPageCount; ++page) m_bus.fetch[page] = 0;
    if (m_machine.GetPeripheral(PERIPHERAL_QS_SOUNDBOARD) != nullptr) {
        for (uint16_t address : {kSoundDataAddress, kSoundSelectAddress}) {
            const uint32_t page = Z80FastBus::PageOf(address);
            m_bus.fetch[page] = m_bus.read[page] = 0;
            m_bus.write[page] = 0;
        }
    }
}

void ZX81Z80::BeforeFetch(uint16_t pc)
{
    m_intLine = ((m_r | m_r7) & kRefreshIntBit) != 0 ? 1 : 0;
    m_machine.CheckExecuteBreakpoints(pc);
}

void ZX81Z80::AfterInterrupt()
{
    m_machine.OnInterruptAccepted();
}

void ZX81Z80::AfterNmi()
{
    m_machine.OnNmiAccepted();
}

void ZX81Z80::OnHalt(uint16_t /*address*/)
{
    m_machine.CheckHaltBreakpoints();
}

uint8_t ZX81Z80::ReadMemory(uint16_t address)
{
    uint8_t value = m_notM1 == 0 ? m_machine.FetchDisplayByte(address) : m_machine.ReadByte(address);
    if (address == kSoundDataAddress) {
        if (Peripheral* board = m_machine.GetPeripheral(PERIPHERAL_QS_SOUNDBOARD)) board->ReadPort(address, &value);
    }
    m_machine.AfterMemoryRead(address, value);
    return value;
}

void ZX81Z80::WriteMemory(uint16_t address, uint8_t value)
{
    m_machine.BeforeMemoryWrite(address, value);
    if (address == kSoundDataAddress || address == kSoundSelectAddress) {
        if (Peripheral* board = m_machine.GetPeripheral(PERIPHERAL_QS_SOUNDBOARD)) board->WritePort(address, value);
    }
    // The board only listens: the RAM underneath keeps the byte as well.
    m_machine.WriteByte(address, value);
}

uint8_t ZX81Z80::ReadPort(uint16_t port)
{
    m_tstates += kPortTstates;
    const uint8_t value = m_machine.ReadPort(port);
    m_machine.AfterPortRead(port, value);
    return value;
}

void ZX81Z80::WritePort(uint16_t port, uint8_t value)
{
    m_tstates += kPortTstates;
    m_machine.BeforePortWrite(port, value);
    m_machine.WritePort(port, value);
    m_machine.AfterPortWrite(port, value);
}
