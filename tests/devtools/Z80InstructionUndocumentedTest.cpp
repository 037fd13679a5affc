// The undocumented forms have no independent assembler to agree with, so their bytes
// are run on the emulated Z80 instead: each form, executed from a known state, must
// leave the registers, memory and ports exactly as a documented program with the
// effect that the mnemonic names (ld ixh,b: load B into the high byte of IX).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Z80EncoderHarness.h"
#include "emulation/z80/FlatBusZ80.h"

namespace {

using zude80::Z80;
using zude80::test::FlatBusZ80;
using zude80::test::Z80EncoderHarness;

constexpr uint16_t kProgram = 0x8000;
constexpr size_t kProgramArea = 64;

struct UndocumentedCase {
    std::string statement;
    std::vector<std::string> analog; // documented statements with the same effect
};

const std::vector<std::string> kUndocumentedPlainRegisters = {"b", "c", "d", "e", "h", "l", "a"};
const std::vector<std::string> kUndocumentedAluOperations = {"add a,", "adc a,", "sub ", "sbc a,", "and ", "xor ", "or ", "cp "};
const std::vector<std::string> kUndocumentedShifts = {"rlc", "rrc", "rl", "rr", "sla", "sra", "srl"};
const std::vector<std::string> kIndexedOperands = {"(ix+5)", "(iy-2)"};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A form with the halves of one index register does to that register what the same
// form with H and L does to HL: the analog swaps the index register into HL around it.
void AddIndexHalves(std::vector<UndocumentedCase>& cases, const std::string& index)
{
    const std::string high = index + "h";
    const std::string low = index + "l";
    std::vector<std::string> statements;
    for (const std::string& half : {high, low}) {
        for (const char* reg : {"b", "c", "d", "e", "a"}) {
            statements.push_back(std::string("ld ") + reg + "," + half);
            statements.push_back("ld " + half + "," + reg);
        }
        for (const std::string& other : {high, low}) statements.push_back("ld " + half + "," + other);
        statements.push_back("ld " + half + ",165");
        statements.push_back("inc " + half);
        statements.push_back("dec " + half);
        for (const std::string& operation : kUndocumentedAluOperations) statements.push_back(operation + half);
    }
    for (const std::string& statement : statements) {
        const std::string onHl = ReplaceAll(ReplaceAll(statement, high, "h"), low, "l");
        cases.push_back({statement, {"push " + index, "ex (sp),hl", onHl, "ex (sp),hl", "pop " + index}});
    }
}

// SLL shifts a 1 in where SLA shifts a 0: it is RL with the carry set beforehand.
void AddShiftsAndCopies(std::vector<UndocumentedCase>& cases)
{
    for (const char* operand : {"b", "c", "d", "e", "h", "l", "(hl)", "a", "(ix+5)", "(iy-2)"}) {
        cases.push_back({std::string("sll ") + operand, {"scf", std::string("rl ") + operand}});
    }
    for (const std::string& memory : kIndexedOperands) {
        for (const std::string& reg : kUndocumentedPlainRegisters) {
            const std::string copy = "ld " + reg + "," + memory;
            for (const std::string& shift : kUndocumentedShifts) {
                cases.push_back({shift + " " + memory + "," + reg, {shift + " " + memory, copy}});
            }
            cases.push_back({"sll " + memory + "," + reg, {"scf", "rl " + memory, copy}});
            for (int bit = 0; bit < 8; ++bit) {
                for (const char* operation : {"res ", "set "}) {
                    const std::string target = operation + std::to_string(bit) + "," + memory;
                    cases.push_back({target + "," + reg, {target, copy}});
                }
            }
        }
    }
}

std::vector<UndocumentedCase> UndocumentedForms()
{
    std::vector<UndocumentedCase> cases;
    AddIndexHalves(cases, "ix");
    AddIndexHalves(cases, "iy");
    AddShiftsAndCopies(cases);
    cases.push_back({"in (c)", {"push hl", "in l,(c)", "pop hl"}});
    cases.push_back({"in f,(c)", {"push hl", "in l,(c)", "pop hl"}});
    cases.push_back({"out (c),0", {"push af", "ld a,0", "out (c),a", "pop af"}});
    return cases;
}

struct KnownState {
    uint16_t af, bc, de, hl, ix, iy, sp;
    uint8_t portInput;
};

// C is the port of the IN and OUT forms; HL, IX and IY point into RAM away from the
// program. The second state flips the carry and gives other data and a zero input.
constexpr KnownState kStates[] = {
    {0x5A00, 0x12FE, 0x3456, 0x9100, 0x92C4, 0x93B7, 0xF000, 0x80},
    {0xA5FF, 0xC7FE, 0x0180, 0x9180, 0x7F01, 0x00FF, 0xE000, 0x00},
};

std::unique_ptr<FlatBusZ80> StartCpu(const KnownState& state)
{
    auto cpu = std::make_unique<FlatBusZ80>();
    for (size_t address = 0; address < cpu->m_memory.size(); ++address) {
        cpu->m_memory[address] = static_cast<uint8_t>(address * 151 + 29);
    }
    cpu->m_af = state.af;
    cpu->m_bc = state.bc;
    cpu->m_de = state.de;
    cpu->m_hl = state.hl;
    cpu->m_ix = state.ix;
    cpu->m_iy = state.iy;
    cpu->m_sp = state.sp;
    cpu->m_portInValue = state.portInput;
    return cpu;
}

// Encodes the statements one after the other from kProgram on.
std::vector<uint8_t> Encode(const std::vector<std::string>& statements, bool undocumented)
{
    Z80EncoderHarness z80;
    std::vector<uint8_t> program;
    for (const std::string& statement : statements) {
        EXPECT_EQ(z80.Encode(statement, static_cast<uint16_t>(kProgram + program.size())), 0) << statement;
        EXPECT_EQ(z80.m_encoder.IsUndocumented(), undocumented) << statement;
        program.insert(program.end(), z80.m_encoder.GetBytes().begin(), z80.m_encoder.GetBytes().end());
    }
    return program;
}

void RunProgram(FlatBusZ80& cpu, const std::vector<uint8_t>& program)
{
    std::copy(program.begin(), program.end(), cpu.m_memory.begin() + kProgram);
    cpu.m_pc = kProgram;
    const auto end = static_cast<uint16_t>(kProgram + program.size());
    for (int step = 0; cpu.m_pc != end && step < 32; ++step) cpu.ExecuteInstruction();
    EXPECT_EQ(cpu.m_pc, end);
}

// Everything but the program area and the two bytes below SP, which the analogs
// use to swap registers.
void ExpectSameEffect(FlatBusZ80& form, FlatBusZ80& analog)
{
    const std::pair<const char*, uint16_t Z80::*> pairs[] = {
        {"AF", &Z80::m_af}, {"BC", &Z80::m_bc}, {"DE", &Z80::m_de}, {"HL", &Z80::m_hl},
        {"IX", &Z80::m_ix}, {"IY", &Z80::m_iy}, {"SP", &Z80::m_sp},
    };
    for (const auto& [name, pair] : pairs) EXPECT_EQ(form.*pair, analog.*pair) << name;
    EXPECT_EQ(form.m_portWrites, analog.m_portWrites);
    EXPECT_EQ(form.m_lastOutPort, analog.m_lastOutPort);
    EXPECT_EQ(form.m_lastOutValue, analog.m_lastOutValue);

    std::copy_n(form.m_memory.begin() + kProgram, kProgramArea, analog.m_memory.begin() + kProgram);
    for (uint16_t below : {1, 2}) {
        const auto slot = static_cast<uint16_t>(form.m_sp - below);
        analog.m_memory[slot] = form.m_memory[slot];
    }
    const auto differs = std::mismatch(form.m_memory.begin(), form.m_memory.end(), analog.m_memory.begin());
    EXPECT_EQ(differs.first, form.m_memory.end()) << "memory differs at " << (differs.first - form.m_memory.begin());
}

TEST(Z80InstructionUndocumentedTest, EveryFormHasTheEffectItsMnemonicNames)
{
    for (const UndocumentedCase& c : UndocumentedForms()) {
        SCOPED_TRACE(c.statement);
        const std::vector<uint8_t> form = Encode({c.statement}, true);
        const std::vector<uint8_t> analog = Encode(c.analog, false);
        for (size_t state = 0; state < std::size(kStates); ++state) {
            SCOPED_TRACE("known state " + std::to_string(state));
            auto formCpu = StartCpu(kStates[state]);
            auto analogCpu = StartCpu(kStates[state]);
            RunProgram(*formCpu, form);
            RunProgram(*analogCpu, analog);
            ExpectSameEffect(*formCpu, *analogCpu);
        }
        if (::testing::Test::HasFailure()) break; // one form's report is enough to go on
    }
}

} // namespace
