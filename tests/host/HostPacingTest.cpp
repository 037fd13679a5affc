// Frame pacing against a fake steady clock: frames per call and the next due time by
// speed, call rate, pause and tape loading; the speed guard; and the frame loop's stops
// at a breakpoint and at a runaway chain of index prefixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Breakpoint.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "host/MachineHost.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/TestSeed.h"
#include "HostTestFiles.h"
#include "HostFixture.h" // EventLog

namespace {

using lumo::test::SmallTap;

using lumo::test::EventLog;
using lumo::test::TestMachine;

// Nanoseconds in a millisecond; the times passed to Update and the due times it yields are in
// nanoseconds.
constexpr int64_t kMs = 1000000;


class HostPacingTest : public lumo::test::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        MakeHost();
    }

    // A running host with a fresh minimal machine.
    void MakeHost()
    {
        // Assigning a new host destroys the one before it, so pacing state does not carry over
        // when a test calls this again for each of its cases.
        host = std::make_unique<MachineHost>(&input, lumo::test::TestSeed());
        host->AddListener(&events);
        auto owned = std::make_unique<TestMachine>(host.get());
        owned->PowerOn();
        // The pointer is taken before the move, after which the host owns the machine and the
        // local pointer is empty.
        machine = owned.get();
        host->ReplaceMachine(std::move(owned));
        host->SetPaused(false);
        // Building the host has already logged events, such as the change to running; tests should
        // see only their own.
        events.list.clear();
    }

    MachineInput input;
    EventLog events;
    // Declared after the input and the event log, whose addresses it was given, so it is destroyed
    // before them.
    std::unique_ptr<MachineHost> host;
    // Borrowed from the host. Tests that replace the machine must not use this pointer afterwards.
    TestMachine* machine = nullptr;
};

TEST_F(HostPacingTest, FramesPerCallByRateSpeedPauseAndTape)
{
    enum class Tape { None, Playing, DeckPaused };
    struct Case {
        const char* name;
        int32_t speed;
        int64_t callEvery;
        int calls; // at 0, callEvery, 2 x callEvery ...
        bool paused;
        Tape tape;
        bool unthrottledSetting;
        int frames;       // calls that returned true
        int64_t nextDue;  // after the last call
    };
    // A call runs at most one frame, and the next due time then moves to the first period boundary
    // after the call. At 100 % with calls 100 ms apart, the call at 100 ms finds 20 ms due, skips
    // to 100 and leaves 120; the fifth, at 400 ms, leaves 420. At 300 % the call at 200 ms lies
    // just past 30 periods of 6.666 ms, so period 31 is next. Unthrottled loading runs a frame on
    // all 16 calls, yet the due time still ends at 80 ms.
    const Case cases[] = {
        {"100 % every 5 ms: one call in four", 100, 5 * kMs, 16, false, Tape::None, true, 4, 80 * kMs},
        {"speed 0 is 100 %", 0, 5 * kMs, 16, false, Tape::None, true, 4, 80 * kMs},
        {"100 % every 100 ms: four periods dropped a call", 100, 100 * kMs, 5, false, Tape::None, true, 5, 420 * kMs},
        {"50 % every 5 ms", 50, 5 * kMs, 16, false, Tape::None, true, 2, 80 * kMs},
        {"300 % every 5 ms", 300, 5 * kMs, 16, false, Tape::None, true, 12, 12 * 6666000},
        {"300 % every 100 ms", 300, 100 * kMs, 3, false, Tape::None, true, 3, 31 * 6666000},
        {"paused: FLASH only", 100, 5 * kMs, 16, true, Tape::None, true, 4, 80 * kMs},
        {"tape loading unthrottled", 100, 5 * kMs, 16, false, Tape::Playing, true, 16, 80 * kMs},
        {"tape loading, setting off", 100, 5 * kMs, 16, false, Tape::Playing, false, 4, 80 * kMs},
        {"tape loading, deck paused", 100, 5 * kMs, 16, false, Tape::DeckPaused, true, 4, 80 * kMs},
        {"tape loading while paused", 100, 5 * kMs, 16, true, Tape::Playing, true, 4, 80 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeHost();
        GetSettings().EmulationSpeedPercent = c.speed;
        GetSettings().TapeUnthrottledLoad = c.unthrottledSetting;
        if (c.tape != Tape::None) {
            CassettePlayer& deck = host->GetCassette();
            ASSERT_EQ(deck.LoadTape(SmallTap(), false), LS_OK);
            // Frame ends are counted on this machine, so a deck that switched models would make
            // the last check read the wrong object.
            ASSERT_EQ(host->GetMachine(), machine) << "the deck keeps the 48K it finds";
            deck.Play();
            if (c.tape == Tape::DeckPaused) deck.Pause();
        }
        host->SetPaused(c.paused);
        int frames = 0;
        for (int call = 0; call < c.calls; ++call) frames += host->Update(call * c.callEvery) ? 1 : 0;
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(host->GetNextFrameDue(), c.nextDue);
        // While paused, Update still returns true at the frame rate, but no emulated frame may
        // end.
        EXPECT_EQ(machine->m_frameEnds, c.paused ? 0 : c.frames);
    }
}

TEST_F(HostPacingTest, FramePeriodBySpeedWithOutOfRangeSpeedsClampedAndLoggedOnce)
{
    struct Case {
        int32_t speed;
        int64_t period;
        bool logged;
    };
    // The period is 2,000,000 microseconds divided by the speed, cut to whole microseconds: 300
    // gives 6,666. Zero counts as 100 and is not an error, while a negative speed becomes 1.
    const Case cases[] = {
        {0, 20000000, false},           {50, 40000000, false},         {100, 20000000, false},
        {300, 6666000, false},          {1, 2000000000, false},        {2000000, 1000, false},
        {2000001, 1000, true},          {-5, 2000000000, true},        {INT32_MAX, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        lumo::test::LogCapture log;
        GetSettings().EmulationSpeedPercent = c.speed;
        EXPECT_EQ(host->FramePeriodNanoseconds(), c.period);
        // The second call with the same speed must add no further message; the log is compared
        // only after both.
        EXPECT_EQ(host->FramePeriodNanoseconds(), c.period);
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{"[HOST] Emulation speed of " + std::to_string(c.speed) +
                                                "% is out of range; using " + (c.period == 1000 ? "2000000" : "1") +
                                                "%"}
                     : std::vector<std::string>{};
        EXPECT_EQ(log.Texts(), expected);
    }
}

// An hour away at the highest speed is 3.6 billion periods, dropped at once.
TEST_F(HostPacingTest, AnHourLateDropsEveryMissedPeriodAtOnce)
{
    constexpr int64_t kHour = 3600LL * 1000 * kMs;
    GetSettings().EmulationSpeedPercent = MachineHost::kMaxSpeedPercent;
    EXPECT_TRUE(host->Update(0));
    EXPECT_TRUE(host->Update(kHour));
    // The hour is an exact multiple of the 1,000 ns period, so that boundary is used by this call
    // and the next one follows it.
    EXPECT_EQ(host->GetNextFrameDue(), kHour + 1000);
    EXPECT_EQ(machine->m_frameEnds, 2);
}

TEST_F(HostPacingTest, WithoutAMachineNothingRuns)
{
    host->ReplaceMachine(nullptr);
    EXPECT_FALSE(host->Update(0));
    // No due time is kept at all, which differs from 0, a valid time on this clock.
    EXPECT_FALSE(host->GetNextFrameDue().has_value());
}

TEST_F(HostPacingTest, PausedMachineWithoutFlashReportsNoFrame)
{
    ASSERT_NE(host->PowerOnNewMachine(MACHINE_ZX81), nullptr);
    host->SetPaused(true);
    EXPECT_FALSE(host->Update(0));
    // Two periods after the first call a frame would be due, so false here is not merely a call
    // made too early.
    EXPECT_FALSE(host->Update(40 * kMs));
}

TEST_F(HostPacingTest, PausingTwiceChangesAndTellsOnce)
{
    // SetPaused returns the previous state, not the new one: the host was running, hence false.
    EXPECT_FALSE(host->SetPaused(true));
    EXPECT_TRUE(host->SetPaused(true));
    EXPECT_TRUE(host->SetPaused(false));
    EXPECT_EQ(events.list, (std::vector<std::pair<int, int>>{{kEventPauseChanged, 1}, {kEventPauseChanged, 0}}));
}

// A breakpoint stops the frame in the middle; once resumed, the next due frame goes on
// from the same T-state and ends where an uninterrupted frame would have.
TEST_F(HostPacingTest, BreakpointStopPausesAndTheResumedFrameEndsWhereItWould)
{
    // From 0x0000: NOPs up to 0x1000, then JR $ for the rest of the frame.
    machine->Load(0x1000, {0x18, 0xFE});
    Breakpoint breakpoint;
    breakpoint.type = BreakpointType::kOpRead;
    breakpoint.address = PagedAddress{0x0800, PagedAddress::kNoPage, TestMachine::kRomId};
    breakpoint.addressMask = 0xFFFF;
    breakpoint.oneShot = true;
    const int32_t id = machine->AddBreakpoint(breakpoint);
    events.list.clear();

    // True is returned although the breakpoint cuts the frame short.
    EXPECT_TRUE(host->Update(0));
    EXPECT_EQ(host->GetRunState(), MachineHost::kPaused);
    // The one-shot breakpoint is gone before the host pauses.
    EXPECT_EQ(events.list, (std::vector<std::pair<int, int>>{
                               {kEventBreakpointsChanged, 0}, {kEventPauseChanged, 1}, {kEventBreakpointHit, id}}));
    EXPECT_EQ(machine->Cpu().m_pc, 0x0800);
    // The 2,048 NOPs before the breakpoint take 4 T-states each, 8,192 in all; the opcode at the
    // breakpoint has not been executed.
    EXPECT_EQ(machine->Cpu().m_tstates, 0x0800u * 4);
    EXPECT_EQ(machine->m_frameEnds, 0);

    EXPECT_TRUE(host->Update(20 * kMs)) << "paused: FLASH only";
    EXPECT_EQ(machine->Cpu().m_pc, 0x0800);
    host->SetPaused(false);
    EXPECT_TRUE(host->Update(40 * kMs));
    EXPECT_EQ(machine->m_frameEnds, 1);
    EXPECT_EQ(machine->m_frameStarts, 1) << "the resumed frame did not start again";

    // The same frame without the breakpoint.
    MachineHost reference(&input, lumo::test::TestSeed());
    auto owned = std::make_unique<TestMachine>(&reference);
    owned->PowerOn();
    owned->Load(0x1000, {0x18, 0xFE});
    // The reference is bound before ownership moves; the object itself stays where it is, so it
    // remains valid while the second host keeps it.
    TestMachine& plain = *owned;
    reference.ReplaceMachine(std::move(owned));
    reference.SetPaused(false);
    reference.Update(0);
    EXPECT_EQ(machine->GetTotalTstates(), plain.GetTotalTstates());
    EXPECT_EQ(machine->Cpu().m_pc, plain.Cpu().m_pc);
}

TEST_F(HostPacingTest, RunawayPrefixChainFinishesTheFrameAndPausesWithOneMessage)
{
    // Another DD after a DD only restarts the prefix. With ROM and RAM both full of them, the
    // chain finds no opcode to end it, even when the address wraps.
    machine->Rom().assign(0x4000, 0xDD);
    std::fill(machine->GetRam().begin(), machine->GetRam().end(), uint8_t{0xDD});

    EXPECT_TRUE(host->Update(0));
    EXPECT_EQ(host->GetRunState(), MachineHost::kPaused);
    // Unlike a breakpoint stop, which leaves the frame open, this one ends it before the host
    // pauses.
    EXPECT_EQ(machine->m_frameEnds, 1);
    EXPECT_EQ(machine->GetScheduler().Cursor(), 0u) << "the frame was completed";
    EXPECT_EQ(events.list, (std::vector<std::pair<int, int>>{{kEventPauseChanged, 1}}));
    const std::vector<UserMessage> messages = host->GetUserMessages();
    EXPECT_EQ(messages, (std::vector<UserMessage>{
                            {"Emulation has been paused due to running 64K's worth of DD/FD prefixes!",
                             UserMessageKind::Information}}));
    // This true is the paused tick, not an emulated frame, as the unchanged count below shows.
    EXPECT_TRUE(host->Update(20 * kMs));
    EXPECT_EQ(machine->m_frameEnds, 1) << "no further frame runs until resumed";
}

} // namespace
