/*
 * Renders whole frames of 882 samples from the sound chip and compares them, or the counters its
 * dump shows, with values worked out by hand from the register settings. Registers are set in two
 * ways: at once, or by selecting a register and queueing data with a T-state, which the mixing
 * then places at its sample. StartFrame opens a frame and empties the queue, and writes the last
 * frame did not play still hold afterwards. Generator state runs on from frame to frame until a
 * reset. Most timing tests choose the step per sample so that generator ticks can be counted off
 * in samples.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "chips/AY8912.h"
#include "chips/AudioFrame.h"

namespace {

using lumo::test::LogCapture;
using lumo::test::SettingsFixture;

// Length of a frame in T-states. A queued write at T-state t lands on sample t * 882 / 70908,
// rounded down, so a sample covers a little over 80 T-states.
constexpr uint32_t kFrame128 = 70908;
// Passed to the constructor beside the step per sample. The tests meet it again only in the dump's
// clock line; pitch follows the step, as the slow-clock tone case shows, which keeps this clock
// and changes the step alone.
constexpr uint32_t kClock128 = 1773280;
// Five tone ticks (two and a half envelope ticks) per sample: the 1.77 MHz chips.
constexpr uint32_t kStep128 = 0x280000;
// Two and a quarter tone ticks per sample: the 812.5 kHz chip.
constexpr uint32_t kStepSlow = 0x120000;
// Exactly one envelope and noise tick (two tone ticks) per sample, so envelope steps
// and noise shifts can be read off sample by sample.
constexpr uint32_t kStepOneTick = 0x100000;

// In R7 a set bit switches a source off: bits 0 to 2 the tones of channels A to C, bits 3 to 5
// their noise. A channel with both off is not silent but stays at its volume level.
constexpr uint8_t kMixerAllOff = 0x3F;
// Bit 4 of a volume register. While it is set the channel follows the envelope and the low four
// bits do not count.
constexpr uint8_t kUseEnvelope = 0x10;

// The first output bits of the noise generator after a reset.
constexpr char kNoiseBits[] = "1000000000000010010000000000100000100000001001001001000010000000";

// Helpers to build a chip, set registers, render a frame and read the result back as volume steps,
// edges or dump lines.
class AY8912Test : public SettingsFixture {
protected:
    // The step is a fixed-point count of ticks per sample: 0x100000 stands for one envelope tick
    // or two tone ticks, so 0x280000 is 2.5 and 5.
    static AY8912 MakeChip(uint32_t step = kStep128) { return AY8912(kFrame128, kClock128, step); }

    static void Write(AY8912& chip, std::initializer_list<std::pair<uint8_t, uint8_t>> writes)
    {
        // Goes round the queue, in list order, so the values are in force before the first sample
        // of the next rendering.
        for (const auto& [reg, value] : writes) chip.WriteRegisterNow(reg, value);
    }

    static AudioFrame Render(AY8912& chip)
    {
        // Mixing adds to what the frame holds, so a frame of zeros leaves the chip's own output.
        // StartFrame is not called here; a test that queues writes calls it before queueing them.
        AudioFrame frame(kAudioFrameSamples, 0);
        chip.MixInto(frame);
        return frame;
    }

    // The volume step (0..15) whose level a one-channel sample holds; -1 for none.
    static int VolumeStepOf(const AY8912& chip, int16_t sample)
    {
        // This lookup is unambiguous only at full volume, where the 16 levels differ. At volume 1,
        // steps 1 and 2 share the level 1 and the lower step would be returned.
        for (size_t i = 0; i < chip.LevelTable().size(); ++i) {
            if (chip.LevelTable()[i] == sample) return static_cast<int>(i);
        }
        return -1;
    }

    // The samples at which a one-channel square wave that starts low changes level.
    static std::vector<size_t> Edges(const AudioFrame& frame)
    {
        std::vector<size_t> edges;
        // Starting from low makes a wave that is already high on sample 0 count as an edge at 0.
        int16_t previous = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            if (frame[i] != previous) edges.push_back(i);
            previous = frame[i];
        }
        return edges;
    }

    // The tests read counters and periods through the dump's text, because the samples show them
    // only indirectly.
    static std::vector<std::string> DumpOf(const AY8912& chip)
    {
        std::vector<std::string> lines;
        chip.Dump(lines);
        return lines;
    }
};

TEST_F(AY8912Test, RegistersKeepOnlyTheirWidth)
{
    // Masks of the bits each register holds: 0x0F for coarse tone periods and the envelope shape,
    // 0x1F for the noise period and the volumes. Writing 0xA5 to R6 must leave 0x05.
    const std::array<uint8_t, 16> widths = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                            0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
    for (uint8_t reg = 0; reg < 16; ++reg) {
        // 0xA5 and 0x5A are complements, so between them the two show a stuck or swapped bit that
        // 0xFF alone would not.
        for (uint8_t value : {uint8_t{0xFF}, uint8_t{0xA5}, uint8_t{0x5A}}) {
            SCOPED_TRACE(testing::Message() << "R" << int(reg) << " = " << int(value));
            const uint8_t expected = value & widths[reg];

            AY8912 queued = MakeChip();
            queued.WriteRegisterNow(7, 0xC0); // both I/O ports set to output, so they read back
            queued.SelectRegister(reg);
            queued.WriteData(value, 1000);
            // The register shows the new value as soon as it is queued, although the sound changes
            // only at the write's sample.
            EXPECT_EQ(queued.Registers()[reg], expected);
            EXPECT_EQ(queued.ReadData(), expected) << "a queued write is read at once";

            AY8912 immediate = MakeChip();
            immediate.WriteRegisterNow(reg, value);
            EXPECT_EQ(immediate.Registers()[reg], expected);
            EXPECT_EQ(immediate.QueuedWrites(), 0u);
        }
    }
}

TEST_F(AY8912Test, ReadsOfMissingRegistersAndInputPortsGiveFF)
{
    struct Case {
        uint8_t mixer;
        uint8_t selected;
        uint8_t expected;
    };
    // R7 bit 6 makes R14 an output port and bit 7 does the same for R15; only then does the stored
    // value read back. Mixer 0x40 has bit 6 set, so R14 gives 0x12, while 0x80 leaves it an input
    // that reads 0xFF. R13 is no port and reads back with any mixer.
    const Case cases[] = {
        {0x3F, 14, 0xFF}, {0x7F, 14, 0x12}, {0x80, 14, 0xFF}, {0x40, 14, 0x12},
        {0x7F, 15, 0xFF}, {0xBF, 15, 0x34}, {0x80, 15, 0x34}, {0xFF, 15, 0x34},
        {0x00, 13, 0x0E}, {0xFF, 16, 0xFF}, {0xFF, 255, 0xFF},
    };
    for (const Case& c : cases) {
        AY8912 chip = MakeChip();
        Write(chip, {{7, c.mixer}, {13, 0x0E}, {14, 0x12}, {15, 0x34}});
        chip.SelectRegister(c.selected);
        // The selection is kept as given, even past 15; it is the read that answers 0xFF.
        EXPECT_EQ(chip.SelectedRegister(), c.selected);
        EXPECT_EQ(chip.ReadData(), c.expected) << "R7 " << int(c.mixer) << " reading " << int(c.selected);
    }
}

TEST_F(AY8912Test, WritesToMissingRegistersChangeNothing)
{
    AY8912 chip = MakeChip();
    const auto before = chip.Registers();
    // The low four bits of 16 and 0x80 are 0, so a chip that wrapped the number would write R0 and
    // be caught here.
    for (uint8_t reg : {uint8_t{16}, uint8_t{0x80}, uint8_t{0xFF}}) {
        chip.SelectRegister(reg);
        chip.WriteData(0x55, 100);
        chip.WriteRegisterNow(reg, 0x55);
    }
    EXPECT_EQ(chip.Registers(), before);
    EXPECT_EQ(chip.QueuedWrites(), 0u);
}

// A channel at fixed volume 15 with tone and noise off sounds constantly, so the sample
// at which its volume write lands shows where the write was placed in the frame.
TEST_F(AY8912Test, WritesTakeEffectAtTheirSampleInTheFrame)
{
    struct Case {
        uint32_t tstatesPerFrame;
        uint32_t tstate;
        size_t firstLoudSample;
    };
    // 35000 * 882 / 70908 is 435.4, hence sample 435. The last T-state, 70907, still falls on the
    // last sample, 881. A frame length of 0 cannot be divided by, and the write then counts as
    // made at sample 0.
    const Case cases[] = {
        {70908, 35000, 435}, {70908, 0, 0},       {69888, 34944, 441},
        {70908, 70907, 881}, {70908, 70827, 880}, {0, 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tstate << " of " << c.tstatesPerFrame);
        AY8912 chip(c.tstatesPerFrame, kClock128, kStep128);
        chip.WriteRegisterNow(7, kMixerAllOff);
        // The frame is opened before the write, since opening it empties the queue.
        chip.StartFrame();
        chip.SelectRegister(8);
        chip.WriteData(15, c.tstate);
        EXPECT_EQ(chip.QueuedWrites(), 1u);
        const AudioFrame frame = Render(chip);
        for (size_t i = 0; i < frame.size(); ++i) {
            ASSERT_EQ(frame[i], i < c.firstLoudSample ? 0 : AY8912::kFullLevel) << "sample " << i;
        }
    }
}

// 8040 * 882 / 70908 is just over 100, so these T-states lie right behind the start of samples
// 100, 200 and 300. The level 10 written at sample 200 is never heard, because the 0 queued after
// it is applied before that sample is rendered.
TEST_F(AY8912Test, SeveralWritesInOneFramePlayInTheirOrder)
{
    AY8912 chip = MakeChip();
    chip.WriteRegisterNow(7, kMixerAllOff);
    chip.StartFrame();
    chip.SelectRegister(8);
    chip.WriteData(15, 8040);  // sample 100
    chip.WriteData(0x2A, 16080); // sample 200: masked to 10
    chip.WriteData(0, 16080);  // the same sample: the later write wins
    chip.WriteData(7, 24120);  // sample 300
    const AudioFrame frame = Render(chip);
    const int16_t level7 = chip.LevelTable()[7];
    for (size_t i = 0; i < frame.size(); ++i) {
        const int16_t expected = i < 100 ? 0 : i < 200 ? AY8912::kFullLevel : i < 300 ? 0 : level7;
        ASSERT_EQ(frame[i], expected) << "sample " << i;
    }
}

// Writes that were not heard (the frame was not mixed, or they came at the frame's end)
// still hold from the next frame on.
TEST_F(AY8912Test, WritesNotReachedByTheFrameHoldFromTheNextFrame)
{
    AY8912 late = MakeChip();
    late.WriteRegisterNow(7, kMixerAllOff);
    late.StartFrame();
    late.SelectRegister(8);
    // T-state 70908 works out as sample 882, one past the last, so the write is not heard in this
    // frame.
    late.WriteData(15, kFrame128);
    EXPECT_EQ(Render(late), AudioFrame(kAudioFrameSamples, 0));
    late.StartFrame();
    EXPECT_EQ(Render(late), AudioFrame(kAudioFrameSamples, AY8912::kFullLevel));

    AY8912 unmixed = MakeChip();
    unmixed.StartFrame();
    unmixed.SelectRegister(0);
    unmixed.WriteData(50, 100);
    unmixed.SelectRegister(12);
    unmixed.WriteData(2, 200);
    // Opening a new frame without mixing the old one must not lose the writes: the queue is empty,
    // and tone A's period has become 50.
    unmixed.StartFrame();
    EXPECT_EQ(unmixed.QueuedWrites(), 0u);
    const std::vector<std::string> lines = DumpOf(unmixed);
    EXPECT_EQ(lines[0], "  Acu 0 Ap 50 Ao 0");
}

struct ToneCase {
    const char* name;
    uint32_t step;
    uint8_t channel;
    uint8_t fine;
    uint8_t coarse;
    std::vector<size_t> firstEdges;
    // The total over the whole frame catches a drift that the first few edges would not show.
    size_t edgesInFrame;
};

TEST_F(AY8912Test, ToneEdgesFallOnTheSamplesThePeriodGives)
{
    // With five ticks a sample, 5 * (i + 1) ticks have passed by sample i. Period 7 ends at 7, 14,
    // 21 and 28 ticks, so the level changes on samples 1, 2, 4 and 5, and 4410 / 7 gives 630
    // edges. A period shorter than a sample changes the level once per sample: period 3 gives 882
    // edges.
    const ToneCase cases[] = {
        {"period 10", kStep128, 0, 10, 0, {1, 3, 5, 7, 9}, 441},
        {"period 7", kStep128, 0, 7, 0, {1, 2, 4, 5, 6, 8}, 630},
        {"period 100", kStep128, 0, 100, 0, {19, 39, 59}, 44},
        {"coarse 1", kStep128, 0, 0, 1, {51, 102, 153}, 17},
        {"coarse masked to 1", kStep128, 0, 0, 0xF1, {51, 102, 153}, 17},
        {"period 0 acts as 1", kStep128, 0, 0, 0, {0, 1, 2, 3}, 882},
        {"period shorter than a sample", kStep128, 0, 3, 0, {0, 1, 2, 3}, 882},
        {"slow clock, period 9", kStepSlow, 0, 9, 0, {3, 7, 11, 15}, 220},
        {"channel B", kStep128, 1, 10, 0, {1, 3, 5}, 441},
        {"channel C", kStep128, 2, 7, 0, {1, 2, 4, 5, 6, 8}, 630},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.name);
        AY8912 chip = MakeChip(c.step);
        const auto fineReg = static_cast<uint8_t>(c.channel * 2);
        // Only the tested channel's tone bit is cleared: channel B gives 0x3F & ~2 = 0x3D. Its
        // period is in R2 and R3 and its volume in R9.
        Write(chip, {{7, static_cast<uint8_t>(0x3F & ~(1u << c.channel))},
                     {fineReg, c.fine},
                     {static_cast<uint8_t>(fineReg + 1), c.coarse},
                     {static_cast<uint8_t>(8 + c.channel), 15}});
        const AudioFrame frame = Render(chip);
        // Edges counts any change of level, so the samples must first be known to hold just the
        // two levels.
        for (int16_t sample : frame) ASSERT_TRUE(sample == 0 || sample == AY8912::kFullLevel);
        const std::vector<size_t> edges = Edges(frame);
        // Stops the test before the range below could run past the end of a shorter list.
        ASSERT_GE(edges.size(), c.firstEdges.size());
        EXPECT_EQ(std::vector<size_t>(edges.begin(), edges.begin() + c.firstEdges.size()), c.firstEdges);
        EXPECT_EQ(edges.size(), c.edgesInFrame);
    }
}

TEST_F(AY8912Test, PeriodWriteKeepsTheCounterWithinTheNewPeriod)
{
    AY8912 chip = MakeChip();
    chip.WriteRegisterNow(0, 100);
    Render(chip); // 882 x 5 ticks: 44 periods and 10 ticks over
    EXPECT_EQ(DumpOf(chip)[0], "  Acu 10 Ap 100 Ao 0");
    // The count is carried over, not cleared: 10 is reduced by the new period to 10 - 7 = 3.
    chip.WriteRegisterNow(0, 7);
    EXPECT_EQ(DumpOf(chip)[0], "  Acu 3 Ap 7 Ao 0");
}

struct NoiseCase {
    const char* name;
    uint8_t period;
    uint32_t step;
    // The index into the noise bits that each sample shows; -1 for the output before
    // the first shift (low).
    std::vector<int> bitIndexes;
};

TEST_F(AY8912Test, NoiseFollowsTheShiftRegisterAtItsPeriod)
{
    // At 2.5 noise ticks a sample, 2, 5, 7 and 10 ticks have passed by samples 0 to 3. Period 1
    // shifts at each tick and the last shift is the one heard, so the indexes are 1, 4, 6 and 9.
    // With period 2 at one tick a sample nothing has shifted on sample 0, hence -1. 0xE2 keeps
    // five bits, which is 2.
    const NoiseCase cases[] = {
        {"one shift per tick", 1, kStepOneTick, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {"period 0 shifts once per sample", 0, kStep128, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"period 1 shifts at every tick", 1, kStep128, {1, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 29, 31, 34}},
        {"period 2", 2, kStepOneTick, {-1, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}},
        {"period masked to 5 bits", 0xE2, kStepOneTick, {-1, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6}},
    };
    for (const NoiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        AY8912 chip = MakeChip(c.step);
        Write(chip, {{6, c.period}, {7, 0x37}, {8, 15}}); // noise only, on channel A
        const AudioFrame frame = Render(chip);
        for (size_t i = 0; i < c.bitIndexes.size(); ++i) {
            const int index = c.bitIndexes[i];
            // The test for index 0 comes first, so -1 never reaches the array.
            const bool high = index >= 0 && kNoiseBits[index] == '1';
            EXPECT_EQ(frame[i], high ? AY8912::kFullLevel : 0) << "sample " << i;
        }
    }
}

TEST_F(AY8912Test, NoisePeriodWriteRestartsTheNoiseCount)
{
    AY8912 chip = MakeChip(kStepOneTick);
    Render(chip); // R6 = 0: the count runs on, one tick a sample
    EXPECT_EQ(DumpOf(chip)[3], "  Ncu 882 No 0, Ecu 882 El 0 Ectrl 0");
    // The write clears the noise count alone. The envelope's count stays at 882 and runs on to
    // 1764 in the next frame.
    chip.WriteRegisterNow(6, 5);
    EXPECT_EQ(DumpOf(chip)[3], "  Ncu 0 No 0, Ecu 882 El 0 Ectrl 0");
    chip.StartFrame();
    Render(chip); // 882 ticks: 176 shifts of five and two ticks over
    EXPECT_EQ(DumpOf(chip)[3], "  Ncu 2 No 0, Ecu 1764 El 0 Ectrl 0");
}

// The 17-bit shift register runs through all 131,071 non-zero states before it repeats;
// since that count is prime, no shorter repeat is possible unless the output is constant.
TEST_F(AY8912Test, NoiseRepeatsAfterFullSequence)
{
    constexpr size_t kSequence = 131071;
    AY8912 chip = MakeChip(kStep128);
    Write(chip, {{7, 0x37}, {8, 15}}); // R6 = 0: one shift per sample
    std::vector<bool> bits;
    // The generator is not restarted between frames, so the samples join into one stream. 132,071
    // bits are needed, which takes 150 frames of 882.
    while (bits.size() < kSequence + 1000) {
        chip.StartFrame();
        for (int16_t sample : Render(chip)) bits.push_back(sample != 0);
    }
    size_t ones = 0;
    for (size_t i = 0; i < kSequence; ++i) ones += bits[i] ? 1 : 0;
    EXPECT_EQ(ones, 65536u) << "a maximal sequence of 17 bits holds 2^16 ones";
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(bits[i], bits[i + kSequence]) << i;
}

TEST_F(AY8912Test, MixerEnablesToneAndNoisePerChannel)
{
    // Sample by sample the tone of period 1 toggles (high first) and the noise shifts once.
    auto tone = [](size_t i) { return i % 2 == 0; };
    auto noise = [](size_t i) { return kNoiseBits[i] == '1'; };
    struct Case {
        uint8_t channel;
        uint8_t mixer;
        bool toneOn;
        bool noiseOn;
    };
    // Only the low six bits of R7 matter to the sound: 0xC6 clears bits 0 and 3 and plays both of
    // channel A's sources, whatever bits 6 and 7 say. 0x09 switches the other channels' sources
    // on, but their volume is 0 and they add nothing.
    const Case cases[] = {
        {0, 0x3F, false, false}, {0, 0x3E, true, false}, {0, 0x37, false, true},
        {0, 0x36, true, true},   {0, 0x09, false, false}, {0, 0x3D, false, false},
        {0, 0xFF, false, false}, {0, 0xC6, true, true},   {1, 0x3D, true, false},
        {1, 0x2F, false, true},  {1, 0x3E, false, false}, {2, 0x1B, true, true},
        {2, 0x3B, true, false},  {2, 0x36, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << int(c.channel) << " R7 " << int(c.mixer));
        AY8912 chip = MakeChip(kStepOneTick);
        Write(chip, {{6, 1}, {7, c.mixer}, {static_cast<uint8_t>(8 + c.channel), 15}});
        const AudioFrame frame = Render(chip);
        // sizeof counts the string's closing zero, so the loop stops one short of it.
        for (size_t i = 0; i + 1 < sizeof kNoiseBits; ++i) {
            // A source that is off counts as high and one that is on must be high itself. With
            // both on, a sample sounds only where tone and noise are high together.
            const bool sounds = (!c.toneOn || tone(i)) && (!c.noiseOn || noise(i));
            ASSERT_EQ(frame[i], sounds ? AY8912::kFullLevel : 0) << "sample " << i;
        }
    }
}

TEST_F(AY8912Test, VolumeRegistersChooseFixedLevelOrEnvelope)
{
    struct Case {
        uint8_t volumeA;
        uint8_t volumeB;
        uint8_t volumeC;
        std::array<int, 3> steps; // the volume step each channel plays; 16 = the envelope
    };
    // Registers keep five bits, so 0xE3 is fixed volume 3. In 0x1F and 0x15 bit 4 is set, and the
    // 15 and the 5 below it are ignored.
    const Case cases[] = {
        {15, 0, 0, {15, 0, 0}},          {0, 7, 0, {0, 7, 0}},
        {0, 0, 0xE3, {0, 0, 3}},         {kUseEnvelope, 0, 0, {16, 0, 0}},
        {0x1F, 0x15, 0x10, {16, 16, 16}}, {15, 15, 15, {15, 15, 15}},
    };
    for (const Case& c : cases) {
        AY8912 chip = MakeChip(kStepOneTick);
        // Envelope 0x0D holds at 15 after its first cycle of 16 ticks.
        Write(chip, {{7, kMixerAllOff}, {8, c.volumeA}, {9, c.volumeB}, {10, c.volumeC}, {11, 1}, {13, 0x0D}});
        const AudioFrame frame = Render(chip);
        int32_t expected = 0;
        // Channels add up as plain sums. Three on the envelope give 3 * 6144 = 18432 on sample
        // 100, and 3 * 162 = 486 on sample 3, where the rise has reached step 3.
        for (int step : c.steps) expected += chip.LevelTable()[step == 16 ? 15 : step];
        EXPECT_EQ(frame[100], expected);
        int32_t early = 0;
        for (int step : c.steps) early += chip.LevelTable()[step == 16 ? 3 : step];
        EXPECT_EQ(frame[3], early) << "the envelope is at step 3 on sample 3";
    }
}

TEST_F(AY8912Test, LevelTableFollowsTheVolume)
{
    struct Case {
        uint32_t volume;
        std::array<int16_t, 16> levels;
    };
    // Volume is a percentage held at 100, so 250 gives the same table as 100, and 50 halves the
    // top level from 6144 to 3072. Step 0 is silent at any of these volumes.
    const Case cases[] = {
        {100, {0, 81, 106, 162, 259, 407, 614, 886, 1231, 1656, 2166, 2769, 3470, 4276, 5191, 6144}},
        {250, {0, 81, 106, 162, 259, 407, 614, 886, 1231, 1656, 2166, 2769, 3470, 4276, 5191, 6144}},
        {50, {0, 41, 53, 81, 130, 204, 307, 443, 615, 828, 1083, 1385, 1735, 2138, 2595, 3072}},
        {1, {0, 1, 1, 2, 3, 4, 6, 9, 12, 16, 22, 27, 34, 42, 52, 61}},
        {0, {}},
    };
    for (const Case& c : cases) {
        AY8912 chip = MakeChip();
        chip.SetVolume(c.volume);
        EXPECT_EQ(chip.Volume(), std::min<uint32_t>(c.volume, 100));
        EXPECT_EQ(chip.LevelTable(), c.levels) << c.volume;
    }
}

TEST_F(AY8912Test, TakesTheAYVolumeSetting)
{
    AudioVolumes volumes;
    volumes.ay = 40;
    AY8912 chip = MakeChip();
    chip.ApplyVolumes(volumes);
    EXPECT_EQ(chip.Role(), AudioRole::AY);
    EXPECT_EQ(chip.Volume(), 40u);
    EXPECT_EQ(chip.LevelTable()[15], 2457);
    EXPECT_EQ(chip.LevelTable()[7], 354);
}

TEST_F(AY8912Test, VolumeZeroAddsNothing)
{
    AY8912 chip = MakeChip();
    chip.SetVolume(0);
    // Tone, noise and envelope are all in use, so silence can come only from the volume.
    Write(chip, {{7, 0}, {8, 15}, {9, 15}, {10, kUseEnvelope}, {13, 0x0B}});
    AudioFrame frame(kAudioFrameSamples, 1234);
    chip.MixInto(frame);
    EXPECT_EQ(frame, AudioFrame(kAudioFrameSamples, 1234));
}

TEST_F(AY8912Test, ThreeLoudChannelsAreAddedAndHeldAtSixteenBits)
{
    struct Case {
        int16_t before;
        int16_t after;
    };
    // Three channels at 6144 add 18432. From 14335 the sum is exactly 32767; from 20000 it would
    // be 38432, which does not fit 16 bits and is held at 32767 instead of wrapping to a negative
    // sample.
    const Case cases[] = {{0, 18432}, {-30000, -11568}, {14335, 32767}, {20000, 32767}};
    for (const Case& c : cases) {
        AY8912 chip = MakeChip();
        Write(chip, {{7, kMixerAllOff}, {8, 15}, {9, 15}, {10, 15}});
        AudioFrame frame(kAudioFrameSamples, c.before);
        chip.MixInto(frame);
        EXPECT_EQ(frame, AudioFrame(kAudioFrameSamples, c.after)) << c.before;
    }
}

// The course of the volume over one envelope cycle of 16 steps: falling, rising, or constant at 0
// or 15.
enum class Segment { Down, Up, Low, High };

struct EnvelopeCase {
    uint8_t shape;
    Segment first;
    Segment second; // the second cycle and every even one after it
    Segment third;  // the third cycle and every odd one after it
};

int SegmentVolume(Segment segment, size_t step)
{
    switch (segment) {
    case Segment::Down: return 15 - static_cast<int>(step);
    case Segment::Up: return static_cast<int>(step);
    case Segment::Low: return 0;
    case Segment::High: return 15;
    }
    return -1;
}

// With one envelope step per sample, each sample shows the envelope's volume after that
// step; a whole frame holds 55 cycles and two steps.
TEST_F(AY8912Test, EnvelopeShapesStepThroughTheirCycles)
{
    using enum Segment;
    const EnvelopeCase cases[] = {
        {0x00, Down, Low, Low}, {0x01, Down, Low, Low},   {0x02, Down, Low, Low},
        {0x03, Down, Low, Low}, {0x04, Up, Low, Low},     {0x05, Up, Low, Low},
        {0x06, Up, Low, Low},   {0x07, Up, Low, Low},     {0x08, Down, Down, Down},
        {0x09, Down, Low, Low}, {0x0A, Down, Up, Down},   {0x0B, Down, High, High},
        {0x0C, Up, Up, Up},     {0x0D, Up, High, High},   {0x0E, Up, Down, Up},
        {0x0F, Up, Low, Low},   {0xF8, Down, Down, Down}, // R13 keeps four bits
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.shape));
        AY8912 chip = MakeChip(kStepOneTick);
        Write(chip, {{7, kMixerAllOff}, {8, kUseEnvelope}, {11, 1}, {13, c.shape}});
        const AudioFrame frame = Render(chip);
        for (size_t i = 0; i < frame.size(); ++i) {
            // Sample 40 is in cycle 2 at step 8. Shape 0x0A is falling again there, so volume 15 -
            // 8 = 7 is expected; shape 0x0E is rising and gives 8.
            const size_t cycle = i / 16;
            const Segment segment = cycle == 0 ? c.first : cycle % 2 == 1 ? c.second : c.third;
            ASSERT_EQ(VolumeStepOf(chip, frame[i]), SegmentVolume(segment, i % 16)) << "sample " << i;
        }
    }
}

TEST_F(AY8912Test, EnvelopePeriodSetsTheStepRate)
{
    struct Case {
        const char* name;
        uint8_t fine;
        uint8_t coarse;
        uint32_t step;
        std::vector<std::pair<size_t, int>> sampleVolumes; // shape 0: down from 15, then 0
    };
    // By any sample, ticks / period steps have been made, and the first step shows 15, not 14.
    // Period 0 at 2.5 ticks a sample makes 2, 5 and 7 steps by samples 0 to 2: volumes 14, 11 and
    // 9. The coarse period of 256 makes its first step on sample 255 and stays at 0 until then.
    const Case cases[] = {
        {"period 0 steps at every tick", 0, 0, kStep128,
         {{0, 14}, {1, 11}, {2, 9}, {3, 6}, {4, 4}, {5, 1}, {6, 0}, {7, 0}}},
        {"period 1 is the same", 1, 0, kStep128, {{0, 14}, {1, 11}, {2, 9}, {3, 6}, {4, 4}, {5, 1}, {6, 0}}},
        {"period 2", 2, 0, kStep128, {{0, 15}, {1, 14}, {2, 13}, {3, 11}}},
        {"period 3", 3, 0, kStepOneTick, {{0, 0}, {1, 0}, {2, 15}, {4, 15}, {5, 14}, {8, 13}}},
        {"coarse period", 0, 1, kStepOneTick, {{0, 0}, {254, 0}, {255, 15}, {510, 15}, {511, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AY8912 chip = MakeChip(c.step);
        Write(chip, {{7, kMixerAllOff}, {8, kUseEnvelope}, {11, c.fine}, {12, c.coarse}, {13, 0}});
        const AudioFrame frame = Render(chip);
        for (const auto& [sample, volume] : c.sampleVolumes) {
            EXPECT_EQ(VolumeStepOf(chip, frame[sample]), volume) << "sample " << sample;
        }
    }
}

// A shape written mid-frame starts over at the write's sample; the held volume stays
// until the envelope's first step.
TEST_F(AY8912Test, ShapeWriteRestartsTheEnvelopeAtItsSample)
{
    AY8912 chip = MakeChip(kStepOneTick);
    // Period 4: the first cycle of 0x0B ends at sample 63 and holds 15 from sample 67.
    Write(chip, {{7, kMixerAllOff}, {8, kUseEnvelope}, {11, 4}, {13, 0x0B}});
    chip.StartFrame();
    chip.SelectRegister(13);
    // 16079 is the first T-state that falls on sample 200. Four ticks later, on sample 203, the
    // new shape makes its first step at volume 0, and its sixteenth comes at 203 + 60 = 263 with
    // volume 15.
    chip.WriteData(0x04, 16079); // sample 200
    const AudioFrame frame = Render(chip);
    const std::vector<std::pair<size_t, int>> expected = {
        {63, 0}, {66, 0}, {67, 15}, {199, 15}, {200, 15}, {202, 15}, {203, 0}, {206, 0}, {207, 1}, {263, 15},
    };
    for (const auto& [sample, volume] : expected) {
        EXPECT_EQ(VolumeStepOf(chip, frame[sample]), volume) << "sample " << sample;
    }
}

TEST_F(AY8912Test, EnvelopePeriodWriteKeepsTheCounterWithinTheNewPeriod)
{
    AY8912 chip = MakeChip(kStepOneTick);
    Write(chip, {{7, kMixerAllOff}, {8, kUseEnvelope}, {12, 1}, {13, 0x08}});
    Render(chip); // 882 ticks: three periods of 256 and 114 over
    EXPECT_EQ(DumpOf(chip)[3], "  Ncu 882 No 0, Ecu 114 El 13 Ectrl 8");
    // The two writes take effect one after the other. After R11 the period is 0x010A = 266 and the
    // count of 114 fits; after R12 it is 10 and the count is reduced to 114 % 10 = 4. The volume
    // step stays at 13.
    Write(chip, {{11, 10}, {12, 0}});
    EXPECT_EQ(DumpOf(chip)[3], "  Ncu 882 No 0, Ecu 4 El 13 Ectrl 8");
    chip.StartFrame();
    const AudioFrame frame = Render(chip);
    // The next step comes six ticks later, then one every ten.
    EXPECT_EQ(VolumeStepOf(chip, frame[4]), 13);
    EXPECT_EQ(VolumeStepOf(chip, frame[5]), 12);
    EXPECT_EQ(VolumeStepOf(chip, frame[14]), 12);
    EXPECT_EQ(VolumeStepOf(chip, frame[15]), 11);
}

TEST_F(AY8912Test, ResetReturnsToPowerOnButKeepsTheHighestCount)
{
    AY8912 chip = MakeChip();
    chip.StartFrame();
    chip.SelectRegister(3);
    for (uint32_t i = 0; i < 5; ++i) chip.WriteData(0x0F, i * 100);
    // Closes the frame of five writes, which sets the highest count the reset has to keep.
    chip.StartFrame();
    Write(chip, {{0, 99}, {7, 0x38}, {8, 15}, {11, 3}, {13, 0x0E}});
    Render(chip);
    chip.SelectRegister(9);
    // Leaves a write in the queue and register 9 selected, so the reset has both to clear.
    chip.WriteData(1, 10);
    chip.Reset();
    EXPECT_EQ(chip.SelectedRegister(), 0);
    EXPECT_EQ(chip.QueuedWrites(), 0u);
    const std::vector<std::string> expected = {
        "  Acu 0 Ap 1 Ao 0",
        "  Bcu 0 Bp 1 Bo 0",
        "  Ccu 0 Cp 1 Co 0",
        "  Ncu 0 No 0, Ecu 0 El 0 Ectrl 0",
        "  R00:$00 R01:$00 R02:$00 R03:$00 R04:$00 R05:$00 R06:$00 R07:$00 ",
        "  R08:$00 R09:$00 R0A:$00 R0B:$00 R0C:$00 R0D:$00 R0E:$00 R0F:$00 ",
        "  Mixer: 00000000",
        "  Clock speed: 1773280 hz",
        "  Max register changes in a frame: 5",
    };
    EXPECT_EQ(DumpOf(chip), expected);
    // R7 is 0 after a reset, which switches the tones and noise on, so the silence rests on the
    // volumes.
    EXPECT_EQ(Render(chip), AudioFrame(kAudioFrameSamples, 0)) << "all volumes 0 after a reset";
}

TEST_F(AY8912Test, DumpShowsRegistersAndGenerators)
{
    AY8912 chip(kFrame128, 812500, kStepOneTick);
    // R1 keeps only 2 of 0xF2, so tone A's period is 0x234 = 564. The frame holds 882 * 2 = 1764
    // tone ticks: three periods and 72 over, which leaves the output at 1 after three changes.
    // Tone B with 200 has eight periods and 164 over, back at 0.
    Write(chip, {{0, 0x34}, {1, 0xF2}, {2, 200}, {6, 3}, {7, 0xA5}, {11, 1}, {13, 0x0E}, {14, 0x80}, {15, 0xFF}});
    Render(chip); // 882 samples: 55 envelope cycles flip the attack bit, 2 steps in
    // Dump adds its lines after those already there, so a caller can gather several dumps in one
    // list.
    std::vector<std::string> lines = {"earlier line"};
    chip.Dump(lines);
    // Channel C's period 1 is shorter than a sample, so just one period is taken off its count per
    // sample: 1764 - 882 = 882 remain. Control 0x0E shows as a because bit 2 has been flipped 55
    // times, an odd number.
    const std::vector<std::string> expected = {
        "earlier line",
        "  Acu 72 Ap 564 Ao 1",
        "  Bcu 164 Bp 200 Bo 0",
        "  Ccu 882 Cp 1 Co 0",
        "  Ncu 0 No 0, Ecu 0 El 14 Ectrl a",
        "  R00:$34 R01:$02 R02:$C8 R03:$00 R04:$00 R05:$00 R06:$03 R07:$A5 ",
        "  R08:$00 R09:$00 R0A:$00 R0B:$01 R0C:$00 R0D:$0E R0E:$80 R0F:$FF ",
        "  Mixer: 10100101",
        "  Clock speed: 812500 hz",
        "  Max register changes in a frame: 0",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(AY8912Test, HighestChangeCountOnlyRises)
{
    AY8912 chip = MakeChip();
    const std::pair<size_t, size_t> frames[] = {{50, 50}, {3, 50}, {0, 50}, {51, 51}};
    chip.StartFrame();
    // A frame's writes are counted by the time the next frame is opened, so each round ends with
    // StartFrame before the highest count is read.
    for (const auto& [writes, highest] : frames) {
        chip.SelectRegister(0);
        for (size_t i = 0; i < writes; ++i) chip.WriteData(static_cast<uint8_t>(i), static_cast<uint32_t>(i * 1000));
        EXPECT_EQ(chip.QueuedWrites(), writes);
        Render(chip);
        chip.StartFrame();
        EXPECT_EQ(chip.QueuedWrites(), 0u);
        EXPECT_EQ(chip.HighestChangeCount(), highest) << writes << " writes";
    }
}

TEST_F(AY8912Test, LogLinesFollowTheLogLevel)
{
    struct Case {
        int32_t level;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> dump = {
        "[AY  ]   Acu 0 Ap 1 Ao 0",
        "[AY  ]   Bcu 0 Bp 1 Bo 0",
        "[AY  ]   Ccu 0 Cp 1 Co 0",
        "[AY  ]   Ncu 0 No 0, Ecu 0 El 0 Ectrl 0",
        "[AY  ]   R00:$00 R01:$00 R02:$00 R03:$00 R04:$00 R05:$00 R06:$00 R07:$F8 ",
        "[AY  ]   R08:$00 R09:$00 R0A:$00 R0B:$00 R0C:$00 R0D:$00 R0E:$00 R0F:$00 ",
        "[AY  ]   Mixer: 11111000",
        "[AY  ]   Clock speed: 1773280 hz",
        "[AY  ]   Max register changes in a frame: 1",
    };
    std::vector<std::string> levelThree = {"[AY  ] Reset", "[AY  ] Setting register 7 data 248",
                                           "[AY  ] Setting register 16 data 1"};
    levelThree.insert(levelThree.end(), dump.begin(), dump.end());
    levelThree.push_back("[AY  ] Highest change count = 1");
    // Level 1 reports the reset and a new highest count, level 2 adds the register writes, and
    // level 3 adds the dump before the count. The write to register 16 is logged but not counted,
    // so the highest count is 1.
    const Case cases[] = {
        {0, {}},
        {1, {"[AY  ] Reset", "[AY  ] Highest change count = 1"}},
        {2,
         {"[AY  ] Reset", "[AY  ] Setting register 7 data 248", "[AY  ] Setting register 16 data 1",
          "[AY  ] Highest change count = 1"}},
        {3, levelThree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Set before the chip exists, because the first line expected is the reset made by its
        // construction.
        GetSettings().AYLogLevel = c.level;
        LogCapture log;
        {
            // The chip lives in an inner block, so it is destroyed before the log is read and its
            // last lines are included.
            AY8912 chip = MakeChip();
            chip.SelectRegister(7);
            chip.WriteData(0xF8, 35000);
            chip.SelectRegister(16);
            chip.WriteData(1, 35000);
            chip.StartFrame();
        }
        EXPECT_EQ(log.Texts(), c.lines);
    }
}

// A busy frame: every register rewritten many times, more writes than the queue first
// holds, all three channels on tone, noise and envelope.
TEST_F(AY8912Test, FramesAllocateNothingOnceTheQueueHasGrown)
{
    AY8912 chip = MakeChip();
    AudioFrame frame(kAudioFrameSamples, 0);
    // The writes cycle through R0 to R13, the last at T-state 69300 and so inside the frame. The
    // sample buffer is made outside and reused, which keeps it out of the count.
    auto busyFrame = [&] {
        chip.StartFrame();
        for (uint32_t i = 0; i < 100; ++i) {
            chip.SelectRegister(static_cast<uint8_t>(i % 14));
            chip.WriteData(static_cast<uint8_t>(i * 37), i * 700);
        }
        chip.FinishFrame();
        chip.MixInto(frame);
    };
    // This first round lets the queue grow to 100 writes; the ten counted rounds need no more
    // room.
    busyFrame();
    // Without a working counter the result would be 0 whatever the chip did, and the check below
    // would prove nothing.
    ASSERT_TRUE(lumo::test::CountingIsLive());
    EXPECT_EQ(lumo::test::CountAllocations([&] {
                  for (int i = 0; i < 10; ++i) busyFrame();
              }),
              0);
}

} // namespace
