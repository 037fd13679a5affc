// The disassembler's listing, assembled again by the assembler, gives back the bytes it
// was made from: the whole 48K ROM, and random code.
//
// The listing writes the undocumented indexed rotates, RES and SET that also load a
// register as "ld b,rlc (ix+$05)"; the assembler takes that form as "rlc (ix+$05),b".
// The test turns the one into the other, so that these codes are checked too.
//
// Some codes have a listing that also names another encoding, which no assembler can
// give back (see HasOneEncoding): random code leaves them out, and the ROM's listing is
// assembled with those lines written as data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DisassemblerTestSupport.h"
#include "Z80AssemblerHarness.h"
#include "support/SharedData.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lumo::test::DecodedInstruction;
namespace flags = zude80::disassembler_flags;

std::string TrimRoundTrip(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// "ld b,rlc (ix+$05)" becomes "rlc (ix+$05),b" and "ld b,set 0,(ix+$05)" becomes
// "set 0,(ix+$05),b"; every other line stays as it is.
std::string AssemblerForm(const std::string& line)
{
    const std::string text = TrimRoundTrip(line.substr(0, line.find(';')));
    if (text.rfind("ld ", 0) != 0) return line;
    const std::string operands = TrimRoundTrip(text.substr(3));
    const size_t comma = operands.find(',');
    if (comma == std::string::npos || operands.find(' ', comma) == std::string::npos) return line;
    return "\t" + operands.substr(comma + 1) + "," + operands.substr(0, comma);
}

// False for the codes whose listing names another encoding as well, each of which the
// assembler writes its own way:
// - an index prefix the instruction ignores ("nop" for DD 00, "ld iy,..." for DD FD 21):
//   the text is that of the bytes after the prefix;
// - the undocumented copies of NEG, RETN and IM, and of BIT n,(IX+d) (the listing says
//   "Undocumented"; data statements aside);
// - ED 63 and ED 6B, the long forms of LD (nn),HL and LD HL,(nn).
bool HasOneEncoding(zude80::DisassemblerContext& context, const Bytes& memory, uint16_t address,
                    const DecodedInstruction& decoded)
{
    const uint8_t first = memory[address];
    if ((first == 0xDD || first == 0xFD) &&
        lumo::test::DecodeAt(context, static_cast<uint16_t>(address + 1)).text == decoded.text) {
        return false;
    }
    if (decoded.comment.find("Undocumented") != std::string::npos && decoded.text.rfind("db", 0) != 0) return false;
    return !(first == 0xED && (memory[address + 1] == 0x63 || memory[address + 1] == 0x6B));
}

struct Reassembly {
    std::string source;
    size_t dataLines = 0; // instructions written as their bytes
};

// The engine's listing of memory[start..end] as the debugger writes it, made into a
// source that starts with an ORG. The line of an instruction that has no single
// encoding is written as a data statement of its bytes.
Reassembly ListingSource(const Bytes& memory, uint16_t start, uint16_t end, const lumo::test::TempFolder& folder)
{
    zude80::DisassemblerContext context;
    lumo::test::SetUpListing(context, memory);
    context.flags |= flags::kQuiet;
    context.sourceName = "Memory";
    context.outputPath = (folder / "listing.asm").string();
    context.startAddress = start;
    context.endAddress = end;
    EXPECT_EQ(zude80::Disassemble(context), zude80::DISASSEMBLER_DONE);

    zude80::DisassemblerContext decoder;
    lumo::test::SetUpListing(decoder, memory);
    Reassembly result;
    result.source = "\torg " + std::to_string(start) + "\n";
    std::ifstream listing(folder / "listing.asm", std::ios::binary);
    uint32_t address = start;
    for (std::string line; std::getline(listing, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(";", 0) == 0) {
            result.source += line + "\n"; // the header
            continue;
        }
        const DecodedInstruction decoded = lumo::test::DecodeAt(decoder, static_cast<uint16_t>(address));
        if (HasOneEncoding(decoder, memory, static_cast<uint16_t>(address), decoded)) {
            result.source += AssemblerForm(line) + "\n";
        } else {
            std::string data = "\tdb ";
            for (uint32_t i = 0; i < decoded.length; ++i) {
                data += (i == 0 ? "$" : ",$") + utils::Hex2(memory[address + i]);
            }
            result.source += data + "\n";
            ++result.dataLines;
        }
        address += decoded.length;
    }
    return result;
}

// Assembles the listing of memory[start..end] and expects the bytes from `start` up to
// `stop` back; returns the number of instructions written as data.
size_t ExpectRoundTrip(const Bytes& memory, uint16_t start, uint16_t end, uint32_t stop)
{
    zude80::test::AssemblerHarness asm80;
    const Reassembly reassembly = ListingSource(memory, start, end, asm80.m_folder);
    EXPECT_EQ(asm80.Assemble(reassembly.source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    const AssembledMemory& page = asm80.m_assembler.GetPages().at(0xFF);
    EXPECT_EQ(page.lowestWritten, start);
    for (uint32_t address = start; address < stop; ++address) {
        if (page.bytes[address] != memory[address]) {
            ADD_FAILURE() << "first difference at " << utils::DollarHex4(static_cast<uint16_t>(address)) << ": "
                          << utils::Hex2(page.bytes[address]) << " for " << utils::Hex2(memory[address]);
            break;
        }
    }
    EXPECT_EQ(page.highestWritten + 1, static_cast<int32_t>(stop));
    return reassembly.dataLines;
}

TEST(DisassemblerRoundTrip, Rom48AssemblesBackToItself)
{
    LUMO_REQUIRE_SHARED(romPath, "roms/48.rom");
    std::ifstream file(romPath, std::ios::binary);
    Bytes memory(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{});
    ASSERT_EQ(memory.size(), 0x4000u);
    memory.resize(0x10000, 0);
    // Read as code, the keyboard tables hold one code with no single encoding: DD DE DF
    // at $0252, an index prefix before SBC A,n.
    EXPECT_EQ(ExpectRoundTrip(memory, 0x0000, 0x3FFF, 0x4000), 1u);
}

// Instruction after instruction from random bytes, prefixes made common, each code that
// has no single encoding drawn again.
TEST(DisassemblerRoundTrip, RandomCodeAssemblesBackToItself)
{
    constexpr uint16_t kStart = 0x8000;
    constexpr uint32_t kLength = 0x3000;
    constexpr uint8_t kPrefixes[] = {0xCB, 0xED, 0xDD, 0xFD};
    uint32_t seed = 20240611;
    const auto random = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return static_cast<uint8_t>(seed >> 24);
    };

    Bytes memory(0x10000, 0);
    zude80::DisassemblerContext context;
    lumo::test::SetUpListing(context, memory);
    uint32_t address = kStart;
    uint16_t last = kStart;
    while (address < kStart + kLength) {
        DecodedInstruction decoded;
        do {
            for (uint32_t i = 0; i < 4; ++i) memory[address + i] = random();
            if (memory[address] < 0x60) memory[address] = kPrefixes[memory[address] & 3];
            if ((memory[address] == 0xDD || memory[address] == 0xFD) && memory[address + 1] < 0x40) {
                memory[address + 1] = 0xCB;
            }
            decoded = lumo::test::DecodeAt(context, static_cast<uint16_t>(address));
        } while (!HasOneEncoding(context, memory, static_cast<uint16_t>(address), decoded));
        last = static_cast<uint16_t>(address);
        address += decoded.length;
    }
    for (uint32_t i = address; i < address + 4; ++i) memory[i] = 0;
    EXPECT_EQ(ExpectRoundTrip(memory, kStart, last, address), 0u);
}

} // namespace
