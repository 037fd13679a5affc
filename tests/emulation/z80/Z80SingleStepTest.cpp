// Runs every case of every opcode file in testdata/z80/singlestep: one instruction
// (with its prefixes) from a given state, compared with the state after it: all
// registers including WZ, IFF1/IFF2, IM, the EI-pending latch, Q (F when the
// instruction set flags, else 0), the memory bytes named, the order of the memory
// and port accesses and the number of bus cycles (one per T-state). The files also carry "p" (whether the last
// instruction was LD A,I or LD A,R), a latch this processor does not have; it is not
// compared. One test per opcode file; each reports all of its failing cases.
//
// The list of opcode files comes from the instruction set, not from the folder, so the
// tests are the same with or without ../shared and a missing file is a skipped (under
// CI a failed) test rather than a test that silently is not there.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FlatBusZ80.h"
#include "support/SharedData.h"
#include "support/TestNames.h"

namespace zude80::test {
namespace {

using nlohmann::json;

constexpr size_t kMaxFileBytes = 64u << 20; // an opcode file inflates to a few MB

bool IsNotAPrefix(uint8_t opcode) { return opcode != 0xCB && opcode != 0xDD && opcode != 0xED && opcode != 0xFD; }
bool AnyOpcode(uint8_t) { return true; }
// ED's instructions: the rows 40-7F and the block instructions (A0-A3, A8-AB, B0-B3, B8-BB).
bool IsEdInstruction(uint8_t opcode) { return (opcode >= 0x40 && opcode <= 0x7F) || (opcode & 0xE4) == 0xA0; }

// A file per opcode, named by its bytes in hex ("dd 21"); "__" stands for the
// displacement of DD CB and FD CB. The prefix bytes have no file of their own.
struct OpcodeTable {
    const char* filePrefix;
    bool (*hasFile)(uint8_t opcode);
};

const OpcodeTable kOpcodeTables[] = {
    {"", IsNotAPrefix},    {"cb ", AnyOpcode},       {"dd ", IsNotAPrefix},    {"ed ", IsEdInstruction},
    {"fd ", IsNotAPrefix}, {"dd cb __ ", AnyOpcode}, {"fd cb __ ", AnyOpcode},
};

std::vector<std::string> OpcodeFiles()
{
    std::vector<std::string> names;
    for (const OpcodeTable& table : kOpcodeTables) {
        for (int opcode = 0; opcode <= 0xFF; ++opcode) {
            if (!table.hasFile(static_cast<uint8_t>(opcode))) continue;
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", opcode);
            names.push_back(table.filePrefix + std::string(hex));
        }
    }
    return names;
}

bool ReadGzip(const std::filesystem::path& path, std::string& text)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[1 << 16];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0 && text.size() <= kMaxFileBytes) {
        text.append(buffer, static_cast<size_t>(count));
    }
    const bool ok = count == 0 && text.size() <= kMaxFileBytes;
    gzclose(file);
    return ok;
}

struct PortAccess {
    uint16_t port = 0;
    uint8_t value = 0;
    char direction = 'r';

    bool operator==(const PortAccess&) const = default;
};

// A memory access in bus order: 'r' with its address, or 'w' with address and value.
struct MemoryAccess {
    char kind = 'r';
    uint16_t address = 0;
    uint8_t value = 0;

    bool operator==(const MemoryAccess&) const = default;
};

// Port reads answer from the case's list in order; every access is recorded.
class SingleStepBusZ80 : public FlatBusZ80 {
public:
    uint8_t ReadMemory(uint16_t address) override
    {
        m_memoryAccesses.push_back({'r', address, 0});
        return FlatBusZ80::ReadMemory(address);
    }

    void WriteMemory(uint16_t address, uint8_t value) override
    {
        m_memoryAccesses.push_back({'w', address, value});
        FlatBusZ80::WriteMemory(address, value);
    }

    uint8_t ReadPort(uint16_t port) override
    {
        m_tstates += kIoCycleTstates;
        uint8_t value = 0xFF;
        if (m_nextRead < m_readValues.size()) {
            value = m_readValues[m_nextRead++];
        }
        m_accesses.push_back({port, value, 'r'});
        return value;
    }

    void WritePort(uint16_t port, uint8_t value) override
    {
        m_tstates += kIoCycleTstates;
        m_accesses.push_back({port, value, 'w'});
    }

    std::vector<uint8_t> m_readValues;
    size_t m_nextRead = 0;
    std::vector<PortAccess> m_accesses;
    std::vector<MemoryAccess> m_memoryAccesses;
};

// The memory accesses in the case's per-cycle bus record: one cycle of each read
// shows RD and MREQ ("r-m-"), one cycle of each write WR and MREQ with the data.
std::vector<MemoryAccess> MemoryAccessList(const json& testCase)
{
    std::vector<MemoryAccess> accesses;
    for (const json& cycle : testCase["cycles"]) {
        const std::string pins = cycle[2].get<std::string>();
        if (pins.size() < 3 || pins[2] != 'm') {
            continue;
        }
        const auto address = cycle[0].get<uint16_t>();
        if (pins[0] == 'r') {
            accesses.push_back({'r', address, 0});
        } else if (pins[1] == 'w') {
            accesses.push_back({'w', address, cycle[1].get<uint8_t>()});
        }
    }
    return accesses;
}

std::vector<PortAccess> PortList(const json& testCase)
{
    std::vector<PortAccess> accesses;
    if (!testCase.contains("ports")) {
        return accesses;
    }
    for (const json& entry : testCase["ports"]) {
        const std::string direction = entry[2].get<std::string>();
        accesses.push_back({entry[0].get<uint16_t>(), entry[1].get<uint8_t>(), direction.empty() ? '?' : direction[0]});
    }
    return accesses;
}

uint16_t Pair(const json& state, const char* high, const char* low)
{
    return static_cast<uint16_t>((state[high].get<uint32_t>() << 8) | state[low].get<uint32_t>());
}

void LoadInitialState(const json& state, SingleStepBusZ80& cpu)
{
    cpu.m_af = Pair(state, "a", "f");
    cpu.m_bc = Pair(state, "b", "c");
    cpu.m_de = Pair(state, "d", "e");
    cpu.m_hl = Pair(state, "h", "l");
    cpu.m_afAlt = state["af_"].get<uint16_t>();
    cpu.m_bcAlt = state["bc_"].get<uint16_t>();
    cpu.m_deAlt = state["de_"].get<uint16_t>();
    cpu.m_hlAlt = state["hl_"].get<uint16_t>();
    cpu.m_ix = state["ix"].get<uint16_t>();
    cpu.m_iy = state["iy"].get<uint16_t>();
    cpu.m_sp = state["sp"].get<uint16_t>();
    cpu.m_pc = state["pc"].get<uint16_t>();
    cpu.m_wz = state["wz"].get<uint16_t>();
    cpu.m_i = state["i"].get<uint8_t>();
    cpu.m_r = state["r"].get<uint8_t>();
    cpu.m_r7 = cpu.m_r & 0x80;
    cpu.m_iff1 = state["iff1"].get<uint8_t>();
    cpu.m_iff2 = state["iff2"].get<uint8_t>();
    cpu.m_im = state["im"].get<uint8_t>();
    cpu.m_eiPending = state["ei"].get<uint8_t>();
    // Q is F after a step that set flags, else 0.
    cpu.m_lastSetFlags = state["q"].get<uint32_t>() != 0 ? 1 : 0;
    for (const json& cell : state["ram"]) {
        cpu.m_memory[cell[0].get<uint16_t>()] = cell[1].get<uint8_t>();
    }
}

// Where the reference and this processor's defined behaviour differ, the processor's
// behaviour holds and the reference's expectation is corrected, never dropped:
//   - HALT: PC stays on the HALT (register pc, below);
//   - SCF and CCF after DD or FD: bits 5 and 3 from A OR F (registers f and q, below);
//   - JR cc and DJNZ not taken: no read of the displacement (memory accesses, below).
//
// For the cases of `file`, the expected value of `field` is the reference's value
// passed through `expected`.
struct Correction {
    const char* file;
    const char* field;
    uint32_t (*expected)(const json& testCase, uint32_t referenceValue);
};

// HALT leaves PC on the HALT itself (each later step re-reads the byte after it); the
// reference has PC already past it.
uint32_t HaltPc(const json&, uint32_t referencePc) { return (referencePc - 1) & 0xFFFF; }

// SCF and CCF after a DD or FD prefix: the prefix step set no flags, so bits 5 and 3
// come from A OR F; the reference lets the prefix keep the flag state of the
// instruction before it.
uint32_t FlagsAfterPrefix(const json& testCase, uint32_t referenceFlags)
{
    const json& initial = testCase["initial"];
    const uint32_t aOrF = initial["a"].get<uint32_t>() | initial["f"].get<uint32_t>();
    return (referenceFlags & ~0x28u) | (aOrF & 0x28u);
}

const std::vector<Correction> kCorrections = {
    {"76", "pc", HaltPc},
    {"dd 76", "pc", HaltPc},
    {"fd 76", "pc", HaltPc},
    {"dd 37", "f", FlagsAfterPrefix},
    {"dd 37", "q", FlagsAfterPrefix},
    {"fd 37", "f", FlagsAfterPrefix},
    {"fd 37", "q", FlagsAfterPrefix},
    {"dd 3f", "f", FlagsAfterPrefix},
    {"dd 3f", "q", FlagsAfterPrefix},
    {"fd 3f", "f", FlagsAfterPrefix},
    {"fd 3f", "q", FlagsAfterPrefix},
};

// JR cc and DJNZ that do not jump: this processor charges the displacement's cycle
// without reading the byte; the reference reads it. A jump that is not taken is the
// short form (7 T-states for JR cc, 8 for DJNZ, 4 more after a prefix).
void DropUnreadDisplacement(const std::string& file, const json& testCase, std::vector<MemoryAccess>& accesses)
{
    const bool prefixed = file.size() > 2;
    const uint8_t opcode = static_cast<uint8_t>(std::stoul(file.substr(prefixed ? 3 : 0, 2), nullptr, 16));
    const size_t notTakenTstates = (opcode == 0x10 ? 8 : 7) + (prefixed ? 4 : 0);
    if (testCase["cycles"].size() != notTakenTstates) {
        return;
    }
    const auto displacement = static_cast<uint16_t>(testCase["final"]["pc"].get<uint16_t>() - 1);
    const MemoryAccess read{'r', displacement, 0};
    const auto found = std::find(accesses.begin(), accesses.end(), read);
    if (found != accesses.end()) {
        accesses.erase(found);
    }
}

const std::vector<std::string> kRelativeJumpFiles = {
    "10", "20", "28", "30", "38", "dd 10", "dd 20", "dd 28", "dd 30", "dd 38", "fd 10", "fd 20", "fd 28", "fd 30", "fd 38",
};

std::vector<MemoryAccess> ExpectedMemoryAccesses(const std::string& file, const json& testCase)
{
    std::vector<MemoryAccess> accesses = MemoryAccessList(testCase);
    if (std::find(kRelativeJumpFiles.begin(), kRelativeJumpFiles.end(), file) != kRelativeJumpFiles.end()) {
        DropUnreadDisplacement(file, testCase, accesses);
    }
    return accesses;
}

uint32_t Expected(const std::string& file, const char* field, const json& testCase, uint32_t referenceValue)
{
    for (const Correction& entry : kCorrections) {
        if (file == entry.file && std::string_view(field) == entry.field) {
            return entry.expected(testCase, referenceValue);
        }
    }
    return referenceValue;
}

std::string CompareFinalState(const std::string& file, const json& testCase, SingleStepBusZ80& cpu)
{
    const json& final = testCase["final"];
    std::ostringstream report;
    auto check = [&](const char* field, uint32_t actual, uint32_t reference) {
        const uint32_t wanted = Expected(file, field, testCase, reference);
        if (actual != wanted) {
            report << "    " << field << ": got " << actual << ", expected " << wanted << "\n";
        }
    };
    auto high = [](uint16_t pair) { return static_cast<uint32_t>(pair >> 8); };
    auto low = [](uint16_t pair) { return static_cast<uint32_t>(pair & 0xFF); };
    check("a", high(cpu.m_af), final["a"]);
    check("f", low(cpu.m_af), final["f"]);
    check("b", high(cpu.m_bc), final["b"]);
    check("c", low(cpu.m_bc), final["c"]);
    check("d", high(cpu.m_de), final["d"]);
    check("e", low(cpu.m_de), final["e"]);
    check("h", high(cpu.m_hl), final["h"]);
    check("l", low(cpu.m_hl), final["l"]);
    check("af_", cpu.m_afAlt, final["af_"]);
    check("bc_", cpu.m_bcAlt, final["bc_"]);
    check("de_", cpu.m_deAlt, final["de_"]);
    check("hl_", cpu.m_hlAlt, final["hl_"]);
    check("ix", cpu.m_ix, final["ix"]);
    check("iy", cpu.m_iy, final["iy"]);
    check("sp", cpu.m_sp, final["sp"]);
    check("pc", cpu.m_pc, final["pc"]);
    check("wz", cpu.m_wz, final["wz"]);
    check("i", cpu.m_i, final["i"]);
    check("r", cpu.VisibleR(), final["r"]);
    check("iff1", cpu.m_iff1, final["iff1"]);
    check("iff2", cpu.m_iff2, final["iff2"]);
    check("im", cpu.m_im, final["im"]);
    check("ei", cpu.m_eiPending, final["ei"]);
    check("q", cpu.m_lastSetFlags != 0 ? low(cpu.m_af) : 0, final["q"]);
    check("cycles", cpu.m_tstates, static_cast<uint32_t>(testCase["cycles"].size()));
    for (const json& cell : final["ram"]) {
        const auto address = cell[0].get<uint16_t>();
        const auto expected = cell[1].get<uint8_t>();
        if (cpu.m_memory[address] != expected) {
            report << "    memory " << address << ": got " << static_cast<int>(cpu.m_memory[address])
                   << ", expected " << static_cast<int>(expected) << "\n";
        }
    }
    if (cpu.m_memoryAccesses != ExpectedMemoryAccesses(file, testCase)) {
        report << "    memory accesses differ: got";
        for (const MemoryAccess& access : cpu.m_memoryAccesses) {
            report << " " << access.kind << "(" << access.address << ")";
            if (access.kind == 'w') {
                report << "=" << static_cast<int>(access.value);
            }
        }
        report << "\n";
    }
    if (cpu.m_accesses != PortList(testCase)) {
        report << "    port accesses differ: got";
        for (const PortAccess& access : cpu.m_accesses) {
            report << " " << access.direction << "(" << access.port << ")=" << static_cast<int>(access.value);
        }
        report << "\n";
    }
    return report.str();
}

std::string RunCase(const std::string& file, const json& testCase)
{
    SingleStepBusZ80 cpu;
    LoadInitialState(testCase["initial"], cpu);
    for (const PortAccess& access : PortList(testCase)) {
        if (access.direction == 'r') {
            cpu.m_readValues.push_back(access.value);
        }
    }
    cpu.m_tstates = 0;
    // A run of one T-state is one instruction with all of its prefixes.
    cpu.Run(1);
    return CompareFinalState(file, testCase, cpu);
}

class Z80SingleStepReference : public testing::TestWithParam<std::string> {};

TEST_P(Z80SingleStepReference, EveryCaseMatchesTheStateAfterIt)
{
    const std::string file = GetParam();
    LUMO_REQUIRE_SHARED(path, "testdata/z80/singlestep/" + file + ".json.gz");
    std::string text;
    ASSERT_TRUE(ReadGzip(path, text)) << "cannot inflate " << path;
    const json cases = json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(cases.is_array() && !cases.empty()) << "not a list of cases: " << path;

    for (const json& testCase : cases) {
        const std::string differences = RunCase(file, testCase);
        if (!differences.empty()) {
            ADD_FAILURE() << "case \"" << testCase["name"].get<std::string>() << "\":\n" << differences;
        }
    }
}

// "op_dd_cb_06" for "dd cb __ 06": a name of hex digits alone would read as an index.
std::string ParamName(const testing::TestParamInfo<std::string>& info)
{
    return "op_" + lumo::test::TestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(OpcodeFiles, Z80SingleStepReference, testing::ValuesIn(OpcodeFiles()), ParamName);

} // namespace
} // namespace zude80::test
