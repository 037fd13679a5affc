// The input recorder on a running Spectrum: its parts, the rollback snapshots on the
// injected clock, and recordings that replay in the player to the state recorded.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "chips/ListenerEvent.h"
#include "host/HostFixture.h"
#include "host/HostTestFiles.h"
#include "host/RZXTestFiles.h"
#include "snapshot/RZXRecorder.h"
#include "snapshot/SnapshotRZX.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "support/TestSeed.h"

namespace lumo::test {
namespace {

// 2026-01-31T12:00:00.250000 UTC.
constexpr int64_t kNow = 1769860800250000;
// The fixtures' program: its loop reading ports, and the opcode of INC L.
constexpr uint16_t kLoop = 0x8000;
constexpr uint8_t kIncL = 0x2C;

// The recorder's parts as an RZX file: SZX snapshot blocks and input-recording blocks.
RZXFile RecordingFile(const std::vector<RZXPart>& parts)
{
    RZXFile file;
    file.Creator("LumoScrive tests", 1, 0);
    for (const RZXPart& part : parts) {
        if (part.kind == RZXPartKind::Snapshot) {
            file.Snapshot("szx", part.data->bytes, true);
            continue;
        }
        std::vector<RZXFrame> frames;
        for (const RZXInputFrame& frame : part.frames) frames.push_back({frame.fetchCount, frame.portValues});
        file.Input(frames, true);
    }
    return file;
}

class HostRZXRecordingTest : public HostFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::RestoreBuiltSettings();
        HostFixture::SetUp();
        platform::SetClock(&clock);
        clock.SetUtcMicroseconds(kNow);
    }
    void TearDown() override
    {
        platform::SetClock(nullptr);
        SettingsFixture::RestoreBuiltSettings();
    }

    // The libspectrum fixture's final state: a program reading ports every frame.
    void LoadProgram(const std::string& name)
    {
        ASSERT_EQ(host->LoadFile(platform::FromFsPath(FixturesDir() / "rzx" / (name + "-final.szx")), false), LS_OK);
        host->SetPaused(false);
    }
    void RunFrames(int count)
    {
        for (int frame = 0; frame < count; ++frame) host->RunFrame(0);
    }
    RZXRecorder& Recorder() { return host->GetRecorder(); }

    FakeClock clock;
};

TEST_F(HostRZXRecordingTest, IdleRecorderRecordsNothing)
{
    LoadProgram("keys-48k-szx");
    RunFrames(60);
    EXPECT_EQ(Recorder().GetState(), RZXRecorderState::Idle);
    EXPECT_TRUE(Recorder().GetParts().empty());
    EXPECT_FALSE(Recorder().PartsChanged());
}

TEST_F(HostRZXRecordingTest, PortReadsBeforeTheFirstFrameStartAreDropped)
{
    LoadProgram("keys-48k-szx");
    Recorder().SetState(RZXRecorderState::StartRequested);
    Recorder().AddPortRead(0x12);
    EXPECT_TRUE(Recorder().GetParts().empty());
    RunFrames(1);
    ASSERT_EQ(Recorder().GetParts().size(), 2u);
    EXPECT_EQ(Recorder().GetState(), RZXRecorderState::Recording);
}

TEST_F(HostRZXRecordingTest, PartsStartWithASnapshotAndRollBackEveryFiftyFramesWithoutAPeriod)
{
    GetSettings().RZXAutoRollbackMinutes = 0;
    LoadProgram("keys-48k-szx");
    Recorder().SetState(RZXRecorderState::StartRequested);
    events.list.clear();
    RunFrames(120);
    const std::vector<RZXPart>& parts = Recorder().GetParts();
    ASSERT_EQ(parts.size(), 6u);
    const RZXPartKind kinds[] = {RZXPartKind::Snapshot, RZXPartKind::InputFrames, RZXPartKind::Snapshot,
                                 RZXPartKind::InputFrames, RZXPartKind::Snapshot, RZXPartKind::InputFrames};
    const int32_t reasons[] = {1, 0, 2, 0, 2, 0};
    const size_t frames[] = {0, 50, 0, 50, 0, 20};
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].kind, kinds[i]) << i;
        EXPECT_EQ(parts[i].id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(parts[i].snapshotReason, reasons[i]) << i;
        EXPECT_EQ(parts[i].frames.size(), frames[i]) << i;
        EXPECT_EQ(parts[i].creationTime, "2026-01-31T12:00:00");
    }
    EXPECT_EQ(parts[0].data->fullName, L"rzxpart-1.szx");
    EXPECT_EQ(parts[4].data->fullName, L"rzxpart-5.szx");
    EXPECT_EQ(events.ValuesOf(kEventRecordingPartAdded), (std::vector<int>{0, 0, 0}));
    // The program reads ports all through a frame of thousands of fetches.
    for (const RZXInputFrame& frame : parts[3].frames) {
        EXPECT_GT(frame.fetchCount, 5000);
        EXPECT_GT(frame.portValues.size(), 100u);
    }
}

TEST_F(HostRZXRecordingTest, RollbackWaitsForThePeriodOnTheClock)
{
    GetSettings().RZXAutoRollbackMinutes = 1;
    LoadProgram("keys-48k-szx");
    Recorder().SetState(RZXRecorderState::StartRequested);
    RunFrames(51);
    EXPECT_EQ(Recorder().GetParts().size(), 2u); // 50 frames closed, a minute not yet over
    clock.AdvanceSteadyNanoseconds(60'000'000'000);
    RunFrames(49);
    EXPECT_EQ(Recorder().GetParts().size(), 2u); // no check between the fifties
    RunFrames(1);
    ASSERT_EQ(Recorder().GetParts().size(), 4u);
    EXPECT_EQ(Recorder().GetParts()[2].snapshotReason, 2);
    RunFrames(50);
    EXPECT_EQ(Recorder().GetParts().size(), 4u); // the timer started again
}

TEST_F(HostRZXRecordingTest, RollbacksSwitchedOffTakeNoSnapshot)
{
    GetSettings().RZXAutoRollbacks = false;
    GetSettings().RZXAutoRollbackMinutes = 0;
    LoadProgram("keys-48k-szx");
    Recorder().SetState(RZXRecorderState::StartRequested);
    RunFrames(120);
    ASSERT_EQ(Recorder().GetParts().size(), 2u);
    EXPECT_EQ(Recorder().GetParts()[1].frames.size(), 120u);
}

TEST_F(HostRZXRecordingTest, FrameStartRightAfterEIWaitsForTheNextInstruction)
{
    // EI / JR back, interrupts on in IM 1: many frames end right after the EI.
    std::vector<uint8_t> sna = Sna48K(0x9000);
    const uint8_t code[] = {0xFB, 0x18, 0xFD};
    std::copy(std::begin(code), std::end(code), sna.begin() + 27 + 0x5000);
    sna[19] = 0x04; // IFF2, which the load copies to IFF1
    sna[25] = 1;    // IM 1
    ASSERT_EQ(host->LoadFile(WriteFile("ei.sna", sna), false), LS_OK);
    GetSettings().EventLogLevel = 4;
    LogCapture log;
    Recorder().SetState(RZXRecorderState::StartRequested);
    RunFrames(50);
    size_t deferred = 0;
    size_t called = 0;
    for (const std::string& line : log.Texts()) {
        if (line.starts_with("[SPEC] RZX Start frame is being deferred at time ")) ++deferred;
        if (line.starts_with("[SPEC] RZX Start frame is being called at time ")) ++called;
    }
    EXPECT_GT(deferred, 0u);
    EXPECT_EQ(called, 50u);
    ASSERT_EQ(Recorder().GetParts().size(), 2u);
    EXPECT_EQ(Recorder().GetParts()[1].frames.size(), 50u);
}

class HostRZXRoundTripTest : public HostRZXRecordingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostRZXRoundTripTest, OwnRecordingReplaysToTheRecordedState)
{
    GetSettings().RZXAutoRollbackMinutes = 0;
    input.keyRows[7] = 0x01; // a key held down throughout
    LoadProgram(GetParam());
    // INC L for the loop's two INC HL: its buffer stays in one page, so the program
    // runs on in its loop and IM 2 handler however long it is recorded.
    host->GetMachine()->WriteByte(kLoop + 3, kIncL);
    host->GetMachine()->WriteByte(kLoop + 9, kIncL);
    Recorder().SetState(RZXRecorderState::StartRequested);
    RunFrames(120);
    // The replay ends with the interrupt its last frame forced; the recording machine
    // takes it at the next frame start.
    host->GetMachine()->GetZ80()->AcceptInterrupt();

    // The rollback snapshots fall at frame boundaries with interrupts enabled: the input
    // part after each begins with the frame interrupt.
    for (const RZXPart& part : Recorder().GetParts()) {
        if (part.snapshotReason != 2) continue;
        MachineHost rollback(&input, lumo::test::TestSeed());
        ASSERT_EQ(rollback.LoadFile(WriteFile("rollback.szx", part.data->bytes), false), LS_OK);
        EXPECT_EQ(rollback.GetRegister(zude80::Z80Register::Iff1), 1) << "part " << part.id;
        EXPECT_EQ(rollback.GetRegister(zude80::Z80Register::Im), 2) << "part " << part.id;
        EXPECT_EQ(rollback.GetRegister(zude80::Z80Register::Pc) & 0xFF00, kLoop) << "part " << part.id;
    }

    const RZXFile file = RecordingFile(Recorder().GetParts());
    const std::wstring path = WriteFile("own.rzx", file.bytes);
    const std::optional<std::string> output = ToolOutput("rzxdump '" + platform::ToFsPath(path).string() + "' 2>&1");
    EXPECT_TRUE(output.has_value()) << "rzxdump failed";
    const std::string dump = output.value_or("");
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n') > 0, true);
    EXPECT_THAT(dump, ::testing::HasSubstr("Found a snapshot block"));
    EXPECT_THAT(dump, ::testing::HasSubstr("Frame count: 50"));

    MachineHost player(&input, lumo::test::TestSeed());
    ASSERT_EQ(player.LoadFile(path, false), LS_OK);
    for (int frame = 0; frame < 120; ++frame) {
        ASSERT_TRUE(player.IsPlayingRZX()) << "frame " << frame;
        player.RunFrame(0);
    }
    EXPECT_TRUE(player.GetUserMessages().empty());
    ExpectSameMachineState(player, *host);
    player.RunFrame(0);
    EXPECT_TRUE(player.GetPlaybackReader()->m_finished);
}

INSTANTIATE_TEST_SUITE_P(Models, HostRZXRoundTripTest,
                         ::testing::Values("keys-48k-szx", "keys-128-szx", "keys-plus3-szx"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace lumo::test
