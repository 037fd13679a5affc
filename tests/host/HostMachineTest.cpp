// The host with a machine built from the emulation core and the audio devices: frames
// run with their events, the speaker's square wave lands at its sample positions in the
// host's audio frame, and registers are reached by id through the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "host/MachineHost.h"
#include "support/SettingsFixture.h"
#include "support/TestSeed.h"

namespace {

using lumo::test::TestMachine;
using zude80::Z80Register;

constexpr uint32_t kHostMachineFrame = TestMachine::kFrameLength;

// DI; LD A,$10; loop: OUT ($FE),A; XOR $10; LD B,120; DJNZ $; JP loop.
// The first OUT's I/O cycle starts at T-state 4 + 7 + 7 = 18; one turn of the loop is
// 11 + 7 + 7 + (119 x 13 + 8) + 10 = 1,590 T-states, about 20 samples.
constexpr uint64_t kFirstOut = 18;
constexpr uint64_t kOutPeriod = 1590;

class HostMachineTest : public lumo::test::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        GetSettings().BeeperVolume = 100;
        m_host = std::make_unique<MachineHost>(&m_input, lumo::test::TestSeed());
        auto machine = std::make_unique<TestMachine>(m_host.get());
        machine->PowerOn();
        machine->Load(0x0000, {0xF3, 0x3E, 0x10, 0xD3, 0xFE, 0xEE, 0x10, 0x06, 0x78, 0x10, 0xFE,
                               0xC3, 0x03, 0x00});
        m_machine = machine.get();
        m_host->ReplaceMachine(std::move(machine));
    }

    // What the application does after a completed frame.
    void MixFrame()
    {
        AudioFrame& frame = m_host->GetAudioFrame();
        std::fill(frame.begin(), frame.end(), int16_t{0});
        for (EmulatedAudioDevice* device : m_machine->GetAudioDevices()) {
            if (m_host->IsHeard(device->Role())) device->MixInto(frame);
        }
    }

    // The speaker level heard at sample `sample` of frame `frame`: OUT number k sets
    // it high for even k, low for odd k, from the sample its T-state falls in on.
    static int16_t ExpectedSample(uint64_t frame, uint64_t sample)
    {
        int16_t level = 0;
        for (uint64_t k = 0;; ++k) {
            const uint64_t t = kFirstOut + k * kOutPeriod;
            if (t >= (frame + 1) * kHostMachineFrame) break;
            const bool earlierFrame = t < frame * kHostMachineFrame;
            if (earlierFrame || (t - frame * kHostMachineFrame) * kAudioFrameSamples / kHostMachineFrame <= sample) {
                level = k % 2 == 0 ? int16_t{8192} : int16_t{0};
            }
        }
        return level;
    }

    MachineInput m_input;
    std::unique_ptr<MachineHost> m_host;
    TestMachine* m_machine = nullptr;
};

TEST_F(HostMachineTest, ReplacedMachineGetsTheInputState)
{
    EXPECT_EQ(m_host->GetMachine(), m_machine);
    EXPECT_EQ(m_machine->m_input, &m_input);
    EXPECT_EQ(m_machine->GetHost(), m_host.get());
}

TEST_F(HostMachineTest, FramesRenderTheSpeakerSquareWaveAtItsSamples)
{
    for (uint64_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(m_machine->RunFrame());
        EXPECT_GE(m_machine->GetTotalTstates(), (frame + 1) * kHostMachineFrame);
        EXPECT_LT(m_machine->GetTotalTstates(), (frame + 1) * kHostMachineFrame + 23) << "at most one instruction over";
        MixFrame();
        const AudioFrame& audio = m_host->GetAudioFrame();
        ASSERT_EQ(audio.size(), kAudioFrameSamples);
        for (uint64_t i = 0; i < kAudioFrameSamples; ++i) {
            ASSERT_EQ(audio[i], ExpectedSample(frame, i)) << "sample " << i;
        }
    }
}

TEST_F(HostMachineTest, SquareWaveEdgesFallOnTheirSamples)
{
    ASSERT_TRUE(m_machine->RunFrame());
    MixFrame();
    const AudioFrame& first = m_host->GetAudioFrame();
    // OUTs at T-states 18, 1608 and 3198 fall in samples 0, 20 and 40.
    EXPECT_EQ(first[0], 8192);
    EXPECT_EQ(first[19], 8192);
    EXPECT_EQ(first[20], 0);
    EXPECT_EQ(first[39], 0);
    EXPECT_EQ(first[40], 8192);

    // The last OUT of the first frame (number 43, at 68,388) turned the speaker off; the
    // next, at 69,978, is T-state 90 of the second frame: sample 1.
    ASSERT_TRUE(m_machine->RunFrame());
    MixFrame();
    const AudioFrame& second = m_host->GetAudioFrame();
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(second[1], 8192);
}

TEST_F(HostMachineTest, UnheardRolesStaySilent)
{
    GetSettings().EmulateBeeper = false;
    MachineHost host(&m_input, lumo::test::TestSeed());
    ASSERT_TRUE(m_machine->RunFrame());
    EXPECT_FALSE(host.IsHeard(AudioRole::Speaker));
    AudioFrame frame(kAudioFrameSamples, 0);
    for (EmulatedAudioDevice* device : m_machine->GetAudioDevices()) {
        if (host.IsHeard(device->Role())) device->MixInto(frame);
    }
    EXPECT_EQ(frame, AudioFrame(kAudioFrameSamples, 0));
}

TEST_F(HostMachineTest, ApplySettingsSetsEveryDeviceVolumeByRole)
{
    GetSettings().BeeperVolume = 30;
    GetSettings().TapeVolume = 250;
    m_host->ApplySettings();
    EXPECT_EQ(m_machine->Speaker().Volume(), 30u);
    EXPECT_EQ(m_machine->GetTapeBeeper().Volume(), 100u);
}

TEST_F(HostMachineTest, RegistersByIdFollowTheCpuRules)
{
    struct Case {
        Z80Register id;
        uint16_t written;
        uint16_t read;
    };
    const Case cases[] = {
        {Z80Register::Pc, 0x1234, 0x1234},     {Z80Register::Sp, 0xFFFE, 0xFFFE},
        {Z80Register::Af, 0xA5C3, 0xA5C3},     {Z80Register::Bc, 0x0102, 0x0102},
        {Z80Register::De, 0xBEEF, 0xBEEF},     {Z80Register::Hl, 0x8000, 0x8000},
        {Z80Register::AfAlt, 0x1111, 0x1111},  {Z80Register::BcAlt, 0x2222, 0x2222},
        {Z80Register::DeAlt, 0x3333, 0x3333},  {Z80Register::HlAlt, 0x4444, 0x4444},
        {Z80Register::Ix, 0x5C3A, 0x5C3A},     {Z80Register::Iy, 0x5C3B, 0x5C3B},
        {Z80Register::I, 0x12FE, 0x00FE},      {Z80Register::R, 0x0085, 0x0085},
        {Z80Register::R, 0x017F, 0x007F},      {Z80Register::Im, 2, 2},
        {Z80Register::Wz, 0x9ABC, 0x9ABC},     {Z80Register::Iff1, 1, 1},
        {Z80Register::Iff2, 1, 1},
    };
    for (const Case& c : cases) {
        m_host->SetRegister(c.id, c.written);
        EXPECT_EQ(m_host->GetRegister(c.id), c.read) << static_cast<int>(c.id);
    }
    EXPECT_EQ(m_machine->GetZ80()->m_pc, 0x1234);
}

TEST_F(HostMachineTest, RegisterWritesOutOfRangeChangeNothing)
{
    zude80::Z80& cpu = *m_machine->GetZ80();
    cpu.m_im = 1;
    cpu.m_iff1 = 1;
    cpu.m_iff2 = 0;
    cpu.m_halted = 1;
    cpu.m_eiPending = 1;
    m_host->SetRegister(Z80Register::Im, 3);
    m_host->SetRegister(Z80Register::Iff1, 2);
    m_host->SetRegister(Z80Register::Iff2, 0x0102); // only the low byte counts
    m_host->SetRegister(Z80Register::Halted, 0);
    m_host->SetRegister(Z80Register::EiPending, 0);
    m_host->SetRegister(Z80Register::IntVec, 0x1234);
    m_host->SetRegister(Z80Register::AffectedFlags, 0xFF);
    m_host->SetRegister(static_cast<Z80Register>(22), 0xFFFF);
    EXPECT_EQ(m_host->GetRegister(Z80Register::Im), 1);
    EXPECT_EQ(m_host->GetRegister(Z80Register::Iff1), 1);
    EXPECT_EQ(m_host->GetRegister(Z80Register::Iff2), 0);
    EXPECT_EQ(m_host->GetRegister(Z80Register::Halted), 1);
    EXPECT_EQ(m_host->GetRegister(Z80Register::EiPending), 1);
    EXPECT_EQ(m_host->GetRegister(static_cast<Z80Register>(22)), 0);
    EXPECT_EQ(m_host->GetRegister(static_cast<Z80Register>(-1)), 0);
}

TEST_F(HostMachineTest, InterruptVectorFollowsTheMode)
{
    zude80::Z80& cpu = *m_machine->GetZ80();
    cpu.m_i = 0xFE;
    cpu.m_intBusByte = 0xFF;
    const std::pair<uint8_t, uint16_t> cases[] = {{0, 0x38}, {1, 0x38}, {2, 0xFEFF}};
    for (const auto& [mode, vector] : cases) {
        cpu.m_im = mode;
        EXPECT_EQ(m_host->GetRegister(Z80Register::IntVec), vector) << int{mode};
    }
}

TEST_F(HostMachineTest, ReplacingWithNothingLeavesNoMachine)
{
    m_host->ReplaceMachine(nullptr);
    EXPECT_EQ(m_host->GetMachine(), nullptr);
    EXPECT_EQ(m_host->GetRegister(Z80Register::Pc), 0);
}

TEST_F(HostMachineTest, AttachesDevicesThroughThePeripheralFactory)
{
    EXPECT_TRUE(m_machine->AddPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK));
    ASSERT_NE(m_machine->GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK), nullptr);
    EXPECT_EQ(m_machine->GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK)->GetType(), PERIPHERAL_KEMPSTON_JOYSTICK);
}

} // namespace
