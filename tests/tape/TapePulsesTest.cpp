// The pulses the deck plays into a running machine: the ROM's signal for TAP blocks and
// the TZX blocks built from it, edges kept on their ideal times when they fire late,
// progress, the end of the tape, and the whole train of TAP, TZX, PZX and CSW files
// against Debian's tape2pulses.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FuseTapeTools.h"
#include "TapeImageBytes.h"
#include "TapeTestHost.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "foundation/FileUtils.h"
#include "support/SharedData.h"

namespace {

using Block = CassetteBlock;
using Bytes = std::vector<uint8_t>;
using PulseRun = std::pair<uint64_t, size_t>; // a pulse length and how many in a row
using lumo::test::Pulse;
using lumo::test::TapeTestHost;

// Compares the pulses the deck plays, in T-states, with lists worked out by hand or written by
// tape2pulses. A test first gives the host a test machine, then either adds blocks and calls
// MarkLoaded or lets the deck load an image file. PlayToEnd then returns the pulses with their
// length and level, while the host also collects edge times, lateness and deck events for the
// tests that need them. The helpers build the expected signal from pilot, sync, bits and pause,
// and Runs folds long trains so that a mismatch stays readable.
constexpr uint64_t kPulsesOneMs = 3500; // the test machine runs at 3.5 MHz

// Folds equal neighbours into one entry with a count: {855, 855, 1710} becomes {855 x 2}, {1710 x
// 1}. Order is kept and nothing is lost, so two trains are equal exactly when their runs are, and
// a pilot of 8064 pulses prints as one pair. An empty list gives no runs.
std::vector<PulseRun> Runs(const std::vector<uint64_t>& lengths)
{
    std::vector<PulseRun> runs;
    for (uint64_t length : lengths) {
        if (!runs.empty() && runs.back().first == length) {
            ++runs.back().second;
        } else {
            runs.emplace_back(length, 1);
        }
    }
    return runs;
}

std::vector<uint64_t> PulseLengths(const std::vector<Pulse>& pulses)
{
    std::vector<uint64_t> lengths;
    for (const Pulse& pulse : pulses) lengths.push_back(pulse.length);
    return lengths;
}

// The bits of `bytes` as the ROM sends them: most significant first, two pulses each;
// only the `usedBits` highest bits of the last byte.
std::vector<uint64_t> Bits(const Bytes& bytes, unsigned usedBits = 8, uint64_t zero = 855, uint64_t one = 1710)
{
    std::vector<uint64_t> pulses;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only the last byte is cut short. Two bytes with usedBits 6 give 8 + 6 = 14 bits, so 28
        // pulses.
        const unsigned bits = i + 1 == bytes.size() ? usedBits : 8;
        for (unsigned b = 0; b < bits; ++b) {
            // The mask walks from 0x80 downwards, so a shortened last byte loses its low bits and
            // not its high ones.
            const uint64_t length = (bytes[i] & (0x80 >> b)) != 0 ? one : zero;
            pulses.insert(pulses.end(), {length, length});
        }
    }
    return pulses;
}

std::vector<uint64_t> Concat(std::initializer_list<std::vector<uint64_t>> parts)
{
    std::vector<uint64_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<uint64_t> Repeat(uint64_t length, size_t count)
{
    return std::vector<uint64_t>(count, length);
}

// The ROM's pilot, the two sync pulses and the bits, then the pause of `pauseMs`.
std::vector<uint64_t> RomSignal(const Bytes& bytes, size_t pilotPulses, uint64_t pauseMs)
{
    std::vector<uint64_t> pause;
    // The pause comes in two parts: one pulse of 1 ms, then the rest. 0 ms adds nothing, 1 ms adds
    // 3500 alone, 2 ms adds 3500 and 3500, and 1000 ms adds 3500 and 999 * 3500 = 3496500.
    if (pauseMs >= 1) pause.push_back(kPulsesOneMs);
    if (pauseMs >= 2) pause.push_back((pauseMs - 1) * kPulsesOneMs);
    return Concat({Repeat(2168, pilotPulses), {667, 735}, Bits(bytes), pause});
}

// The first byte is the flag, and it alone decides the pilot length in the cases below: 0x00 here
// gives 8064 pulses, the 0xFF of kData gives 3224. The case with flag 0x7F sits just under the
// limit of 0x80 and still gets the long pilot.
const Bytes kHeader = {0x00, 0x03, 'l', 'o', 'a', 'd', 'e', 'r', ' ', ' ', ' ', ' ', 0x0F, 0x00, 0x00, 0x80, 0x00, 0x80, 0x13};
const Bytes kData = {0xFF, 0xA5, 0x5A, 0xFF};

// addBlocks fills the host's empty deck after the machine is set. expected lists every pulse up to
// the end of the tape, the pause included.
struct PulseCase {
    const char* name;
    std::function<void(TapeTestHost&)> addBlocks;
    std::vector<uint64_t> expected;
};

class PulseTrain : public ::testing::TestWithParam<PulseCase> {
protected:
    TapeTestHost m_host;
};

// The order matters to the set-up: machine first, then the blocks, then MarkLoaded, and only then
// play. The deck must also come to rest by itself, which the phase check after the last pulse
// shows.
TEST_P(PulseTrain, IsTheSignalOfTheBlocks)
{
    m_host.UseTestMachine();
    GetParam().addBlocks(m_host);
    m_host.MarkLoaded();
    const std::vector<Pulse> pulses = m_host.PlayToEnd();
    EXPECT_EQ(Runs(PulseLengths(pulses)), Runs(GetParam().expected));
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);

}

INSTANTIATE_TEST_SUITE_P(
    Blocks, PulseTrain,
    ::testing::Values(
        PulseCase{"TapHeader", [](TapeTestHost& host) { host.AddTap(kHeader); }, RomSignal(kHeader, 8064, 1000)},
        PulseCase{"TapData", [](TapeTestHost& host) { host.AddTap(kData); }, RomSignal(kData, 3224, 1000)},
        PulseCase{"FlagBelow0x80PlaysTheHeaderPilot", [](TapeTestHost& host) { host.AddTap({0x7F, 0x7F}); },
                  RomSignal({0x7F, 0x7F}, 8064, 1000)},
        PulseCase{"StandardSpeedWithoutPauseRunsOnAtOnce",
                  [](TapeTestHost& host) {
                      // With a pause of 0 no pause pulse may appear at all, so the tone's two
                      // pulses of 1000 must follow straight after the last data bit.
                      host.Add(CassetteBlockKind::StandardSpeedData, Block::TZXStandardSpeedDataBlock{0, kData});
                      host.Add(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{1000, 2});
                  },
                  Concat({RomSignal(kData, 3224, 0), {1000, 1000}})},
        PulseCase{"PauseOfOneMsIsTheLeadInAlone",
                  [](TapeTestHost& host) {
                      host.Add(CassetteBlockKind::StandardSpeedData, Block::TZXStandardSpeedDataBlock{1, kData});
                  },
                  RomSignal(kData, 3224, 1)},
        PulseCase{"PauseOfTwoMsEndsLow",
                  [](TapeTestHost& host) {
                      host.Add(CassetteBlockKind::StandardSpeedData, Block::TZXStandardSpeedDataBlock{2, kData});
                  },
                  RomSignal(kData, 3224, 2)},
        PulseCase{"TurboTimings",
                  [](TapeTestHost& host) {
                      // The numbers are, in order, the pilot length, the two syncs, the zero and
                      // one lengths, the pilot count, the used bits of the last byte, the pause
                      // and the data. Each length differs from the others, so a mix-up of two
                      // fields changes the train.
                      host.Add(CassetteBlockKind::TurboSpeedData,
                               Block::TZXTurboSpeedDataBlock{1000, 300, 400, 500, 900, 5, 8, 0, {0x81}});
                  },
                  Concat({Repeat(1000, 5), {300, 400}, Bits({0x81}, 8, 500, 900)})},
        PulseCase{"TurboWithoutPilotStartsAtItsSync",
                  [](TapeTestHost& host) {
                      // A pilot count of 0 must give no pilot pulse at all, so the first pulse is
                      // the 300 of the sync.
                      host.Add(CassetteBlockKind::TurboSpeedData,
                               Block::TZXTurboSpeedDataBlock{1000, 300, 400, 500, 900, 0, 8, 0, {0x01}});
                  },
                  Concat({{300, 400}, Bits({0x01}, 8, 500, 900)})},
        PulseCase{"PureDataPlaysTheUsedBitsOfItsLastByte",
                  [](TapeTestHost& host) {
                      // 0xF0 plays all its 8 bits and 0xFF only its top 6: four ones, four zeros,
                      // then six ones, each bit as two pulses.
                      host.Add(CassetteBlockKind::PureData, Block::TZXPureDataBlock{600, 1200, 6, 0, {0xF0, 0xFF}});
                  },
                  Bits({0xF0, 0xFF}, 6, 600, 1200)},
        PulseCase{"ToneOfNoPulsesIsPassedOver",
                  [](TapeTestHost& host) {
                      // A count of 0 must neither play one pulse nor stop the tape; the next tone
                      // starts at once.
                      host.Add(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{700, 0});
                      host.Add(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{800, 3});
                  },
                  Repeat(800, 3)},
        PulseCase{"PulseSequenceEndsAtAZeroLength",
                  [](TapeTestHost& host) {
                      // The zero ends the whole sequence and is not just skipped: 300 behind it is
                      // never played, and the tone of 800 comes next.
                      host.Add(CassetteBlockKind::PulseSequence, Block::TZXPulseSequenceBlock{{100, 200, 0, 300}});
                      host.Add(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{800, 1});
                  },
                  {100, 200, 800}}),
    [](const auto& info) { return std::string(info.param.name); });

class PulseTest : public lumo::test::SettingsFixture {
protected:
    TapeTestHost m_host;
};

TEST_F(PulseTest, TheLevelChangesAtEveryEdgeAndIsLowThroughThePause)
{
    m_host.UseTestMachine();
    m_host.AddTap(kData);
    m_host.MarkLoaded();
    const std::vector<Pulse> pulses = m_host.PlayToEnd();
    ASSERT_GT(pulses.size(), 2u);
    EXPECT_FALSE(pulses[0].high);
    // The loop leaves out the last pair on purpose. Before the pause come 3224 pilot, 2 sync and
    // 64 data pulses, 3290 in all, so with the first one low the 1 ms pulse at index 3290 is low
    // again. The closing 999 ms is low as well, so those two share a level.
    for (size_t i = 1; i + 1 < pulses.size(); ++i) EXPECT_NE(pulses[i].high, pulses[i - 1].high) << "pulse " << i;
    EXPECT_EQ(pulses.back(), (Pulse{999 * kPulsesOneMs, false}));
}

TEST_F(PulseTest, EdgesStayOnTheirIdealTimesWhenTheyFireLate)
{
    // Time 0 stands for "no edge yet", so the tape starts a little later.
    m_host.UseTestMachine().ExecuteFor(100);
    m_host.AddTap(kHeader);
    m_host.MarkLoaded();
    const uint64_t start = m_host.GetMachineRef().GetAbsoluteTstate();
    const std::vector<Pulse> pulses = m_host.PlayToEnd();
    ASSERT_EQ(m_host.m_edgeTimes.size(), pulses.size());
    // The machine runs JR $, so an edge fires up to one instruction (12 T-states) late;
    // the deck knows by how much, and the edges never drift further.
    uint64_t ideal = start;
    for (size_t i = 0; i < pulses.size(); ++i) {
        // The ideal time is summed from the pulse lengths alone, never from the measured edges. If
        // the deck counted each pulse from the late edge before it, the delays would add up and
        // soon pass the limit of 12.
        ideal += pulses[i].length;
        ASSERT_GE(m_host.m_edgeTimes[i], ideal) << "edge " << i;
        ASSERT_LE(m_host.m_edgeTimes[i], ideal + 12) << "edge " << i;
        // Taking the reported lateness off the real time must give the ideal time exactly, not
        // just within the 12 T-states.
        ASSERT_EQ(m_host.m_edgeTimes[i] - m_host.m_edgeLateness[i], ideal) << "edge " << i;
    }
}

// Hands the deck one edge directly, with a chosen time, so the lateness is exactly 12 and does not
// depend on where an instruction happens to end.
TEST_F(PulseTest, AnEdgeTwelveTStatesLateShortensTheNextPulse)
{
    Machine& machine = m_host.UseTestMachine();
    machine.ExecuteFor(1000);
    m_host.AddTap(kData);
    m_host.MarkLoaded();
    m_host.Deck().Play();
    ASSERT_EQ(m_host.ScheduledPulse(), 2168u);
    // The first pilot pulse starts at the moment of Play, so its edge is due 2168 T-states from
    // now.
    const uint64_t due = machine.GetAbsoluteTstate() + 2168;

    bool high = false;
    ASSERT_TRUE(m_host.Deck().OnMachineTapeEdge(due + 12, high));
    EXPECT_EQ(m_host.Deck().GetLateness(), 12);
    EXPECT_TRUE(high);
    const std::vector<ScheduledEvent>& entries = machine.GetScheduler().Entries();
    const auto edge = std::find_if(entries.begin(), entries.end(),
                                   [&](const ScheduledEvent& e) { return e.id == machine.GetEventTapeEdge(); });
    ASSERT_NE(edge, entries.end());
    // The next pulse is a pilot pulse of 2168 too, but 12 of it have already gone by, so 2156 are
    // left. They count from the machine's present frame time, which the direct call has not moved
    // on.
    EXPECT_EQ(edge->due, machine.GetFrameTState() + 2168 - 12);
}

TEST_F(PulseTest, ProgressCountsTheBytesPlayed)
{
    m_host.UseTestMachine();
    m_host.AddTap(kData);
    m_host.MarkLoaded();
    m_host.PlayToEnd();
    std::vector<int> progress;
    for (const auto& [event, value] : m_host.m_events) {
        // Event 12 carries the progress as a percentage. kData has 4 bytes, so each one adds 25 to
        // the opening 0.
        if (event == 12) progress.push_back(value);
    }
    EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75, 100}));
}

// The text block has no pulses, yet the deck must step on to it: the current block ends at index
// 1, not at the tone's 0.
TEST_F(PulseTest, AtTheEndTheDeckStandsStoppedOnTheLastBlock)
{
    m_host.UseTestMachine();
    m_host.Add(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{1000, 1});
    m_host.Add(CassetteBlockKind::TextDescription, Block::TZXDescriptionBlock{"the end"});
    m_host.MarkLoaded();
    m_host.PlayToEnd();
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 1u);
    // Only the last two events count here, and their order is part of the check. The host must
    // have seen at least two, or the iterator would start before the list.
    const std::vector<std::pair<int, int>> tail(m_host.m_events.end() - 2, m_host.m_events.end());
    EXPECT_EQ(tail, (std::vector<std::pair<int, int>>{{13, 0}, {11, 1}}));
}

// Taking the last byte leaves the deck playing; only the read after it stops the deck, returns 0
// and logs one message. The offset in the message is 3, the first one past the end of the 3 bytes.
TEST_F(PulseTest, ReadingPastTheDataStopsTheDeck)
{
    lumo::test::LogCapture log;
    m_host.UseTestMachine();
    m_host.AddTap({0xFF, 0x42, 0xBD});
    m_host.MarkLoaded();
    m_host.Deck().Play();
    EXPECT_EQ(m_host.Deck().NextDataByte(), 0xFF);
    EXPECT_EQ(m_host.Deck().NextDataByte(), 0x42);
    EXPECT_EQ(m_host.Deck().NextDataByte(), 0xBD);
    EXPECT_TRUE(m_host.Deck().IsPlaying());
    EXPECT_EQ(m_host.Deck().NextDataByte(), 0x00);
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[CASS] Out of tape bytes. Attempted to read byte at offset 3, "
                                                    "but current block length is 3"});
}

// Pause before Play must not be lost. The deck starts low, lets its first edge fire, which turns
// the level high, and then holds there with no further pulse scheduled.
TEST_F(PulseTest, ADeckPausedBeforePlayHoldsAfterItsFirstEdge)
{
    m_host.UseTestMachine();
    m_host.AddTap(kData);
    m_host.MarkLoaded();
    m_host.Deck().Pause();
    m_host.Deck().Play();
    EXPECT_EQ(m_host.Deck().GetDeckState(), TapeDeckState::Paused);
    // Five frames are far longer than one pilot pulse of 2168 T-states, so a deck that did not
    // hold would have its next pulse scheduled by now.
    for (int frame = 0; frame < 5; ++frame) m_host.GetMachineRef().RunFrame();
    EXPECT_FALSE(m_host.ScheduledPulse());
    EXPECT_TRUE(m_host.Deck().GetEarLevel());
    EXPECT_EQ(m_host.Deck().GetDeckState(), TapeDeckState::Paused);
}

TEST_F(PulseTest, ATapFilePlaysAsTape2pulsesReadsIt)
{
    LUMO_REQUIRE_SHARED(file, "testdata/media/spectrum/standard-tap.tap");
    LUMO_REQUIRE_TOOL("tape2pulses");
    const std::optional<std::vector<uint64_t>> listed = lumo::test::Tape2pulsesLengths(file);
    ASSERT_TRUE(listed);
    std::vector<PulseRun> theirs = Runs(*listed);

    m_host.UseTestMachine();
    ASSERT_EQ(m_host.Deck().LoadTape(std::make_shared<DataSource>(file.string()), false), LS_OK);
    const std::vector<PulseRun> ours = Runs(PulseLengths(m_host.PlayToEnd()));

    // Two known differences. libspectrum plays one pilot pulse fewer than the ROM's
    // 8064 and 3224; and it writes the 1 s pause as one pulse, where the deck plays a
    // 1 ms pulse that ends in an edge, then the rest at level low.
    for (size_t i = 0; i < theirs.size(); ++i) {
        // The whole pilot is one run, so one more in its count makes up the missing pulse, such as
        // 8063 to 8064. This happens for every pilot on the tape.
        if (theirs[i].first == 2168) ++theirs[i].second;
        if (theirs[i].first == 1000 * kPulsesOneMs) {
            theirs[i] = {kPulsesOneMs, 1};
            // The inserted rest is the next entry the loop visits. Its 999 ms match neither
            // condition, so it is not split again.
            theirs.insert(theirs.begin() + static_cast<ptrdiff_t>(i) + 1, PulseRun{999 * kPulsesOneMs, 1});
        }
    }
    EXPECT_EQ(ours, theirs);
}

// ---- Image files against tape2pulses ---------------------------------------------------

using lumo::test::Deflated;
using lumo::test::Join;
using lumo::test::Le16;
using lumo::test::Le24;
using lumo::test::Le32;
using lumo::test::Text;

// Consecutive pulses at one level as one pulse, the way tape2pulses writes a recording
// that holds its level over several samples.
std::vector<uint64_t> MergedByLevel(const std::vector<Pulse>& pulses)
{
    std::vector<uint64_t> lengths;
    for (size_t i = 0; i < pulses.size(); ++i) {
        // Three samples of 79 that are high, high and low become 158 and 79. The first pulse has
        // none before it to compare with, so it always opens a new entry.
        if (i > 0 && pulses[i].high == pulses[i - 1].high) {
            lengths.back() += pulses[i].length;
        } else {
            lengths.push_back(pulses[i].length);
        }
    }
    return lengths;
}

const Bytes kCswSignature = Join({Text("Compressed Square Wave"), {0x1A}});

// An empty adjustTheirs compares the list as tape2pulses wrote it. mergeOursByLevel changes the
// deck's side instead, for the recording whose samples are separate pulses.
struct ImagePulseCase {
    const char* name;
    const char* fileName;
    Bytes image;
    // Their pulse lengths as the deck plays them, where the two differ by design.
    std::function<void(std::vector<uint64_t>& theirs)> adjustTheirs;
    bool mergeOursByLevel;
};

// The settings fixture already brings the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would add that base a second time.
class ImagePulses : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<ImagePulseCase> {};

// The same file on disk goes through both readers: tape2pulses lists its pulses, and the deck
// loads and plays it. The file name in the case keeps its extension.
TEST_P(ImagePulses, AreTheOnesTape2pulsesWrites)
{
    const ImagePulseCase& c = GetParam();
    LUMO_REQUIRE_TOOL("tape2pulses");
    lumo::test::TempFolder folder;
    const std::filesystem::path image = folder / c.fileName;
    ASSERT_TRUE(utils::WriteFileBytes(image.wstring(), c.image));
    const std::optional<std::vector<uint64_t>> listed = lumo::test::Tape2pulsesLengths(image);
    ASSERT_TRUE(listed);
    std::vector<uint64_t> theirs = *listed;
    std::erase(theirs, 0u); // a level change without time
    if (c.adjustTheirs) c.adjustTheirs(theirs);

    TapeTestHost host;
    host.UseTestMachine();
    ASSERT_EQ(host.Deck().LoadTape(std::make_shared<DataSource>(image.string()), false), LS_OK);
    const std::vector<Pulse> pulses = host.PlayToEnd();
    const std::vector<uint64_t> ours = c.mergeOursByLevel ? MergedByLevel(pulses) : PulseLengths(pulses);
    EXPECT_EQ(Runs(ours), Runs(theirs));
}

// Where the ROM's signal differs: libspectrum plays one pilot pulse fewer than the ROM's
// 3224 before a standard speed data block, and writes a pause of n ms as one pulse where
// the deck plays 1 ms that ends in an edge, then the rest at level low.
void AsTheDeckPlaysRomBlocks(std::vector<uint64_t>& theirs)
{
    // Only the first 2168 in the list gets a partner, so this suits an image with a single ROM
    // pilot.
    const auto pilot = std::find(theirs.begin(), theirs.end(), 2168u);
    if (pilot != theirs.end()) theirs.insert(pilot, 2168);
    for (size_t i = 0; i < theirs.size(); ++i) {
        // Splits a pause of several ms: 10500 (3 ms) becomes 3500 and 7000. A pause of exactly
        // 3500 stays whole. Any other length that is a multiple of 3500 would be split too, so the
        // block timings of the image must avoid such values.
        if (theirs[i] > kPulsesOneMs && theirs[i] % kPulsesOneMs == 0) {
            theirs.insert(theirs.begin() + static_cast<ptrdiff_t>(i) + 1, theirs[i] - kPulsesOneMs);
            // The extra step of i jumps over the rest just inserted. Without it 7000 would be
            // split once more into 3500 and 3500.
            theirs[i++] = kPulsesOneMs;
        }
    }
}

// The counts inside the images must agree with their data. The PZX data block holds 13 bits: 8
// from 0xA5 and the top 5 of 0xF8. In the CSW files a zero byte says that a 32-bit run length
// follows, so 0 and 1000 make one pulse of 1000 samples, 79000 T-states. The second CSW file
// announces 202 pulses: 200 of 10 samples, one of 20 and one of 70000. At 22050 Hz a sample lasts
// 158 T-states, as 158.7 is cut down.
INSTANTIATE_TEST_SUITE_P(
    Files, ImagePulses,
    ::testing::Values(
        ImagePulseCase{"TzxRomTurboToneSequenceAndPureData", "blocks.tzx",
                       lumo::test::Tzx({
                           Join({{0x10}, Le16(2), Le16(4), {0xFF, 0x01, 0x02, 0xFC}}),
                           Join({{0x11}, Le16(2000), Le16(600), Le16(700), Le16(800), Le16(1600), Le16(20), {6}, Le16(1),
                                 Le24(2), {0xA5, 0xF0}}),
                           Join({{0x12}, Le16(500), Le16(3)}),
                           Join({{0x13, 2}, Le16(300), Le16(400)}),
                           Join({{0x14}, Le16(855), Le16(1710), {5}, Le16(3), Le24(2), {0x3C, 0x81}}),
                       }),
                       AsTheDeckPlaysRomBlocks, false},
        // The deck plays every sample of a direct recording as a pulse of its own.
        ImagePulseCase{"TzxDirectRecording", "direct.tzx",
                       lumo::test::Tzx({Join({{0x15}, Le16(79), Le16(0), {3}, Le24(3), {0xB1, 0x5F, 0x00}})}), nullptr,
                       true},
        ImagePulseCase{"PzxPulsesDataAndPause", "blocks.pzx",
                       Join({Text("PZXT"), Le32(2), {1, 0},
                             Text("PULS"), Le32(10), Le16(0x8003), Le16(2168), Le16(667), Le16(0x8001), Le16(2),
                             Text("DATA"), Le32(18), Le32(0x80000000u | 13), Le16(945), {2, 2}, Le16(855), Le16(855),
                             Le16(1710), Le16(1710), {0xA5, 0xF8},
                             Text("PAUS"), Le32(4), Le32(7000)}),
                       nullptr, false},
        // Each pulse list starts from its first entry, the second too.
        ImagePulseCase{"PzxTwoPulseLists", "lists.pzx",
                       Join({Text("PZXT"), Le32(2), {1, 0},
                             Text("PULS"), Le32(6), Le16(0x8003), Le16(2168), Le16(667),
                             Text("PAUS"), Le32(4), Le32(7000),
                             Text("PULS"), Le32(6), Le16(0x8002), Le16(1000), Le16(500)}),
                       nullptr, false},
        // 44.1 kHz on a 3.5 MHz machine: 79 T-states a sample, the fraction dropped by both.
        ImagePulseCase{"CswVersion1RunLength", "v1.csw",
                       Join({kCswSignature, {1, 1}, Le16(44100), {1, 0, 0, 0, 0}, {10, 20, 30, 0}, Le32(1000),
                             {5, 1, 2, 3}}),
                       nullptr, false},
        ImagePulseCase{"CswVersion2Deflated", "v2.csw",
                       Join({kCswSignature, {2, 0}, Le32(22050), Le32(202), {2, 1, 0}, Bytes(16, 0),
                             Deflated(Join({Bytes(200, 10), {20, 0}, Le32(70000)}))}),
                       nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the raw lists, with no runs, no dropped zeros and no adjustment, so the two must agree
// pulse for pulse. If tape2pulses gives no list, the empty optional differs from any vector and
// the test fails.
TEST(ImagePulsesFixture, AZeroTailPzxPlaysAsTape2pulsesReadsIt)
{
    LUMO_REQUIRE_SHARED(file, "testdata/media/spectrum/zero-tail.pzx");
    LUMO_REQUIRE_TOOL("tape2pulses");
    TapeTestHost host;
    host.UseTestMachine();
    ASSERT_EQ(host.Deck().LoadTape(std::make_shared<DataSource>(file.string()), false), LS_OK);
    EXPECT_EQ(PulseLengths(host.PlayToEnd()), lumo::test::Tape2pulsesLengths(file));
}

} // namespace
