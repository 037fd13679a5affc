// Input recordings played through the host: the block walk, the replay of frames with
// their recorded IN values, lost synchronisation, and recordings made by an independent
// tool replayed to the state that tool computed.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "host/HostFixture.h"
#include "host/HostTestFiles.h"
#include "host/RZXTestFiles.h"
#include "snapshot/SnapshotRZX.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "support/TestNames.h"
#include "support/TestSeed.h"

namespace lumo::test {
namespace {

using ::testing::HasSubstr;
using zude80::Z80Register;

// Builds RZX recordings in memory, writes them to files, loads them through the host and steps the
// host a frame at a time. After the steps the tests compare CPU registers, the reader's counters,
// the user messages and the load report with values worked out from the recorded bytes. The
// fixture holds the shared helpers, and the parameterised suites derive from it to run one check
// over a table of files. Loading reads as far as the first input frame, and a later RunFrame call
// is what discovers a lost sync, a new block or the end of the recording. That is why many tests
// run one frame more than they recorded.
constexpr uint16_t kProgram = 0x9000;

// A 48K with interrupts off running IN A,(0xFE) / JR back: two fetches and one IN value
// for every pass.
std::vector<uint8_t> InLoopSna()
{
    // The SNA layout is a 27-byte header followed by the 48K of RAM from 0x4000, so address 0x9000
    // lies at file offset 27 + 0x5000 = 20507. The jump is relative to the byte after it: 0x9004 -
    // 4 = 0x9000, back to the IN. As IN A,(n) and JR are one opcode fetch each, a frame of 2
    // fetches is one whole pass and leaves PC at the start.
    std::vector<uint8_t> sna = Sna48K(kProgram);
    const size_t at = 27 + kProgram - 0x4000;
    const uint8_t code[] = {0xDB, 0xFE, 0x18, 0xFC};
    std::copy(std::begin(code), std::end(code), sna.begin() + static_cast<std::ptrdiff_t>(at));
    return sna;
}

// Shared ground for the recording tests. Settings are put back before the host is set up and again
// afterwards, so a test may change the playback compatibility setting without affecting the next
// one.
class HostRZXTest : public HostFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::RestoreBuiltSettings();
        HostFixture::SetUp();
    }
    void TearDown() override { SettingsFixture::RestoreBuiltSettings(); }
    // Writes the recording under the given name and loads it. The name matters because the end
    // messages quote it, as in "Recording playback successful: rec.rzx".
    LSError Play(const RZXFile& file, const std::string& name = "rec.rzx")
    {
        return host->LoadFile(WriteFile(name, file.bytes), false);
    }
    // Call this only after a load that left an RZX reader in the host, since the cast result is
    // dereferenced unchecked. The reader still answers after playback has stopped, which lets
    // tests look at m_finished and Progress() then.
    SnapshotRZX& Reader() { return *dynamic_cast<SnapshotRZX*>(host->GetPlaybackReader()); }
    // Runs frames until the playback stops, at most `limit`; the frames run.
    int RunToEnd(int limit = 1000)
    {
        int frames = 0;
        while (host->IsPlayingRZX() && frames < limit) {
            host->RunFrame(0);
            ++frames;
        }
        return frames;
    }
    // A is the high byte of AF. After a frame of the IN loop it holds the last value that the
    // frame's reads were given.
    uint16_t A() const { return static_cast<uint16_t>(host->GetRegister(Z80Register::Af) >> 8); }
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const UserMessage& message : host->GetUserMessages()) texts.push_back(message.text);
        return texts;
    }
    // Matches a whole line of the load report, not a part of one, so the expected texts must be
    // exact to the last character.
    bool LoadReported(const std::string& text)
    {
        const auto& lines = host->GetLoadMessages().Lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

TEST_F(HostRZXTest, RecordedValuesAnswerEveryInAndRepeatsReuseThem)
{
    RZXFile file;
    // An entry gives the fetch count, the IN values and, as its third field, whether the frame
    // repeats the values of the one before. The second frame's 4 fetches make two passes, so it
    // takes both values and ends with 0x22 in A.
    file.Snapshot("sna", InLoopSna()).Input({{2, {0x11}}, {4, {0x21, 0x22}}, {4, {}, true}, {0, {}}});
    ASSERT_EQ(Play(file), LS_OK);
    ASSERT_TRUE(host->IsPlayingRZX());
    EXPECT_EQ(Reader().CurrentPart(), 1);

    host->RunFrame(0);
    EXPECT_EQ(A(), 0x11);
    EXPECT_EQ(host->GetRegister(Z80Register::Pc), kProgram);
    host->RunFrame(0);
    EXPECT_EQ(A(), 0x22);
    // A frame record is two 16-bit counts followed by its values, so the four records take 5 + 6 +
    // 4 + 4 = 19 bytes; the repeat stores no values of its own. After two frames 11 bytes are
    // read, and the integer division gives 57.
    EXPECT_EQ(Reader().Progress(), 100 * 11 / 19); // two of the 19 bytes' frame records read
    host->RunFrame(0);
    EXPECT_EQ(A(), 0x22); // the repeated frame read 0x21 then 0x22 again
    host->RunFrame(0);    // a fetch count of 0 runs no instruction
    EXPECT_EQ(host->GetRegister(Z80Register::Pc), kProgram);
    EXPECT_TRUE(host->IsPlayingRZX());
    host->RunFrame(0); // finds the end of the data and of the file
    EXPECT_FALSE(host->IsPlayingRZX());
    EXPECT_TRUE(Reader().m_finished);
    EXPECT_EQ(Reader().Progress(), 100);
    EXPECT_EQ(host->GetUserMessages(),
              (std::vector<UserMessage>{{"Recording playback successful: rec.rzx", UserMessageKind::Information}}));
}

// A load refused before it changes anything (a Jupiter ACE tape, a missing file) leaves
// the recording playing on, and its reader answering, as they were.
TEST_F(HostRZXTest, ARefusedLoadLeavesTheRecordingPlaying)
{
    // One refused load: what to load, the status it must return, and whether the file is written
    // first or left absent.
    struct Case {
        const char* name;
        std::string file;
        std::vector<uint8_t> bytes; // none: the file is missing
        LSError status;
    };
    const Case cases[] = {
        {"a Jupiter ACE tape", "ace.tap", AceTap(), LS_UNSUPPORTED_HARDWARE},
        {"a missing snapshot", "missing.sna", {}, LS_ERROR_OPENING_FILE},
        {"a missing tape", "missing.tap", {}, LS_ERROR_OPENING_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RZXFile file;
        file.Creator("Fuse", 5, 0).Snapshot("sna", InLoopSna()).Input({{2, {0x11}}, {2, {0x22}}, {2, {0x33}}});
        ASSERT_EQ(Play(file), LS_OK);
        host->RunFrame(0);
        ASSERT_EQ(A(), 0x11);
        // Kept only to compare addresses: the same reader object must still be in the host after
        // the refused load. The frame run at the end of the loop then has to deliver 0x22, which
        // shows that the reading position did not move either.
        const SnapshotReader* reader = host->GetPlaybackReader();

        EXPECT_EQ(host->LoadFile(c.bytes.empty() ? Path(c.file) : WriteFile(c.file, c.bytes), false), c.status);
        EXPECT_EQ(host->GetPlaybackReader(), reader);
        EXPECT_EQ(host->GetCurrentReader().m_creator, "Fuse");
        EXPECT_TRUE(host->IsPlayingRZX());
        host->RunFrame(0);
        EXPECT_EQ(A(), 0x22);
    }
}

TEST_F(HostRZXTest, UnreadValuesLoseSyncAtTheFrameEndAndStopAtTheNextStart)
{
    LogCapture log;
    RZXFile file;
    // 4 fetches make two passes and so two reads, leaving the third value unread. The records take
    // 7 and 5 bytes, so the message's progress is 100 * 7 / 12 = 58.
    file.Snapshot("sna", InLoopSna()).Input({{4, {1, 2, 3}}, {2, {4}}});
    ASSERT_EQ(Play(file), LS_OK);
    host->RunFrame(0);
    EXPECT_EQ(host->GetUserMessages(),
              (std::vector<UserMessage>{{"RZX playback lost sync at the end of frame 0 (58%)\n"
                                         "There were 1 unread inputs (only 2 out of 3 were read).",
                                         UserMessageKind::Error}}));
    EXPECT_THAT(log.Texts(), ::testing::Contains("[RZXR] Seen re-triggered interrupt? true"));
    // The lost sync is reported at the end of the frame, but playback is still on at this point.
    // The next frame start turns it off, and m_finished stays false because the end of the
    // recording was not reached.
    EXPECT_TRUE(host->IsPlayingRZX());
    host->RunFrame(0);
    EXPECT_FALSE(host->IsPlayingRZX());
    EXPECT_FALSE(Reader().m_finished);
    EXPECT_EQ(Reader().Progress(), 0);
    EXPECT_FALSE(Reader().NextFrame()); // a stopped playback stays stopped
}

TEST_F(HostRZXTest, ExtraReadsLoseSyncDuringTheFrameAndReadAllOnes)
{
    RZXFile file;
    // 8 fetches make four passes, two reads more than the values recorded. The third read happens
    // after 5 fetches (IN, JR, IN, JR, IN), which leaves the countdown at 8 - 5 = 3, and the
    // progress is 6 of 11 bytes, 54%.
    file.Snapshot("sna", InLoopSna()).Input({{8, {5, 6}}, {2, {7}}});
    ASSERT_EQ(Play(file), LS_OK);
    host->RunFrame(0);
    EXPECT_EQ(A(), 0xFF);
    const std::vector<std::string> texts = MessageTexts();
    // The fourth read has no value either, yet a single message is expected: the loss is reported
    // once for the frame.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0], ::testing::StartsWith("RZX playback lost sync during frame 0 (54%) at port read #3 "
                                                "(only expected 2)\nPort being read: $"));
    // IN A,(n) puts A in the upper half of the port address, so the text is matched in pieces
    // around that half and around the T-state count. Only the low byte FE comes from the program.
    EXPECT_THAT(texts[0], HasSubstr("FE. T-States: "));
    EXPECT_THAT(texts[0], ::testing::EndsWith(". R-Countdown: 3"));
    host->RunFrame(0);
    EXPECT_FALSE(host->IsPlayingRZX());
    EXPECT_FALSE(Reader().m_finished);
}

TEST_F(HostRZXTest, FramesBeyondTheDeclaredNumberAreWarnedOfOnceAndPlayed)
{
    RZXFile file;
    // The last argument is the number of frames the block declares, here 1 against the 3 it holds.
    // The warning comes with the second frame and is not repeated for the third, and the declared
    // number does not cut playback short.
    file.Snapshot("sna", InLoopSna()).Input({{2, {1}}, {2, {2}}, {2, {3}}}, false, 1);
    ASSERT_EQ(Play(file), LS_OK);
    for (int frame = 0; frame < 3; ++frame) host->RunFrame(0);
    EXPECT_EQ(A(), 3);
    RunToEnd();
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Unexpected RZX frame read (already read 1 of 1 input frames)",
                                                        "Recording playback successful: rec.rzx"}));
}

TEST_F(HostRZXTest, SecondSnapshotPartReplacesTheMachineBetweenBlocks)
{
    std::vector<RZXFrame> hundred(100, RZXFrame{2, {9}});
    std::vector<uint8_t> second = InLoopSna();
    // Changes the operand of the IN in the second snapshot only. Reading 0xEF back from memory
    // later proves that the machine's RAM was replaced, which the value in A alone would not show.
    second[27 + kProgram - 0x4000 + 1] = 0xEF; // IN A,(0xEF)
    RZXFile file;
    file.Snapshot("sna", InLoopSna()).Input(hundred, true).Snapshot("sna", second, true).Input({{2, {0x42}}});
    ASSERT_EQ(Play(file), LS_OK);
    // Starts below 0 so that a first progress of 0 passes the comparison.
    int32_t lastProgress = -1;
    for (int frame = 0; frame < 100; ++frame) {
        host->RunFrame(0);
        EXPECT_GE(Reader().Progress(), lastProgress);
        lastProgress = Reader().Progress();
    }
    EXPECT_EQ(Reader().CurrentPart(), 1);
    host->RunFrame(0);
    EXPECT_EQ(Reader().CurrentPart(), 2);
    // Numbering starts at 0, so the 101st frame would be number 100. The expected 101 fits a count
    // that also goes up by one when playback crosses from one input block to the next.
    EXPECT_EQ(Reader().FrameNumber(), 101u);
    EXPECT_EQ(A(), 0x42);
    EXPECT_EQ(host->GetMachine()->ReadByte(kProgram + 1), 0xEF);
    RunToEnd();
    EXPECT_TRUE(Reader().m_finished);
}

TEST_F(HostRZXTest, EmptyRecordingBlocksInARowArePassed)
{
    RZXFile file;
    file.Snapshot("sna", InLoopSna());
    // All 20000 empty blocks must be crossed inside the single RunFrame below, so a walk that
    // nested one call deeper for each block would need that much stack. By the same count as
    // above, the only real frame has number 0 + 20000 crossings.
    for (int block = 0; block < 20000; ++block) file.Input({});
    file.Input({{2, {0x5A}}});
    ASSERT_EQ(Play(file), LS_OK);
    host->RunFrame(0);
    EXPECT_EQ(A(), 0x5A);
    EXPECT_EQ(Reader().FrameNumber(), 20000u);
}

// ---- The block walk ------------------------------------------------------------

TEST_F(HostRZXTest, BlocksAreReportedAndUnknownOnesSkipped)
{
    RZXFile file;
    file.Creator("  Spectaculator ", 8, 5, {'x', 'y'})
        .Block(0x20, {0x78, 0x56, 0x34, 0x12, 7, 0, 0, 0})
        .Block(0x21, {1, 2, 3})
        .Snapshot("sna", InLoopSna());
    file.bytes.insert(file.bytes.end(), 5, 0x80); // too short to be a block
    ASSERT_EQ(Play(file), LS_OK);
    // The spaces around the name in the file are trimmed before it is kept. The compatibility
    // check compares creator names, so their exact form matters.
    EXPECT_EQ(Reader().m_creator, "Spectaculator");
    EXPECT_EQ(Reader().m_customData, (std::vector<uint8_t>{'x', 'y'}));
    EXPECT_TRUE(LoadReported("RZX version 0.13. Flags = 0"));
    EXPECT_TRUE(LoadReported("Playback created by Spectaculator, version 8. 5"));
    EXPECT_TRUE(LoadReported("2 bytes of custom creator data are present"));
    // The key ID is stored low byte first: 78 56 34 12 in the block reads as 12345678.
    EXPECT_TRUE(LoadReported("RZX: Security Information: Key ID = 12345678, Week 7d"));
    EXPECT_TRUE(LoadReported("Embedded snapshot #1 is sna format"));
    // With no input block there is no frame to wait for, so the load itself walks to the end and
    // the recording counts as finished without a RunFrame call. The five stray bytes after the
    // last block do not turn this into an early end.
    EXPECT_TRUE(Reader().m_finished);
    EXPECT_FALSE(host->IsPlayingRZX());
}

// A creator's name and version, the user's setting, and whether the adjustment must be active as a
// result. The label only names the test.
struct CreatorCase {
    const char* label;
    const char* name;
    uint16_t major;
    uint16_t minor;
    bool setting;
    bool adjusted;
};

class HostRZXCreatorTest : public HostRZXTest, public ::testing::WithParamInterface<CreatorCase> {};

TEST_P(HostRZXCreatorTest, CompatibilityAdjustmentFollowsCreatorAndSetting)
{
    const CreatorCase& c = GetParam();
    // Has to be set before the load: the flags are checked straight after it, with no frame run in
    // between.
    GetSettings().BestRZXPlaybackCompatibility = c.setting;
    RZXFile file;
    file.Creator(c.name, c.major, c.minor).Snapshot("sna", InLoopSna()).Input({{2, {1}}});
    ASSERT_EQ(Play(file), LS_OK);
    EXPECT_EQ(Reader().CompatibilityFlags() != 0, c.adjusted);
    EXPECT_EQ(LoadReported("Best RZX Playback Compatibility adjustment is active"), c.adjusted);
}

INSTANTIATE_TEST_SUITE_P(Creators, HostRZXCreatorTest,
                         ::testing::Values(CreatorCase{"Fuse5", "Fuse", 5, 0, true, true},
                                           CreatorCase{"Fuse6", "Fuse", 6, 9, true, true},
                                           CreatorCase{"Fuse7", "Fuse", 7, 0, true, false},
                                           CreatorCase{"FuseSettingOff", "Fuse", 5, 0, false, false},
                                           CreatorCase{"FuseLowerCase", "fuse", 5, 0, true, false},
                                           CreatorCase{"Spin03", "SPIN", 0, 3, true, true},
                                           CreatorCase{"SpinLongName05", "SPIN 0.5", 0, 5, true, true},
                                           CreatorCase{"Spin06", "SPIN", 0, 6, true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(HostRZXTest, EmulationWaitsForAnInterruptAfterEIUnlessTheCreatorNeedsIt)
{
    // EI then a loop: the frame ends right after the EI.
    std::vector<uint8_t> sna = InLoopSna();
    const size_t at = 27 + kProgram - 0x4000;
    // EI at 0x9000, then a jump back to it: 0x9003 - 3. The one recorded fetch is the EI itself,
    // so the frame's interrupt falls due directly after it.
    const uint8_t code[] = {0xFB, 0x18, 0xFD};
    std::copy(std::begin(code), std::end(code), sna.begin() + static_cast<std::ptrdiff_t>(at));
    // Byte 25 of the SNA header is the interrupt mode. In IM 1 an accepted interrupt jumps to
    // 0x38, which makes PC alone enough to tell the outcomes apart.
    sna[25] = 1; // IM 1
    for (const bool adjusted : {false, true}) {
        RZXFile file;
        file.Creator(adjusted ? "Fuse" : "Other", 5, 0).Snapshot("sna", sna).Input({{1, {}}});
        ASSERT_EQ(Play(file), LS_OK);
        host->RunFrame(0);
        // A Z80 accepts no interrupt until the instruction after EI has run, so PC normally stops
        // at 0x9001. With the adjustment on the interrupt is taken at once and PC is 0x38. The
        // adjusted pass relies on the built settings having compatibility switched on.
        EXPECT_EQ(host->GetRegister(Z80Register::Pc), adjusted ? 0x38 : kProgram + 1) << adjusted;
    }
}

// A file that must fail to load, with the status returned and one full line that the load report
// must contain.
struct RefusedCase {
    const char* label;
    std::vector<uint8_t> bytes;
    LSError status;
    const char* report;
};

// Takes the builder by value, so the bytes are added to a copy and the caller's recording stays as
// it was.
std::vector<uint8_t> With(RZXFile file, const std::vector<uint8_t>& tail)
{
    file.bytes.insert(file.bytes.end(), tail.begin(), tail.end());
    return file.bytes;
}

class HostRZXRefusedTest : public HostRZXTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(HostRZXRefusedTest, IsRefusedWithItsReport)
{
    const RefusedCase& c = GetParam();
    EXPECT_EQ(host->LoadFile(WriteFile("bad.rzx", c.bytes), false), c.status);
    EXPECT_TRUE(LoadReported(c.report));
    EXPECT_FALSE(host->IsPlayingRZX());
    EXPECT_THAT(MessageTexts(), ::testing::Not(::testing::Contains(HasSubstr("successful"))));
}

// The sizes in the reports include the block's own header of one ID byte and a four-byte length. A
// payload of 12 bytes therefore reads as 17, 5 as 10, 2 as 7 and 4 as 9. In the case with a
// snapshot longer than its block, the last four payload bytes declare 255 bytes of data that the
// block does not hold.
INSTANTIATE_TEST_SUITE_P(
    Files, HostRZXRefusedTest,
    ::testing::Values(
        RefusedCase{"TooSmall", {'R', 'Z', 'X', '!', 0}, LS_BAD_SNAPSHOT,
                    "The file is too small to be a valid RZX file (5 bytes)"},
        RefusedCase{"NoSignature", {'R', 'Z', 'X', '?', 0, 13, 0, 0, 0, 0}, LS_BAD_SNAPSHOT,
                    "Missing signature at start of file"},
        RefusedCase{"NoSnapshot", RZXFile().Input({{2, {1}}}).bytes, LS_INCOMPLETE_RZX,
                    "RZX: Error - RZX file appears to be missing a snapshot block."},
        RefusedCase{"NestedRecording", RZXFile().Snapshot("rzx", RZXFile().bytes).bytes, LS_NESTED_RZX,
                    "Embedded snapshot #1 is rzx format"},
        RefusedCase{"StoredSnapshotLongerThanBlock",
                    With(RZXFile().Block(0x30, {0, 0, 0, 0, 's', 'n', 'a', 0, 0xFF, 0, 0, 0}), {}), LS_BAD_SNAPSHOT,
                    "The reported size of the RZX snapshot (255) is larger than the snapshot block size of 17"},
        RefusedCase{"ShortSnapshotBlock", RZXFile().Block(0x30, {0, 0, 0, 0, 's'}).bytes, LS_BAD_SNAPSHOT,
                    "Invalid RZX snapshot block size: 10"},
        RefusedCase{"ShortSecurityBlock", RZXFile().Block(0x20, {1, 2}).bytes, LS_BAD_SNAPSHOT,
                    "Invalid RZX security information block size: 7"},
        RefusedCase{"ShortInputBlock", RZXFile().Snapshot("sna", InLoopSna()).Block(0x80, {1, 0, 0, 0}).bytes,
                    LS_BAD_SNAPSHOT, "Invalid RZX input recording block size: 9"},
        RefusedCase{"CorruptCompressedSnapshot",
                    RZXFile().Block(0x30, {2, 0, 0, 0, 's', 'n', 'a', 0, 0x1B, 0xC0, 0, 0, 0x78, 0x9C, 1, 2}).bytes,
                    LS_COMPRESSION_ERROR, "Unable to inflate the RZX snapshot"},
        RefusedCase{"UnknownSnapshotType", RZXFile().Snapshot("xyz", {1, 2, 3}).bytes, LS_UNKNOWN_SNAPSHOT,
                    "Embedded snapshot #1 is xyz format"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HostRZXTest, ShortCreatorBlockIsReportedAndPassed)
{
    RZXFile file;
    file.Block(0x10, {'F', 'u', 's', 'e'}).Snapshot("sna", InLoopSna());
    ASSERT_EQ(Play(file), LS_OK);
    // A creator block takes 29 bytes before any custom data: 5 of header, 20 of name and two
    // 16-bit version numbers. This one is 5 + 4 = 9 bytes, and 9 - 29 = -20. The block is passed
    // over without taking the name, and the snapshot after it still loads.
    EXPECT_TRUE(LoadReported("Invalid RZX creator custom data block size: -20"));
    EXPECT_TRUE(Reader().m_creator.empty());
}

TEST_F(HostRZXTest, SharedFileWithARepeatFrameBeforeAnySnapshotIsRefused)
{
    LUMO_REQUIRE_SHARED(file, "testdata/media/spectrum/invalid-repeat-frame.rzx");
    // The same status and report as for a built recording with no snapshot: the load stops on that
    // before a frame is played.
    EXPECT_EQ(host->LoadFile(platform::FromFsPath(file), false), LS_INCOMPLETE_RZX);
    EXPECT_TRUE(LoadReported("RZX: Error - RZX file appears to be missing a snapshot block."));
    EXPECT_FALSE(host->IsPlayingRZX());
}

// A recording that cannot be read to its end is never reported as played.
struct EndedEarlyCase {
    const char* label;
    std::vector<uint8_t> tail;
};

class HostRZXEndedEarlyTest : public HostRZXTest, public ::testing::WithParamInterface<EndedEarlyCase> {};

TEST_P(HostRZXEndedEarlyTest, SaysTheRecordingEndedEarly)
{
    RZXFile file;
    file.Snapshot("sna", InLoopSna());
    file.bytes.insert(file.bytes.end(), GetParam().tail.begin(), GetParam().tail.end());
    ASSERT_EQ(Play(file), LS_OK);
    RunToEnd();
    EXPECT_FALSE(host->IsPlayingRZX());
    EXPECT_FALSE(Reader().m_finished);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Recording playback ended early: rec.rzx"}));
}

// A block size of 0 is smaller than the block's own five-byte header and gives the walk no way
// forward. In the next case the size of 255 reaches beyond the two bytes left in the file.
INSTANTIATE_TEST_SUITE_P(
    Files, HostRZXEndedEarlyTest,
    ::testing::Values(EndedEarlyCase{"ZeroSizedBlock", {0x99, 0, 0, 0, 0, 1, 2}},
                      EndedEarlyCase{"BlockPastTheEnd", {0x99, 0xFF, 0, 0, 0, 1, 2}},
                      EndedEarlyCase{"CutFrameHeader", RZXFile().InputData({2, 0, 1, 0, 0x33, 2, 0}, false, 2).bytes},
                      EndedEarlyCase{"CorruptFrameStream",
                                     RZXFile().InputData({0x78, 0x9C, 0xFF, 0xFF, 0xFF}, false, 1).bytes}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HostRZXTest, MissingValuesStopThePlayback)
{
    RZXFile file;
    // Raw frame data: 2 fetches and 3 IN values, low bytes first, with the values themselves
    // absent. The frame cannot be read whole, so playback stops within the first RunFrame call.
    file.Snapshot("sna", InLoopSna()).InputData({2, 0, 3, 0}, false, 1);
    ASSERT_EQ(Play(file), LS_OK);
    host->RunFrame(0);
    EXPECT_FALSE(host->IsPlayingRZX());
    EXPECT_FALSE(Reader().m_finished);
}

TEST_F(HostRZXTest, CompressedSnapshotOfAnotherSizeIsReportedAndLoaded)
{
    RZXFile file;
    file.Snapshot("sna", InLoopSna(), true);
    // Skips the 10-byte file header, the 5-byte block header, then the flags and the extension of
    // 4 bytes each; the + 1 left over picks the second byte of the declared length. Raising it by
    // one adds 256: 49179 + 256 = 49435. The inflated size wins over the declared one and the
    // snapshot is used.
    file.bytes[10 + 5 + 9] += 1; // 256 bytes more declared than the stream holds
    ASSERT_EQ(Play(file), LS_OK);
    EXPECT_TRUE(LoadReported("The size of the inflated RZX snapshot (49179) is not the expected value of 49435"));
    EXPECT_EQ(host->GetMachine()->ReadByte(kProgram), 0xDB);
}

// ---- External snapshots ------------------------------------------------------------

TEST_F(HostRZXTest, ExternalSnapshotIsTakenFromBesideTheRecordingOnly)
{
    WriteFile("start.sna", InLoopSna());
    RZXFile file;
    // The descriptor mixes both kinds of slash and points to another folder. Everything up to the
    // last separator is dropped, which leaves start.sna in the recording's own folder.
    file.ExternalSnapshot("sna", "../../elsewhere\\start.sna").Input({{2, {0x3C}}});
    ASSERT_EQ(Play(file), LS_OK);
    EXPECT_TRUE(LoadReported("External snapshot descriptor: ../../elsewhere\\start.sna"));
    const std::string beside = platform::ToFsPath(Path("start.sna")).string();
    EXPECT_TRUE(LoadReported("Attempting to use modified descriptor: \"" + beside + "\""));
    host->RunFrame(0);
    EXPECT_EQ(A(), 0x3C);
}

TEST_F(HostRZXTest, ExternalSnapshotNamingNoPlainFileIsRefused)
{
    WriteFile("start.sna", InLoopSna());
    // The file start.sna does exist beside the recording, so a descriptor wrongly cut down to that
    // name would load and fail the test. The entry with control characters must stay last, because
    // the check after the loop reads the report of the latest load, where those characters appear
    // as question marks.
    for (const std::string descriptor : {"C:start.sna", "..", "dir/", "start.sna\x01\x1b"}) {
        RZXFile file;
        file.ExternalSnapshot("sna", descriptor).Input({{2, {1}}});
        EXPECT_EQ(Play(file), LS_ERROR_OPENING_FILE) << descriptor;
        EXPECT_FALSE(host->IsPlayingRZX());
    }
    EXPECT_TRUE(LoadReported("External snapshot descriptor: start.sna??"));
}

// ---- Recordings made by libspectrum ------------------------------------------------

struct IndependentCase {
    const char* name;
    MachineType model;
    int frames;
};

class HostRZXIndependentTest : public HostRZXTest, public ::testing::WithParamInterface<IndependentCase> {};

TEST_P(HostRZXIndependentTest, PlaysToTheEndInTheStateTheToolComputed)
{
    const std::string name = GetParam().name;
    const std::filesystem::path folder = FixturesDir() / "rzx";
    ASSERT_EQ(host->LoadFile(platform::FromFsPath(folder / (name + ".rzx")), false), LS_OK);
    ASSERT_EQ(host->GetMachine()->GetMachineType(), GetParam().model);
    for (int frame = 0; frame < GetParam().frames; ++frame) {
        // Checked before each frame so that a playback that stops early is reported with the frame
        // where it happened, and not as a difference in the final state.
        ASSERT_TRUE(host->IsPlayingRZX()) << "frame " << frame;
        host->RunFrame(0);
    }
    EXPECT_TRUE(MessageTexts().empty());

    // A second host with the same seed loads the expected state. The comparison has to come before
    // the extra frame below, which would run the played machine on.
    MachineHost expected(&input, lumo::test::TestSeed());
    ASSERT_EQ(expected.LoadFile(platform::FromFsPath(folder / (name + "-final.szx")), false), LS_OK);
    ExpectSameMachineState(*host, expected);
    // The next frame start finds the end of the recording.
    host->RunFrame(0);
    EXPECT_FALSE(host->IsPlayingRZX());
    EXPECT_TRUE(Reader().m_finished);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Recording playback successful: " + name + ".rzx"}));
}

INSTANTIATE_TEST_SUITE_P(Libspectrum, HostRZXIndependentTest,
                         ::testing::Values(IndependentCase{"keys-48k-szx", MACHINE_ZXSPECTRUM48, 60},
                                           IndependentCase{"keys-48k-z80", MACHINE_ZXSPECTRUM48, 40},
                                           IndependentCase{"keys-128-szx", MACHINE_ZXSPECTRUM128, 30},
                                           IndependentCase{"keys-plus3-szx", MACHINE_ZXSPECTRUMPLUS3, 30},
                                           IndependentCase{"rollback-48k-szx", MACHINE_ZXSPECTRUM48, 60},
                                           IndependentCase{"rollback-128-szx", MACHINE_ZXSPECTRUM128, 60}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the hyphens of the file names are replaced.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Counts the places where `part` starts, overlapping ones included, since the search resumes one
// character further on.
size_t RzxDumpCountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The rollback fixture as the independent tools see it: snapshot blocks between input
// blocks that start at the frame's length. Finalised by rzxtool (the snapshots between
// blocks dropped, the input joined into one block) it plays to the same state.
TEST_F(HostRZXTest, RollbackRecordingFinalisedByTheToolPlaysToTheSameState)
{
    const std::filesystem::path fixtures = FixturesDir() / "rzx";
    const std::string recording = (fixtures / "rollback-48k-szx.rzx").string();
    const std::optional<std::string> dump = ToolOutput("rzxdump '" + recording + "' 2>&1");
    ASSERT_TRUE(dump.has_value()) << "rzxdump failed";
    EXPECT_EQ(RzxDumpCountOf(*dump, "Found a snapshot block"), 3u);
    EXPECT_EQ(RzxDumpCountOf(*dump, "Found an input recording block"), 3u);
    // 69888 T-states is the length of a 48K frame. Two of the three input blocks start there, and
    // those are the ones that follow a snapshot taken during the recording.
    EXPECT_EQ(RzxDumpCountOf(*dump, "Tstate counter: 69888"), 2u);

    const std::string finalised = (folder / "finalised.rzx").string();
    // The paths are quoted for the shell, and error output is joined to the normal output so that
    // both are captured.
    ASSERT_TRUE(ToolOutput("rzxtool -f '" + recording + "' '" + finalised + "' 2>&1").has_value()) << "rzxtool failed";
    ASSERT_EQ(host->LoadFile(platform::FromFsPath(finalised), false), LS_OK);
    for (int frame = 0; frame < 60; ++frame) host->RunFrame(0);
    MachineHost expected(&input, lumo::test::TestSeed());
    ASSERT_EQ(expected.LoadFile(platform::FromFsPath(fixtures / "rollback-48k-szx-final.szx"), false), LS_OK);
    ExpectSameMachineState(*host, expected);
    host->RunFrame(0);
    // Part 1 at the end shows that no further snapshot was met, so the machine reached the final
    // state on recorded input alone.
    EXPECT_EQ(Reader().CurrentPart(), 1);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Recording playback successful: finalised.rzx"}));
}

} // namespace
} // namespace lumo::test
