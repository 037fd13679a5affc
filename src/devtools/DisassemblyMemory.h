#pragma once
// Where a disassembly session reads its bytes: a page-qualified read that changes
// nothing. A session over an emulated machine reads through the machine's paging; a
// session over plain bytes reads a block placed at an address.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/PagedAddress.h"

class Machine;

class DisassemblyMemory {
public:
    // The byte at `address`, from the RAM page or ROM it names (0xFF qualifiers: as
    // currently paged). The reader may fill in the page it read from.
    virtual uint8_t ReadPagedByte(PagedAddress& address) = 0;

protected:
    ~DisassemblyMemory() = default;
};

// A machine's memory through its page-qualified reads; with no machine every byte
// reads 0xFF.
class MachineDisassemblyMemory final : public DisassemblyMemory {
public:
    explicit MachineDisassemblyMemory(Machine* machine) : m_machine(machine) {}
    uint8_t ReadPagedByte(PagedAddress& address) override;

private:
    Machine* m_machine;
};

// A copy of plain bytes placed from `origin` upwards (wrapping past 0xFFFF); every other
// address reads 0xFF and the page qualifiers are ignored.
class ByteDisassemblyMemory final : public DisassemblyMemory {
public:
    ByteDisassemblyMemory(std::vector<uint8_t> bytes, uint16_t origin) : m_bytes(std::move(bytes)), m_origin(origin) {}
    uint8_t ReadPagedByte(PagedAddress& address) override;

private:
    std::vector<uint8_t> m_bytes;
    uint16_t m_origin;
};
