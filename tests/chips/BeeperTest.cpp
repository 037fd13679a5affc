/*
 * Renders frames with a Beeper and checks them sample by sample, along with the volume lookup and
 * the mixing of several sources. The tests follow one order of calls: SetTStatesPerFrame,
 * StartFrame, SetLevel with T-states, FinishFrame, then Samples or MixInto. The level is a held
 * value: a change fills the samples before it with the old level, and FinishFrame fills the rest
 * with the last one. Expected frames are written as runs of equal samples, which ExpectRuns
 * compares with the real ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "chips/AudioFrame.h"
#include "chips/Beeper.h"

namespace {

// T-states in one frame. The positions expected below are tstate * 882 / 69888 rounded down, so
// 34944 gives sample 441.
constexpr uint32_t kFrame48 = 69888;

// One run of equal samples: [first, last] hold `value`.
struct SampleRun {
    size_t first;
    size_t last;
    int16_t value;
};

// The ASSERT macros return from this function only, so the calling test carries on after a failure
// here. Runs include both ends and must come in order, and no `last` may pass 881, because it is
// used as an index without a check.
void ExpectRuns(const std::vector<int16_t>& samples, const std::vector<SampleRun>& runs)
{
    ASSERT_EQ(samples.size(), kAudioFrameSamples);
    size_t next = 0;
    for (const SampleRun& run : runs) {
        ASSERT_EQ(run.first, next) << "runs must cover the frame without gaps";
        for (size_t i = run.first; i <= run.last; ++i) {
            ASSERT_EQ(samples[i], run.value) << "sample " << i;
        }
        next = run.last + 1;
    }
    EXPECT_EQ(next, kAudioFrameSamples);
}

class AudioDeviceTest : public ::testing::Test {};

TEST_F(AudioDeviceTest, EachRoleTakesItsOwnVolumeSetting)
{
    const AudioVolumes volumes{.speaker = 11, .tape = 22, .ay = 33, .speech = 44, .samples = 55};

    // The five settings differ so that a mixed-up role shows. Values outside the enumeration, 5
    // and -1, get full volume instead of one of the settings.
    const std::pair<AudioRole, uint32_t> cases[] = {
        {AudioRole::Speaker, 11}, {AudioRole::Tape, 22},     {AudioRole::AY, 33},
        {AudioRole::Speech, 44},  {AudioRole::Samples, 55},  {static_cast<AudioRole>(5), 100},
        {static_cast<AudioRole>(-1), 100},
    };
    for (const auto& [role, volume] : cases) {
        Beeper beeper(role);
        beeper.ApplyVolumes(volumes);
        EXPECT_EQ(beeper.Role(), role);
        EXPECT_EQ(beeper.Volume(), volume) << "role " << static_cast<int>(role);
        EXPECT_EQ(volumes.ForRole(role), volume);
    }
}

TEST_F(AudioDeviceTest, ChangedSettingReachesRunningDeviceThroughApply)
{
    Beeper beeper(AudioRole::Tape);
    AudioVolumes volumes;
    volumes.tape = 40;
    // Makes sure the default is not already 40, or the last check would prove nothing.
    EXPECT_NE(beeper.Volume(), 40u);
    beeper.ApplyVolumes(volumes);
    EXPECT_EQ(beeper.Volume(), 40u);
}

TEST_F(AudioDeviceTest, VolumeIsCappedAndSetsTheAmplitude)
{
    struct Case {
        int64_t volume;
        uint32_t stored;
        int16_t amplitude;
    };
    // Amplitude is volume * 8192 / 100 rounded down: 1 gives 81.92 and so 81, 99 gives 8110.08 and
    // so 8110. Volumes above 100 are stored as 100.
    const Case cases[] = {
        {0, 0, 0},       {1, 1, 81},     {20, 20, 1638},       {99, 99, 8110},
        {100, 100, 8192}, {250, 100, 8192}, {0xFFFFFFFF, 100, 8192},
    };
    for (const Case& c : cases) {
        Beeper beeper(AudioRole::Speaker);
        beeper.SetVolume(static_cast<uint32_t>(c.volume));
        EXPECT_EQ(beeper.Volume(), c.stored) << c.volume;
        EXPECT_EQ(beeper.Amplitude(), 0) << "amplitude follows only at frame start";
        beeper.StartFrame();
        EXPECT_EQ(beeper.Amplitude(), c.amplitude) << c.volume;
    }
}

// A negative setting must not come out as silence. As an unsigned 32-bit number -5 is 4294967291,
// and like 250 above it ends at 100.
TEST_F(AudioDeviceTest, NegativeVolumeSettingIsHeldAtFull)
{
    AudioVolumes volumes;
    volumes.speaker = -5;
    Beeper beeper(AudioRole::Speaker);
    beeper.ApplyVolumes(volumes);
    EXPECT_EQ(beeper.Volume(), 100u);
}

TEST(BeeperTest, NewBeeperIsSilentAndUnclocked)
{
    Beeper beeper(AudioRole::Samples);
    EXPECT_EQ(beeper.Amplitude(), 0);
    EXPECT_EQ(beeper.Level(), 0);
    EXPECT_EQ(beeper.FillPosition(), 0u);
    EXPECT_EQ(beeper.TStatesPerFrame(), 0u);
    ExpectRuns(beeper.Samples(), {{0, 881, 0}});
}

// Level changes within one frame of a 48K machine, from a frame that starts at 0.
TEST(BeeperTest, LevelChangesLandOnTheirSamples)
{
    struct Change {
        uint32_t tstate;
        int16_t level;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        size_t fillAfter;
        std::vector<SampleRun> runs;
    };
    // T-state 79 gives 79 * 882 / 69888 = 0.997 and so sample 0, while 80 gives 1.01 and so sample
    // 1. Positions stop at 881, so a change at or past the frame length still sets the last
    // sample.
    const Case cases[] = {
        {"mid frame", {{34944, 8192}}, 441, {{0, 440, 0}, {441, 881, 8192}}},
        {"at T-state 0", {{0, 8192}}, 0, {{0, 881, 8192}}},
        {"at the frame length", {{kFrame48, 8192}}, 881, {{0, 880, 0}, {881, 881, 8192}}},
        {"far past the frame", {{0xFFFFFFFFu, 8192}}, 881, {{0, 880, 0}, {881, 881, 8192}}},
        // Both changes fall in sample 1: the short pulse is lost, as in any sampled output.
        {"within one sample", {{80, 8192}, {158, 0}}, 1, {{0, 881, 0}}},
        {"negative DAC level", {{79, -12800}, {69809, 300}},
         881, {{0, 880, -12800}, {881, 881, 300}}},
        {"three edges",
         {{7924, 4096}, {15849, -4096}, {23773, 0}},
         300,
         {{0, 99, 0}, {100, 199, 4096}, {200, 299, -4096}, {300, 881, 0}}},
        // An earlier T-state than the last change writes nothing and moves the position
        // back, so the samples from there on are written again with the newer level.
        {"earlier T-state", {{34944, 8192}, {7924, -8192}}, 100, {{0, 99, 0}, {100, 881, -8192}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Beeper beeper(AudioRole::Speaker);
        beeper.SetTStatesPerFrame(kFrame48);
        beeper.StartFrame();
        for (const Change& change : c.changes) beeper.SetLevel(change.tstate, change.level);
        EXPECT_EQ(beeper.FillPosition(), c.fillAfter);
        beeper.FinishFrame();
        EXPECT_EQ(beeper.FillPosition(), c.fillAfter) << "FinishFrame leaves the position";
        ExpectRuns(beeper.Samples(), c.runs);
    }
}

// With a frame length of 0 a T-state cannot be turned into a sample. The position stays at 0, and
// FinishFrame then writes the newest level over the whole frame.
TEST(BeeperTest, WithoutFrameLengthOnlyTheLevelChanges)
{
    Beeper beeper(AudioRole::Tape);
    beeper.StartFrame();
    beeper.SetLevel(34944, 1234);
    EXPECT_EQ(beeper.FillPosition(), 0u);
    EXPECT_EQ(beeper.Level(), 1234);
    beeper.FinishFrame();
    ExpectRuns(beeper.Samples(), {{0, 881, 1234}});
}

TEST(BeeperTest, EveryFrameRewritesAllSamples)
{
    Beeper beeper(AudioRole::Speaker);
    beeper.SetTStatesPerFrame(kFrame48);
    beeper.StartFrame();
    beeper.SetLevel(0, 8192);
    beeper.FinishFrame();

    // Only the position goes back to 0 here. The level of 8192 carries over from the first frame
    // and fills samples 0 to 440.
    beeper.StartFrame();
    EXPECT_EQ(beeper.FillPosition(), 0u);
    beeper.SetLevel(34944, 0);
    beeper.FinishFrame();
    ExpectRuns(beeper.Samples(), {{0, 440, 8192}, {441, 881, 0}});
}

// A speaker toggled every 1,585 T-states (20.003 samples): a square wave with a
// period of 40 samples.
TEST(BeeperTest, SquareWaveRendersAtTheRightSamples)
{
    Beeper beeper(AudioRole::Speaker);
    beeper.SetTStatesPerFrame(kFrame48);
    beeper.StartFrame();
    // Has to be read after StartFrame, because the amplitude is 0 until then.
    int16_t high = beeper.Amplitude();
    bool on = false;
    // 44 edges fit in the frame. Edge k lands on sample 20 * k, since the excess of 0.003 samples
    // an edge adds up to only 0.13 by the last one.
    for (uint32_t t = 1585; t < kFrame48; t += 1585) {
        on = !on;
        beeper.SetLevel(t, on ? high : int16_t{0});
    }
    beeper.FinishFrame();
    const std::vector<int16_t>& samples = beeper.Samples();
    for (size_t i = 0; i < kAudioFrameSamples; ++i) {
        bool expectHigh = (i / 20) % 2 == 1;
        ASSERT_EQ(samples[i], expectHigh ? high : 0) << "sample " << i;
    }
}

TEST(AudioFrameTest, MixSaturatesAtTheSixteenBitLimits)
{
    struct Case {
        int16_t before;
        int16_t level;
        int16_t after;
    };
    // Sums outside the 16-bit range stop at its ends: 30000 + 8192 = 38192 becomes 32767, while
    // 24575 + 8192 is exactly 32767 and needs no clipping.
    const Case cases[] = {
        {0, 8192, 8192},         {100, -200, -100},       {24575, 8192, 32767},
        {30000, 8192, 32767},    {32767, 1, 32767},       {-30000, -8192, -32768},
        {-32768, -1, -32768},    {-32768, 8192, -24576},  {32767, -32768, -1},
    };
    for (const Case& c : cases) {
        Beeper beeper(AudioRole::Speaker);
        // A constant level needs no frame length: the position stays at 0 and FinishFrame fills
        // the whole frame.
        beeper.StartFrame();
        beeper.SetLevel(0, c.level);
        beeper.FinishFrame();
        AudioFrame frame(kAudioFrameSamples, c.before);
        beeper.MixInto(frame);
        ExpectRuns(frame, {{0, 881, c.after}});
    }
}

TEST(AudioFrameTest, LoudSourcesTogetherClipInsteadOfWrapping)
{
    Beeper first(AudioRole::Speaker);
    Beeper second(AudioRole::Tape);
    Beeper third(AudioRole::Samples);
    for (Beeper* beeper : {&first, &second, &third}) {
        beeper->SetVolume(100);
        beeper->StartFrame();
        beeper->SetLevel(0, 8192);
        beeper->FinishFrame();
    }
    AudioFrame frame(kAudioFrameSamples, 0);
    first.MixInto(frame);
    second.MixInto(frame);
    third.MixInto(frame);
    ExpectRuns(frame, {{0, 881, 24576}});
    // 16384 + 2 * 8192 = 32768 is one more than int16_t holds, so the second mix must clip.
    // Wrapping would give -32768.
    AudioFrame loud(kAudioFrameSamples, 16384);
    first.MixInto(loud);
    second.MixInto(loud);
    ExpectRuns(loud, {{0, 881, 32767}});
}

TEST(AudioFrameTest, FrameOfAnotherSizeIsLeftAlone)
{
    Beeper beeper(AudioRole::Speaker);
    beeper.StartFrame();
    beeper.SetLevel(0, 8192);
    beeper.FinishFrame();
    // 881 and 883 are one off the right size on either side. MixInto must skip such a frame
    // entirely, not mix the part that overlaps.
    for (size_t size : {size_t{0}, size_t{441}, size_t{881}, size_t{883}}) {
        AudioFrame frame(size, 7);
        beeper.MixInto(frame);
        EXPECT_EQ(frame, AudioFrame(size, 7)) << size;
    }
}

} // namespace
