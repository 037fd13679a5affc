/*
 * Answers page-qualified reads from a machine or a byte block, with 0xFF where there is nothing to
 * read.
 */
#include "devtools/DisassemblyMemory.h"

#include "emulation/Machine.h"

uint8_t MachineDisassemblyMemory::ReadPagedByte(PagedAddress& address)
{
    return m_machine != nullptr ? m_machine->ReadPagedByte(address) : 0xFF;
}

uint8_t ByteDisassemblyMemory::ReadPagedByte(PagedAddress& address)
{
    // The cast wraps: with origin 0xFFF0, address 0x0005 gives offset 0x15.
    const auto offset = static_cast<uint16_t>(address.address - m_origin);
    return offset < m_bytes.size() ? m_bytes[offset] : 0xFF;
}
