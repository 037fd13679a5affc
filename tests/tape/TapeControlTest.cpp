// The control blocks that steer the deck from block to block: loops, jumps, call
// sequences, pauses and stops, select and message blocks, and a search that would go
// round in a circle. Tones of one pulse mark the blocks: tone n plays 1000 + n T-states.
#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TapeTestHost.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

namespace {

using Block = CassetteBlock;
using Events = std::vector<std::pair<int, int>>;
using lumo::test::Pulse;
using lumo::test::TapeTestHost;

// Pulse lengths are compared in T-states, so this is the unit of the expected pauses: one of 5 ms
// is 3500 and then 4 * 3500 = 14000.
constexpr uint64_t kOneMs = 3500;

// The block list, as kinds and records.
using Tape = std::vector<std::pair<CassetteBlockKind, std::any>>;

// In the tapes below n is also the tone's index in the list, counted from 0, so an expected length
// of 1004 reads as "block 4 was played". The cast is needed because 1000 + n is an int, which
// braces would refuse to narrow.
std::pair<CassetteBlockKind, std::any> Tone(uint16_t n)
{
    return {CassetteBlockKind::PureTone, Block::TZXPureToneBlock{static_cast<uint16_t>(1000 + n), 1}};
}
// The offset counts from the jump's own index: Jump(2) as block 1 lands on block 3, Jump(-3) as
// block 5 lands on block 2, and Jump(0) lands on itself.
std::pair<CassetteBlockKind, std::any> Jump(int16_t offset)
{
    return {CassetteBlockKind::JumpToBlock, Block::TZXJumpToBlock{offset}};
}
// The record travels in a std::any, so the compiler does not check that it suits the kind; the
// caller has to pair them correctly. Kinds given no record here, such as LoopEnd or GroupEnd,
// carry the dummy one.
std::pair<CassetteBlockKind, std::any> Control(CassetteBlockKind kind, std::any record = Block::DummyBlockData{})
{
    return {kind, std::move(record)};
}

std::vector<uint64_t> Lengths(const std::vector<Pulse>& pulses)
{
    std::vector<uint64_t> lengths;
    for (const Pulse& pulse : pulses) lengths.push_back(pulse.length);
    return lengths;
}

// GoogleTest builds a new fixture object for each test, so no deck state passes from one test or
// table row to the next.
class TapeControlTest : public lumo::test::SettingsFixture {
protected:
    // Builds the tape from records instead of reading an image, which allows block orders no
    // sample file needs to exist for. The machine is chosen first and the tape is marked loaded
    // only once its last block is in.
    void Insert(const Tape& tape, MachineType model = MACHINE_ZXSPECTRUM48)
    {
        m_host.UseTestMachine(model);
        for (const auto& [kind, record] : tape) m_host.Add(kind, record);
        m_host.MarkLoaded();
    }

    TapeTestHost m_host;
};

struct ControlCase {
    const char* name;
    // Decides the outcome only for the blocks that stop a 48K alone; those appear with both
    // models.
    MachineType model;
    Tape tape;
    // Pulse lengths in T-states, in playing order; a block played twice is listed twice.
    std::vector<uint64_t> played;
    size_t stoppedAt; // the block the deck stands on afterwards
};

// Takes the parameter through WithParamInterface because the fixture already derives from the
// GoogleTest test class; TestWithParam would bring in a second copy of that base.
class ControlFlow : public TapeControlTest, public ::testing::WithParamInterface<ControlCase> {};

// The pulses alone cannot tell a tape that ran out from one that was halted, so the final block is
// checked too: the last index when the tape ran out, the index of the halting block otherwise. The
// phase must be Stopped, not the Waiting that a select block leaves.
TEST_P(ControlFlow, PlaysTheBlocksInTheirOrder)
{
    const ControlCase& c = GetParam();
    Insert(c.tape, c.model);
    EXPECT_EQ(Lengths(m_host.PlayToEnd()), c.played);
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), c.stoppedAt);
}

// JumpBack goes from block 1 to 4, from 5 back to 2 and from 3 to 6. In CallsThenReturns block 0
// calls 2 and then 4, each up to its return, and only then does the deck go on with block 1; the
// returns at 3 and 5 are now met outside a call and are passed over, so tones 2 and 4 sound again.
// In the last row the jump at 2 goes back to the loop start at 1, so the loop end at 3 is never
// reached and no pulse can come. Circles leave the deck on the first block of the circle.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ControlFlow,
    ::testing::Values(
        ControlCase{"LoopRepeatsItsBody",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Control(CassetteBlockKind::LoopStart, Block::TZXLoopStartBlock{3}), Tone(2),
                     Control(CassetteBlockKind::LoopEnd), Tone(4)},
                    {1000, 1002, 1002, 1002, 1004},
                    4},
        ControlCase{"JumpSkipsABlock", MACHINE_ZXSPECTRUM48, {Tone(0), Jump(2), Tone(2), Tone(3)}, {1000, 1003}, 3},
        ControlCase{"JumpBack",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Jump(3), Tone(2), Jump(3), Tone(4), Jump(-3), Tone(6)},
                    {1000, 1004, 1002, 1006},
                    6},
        ControlCase{"JumpPastTheEndIsIgnored", MACHINE_ZXSPECTRUM48, {Tone(0), Jump(10), Tone(2)}, {1000, 1002}, 2},
        ControlCase{"CallsThenReturns",
                    MACHINE_ZXSPECTRUM48,
                    {Control(CassetteBlockKind::CallSequence, Block::TZXCallSequence{{2, 4}}), Tone(1), Tone(2),
                     Control(CassetteBlockKind::ReturnFromSequence), Tone(4),
                     Control(CassetteBlockKind::ReturnFromSequence)},
                    {1002, 1004, 1001, 1002, 1004},
                    5},
        ControlCase{"StopIf48KStopsA48K",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Control(CassetteBlockKind::StopTapeIf48K), Tone(2)},
                    {1000},
                    1},
        ControlCase{"StopIf48KLetsA128Play",
                    MACHINE_ZXSPECTRUM128,
                    {Tone(0), Control(CassetteBlockKind::StopTapeIf48K), Tone(2)},
                    {1000, 1002},
                    2},
        ControlCase{"PzxStopIf48KLetsA128Play",
                    MACHINE_ZXSPECTRUM128,
                    {Tone(0), Control(CassetteBlockKind::PZXStop, Block::PZXSTOPBlock{1}), Tone(2)},
                    {1000, 1002},
                    2},
        ControlCase{"PzxStopIf48KStopsA48K",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Control(CassetteBlockKind::PZXStop, Block::PZXSTOPBlock{1}), Tone(2)},
                    {1000},
                    1},
        ControlCase{"PzxStopStopsAnyModel",
                    MACHINE_ZXSPECTRUM128,
                    {Tone(0), Control(CassetteBlockKind::PZXStop, Block::PZXSTOPBlock{0}), Tone(2)},
                    {1000},
                    1},
        ControlCase{"PauseOfNoTimeStops",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Control(CassetteBlockKind::Pause, Block::TZXPauseCommandBlock{0}), Tone(2)},
                    {1000},
                    1},
        ControlCase{"PauseOfOneMsIsOnePulse",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Control(CassetteBlockKind::Pause, Block::TZXPauseCommandBlock{1}), Tone(2)},
                    {1000, kOneMs, 1002},
                    2},
        ControlCase{"PauseEndsLow",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Control(CassetteBlockKind::Pause, Block::TZXPauseCommandBlock{5}), Tone(2)},
                    {1000, kOneMs, 4 * kOneMs, 1002},
                    2},
        ControlCase{"InformationIsPassedOver",
                    MACHINE_ZXSPECTRUM48,
                    {Control(CassetteBlockKind::TextDescription, Block::TZXDescriptionBlock{"x"}), Tone(1),
                     Control(CassetteBlockKind::GroupStart, Block::TZXGroupStartBlock{"g"}), Tone(3),
                     Control(CassetteBlockKind::GroupEnd)},
                    {1001, 1003},
                    4},
        ControlCase{"AJumpOntoItselfEndsTheSearch", MACHINE_ZXSPECTRUM48, {Tone(0), Jump(0), Tone(2)}, {1000}, 1},
        ControlCase{"JumpsRoundInACircleEndTheSearch",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Jump(1), Jump(-1), Tone(3)},
                    {1000},
                    1},
        ControlCase{"ALoopOfNothingButItselfEndsTheSearch",
                    MACHINE_ZXSPECTRUM48,
                    {Tone(0), Control(CassetteBlockKind::LoopStart, Block::TZXLoopStartBlock{2}), Jump(-1),
                     Control(CassetteBlockKind::LoopEnd), Tone(4)},
                    {1000},
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

// The capture starts before the tape is inserted, and the whole list is compared, so inserting and
// playing may log nothing besides this one line. The block number in it counts from 0.
TEST_F(TapeControlTest, ACircleIsLoggedWhenTheDeckStops)
{
    lumo::test::LogCapture log;
    Insert({Tone(0), Jump(0)});
    m_host.PlayToEnd();
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[CASS] Stopping the tape at block #1: its jumps, loops or "
                                                    "calls go round in a circle without pulses"});
}

// The deck stays on the stop block and does not step past it, so playing again meets the same
// block and yields no pulse. Only starting explicitly from block 2 gets to the rest, and then tone
// 0 is not heard again.
TEST_F(TapeControlTest, AStopBlockStopsAgainOnPlay)
{
    Insert({Tone(0), Control(CassetteBlockKind::Pause, Block::TZXPauseCommandBlock{0}), Tone(2)});
    m_host.PlayToEnd();
    ASSERT_EQ(m_host.Deck().GetCurrentBlock(), 1u);
    EXPECT_TRUE(m_host.PlayToEnd().empty());
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 1u);
    ASSERT_TRUE(m_host.Deck().PlayFromBlock(2));
    EXPECT_EQ(Lengths(m_host.PlayToEnd()), std::vector<uint64_t>{1002});
}

// PlayToEnd returns here although tones are left, since the deck waits. The phase says Waiting
// while the deck state says Stopped, so code that must tell a choice from a plain stop has to look
// at the phase.
TEST_F(TapeControlTest, ASelectBlockWaitsForAChoice)
{
    Insert({Tone(0),
            Control(CassetteBlockKind::SelectBlock, Block::TZXSelectBlock{{{2, "Part two"}, {3, "Part three"}}}),
            Tone(2), Tone(3)});
    EXPECT_EQ(Lengths(m_host.PlayToEnd()), std::vector<uint64_t>{1000});
    CassettePlayer& deck = m_host.Deck();
    EXPECT_EQ(deck.GetPhase(), TapePhase::Waiting);
    EXPECT_EQ(deck.GetDeckState(), TapeDeckState::Stopped);
    EXPECT_EQ(deck.GetSelectChoices(), (std::vector<std::string>{"Part two", "Part three"}));
    // Only the last three events are compared, as playing tone 0 may have raised others before
    // them.
    const Events tail(m_host.m_events.end() - 3, m_host.m_events.end());
    EXPECT_EQ(tail, (Events{{24, 0}, {11, 1}, {13, 0}}));

    // Stop leaves it waiting; Play asks again.
    deck.Stop();
    EXPECT_EQ(deck.GetPhase(), TapePhase::Waiting);
    // Emptied so that the next comparison covers Play alone: of the three events above, just {24,
    // 0} comes again.
    m_host.m_events.clear();
    deck.Play();
    EXPECT_EQ(m_host.m_events, (Events{{24, 0}}));

    // The choice is made by starting from a block directly; tone 2 is skipped and just 1003
    // follows.
    ASSERT_TRUE(deck.PlayFromBlock(3));
    EXPECT_EQ(Lengths(m_host.PlayToEnd()), std::vector<uint64_t>{1003});
}

// The two lines reach the user as one text joined by a line break, passed on with 0 and not with
// the 5 of the record. The block adds no pulse and does not halt the deck, so tone 1 follows in
// the same run.
TEST_F(TapeControlTest, AMessageBlockTellsTheUser)
{
    Insert({Control(CassetteBlockKind::MessageBlock, Block::TZXMessageBlock{{"Side 1", "Stop the tape"}, 5}),
            Tone(1)});
    EXPECT_EQ(Lengths(m_host.PlayToEnd()), std::vector<uint64_t>{1001});
    EXPECT_EQ(m_host.m_messages, (std::vector<std::pair<std::string, int>>{{"Side 1\nStop the tape", 0}}));
}

} // namespace
