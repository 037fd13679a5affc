// Breakpoints on the minimal test machine, whose bus tests them as the real adapters
// do: where and when they stop the CPU, how hits are counted, conditions and snippets
// through the host's services, one-shot and internal breakpoints, and the hit messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chips/ListenerEvent.h"
#include "emulation/Breakpoint.h"
#include "support/LogCapture.h"
#include "TestMachine.h"

namespace {

using lumo::test::FakeHost;
using FakeServices = lumo::test::FakeBreakpointServices;
using lumo::test::TestMachine;
using zude80::Z80ExecutionState;

constexpr int kBreakpointsChanged = kEventBreakpointsChanged;

// Builds an enabled breakpoint in the form the test machine can match. The default mask 0xFFFF
// compares all sixteen address bits, and a mask of 0 accepts any address. Types outside the memory
// types keep the default page fields.
Breakpoint MakeBreakpoint(uint32_t type, uint16_t address, uint16_t mask = 0xFFFF)
{
    Breakpoint breakpoint;
    breakpoint.type = type;
    breakpoint.address.address = address;
    breakpoint.addressMask = mask;
    // The test machine's RAM is page 0, its ROM id 0.
    if ((type & BreakpointType::kMemoryTypes) != 0) {
        // Exactly one of the two page fields names a page and the other is set to no page, because
        // a memory breakpoint must agree with what is mapped at the address. 0x8001 gives the RAM
        // page with no ROM, while 0x0001 gives the ROM id with no RAM page.
        const bool rom = address < 0x4000;
        breakpoint.address.romId = rom ? TestMachine::kRomId : PagedAddress::kNoPage;
        breakpoint.address.ramPage = rom ? PagedAddress::kNoPage : TestMachine::kRamPage;
    }
    return breakpoint;
}

class BreakpointTest : public ::testing::Test {
protected:
    // The services are attached to the host after power-on, and a test may take them away again
    // before it runs code, as the conditions test does.
    void SetUp() override
    {
        m_machine.PowerOn();
        m_host.m_breakpointServices = &m_services;
    }

    // Loads code at 0x8000 and points the CPU at it.
    void LoadCode(std::initializer_list<uint8_t> code)
    {
        m_machine.Load(0x8000, code);
        Cpu().m_pc = 0x8000;
    }

    // Runs until a breakpoint stops the CPU or `tstates` pass; true when one stopped it.
    bool RunUntilStop(uint32_t tstates = 1000)
    {
        // The request and the token of an earlier stop are cleared first, so whatever a test reads
        // afterwards belongs to this run. A test can therefore call this repeatedly to resume from
        // one stop to the next.
        Cpu().m_exitRequested = 0;
        Cpu().m_exitToken = 0;
        m_machine.ExecuteFor(tstates);
        return Cpu().m_exitReason == Z80ExecutionState::ExitRequested;
    }

    // Counts by event number alone and ignores the value sent with it. Tests that care about one
    // step clear the host's notifications first, since the additions that set up the list are
    // counted too.
    int CountNotifications(int event) const
    {
        int count = 0;
        for (const auto& [e, value] : m_host.m_notifications) count += e == event ? 1 : 0;
        return count;
    }

    zude80::Z80& Cpu() { return m_machine.Cpu(); }

    // The host must stay declared before the machine: members are constructed in this order and
    // destroyed in reverse, so the machine's pointer to the host is valid for the machine's whole
    // life.
    FakeHost m_host;
    FakeServices m_services;
    TestMachine m_machine{&m_host};
};

// ---- Hit messages ------------------------------------------------------------------

struct DescribeCase {
    const char* name;
    int32_t id;
    // An empty text drops both the bracketed name and the word "hit" from the message.
    const char* text;
    const char* condition;
    // Zero stands for no snippet and leaves that part out of the message.
    uint64_t snippet;
    bool oneShot;
    const char* expected;
};

class DescribeBreakpointTest : public ::testing::TestWithParam<DescribeCase> {};

// The message is put together in a fixed order: number, text with "hit", one-shot mark, condition,
// snippet. The full stop comes before a condition or a snippet, so a message with neither ends
// without one, as in "Breakpoint #7 (one-shot)".
TEST_P(DescribeBreakpointTest, BuildsTheHitMessage)
{
    const DescribeCase& c = GetParam();
    Breakpoint breakpoint;
    breakpoint.id = c.id;
    breakpoint.text = c.text;
    breakpoint.condition = c.condition;
    breakpoint.snippet = c.snippet;
    breakpoint.oneShot = c.oneShot;
    EXPECT_EQ(DescribeBreakpoint(breakpoint), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeBreakpointTest,
    ::testing::Values(DescribeCase{"TextAndCondition", 3, "Loader", "a==0", 0, false, "Breakpoint #3 [Loader] hit. a==0"},
                      DescribeCase{"OneShotAlone", 7, "", "", 0, true, "Breakpoint #7 (one-shot)"},
                      DescribeCase{"NoTextHasNoHit", 12, "", "hl>0x4000", 4, false, "Breakpoint #12. hl>0x4000. Snippet #4"},
                      DescribeCase{"Everything", 5, "x", "b", 2, true, "Breakpoint #5 [x] hit (one-shot). b. Snippet #2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where execute breakpoints stop ------------------------------------------------

TEST_F(BreakpointTest, ExecuteBreakpointStopsBeforeTheInstructionAndNotAgainOnResume)
{
    // 8000 nop; 8001 nop; 8002 jr 8000
    LoadCode({0x00, 0x00, 0x18, 0xFC});
    const int32_t id = m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kOpRead, 0x8001));

    // The breakpoint is tested before the fetch, so the program counter still points at the
    // instruction that has not run yet.
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(Cpu().m_pc, 0x8001);
    EXPECT_EQ(Cpu().m_exitToken, static_cast<uint64_t>(id));
    EXPECT_EQ(m_machine.GetLastStopId(), id);
    EXPECT_EQ(m_machine.GetLastAccessAddress(), 0x8001);
    EXPECT_EQ(m_machine.GetLastAccessValue(), 0);

    // Resuming runs the instruction it stopped before; the next pass stops again.
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(Cpu().m_pc, 0x8001);
    // The count shows that resuming is not a new hit: 1 at the first stop, nothing when the same
    // instruction is tested again on resume, then 2 when the jump has brought the CPU round to
    // 0x8001 again.
    EXPECT_EQ(m_machine.GetBreakpoints().front().hitCount, 2u);
}

// In both page fields 0xFF means that no page is named. It is not a wildcard: where a page is
// mapped, a breakpoint naming none does not match.
struct PageCase {
    const char* name;
    uint16_t address;
    uint8_t romId;
    uint8_t ramPage;
    bool stops;
};

class ExecutePages : public BreakpointTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ExecutePages, MemoryBreakpointsNameTheMappedPage)
{
    const PageCase& c = GetParam();
    m_machine.Load(c.address, {0x00, 0x00});
    Cpu().m_pc = c.address;
    // The breakpoint sits on the second nop, so the CPU gets there by running an instruction. The
    // pages that MakeBreakpoint picked from the address are replaced below by those of the case.
    Breakpoint breakpoint = MakeBreakpoint(BreakpointType::kOpRead, static_cast<uint16_t>(c.address + 1));
    breakpoint.address.romId = c.romId;
    breakpoint.address.ramPage = c.ramPage;
    m_machine.AddBreakpoint(breakpoint);

    // Each nop takes 4 T-states, so a budget of 8 covers the two loaded instructions and no more.
    // A case that should not stop then ends by using up its time, without running into memory the
    // test did not fill.
    EXPECT_EQ(RunUntilStop(8), c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutePages,
    ::testing::Values(PageCase{"RamPageMatches", 0x8000, 0xFF, TestMachine::kRamPage, true},
                      PageCase{"RamPageNotGiven", 0x8000, 0xFF, 0xFF, false},
                      PageCase{"OtherRamPage", 0x8000, 0xFF, 5, false},
                      PageCase{"RomIdMatches", 0x0000, TestMachine::kRomId, 0xFF, true},
                      PageCase{"RomIdNotGiven", 0x0000, 0xFF, 0xFF, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A condition breakpoint is tested before each instruction. A becomes 1, 2 and 3 on successive
// passes, and the first test after the third inc is the one before the jr, which is why the CPU
// stops at 0x8001 and not at 0x8000.
TEST_F(BreakpointTest, ConditionBreakpointStopsWhereItsConditionHolds)
{
    // 8000 inc a; jr 8000 - the condition holds once A reaches 3.
    LoadCode({0x3C, 0x18, 0xFD});
    Cpu().m_af = 0x0000;
    // The fake does not parse the expression. This function stands in for it and reads A, the high
    // byte of AF, from the running CPU at each test, so the answer changes as the code runs.
    m_services.m_evaluate = [this](const std::string&, int64_t& value) {
        value = (Cpu().m_af >> 8) == 3 ? 1 : 0;
        return true;
    };
    Breakpoint breakpoint = MakeBreakpoint(BreakpointType::kCondition, 0, 0);
    breakpoint.condition = "a==3";
    m_machine.AddBreakpoint(breakpoint);

    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(Cpu().m_af >> 8, 3);
    EXPECT_EQ(Cpu().m_pc, 0x8001);
    EXPECT_EQ(m_services.m_conditions.front(), "a==3");
}

// This type is matched without regard to address or page, so the zeros passed here do not matter.
// The halted flag is already set at the stop, which shows that the halt itself has been carried
// out.
TEST_F(BreakpointTest, HaltWithInterruptsDisabledStops)
{
    LoadCode({0xF3, 0x76}); // di; halt
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kDiHalt, 0, 0));
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(Cpu().m_halted, 1);
}

// ---- Memory and port accesses -----------------------------------------------------

TEST_F(BreakpointTest, MemoryWriteStopsAfterTheInstructionWithTheAccessRecorded)
{
    // 8000 ld a,$C9; 8002 ld ($9000),a; 8005 nop
    LoadCode({0x3E, 0xC9, 0x32, 0x00, 0x90, 0x00});
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kMemWrite, 0x9000));

    ASSERT_TRUE(RunUntilStop());
    // The exit request raised by the write is honoured once the instruction is complete, so the
    // program counter is past the three-byte store at 0x8002. The last check confirms that the
    // byte did reach memory.
    EXPECT_EQ(Cpu().m_pc, 0x8005);
    EXPECT_EQ(m_machine.GetLastAccessAddress(), 0x9000);
    EXPECT_EQ(m_machine.GetLastAccessValue(), 0xC9);
    EXPECT_EQ(m_machine.ReadByte(0x9000), 0xC9);
}

// The nop at 0x8000 is fetched from the watched address first. If opcode fetches counted as reads,
// the CPU would stop at 0x8001, before the load that reads the same address as data.
TEST_F(BreakpointTest, MemoryReadIgnoresOpcodeFetches)
{
    // 8000 nop; 8001 ld a,($8000); 8004 nop: only the data read hits.
    LoadCode({0x00, 0x3A, 0x00, 0x80, 0x00});
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kMemRead, 0x8000));
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(Cpu().m_pc, 0x8004);
    EXPECT_EQ(m_machine.GetBreakpoints().front().hitCount, 1u);
}

struct PortCase {
    const char* name;
    // The bits of the port address that are compared; clear bits are ignored on both sides.
    uint16_t mask;
    uint8_t portLow;
    bool stops;
};

class PortReads : public BreakpointTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortReads, MaskSelectsThePortBits)
{
    const PortCase& c = GetParam();
    // The instruction in a,(n) puts A on the upper half of the port address, so n = 0xFE reads
    // port 0x12FE. Against 0x00FE that matches under mask 0x00FF but not under 0xFFFF. The closing
    // jump to itself holds the CPU in place when nothing stops it.
    LoadCode({0x3E, 0x12, 0xDB, c.portLow, 0x18, 0xFE}); // ld a,$12; in a,(n); jr $
    m_machine.m_portValue = 0xBF;
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kPortRead, 0x00FE, c.mask));

    ASSERT_EQ(RunUntilStop(), c.stops);
    if (c.stops) {
        EXPECT_EQ(m_machine.GetLastAccessAddress(), 0x1200 | c.portLow);
        // The recorded value is the one the port returned, so the check for a port read has to
        // come after the read.
        EXPECT_EQ(m_machine.GetLastAccessValue(), 0xBF);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PortReads,
                         ::testing::Values(PortCase{"LowByteMatches", 0x00FF, 0xFE, true},
                                           PortCase{"LowByteDiffers", 0x00FF, 0xFD, false},
                                           PortCase{"FullAddressDiffers", 0xFFFF, 0xFE, false},
                                           PortCase{"MaskZeroMatchesAll", 0x0000, 0x1F, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both breakpoints accept any port, which leaves the access type as the sole difference. The loop
// writes to the port on each pass, so the second run reaches another write soon after the new
// breakpoint is added.
TEST_F(BreakpointTest, PortWriteOfAnotherTypeDoesNotHit)
{
    LoadCode({0xD3, 0xFE, 0x18, 0xFC}); // out ($FE),a; jr back
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kPortRead, 0, 0));
    EXPECT_FALSE(RunUntilStop());
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kPortWrite, 0, 0));
    EXPECT_TRUE(RunUntilStop());
}

// ---- Hit counts -------------------------------------------------------------------

struct HitCountCase {
    const char* name;
    uint32_t type;
    // Read by the rules that compare or divide the count. The cases for always, count-only and the
    // unknown rule pass a value that has no effect on the result.
    uint32_t param;
    std::vector<uint32_t> stoppingHits; // among hits 1 to 6
};

class HitCounts : public BreakpointTest, public ::testing::WithParamInterface<HitCountCase> {};

// Calls the execute check directly instead of running code, so each turn of the loop is exactly
// one hit. The total of 6 at the end shows that hits are counted whether or not the rule lets them
// stop.
TEST_P(HitCounts, RuleDecidesWhichHitsStop)
{
    const HitCountCase& c = GetParam();
    Breakpoint breakpoint = MakeBreakpoint(BreakpointType::kOpRead, 0x8000);
    breakpoint.hitCountType = c.type;
    breakpoint.hitCountParam = c.param;
    m_machine.AddBreakpoint(breakpoint);

    std::vector<uint32_t> stopped;
    for (uint32_t hit = 1; hit <= 6; ++hit) {
        Cpu().m_exitRequested = 0;
        // Each hit needs its own instruction number, because a breakpoint that has stopped an
        // instruction ignores further tests of that same instruction. Without this step the always
        // rule would stop and count just once.
        ++Cpu().m_instructionCount;
        m_machine.CheckExecuteBreakpoints(0x8000);
        if (Cpu().m_exitRequested != 0) stopped.push_back(hit);
    }
    EXPECT_EQ(stopped, c.stoppingHits);
    EXPECT_EQ(m_machine.GetBreakpoints().front().hitCount, 6u);
}

// With a multiple of 2, hits 2, 4 and 6 stop. A multiple of 0 has to be handled apart from the
// division and stops on each hit, and a rule number that is not known behaves like the always
// rule.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitCounts,
    ::testing::Values(HitCountCase{"Always", HitCountType::kAlways, 9, {1, 2, 3, 4, 5, 6}},
                      HitCountCase{"Equals", HitCountType::kEquals, 3, {3}},
                      HitCountCase{"AtLeast", HitCountType::kAtLeast, 3, {3, 4, 5, 6}},
                      HitCountCase{"MultipleOf", HitCountType::kMultipleOf, 2, {2, 4, 6}},
                      HitCountCase{"MultipleOfZero", HitCountType::kMultipleOf, 0, {1, 2, 3, 4, 5, 6}},
                      HitCountCase{"CountOnly", HitCountType::kCountOnly, 1, {}},
                      HitCountCase{"UnknownRuleIsAlways", 7, 3, {1, 2, 3, 4, 5, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BreakpointTest, CountOnlyHitDoesNotHideLaterBreakpointsOnTheSameAccess)
{
    LoadCode({0x3E, 0x01, 0x32, 0x00, 0x90, 0x00}); // ld a,1; ld ($9000),a; nop
    Breakpoint counter = MakeBreakpoint(BreakpointType::kMemWrite, 0x9000);
    counter.hitCountType = HitCountType::kCountOnly;
    counter.snippet = 1;
    m_machine.AddBreakpoint(counter);
    // Must be added after the counter: breakpoints are tested in the order of addition, and the
    // point is that the scan carries on past the first one.
    const int32_t stopper = m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kMemWrite, 0x9000));

    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(Cpu().m_exitToken, static_cast<uint64_t>(stopper));
    EXPECT_EQ(m_machine.GetBreakpoints()[0].hitCount, 1u);
    EXPECT_EQ(m_machine.GetBreakpoints()[1].hitCount, 1u);
    // The count-only hit still ran its snippet.
    EXPECT_EQ(m_services.m_snippetsRun.size(), 1u);
}

// Two identical breakpoints match the same instruction, but the scan ends at the first that stops.
// The second is not reached, so its count stays 0 and the token names the first.
TEST_F(BreakpointTest, FirstStoppingBreakpointEndsTheScan)
{
    LoadCode({0x00});
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kOpRead, 0x8000));
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kOpRead, 0x8000));
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(m_machine.GetBreakpoints()[0].hitCount, 1u);
    EXPECT_EQ(m_machine.GetBreakpoints()[1].hitCount, 0u);
}

// ---- Conditions -------------------------------------------------------------------

struct ConditionCase {
    const char* name;
    bool haveServices;
    // What the evaluator returns: false reports that the expression could not be evaluated.
    bool evaluates;
    int64_t value;
    bool stops;
};

class Conditions : public BreakpointTest, public ::testing::WithParamInterface<ConditionCase> {};

// A condition is decided before the hit is counted, so a rejected access leaves the count at 0.
// With no services there is nobody to evaluate the expression, and it then counts as not met.
TEST_P(Conditions, OnlyANonZeroResultHitsAndCounts)
{
    const ConditionCase& c = GetParam();
    if (!c.haveServices) m_host.m_breakpointServices = nullptr;
    m_services.m_evaluate = [&c](const std::string&, int64_t& value) {
        value = c.value;
        return c.evaluates;
    };
    LoadCode({0x00});
    Breakpoint breakpoint = MakeBreakpoint(BreakpointType::kOpRead, 0x8000);
    // The text only has to be non-empty for the evaluator to be asked. The fake's answer comes
    // from the case, not from this expression.
    breakpoint.condition = "1/0";
    m_machine.AddBreakpoint(breakpoint);

    EXPECT_EQ(RunUntilStop(4), c.stops);
    EXPECT_EQ(m_machine.GetBreakpoints().front().hitCount, c.stops ? 1u : 0u);
}

// The failing case supplies the value 1 on purpose: it would pass as a result, so it is the
// evaluator's return of false that must prevent the stop.
INSTANTIATE_TEST_SUITE_P(Cases, Conditions,
                         ::testing::Values(ConditionCase{"NonZero", true, true, 5, true},
                                           ConditionCase{"Zero", true, true, 0, false},
                                           ConditionCase{"EvaluationFails", true, false, 1, false},
                                           ConditionCase{"NoEvaluator", false, true, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The list -----------------------------------------------------------------------

TEST_F(BreakpointTest, ListChangesRecomputeTheMaskAndNotify)
{
    EXPECT_EQ(m_machine.GetEnabledBreakpointTypes(), 0u);
    const int32_t first = m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kMemRead, 0x9000));
    const int32_t second = m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kPortWrite, 0xFE));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(m_machine.GetEnabledBreakpointTypes(), BreakpointType::kMemRead | BreakpointType::kPortWrite);

    // Amending works on a copy: take the record, change it and hand it back, and the id in it
    // selects the breakpoint to update.
    Breakpoint disabled = m_machine.GetBreakpoints()[0];
    disabled.enabled = false;
    EXPECT_TRUE(m_machine.AmendBreakpoint(disabled));
    EXPECT_EQ(m_machine.GetEnabledBreakpointTypes(), BreakpointType::kPortWrite);

    EXPECT_TRUE(m_machine.DeleteBreakpoint(second));
    EXPECT_EQ(m_machine.GetEnabledBreakpointTypes(), 0u);
    // Two additions, one amendment and one deletion make four notifications.
    EXPECT_EQ(CountNotifications(kBreakpointsChanged), 4);

    // Unknown ids change nothing and tell nobody.
    Breakpoint unknown;
    unknown.id = 99;
    EXPECT_FALSE(m_machine.AmendBreakpoint(unknown));
    EXPECT_FALSE(m_machine.DeleteBreakpoint(99));
    EXPECT_EQ(CountNotifications(kBreakpointsChanged), 4);

    // Ids are never reused.
    EXPECT_EQ(m_machine.AddBreakpoint(Breakpoint{}), 3);
}

// Amending takes over what a user can edit, such as type, mask, hit count and text. The internal
// mark, the snippet's enabled state and the record of the last stop stay as the list had them,
// whatever the caller passes in.
TEST_F(BreakpointTest, AmendKeepsIdentityAndSnippetState)
{
    Breakpoint internal = MakeBreakpoint(BreakpointType::kOpRead, 0x8000);
    internal.internal = true;
    const int32_t id = m_machine.AddBreakpoint(internal);

    Breakpoint amend = MakeBreakpoint(BreakpointType::kMemWrite, 0x9000, 0xFF00);
    amend.id = id;
    amend.internal = false;
    amend.snippetEnabled = false;
    amend.lastStopInstruction = 5;
    amend.hitCount = 7;
    amend.text = "changed";
    ASSERT_TRUE(m_machine.AmendBreakpoint(amend));

    const Breakpoint& result = m_machine.GetBreakpoints().front();
    EXPECT_EQ(result.id, id);
    EXPECT_EQ(result.type, BreakpointType::kMemWrite);
    EXPECT_EQ(result.addressMask, 0xFF00);
    EXPECT_EQ(result.hitCount, 7u);
    EXPECT_EQ(result.text, "changed");
    EXPECT_TRUE(result.internal);
    EXPECT_TRUE(result.snippetEnabled);
    EXPECT_EQ(result.lastStopInstruction, Breakpoint::kNeverStopped);
}

// Internal breakpoints survive a clear-out and keep their ids. Here the user's breakpoint has id 1
// and the internal one id 2, so 2 is what remains.
TEST_F(BreakpointTest, DeletingAllKeepsInternalBreakpoints)
{
    Breakpoint internal = MakeBreakpoint(BreakpointType::kOpRead, 0x8000);
    internal.internal = true;
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kOpRead, 0x8001));
    const int32_t kept = m_machine.AddBreakpoint(internal);

    m_machine.DeleteAllBreakpoints();
    ASSERT_EQ(m_machine.GetBreakpoints().size(), 1u);
    EXPECT_EQ(m_machine.GetBreakpoints().front().id, kept);
    // The list was not empty, so listeners hear of it even when nothing more goes.
    m_host.m_notifications.clear();
    m_machine.DeleteAllBreakpoints();
    EXPECT_EQ(CountNotifications(kBreakpointsChanged), 1);
}

// The call without an argument removes breakpoints whose whole type equals kRCountdown. The second
// one has that bit joined with another type and stays. Unlike deleting all, a call that removes
// nothing sends no notification.
TEST_F(BreakpointTest, DeletingMarkersRemovesOnlyRCountdownBreakpoints)
{
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kRCountdown, 0, 0));
    m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kRCountdown | BreakpointType::kOpRead, 0x8000));
    m_host.m_notifications.clear();

    m_machine.DeleteBreakpointsOfType();
    ASSERT_EQ(m_machine.GetBreakpoints().size(), 1u);
    EXPECT_EQ(CountNotifications(kBreakpointsChanged), 1);
    m_machine.DeleteBreakpointsOfType();
    EXPECT_EQ(CountNotifications(kBreakpointsChanged), 1);
}

// ---- Effects of a hit ---------------------------------------------------------------

TEST_F(BreakpointTest, OneShotGoesAfterItsFirstHit)
{
    LoadCode({0x00, 0x18, 0xFD}); // nop; jr 8000
    Breakpoint breakpoint = MakeBreakpoint(BreakpointType::kOpRead, 0x8000);
    breakpoint.oneShot = true;
    m_machine.AddBreakpoint(breakpoint);
    // Starts at the jump, so the CPU arrives at the breakpoint by running code. The second run
    // then goes round the same loop for its full time and finds nothing to stop it.
    Cpu().m_pc = 0x8001;

    ASSERT_TRUE(RunUntilStop());
    EXPECT_TRUE(m_machine.GetBreakpoints().empty());
    EXPECT_EQ(m_machine.GetEnabledBreakpointTypes(), 0u);
    // One notification for the addition and one for the removal made by the hit itself.
    EXPECT_EQ(CountNotifications(kBreakpointsChanged), 2);
    EXPECT_FALSE(RunUntilStop());
}

struct MessageCase {
    const char* name;
    bool setting;
    bool internal;
    bool posted;
};

class HitMessages : public BreakpointTest, public ::testing::WithParamInterface<MessageCase> {};

// The stop is asserted for all cases, so the setting and the internal mark are shown to affect the
// message alone and not whether the CPU stops.
TEST_P(HitMessages, PostedForUserBreakpointsWhenTheSettingIsOn)
{
    const MessageCase& c = GetParam();
    MachineConfig config;
    config.DebuggerShowBreakpointHitMsg = c.setting;
    m_machine.ApplyConfig(config);
    LoadCode({0x00});
    Breakpoint breakpoint = MakeBreakpoint(BreakpointType::kOpRead, 0x8000);
    breakpoint.internal = c.internal;
    breakpoint.text = "Loader";
    m_machine.AddBreakpoint(breakpoint);

    ASSERT_TRUE(RunUntilStop());
    if (c.posted) {
        ASSERT_EQ(m_host.m_messages.size(), 1u);
        EXPECT_EQ(m_host.m_messages[0].first, "Breakpoint #1 [Loader] hit");
        EXPECT_EQ(m_host.m_messages[0].second, 0);
    } else {
        EXPECT_TRUE(m_host.m_messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HitMessages,
                         ::testing::Values(MessageCase{"User", true, false, true},
                                           MessageCase{"SettingOff", false, false, false},
                                           MessageCase{"Internal", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Snippets -----------------------------------------------------------------------

class Snippets : public BreakpointTest {
protected:
    // Stores the code in the snippet table, loads a two-instruction loop and puts a breakpoint on
    // its start, which is also where the CPU begins. Returns the breakpoint's id.
    int32_t AddSnippetBreakpoint(uint64_t snippet, const std::string& code)
    {
        // Snippets are numbered from 1 and the table is indexed from 0, so snippet 3 is entry 2. A
        // number outside the range must not touch the table, which lets a test pass one
        // deliberately.
        if (snippet >= 1 && snippet <= kSnippetCount) m_services.m_snippets.entries[snippet - 1].code = code;
        LoadCode({0x00, 0x18, 0xFD}); // nop; jr 8000
        Breakpoint breakpoint = MakeBreakpoint(BreakpointType::kOpRead, 0x8000);
        breakpoint.snippet = snippet;
        return m_machine.AddBreakpoint(breakpoint);
    }
};

// The placeholder @pc is replaced at the time of the hit by the program counter in decimal, 0x8000
// being 32768. The second run resumes from the stop and comes back round the loop for a second
// hit.
TEST_F(Snippets, RunsTheExpandedCodeOnEveryHit)
{
    AddSnippetBreakpoint(3, "print(@pc)");
    ASSERT_TRUE(RunUntilStop());
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(m_services.m_snippetsRun, (std::vector<std::string>{"print(32768)", "print(32768)"}));
}

// A failed snippet is switched off for its breakpoint, so an error in a loop is logged once and
// not on each pass. The second log line appears because the placeholder made the executed text
// differ from the stored one.
TEST_F(Snippets, FailureIsLoggedAndDisablesTheSnippet)
{
    lumo::test::LogCapture log;
    const int32_t id = AddSnippetBreakpoint(2, "error(@pc)");
    m_services.m_snippetStatus = 2;

    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[MACH] Error executing breakpoint #" + std::to_string(id) +
                                                         " snippet #2: error(@pc)",
                                                     "[MACH]   Expanded command: error(32768)"}));
    EXPECT_FALSE(m_machine.GetBreakpoints().front().snippetEnabled);

    // The breakpoint still stops; its snippet no longer runs.
    ASSERT_TRUE(RunUntilStop());
    // Still the one run from the first stop; the second stop added none.
    EXPECT_EQ(m_services.m_snippetsRun.size(), 1u);
}

// The code has no placeholder, so the expanded text equals the stored text and the line showing
// the expansion is left out.
TEST_F(Snippets, FailureOfUnchangedCodeLogsOneLine)
{
    lumo::test::LogCapture log;
    AddSnippetBreakpoint(1, "error('x')");
    m_services.m_snippetStatus = 2;
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(log.Texts().size(), 1u);
}

// The breakpoint itself is unaffected by a snippet number that has no entry: it stops as usual,
// and the lookup must not read past the table.
TEST_F(Snippets, NumbersOutsideTheTableRunNothing)
{
    AddSnippetBreakpoint(11, "");
    ASSERT_TRUE(RunUntilStop());
    EXPECT_TRUE(m_services.m_snippetsRun.empty());
}

TEST_F(Snippets, SnippetMayDeleteItsOwnOneShotBreakpoint)
{
    const int32_t id = AddSnippetBreakpoint(1, "delete");
    Breakpoint amend = m_machine.GetBreakpoints().front();
    amend.oneShot = true;
    m_machine.AmendBreakpoint(amend);
    // The snippet deletes the breakpoint while its own hit is still being handled. The removal
    // that a one-shot hit brings about then finds the id already gone and has to cope with that.
    m_services.m_onSnippet = [&] { m_machine.DeleteBreakpoint(id); };

    ASSERT_TRUE(RunUntilStop());
    EXPECT_TRUE(m_machine.GetBreakpoints().empty());
    // The hit is still reported as the breakpoint was.
    ASSERT_EQ(m_host.m_messages.size(), 1u);
    EXPECT_EQ(m_host.m_messages[0].first, "Breakpoint #1 (one-shot). Snippet #1");
}

TEST_F(Snippets, ListChangesDuringTheScanKeepTheOrder)
{
    // A count-only breakpoint whose snippet adds breakpoints and removes the next one:
    // the scan goes on after it without reading a moved record, and the added
    // breakpoints wait for the next access.
    AddSnippetBreakpoint(1, "change");
    Breakpoint counter = m_machine.GetBreakpoints().front();
    counter.hitCountType = HitCountType::kCountOnly;
    m_machine.AmendBreakpoint(counter);
    // The three breakpoints are in the order counter, removed, stopper, with ids 1, 2 and 3. The
    // one the snippet deletes is the very next to be tested.
    const int32_t removed = m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kOpRead, 0x8000));
    const int32_t stopper = m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kOpRead, 0x8000));
    m_services.m_onSnippet = [&] {
        // So many additions may make the list move its records while it is being scanned, so a
        // reference held across the snippet's run would no longer be good.
        for (int i = 0; i < 20; ++i) m_machine.AddBreakpoint(MakeBreakpoint(BreakpointType::kOpRead, 0x8000));
        m_machine.DeleteBreakpoint(removed);
        m_services.m_onSnippet = nullptr;
    };

    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(Cpu().m_exitToken, static_cast<uint64_t>(stopper));
    // Three breakpoints plus twenty added less one deleted leave 22. The last of the added ones
    // matches this address too, so its count of 0 shows that it was not tested during this access.
    EXPECT_EQ(m_machine.GetBreakpoints().size(), 22u);
    EXPECT_EQ(m_machine.GetBreakpoints().back().hitCount, 0u);
}

} // namespace
