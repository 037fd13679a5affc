// Runs every case of the per-opcode reference in testdata/z80/fuse (tests.in with
// tests.expected) and compares registers, memory, the final T-state and the full list
// of bus events with their T-states:
//   MR/MW  memory read/write, PR/PW  port read/write,
//   MC/PC  a cycle where a contending adapter would be asked (memory/port).
// The port events follow the 48K ULA's pattern: one early T-state (asked when the high
// byte lies in 0x40-0x7F), the access, then three T-states (asked once for an even
// port, once per T-state for an odd port with a contended high byte).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlatBusZ80.h"
#include "support/SharedData.h"

namespace zude80::test {
namespace {

struct MemoryBlock {
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
};

// Registers in the reference's order, then the state line.
struct FuseState {
    std::array<uint16_t, 12> pairs{}; // AF BC DE HL AF' BC' DE' HL' IX IY SP PC
    uint8_t i = 0;
    uint8_t r = 0;
    uint8_t iff1 = 0;
    uint8_t iff2 = 0;
    uint8_t im = 0;
    uint8_t halted = 0;
    uint32_t tstates = 0; // end T-state (input) or final T-state (expected)
};

struct FuseCase {
    std::string name;
    FuseState input;
    std::vector<MemoryBlock> memory;
    std::vector<std::string> events;
    FuseState expected;
    std::vector<MemoryBlock> expectedMemory;
};

bool ParseState(const std::string& registers, const std::string& state, FuseState& out)
{
    std::istringstream regs(registers);
    for (uint16_t& pair : out.pairs) {
        unsigned value = 0;
        if (!(regs >> std::hex >> value)) {
            return false;
        }
        pair = static_cast<uint16_t>(value);
    }
    std::istringstream line(state);
    unsigned i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0, tstates = 0;
    if (!(line >> std::hex >> i >> r >> std::dec >> iff1 >> iff2 >> im >> halted >> tstates)) {
        return false;
    }
    out.i = static_cast<uint8_t>(i);
    out.r = static_cast<uint8_t>(r);
    out.iff1 = static_cast<uint8_t>(iff1);
    out.iff2 = static_cast<uint8_t>(iff2);
    out.im = static_cast<uint8_t>(im);
    out.halted = static_cast<uint8_t>(halted);
    out.tstates = tstates;
    return true;
}

// "addr byte byte ... -1"; returns false for the lone "-1" that ends a list.
bool ParseMemoryLine(const std::string& text, MemoryBlock& block)
{
    std::istringstream line(text);
    std::string word;
    if (!(line >> word) || word == "-1") {
        return false;
    }
    block.address = static_cast<uint16_t>(std::stoul(word, nullptr, 16));
    while (line >> word && word != "-1") {
        block.bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return true;
}

std::optional<std::map<std::string, FuseCase>> LoadInputs(const std::filesystem::path& path,
                                                           std::vector<std::string>& order)
{
    std::ifstream file(path);
    std::map<std::string, FuseCase> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) {
            continue;
        }
        FuseCase fuseCase;
        fuseCase.name = line;
        std::string registers, state;
        if (!std::getline(file, registers) || !std::getline(file, state) || !ParseState(registers, state, fuseCase.input)) {
            return std::nullopt;
        }
        while (std::getline(file, line)) {
            MemoryBlock block;
            if (!ParseMemoryLine(line, block)) {
                break;
            }
            fuseCase.memory.push_back(std::move(block));
        }
        order.push_back(fuseCase.name);
        cases[fuseCase.name] = std::move(fuseCase);
    }
    return cases;
}

bool LoadExpectations(const std::filesystem::path& path, std::map<std::string, FuseCase>& cases)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) {
            continue;
        }
        const auto found = cases.find(line);
        if (found == cases.end()) {
            return false;
        }
        FuseCase& fuseCase = found->second;
        std::string registers;
        while (std::getline(file, line) && !line.empty() && line[0] == ' ') {
            std::istringstream event(line);
            std::string time, type, rest;
            event >> time >> type;
            std::getline(event, rest);
            fuseCase.events.push_back(time + " " + type + rest);
        }
        registers = line;
        std::string state;
        if (!std::getline(file, state) || !ParseState(registers, state, fuseCase.expected)) {
            return false;
        }
        while (std::getline(file, line) && !line.empty()) {
            MemoryBlock block;
            if (ParseMemoryLine(line, block)) {
                fuseCase.expectedMemory.push_back(std::move(block));
            }
        }
    }
    return true;
}

// The reference's 64 KB before a case: a repeating DE AD BE EF pattern.
void FillBackground(std::array<uint8_t, 0x10000>& memory)
{
    constexpr std::array<uint8_t, 4> kPattern = {0xDE, 0xAD, 0xBE, 0xEF};
    for (size_t address = 0; address < memory.size(); ++address) {
        memory[address] = kPattern[address % kPattern.size()];
    }
}

void Apply(const std::vector<MemoryBlock>& blocks, std::array<uint8_t, 0x10000>& memory)
{
    for (const MemoryBlock& block : blocks) {
        uint16_t address = block.address;
        for (uint8_t byte : block.bytes) {
            memory[address++] = byte;
        }
    }
}

// Records every bus event in the reference's notation.
class RecordingBusZ80 : public FlatBusZ80 {
public:
    void AddMemoryCycles(uint32_t tstates, uint16_t address) override
    {
        Record("MC", address);
        m_tstates += tstates;
    }

    void AddIdleCycles(uint32_t tstates, uint16_t address) override
    {
        for (uint32_t cycle = 0; cycle < tstates; ++cycle) {
            Record("MC", address);
            m_tstates += 1;
        }
    }

    uint8_t ReadMemory(uint16_t address) override
    {
        const uint8_t value = FlatBusZ80::ReadMemory(address);
        Record("MR", address, value);
        return value;
    }

    void WriteMemory(uint16_t address, uint8_t value) override
    {
        Record("MW", address, value);
        FlatBusZ80::WriteMemory(address, value);
    }

    uint8_t ReadPort(uint16_t port) override
    {
        EarlyPortCycle(port);
        const auto value = static_cast<uint8_t>(port >> 8);
        Record("PR", port, value);
        LatePortCycles(port);
        return value;
    }

    void WritePort(uint16_t port, uint8_t value) override
    {
        EarlyPortCycle(port);
        Record("PW", port, value);
        LatePortCycles(port);
    }

    std::vector<std::string> m_events;

private:
    static bool ContendedHighByte(uint16_t port) { return (port & 0xC000) == 0x4000; }

    void EarlyPortCycle(uint16_t port)
    {
        if (ContendedHighByte(port)) {
            Record("PC", port);
        }
        m_tstates += 1;
    }

    void LatePortCycles(uint16_t port)
    {
        if ((port & 1) == 0) {
            Record("PC", port);
            m_tstates += 3;
        } else if (ContendedHighByte(port)) {
            for (int cycle = 0; cycle < 3; ++cycle) {
                Record("PC", port);
                m_tstates += 1;
            }
        } else {
            m_tstates += 3;
        }
    }

    void Record(const char* type, uint16_t address, std::optional<uint8_t> value = std::nullopt)
    {
        char text[32];
        if (value) {
            std::snprintf(text, sizeof text, "%u %s %04x %02x", m_tstates, type, address, *value);
        } else {
            std::snprintf(text, sizeof text, "%u %s %04x", m_tstates, type, address);
        }
        m_events.emplace_back(text);
    }
};

std::string Hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// Where the reference and this processor's defined behaviour differ, the processor's
// behaviour holds and the reference's expectation is corrected, never dropped:
//   - SCF and CCF on a fresh processor: bits 5 and 3 from A OR F (kOverrides);
//   - BIT n,(HL): bits 5 and 3 from W (kOverrides);
//   - JP cc and CALL cc not taken: nn is read all the same (kOperandReadCases).
// The reference gives no MEMPTR; every case starts with WZ = 0.
//
// A value that replaces the reference's for one field of one case.
struct Override {
    const char* caseName;
    const char* field;
    uint32_t value;
};

// SCF and CCF on a fresh processor: no step before them set flags, so bits 5 and 3
// come from A OR F; the reference always takes them from A alone.
//
// BIT n,(HL): bits 5 and 3 come from W, the high byte of the internal memory pointer
// (0 here); the reference takes them from the tested byte.
const std::vector<Override> kOverrides = {
    {"37_1", "af", 0x00ED}, // SCF; reference: 00c5
    {"3f", "af", 0x0058},   // CCF; reference: 0050
    {"cb4e", "af", 0x2610}, // BIT 1,(HL) of 5b; reference: 2618
    {"cb5e", "af", 0x3010}, // BIT 3,(HL) of 3c; reference: 3038
    {"cb6e", "af", 0x4A10}, // BIT 5,(HL) of 31; reference: 4a30
    {"cb76", "af", 0xF854}, // BIT 6,(HL) of 18; reference: f85c
};

// JP cc,nn and CALL cc,nn that do not jump: the reference charges the two operand
// cycles without reading memory; this processor reads nn either way (WZ = nn), so
// each operand cycle is followed by its read.
const std::vector<std::string> kOperandReadCases = {
    "c2_2", "c4_2", "ca_1", "cc_2", "d2_2", "d4_2", "da_2", "dc_2",
    "e2_2", "e4_2", "ea_2", "ec_2", "f2_2", "f4_2", "fa_2", "fc_2",
};

std::optional<uint32_t> OverrideFor(const std::string& caseName, const std::string& field)
{
    for (const Override& entry : kOverrides) {
        if (caseName == entry.caseName && field == entry.field) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ExpectedEvents(const FuseCase& fuseCase, const std::array<uint8_t, 0x10000>& memory)
{
    if (std::find(kOperandReadCases.begin(), kOperandReadCases.end(), fuseCase.name) == kOperandReadCases.end()) {
        return fuseCase.events;
    }
    const uint16_t pc = fuseCase.input.pairs[11];
    std::vector<std::string> events;
    for (const std::string& event : fuseCase.events) {
        events.push_back(event);
        unsigned time = 0, address = 0;
        char type[3] = {};
        if (std::sscanf(event.c_str(), "%u %2s %x", &time, type, &address) == 3 && std::string(type) == "MC" &&
            (address == uint16_t(pc + 1) || address == uint16_t(pc + 2))) {
            char read[32];
            std::snprintf(read, sizeof read, "%u MR %04x %02x", time + 3, address, memory[address]);
            events.emplace_back(read);
        }
    }
    return events;
}

// Runs one case and returns a description of every difference (empty when it passes).
std::string RunCase(const FuseCase& fuseCase)
{
    static const char* const kPairNames[12] = {"af", "bc", "de", "hl", "af'", "bc'",
                                               "de'", "hl'", "ix", "iy", "sp", "pc"};
    RecordingBusZ80 cpu;
    FillBackground(cpu.m_memory);
    Apply(fuseCase.memory, cpu.m_memory);
    const std::vector<std::string> expectedEvents = ExpectedEvents(fuseCase, cpu.m_memory);
    const FuseState& in = fuseCase.input;
    uint16_t* const pairs[12] = {&cpu.m_af, &cpu.m_bc, &cpu.m_de, &cpu.m_hl, &cpu.m_afAlt, &cpu.m_bcAlt,
                                 &cpu.m_deAlt, &cpu.m_hlAlt, &cpu.m_ix, &cpu.m_iy, &cpu.m_sp, &cpu.m_pc};
    for (size_t index = 0; index < 12; ++index) {
        *pairs[index] = in.pairs[index];
    }
    cpu.m_i = in.i;
    cpu.m_r = in.r;
    cpu.m_r7 = in.r & 0x80;
    cpu.m_iff1 = in.iff1;
    cpu.m_iff2 = in.iff2;
    cpu.m_im = in.im;
    cpu.m_halted = in.halted;
    cpu.m_wz = 0; // the reference gives no MEMPTR; every case starts with 0
    cpu.m_tstates = 0;
    cpu.Run(in.tstates);

    std::ostringstream report;
    auto check = [&](const std::string& field, uint32_t actual, uint32_t expected, int digits) {
        const uint32_t wanted = OverrideFor(fuseCase.name, field).value_or(expected);
        if (actual != wanted) {
            report << "  " << field << ": got " << Hex(actual, digits) << ", expected " << Hex(wanted, digits)
                   << "\n";
        }
    };
    const FuseState& out = fuseCase.expected;
    for (size_t index = 0; index < 12; ++index) {
        check(kPairNames[index], *pairs[index], out.pairs[index], 4);
    }
    check("i", cpu.m_i, out.i, 2);
    check("r", cpu.VisibleR(), out.r, 2);
    check("iff1", cpu.m_iff1, out.iff1, 1);
    check("iff2", cpu.m_iff2, out.iff2, 1);
    check("im", cpu.m_im, out.im, 1);
    check("halted", cpu.m_halted, out.halted, 1);
    check("tstates", cpu.m_tstates, out.tstates, 1);

    std::array<uint8_t, 0x10000> expectedMemory{};
    FillBackground(expectedMemory);
    Apply(fuseCase.memory, expectedMemory);
    Apply(fuseCase.expectedMemory, expectedMemory);
    for (size_t address = 0; address < expectedMemory.size(); ++address) {
        if (cpu.m_memory[address] != expectedMemory[address]) {
            report << "  memory " << Hex(static_cast<uint32_t>(address), 4) << ": got "
                   << Hex(cpu.m_memory[address], 2) << ", expected " << Hex(expectedMemory[address], 2) << "\n";
        }
    }

    if (cpu.m_events != expectedEvents) {
        report << "  bus events differ:\n";
        const size_t count = std::max(cpu.m_events.size(), expectedEvents.size());
        for (size_t index = 0; index < count; ++index) {
            const std::string got = index < cpu.m_events.size() ? cpu.m_events[index] : "-";
            const std::string want = index < expectedEvents.size() ? expectedEvents[index] : "-";
            report << (got == want ? "      " : "    * ") << "got " << got << " | expected " << want << "\n";
        }
    }
    return report.str();
}

TEST(Z80FuseReference, EveryCaseMatchesRegistersMemoryTimingAndBusEvents)
{
    LUMO_REQUIRE_SHARED(inputPath, "testdata/z80/fuse/tests.in");
    LUMO_REQUIRE_SHARED(expectedPath, "testdata/z80/fuse/tests.expected");

    std::vector<std::string> order;
    auto cases = LoadInputs(inputPath, order);
    ASSERT_TRUE(cases.has_value()) << "cannot parse " << inputPath;
    ASSERT_TRUE(LoadExpectations(expectedPath, *cases)) << "cannot parse " << expectedPath;
    ASSERT_FALSE(order.empty());

    for (const std::string& name : order) {
        const std::string differences = RunCase(cases->at(name));
        if (!differences.empty()) {
            ADD_FAILURE() << "case " << name << ":\n" << differences;
        }
    }
}

} // namespace
} // namespace zude80::test
