/*
 * Checks where sound frames land in a looping buffer and what happens when the device or the
 * buffer fails. A table drives PlaceSoundFrame directly with cursor positions. SoundStream then
 * runs against a scripted buffer whose cursors and failures the test controls, and SoundOutput
 * runs on a headless platform whose recorded writes and log are compared. The expected offsets
 * rest on a frame of 882 samples, or 1,764 bytes, and a buffer of 8,820 bytes, which holds exactly
 * five frames.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"
#include "saver/SoundOutput.h"

namespace lumo::test {
namespace {

constexpr uint32_t kFrameBytes = kAudioFrameSamples * 2;

// The three positions are byte offsets into the looping buffer, so a smaller number can still be
// ahead of a larger one.
struct PlacementCase {
    const char* name;
    uint32_t writePosition;
    uint32_t play;
    uint32_t write;
    // Empty when the frame has to be dropped; otherwise the offset it goes to, which differs from
    // writePosition after a skip.
    std::optional<uint32_t> placed;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// raw bytes when a case fails.
void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

// Distances run forward from the play cursor, modulo 8,820. A frame must end within one buffer of
// it: 7,056 + 1,764 = 8,820 fits, while 900 with play at 1,000 is already 8,720 ahead and is
// dropped. A position behind the write cursor moves on in steps of 882 bytes until it reaches or
// passes it. In the last row the position is 320 ahead of play and the write cursor 3,320, so it
// takes four steps: 320 + 3,528 = 3,848, which gives offset 3,528.
const PlacementCase kPlacements[] = {
    {"FirstFrameAtTheStart", 0, 0, 0, 0},
    {"NextFrameAfterTheLast", 1764, 0, 0, 1764},
    {"AheadOfTheWriteCursor", 3528, 1000, 1764, 3528},
    {"AtTheWriteCursor", 1764, 1000, 1764, 1764},
    {"FourFramesAheadStillFits", 7056, 0, 0, 7056},
    {"OneByteMoreWouldOvertake", 7058, 0, 0, std::nullopt},
    {"MoreThanABufferAheadIsDropped", 900, 1000, 1000, std::nullopt},
    {"DroppedUntilThePlayCursorMovedOn", 900, 2664, 2700, 900},
    {"FrameAcrossTheEndOfTheBuffer", 8000, 3000, 3500, 8000},
    {"AheadAcrossTheEnd", 500, 7000, 8000, 500},
    {"BehindTheWrappedWriteCursorSkipsForward", 100, 8000, 500, 982},
    {"SkipsLandExactlyOnTheWriteCursor", 118, 8000, 1000, 1000},
    {"SkipsSeveralSteps", 0, 8500, 3000, 3528},
};

class SoundPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SoundPlacementTest, PlacesTheFrameJustAheadOfThePlayCursor)
{
    const PlacementCase& c = GetParam();
    EXPECT_EQ(PlaceSoundFrame(c.writePosition, c.play, c.write, kFrameBytes, SoundStream::kBufferBytes,
                              kAudioFrameSamples),
              c.placed);
}

// The case name becomes part of the test name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, SoundPlacementTest, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// A buffer whose cursors the test sets, recording the writes it takes.
class ScriptedBuffer final : public platform::AudioBuffer {
public:
    struct State {
        uint32_t play = 0;
        uint32_t write = 0;
        bool positionsFail = false;
        bool writeFails = false;
        std::vector<std::pair<uint32_t, size_t>> writes; // offset, bytes
    };

    // The stream takes ownership of the buffer, so the state stays outside it where the test can
    // still change and read it. The state must outlive the stream, which is why the tests declare
    // it first.
    explicit ScriptedBuffer(State& state) : m_state(state) {}

    int32_t GetPositions(uint32_t& play, uint32_t& write) override
    {
        if (m_state.positionsFail) return kErrorFail;
        play = m_state.play;
        write = m_state.write;
        return 0;
    }
    int32_t Write(uint32_t offset, std::span<const uint8_t> bytes) override
    {
        // A failed write is not recorded, so the list counts only the writes that succeeded.
        if (m_state.writeFails) return kErrorFail;
        m_state.writes.emplace_back(offset, bytes.size());
        return 0;
    }
    int32_t PlayLooping() override { return 0; }

private:
    State& m_state;
};

TEST(SoundStreamTest, FramesFollowEachOtherAndWrapAtTheEnd)
{
    ScriptedBuffer::State state;
    SoundStream stream(std::make_unique<ScriptedBuffer>(state));
    const AudioFrame frame(kAudioFrameSamples, 0);
    for (int i = 0; i < 4; ++i) stream.Write(frame);
    EXPECT_EQ(stream.WritePosition(), 7056u);
    // The frame at 7,056 is 2,056 bytes ahead of this cursor and the one at 0 is 3,820 ahead, so
    // both fit without a skip.
    state.play = state.write = 5000;
    stream.Write(frame); // the last 1,764 bytes of the buffer
    stream.Write(frame); // from the start again
    EXPECT_EQ(stream.WritePosition(), 1764u);
    using Write = std::pair<uint32_t, size_t>;
    EXPECT_EQ(state.writes,
              (std::vector<Write>{{0, 1764}, {1764, 1764}, {3528, 1764}, {5292, 1764}, {7056, 1764}, {0, 1764}}));
}

// After a skip of one 882-byte step the frames straddle the end of the buffer: the
// last one is written 882 bytes before the end, and the next goes at 882.
TEST(SoundStreamTest, FrameAcrossTheEndLeavesTheRemainderAsThePosition)
{
    ScriptedBuffer::State state;
    // Position 0 is 820 bytes ahead of play and the write cursor 1,702, so a single step of 882
    // lands exactly on it.
    state.play = 8000;
    state.write = 882;
    SoundStream stream(std::make_unique<ScriptedBuffer>(state));
    const AudioFrame frame(kAudioFrameSamples, 0);
    stream.Write(frame);
    // Each cursor equals the stream's next position, so no further skip happens. The last frame
    // ends at 7,938 + 1,764 = 9,702, which wraps to 882.
    for (const uint32_t cursor : {2646u, 4410u, 6174u, 7938u}) {
        state.play = state.write = cursor;
        stream.Write(frame);
    }
    using Write = std::pair<uint32_t, size_t>;
    EXPECT_EQ(state.writes,
              (std::vector<Write>{{882, 1764}, {2646, 1764}, {4410, 1764}, {6174, 1764}, {7938, 1764}}));
    EXPECT_EQ(stream.WritePosition(), 882u);
}

TEST(SoundStreamTest, FramesThatCannotBePlacedChangeNothingOrKeepThePlace)
{
    ScriptedBuffer::State state;
    SoundStream stream(std::make_unique<ScriptedBuffer>(state));
    const AudioFrame frame(kAudioFrameSamples, 0);
    stream.Write(frame);
    // Without cursors the frame cannot be placed, so the position stays where the first frame left
    // it.
    state.positionsFail = true;
    stream.Write(frame);
    EXPECT_EQ(stream.WritePosition(), 1764u);

    // A failed write still keeps the place it skipped forward to: 1,764 + 2 x 882.
    state.positionsFail = false;
    state.writeFails = true;
    // The position is 2,584 bytes ahead of play and the write cursor 3,820: one step reaches
    // 3,466, the second 4,348. The failed write then does not add the frame's own 1,764 bytes.
    state.play = 8000;
    state.write = 3000;
    stream.Write(frame);
    EXPECT_EQ(stream.WritePosition(), 3528u);
    EXPECT_EQ(state.writes.size(), 1u);
}

TEST(SoundStreamTest, StreamWithoutABufferWritesNothing)
{
    SoundStream stream(nullptr);
    EXPECT_FALSE(stream.HasBuffer());
    stream.Write(AudioFrame(kAudioFrameSamples, 0));
    EXPECT_EQ(stream.WritePosition(), 0u);
}

class SoundOutputTest : public SaverTest {};

TEST_F(SoundOutputTest, StreamStartsSilentAndLoopingOnTheDevice)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/s"));
    {
        // The inner scope destroys the stream and then the output before the log is read, because
        // the shutdown line is written during that teardown.
        SoundOutput output(platform);
        EXPECT_TRUE(output.Init(7));
        EXPECT_TRUE(output.Init(7)); // once only
        const std::unique_ptr<SoundStream> stream = output.CreateStream();
        ASSERT_TRUE(stream);
        EXPECT_TRUE(stream->HasBuffer());
        // Creating the stream has already filled the whole buffer with zeros, so the frames
        // written below start at index 1.
        ASSERT_EQ(platform.AudioWrites().size(), 1u);
        EXPECT_EQ(platform.AudioWrites()[0].offset, 0u);
        EXPECT_EQ(platform.AudioWrites()[0].bytes, std::vector<uint8_t>(SoundStream::kBufferBytes, 0));

        AudioFrame frame(kAudioFrameSamples, 0x1234);
        stream->Write(frame);
        stream->Write(frame);
        ASSERT_EQ(platform.AudioWrites().size(), 3u);
        EXPECT_EQ(platform.AudioWrites()[1].offset, 0u);
        EXPECT_EQ(platform.AudioWrites()[2].offset, 1764u);
        // Samples are stored low byte first, so 0x1234 arrives as 0x34, 0x12.
        EXPECT_EQ(platform.AudioWrites()[2].bytes[0], 0x34);
        EXPECT_EQ(platform.AudioWrites()[2].bytes[1], 0x12);
    }
    const std::vector<std::string> log = m_log.Texts();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "[DSND] Initialising DirectSound");
    EXPECT_EQ(log[1], "[DSND] DSound initalised OK");
    // Only the start of the line is compared; the full text is printed if it differs.
    EXPECT_EQ(log[2].rfind("[TIMR] Shutting down DSound", 0), 0u) << log[2];
}

// Neither failure stops Init or CreateStream. They differ in the log: a capabilities failure is
// still followed by the OK line, a cooperative level failure is not.
struct DeviceFailureCase {
    const char* name;
    int32_t capabilities;
    int32_t cooperativeLevel;
    std::vector<std::string> log;
};

void PrintTo(const DeviceFailureCase& c, std::ostream* os) { *os << c.name; }

class SoundDeviceFailures : public SaverTest, public ::testing::WithParamInterface<DeviceFailureCase> {};

TEST_P(SoundDeviceFailures, AreLoggedAndTheDeviceStillUsed)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    config.audioCapabilities = GetParam().capabilities;
    config.audioCooperativeLevel = GetParam().cooperativeLevel;
    headless::HeadlessPlatform platform(config);
    SoundOutput output(platform);
    EXPECT_TRUE(output.Init(7));
    EXPECT_TRUE(output.CreateStream());
    EXPECT_EQ(m_log.Texts(), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Init, SoundDeviceFailures,
    ::testing::Values(DeviceFailureCase{"Capabilities",
                                        static_cast<int32_t>(0x8878000Au),
                                        0,
                                        {"[DSND] Initialising DirectSound", "[DSND] Couldn't get the DS caps: 8878000a",
                                         "[DSND] DSound initalised OK"}},
                      DeviceFailureCase{"CooperativeLevel",
                                        0,
                                        static_cast<int32_t>(0x88780032u),
                                        {"[DSND] Initialising DirectSound",
                                         "[DSND] Unable to set DSound cooperative level: 88780032"}}),
    [](const ::testing::TestParamInfo<DeviceFailureCase>& info) { return std::string(info.param.name); });

TEST_F(SoundOutputTest, NoDeviceMeansNoStream)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    config.hasAudio = false;
    headless::HeadlessPlatform platform(config);
    SoundOutput output(platform);
    EXPECT_FALSE(output.Init(7));
    // With no device the result is a null pointer, unlike a failed buffer, which still yields a
    // stream object.
    EXPECT_FALSE(output.CreateStream());
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{"[DSND] Initialising DirectSound",
                                                       "[DSND] No sound device: the saver runs silent"}));
}

TEST_F(SoundOutputTest, BufferThatCannotBeMadeGivesAStreamThatWritesNothing)
{
    headless::HeadlessConfig config = OneMonitor(L"/s");
    // Init does not create the buffer, so it still succeeds and the failure appears only in
    // CreateStream.
    config.audioCreateBuffer = static_cast<int32_t>(0x8007000Eu);
    headless::HeadlessPlatform platform(config);
    SoundOutput output(platform);
    ASSERT_TRUE(output.Init(7));
    const std::unique_ptr<SoundStream> stream = output.CreateStream();
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->HasBuffer());
    EXPECT_EQ(m_log.Texts().back(), "[DSND] No sound buffer: the saver runs silent (8007000e)");
    stream->Write(AudioFrame(kAudioFrameSamples, 1));
    EXPECT_TRUE(platform.AudioWrites().empty());
}

} // namespace
} // namespace lumo::test
