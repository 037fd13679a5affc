// The phases that play recorded and format-specific signals, as the pulses and levels a
// block's record gives (PZX pulse runs, data and pauses, CSW, direct recordings, WAV
// samples, generalised data with its symbol flags, the ZX80/ZX81 signal), and records
// that cannot play ending their phase with a log line instead.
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
using Bytes = std::vector<uint8_t>;
using lumo::test::Pulse;
using lumo::test::TapeTestHost;

// `H` and `L` stand for the `high` field of a `Pulse`, so an expected list reads like the "855H"
// form in which a failed comparison prints.
constexpr bool H = true;
constexpr bool L = false;

// A marker after the block under test: one pulse of 1234 T-states.
void AddMarker(TapeTestHost& host)
{
    // The marker makes the end of the block before it visible: its level shows a last level change
    // that has no length of its own, and its length shows that the deck went on to the next block.
    host.Add(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{1234, 1});
}

// The two pulses per bit of a PZX data block whose patterns are {z, z} and {o, o}, from
// `level`, most significant bit first.
std::vector<Pulse> PzxBits(const Bytes& bytes, size_t bits, uint64_t zero, uint64_t one, bool& level)
{
    // `level` is read and written: it gives the first pulse's level and comes back as the level
    // after the last one. Two pulses per bit flip it an even number of times, so it ends where it
    // began.
    std::vector<Pulse> pulses;
    for (size_t i = 0; i < bits; ++i) {
        // Bit 0 is the top bit of the first byte. For thirteen bits of {0xA5, 0xF8} the last
        // index, 12, reads bit 3 of 0xF8, so the three low zero bits stay unread.
        const uint64_t length = ((bytes[i / 8] >> (7 - i % 8)) & 1) != 0 ? one : zero;
        for (int half = 0; half < 2; ++half) {
            pulses.push_back({length, level});
            level = !level;
        }
    }
    return pulses;
}

std::vector<Pulse> ThirteenBitsThenTail(uint16_t tail)
{
    // Starts high to match the `true` that `ThirteenBits` puts in the record; the two must change
    // together.
    bool level = H;
    std::vector<Pulse> pulses = PzxBits({0xA5, 0xF8}, 13, 855, 1710, level);
    // The 26 data pulses leave the level high again, so a tail of 945 is expected as 945H. A tail
    // of 0 adds no pulse.
    if (tail != 0) pulses.push_back({tail, level});
    return pulses;
}

Block::PZXDATABlock ThirteenBits(uint16_t tail)
{
    // Both bytes are there although 13 bits use only part of the second, as the bit count and not
    // the byte count ends the data.
    return Block::PZXDATABlock{{855, 855}, {1710, 1710}, {0xA5, 0xF8}, 13, tail, true};
}

// The ZX81's signal of `bytes` on a 3.5 MHz machine: 5 s of silence, then per bit nine
// (1) or four (0) pulses of 150 us, each bit followed by 1300 us; a last level change.
std::vector<Pulse> ZX8xSignal(const Bytes& bytes)
{
    // At 3.5 T-states per microsecond, 150 us are 525 T-states and 1300 us are 4550. The 5 s of
    // silence come to 17500000 in the same way.
    constexpr uint64_t kHalf = 525;
    constexpr uint64_t kGap = 4550;
    std::vector<Pulse> pulses{{17500000, L}};
    bool level = L;
    for (uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            // A pulse here is a high half and a low half, so nine pulses are 18 level changes and
            // four are 8. Both counts are even, which brings the level back to low after each bit.
            const int halves = ((byte >> bit) & 1) != 0 ? 18 : 8;
            for (int i = 0; i < halves; ++i) {
                // The flip comes before the push, so the first half after the low silence is high.
                level = !level;
                pulses.push_back({kHalf, level});
            }
            // The gap keeps the level of the last half. The list then holds two low entries in a
            // row, 525 and 4550, because the deck schedules them separately.
            pulses.push_back({kGap, level});
        }
    }
    // The phase ends with one more level change: the marker plays from there.
    pulses.push_back({1234, !level});
    return pulses;
}

Block::TZXGeneralisedDataBlock Generalised(std::vector<Block::GeneralisedPilotRun> stream,
                                           std::vector<Block::GeneralisedSymbol> pilot, uint32_t dataCount,
                                           std::vector<Block::GeneralisedSymbol> data, Bytes bytes)
{
    Block::TZXGeneralisedDataBlock block;
    // The count is that of the runs in the stream, not of the symbols in the alphabet. It has to
    // be read before the next line moves `stream` away.
    block.pilotSymbolCount = static_cast<uint32_t>(stream.size());
    block.pilotStream = std::move(stream);
    block.pilotSymbols = std::move(pilot);
    // The count is given apart from the bytes, so a case can leave the low bits of its last byte
    // unused, as six symbols in 0x6C do.
    block.dataSymbolCount = dataCount;
    // With one bit per symbol the data can name symbols 0 and 1, so a table of one entry is enough
    // to put a set bit outside it.
    block.bitsPerDataSymbol = 1;
    block.dataSymbols = std::move(data);
    block.data = std::move(bytes);
    return block;
}

struct PhaseCase {
    const char* name;
    // A function rather than ready blocks, since the host it fills is created with the test and
    // not with the parameter table.
    std::function<void(TapeTestHost&)> addBlocks;
    std::vector<Pulse> expected;
};

class SignalPhase : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<PhaseCase> {
protected:
    // As a member, the host is built after the settings fixture it derives from and destroyed
    // before it.
    TapeTestHost m_host;
};

TEST_P(SignalPhase, PlaysTheRecordsPulsesAtTheirLevels)
{
    m_host.UseTestMachine();
    GetParam().addBlocks(m_host);
    // Blocks added directly go through no load, so the loaded flag and the first block's index
    // have to be set before playing.
    m_host.MarkLoaded();
    EXPECT_EQ(m_host.PlayToEnd(), GetParam().expected);
    // `PlayToEnd` also returns at its frame limit or on a pause. This check tells a tape that ran
    // out from one that was cut off.
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Records, SignalPhase,
    ::testing::Values(
        PhaseCase{"PzxPulsesStartLowAndAZeroDurationChangesTheLevelWithoutAnEdge",
                  [](TapeTestHost& host) {
                      // Entries are a count and a duration. The pulse of 0 takes the low start to
                      // high without being scheduled, so the first pulse recorded is 200H.
                      host.Add(CassetteBlockKind::PZXPulses, Block::PZXPULSBlock{{{1, 0}, {2, 200}, {1, 300}}});
                  },
                  {{200, H}, {200, L}, {300, H}}},
        PhaseCase{"PzxPulsesWithoutAZeroStartLow",
                  [](TapeTestHost& host) {
                      // Three pulses of 100 leave the level high for the fourth. Its 70000 does
                      // not fit in 16 bits and must come through whole.
                      host.Add(CassetteBlockKind::PZXPulses, Block::PZXPULSBlock{{{3, 100}, {1, 70000}}});
                  },
                  {{100, L}, {100, H}, {100, L}, {70000, H}}},
        PhaseCase{"PzxDataOfThirteenBitsThenItsTail",
                  [](TapeTestHost& host) { host.Add(CassetteBlockKind::PZXData, ThirteenBits(945)); },
                  ThirteenBitsThenTail(945)},
        PhaseCase{"PzxDataWithoutATail",
                  [](TapeTestHost& host) { host.Add(CassetteBlockKind::PZXData, ThirteenBits(0)); },
                  ThirteenBitsThenTail(0)},
        PhaseCase{"PzxPauseHoldsItsLevel",
                  [](TapeTestHost& host) {
                      // Each pause brings its own level, so the second goes low because its record
                      // says so.
                      host.Add(CassetteBlockKind::PZXPause, Block::PZXPAUSBlock{7000, true});
                      host.Add(CassetteBlockKind::PZXPause, Block::PZXPAUSBlock{3500, false});
                  },
                  {{7000, H}, {3500, L}}},
        PhaseCase{"CswPulsesInWholeTStatesPerSample",
                  [](TapeTestHost& host) {
                      // 3500000 / 44100 is about 79.4 and is cut to 79 before it is multiplied: 10
                      // samples last 790 T-states, not 793.
                      Block::CSWBlock csw;
                      csw.pulses = {10, 20, 1};
                      csw.sampleRate = 44100;
                      csw.initialLevelHigh = true;
                      host.Add(CassetteBlockKind::CSWRecording, csw);
                  },
                  {{790, H}, {1580, L}, {79, H}}},
        PhaseCase{"DirectRecordingOfTwoBytesWithThreeUsedBitsPlaysElevenSamples",
                  [](TapeTestHost& host) {
                      // 0xB1 gives 1,0,1,1,0,0,0,1 and the top three bits of 0x5F give 0,1,0.
                      // Neighbouring samples of equal level stay separate pulses of 100.
                      host.Add(CassetteBlockKind::DirectRecording, Block::TZXDirectRecordingBlock{100, 1000, 3, {0xB1, 0x5F}});
                  },
                  {{100, H}, {100, L}, {100, H}, {100, H}, {100, L}, {100, L}, {100, L}, {100, H}, {100, L}, {100, H},
                   {100, L}}},
        PhaseCase{"WavSamplesFrom0x80AreHigh",
                  [](TapeTestHost& host) {
                      // 0x80 and 0x7F sit on either side of the threshold. The 79 T-states per
                      // sample come from the record.
                      host.Add(CassetteBlockKind::WAVSamples, Block::WAVBlock{{0x80, 0x7F, 0xFF, 0x00}, 44100, 79});
                  },
                  {{79, H}, {79, L}, {79, H}, {79, L}}},
        PhaseCase{"GeneralisedSymbolFlagsSetTheLevelAtEachSymbol",
                  [](TapeTestHost& host) {
                      // Symbol 0 of the pilot ends at its zero pulse and plays 100 alone. The data
                      // bits read 0,1,1,0,1,1 and the last two bits of the byte are unused. The
                      // second 400 follows a low 600 and stays low, since flag 2 sets the level
                      // instead of flipping it.
                      host.Add(CassetteBlockKind::GeneralisedData,
                               Generalised({{0, 3}, {1, 1}}, {{0, {100, 0}}, {1, {200, 300}}}, 6,
                                           {{2, {400}}, {3, {500, 600}}}, {0b0110'1100}));
                  },
                  {{100, L}, {100, H}, {100, L}, {200, L}, {300, H}, // pilot: edges, then flags 1 keeps the level
                   {400, L}, {500, H}, {600, L}, {500, H}, {600, L}, // data 0, 1, 1: flags 2 and 3
                   {400, L}, {500, H}, {600, L}, {500, H}, {600, L}}},
        PhaseCase{"GeneralisedPilotEntryOfNoRepetitionsPlaysNothing",
                  [](TapeTestHost& host) {
                      // A run of no repetitions stands both first and last, so skipping it has to
                      // work at the start of the stream and at its end.
                      host.Add(CassetteBlockKind::GeneralisedData,
                               Generalised({{0, 0}, {1, 2}, {0, 0}}, {{0, {100}}, {0, {200}}}, 0, {}, {}));
                  },
                  {{200, L}, {200, H}}},
        PhaseCase{"GeneralisedDataPausesAfterwards",
                  [](TapeTestHost& host) {
                      Block::TZXGeneralisedDataBlock block = Generalised({}, {}, 2, {{0, {800, 800}}, {0, {1600}}}, {0x40});
                      // 2 ms are 7000 T-states. The first 3500 are high, opposite to the last data
                      // pulse, and the rest are low.
                      block.pauseMs = 2;
                      host.Add(CassetteBlockKind::GeneralisedData, block);
                  },
                  {{800, L}, {800, H}, {1600, L}, {3500, H}, {3500, L}}},
        PhaseCase{"ZX81ProgramAfterFiveSecondsOfSilence",
                  [](TapeTestHost& host) {
                      // The program's name, "A", takes no part in the expected signal, which is
                      // built from the data byte alone.
                      host.Add(CassetteBlockKind::ZX81Program, Block::ZX81Block{{0x80}, "A"});
                      AddMarker(host);
                  },
                  ZX8xSignal({0x80})},
        PhaseCase{"ZX80ProgramPlaysTheSameSignal",
                  [](TapeTestHost& host) {
                      // 0x01 and 0xFE are not the same read backwards, so a reversed bit order
                      // would change the pulses.
                      host.Add(CassetteBlockKind::ZX80Program, Block::ZX80Block{{0x01, 0xFE}});
                      AddMarker(host);
                  },
                  ZX8xSignal({0x01, 0xFE})}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnplayableCase {
    const char* name;
    CassetteBlockKind kind;
    // The type inside the `std::any` has to be the record type that belongs to `kind`.
    std::function<std::any()> record;
    std::string why;
};

class UnplayableRecord : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<UnplayableCase> {
protected:
    TapeTestHost m_host;
};

TEST_P(UnplayableRecord, EndsItsPhaseWithALogLine)
{
    // Capture starts before the blocks are added, so a line logged while adding them would also
    // show up in the exact comparison below.
    lumo::test::LogCapture log;
    m_host.UseTestMachine();
    m_host.Add(GetParam().kind, GetParam().record());
    AddMarker(m_host);
    m_host.MarkLoaded();
    const std::vector<Pulse> pulses = m_host.PlayToEnd();
    // Stops the test here if nothing was played, as `back()` on an empty vector is undefined.
    ASSERT_FALSE(pulses.empty());
    EXPECT_EQ(pulses.back().length, 1234u) << "the deck goes on with the next block";
    // Comparing the whole list demands exactly one line. The block under test is number 0 because
    // it was added before the marker.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[CASS] Tape block #0 cannot play: " + GetParam().why});
}

// The cases cover empty records and records whose parts disagree: nine bits need two bytes but
// 0x3F is one, and 0x40 names symbol 1 in a table that holds only symbol 0. The test looks at the
// last pulse, so it leaves open whether such a block plays something before its fault is met.
INSTANTIATE_TEST_SUITE_P(
    Records, UnplayableRecord,
    ::testing::Values(
        UnplayableCase{"PzxPulseListWithoutEntries", CassetteBlockKind::PZXPulses,
                       [] { return std::any(Block::PZXPULSBlock{}); }, "its PZX pulse list has no entries"},
        UnplayableCase{"PzxDataOfNoBits", CassetteBlockKind::PZXData,
                       [] { return std::any(Block::PZXDATABlock{{855}, {1710}, {}, 0, 945, false}); },
                       "its PZX data has no bits"},
        UnplayableCase{"PzxDataBitWithoutPulses", CassetteBlockKind::PZXData,
                       [] { return std::any(Block::PZXDATABlock{{855, 855}, {}, {0x3F}, 8, 0, false}); },
                       "a PZX data bit has no pulses"},
        UnplayableCase{"PzxDataShorterThanItsBits", CassetteBlockKind::PZXData,
                       [] { return std::any(Block::PZXDATABlock{{855}, {1710}, {0x3F}, 9, 0, false}); },
                       "its PZX data has fewer bytes than bits"},
        UnplayableCase{"CswWithoutPulses", CassetteBlockKind::CSWRecording, [] { return std::any(Block::CSWBlock{}); },
                       "its CSW recording has no pulses"},
        UnplayableCase{"DirectRecordingWithoutSamples", CassetteBlockKind::DirectRecording,
                       [] { return std::any(Block::TZXDirectRecordingBlock{79, 0, 8, {}}); },
                       "its direct recording has no samples"},
        UnplayableCase{"WavWithoutSamples", CassetteBlockKind::WAVSamples,
                       [] { return std::any(Block::WAVBlock{{}, 44100, 79}); }, "its WAV recording has no samples"},
        UnplayableCase{"GeneralisedPilotSymbolBeyondTheTable", CassetteBlockKind::GeneralisedData,
                       [] { return std::any(Generalised({{2, 1}}, {{0, {100}}}, 0, {}, {})); },
                       "a generalised data symbol is not in its table"},
        UnplayableCase{"GeneralisedDataSymbolBeyondTheTable", CassetteBlockKind::GeneralisedData,
                       [] { return std::any(Generalised({}, {}, 2, {{0, {100}}}, {0x40})); },
                       "a generalised data symbol is not in its table"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignalProgress, CountsTheSamplesPlayed)
{
    TapeTestHost host;
    host.UseTestMachine();
    host.Add(CassetteBlockKind::WAVSamples, Block::WAVBlock{{0x80, 0x00, 0x80, 0x00}, 44100, 79});
    host.MarkLoaded();
    host.PlayToEnd();
    std::vector<int> progress;
    // Other events are recorded in the same list, so the values are picked by event number.
    for (const auto& [event, value] : host.m_events) {
        if (event == 12) progress.push_back(value);
    }
    // The first sample is scheduled with the block; progress is told at the edges.
    EXPECT_EQ(progress, (std::vector<int>{50, 75, 100}));
}

} // namespace
