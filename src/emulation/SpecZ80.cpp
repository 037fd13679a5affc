#include "emulation/SpecZ80.h"

#include "emulation/Speccy.h"
#include "emulation/Peripheral.h"

namespace {

// Opcode fetches at these addresses page the add-on ROMs in and out.
constexpr uint16_t kInterface1Entry1 = 0x0008;
constexpr uint16_t kInterface1Entry2 = 0x1708;
constexpr uint16_t kInterface1Exit = 0x0700;
constexpr uint16_t kMultifaceEntry = 0x0066;
constexpr uint16_t kScreenStart = 0x4000;
constexpr uint16_t kScreenEnd = 0x5B00;

} // namespace

uint32_t SpecZ80::DelayAt(uint16_t address) const
{
    return m_machine.IsContended(address) ? m_machine.ContentionDelay(m_tstates) : 0;
}

void SpecZ80::KeepWatchedPages()
{
    using zude80::Z80FastBus;
    const Speccy& machine = m_machine;
    for (uint32_t page = 0; page < Z80FastBus::kPageCount; ++page) {
        m_bus.contended[page] = machine.IsContended(static_cast<uint16_t>(page << Z80FastBus::kPageShift)) ? 1 : 0;
    }
    if (machine.GetPeripheral(PERIPHERAL_CURRAH_SOURCE) != nullptr ||
        machine.GetPeripheral(PERIPHERAL_CURRAH_SPEECH) != nullptr) {
        m_bus.fetch.fill(0);
        m_bus.read.fill(0);
        m_bus.write.fill(0);
        return;
    }
    if (machine.GetPeripheral(PERIPHERAL_INTERFACE1) != nullptr) {
        for (uint16_t address : {kInterface1Entry1, kInterface1Entry2, kInterface1Exit}) {
            m_bus.fetch[Z80FastBus::PageOf(address)] = 0;
        }
    }
    if (machine.GetPeripheral(PERIPHERAL_MULTIFACE) != nullptr) m_bus.fetch[Z80FastBus::PageOf(kMultifaceEntry)] = 0;
    for (uint32_t page = Z80FastBus::PageOf(kScreenStart); page <= Z80FastBus::PageOf(kScreenEnd - 1); ++page) {
        m_bus.write[page] = 0;
    }
}

void SpecZ80::BeforeFetch(uint16_t pc)
{
    m_machine.CheckExecuteBreakpoints(pc);
}

void SpecZ80::OnHalt(uint16_t /*address*/)
{
    m_machine.CheckHaltBreakpoints();
}

void SpecZ80::AfterInterrupt()
{
    // A handler that enables interrupts again while INT is still low is interrupted a
    // second time within the same pulse.
    // During a recording that second interrupt starts a new recorded frame.
    if (m_machine.m_intAcceptedInPulse) {
        MachineInputRecorder* recorder = m_machine.m_recorder;
        if (recorder != nullptr && recorder->IsActive()) {
            recorder->OnFrameStart();
        } else {
            m_machine.CheckIntRetriggeredBreakpoints();
        }
    }
    m_machine.m_intAcceptedInPulse = true;
}

void SpecZ80::UnknownEDOpcode(uint16_t /*address*/, uint8_t opcode)
{
    if (opcode == 0xFB) m_machine.OnSLTLevelTrap(m_hl, static_cast<uint8_t>(m_af >> 8));
}

uint8_t SpecZ80::ReadMemory(uint16_t address)
{
    // One load of the machine for the whole access: the add-ons' calls below are opaque
    // to the compiler, which would otherwise fetch the reference again after each.
    Speccy& machine = m_machine;
    if (Peripheral* source = machine.GetPeripheral(PERIPHERAL_CURRAH_SOURCE)) {
        // The device only watches the access; its answer does not reach the CPU.
        uint8_t scratch = 0xFF;
        source->ReadPort(address, &scratch);
    }

    const bool opcodeFetch = m_notM1 == 0;
    if (opcodeFetch) {
        if (address == kInterface1Entry1 || address == kInterface1Entry2) {
            if (Peripheral* interface1 = machine.GetPeripheral(PERIPHERAL_INTERFACE1)) interface1->SetPagedIn(true);
        } else if (address == kMultifaceEntry) {
            if (Peripheral* multiface = machine.GetPeripheral(PERIPHERAL_MULTIFACE)) multiface->SetPagedIn(true);
        }
    }

    uint8_t value = machine.ReadByte(address);
    if (machine.IsContended(address)) m_bus.contendedByte = value;
    if (!opcodeFetch) machine.AfterMemoryRead(address, value);

    if (Peripheral* speech = machine.GetPeripheral(PERIPHERAL_CURRAH_SPEECH)) speech->ReadPort(address, &value);

    // The ROM pages out after the fetch, so the byte still came from Interface 1.
    if (opcodeFetch && address == kInterface1Exit) {
        if (Peripheral* interface1 = machine.GetPeripheral(PERIPHERAL_INTERFACE1)) interface1->SetPagedIn(false);
    }
    return value;
}

void SpecZ80::WriteMemory(uint16_t address, uint8_t value)
{
    Speccy& machine = m_machine; // one load, as in ReadMemory
    if (Peripheral* speech = machine.GetPeripheral(PERIPHERAL_CURRAH_SPEECH)) speech->WritePort(address, value);
    machine.BeforeMemoryWrite(address, value);
    if (Peripheral* source = machine.GetPeripheral(PERIPHERAL_CURRAH_SOURCE)) source->WritePort(address, value);
    if (address >= kScreenStart && address < kScreenEnd) machine.OnScreenWrite(address, value);
    machine.WriteByte(address, value);
    if (machine.IsContended(address)) m_bus.contendedByte = value;
}

uint8_t SpecZ80::ReadPort(uint16_t port)
{
    if (ContendsEveryCycle()) m_tstates += DelayAt(port);
    m_tstates += 1;
    m_machine.ApplyIOContention(port);
    const uint8_t value = m_machine.ReadPort(port);
    MachineInputRecorder* recorder = m_machine.m_recorder;
    if (recorder != nullptr && recorder->IsActive()) recorder->AddPortRead(value);
    m_tstates += 1;
    m_machine.AfterPortRead(port, value);
    return value;
}

void SpecZ80::WritePort(uint16_t port, uint8_t value)
{
    m_machine.BeforePortWrite(port, value);
    if (ContendsEveryCycle()) m_tstates += DelayAt(port);
    m_tstates += 1;
    m_machine.WritePort(port, value);
    m_machine.ApplyIOContention(port);
    m_tstates += 1;
    m_machine.AfterPortWrite(port, value);
}
