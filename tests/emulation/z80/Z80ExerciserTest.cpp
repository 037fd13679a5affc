// The CP/M instruction exercisers zexdoc and zexall run every instruction group over
// thousands of operand combinations and compare a CRC of the resulting registers,
// memory and flags (zexall includes the undocumented flag bits 5 and 3) with the
// one a real Z80 produces. They run here on a flat 64 KB bus with a minimal BDOS.
#include "FlatBusZ80.h"
#include "PinnedRun.h"

#include "support/SharedData.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kLoadAddress = 0x0100; // the CP/M transient program area
constexpr uint16_t kBdosEntry = 0x0005;
constexpr uint16_t kWarmBoot = 0x0000;
constexpr uint16_t kTopOfMemory = 0xFC00; // what the BDOS entry's jump address claims
constexpr uint8_t kRet = 0xC9;

// Upper bound on emulated time: a complete zexall run needs about 46 billion T-states;
// a CPU that never reaches the warm boot ends here instead of hanging the test.
constexpr uint64_t kTstateBudget = 120'000'000'000ULL;

// A Z80 on 64 KB of RAM with a CP/M BDOS that only prints. The program reaches the
// BDOS with CALL 5; the harness looks at C before the CPU runs the RET placed there.
class CpmZ80 : public zude80::test::FlatBusZ80 {
public:
    explicit CpmZ80(const std::vector<uint8_t>& program)
    {
        std::copy(program.begin(), program.end(), m_memory.begin() + kLoadAddress);
        m_memory[kBdosEntry] = kRet;
        // The exercisers take their stack top from the BDOS entry's jump target at 0x0006.
        m_memory[kBdosEntry + 1] = kTopOfMemory & 0xFF;
        m_memory[kBdosEntry + 2] = kTopOfMemory >> 8;
        m_pc = kLoadAddress;
        m_sp = kTopOfMemory;
    }

    void BeforeFetch(uint16_t pc) override
    {
        if (m_indexPrefix != kPrefixNone) return;
        if (pc == kWarmBoot) m_exitRequested = 1;
        if (pc == kBdosEntry) CallBdos();
    }

    // Runs until the program jumps to the warm boot address; false when the budget ran out.
    bool RunToWarmBoot() { return RunUntilExit(kTstateBudget); }

    const std::string& Output() const { return m_output; }

private:
    void CallBdos()
    {
        const uint8_t function = m_bc & 0xFF;
        if (function == 2) {
            Print(static_cast<char>(m_de & 0xFF));
        } else if (function == 9) {
            for (uint16_t address = m_de; m_memory[address] != '$'; ++address) {
                Print(static_cast<char>(m_memory[address]));
                if (address == 0xFFFF) break;
            }
        }
    }

    // CP/M ends lines with CR LF; keep the LF only.
    void Print(char c)
    {
        if (c != '\r') m_output += c;
    }

    std::string m_output;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> LinesContaining(const std::string& text, const std::string& word)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.find(word) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

struct Exerciser {
    const char* name;
    const char* file;
    lumo::test::PinnedRun pinned;
    bool fastBus; // memory through the processor's fast bus rather than the bus operations
};

// Every group of both exercisers is expected to report OK: the CPU implements the
// undocumented flag bits that zexall checks, and no group depends on behaviour
// that the CPU defines differently from the hardware. The two programs run the same
// instructions and differ only in which flag bits their CRCs take in, so they take the
// same time and print the same text. zexdoc runs over the fast bus and zexall through
// the bus operations, so both ways of reaching memory are held to the same totals.
const Exerciser kExercisers[] = {
    {"zexdoc", "testdata/z80/zexdoc.com", {46'734'977'142, "33eb3b712f49b9d1483d5f9765000bd3505d1b4d"}, true},
    {"zexall", "testdata/z80/zexall.com", {46'734'977'142, "33eb3b712f49b9d1483d5f9765000bd3505d1b4d"}, false},
};

// Names the case in test listings and failure messages.
void PrintTo(const Exerciser& value, std::ostream* stream) { *stream << value.name; }

class Z80ExerciserTest : public ::testing::TestWithParam<Exerciser> {};

TEST_P(Z80ExerciserTest, EveryGroupReportsOk)
{
    LUMO_REQUIRE_SHARED(path, GetParam().file);
    const std::vector<uint8_t> program = ReadFile(path);
    ASSERT_FALSE(program.empty());
    ASSERT_LE(program.size(), 0x10000u - kLoadAddress - 0x100);

    CpmZ80 cpu(program);
    if (GetParam().fastBus) cpu.UseFastBus();
    const bool finished = cpu.RunToWarmBoot();
    const std::string& output = cpu.Output();

    EXPECT_TRUE(finished) << "no jump to the warm boot address within the budget; output so far:\n" << output;
    for (const std::string& line : LinesContaining(output, "ERROR")) ADD_FAILURE() << line;
    EXPECT_NE(output.find("Tests complete"), std::string::npos) << output;
    EXPECT_FALSE(LinesContaining(output, "OK").empty()) << output;
    lumo::test::ExpectPinned(GetParam().pinned, cpu.m_elapsedTstates, output);
}

INSTANTIATE_TEST_SUITE_P(Exercisers, Z80ExerciserTest, ::testing::ValuesIn(kExercisers),
                         [](const ::testing::TestParamInfo<Exerciser>& info) { return info.param.name; });

} // namespace
