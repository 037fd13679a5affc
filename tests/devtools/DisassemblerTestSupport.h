#pragma once
// Decoding single instructions with the disassembler engine, as the listing writes
// them with the debugger's defaults: "; " comments, "db" data and "$" hex numbers.
#include <cstdint>
#include <string>
#include <vector>

#include "devtools/DisassemblerContext.h"

namespace lumo::test {

struct DecodedInstruction {
    std::string text;    // mnemonic and operands
    std::string comment; // with the "; " prefix, or empty
    std::string bytes;   // the opcode-bytes text, "dd cb 05 06 "
    unsigned length = 0;
};

// Sets `context` up over `memory` (65,536 bytes) like the debugger's listings.
inline void SetUpListing(zude80::DisassemblerContext& context, const std::vector<uint8_t>& memory,
                         zude80::DisassemblerCpu cpu = zude80::DisassemblerCpu::Z80)
{
    context.memoryImage = memory.data();
    context.cpuType = cpu;
    context.commentPrefix = std::string("; ");
    context.dataDirective = std::string("db");
    context.numberPrefix = std::string("$");
    context.flags = zude80::disassembler_flags::kSpacedOpcodeBytes;
}

// Decodes the instruction at `address` in single-instruction mode.
inline DecodedInstruction DecodeAt(zude80::DisassemblerContext& context, uint16_t address)
{
    context.flags |= zude80::disassembler_flags::kSingleInstruction;
    context.startAddress = address;
    context.endAddress = address;
    zude80::Disassemble(context);
    return {context.instructionText, context.commentText, context.opcodeBytesText,
            static_cast<unsigned>(static_cast<uint16_t>(context.readAddress - address))};
}

// Decodes `bytes` placed at `address`, the rest of memory zero.
inline DecodedInstruction Decode(const std::vector<uint8_t>& bytes,
                                 zude80::DisassemblerCpu cpu = zude80::DisassemblerCpu::Z80, uint16_t address = 0x8000)
{
    std::vector<uint8_t> memory(0x10000, 0);
    for (size_t i = 0; i < bytes.size(); ++i) memory[static_cast<uint16_t>(address + i)] = bytes[i];
    zude80::DisassemblerContext context;
    SetUpListing(context, memory, cpu);
    return DecodeAt(context, address);
}

} // namespace lumo::test
