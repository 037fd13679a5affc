/*
 * Drives a speech chip frame by frame against a hand-set clock and checks the samples it leaves,
 * the allophones it keeps waiting and the text it logs. The usual path is StartFrame, then for a
 * write the clock is set, CatchUp renders up to it and WriteAllophone plays or queues the number;
 * FinishFrame fills the rest, and Samples or MixInto hands the frame over. The fixture owns the
 * clock and the pack its chips read, so a clock left at a frame's end stays there until a test
 * sets it again.
 */
#include "chips/SP0256AL2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AllophonePackBuilder.h"
#include "foundation/Settings.h"
#include "chips/AllophonePack.h"
#include "chips/AudioFrame.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

namespace {

using lumo::test::BuildAllophonePack;
using lumo::test::LogCapture;
using lumo::test::PackEntryAt;
using lumo::test::PutU16;
using lumo::test::PutU32;
using lumo::test::SettingsFixture;
using lumo::test::TwoSampleRecordings;

constexpr uint32_t kSpeechFrame48 = 69888;
// A pack sample of 1 at volume 100.
constexpr int16_t kUnit = 32;

// A clock that moves only when a test assigns its fields. Frame time and absolute time are
// separate, so a test that checks logged times must set absoluteTState itself.
class FakeClock final : public SpeechClock {
public:
    uint32_t FrameTState() const override { return frameTState; }
    uint32_t TStatesPerFrame() const override { return tstatesPerFrame; }
    uint64_t AbsoluteTState() const override { return absoluteTState; }

    uint32_t frameTState = 0;
    uint32_t tstatesPerFrame = kSpeechFrame48;
    uint64_t absoluteTState = 0;
};

// The earliest T-state that falls on audio sample `sample`.
uint32_t TStateOfSample(size_t sample)
{
    // Rounds up, since a sample seldom begins on a whole T-state: sample 1 begins at 79.24, so the
    // result is 80, which still divides down to sample 1, while 79 would fall in sample 0.
    return static_cast<uint32_t>((sample * kSpeechFrame48 + kAudioFrameSamples - 1) / kAudioFrameSamples);
}

AllophonePack ParsedPack(const std::vector<uint8_t>& bytes)
{
    AllophonePack pack;
    std::string error;
    // EXPECT rather than ASSERT, as googletest's ASSERT macros need a function that returns void.
    // After a failed parse the test goes on with whatever Parse left in the pack.
    EXPECT_TRUE(pack.Parse(bytes, error)) << error;
    return pack;
}

// Allophone k is recorded as the samples 2k+1, 2k+2; at 11025 Hz each of them fills
// four output samples, so an allophone lasts eight.
class SP0256AL2Test : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        m_pack = ParsedPack(BuildAllophonePack(11025, TwoSampleRecordings()));
    }

    // The program writes `value` at audio sample `sample`; the owner catches up first.
    void WriteAt(SP0256AL2& chip, size_t sample, uint8_t value)
    {
        // Catching up brings the chip's fill position to this sample, where an idle chip starts
        // the allophone. Several writes at one sample are fine, but a smaller sample than the last
        // would turn the clock back within the frame.
        CatchUpTo(chip, sample);
        chip.WriteAllophone(value);
    }

    void CatchUpTo(SP0256AL2& chip, size_t sample)
    {
        m_clock.frameTState = TStateOfSample(sample);
        chip.CatchUp();
    }

    // "Frame end": the CPU has reached the frame's last T-state.
    void FinishFrame(SP0256AL2& chip)
    {
        // One past the last T-state, so it stands for sample 882, just after the last index 881.
        // The clock keeps this value after the call.
        m_clock.frameTState = kSpeechFrame48;
        chip.FinishFrame();
    }

    // Speaks each allophone to its end, twenty samples apart, within one frame.
    void Speak(SP0256AL2& chip, const std::vector<uint8_t>& allophones)
    {
        chip.StartFrame();
        size_t sample = 0;
        for (uint8_t allophone : allophones) {
            WriteAt(chip, sample, allophone);
            // Twenty samples leave each allophone its eight and then silence, so nothing waits in
            // the queue. At most 44 fit: the 44th starts at sample 860 and ends in the frame, a
            // 45th at 880 would run past it.
            sample += 20;
        }
        FinishFrame(chip);
    }

    FakeClock m_clock;
    AllophonePack m_pack;
};

// One write: {sample at which it happens, value written}.
struct Write {
    size_t sample;
    uint8_t value;
};

// Samples [first, first + count) of two frames hold `value` x 32; all others are 0.
struct SpeechSampleRun {
    // Counted over both frames together: 882 is the first sample of the second frame.
    size_t first;
    size_t count;
    int16_t value;
};

struct TimelineCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<SpeechSampleRun> runs;
    // Counts waiting allophones only. One that an idle chip starts at once is playing, not queued,
    // so a single write gives 0.
    size_t queuedAfterWrites;
};

class SP0256AL2TimelineTest : public SP0256AL2Test, public ::testing::WithParamInterface<TimelineCase> {};

// The chip renders each allophone from the sample of its write, one allophone after
// another, across the frame boundary, into the frames the host mixes.
TEST_P(SP0256AL2TimelineTest, RendersAllophonesAtTheirPositions)
{
    const TimelineCase& c = GetParam();
    SP0256AL2 chip(m_clock, m_pack);
    chip.StartFrame();
    // The writes must be listed in the order of their samples, as each one moves the clock of the
    // frame under way.
    for (const Write& write : c.writes) WriteAt(chip, write.sample, write.value);
    EXPECT_EQ(chip.QueuedAllophones(), c.queuedAfterWrites);
    FinishFrame(chip);
    AudioFrame first(kAudioFrameSamples, 0);
    chip.MixInto(first);

    chip.StartFrame();
    FinishFrame(chip);
    AudioFrame second(kAudioFrameSamples, 0);
    chip.MixInto(second);
    EXPECT_FALSE(chip.IsPlaying());

    std::vector<int16_t> expected(2 * kAudioFrameSamples, 0);
    for (const SpeechSampleRun& run : c.runs) {
        for (size_t i = run.first; i < run.first + run.count; ++i) expected[i] = static_cast<int16_t>(run.value * kUnit);
    }
    // Joins both frames so that an allophone crossing the boundary is compared as one unbroken
    // sound.
    std::vector<int16_t> heard = first;
    heard.insert(heard.end(), second.begin(), second.end());
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], expected[i]) << "sample " << i;
}

// With {881, 63}, samples 127 and 128 are due: one output sample fits in the first frame and seven
// open the second. In the last case 5 plays while 6 and 7 wait, so 8 finds both places taken and
// is lost, which leaves three allophones in 24 samples.
INSTANTIATE_TEST_SUITE_P(
    Writes, SP0256AL2TimelineTest,
    ::testing::Values(
        TimelineCase{"AtTheFrameStart", {{0, 5}}, {{0, 4, 11}, {4, 4, 12}}, 0},
        TimelineCase{"MidFrame", {{441, 5}}, {{441, 4, 11}, {445, 4, 12}}, 0},
        TimelineCase{"LastSampleCarriesIntoTheNextFrame", {{881, 63}}, {{881, 4, 127}, {885, 4, 128}}, 0},
        TimelineCase{"NumberMaskedToSixBits", {{10, 0x45}}, {{10, 4, 11}, {14, 4, 12}}, 0},
        TimelineCase{"QueuedOneFollowsAtOnce", {{0, 5}, {0, 6}}, {{0, 4, 11}, {4, 4, 12}, {8, 4, 13}, {12, 4, 14}}, 1},
        TimelineCase{"QueuedWhilePlaying", {{0, 5}, {3, 6}}, {{0, 4, 11}, {4, 4, 12}, {8, 4, 13}, {12, 4, 14}}, 1},
        TimelineCase{"IdleChipStartsAtTheWrite", {{0, 5}, {100, 6}}, {{0, 4, 11}, {4, 4, 12}, {100, 4, 13}, {104, 4, 14}},
                     0},
        TimelineCase{"ThirdWaitingWriteDropped",
                     {{0, 5}, {0, 6}, {0, 7}, {0, 8}},
                     {{0, 4, 11}, {4, 4, 12}, {8, 4, 13}, {12, 4, 14}, {16, 4, 15}, {20, 4, 16}},
                     2}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return std::string(info.param.name); });

// Owners catch up before every port access, and a program may poll the busy line many
// times per sample: the sound must be the same as with no polling at all.
TEST_F(SP0256AL2Test, PollingDoesNotChangeTheSound)
{
    // Indexed by the bool `polling`: 0 holds the frames heard without polling, 1 those with it.
    std::vector<std::vector<int16_t>> heard[2];
    for (bool polling : {false, true}) {
        SP0256AL2 chip(m_clock, m_pack);
        for (int frame = 0; frame < 2; ++frame) {
            chip.StartFrame();
            // A write every 500 T-states (6.3 samples) against allophones of 8 samples:
            // the queue fills and some writes are dropped.
            for (uint32_t t = 0; t < kSpeechFrame48; ++t) {
                const bool write = t % 500 == 0;
                if (write || (polling && t % 13 == 0)) {
                    m_clock.frameTState = t;
                    chip.CatchUp();
                }
                // Gives 140 writes a frame, numbered 0 to 139; the chip keeps the low six bits, so
                // 64 speaks as 0. Both runs write at the same T-states, and only the catch-ups
                // between them differ.
                if (write) chip.WriteAllophone(static_cast<uint8_t>(t / 500));
            }
            FinishFrame(chip);
            heard[polling].push_back(chip.Samples());
        }
    }
    EXPECT_EQ(heard[0], heard[1]);
    // Guards the comparison above, which two silent runs would pass as well.
    EXPECT_NE(heard[0][0], std::vector<int16_t>(kAudioFrameSamples, 0));
}

struct StepCase {
    uint16_t sampleRate;
    uint32_t speed;
    // Recorded samples consumed per output sample at 44100 Hz: rate / 44100 * speed / 100. For
    // 11025 Hz at speed 107 that is 0.25 * 1.07 = 0.2675.
    float step;
    size_t samplesPerRecordedSample; // 0: not a whole number
};

class SP0256AL2StepTest : public SettingsFixture, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SP0256AL2StepTest, StepFollowsRateAndSpeed)
{
    const StepCase& c = GetParam();
    FakeClock clock;
    const AllophonePack pack = ParsedPack(BuildAllophonePack(c.sampleRate, TwoSampleRecordings()));
    SP0256AL2 chip(clock, pack);
    chip.SetSpeed(c.speed);
    EXPECT_FLOAT_EQ(chip.Step(), c.step);
    // Where 1 / step is no whole number, the recorded samples have no even run of output samples
    // to compare, so only the step is checked.
    if (c.samplesPerRecordedSample == 0) return;

    chip.StartFrame();
    chip.WriteAllophone(5);
    clock.frameTState = kSpeechFrame48;
    chip.FinishFrame();
    const size_t n = c.samplesPerRecordedSample;
    for (size_t i = 0; i < 3 * n; ++i) {
        // Three stretches of n samples: allophone 5's first recorded sample (11), its second (12),
        // then silence, which shows that it ends on time.
        const int16_t expected = i < n ? 11 * kUnit : i < 2 * n ? 12 * kUnit : 0;
        ASSERT_EQ(chip.Samples()[i], expected) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SP0256AL2StepTest,
                         ::testing::Values(StepCase{11025, 100, 0.25f, 4}, StepCase{22050, 100, 0.5f, 2},
                                           StepCase{44100, 100, 1.0f, 1}, StepCase{11025, 200, 0.5f, 2},
                                           StepCase{11025, 107, 0.2675f, 0}, StepCase{8000, 100, 0.18140590f, 0}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             return "Rate" + std::to_string(info.param.sampleRate) + "Speed" +
                                    std::to_string(info.param.speed);
                         });

// The scale is 32 * volume / 100, cut to a whole number before it multiplies a sample: volume 10
// gives 3, so sample 127 becomes 381, not the 406 a late rounding would give. Volume 3 therefore
// falls silent, and 250 counts as 100.
TEST_F(SP0256AL2Test, VolumeScalesTheSamples)
{
    struct VolumeCase {
        uint32_t volume;
        int16_t scale;
    };
    for (const VolumeCase& c : {VolumeCase{100, 32}, VolumeCase{50, 16}, VolumeCase{10, 3}, VolumeCase{3, 0},
                                VolumeCase{0, 0}, VolumeCase{250, 32}}) {
        // The pass before left the clock at its frame's end, and this write is to land on sample 0
        // without a catch-up.
        m_clock.frameTState = 0;
        SP0256AL2 chip(m_clock, m_pack);
        chip.SetVolume(c.volume);
        chip.StartFrame();
        chip.WriteAllophone(63);
        FinishFrame(chip);
        EXPECT_EQ(chip.Samples()[0], 127 * c.scale) << "volume " << c.volume;
        EXPECT_EQ(chip.Samples()[4], 128 * c.scale) << "volume " << c.volume;
    }
}

TEST_F(SP0256AL2Test, TakesTheSpeechVolumeSetting)
{
    AudioVolumes volumes;
    volumes.speech = 40;
    SP0256AL2 chip(m_clock, m_pack);
    chip.ApplyVolumes(volumes);
    EXPECT_EQ(chip.Role(), AudioRole::Speech);
    EXPECT_EQ(chip.Volume(), 40u);
}

// Mixing adds to what the frame already holds, here 100, and leaves it alone where the chip is
// silent, as at sample 8. A buffer of another length is left untouched.
TEST_F(SP0256AL2Test, MixesOnlyIntoAWholeFrame)
{
    SP0256AL2 chip(m_clock, m_pack);
    chip.StartFrame();
    chip.WriteAllophone(5);
    FinishFrame(chip);

    AudioFrame frame(kAudioFrameSamples, 100);
    chip.MixInto(frame);
    EXPECT_EQ(frame[0], 100 + 11 * kUnit);
    EXPECT_EQ(frame[4], 100 + 12 * kUnit);
    EXPECT_EQ(frame[8], 100);

    AudioFrame half(kAudioFrameSamples / 2, 7);
    chip.MixInto(half);
    EXPECT_EQ(half, AudioFrame(kAudioFrameSamples / 2, 7));
}

TEST_F(SP0256AL2Test, StartFrameSilencesTheLastFrame)
{
    SP0256AL2 chip(m_clock, m_pack);
    chip.StartFrame();
    WriteAt(chip, 100, 5);
    FinishFrame(chip);
    chip.StartFrame();
    EXPECT_EQ(chip.FillPosition(), 0u);
    EXPECT_EQ(chip.Samples(), std::vector<int16_t>(kAudioFrameSamples, 0));
}

// A pack whose table ends after three entries: the higher numbers can still be written
// and must play nothing rather than read past the table.
TEST_F(SP0256AL2Test, AllophonesPastAShortTablePlayNothing)
{
    // Room for the header and four table entries, and no recordings after them.
    std::vector<uint8_t> bytes(PackEntryAt(4), 0);
    bytes[0] = 'A';
    bytes[1] = 'P';
    bytes[2] = 'C';
    bytes[3] = '2';
    PutU16(bytes, 4, 64);
    PutU16(bytes, 6, 11025);
    // Four offsets bound three allophones, each ending where the next begins: 0..3, 4..7 and
    // 8..11. They count from the start of the pack, so the header's own bytes serve as recordings.
    for (uint32_t k = 0; k < 4; ++k) PutU32(bytes, PackEntryAt(k), 4 * k);
    const AllophonePack shortPack = ParsedPack(bytes);
    ASSERT_EQ(shortPack.Count(), 3u);

    LogCapture log;
    SP0256AL2 chip(m_clock, shortPack);
    chip.StartFrame();
    chip.WriteAllophone(40);
    FinishFrame(chip);
    EXPECT_FALSE(chip.IsPlaying());
    EXPECT_EQ(chip.Samples(), std::vector<int16_t>(kAudioFrameSamples, 0));

    // Allophone 1 (the pack's bytes 4..7) follows the silent one at once.
    chip.StartFrame();
    WriteAt(chip, 10, 63);
    chip.WriteAllophone(1);
    FinishFrame(chip);
    std::vector<int16_t> expected(kAudioFrameSamples, 0);
    // Bytes 4 to 7 as the two PutU16 calls above left them, low byte first: 64 is 64, 0 and 11025
    // (0x2B11) is 0x11, 0x2B.
    const int16_t recorded[] = {64, 0, 0x11, 0x2B};
    for (size_t i = 0; i < 16; ++i) expected[10 + i] = static_cast<int16_t>(recorded[i / 4] * kUnit);
    EXPECT_EQ(chip.Samples(), expected);

    // The discard report of a playing allophone past the table.
    GetSettings().AYLogLevel = 2;
    // With speech text on, the pending text would be logged ahead of the report and shift its
    // lines; off, the report's four lines stand alone and index 1 is the current allophone.
    chip.SetLogSpeech(false);
    log.Clear();
    chip.StartFrame();
    chip.WriteAllophone(50);
    chip.WriteAllophone(1);
    // 50 is playing and 1 and 2 fill the queue, so the next write is the one discarded.
    chip.WriteAllophone(2);
    chip.WriteAllophone(3);
    ASSERT_EQ(log.Texts().size(), 4u);
    EXPECT_EQ(log.Texts()[1], "[AL2 ]   Current allophone #50 (CH) sample pos: 0 / 0, blocking 0");
}

// With no pack loaded the step is 0 and a write is neither played, queued nor added to the speech
// text.
TEST_F(SP0256AL2Test, WritesAreIgnoredWithoutAPack)
{
    const AllophonePack empty;
    SP0256AL2 chip(m_clock, empty);
    EXPECT_EQ(chip.Step(), 0.0f);
    chip.StartFrame();
    chip.WriteAllophone(5);
    EXPECT_EQ(chip.QueuedAllophones(), 0u);
    EXPECT_FALSE(chip.IsPlaying());
    FinishFrame(chip);
    EXPECT_EQ(chip.Samples(), std::vector<int16_t>(kAudioFrameSamples, 0));
    EXPECT_TRUE(chip.SpeechText().empty());
}

// The drop itself does not depend on the log level: the queue stays at two either way. At level 2
// the pending speech text comes out first, then the report.
TEST_F(SP0256AL2Test, ADroppedWriteIsReportedAtAYLogLevelTwo)
{
    LogCapture log;
    SP0256AL2 chip(m_clock, m_pack);
    chip.StartFrame();
    m_clock.absoluteTState = 1000;
    WriteAt(chip, 0, 5);
    CatchUpTo(chip, 2); // samples 0 and 1 written: position 0.5
    chip.WriteAllophone(6);
    chip.WriteAllophone(7);

    GetSettings().AYLogLevel = 1;
    chip.WriteAllophone(0x88);
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(chip.QueuedAllophones(), 2u);

    GetSettings().AYLogLevel = 2;
    m_clock.absoluteTState = 1158;
    // The report gives the number as written, 136, beside the name of its low six bits, 8 (KK3).
    // The age is 1158 - 1000 = 158 T-states.
    chip.WriteAllophone(0x88);
    EXPECT_EQ(chip.QueuedAllophones(), 2u);
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "[AL2 ] (OY)",
                               "[AL2 ] Discarding allophone #136 (KK3)",
                               "[AL2 ]   Current allophone #5 (OY) sample pos: 0.5 / 2, blocking 1005",
                               "[AL2 ]   Which started playing at 1000, 158 t-states ago",
                               "[AL2 ]   Queued allophone: (AY)",
                           }));
}

// A run shows nine plain names, then a tenth with the total of 12. The pause at the end has the
// text logged within the frame; without one it would stay pending, as in the tests below.
TEST_F(SP0256AL2Test, RepeatsAreSummedUpInTheSpeechText)
{
    LogCapture log;
    SP0256AL2 chip(m_clock, m_pack);
    std::vector<uint8_t> words(12, 24); // (AA) twelve times
    words.push_back(0);                 // [PA1]
    Speak(chip, words);

    std::string expected = "[AL2 ] ";
    for (int i = 0; i < 9; ++i) expected += "(AA)";
    expected += "(AA) x 12 [PA1]";
    EXPECT_EQ(log.Texts(), std::vector<std::string>{expected});
    EXPECT_TRUE(chip.SpeechText().empty());
    EXPECT_EQ(chip.LastSpoken(), 0u);
}

TEST_F(SP0256AL2Test, ALongSpeechTextIsWrittenOut)
{
    LogCapture log;
    SP0256AL2 chip(m_clock, m_pack);
    std::vector<uint8_t> words;
    // Alternates two allophones so that no repeat is summed up and each adds four characters: 18
    // make 72, which stay, and the 19th makes 76, which are logged with it included.
    for (int i = 0; i < 19; ++i) words.push_back(i % 2 == 0 ? 5 : 6);
    Speak(chip, std::vector<uint8_t>(words.begin(), words.begin() + 18));
    EXPECT_TRUE(log.Texts().empty()) << "72 characters stay";
    Speak(chip, {5});

    std::string expected = "[AL2 ] ";
    for (int i = 0; i < 9; ++i) expected += "(OY)(AY)";
    expected += "(OY)";
    EXPECT_EQ(log.Texts(), std::vector<std::string>{expected});
}

TEST_F(SP0256AL2Test, TenSilentFramesFlushTheSpeechTextOnce)
{
    LogCapture log;
    SP0256AL2 chip(m_clock, m_pack);
    Speak(chip, {5, 6}); // its own frame is the first silent one: speech ends early
    // Frames 2 to 9 bring the silent ones to nine, one short of the flush. The tenth writes the
    // text, and an eleventh finds nothing left to write.
    for (int frame = 2; frame <= 9; ++frame) {
        chip.StartFrame();
        FinishFrame(chip);
    }
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(chip.SpeechText(), "(OY)(AY)");

    chip.StartFrame();
    FinishFrame(chip);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[AL2 ] (OY)(AY)"});

    chip.StartFrame();
    FinishFrame(chip);
    EXPECT_EQ(log.Texts().size(), 1u);
}

TEST_F(SP0256AL2Test, SpeechLoggingOffDropsTheText)
{
    LogCapture log;
    SP0256AL2 chip(m_clock, m_pack);
    chip.SetLogSpeech(false);
    // The closing pause would have the text logged if logging were on.
    Speak(chip, {5, 6, 0});
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_TRUE(chip.SpeechText().empty());
}

TEST_F(SP0256AL2Test, DestructionWritesOutThePendingText)
{
    // Declared outside the chip's scope, so that it still captures when the chip's destructor
    // writes the text.
    LogCapture log;
    {
        SP0256AL2 chip(m_clock, m_pack);
        Speak(chip, {5});
        EXPECT_TRUE(log.Texts().empty());
    }
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[AL2 ] (OY)"});
}

// Reset drops the playing allophone, the fill position, the speed and the speech text, but not the
// queue: 5 is lost, while 6 and 7 stay.
TEST_F(SP0256AL2Test, ResetKeepsTheWaitingAllophones)
{
    SP0256AL2 chip(m_clock, m_pack);
    chip.SetSpeed(107);
    chip.StartFrame();
    WriteAt(chip, 0, 5);
    chip.WriteAllophone(6);
    chip.WriteAllophone(7);
    CatchUpTo(chip, 3);

    chip.Reset();
    EXPECT_FALSE(chip.IsPlaying());
    EXPECT_EQ(chip.QueuedAllophones(), 2u);
    EXPECT_EQ(chip.CurrentAllophone(), 0u);
    EXPECT_EQ(chip.LastSpoken(), SP0256AL2::kNoAllophone);
    EXPECT_EQ(chip.FillPosition(), 0u);
    EXPECT_EQ(chip.Speed(), 100u);
    EXPECT_FLOAT_EQ(chip.Step(), 0.25f);
    EXPECT_TRUE(chip.SpeechText().empty());

    // The next catch-up takes the first waiting allophone; the one after renders it.
    CatchUpTo(chip, 3);
    EXPECT_TRUE(chip.IsPlaying());
    EXPECT_EQ(chip.CurrentAllophone(), 6u);
    EXPECT_EQ(chip.QueuedAllophones(), 1u);
}

TEST_F(SP0256AL2Test, DumpShowsThePlayingState)
{
    SP0256AL2 chip(m_clock, m_pack);
    std::vector<std::string> lines{"before"};
    chip.Dump(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"before", "  Playing allophone: false", "  Current allophone: 0",
                                               "  Last allophone: 65"}));

    chip.StartFrame();
    // Masked to 5 as it is taken. Before a write the dump shows 65 as the last allophone, outside
    // the range 0 to 63 that a write can give.
    chip.WriteAllophone(0x45);
    lines.clear();
    chip.Dump(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"  Playing allophone: true", "  Current allophone: 5",
                                               "  Last allophone: 5"}));
}

} // namespace
