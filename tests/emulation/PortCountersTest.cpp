// The port counters on their own: what each hardware log level counts and logs, and the
// exact log lines, which quote the CPU's instruction address and T-state.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "emulation/PortCounters.h"
#include "emulation/z80/FlatBusZ80.h"
#include "foundation/Settings.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

namespace {

using lumo::test::LogCapture;
using Counts = std::map<uint16_t, uint64_t>;

struct LevelCase {
    const char* name;
    int level;
    bool counted;
    bool readsLogged;
    bool writesLogged;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class PortCountersLevel : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<LevelCase> {};

// Counting starts at level 1, logging reads at 2 and writes at 3. Ports count by their
// full address, reads apart from writes.
TEST_P(PortCountersLevel, LevelDecidesCountingAndLogging)
{
    const LevelCase& c = GetParam();
    GetSettings().HardwareLogLevel = c.level;
    zude80::test::FlatBusZ80 cpu;
    PortCounters counters;
    LogCapture log;

    counters.CountRead(cpu, 0xFEFE, 0xBF);
    counters.CountRead(cpu, 0x7FFE, 0x1F);
    counters.CountRead(cpu, 0xFEFE, 0xBF);
    counters.CountWrite(cpu, 0x00FE, 0x07);
    counters.CountWrite(cpu, 0xFEFE, 0x10);

    EXPECT_EQ(counters.Reads(), c.counted ? (Counts{{0x7FFE, 1}, {0xFEFE, 2}}) : Counts{});
    EXPECT_EQ(counters.Writes(), c.counted ? (Counts{{0x00FE, 1}, {0xFEFE, 1}}) : Counts{});
    size_t expectedLines = 0;
    if (c.readsLogged) expectedLines += 3;
    if (c.writesLogged) expectedLines += 2;
    EXPECT_EQ(log.Lines().size(), expectedLines);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PortCountersLevel,
    ::testing::Values(LevelCase{"Negative", -1, false, false, false}, LevelCase{"Off", 0, false, false, false},
                      LevelCase{"Counting", 1, true, false, false}, LevelCase{"Reads", 2, true, true, false},
                      LevelCase{"ReadsAndWrites", 3, true, true, true}, LevelCase{"AboveThree", 4, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
    const char* name;
    uint16_t port;
    uint8_t value;
    uint16_t instructionPc;
    uint32_t tstates;
    const char* readLine;
    const char* writeLine;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class PortCountersLine : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<LineCase> {};

// A read quotes its value in two hex digits and a write in four; the address is that of
// the instruction being executed, not the PC that has moved past it.
TEST_P(PortCountersLine, LogLinesQuoteTheAccessAndTheInstruction)
{
    const LineCase& c = GetParam();
    GetSettings().HardwareLogLevel = 3;
    zude80::test::FlatBusZ80 cpu;
    cpu.m_instructionPc = c.instructionPc;
    cpu.m_pc = static_cast<uint16_t>(c.instructionPc + 2);
    cpu.m_tstates = c.tstates;
    PortCounters counters;
    LogCapture log;

    counters.CountRead(cpu, c.port, c.value);
    counters.CountWrite(cpu, c.port, c.value);

    EXPECT_EQ(log.Texts(), (std::vector<std::string>{c.readLine, c.writeLine}));
    for (const lumo::test::LogLine& line : log.Lines()) EXPECT_EQ(line.level, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PortCountersLine,
    ::testing::Values(LineCase{"Keyboard", 0xFEFE, 0xBF, 0x028E, 1234,
                               "[MACH] Z80 is reading port $FEFE. Result: $BF. PC: $028E, T-States: 1234",
                               "[MACH] Z80 is writing value $00BF to port $FEFE. PC: $028E, T-States: 1234"},
                      LineCase{"SmallNumbers", 0x001F, 0x00, 0x0000, 0,
                               "[MACH] Z80 is reading port $001F. Result: $00. PC: $0000, T-States: 0",
                               "[MACH] Z80 is writing value $0000 to port $001F. PC: $0000, T-States: 0"},
                      LineCase{"LateInALongFrame", 0x7FFD, 0x17, 0xFFFE, 4294967295u,
                               "[MACH] Z80 is reading port $7FFD. Result: $17. PC: $FFFE, T-States: 4294967295",
                               "[MACH] Z80 is writing value $0017 to port $7FFD. PC: $FFFE, T-States: 4294967295"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
