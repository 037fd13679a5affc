/*
 * Runs a small test machine and checks how it spends CPU time: whole instructions against a
 * T-state budget, frames bounded by scheduler events, sound and tape driven through those events,
 * and the attaching of peripherals. The fixture powers the machine on first; tests that need a
 * program then load a few bytes of Z80 code and run it with ExecuteFor, Step or RunFrame. A fake
 * host counts what the machine reports and supplies the deck and the devices. Two clocks run
 * through the checks: the CPU's own counter, wrapped at each frame end, and the absolute time,
 * which keeps growing across frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chips/AudioFrame.h"
#include "TestMachine.h"

namespace {

using lumo::test::FakeDeck;
using lumo::test::FakeHost;
using lumo::test::TestMachine;
using lumo::test::TestPeripheral;
using zude80::Z80ExecutionState;

constexpr uint32_t kExecutionFrame = TestMachine::kFrameLength;

class MachineExecutionTest : public ::testing::Test {
protected:
    void SetUp() override { m_machine.PowerOn(); }

    // Declared before the machine, which takes its address: members are destroyed in reverse
    // order, so the host outlives the machine.
    FakeHost m_host;
    TestMachine m_machine{&m_host};
};

// ExecuteFor runs whole instructions and returns the T-states they took.
struct ExecuteCase {
    const char* name;
    std::vector<uint8_t> code; // at 0x8000
    // Put in the CPU's counter before the run. It is a starting point, not elapsed time, so it
    // must not show up in the totals.
    uint32_t start;
    uint32_t request;
    // Can exceed the request, because an instruction begun within the budget is finished: a
    // request of 4 over LD A,0x12 runs 7.
    uint32_t ran;
};

class ExecuteFor : public MachineExecutionTest, public ::testing::WithParamInterface<ExecuteCase> {};

TEST_P(ExecuteFor, RunsWholeInstructionsAndCountsTime)
{
    const ExecuteCase& c = GetParam();
    for (size_t i = 0; i < c.code.size(); ++i) m_machine.WriteByte(static_cast<uint16_t>(0x8000 + i), c.code[i]);
    m_machine.Cpu().m_pc = 0x8000;
    m_machine.Cpu().m_tstates = c.start;

    EXPECT_EQ(m_machine.ExecuteFor(c.request), c.ran);
    EXPECT_EQ(m_machine.GetTotalTstates(), c.ran);
    // The run synchronised the frame time, so nothing is pending beyond the total.
    EXPECT_EQ(m_machine.GetAbsoluteTstate(), c.ran);
}

// In the last case the 32-bit counter wraps during the run: 25 NOPs take it from 0xFFFFFFF0
// through 0 to 84, and the run must still report 100. A plain comparison of the counter with start
// plus request would go wrong there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecuteFor,
    ::testing::Values(ExecuteCase{"OneNop", {0x00, 0x00}, 0, 4, 4},
                      ExecuteCase{"SevenTstateInstruction", {0x3E, 0x12, 0x00}, 0, 4, 7},
                      ExecuteCase{"NearTheCounterLimit", std::vector<uint8_t>(200, 0x00), 0xFFFFFFF0u, 100, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// The overridden DD prefix costs 4 T-states and LD IY,nn costs 14, hence 18 in all, and the
// program counter moves over all five bytes in a single step.
TEST_F(MachineExecutionTest, StepRunsOneInstructionWithItsPrefixes)
{
    m_machine.Load(0x8000, {0xDD, 0xFD, 0x21, 0x34, 0x12, 0x00}); // LD IY,0x1234 after a DD
    m_machine.Cpu().m_pc = 0x8000;
    m_machine.Step();
    EXPECT_EQ(m_machine.Cpu().m_pc, 0x8005);
    EXPECT_EQ(m_machine.Cpu().m_iy, 0x1234);
    EXPECT_EQ(m_machine.GetTotalTstates(), 18u);
}

// The absolute time is the total of finished runs plus whatever the CPU's counter has gained
// since, so it can be asked for in the middle of a run.
TEST_F(MachineExecutionTest, AbsoluteTimeIncludesTheRunningCpu)
{
    m_machine.ExecuteFor(40);
    const uint64_t total = m_machine.GetTotalTstates();
    // A bus adapter moving the CPU on between runs counts too.
    m_machine.Cpu().m_tstates += 6;
    EXPECT_EQ(m_machine.GetAbsoluteTstate(), total + 6);
}

struct FrameTimeCase {
    uint32_t requested;
    uint32_t kept;
};

class SetFrameTState : public MachineExecutionTest, public ::testing::WithParamInterface<FrameTimeCase> {};

// Moving the frame time places the CPU elsewhere in the frame without any time passing: 70000
// becomes 70000 - 69888 = 112, while the absolute time stays as it was after the first run.
TEST_P(SetFrameTState, ReducesModuloTheFrameLength)
{
    m_machine.ExecuteFor(100);
    const uint64_t total = m_machine.GetTotalTstates();
    m_machine.SetFrameTState(GetParam().requested);
    EXPECT_EQ(m_machine.Cpu().m_tstates, GetParam().kept);
    EXPECT_EQ(m_machine.GetAbsoluteTstate(), total);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetFrameTState,
                         ::testing::Values(FrameTimeCase{70000, 112}, FrameTimeCase{kExecutionFrame - 1, kExecutionFrame - 1},
                                           FrameTimeCase{kExecutionFrame, 0}, FrameTimeCase{0, 0}),
                         [](const ::testing::TestParamInfo<FrameTimeCase>& info) {
                             return "To" + std::to_string(info.param.requested);
                         });

TEST_F(MachineExecutionTest, RegistersTheFiveEventsInOrder)
{
    EventScheduler& scheduler = m_machine.GetScheduler();
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {m_machine.GetEventIntHigh(), "Set INT line high"}, {m_machine.GetEventFrameStart(), "Frame start"},
        {m_machine.GetEventFrameEnd(), "Frame end"},        {m_machine.GetEventTapeEdge(), "Tape Edge"},
        {m_machine.GetEventStartTape(), "Start Tape"}};
    // Ids count up from 1 in the order of registration, so entry i must have id i + 1. Registering
    // another event before these, or swapping two, fails here.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, static_cast<int32_t>(i + 1));
        // Stops the test before the next line dereferences a null name.
        ASSERT_NE(scheduler.EventName(expected[i].first), nullptr);
        EXPECT_EQ(*scheduler.EventName(expected[i].first), expected[i].second);
    }
}

TEST_F(MachineExecutionTest, FramesRunFromEventToEvent)
{
    m_machine.Load(0x0000, {0x18, 0xFE}); // JR to itself: 12 T-states a turn, never on 69,888
    for (int frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(m_machine.RunFrame());
        EXPECT_EQ(m_machine.m_frameStarts, frame);
        EXPECT_EQ(m_machine.m_frameEnds, frame);
        EXPECT_EQ(m_host.m_snapshotFrameEnds, frame);
        EXPECT_EQ(m_host.m_frameTimesRecorded, frame);
        // The frame wrapped; what the CPU ran past its end starts the next frame.
        EXPECT_LT(m_machine.Cpu().m_tstates, 12u);
        // The wrap takes a frame off the CPU's counter but not off the absolute time: after two
        // frames with 8 T-states left over it would read 2 * 69888 + 8 = 139784.
        EXPECT_EQ(m_machine.GetAbsoluteTstate(), frame * uint64_t{kExecutionFrame} + m_machine.Cpu().m_tstates);
    }
    // INT went low at frame start and high again 32 T-states later.
    EXPECT_EQ(m_machine.Cpu().m_intLine, 1);
}

// Fires the frame end by hand, with the counter set 12 T-states past the frame. The handler must
// subtract the frame length rather than zero the counter, or the overrun would be lost and frames
// would drift.
TEST_F(MachineExecutionTest, FrameEndWrapsTheTimePastTheFrame)
{
    m_machine.RunFrame();
    m_machine.Cpu().m_tstates = kExecutionFrame + 12;
    EXPECT_TRUE(m_machine.GetScheduler().RunDue(kExecutionFrame + 12));
    EXPECT_EQ(m_machine.Cpu().m_tstates, 12u);
}

TEST_F(MachineExecutionTest, MutedHostLeavesAudioFramesUnfinished)
{
    m_host.m_muted = true;
    Beeper& speaker = m_machine.Speaker();
    // Gives the speaker something to play, so that the untouched samples below come from the
    // muting and not from a silent speaker.
    speaker.SetLevel(0, 1000);
    m_machine.Load(0x0000, {0x18, 0xFE});
    ASSERT_TRUE(m_machine.RunFrame());
    EXPECT_EQ(speaker.FillPosition(), 0u);
    EXPECT_EQ(speaker.Samples().back(), 0);
    // Muting leaves out the audio work alone: the frame end still fires and the counter still
    // wraps.
    EXPECT_EQ(m_machine.m_frameEnds, 1);
    EXPECT_LT(m_machine.Cpu().m_tstates, 12u);
}

TEST_F(MachineExecutionTest, EventScheduledDuringARunStopsItAndFiresOnTime)
{
    // DI, then OUT (0xFE),A forever: the first OUT schedules a one-shot event ahead.
    m_machine.Load(0x0000, {0xF3, 0xD3, 0xFE, 0x18, 0xFC});
    std::vector<uint32_t> fired;
    // The probe notes the CPU's counter when it fires, which shows how late the event was served.
    int32_t id = m_machine.GetScheduler().Register("Probe", [&] { fired.push_back(m_machine.Cpu().m_tstates); });
    bool scheduled = false;
    m_machine.m_onPortWrite = [&](uint16_t, uint8_t) {
        // The program writes to the port on every turn of its loop; the flag lets the first write
        // alone schedule the probe, so one firing is expected.
        if (scheduled) return;
        scheduled = true;
        m_machine.GetScheduler().Schedule(id, 5000, false);
    };
    ASSERT_TRUE(m_machine.RunFrame());
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0], 5000u);
    // DI ends at 4 and a turn takes 11 + 12 = 23, so the OUT begun at 4 + 217 * 23 = 4995 ends at
    // 5006, the first instruction boundary past 5000.
    EXPECT_LT(fired[0], 5000u + 23); // at most one instruction late
}

TEST_F(MachineExecutionTest, StopWithABreakpointIdEndsTheFrameEarly)
{
    // DI, then OUT (0xFE),A forever; the bus stops the run at the first OUT the way a
    // breakpoint does, with its id as the token.
    m_machine.Load(0x0000, {0xF3, 0xD3, 0xFE, 0x18, 0xFC});
    bool stopped = false;
    m_machine.m_onPortWrite = [&](uint16_t, uint8_t) {
        // Without the flag the second RunFrame would stop at the next OUT and never reach the
        // frame end.
        if (stopped) return;
        stopped = true;
        m_machine.Cpu().m_exitRequested = 1;
        m_machine.Cpu().m_exitToken = 7;
    };
    EXPECT_FALSE(m_machine.RunFrame());
    EXPECT_EQ(m_machine.Cpu().m_exitReason, Z80ExecutionState::ExitRequested);
    // DI takes 4 and OUT takes 11. The stop is asked for in the middle of the OUT, yet the
    // instruction is completed before the run ends.
    EXPECT_EQ(m_machine.Cpu().m_tstates, 4u + 11u);
    EXPECT_EQ(m_machine.m_frameEnds, 0);
    // Running on finishes the same frame.
    EXPECT_TRUE(m_machine.RunFrame());
    EXPECT_EQ(m_machine.m_frameEnds, 1);
}

// With the scheduler emptied there is no frame end to run towards, so RunFrame must return false
// without executing an instruction instead of running on unbounded.
TEST_F(MachineExecutionTest, NoEventLeftMeansNoRun)
{
    m_machine.GetScheduler().Clear();
    EXPECT_FALSE(m_machine.HasEventDue());
    EXPECT_FALSE(m_machine.RunFrame());
    EXPECT_EQ(m_machine.GetTotalTstates(), 0u);
}

// The speaker, driven by a program, becomes a square wave at the right samples.
TEST_F(MachineExecutionTest, SpeakerSquareWaveLandsOnItsSamples)
{
    // DI; XOR A; loop: OUT (0xFE),A; XOR 0x10; LD B,150; DJNZ $; JR loop
    m_machine.Load(0x0000, {0xF3, 0xAF, 0xD3, 0xFE, 0xEE, 0x10, 0x06, 0x96, 0x10, 0xFE, 0x18, 0xF6});
    // OUT fetches its opcode in 4 T-states and its operand in 3 before the port is written, so the
    // first write falls at 15.
    constexpr uint64_t kFirstOut = 4 + 4 + 7;               // the OUT's I/O cycle begins here
    // Comes to 1982. DJNZ takes 13 T-states on the 149 turns that jump and 8 on the one that falls
    // through.
    constexpr uint64_t kPeriod = 11 + 7 + 7 + 149 * 13 + 8 + 12; // one turn of the loop

    for (uint64_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(m_machine.RunFrame());
        const std::vector<int16_t>& samples = m_machine.Speaker().Samples();
        const int16_t high = m_machine.Speaker().Amplitude();
        // With an amplitude of 0 both levels would be equal and the comparisons below would prove
        // nothing.
        ASSERT_GT(high, 0);
        // Each change of level, within this frame, shows at its sample.
        for (uint64_t k = 0;; ++k) {
            const uint64_t at = kFirstOut + k * kPeriod;
            // The count k runs from the start of the program, not of the frame, because the loop
            // keeps its phase across frames. In frame 1 the first write is k = 36, at 71367, which
            // is 1479 into the frame.
            if (at < frame * kExecutionFrame) continue;
            if (at >= (frame + 1) * kExecutionFrame) break;
            const auto sample = SamplePosition(static_cast<uint32_t>(at - frame * kExecutionFrame), kExecutionFrame);
            // A starts at 0 and XOR 0x10 flips the speaker bit after each write, so even writes
            // are low and odd ones high.
            const int16_t level = k % 2 == 1 ? high : int16_t{0};
            EXPECT_EQ(samples[sample], level) << "frame " << frame << " change " << k;
            // Leaves out the first write of each frame. In frame 0 that is the write at 15, which
            // puts out the low level already there, so no high sample comes before it; the next,
            // at 1997, is checked.
            if (sample > 0 && at - frame * kExecutionFrame > kPeriod) {
                EXPECT_EQ(samples[sample - 1], level == 0 ? high : 0) << "frame " << frame << " change " << k;
            }
        }
    }
}

struct TapeEdgeCase {
    const char* name;
    bool playing;
    bool earHigh;
    bool beeperHigh;
};

class TapeEdge : public MachineExecutionTest, public ::testing::WithParamInterface<TapeEdgeCase> {};

// The beeper goes high only if the deck is playing and its ear level is high. The deck is told of
// the edge in all three cases, even when it is not playing.
TEST_P(TapeEdge, DrivesTheTapeBeeperFromTheDeck)
{
    const TapeEdgeCase& c = GetParam();
    FakeDeck deck;
    deck.m_playing = c.playing;
    deck.m_earHigh = c.earHigh;
    m_host.m_deck = &deck;
    m_machine.Load(0x0000, {0x18, 0xFE});
    m_machine.RunFrame(); // frame start gives the tape beeper its amplitude and length
    // Starts the beeper low, so that a high last sample is the work of the edge.
    m_machine.GetTapeBeeper().SetLevel(0, 0);
    ASSERT_GT(m_machine.GetTapeBeeper().Amplitude(), 0);

    m_machine.GetScheduler().Schedule(m_machine.GetEventTapeEdge(), 3000, false);
    m_machine.RunFrame();
    ASSERT_EQ(deck.m_edges.size(), 1u);
    // The deck gets absolute time, not frame time: the event is due 3000 into the second frame, so
    // at 72888, and the 12 T-state loop delays it by less than 12.
    EXPECT_GE(deck.m_edges[0], kExecutionFrame + 3000u);
    EXPECT_LT(deck.m_edges[0], kExecutionFrame + 3012u);
    const int16_t expected = c.beeperHigh ? m_machine.GetTapeBeeper().Amplitude() : int16_t{0};
    EXPECT_EQ(m_machine.GetTapeBeeper().Samples().back(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TapeEdge,
                         ::testing::Values(TapeEdgeCase{"EarHigh", true, true, true},
                                           TapeEdgeCase{"EarLow", true, false, false},
                                           TapeEdgeCase{"DeckNotPlaying", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineExecutionTest, TapeEventsWithoutADeckDoNothing)
{
    m_machine.Load(0x0000, {0x18, 0xFE});
    m_machine.GetScheduler().Schedule(m_machine.GetEventTapeEdge(), 100, false);
    m_machine.GetScheduler().Schedule(m_machine.GetEventStartTape(), 200, false);
    EXPECT_TRUE(m_machine.RunFrame());
}

// The delay is turned into T-states at 3.5 MHz: 4 seconds give 14000000, far beyond the current
// frame, so the entry has to survive many frame ends before it fires.
TEST_F(MachineExecutionTest, StartTapeIsScheduledSecondsIntoTheFuture)
{
    FakeDeck deck;
    m_host.m_deck = &deck;
    m_machine.ScheduleStartTape(4.0f);
    const std::vector<ScheduledEvent>& entries = m_machine.GetScheduler().Entries();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const ScheduledEvent& e) { return e.id == m_machine.GetEventStartTape(); });
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->due, 14000000u);
    EXPECT_FALSE(found->repeating);

    // It fires in the frame that holds that time.
    m_machine.Load(0x0000, {0x18, 0xFE});
    int frames = 0;
    // The limit of 250 frames ends the loop if the event never fires.
    while (deck.m_starts.empty() && frames < 250) {
        ASSERT_TRUE(m_machine.RunFrame());
        ++frames;
    }
    ASSERT_EQ(deck.m_starts.size(), 1u);
    // 200 whole frames take 13977600 T-states, so the event falls 22400 into frame 201.
    EXPECT_EQ(frames, static_cast<int>(14000000 / kExecutionFrame) + 1);
    EXPECT_GE(deck.m_starts[0], 14000000u);
    EXPECT_LT(deck.m_starts[0], 14000012u);
}

// Attaching peripherals.
TEST_F(MachineExecutionTest, AddPeripheralRefusesWhatCannotBeAttached)
{
    EXPECT_FALSE(m_machine.AddPeripheral(PERIPHERAL_NONE));
    EXPECT_FALSE(m_machine.AddPeripheral(static_cast<PeripheralType>(-1)));
    EXPECT_FALSE(m_machine.AddPeripheral(PERIPHERAL_CHROMA80)); // not supported by the model
    // The factory makes nothing: nothing is attached, so the answer is false.
    EXPECT_FALSE(m_machine.AddPeripheral(PERIPHERAL_KEMPSTON_MOUSE, 3u));
    // One call after four attempts: the first three are turned down before the factory is asked.
    ASSERT_EQ(m_host.m_factoryCalls.size(), 1u);
    EXPECT_EQ(m_host.m_factoryCalls[0].second, std::optional<uint32_t>(3u));
    // Still the value from power-on, since a failed attempt must not make anyone rebuild what
    // depends on the attached set.
    EXPECT_EQ(m_machine.GetPeripheralGeneration(), 1u);
    EXPECT_EQ(m_machine.GetAttachedMask(), 0u);
    EXPECT_TRUE(m_host.m_notifications.empty());
}

TEST_F(MachineExecutionTest, AddPeripheralAttachesOnceAndTellsTheListeners)
{
    m_host.AttachDevice(PERIPHERAL_ZX_PRINTER, std::make_unique<TestPeripheral>(&m_machine, PERIPHERAL_ZX_PRINTER,
                                                                                std::vector<MemoryMapEntry>{}));
    EXPECT_TRUE(m_machine.AddPeripheral(PERIPHERAL_ZX_PRINTER));
    EXPECT_EQ(m_machine.GetPeripheralGeneration(), 2u);
    // The mask has one bit per type, at the position of the type's number.
    EXPECT_EQ(m_machine.GetAttachedMask(), 1u << PERIPHERAL_ZX_PRINTER);
    EXPECT_EQ(m_machine.GetAttachedIds()[0], static_cast<uint32_t>(PERIPHERAL_ZX_PRINTER));
    EXPECT_NE(m_machine.GetPeripheral(PERIPHERAL_ZX_PRINTER), nullptr);
    EXPECT_EQ(m_host.m_notifications, (std::vector<std::pair<int, int>>{{4, PERIPHERAL_ZX_PRINTER}}));

    // Attaching the same type again changes nothing.
    EXPECT_TRUE(m_machine.AddPeripheral(PERIPHERAL_ZX_PRINTER));
    EXPECT_EQ(m_machine.GetPeripheralGeneration(), 2u);
    EXPECT_EQ(m_host.m_notifications.size(), 1u);
    EXPECT_EQ(m_host.m_factoryCalls.size(), 1u);
}

} // namespace
