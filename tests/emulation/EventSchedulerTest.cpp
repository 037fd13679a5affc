/*
 * Tests the event scheduler by registering handlers that append to a list, scheduling them at
 * T-states within a frame, and then calling RunDue with a chosen time. The fixture's RunDue sets
 * the CPU's T-state as well, because scheduling, dumping and logging work with the machine's
 * clock. The tests compare the order of firings, the entry list, the cursor that marks the next
 * entry, the CPU's exit request and the log text. Completing a frame, done here by a "Frame end"
 * handler, makes RunDue return true and starts the list again from its beginning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulation/EventScheduler.h"
#include "foundation/Settings.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "TestMachine.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::LogCapture;
using lumo::test::TestMachine;

// The expected strings below spell this length out as 69888, so they have to change with it.
constexpr uint32_t kSchedulerFrame = TestMachine::kFrameLength;

// A scheduler owned by a powered test machine but with its own events, which record
// each firing as "name@tstate".
class EventSchedulerTest : public lumo::test::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        m_machine.PowerOn();
        // Needed before any Schedule call, since a scheduler without an owner drops the request.
        m_scheduler.SetOwner(&m_machine);
    }

    int32_t Add(const std::string& name)
    {
        // The name is captured by value because the handler runs long after Add has returned. The
        // recorded time is the one passed to RunDue, not the due time: an entry due at 50 and run
        // at 100 gives "b@100".
        return m_scheduler.Register(name, [this, name] {
            m_fired.push_back(name + "@" + std::to_string(m_now));
        });
    }

    // Fires what is due at t, as the frame loop does with the CPU's T-state.
    bool RunDue(uint32_t t)
    {
        m_now = t;
        m_machine.Cpu().m_tstates = t;
        return m_scheduler.RunDue(t);
    }

    // A repeating "Frame end" that completes the frame, like the machine's own.
    int32_t AddFrameEnd()
    {
        int32_t id = m_scheduler.Register("Frame end", [this] {
            m_fired.push_back("Frame end@" + std::to_string(m_now));
            m_scheduler.SetFrameComplete();
        });
        // Repeating, so the entry survives its own firing and ends each later frame too.
        m_scheduler.Schedule(id, kSchedulerFrame, true);
        return id;
    }

    // Declared before the machine, which is given its address on construction.
    FakeHost m_host;
    TestMachine m_machine{&m_host};
    EventScheduler m_scheduler;
    std::vector<std::string> m_fired;
    uint32_t m_now = 0;
};

TEST_F(EventSchedulerTest, RegistrationGivesAscendingIdsFromOne)
{
    EXPECT_EQ(Add("a"), 1);
    EXPECT_EQ(Add("b"), 2);
    ASSERT_NE(m_scheduler.EventName(2), nullptr);
    EXPECT_EQ(*m_scheduler.EventName(2), "b");
    EXPECT_EQ(m_scheduler.EventName(3), nullptr);
}

TEST_F(EventSchedulerTest, SchedulingWithoutOwnerIsIgnored)
{
    EventScheduler orphan;
    int32_t id = orphan.Register("a", [] {});
    orphan.Schedule(id, 10, false);
    EXPECT_TRUE(orphan.Entries().empty());
}

// Order is by due time first, then by the order of the Schedule calls, not by id: c comes before a
// although a has the lower id.
TEST_F(EventSchedulerTest, EqualTimesFireInSchedulingOrder)
{
    int32_t a = Add("a"), b = Add("b"), c = Add("c");
    m_scheduler.Schedule(c, 100, false);
    m_scheduler.Schedule(a, 100, false);
    m_scheduler.Schedule(b, 50, false);
    EXPECT_FALSE(RunDue(100));
    EXPECT_EQ(m_fired, (std::vector<std::string>{"b@100", "c@100", "a@100"}));
    EXPECT_TRUE(m_scheduler.Entries().empty());
}

// The entry is removed when its time is reached, even though it was scheduled as repeating, and
// the entries after it still fire.
TEST_F(EventSchedulerTest, UnregisteredEntryIsDroppedWithoutFiring)
{
    int32_t a = Add("a");
    const int32_t unregistered = a + 1;
    m_scheduler.Schedule(unregistered, 50, true);
    m_scheduler.Schedule(a, 100, false);
    EXPECT_NO_THROW(RunDue(100));
    EXPECT_EQ(m_fired, (std::vector<std::string>{"a@100"}));
    EXPECT_TRUE(m_scheduler.Entries().empty());
}

// An event has at most one entry, so scheduling it again replaces both its time and its repeat
// flag.
TEST_F(EventSchedulerTest, ReschedulingMovesTheEntry)
{
    int32_t a = Add("a"), b = Add("b");
    m_scheduler.Schedule(a, 100, false);
    m_scheduler.Schedule(b, 200, false);
    m_scheduler.Schedule(a, 300, true);
    ASSERT_EQ(m_scheduler.Entries().size(), 2u);
    EXPECT_EQ(m_scheduler.Entries()[0].id, b);
    EXPECT_EQ(m_scheduler.Entries()[1].id, a);
    EXPECT_TRUE(m_scheduler.Entries()[1].repeating);
}

TEST_F(EventSchedulerTest, RunDueBeforeTheNextEntryFiresNothing)
{
    m_scheduler.Schedule(Add("a"), 100, false);
    EXPECT_FALSE(RunDue(99));
    EXPECT_TRUE(m_fired.empty());
    EXPECT_EQ(m_scheduler.Cursor(), 0u);
}

// Whether scheduling stops the CPU's run at the next instruction boundary.
struct StopCase {
    // Also becomes the test's name suffix, so it must be unique and a valid GoogleTest name.
    const char* name;
    uint32_t existingDue; // an entry already in the list
    uint32_t newDue;
    bool stops;
};

class SchedulingStopsCpu : public EventSchedulerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SchedulingStopsCpu, OnlyForEntriesAheadWithinTheFrame)
{
    const StopCase& c = GetParam();
    m_scheduler.Schedule(Add("existing"), c.existingDue, true);
    zude80::Z80& cpu = m_machine.Cpu();
    // Reset after the first Schedule so that only the second one is measured. 77 is an arbitrary
    // mark: a stop overwrites the token with 0, otherwise it stays.
    cpu.m_exitRequested = 0;
    cpu.m_exitToken = 77;
    m_scheduler.Schedule(Add("new"), c.newDue, false);
    EXPECT_EQ(cpu.m_exitRequested, c.stops ? 1 : 0);
    EXPECT_EQ(cpu.m_exitToken, c.stops ? 0u : 77u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SchedulingStopsCpu,
                         ::testing::Values(StopCase{"AheadOfFrameEnd", kSchedulerFrame, 1000, true},
                                           StopCase{"AppendedAtTheEnd", 500, 1000, false},
                                           StopCase{"BeyondTheFrame", kSchedulerFrame, kSchedulerFrame + 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventSchedulerTest, EntryBehindFiredOnesWaitsForTheNextFrame)
{
    int32_t late = Add("late");
    m_scheduler.Schedule(Add("early"), 500, true);
    AddFrameEnd();
    RunDue(600);
    m_machine.Cpu().m_exitRequested = 0;
    // Inserted at index 0, ahead of "early", so the cursor moves from 1 to 2 and still points at
    // "Frame end". Without that shift "early" would fire twice in the frame.
    m_scheduler.Schedule(late, 100, false);
    EXPECT_EQ(m_machine.Cpu().m_exitRequested, 0);
    EXPECT_EQ(m_scheduler.Cursor(), 2u);
    EXPECT_TRUE(RunDue(kSchedulerFrame));
    EXPECT_EQ(m_fired, (std::vector<std::string>{"early@600", "Frame end@69888"}));
    m_fired.clear();
    RunDue(100);
    EXPECT_EQ(m_fired, (std::vector<std::string>{"late@100"}));
}

TEST_F(EventSchedulerTest, RepeatingAndOneShotEntriesAcrossFrames)
{
    m_scheduler.Schedule(Add("every"), 32, true);
    AddFrameEnd();
    // Due at 69988, past the first frame's end. Completing that frame takes 69888 off, leaving
    // 100, so it fires at the second frame's RunDue(150).
    m_scheduler.Schedule(Add("once"), kSchedulerFrame + 100, false);

    std::vector<std::string> expected;
    for (int frame = 0; frame < 3; ++frame) {
        RunDue(40);
        RunDue(150);
        EXPECT_TRUE(RunDue(kSchedulerFrame + 3));
    }
    EXPECT_EQ(m_fired, (std::vector<std::string>{"every@40", "Frame end@69891", "every@40", "once@150",
                                                 "Frame end@69891", "every@40", "Frame end@69891"}));
    // Repeating entries are back at their own time; the one-shot entry is gone.
    ASSERT_EQ(m_scheduler.Entries().size(), 2u);
    EXPECT_EQ(m_scheduler.Entries()[0].due, 32u);
    EXPECT_EQ(m_scheduler.Entries()[1].due, kSchedulerFrame);
    // The entry due at 32 was run at 40, hence 8. The lateness doesn't shift the due time, which
    // stays 32.
    EXPECT_EQ(m_scheduler.Entries()[0].lateWatermark, 8u);
}

// The list changes while RunDue is walking it. An entry added ahead of the cursor and already due
// fires in the same call, while one added behind it waits until the frame has completed.
TEST_F(EventSchedulerTest, HandlerSchedulingWithinTheSameCall)
{
    int32_t inside = Add("inside");
    int32_t before = Add("before");
    int32_t trigger = m_scheduler.Register("trigger", [&] {
        m_fired.push_back("trigger");
        m_scheduler.Schedule(inside, 150, false); // between its due time and t
        m_scheduler.Schedule(before, 50, false);  // before its own due time
    });
    m_scheduler.Schedule(trigger, 100, true);
    AddFrameEnd();
    RunDue(200);
    EXPECT_EQ(m_fired, (std::vector<std::string>{"trigger", "inside@200"}));
    m_fired.clear();
    RunDue(kSchedulerFrame);
    RunDue(60);
    EXPECT_EQ(m_fired, (std::vector<std::string>{"Frame end@69888", "before@60"}));
}

TEST_F(EventSchedulerTest, UnscheduleBehindTheCursorKeepsItsPlace)
{
    int32_t a = Add("a");
    int32_t b = Add("b");
    m_scheduler.Schedule(a, 10, true);
    m_scheduler.Schedule(b, 20, true);
    RunDue(10);
    m_scheduler.Unschedule(a);
    // Removing index 0 pulls the cursor back from 1 to 0, where b now sits. Left at 1, it would
    // skip b.
    EXPECT_EQ(m_scheduler.Cursor(), 0u);
    RunDue(20);
    EXPECT_EQ(m_fired, (std::vector<std::string>{"a@10", "b@20"}));
}

TEST_F(EventSchedulerTest, LateFiringIsLoggedWithThePreviousWatermark)
{
    LogCapture log;
    AddFrameEnd();
    GetSettings().EventLogLevel = 3;
    // Sets the watermark to 2 and completes the frame, so the entry can fire again in the next
    // call, this time only 1 late.
    RunDue(kSchedulerFrame + 2);
    log.Clear();
    RunDue(kSchedulerFrame + 1);
    ASSERT_FALSE(log.Texts().empty());
    EXPECT_EQ(log.Texts()[0],
              "[EVNT] Calling Frame end (id 1) :  @ 69889 ts, scheduled for 69888 (1 late). Late watermark: 2");
    EXPECT_EQ(log.Texts()[1], "[EVNT] Event list prior to calling the handler for Frame end");
}

TEST_F(EventSchedulerTest, SchedulingAndDeletionLogLines)
{
    LogCapture log;
    GetSettings().EventLogLevel = 2;
    int32_t a = Add("a");
    m_machine.Cpu().m_tstates = 40;
    m_scheduler.Schedule(a, 100, false);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "[EVNT] Scheduling event #1 for 100 ts",
                               "[EVNT] Event List After Event Scheduled:",
                               "[EVNT]   ->Time:   100. Name: a. Id: 1",
                               "[EVNT]   a (id 1 ) due at 100 ts, in 60 ts",
                           }));
    log.Clear();
    RunDue(100);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[EVNT]   Deleting one-shot event #1: a"}));

    log.Clear();
    GetSettings().EventLogLevel = 1;
    m_scheduler.Schedule(a, 100, false);
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(EventSchedulerTest, DumpMarksTheNextEntry)
{
    int32_t a = Add("a");
    m_scheduler.Schedule(a, 5, true);
    m_scheduler.Schedule(Add("b"), 123456, false);
    m_scheduler.Schedule(99, 7, false); // never registered
    RunDue(6);
    // Moves the clock past the pending entry's time: 7 - 10 has to print as -3, not as a wrapped
    // unsigned number.
    m_machine.Cpu().m_tstates = 10;
    std::vector<std::string> lines;
    m_scheduler.Dump(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Event State:",
                         "    Time:     5. Name: a. Id: 1",
                         "  ->Time:     7. Name: <missing registered event>. Id: 99",
                         "    Time: 123456. Name: b. Id: 2",
                         "  <no event name> (id 99 ) due at 7 ts, in -3 ts",
                     }));
}

TEST_F(EventSchedulerTest, DumpAfterTheLastEntry)
{
    m_scheduler.Schedule(Add("a"), 5, true);
    RunDue(5);
    std::vector<std::string> lines;
    m_scheduler.Dump(lines);
    EXPECT_EQ(lines.back(), "  <No more events this frame>");
}

TEST_F(EventSchedulerTest, ClearEmptiesTheList)
{
    m_scheduler.Schedule(Add("a"), 5, true);
    // Moves the cursor to 1, so the check below shows that Clear resets it too.
    RunDue(5);
    m_scheduler.Clear();
    EXPECT_TRUE(m_scheduler.Entries().empty());
    EXPECT_EQ(m_scheduler.Cursor(), 0u);
}

} // namespace
