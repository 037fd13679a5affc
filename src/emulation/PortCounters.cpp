/*
 * Tallies the port accesses in two maps keyed by the full 16-bit port, so 0x7FFE and 0xFEFE are
 * counted apart. Each method checks the log level first, counts, and then checks a higher level
 * before it builds the text, so the string work is spent only on accesses that are logged.
 */
#include "emulation/PortCounters.h"

#include <string>

#include "emulation/z80/Z80.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

void PortCounters::CountRead(const zude80::Z80& cpu, uint16_t port, uint8_t value)
{
    if (!LogLevelAtLeast(&Settings::HardwareLogLevel, 1)) return;
    // The map creates a missing port's entry at zero, so the first access makes it 1.
    ++m_reads[port];
    if (!LogLevelAtLeast(&Settings::HardwareLogLevel, 2)) return;
    GetLogger()->Write(0, "[MACH] Z80 is reading port " + utils::DollarHex4(port) + ". Result: " +
                              utils::DollarHex2(value) + ". PC: " + utils::DollarHex4(cpu.m_instructionPc) +
                              ", T-States: " + std::to_string(cpu.m_tstates));
}

void PortCounters::CountWrite(const zude80::Z80& cpu, uint16_t port, uint8_t value)
{
    if (!LogLevelAtLeast(&Settings::HardwareLogLevel, 1)) return;
    ++m_writes[port];
    if (!LogLevelAtLeast(&Settings::HardwareLogLevel, 3)) return;
    GetLogger()->Write(0, "[MACH] Z80 is writing value " + utils::DollarHex4(value) + " to port " +
                              utils::DollarHex4(port) + ". PC: " + utils::DollarHex4(cpu.m_instructionPc) +
                              ", T-States: " + std::to_string(cpu.m_tstates));
}
