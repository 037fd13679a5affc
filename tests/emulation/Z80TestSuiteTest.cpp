// The z80test programs (Spectrum tapes) check flags, MEMPTR and the undocumented
// behaviour of every instruction group against CRCs taken from real Zilog Z80s. They
// use three ROM routines: RST 10h to print a character, 0x1601 to open a channel and
// 0x0D6B to clear the screen. Here the program runs on a flat 64 KB bus where the
// harness prints the character and the CPU runs a RET placed at each entry point.
#include "FlatBusZ80.h"

#include "support/SharedData.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kPrintCharacter = 0x0010;
constexpr uint16_t kOpenChannel = 0x1601;
constexpr uint16_t kClearScreen = 0x0D6B;
constexpr uint16_t kInitialSp = 0xFFFD;
constexpr uint8_t kInitialI = 0x3F;
constexpr uint8_t kRet = 0xC9;
// The IN tests' CRCs were taken on a Spectrum whose ports read 0xBF: every bit high
// except bit 6, the EAR input, which is low with nothing plugged in.
constexpr uint8_t kPortValue = 0xBF;

// Upper bound on emulated time; a CPU that never returns from the program stops here.
constexpr uint64_t kTstateBudget = 60'000'000'000ULL;
constexpr uint32_t kRunLength = 1'000'000'000;

// The code block of a tape: the data that follows a CODE header, and its load address.
struct CodeBlock {
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
};

// A TAP file is a row of blocks, each a little-endian length and that many bytes: a
// flag byte (0 header, 0xFF data), the payload and a checksum. A CODE header has type 3
// and its load address at offset 14.
std::optional<CodeBlock> FindCodeBlock(const std::vector<uint8_t>& tap)
{
    bool afterCodeHeader = false;
    CodeBlock code;
    size_t offset = 0;
    while (offset + 2 <= tap.size()) {
        const size_t length = tap[offset] | (tap[offset + 1] << 8);
        offset += 2;
        if (length > tap.size() - offset) return std::nullopt;
        const uint8_t* block = tap.data() + offset;
        offset += length;
        if (length == 19 && block[0] == 0x00) {
            afterCodeHeader = block[1] == 3;
            code.address = static_cast<uint16_t>(block[14] | (block[15] << 8));
        } else if (length >= 2 && block[0] == 0xFF && afterCodeHeader) {
            code.bytes.assign(block + 1, block + length - 1);
            if (code.address + code.bytes.size() > 0x10000) return std::nullopt;
            return code;
        }
    }
    return std::nullopt;
}

// A Z80 on 64 KB of RAM with just enough of the Spectrum ROM to run the programs.
class SpectrumStubZ80 : public zude80::test::FlatBusZ80 {
public:
    explicit SpectrumStubZ80(const CodeBlock& code)
    {
        std::copy(code.bytes.begin(), code.bytes.end(), m_memory.begin() + code.address);
        m_memory[kPrintCharacter] = kRet;
        m_memory[kOpenChannel] = kRet;
        m_memory[kClearScreen] = kRet;
        m_pc = code.address;
        m_sp = kInitialSp;
        m_i = kInitialI;
        m_portInValue = kPortValue;
    }

    void BeforeFetch(uint16_t pc) override
    {
        if (m_indexPrefix != kPrefixNone) return;
        // The stack holds zero under the entry, so the program's final RET lands at 0.
        if (pc == 0x0000) m_exitRequested = 1;
        if (pc == kPrintCharacter) Print(static_cast<uint8_t>(m_af >> 8));
    }

    // Runs until the program returns; false when the budget ran out first.
    bool RunToReturn()
    {
        for (uint64_t elapsed = 0; elapsed < kTstateBudget;) {
            m_tstates = 0;
            if (Run(kRunLength) == zude80::Z80ExecutionState::ExitRequested) return true;
            elapsed += m_tstates;
        }
        return false;
    }

    const std::string& Output() const { return m_output; }

private:
    // Takes the character codes as the ROM's print routine would: ENTER ends a line,
    // the colour and position controls (0x10 to 0x17) swallow their parameter codes
    // (TAB, which the programs use to align their verdicts, becomes a blank), and
    // codes outside ASCII print as '?'.
    void Print(uint8_t code)
    {
        if (m_parametersToSkip > 0) {
            --m_parametersToSkip;
        } else if (code == 0x0D) {
            m_output += '\n';
        } else if (code >= 0x10 && code <= 0x15) {
            m_parametersToSkip = 1;
        } else if (code == 0x16 || code == 0x17) {
            m_parametersToSkip = 2;
            if (code == 0x17) m_output += ' ';
        } else if (code >= 0x20 && code < 0x80) {
            m_output += static_cast<char>(code);
        } else if (code >= 0x80) {
            m_output += '?';
        }
    }

    std::string m_output;
    int m_parametersToSkip = 0;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The report of each failed test: its "FAILED" line with the line after it, which
// holds the CRC found and the one expected.
std::vector<std::string> FailureReports(const std::string& output)
{
    std::vector<std::string> reports;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        if (line.find("FAILED") == std::string::npos) continue;
        std::string crcs;
        std::getline(stream, crcs);
        reports.push_back(line + "  " + crcs);
    }
    return reports;
}

struct SuiteProgram {
    const char* name;
    const char* file;
};

// Every program is expected to pass every test.
const SuiteProgram kPrograms[] = {
    {"z80full", "testdata/z80/z80test/z80full.tap"},
    {"z80doc", "testdata/z80/z80test/z80doc.tap"},
    {"z80flags", "testdata/z80/z80test/z80flags.tap"},
    {"z80docflags", "testdata/z80/z80test/z80docflags.tap"},
    {"z80ccf", "testdata/z80/z80test/z80ccf.tap"},
    {"z80memptr", "testdata/z80/z80test/z80memptr.tap"},
};

// Names the case in test listings and failure messages.
void PrintTo(const SuiteProgram& value, std::ostream* stream) { *stream << value.name; }

class Z80TestSuiteTest : public ::testing::TestWithParam<SuiteProgram> {};

TEST_P(Z80TestSuiteTest, AllTestsPass)
{
    LUMO_REQUIRE_SHARED(path, GetParam().file);
    const std::optional<CodeBlock> code = FindCodeBlock(ReadFile(path));
    ASSERT_TRUE(code) << "no CODE block in " << path;

    SpectrumStubZ80 cpu(*code);
    const bool finished = cpu.RunToReturn();
    const std::string& output = cpu.Output();

    EXPECT_TRUE(finished) << "the program did not return within the budget; output so far:\n" << output;
    for (const std::string& report : FailureReports(output)) ADD_FAILURE() << report;
    EXPECT_NE(output.find("Result: all tests passed."), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Programs, Z80TestSuiteTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<SuiteProgram>& info) { return info.param.name; });

} // namespace
