// The processor's behaviour around instructions: interrupt acceptance, NMI, the EI
// delay, HALT, the run loop's exit reasons, the prefix guard, the cycle kinds an
// adapter sees, the hooks, and registers by id and by name. The instructions
// themselves are checked against the reference vectors (Z80FuseTest, Z80SingleStepTest).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FlatBusZ80.h"
#include "emulation/z80/Z80Registers.h"

namespace zude80::test {
namespace {

// Counts the hooks and lets a test answer the acknowledge byte or stop the run.
class HookedZ80 : public FlatBusZ80 {
public:
    // The byte goes back through the reference, so a test picks what the interrupt acknowledge
    // finds on the bus. In IM 2 it becomes the low half of the vector address.
    void InterruptAckByte(uint8_t& busByte) override
    {
        ++m_ackCalls;
        busByte = m_ackByte;
    }
    void BeforeNmi() override { ++m_beforeNmiCalls; }
    void AfterNmi() override { ++m_afterNmiCalls; }
    void AfterInterrupt() override { ++m_afterInterruptCalls; }
    // Runs before the opcode is read, so a request made here leaves PC on the instruction at
    // m_stopAt with that instruction not yet executed. The token 42 lets a test see that its own
    // request ended the run.
    void BeforeFetch(uint16_t pc) override
    {
        ++m_beforeFetchCalls;
        if (pc == m_stopAt) {
            m_exitRequested = 1;
            m_exitToken = 42;
        }
    }
    void UnknownEDOpcode(uint16_t address, uint8_t opcode) override { m_unknownED.push_back({address, opcode}); }
    void AfterReti(uint16_t pc) override { m_retiPcs.push_back(pc); }
    void OnHalt(uint16_t address) override { m_haltAddresses.push_back(address); }

    // The state a caller sets up before running code at 0x8000.
    void Start(std::initializer_list<uint8_t> program, uint16_t at = 0x8000)
    {
        Load(at, program);
        m_pc = at;
        // Pushes go downwards from here, so after one accepted interrupt SP is 0xEFFE. Tests that
        // pop without a push put their data at 0xF000 themselves.
        m_sp = 0xF000;
        m_tstates = 0;
    }

    // Reads the return address without popping it, low byte first. The cast wraps SP + 1 to 16
    // bits, so SP = 0xFFFF takes its high byte from address 0 instead of indexing past the memory.
    uint16_t StackWord() const
    {
        return static_cast<uint16_t>(m_memory[m_sp] | (m_memory[static_cast<uint16_t>(m_sp + 1)] << 8));
    }

    uint8_t m_ackByte = 0xFF;
    int m_ackCalls = 0;
    int m_beforeNmiCalls = 0;
    int m_afterNmiCalls = 0;
    int m_afterInterruptCalls = 0;
    int m_beforeFetchCalls = 0;
    // Wider than an address on purpose: -1 equals no uint16_t PC, so the stop is off until a test
    // sets it, and address 0 stays usable as a stop.
    int32_t m_stopAt = -1;
    std::vector<std::pair<uint16_t, uint8_t>> m_unknownED;
    std::vector<uint16_t> m_retiPcs;
    std::vector<uint16_t> m_haltAddresses;
};

// ---- Maskable interrupts --------------------------------------------------------------

struct InterruptModeCase {
    const char* name;
    uint8_t mode;
    uint8_t ackByte;
    // Checked against WZ as well as PC, since acceptance leaves the jump target in both.
    uint16_t expectedPc;
    // Two pushed bytes cost 3 T-states each, which with 7 for the acknowledge gives 13. IM 2 reads
    // two vector bytes more, 13 + 6 = 19.
    uint32_t expectedTstates;
};

TEST(Z80Interrupts, AcceptanceInEachModePushesPcAndJumps)
{
    const InterruptModeCase cases[] = {
        // In IM 0 the bus byte is not executed: every interrupt acts as RST 38h.
        {"IM 0 with RST 10h on the bus", 0, 0xD7, 0x0038, 13},
        {"IM 1", 1, 0xFF, 0x0038, 13},
        // I = 0x3F and bus byte 0xFF: the vector straddles 0x3FFF and 0x4000.
        {"IM 2", 2, 0xFF, 0x1234, 19},
    };
    for (const InterruptModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        HookedZ80 cpu;
        cpu.Start({0x00});
        cpu.m_im = c.mode;
        cpu.m_i = 0x3F;
        cpu.m_memory[0x3FFF] = 0x34;
        cpu.m_memory[0x4000] = 0x12;
        cpu.m_ackByte = c.ackByte;
        cpu.m_iff1 = cpu.m_iff2 = 1;
        cpu.m_intLine = 0;
        // Starts at 1 so that the check for 0 below proves that acceptance clears it.
        cpu.m_lastSetFlags = 1;
        // R is held in two parts, the running count in m_r and bit 7 in m_r7. Counting on from
        // 0x7F wraps the low seven bits to 0, and with bit 7 put back software sees 0x80.
        cpu.m_r = 0x7F;
        cpu.m_r7 = 0x80;

        // Called directly instead of through Run, so the state checked below is that of the
        // acceptance alone, with no fetch or loop bookkeeping mixed in.
        ASSERT_TRUE(cpu.AcceptInterrupt());
        EXPECT_EQ(cpu.m_pc, c.expectedPc);
        EXPECT_EQ(cpu.m_wz, c.expectedPc);
        EXPECT_EQ(cpu.m_tstates, c.expectedTstates);
        EXPECT_EQ(cpu.m_sp, 0xEFFE);
        EXPECT_EQ(cpu.StackWord(), 0x8000);
        EXPECT_EQ(cpu.m_iff1, 0);
        EXPECT_EQ(cpu.m_iff2, 0);
        EXPECT_EQ(cpu.m_lastSetFlags, 0);
        EXPECT_EQ(cpu.VisibleR(), 0x80) << "R counts on in 7 bits, bit 7 kept";
        EXPECT_EQ(cpu.m_ackCalls, 1);
        EXPECT_EQ(cpu.m_afterInterruptCalls, 1);
        EXPECT_EQ(cpu.m_intLine, 0) << "the line is the machine's to release";
        EXPECT_EQ(cpu.m_instructionCount, 0u) << "acceptance is not an instruction step";
    }
}

struct InterruptRefusalCase {
    const char* name;
    uint8_t intLine;
    uint8_t iff1;
    uint32_t prefix;
    uint8_t eiPending;
};

TEST(Z80Interrupts, RefusedWhileLineHighDisabledPrefixedOrRightAfterEi)
{
    // Each row spoils one condition and leaves the others favourable, so a refusal can be put down
    // to that condition.
    const InterruptRefusalCase cases[] = {
        {"line high", 1, 1, Z80::kPrefixNone, 0},
        {"IFF1 clear", 0, 0, Z80::kPrefixNone, 0},
        {"prefix pending", 0, 1, Z80::kPrefixIY, 0},
        {"just after EI", 0, 1, Z80::kPrefixNone, 1},
    };
    for (const InterruptRefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        HookedZ80 cpu;
        cpu.Start({0x00});
        cpu.m_intLine = c.intLine;
        cpu.m_iff1 = cpu.m_iff2 = c.iff1;
        cpu.m_indexPrefix = c.prefix;
        cpu.m_eiPending = c.eiPending;
        // The query and the acceptance must agree: a caller that asks first has to get the same
        // answer as one that just tries. A refusal must also leave PC, the clock and the
        // acknowledge hook untouched.
        EXPECT_FALSE(cpu.IsInterruptPending());
        EXPECT_FALSE(cpu.AcceptInterrupt());
        EXPECT_EQ(cpu.m_pc, 0x8000);
        EXPECT_EQ(cpu.m_tstates, 0u);
        EXPECT_EQ(cpu.m_ackCalls, 0);
    }
}

// Runs one step at a time (Run of one T-state) and returns the number of steps after
// which the interrupt routine at 0x0038 was entered, or -1.
int StepsUntilInterrupt(HookedZ80& cpu, int maxSteps)
{
    // A target one T-state away is passed by whatever the step does, so each call performs one
    // instruction or one acceptance. PC is therefore seen at 0x0038 before the routine's first
    // instruction can move it on.
    for (int step = 1; step <= maxSteps; ++step) {
        cpu.Run(1);
        if (cpu.m_pc == 0x0038) {
            return step;
        }
    }
    return -1;
}

TEST(Z80Interrupts, EiHoldsInterruptsOffUntilAfterTheFollowingInstruction)
{
    struct Case {
        const char* name;
        // The list refers to an array that lives as long as the brace-initialised cases below. A
        // Case copied out of that scope would be left with a dangling list.
        std::initializer_list<uint8_t> program;
        // For EI; NOP the steps are EI, NOP, acceptance, hence 3. In the row of three EIs each one
        // renews the delay, so the three EIs and the NOP take four steps and acceptance is the
        // fifth.
        int acceptedAtStep; // a step that accepts an interrupt counts too
    };
    const Case cases[] = {
        {"EI; NOP", {0xFB, 0x00, 0x00}, 3},
        {"EI; EI; EI; NOP", {0xFB, 0xFB, 0xFB, 0x00, 0x00}, 5},
        {"DI; EI; NOP", {0xF3, 0xFB, 0x00, 0x00}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookedZ80 cpu;
        cpu.Start(c.program);
        cpu.m_im = 1;
        cpu.m_intLine = 0;
        EXPECT_EQ(StepsUntilInterrupt(cpu, 8), c.acceptedAtStep);
        // Works because each instruction in these programs is one byte long and the last step is
        // the acceptance: 3 steps mean two executed bytes and a return address of 0x8002. A longer
        // instruction in a new row would break this sum.
        EXPECT_EQ(cpu.StackWord(), 0x8000 + c.acceptedAtStep - 1) << "return address is after the NOP";
    }
}

TEST(Z80Interrupts, LevelTriggeredLineIsAcceptedAgainWhenServiceReenables)
{
    HookedZ80 cpu;
    cpu.Start({0x00});
    cpu.Load(0x0038, {0xFB, 0xC9}); // EI; RET
    cpu.m_im = 1;
    cpu.m_iff1 = cpu.m_iff2 = 1;
    cpu.m_intLine = 0;
    cpu.Run(1); // accepts
    ASSERT_EQ(cpu.m_pc, 0x0038);
    cpu.Run(1); // EI
    // If the delay after EI did not cover the RET, the interrupt would be taken at 0x0039 and each
    // pass would leave another return address on the stack. Held off, the RET first brings PC back
    // to 0x8000.
    cpu.Run(1); // RET, still held off
    EXPECT_EQ(cpu.m_pc, 0x8000);
    cpu.Run(1); // the line is still low: accepted again
    EXPECT_EQ(cpu.m_pc, 0x0038);
    EXPECT_EQ(cpu.m_afterInterruptCalls, 2);
    EXPECT_EQ(cpu.m_beforeFetchCalls, 2) << "asked before EI and RET, not before acceptance";
}

// ---- NMI -------------------------------------------------------------------------------

TEST(Z80Nmi, AcceptedRegardlessOfIff1AndKeepsIff2)
{
    // Both values are tried because the NMI must be taken with interrupts off as well as on, and
    // IFF2 must come out as it went in. RETN later copies it back to IFF1.
    for (uint8_t iff : {0, 1}) {
        SCOPED_TRACE(iff);
        HookedZ80 cpu;
        cpu.Start({0x00});
        cpu.m_iff1 = cpu.m_iff2 = iff;
        // The delay after EI holds back the maskable interrupt but not the NMI, so this must not
        // stop the acceptance below.
        cpu.m_eiPending = 1;
        cpu.m_nmiPending = 1;
        EXPECT_TRUE(cpu.IsNmiPending());
        ASSERT_TRUE(cpu.AcceptInterrupt());
        EXPECT_EQ(cpu.m_pc, 0x0066);
        EXPECT_EQ(cpu.m_wz, 0x0066);
        // The two pushes account for 6 of the 11 T-states. There is no bus byte and no vector to
        // read, so the address is fixed at 0x0066.
        EXPECT_EQ(cpu.m_tstates, 11u);
        EXPECT_EQ(cpu.StackWord(), 0x8000);
        EXPECT_EQ(cpu.m_iff1, 0);
        EXPECT_EQ(cpu.m_iff2, iff);
        EXPECT_EQ(cpu.m_nmiPending, 0);
        EXPECT_EQ(cpu.VisibleR(), 1);
        EXPECT_EQ(cpu.m_beforeNmiCalls, 1);
        EXPECT_EQ(cpu.m_afterNmiCalls, 1);
    }
}

TEST(Z80Nmi, WaitsForAPendingPrefixAndTakesPriorityOverInt)
{
    HookedZ80 cpu;
    cpu.Start({0xDD, 0x00});
    // INT is made acceptable too, so both requests compete once the prefix is used up. The zero
    // count of AfterInterrupt at the end shows that the NMI won.
    cpu.m_iff1 = cpu.m_iff2 = 1;
    cpu.m_intLine = 0;
    cpu.m_nmiPending = 1;
    cpu.m_pc = 0x8000;
    // ExecuteInstruction does a single step and returns with the prefix still pending. Run would
    // carry on to the end of the chain, and the state between the two steps could not be examined.
    cpu.ExecuteInstruction(); // DD
    EXPECT_FALSE(cpu.IsNmiPending());
    EXPECT_FALSE(cpu.AcceptInterrupt());
    cpu.ExecuteInstruction(); // NOP under the prefix
    ASSERT_TRUE(cpu.AcceptInterrupt());
    EXPECT_EQ(cpu.m_pc, 0x0066);
    EXPECT_EQ(cpu.m_afterInterruptCalls, 0);
}

TEST(Z80Nmi, RetnRestoresIff1SoThatIntIsAcceptedAgain)
{
    HookedZ80 cpu;
    cpu.Start({0x00, 0x00});
    cpu.Load(0x0066, {0xED, 0x45}); // RETN
    cpu.m_im = 1;
    cpu.m_iff1 = cpu.m_iff2 = 1;
    cpu.m_nmiPending = 1;
    cpu.Run(1); // NMI
    // The line goes low after the NMI was taken, while IFF1 is clear and IFF2 still holds 1. The
    // next step therefore runs the RETN at 0x0066 instead of accepting the INT.
    cpu.m_intLine = 0;
    cpu.Run(1); // RETN: INT was refused while IFF1 was clear
    EXPECT_EQ(cpu.m_pc, 0x8000);
    EXPECT_EQ(cpu.m_iff1, 1);
    // RETN brings no delay of the kind EI has: the step right after it already accepts the
    // interrupt.
    cpu.Run(1);
    EXPECT_EQ(cpu.m_pc, 0x0038);
}

// ---- HALT ------------------------------------------------------------------------------

class DummyFetchRecorder : public HookedZ80 {
public:
    uint8_t ReadMemory(uint16_t address) override
    {
        // Noted before the base class does the read, so the list keeps the order in which the
        // processor put the addresses on the bus.
        m_reads.push_back(address);
        return HookedZ80::ReadMemory(address);
    }
    std::vector<uint16_t> m_reads;
};

TEST(Z80Halt, WithInterruptsOffReportsOnceThenRereadsTheNextByte)
{
    DummyFetchRecorder cpu;
    // The byte after the HALT is INC A so that executing it would show: A would go from 0xFF to
    // 0x00.
    cpu.Start({0x76, 0x3C});
    cpu.Run(1);
    ASSERT_EQ(cpu.m_halted, 1);
    EXPECT_EQ(cpu.m_pc, 0x8000) << "PC stays on the HALT";
    EXPECT_EQ(cpu.m_haltAddresses, std::vector<uint16_t>{0x8000});
    // Drops the reads made for the HALT itself, leaving just those of the halted steps.
    cpu.m_reads.clear();
    const uint32_t before = cpu.m_tstates;
    // Twelve T-states make three halted steps of 4. Each rereads 0x8001 and counts R once, which
    // with the fetch of the HALT itself gives R = 4.
    cpu.Run(12);
    EXPECT_EQ(cpu.m_tstates - before, 12u);
    EXPECT_EQ(cpu.m_reads, (std::vector<uint16_t>{0x8001, 0x8001, 0x8001}));
    EXPECT_EQ(cpu.m_pc, 0x8000);
    EXPECT_EQ(cpu.VisibleR(), 4);
    EXPECT_EQ(cpu.m_af >> 8, 0xFF) << "the byte after the HALT is not executed";
    EXPECT_EQ(cpu.m_haltAddresses.size(), 1u);

    cpu.m_nmiPending = 1;
    cpu.Run(1);
    EXPECT_EQ(cpu.m_halted, 0);
    // PC stood at 0x8000 while halted, so acceptance has to step over the HALT before pushing.
    // Otherwise the return from the routine would run into the same HALT again.
    EXPECT_EQ(cpu.StackWord(), 0x8001) << "the NMI returns past the HALT";
}

struct HaltRunCase {
    const char* what;
    uint32_t duration;
    bool contended;        // the byte after the HALT lies in a contended page
    int32_t countdown;     // 0: the R countdown is off
};

// A run through a HALT on the fast bus, with the halted steps taken all at once or,
// with BeforeFetch on, one by one.
struct HaltRun {
    // The constructor does the whole run, so the two objects a test compares differ in nothing but
    // stepByStep.
    explicit HaltRun(const HaltRunCase& c, bool stepByStep)
    {
        // Static because the bus keeps a bare pointer into the table and the processor outlives
        // this constructor. Both runs of a case also read the same delays.
        static const std::vector<uint8_t> delays = [] {
            std::vector<uint8_t> table(1000);
            // The delays cycle through 0 to 5 with the T-state, so the cost of a halted step
            // depends on when it starts. A shortcut that multiplied one step's cost by the number
            // of steps would end at a different time.
            for (size_t t = 0; t < table.size(); ++t) table[t] = static_cast<uint8_t>((t * 7) % 6);
            return table;
        }();
        cpu.UseFastBus();
        // A hook that wants to be asked before each fetch rules out taking the halted steps in one
        // go, which makes this run the reference for the other.
        cpu.m_bus.beforeFetch = stepByStep;
        cpu.m_bus.contention = delays.data();
        cpu.m_bus.contentionLength = static_cast<uint32_t>(delays.size());
        // The page is that of the byte after the HALT, since the halted steps put that address on
        // the bus and not the HALT's own.
        cpu.m_bus.contended[Z80FastBus::PageOf(0x8001)] = c.contended ? 1 : 0;
        cpu.Load(0x8000, {0x76, 0x3C});
        cpu.m_pc = 0x8000;
        // Close to the 7-bit limit: the HALT's fetch makes it 0x7F and the first halted step goes
        // past it, so even the shortest case covers the overflow.
        cpu.m_r = 0x7E;
        cpu.m_rCountdownEnabled = c.countdown != 0 ? 1 : 0;
        // With 0 the countdown is off yet still counts fetches below zero, so comparing it
        // afterwards checks the bulk arithmetic in those cases too.
        cpu.m_rCountdown = c.countdown;
        cpu.Run(c.duration);
    }
    FlatBusZ80 cpu;
};

TEST(Z80Halt, HaltedStepsTakenAtOnceEndAsStepByStep)
{
    // Without contention, 997 T-states give 4 for the HALT and 248 halted steps up to 996, still
    // short, so one more ends at 1000. A countdown of 30 stops earlier, after the HALT and 29
    // halted steps. The bulk path must hit both limits exactly.
    const HaltRunCase cases[] = {
        {"a whole run", 997, false, 0},
        {"one halted step", 5, false, 0},
        {"contended", 997, true, 0},
        {"stopped by the R countdown", 997, false, 30},
        {"contended, stopped by the R countdown", 997, true, 30},
    };
    for (const HaltRunCase& c : cases) {
        const HaltRun atOnce(c, false);
        const HaltRun stepped(c, true);
        EXPECT_EQ(atOnce.cpu.m_tstates, stepped.cpu.m_tstates) << c.what;
        EXPECT_EQ(atOnce.cpu.m_r, stepped.cpu.m_r) << c.what;
        EXPECT_EQ(atOnce.cpu.m_rCountdown, stepped.cpu.m_rCountdown) << c.what;
        EXPECT_EQ(atOnce.cpu.m_instructionCount, stepped.cpu.m_instructionCount) << c.what;
        EXPECT_EQ(atOnce.cpu.m_exitReason, stepped.cpu.m_exitReason) << c.what;
        EXPECT_EQ(atOnce.cpu.m_pc, 0x8000) << c.what;
        // The HALT alone counts as one instruction. More than one proves that halted steps were
        // taken, without which the comparisons above would hold for nothing.
        EXPECT_GT(atOnce.cpu.m_instructionCount, 1u) << c.what;
    }
}

TEST(Z80Halt, InterruptLeavesTheHaltWithoutReportingIt)
{
    HookedZ80 cpu;
    cpu.Start({0x76});
    cpu.m_im = 1;
    cpu.m_iff1 = cpu.m_iff2 = 1;
    cpu.Run(1);
    // With IFF1 set an interrupt can still end the HALT, so OnHalt stays silent. It is called when
    // maskable interrupts are off, as in the test with 0x76, 0x3C above.
    EXPECT_TRUE(cpu.m_haltAddresses.empty());
    cpu.m_intLine = 0;
    cpu.Run(1);
    EXPECT_EQ(cpu.m_halted, 0);
    EXPECT_EQ(cpu.m_pc, 0x0038);
    EXPECT_EQ(cpu.StackWord(), 0x8001);
}

// ---- Prefixes and the run loop ---------------------------------------------------------

TEST(Z80RunLoop, PrefixChainIsOneUninterruptibleRun)
{
    HookedZ80 cpu;
    cpu.Start({0xFB, 0xDD, 0xDD, 0x21, 0x34, 0x12, 0x00});
    cpu.m_im = 1;
    cpu.m_intLine = 0;
    cpu.Run(1); // EI
    // The first DD already passes the one T-state target, but the loop may not stop while a prefix
    // is pending. The line has been low all along, so a gap between the steps would let the
    // interrupt in.
    cpu.Run(1); // DD DD 21 nn nn: one run, no interrupt between the steps
    EXPECT_EQ(cpu.m_ix, 0x1234);
    EXPECT_EQ(cpu.m_hl, 0xFFFF);
    EXPECT_EQ(cpu.m_tstates, 4u + (4u + 4u + 10u));
    EXPECT_EQ(cpu.VisibleR(), 4);
    // Each prefix counts as an instruction of its own: EI, DD, DD and the LD make 4, the same as
    // the number of opcode fetches in R.
    EXPECT_EQ(cpu.m_instructionCount, 4u);
    cpu.Run(1);
    EXPECT_EQ(cpu.m_pc, 0x0038);
    // EI is one byte and the prefixed load five, so the return address is the NOP at 0x8006, which
    // has not run.
    EXPECT_EQ(cpu.StackWord(), 0x8006);
}

TEST(Z80RunLoop, LaterPrefixReplacesThePendingOne)
{
    HookedZ80 cpu;
    cpu.Start({0xDD, 0xFD, 0x21, 0x34, 0x12});
    cpu.ExecuteInstruction();
    EXPECT_EQ(cpu.m_indexPrefix, Z80::kPrefixIX);
    EXPECT_FALSE(cpu.IsInterruptPending());
    cpu.ExecuteInstruction();
    EXPECT_EQ(cpu.m_indexPrefix, Z80::kPrefixIY);
    cpu.ExecuteInstruction();
    EXPECT_EQ(cpu.m_indexPrefix, Z80::kPrefixNone);
    EXPECT_EQ(cpu.m_iy, 0x1234);
    EXPECT_EQ(cpu.m_ix, 0xFFFF);
}

TEST(Z80RunLoop, EndlessPrefixChainEndsWithDdfdLoop)
{
    struct Case {
        // With 65536 the whole address space is prefixes and PC wraps round without finding an
        // instruction, so the run needs a way out. One fewer leaves room for a NOP at 0xFFFF, and
        // the chain must then end normally.
        uint32_t prefixes;
        Z80ExecutionState reason;
        uint32_t prefixAfter;
    };
    const Case cases[] = {
        {65536, Z80ExecutionState::DdfdLoop, Z80::kPrefixIX},
        {65535, Z80ExecutionState::Exhausted, Z80::kPrefixNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefixes);
        HookedZ80 cpu;
        for (uint32_t i = 0; i < c.prefixes; ++i) {
            cpu.m_memory[i] = 0xDD;
        }
        // With 65536 prefixes this index would lie one past the end of the memory.
        if (c.prefixes < 0x10000) {
            cpu.m_memory[c.prefixes] = 0x00; // a NOP ends the shorter chain
        }
        cpu.m_pc = 0;
        EXPECT_EQ(cpu.Run(1), c.reason);
        EXPECT_EQ(cpu.m_exitReason, c.reason);
        EXPECT_EQ(cpu.m_indexPrefix, c.prefixAfter);
    }
}

TEST(Z80RunLoop, RunsPastTheTargetByAtMostOneInstruction)
{
    HookedZ80 cpu;
    cpu.Start({0x00, 0x01, 0x00, 0x00, 0x00}); // NOP (4), LD BC,nn (10), NOP
    // The NOP ends at 4, short of the target 5, so the 10 T-state load still starts and the run
    // ends at 14. The target is tested between instructions, not inside one.
    EXPECT_EQ(cpu.Run(5), Z80ExecutionState::Exhausted);
    EXPECT_EQ(cpu.m_tstates, 14u);
    EXPECT_EQ(cpu.m_startTstates, 0u);
    EXPECT_EQ(cpu.m_targetTstates, 5u);
    // The next run starts where this one ended.
    cpu.Run(1);
    EXPECT_EQ(cpu.m_startTstates, 14u);
    EXPECT_EQ(cpu.m_tstates, 18u);
}

TEST(Z80RunLoop, RunThatWouldOverflowTheCounterStartsFromZero)
{
    HookedZ80 cpu;
    // Adding 100 to this would wrap to 0x54, a target below the present count. Restarting from
    // zero keeps the start, the target and the clock in order.
    cpu.m_tstates = 0xFFFFFFF0u;
    cpu.Run(100);
    EXPECT_EQ(cpu.m_startTstates, 0u);
    EXPECT_EQ(cpu.m_targetTstates, 100u);
    EXPECT_GE(cpu.m_tstates, 100u);
    EXPECT_LT(cpu.m_tstates, 104u);
}

TEST(Z80RunLoop, ExitRequestedBeforeFetchStopsWithoutExecuting)
{
    HookedZ80 cpu;
    cpu.Start({0x00, 0x00, 0x3C, 0x00});
    cpu.m_stopAt = 0x8002;
    EXPECT_EQ(cpu.Run(1000), Z80ExecutionState::ExitRequested);
    EXPECT_EQ(cpu.m_pc, 0x8002);
    EXPECT_EQ(cpu.m_af >> 8, 0xFF) << "INC A was not executed";
    EXPECT_EQ(cpu.m_exitToken, 42u);
    // A new run clears the request and the token.
    cpu.m_stopAt = -1;
    // The run resumes on the INC A that was held back. Its 4 T-states fill the run, and A goes
    // from 0xFF to 0x00.
    EXPECT_EQ(cpu.Run(4), Z80ExecutionState::Exhausted);
    EXPECT_EQ(cpu.m_exitToken, 0u);
    EXPECT_EQ(cpu.m_af >> 8, 0x00);
}

// Asks for an exit from inside an instruction, as a memory breakpoint or an event
// scheduled from a port handler would.
class ExitOnWrite : public HookedZ80 {
public:
    void WriteMemory(uint16_t address, uint8_t value) override
    {
        // The write is done first and the request made afterwards, so the instruction completes as
        // usual and the loop notices the request when it is over.
        HookedZ80::WriteMemory(address, value);
        m_exitRequested = 1;
    }
};

TEST(Z80RunLoop, ExitRequestedDuringAnInstructionTakesEffectBeforeAnInterrupt)
{
    ExitOnWrite cpu;
    cpu.Start({0xFB, 0x77, 0x00}); // EI; LD (HL),A
    cpu.m_hl = 0x9000;
    cpu.m_im = 1;
    cpu.m_intLine = 0;
    // After the LD the delay from EI is over and the interrupt could be taken. The exit has to be
    // looked at first, or the caller would find PC at 0x0038 instead of just behind the
    // instruction that asked to stop.
    EXPECT_EQ(cpu.Run(1000), Z80ExecutionState::ExitRequested);
    EXPECT_EQ(cpu.m_pc, 0x8002);
    EXPECT_EQ(cpu.m_tstates, 4u + 7u);
    EXPECT_EQ(cpu.m_afterInterruptCalls, 0);
    EXPECT_TRUE(cpu.IsInterruptPending()) << "the interrupt waits for the next run";
}

TEST(Z80RunLoop, StopsWhenTheRCountdownRunsOut)
{
    HookedZ80 cpu;
    cpu.Start({0x00, 0xDD, 0x00, 0xED, 0x44, 0x00, 0x00});
    cpu.m_rCountdown = 4;
    cpu.m_rCountdownEnabled = 1;
    // NOP (1 fetch), DD NOP (2), then ED 44 takes the count below zero: the countdown
    // is only tested between instructions.
    EXPECT_EQ(cpu.Run(1000), Z80ExecutionState::RCountdownZero);
    EXPECT_EQ(cpu.m_pc, 0x8005);
    // Five fetches were made against a count of 4, so the raw count is -1 here. The stop sets it
    // to 0 and switches the countdown off, and a caller that wants another one must set both
    // fields again.
    EXPECT_EQ(cpu.m_rCountdown, 0);
    EXPECT_EQ(cpu.m_rCountdownEnabled, 0);
}

TEST(Z80RunLoop, RCountdownSkipsInterruptAcceptanceButCountsHaltedSteps)
{
    HookedZ80 cpu;
    cpu.Start({0x76});
    cpu.m_im = 1;
    cpu.m_iff1 = cpu.m_iff2 = 1;
    cpu.m_rCountdown = 3;
    cpu.m_rCountdownEnabled = 1;
    EXPECT_EQ(cpu.Run(1000), Z80ExecutionState::RCountdownZero);
    EXPECT_EQ(cpu.m_tstates, 12u) << "HALT and two halted steps";
    // Armed afresh, because the stop above switched it off. Acceptance moves R on but must leave
    // this count alone: if it used up the 1, the run would end at 0x0038 instead of after the
    // fetch there.
    cpu.m_rCountdown = 1;
    cpu.m_rCountdownEnabled = 1;
    cpu.m_intLine = 0;
    EXPECT_EQ(cpu.Run(1000), Z80ExecutionState::RCountdownZero);
    EXPECT_EQ(cpu.m_pc, 0x0039) << "interrupt accepted, then one fetch at 0x38";
}

// A screensaver runs for hours: the disabled countdown keeps counting fetches and must
// wrap past the most negative count without ever stopping the run.
TEST(Z80RunLoop, DisabledRCountdownWrapsWithoutStopping)
{
    HookedZ80 cpu;
    cpu.Start({0x00, 0x00, 0x00, 0x00});
    // Four NOPs count down four times: INT32_MIN, then round to INT32_MAX, INT32_MAX - 1 and
    // INT32_MAX - 2. The wrap has to be done without signed overflow, which C++ leaves undefined.
    cpu.m_rCountdown = INT32_MIN + 1;
    EXPECT_EQ(cpu.Run(16), Z80ExecutionState::Exhausted);
    EXPECT_EQ(cpu.m_pc, 0x8004);
    EXPECT_EQ(cpu.m_rCountdown, INT32_MAX - 2);
}

// An execute breakpoint in the manner of the machines: it fires at its address unless
// it already stopped the processor before this very instruction.
class BreakpointZ80 : public HookedZ80 {
public:
    void BeforeFetch(uint16_t pc) override
    {
        // A stop before the fetch leaves the instruction count unchanged, so on resuming the count
        // equals m_lastHit and the breakpoint is passed over. Coming round again the count has
        // grown and it fires. Comparing addresses alone could not tell these two apart.
        if (pc == m_breakAt && m_lastHit != m_instructionCount) {
            m_lastHit = m_instructionCount;
            m_exitRequested = 1;
            m_exitToken = 7;
        }
    }
    uint16_t m_breakAt = 0;
    // All ones, so that a breakpoint on the very first instruction, where the count is 0, is not
    // mistaken for one already hit.
    uint64_t m_lastHit = ~uint64_t{0};
};

TEST(Z80RunLoop, ExecuteBreakpointDoesNotStopTwiceAtTheSameInstruction)
{
    BreakpointZ80 cpu;
    cpu.Start({0x00, 0x00, 0x18, 0xFC}); // NOP; NOP; JR -4 (back to the first NOP)
    cpu.m_breakAt = 0x8001;
    EXPECT_EQ(cpu.Run(1000), Z80ExecutionState::ExitRequested);
    EXPECT_EQ(cpu.m_pc, 0x8001);
    // Resuming here does not stop again at once; the next pass through does.
    EXPECT_EQ(cpu.Run(1000), Z80ExecutionState::ExitRequested);
    EXPECT_EQ(cpu.m_pc, 0x8001);
    // The first run stops at count 1 after one NOP. The second runs the NOP at 0x8001, the JR and
    // the first NOP again, then stops at count 4, so 4 + 4 + 12 + 4 = 24.
    EXPECT_EQ(cpu.m_tstates, 4u + 4u + 12u + 4u);
}

// ---- What an adapter sees ------------------------------------------------------------

// Records the kind of every cycle: "F" opcode fetch (M1), "f" second opcode fetch,
// "R"/"W" data access, "i" internal, "x" a charged cycle without an access.
class CycleKindRecorder : public FlatBusZ80 {
public:
    void AddMemoryCycles(uint32_t tstates, uint16_t address) override
    {
        std::string kind;
        // Both signals are active low, so 0 means asserted. Four T-states with MREQ is an opcode
        // fetch, and M1 tells the first fetch from the second. The length has to be tested too, as
        // a data access also asserts MREQ.
        if (tstates == 4 && m_notMreq == 0) {
            kind = m_notM1 == 0 ? "F" : "f";
        } else if (tstates == 3) {
            // D stands for a read or a write alike, since the two look the same from here.
            kind = m_notMreq == 0 ? "D" : "x";
        } else {
            // h is the 4 T-state halted step, which leaves MREQ inactive. A question mark shows a
            // length that does not fit an access, which no expected log contains, so it fails the
            // comparison visibly.
            kind = m_notMreq == 0 ? "?" : (tstates == 4 ? "h" : "i");
        }
        m_log += kind + std::to_string(tstates) + "@" + std::to_string(address) + " ";
        // The base class still has to be called, as it adds the T-states to the clock. Without it
        // the run would not reach its target.
        FlatBusZ80::AddMemoryCycles(tstates, address);
    }
    void AddIdleCycles(uint32_t tstates, uint16_t address) override
    {
        m_log += (m_notMreq == 0 ? "?" : "n") + std::to_string(tstates) + "@" + std::to_string(address) + " ";
        FlatBusZ80::AddIdleCycles(tstates, address);
    }
    std::string m_log;
};

TEST(Z80BusCycles, AdapterSeesTheKindOfEachCycle)
{
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> program;
        uint8_t halted;
        const char* expected;
    };
    // Program at 0x100; HL = 0x4000; I = 0, R starts at 0.
    const Case cases[] = {
        {"JR Z not taken reads nothing", {0x28, 0x05}, 0, "F4@256 x3@257 "},
        {"CB second fetch is not M1", {0xCB, 0x46}, 0, "F4@256 f4@257 D3@16384 i1@16384 "},
        {"DD CB d op reads its operands as data",
         {0xDD, 0xCB, 0x02, 0x06},
         0,
         "F4@256 F4@257 D3@258 D3@259 n2@259 D3@1 i1@1 D3@1 "},
        {"ED second fetch then port", {0xED, 0x78}, 0, "F4@256 f4@257 "},
        {"PUSH charges IR then writes", {0xC5}, 0, "F4@256 i1@1 D3@65534 D3@65533 "},
        {"halted step is not a data-moving cycle", {0x76}, 1, "h4@257 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CycleKindRecorder cpu;
        cpu.Load(0x0100, c.program);
        cpu.m_pc = 0x0100;
        cpu.m_hl = 0x4000;
        cpu.m_sp = 0xFFFF;
        cpu.m_ix = 0xFFFF;
        cpu.m_af = 0x0000; // Z clear
        // Set directly, so the run begins with a halted step and the log holds no fetch of the
        // HALT itself.
        cpu.m_halted = c.halted;
        cpu.Run(1);
        EXPECT_EQ(cpu.m_log, c.expected);
        // Both signals must be back at rest after the step, or the next cycle would be reported as
        // the wrong kind.
        EXPECT_EQ(cpu.m_notMreq, 1);
        EXPECT_EQ(cpu.m_notM1, 1);
    }
}

TEST(Z80BusCycles, InterruptAcknowledgePushesThenReadsTheVector)
{
    struct Case {
        const char* name;
        bool nmi;
        uint8_t mode;
        const char* expected;
        uint32_t tstates;
    };
    // SP = 0x8000, I = 0x3F: the IM 2 vector is read from 0x3FFF and 0x4000.
    const Case cases[] = {
        {"NMI", true, 1, "D3@32767 D3@32766 ", 11},
        {"IM 1", false, 1, "D3@32767 D3@32766 ", 13},
        {"IM 2", false, 2, "D3@32767 D3@32766 D3@16383 D3@16384 ", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CycleKindRecorder cpu;
        cpu.m_sp = 0x8000;
        cpu.m_i = 0x3F;
        cpu.m_im = c.mode;
        cpu.m_iff1 = cpu.m_iff2 = 1;
        // The line is kept high in the NMI row, so that the NMI is the sole request there.
        cpu.m_intLine = c.nmi ? 1 : 0;
        cpu.m_nmiPending = c.nmi ? 1 : 0;
        ASSERT_TRUE(cpu.AcceptInterrupt());
        // The high byte is pushed first, at 0x7FFF, then the low byte at 0x7FFE. The cycles listed
        // come to less than the total: 5 T-states for the NMI and 7 for an INT are charged for the
        // acknowledge without passing through either recorded call.
        EXPECT_EQ(cpu.m_log, c.expected);
        EXPECT_EQ(cpu.m_tstates, c.tstates);
    }
}

TEST(Z80Hooks, UndefinedEdOpcodesReportTheirAddressAndActAsNops)
{
    for (uint8_t opcode : {0x00, 0x3F, 0x77, 0x7F, 0x80, 0xA4, 0xBC, 0xFB, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(opcode));
        HookedZ80 cpu;
        cpu.Start({0xED, opcode});
        const uint16_t af = cpu.m_af;
        cpu.Run(1);
        // Two opcode fetches of 4 and nothing more, as for a pair of NOPs.
        EXPECT_EQ(cpu.m_tstates, 8u);
        EXPECT_EQ(cpu.m_pc, 0x8002);
        EXPECT_EQ(cpu.m_af, af);
        ASSERT_EQ(cpu.m_unknownED.size(), 1u);
        // The address reported is that of the ED byte, not of the opcode behind it.
        EXPECT_EQ(cpu.m_unknownED[0], (std::pair<uint16_t, uint8_t>{0x8000, opcode}));
    }
}

TEST(Z80Hooks, IndexPrefixBeforeEdIsDropped)
{
    HookedZ80 cpu;
    cpu.Start({0xDD, 0xED, 0x44}); // NEG
    // A = 1 makes the result of NEG plain, 0 - 1 = 0xFF. The 12 T-states show that the dropped
    // prefix still costs its 4.
    cpu.m_af = 0x0100;
    cpu.Run(1);
    EXPECT_EQ(cpu.m_tstates, 12u);
    EXPECT_EQ(cpu.m_af >> 8, 0xFF);
    EXPECT_EQ(cpu.m_indexPrefix, Z80::kPrefixNone);
}

TEST(Z80Hooks, RetiRestoresIff1AndReportsTheNewPc)
{
    HookedZ80 cpu;
    cpu.Start({0xED, 0x4D});
    cpu.Load(0xF000, {0x34, 0x12});
    // The two flip-flops start out different, so the copy from IFF2 to IFF1 can be seen.
    cpu.m_iff1 = 0;
    cpu.m_iff2 = 1;
    cpu.Run(1);
    EXPECT_EQ(cpu.m_pc, 0x1234);
    EXPECT_EQ(cpu.m_iff1, 1);
    EXPECT_EQ(cpu.m_retiPcs, std::vector<uint16_t>{0x1234});
    EXPECT_EQ(cpu.m_tstates, 14u);
}

TEST(Z80Flags, ScfTakesBits5And3FromAAfterFlagsWereSetElseFromAOrF)
{
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> program; // two runs: the instruction, then SCF
        // SCF sets C and takes bits 5 and 3 from A alone if the instruction before it set the
        // flags, otherwise from A or F together. With A = 0 and F = 0x28 a load gives 0x28 + 1 =
        // 0x29. POP AF writes F but does not count as setting flags: if it did, the result would
        // be 0x01.
        uint8_t expectedF;
    };
    // A = 0x00, F = 0x28 at the start (the bits SCF may copy from F).
    const Case cases[] = {
        {"after a load", {0x06, 0x00, 0x37}, 0x29},
        {"after a DD prefix", {0x00, 0xDD, 0x37}, 0x29},
        {"after OR A", {0xB7, 0x37}, 0x45}, // OR A sets Z and P/V, clears 5 and 3
        {"after POP AF", {0xF1, 0x37}, 0x29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookedZ80 cpu;
        cpu.Start(c.program);
        cpu.m_af = 0x0028;
        cpu.m_memory[0xF000] = 0x28; // POP AF loads A = 0, F = 0x28
        cpu.m_memory[0xF001] = 0x00;
        cpu.Run(1);
        cpu.Run(1);
        EXPECT_EQ(cpu.m_af & 0xFF, c.expectedF);
    }
}

// ---- Registers by id and by name ----------------------------------------------------

TEST(Z80Registers, NamesResolveToIdMaskAndShift)
{
    struct Case {
        const char* name;
        Z80Register id;
        uint16_t mask;
        uint8_t shift;
    };
    const Case cases[] = {
        {"pc", Z80Register::Pc, 0xFFFF, 0},     {"a", Z80Register::Af, 0xFF00, 8},
        {"f", Z80Register::Af, 0x00FF, 0},      {"h'", Z80Register::HlAlt, 0xFF00, 8},
        {"ixl", Z80Register::Ix, 0x00FF, 0},    {"iyh", Z80Register::Iy, 0xFF00, 8},
        {"r", Z80Register::R, 0xFFFF, 0},       {"intvec", Z80Register::IntVec, 0xFFFF, 0},
        {"iff1", Z80Register::Iff1, 0xFFFF, 0}, {"iff2", Z80Register::Iff2, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Z80RegisterName* entry = FindZ80RegisterName(c.name);
        // Fatal, because the lines after it dereference the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->id, c.id);
        EXPECT_EQ(entry->mask, c.mask);
        EXPECT_EQ(entry->shift, c.shift);
    }
    // Lookup is by exact spelling: upper case, a trailing blank and a prime on half an index
    // register all fail. Halted exists as an id, yet it has no name to be found by.
    for (const char* unknown : {"IFF1", "PC", "ixl'", "halted", "ei-pending", "", "a "}) {
        EXPECT_EQ(FindZ80RegisterName(unknown), nullptr) << unknown;
    }
}

// Masks first and shifts second, so for "a" an AF of 0x80FF gives 0x8000 and then 0x80. An unknown
// name gives 0xDEAD, which matches none of the values expected below.
uint32_t ReadByName(const Z80& cpu, const char* name)
{
    const Z80RegisterName* entry = FindZ80RegisterName(name);
    return entry == nullptr ? 0xDEAD : (cpu.GetRegister(entry->id) & entry->mask) >> entry->shift;
}

TEST(Z80Registers, ReadByNameSeesRAsSoftwareDoes)
{
    HookedZ80 cpu;
    cpu.Start({0x3E, 0x80, 0xED, 0x4F, 0x00, 0x00, 0x00}); // LD A,0x80; LD R,A; NOPs
    cpu.Run(1);
    cpu.Run(1);
    cpu.Run(1);
    cpu.Run(1);
    cpu.Run(1);
    // LD R,A sets R to 0x80, after its own two fetches have been counted, and the three NOPs bring
    // it to 0x83. The count alone would read 3, so bit 7 has to be merged in.
    EXPECT_EQ(ReadByName(cpu, "r"), 0x83u);
    EXPECT_EQ(ReadByName(cpu, "a"), 0x80u);
    EXPECT_EQ(ReadByName(cpu, "pc"), 0x8007u);
}

TEST(Z80Registers, WritesAreCutToWidthAndGuardedWhereTheValueIsRestricted)
{
    struct Case {
        const char* name;
        Z80Register id;
        // 32 bits wide, so a case can pass more than the register holds. The cut comes before the
        // check: 0x100 for IFF2 becomes 0 and is accepted, while 2 for IFF1 is still out of range
        // and leaves the old 1.
        uint32_t written;
        uint32_t readBack;
    };
    // Every case starts from IM 1, IFF1 = IFF2 = 1, I = 0xFE, bus byte 0xFF.
    const Case cases[] = {
        {"pc cut to 16 bits", Z80Register::Pc, 0x12345, 0x2345},
        {"r keeps bit 7", Z80Register::R, 0x85, 0x85},
        {"i cut to 8 bits", Z80Register::I, 0x1FF, 0xFF},
        {"im 2 accepted", Z80Register::Im, 2, 2},
        {"im 3 refused", Z80Register::Im, 3, 1},
        {"iff1 0 accepted", Z80Register::Iff1, 0, 0},
        {"iff1 2 refused", Z80Register::Iff1, 2, 1},
        {"iff2 0x100 is 0", Z80Register::Iff2, 0x100, 0},
        {"intvec ignores writes", Z80Register::IntVec, 0, 0x38},
        {"affectedflags ignores writes", Z80Register::AffectedFlags, 1, 0},
        {"halted ignores writes", Z80Register::Halted, 1, 0},
        {"wz", Z80Register::Wz, 0xBEEF, 0xBEEF},
        {"hl'", Z80Register::HlAlt, 0x4321, 0x4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookedZ80 cpu;
        cpu.m_im = 1;
        cpu.m_iff1 = cpu.m_iff2 = 1;
        cpu.m_i = 0xFE;
        cpu.SetRegister(c.id, c.written);
        EXPECT_EQ(cpu.GetRegister(c.id), c.readBack);
    }
}

TEST(Z80Registers, IntVecFollowsTheInterruptMode)
{
    HookedZ80 cpu;
    cpu.m_i = 0xFE;
    cpu.m_intBusByte = 0xFF;
    for (uint8_t mode : {0, 1}) {
        cpu.m_im = mode;
        EXPECT_EQ(cpu.GetRegister(Z80Register::IntVec), 0x0038u);
    }
    cpu.m_im = 2;
    EXPECT_EQ(cpu.GetRegister(Z80Register::IntVec), 0xFEFFu);
    EXPECT_EQ(cpu.GetRegister(static_cast<Z80Register>(22)), 0u) << "unknown ids read 0";
}

} // namespace
} // namespace zude80::test
