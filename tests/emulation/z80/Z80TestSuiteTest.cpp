// The z80test programs on a flat 64 KB bus. They use three ROM routines: RST 10h to
// print a character, 0x1601 to open a channel and 0x0D6B to clear the screen. Here the
// harness prints the character and the CPU runs a RET placed at each entry point.
#include "FlatBusZ80.h"
#include "PinnedRun.h"
#include "Z80TestSuiteSupport.h"

#include "support/SharedData.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using lumo::test::CodeBlock;
using lumo::test::SuiteProgram;

constexpr uint16_t kSuitePrintCharacter = 0x0010;
constexpr uint16_t kOpenChannel = 0x1601;
constexpr uint16_t kClearScreen = 0x0D6B;
constexpr uint16_t kInitialSp = 0xFFFD;
constexpr uint8_t kInitialI = 0x3F;
constexpr uint8_t kSuiteRet = 0xC9;
// The IN tests' CRCs were taken on a Spectrum whose ports read 0xBF: every bit high
// except bit 6, the EAR input, which is low with nothing plugged in.
constexpr uint8_t kPortValue = 0xBF;

// Upper bound on emulated time; a CPU that never returns from the program stops here.
constexpr uint64_t kSuiteTstateBudget = 60'000'000'000ULL;

// A Z80 on 64 KB of RAM with just enough of the Spectrum ROM to run the programs.
class SpectrumStubZ80 : public zude80::test::FlatBusZ80 {
public:
    explicit SpectrumStubZ80(const CodeBlock& code)
    {
        std::copy(code.bytes.begin(), code.bytes.end(), m_memory.begin() + code.address);
        m_memory[kSuitePrintCharacter] = kSuiteRet;
        m_memory[kOpenChannel] = kSuiteRet;
        m_memory[kClearScreen] = kSuiteRet;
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
        if (pc == kSuitePrintCharacter) m_printed.Print(static_cast<uint8_t>(m_af >> 8));
    }

    // Runs until the program returns; false when the budget ran out first.
    bool RunToReturn() { return RunUntilExit(kSuiteTstateBudget); }

    const std::string& Output() const { return m_printed.Text(); }

private:
    lumo::test::PrintedText m_printed;
};

// Every program is expected to pass every test.
const SuiteProgram kSuitePrograms[] = {
    {"z80full", "testdata/z80/z80test/z80full.tap", {1'124'314'076, "017e49c58764fe1bf58067903d36c6795415384f"}},
    {"z80doc", "testdata/z80/z80test/z80doc.tap", {1'131'315'792, "c2438640be77df3fe2474e262b0f0d4093851248"}},
    {"z80flags", "testdata/z80/z80test/z80flags.tap", {552'407'495, "03090c13dc5147f3411314aeb14d23d62946bdff"}},
    {"z80docflags", "testdata/z80/z80test/z80docflags.tap", {554'744'220, "e5490f5ea8bf30ae486bf058856e395cdb50b97c"}},
    {"z80ccf", "testdata/z80/z80test/z80ccf.tap", {598'439'093, "ad4fd9bcb6b2d9070595ce885174a045791182b8"}},
    {"z80memptr", "testdata/z80/z80test/z80memptr.tap", {559'739'816, "bd39da6c615f9913124e37f76de2b4e2fd5c6f38"}},
};

class Z80TestSuiteTest : public ::testing::TestWithParam<SuiteProgram> {};

TEST_P(Z80TestSuiteTest, AllTestsPass)
{
    LUMO_REQUIRE_SHARED(path, GetParam().file);
    const std::optional<CodeBlock> code = lumo::test::FindCodeBlock(lumo::test::ReadFile(path));
    ASSERT_TRUE(code) << "no CODE block in " << path;

    SpectrumStubZ80 cpu(*code);
    const bool finished = cpu.RunToReturn();
    const std::string& output = cpu.Output();

    EXPECT_TRUE(finished) << "the program did not return within the budget; output so far:\n" << output;
    for (const std::string& report : lumo::test::FailureReports(output)) ADD_FAILURE() << report;
    EXPECT_NE(output.find(lumo::test::kAllTestsPassed), std::string::npos) << output;
    lumo::test::ExpectPinned(GetParam().pinned, cpu.m_elapsedTstates, output);
}

INSTANTIATE_TEST_SUITE_P(Programs, Z80TestSuiteTest, ::testing::ValuesIn(kSuitePrograms),
                         [](const ::testing::TestParamInfo<SuiteProgram>& info) { return info.param.name; });

} // namespace
