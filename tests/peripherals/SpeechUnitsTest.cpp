// The speech add-ons: the Fuller Orator, the DK'Tronics speech synthesiser and the
// Currah MicroSpeech, each reaching its SP0256-AL2 through its own ports.
#include "peripherals/SpeechUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chips/AllophonePackBuilder.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "foundation/NameTables.h"
#include "chips/AllophonePack.h"
#include "chips/AudioFrame.h"
#include "peripherals/FactoryHost.h"
#include "peripherals/PeripheralFactory.h"
#include "support/LogCapture.h"
#include "support/RomsFolder.h"

namespace {

using lumo::test::BuildAllophonePack;
using lumo::test::FactoryHost;
using lumo::test::LogCapture;
using lumo::test::RomsFolder;
using lumo::test::TestMachine;
using lumo::test::TwoSampleRecordings;

// Allophone k is recorded as the samples 2k+1 and 2k+2; at 11025 Hz each fills four
// output samples, so an allophone lasts eight.
constexpr uint16_t kPackRate = 11025;
constexpr size_t kSamplesPerRecorded = 4;

// How the program reaches a unit: where it reads the status, where it writes an
// allophone, and the status byte while busy and while ready.
struct UnitWiring {
    const char* name;
    PeripheralType type;
    uint16_t statusAddress;
    uint16_t allophoneAddress;
    uint8_t busyStatus;
    uint8_t readyStatus;
};

const UnitWiring kUnits[] = {
    {"Fuller Orator", PERIPHERAL_FULLER_ORATOR, 0x00BF, 0x009F, 0x00, 0x80},
    {"DK'Tronics speech", PERIPHERAL_DK_SPEECH_SYNTH, 0x007F, 0x007F, 0x80, 0x00},
    {"Currah MicroSpeech", PERIPHERAL_CURRAH_SPEECH, 0x1000, 0x1000, 0x01, 0x00},
};

std::vector<uint8_t> CurrahRom()
{
    std::vector<uint8_t> bytes(CurrahSpeech::kRomSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 3);
    return bytes;
}

// The sample the CPU is at when it reaches `tstate` in a 48K frame.
size_t SampleAt(uint32_t tstate)
{
    return std::min<size_t>(size_t{kAudioFrameSamples} * tstate / TestMachine::kFrameLength, kAudioFrameSamples - 1);
}

class SpeechUnitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedAllophonePack();
        m_roms.Write("sp0256al2.apac", BuildAllophonePack(kPackRate, TwoSampleRecordings()));
        m_roms.Write("currah.rom", CurrahRom());
        m_machine.PowerOn();
        m_machine.Rom().assign(0x4000, 0xEE);
    }
    void TearDown() override { ResetSharedAllophonePack(); }

    // Attaches the unit; the Currah one is paged in, as its status and allophone
    // addresses answer only then.
    SpeechUnit& Attach(const UnitWiring& unit)
    {
        EXPECT_TRUE(m_machine.AddPeripheral(unit.type)) << unit.name;
        auto* device = static_cast<SpeechUnit*>(m_machine.GetPeripheral(unit.type));
        if (unit.type == PERIPHERAL_CURRAH_SPEECH) device->SetPagedIn(true);
        return *device;
    }

    bool HasAudioDevice(EmulatedAudioDevice* device)
    {
        const std::vector<EmulatedAudioDevice*>& devices = m_machine.GetAudioDevices();
        return std::find(devices.begin(), devices.end(), device) != devices.end();
    }

    // The pack sample `value` as the chip renders it.
    static int16_t Rendered(const SP0256AL2& chip, int value)
    {
        return static_cast<int16_t>(value * static_cast<int>(chip.Volume() * 32 / 100));
    }

    RomsFolder m_roms;
    LogCapture m_log;
    FactoryHost m_host;
    TestMachine m_machine{&m_host};
};

// ---- Attaching ----------------------------------------------------------------------

TEST(SpeechUnitsAttachTest, WithoutAPlayablePackNoUnitIsMade)
{
    const struct {
        const char* name;
        std::vector<uint8_t> pack; // empty: no pack file
        bool loadFails;            // a pack that loads but has no rate is refused silently
    } packs[] = {
        {"missing pack", {}, true},
        {"63 allophones", BuildAllophonePack(kPackRate, TwoSampleRecordings(63)), true},
        {"no sample rate", BuildAllophonePack(0, TwoSampleRecordings()), false},
    };
    for (const auto& pack : packs) {
        for (const UnitWiring& unit : kUnits) {
            const std::string name = std::string(pack.name) + ", " + unit.name;
            ResetSharedAllophonePack();
            RomsFolder roms;
            if (!pack.pack.empty()) roms.Write("sp0256al2.apac", pack.pack);
            roms.Write("currah.rom", CurrahRom());
            LogCapture log;
            FactoryHost host;
            TestMachine machine(&host);
            machine.PowerOn();
            const size_t devicesBefore = machine.GetAudioDevices().size();

            EXPECT_FALSE(machine.AddPeripheral(unit.type)) << name;
            EXPECT_EQ(machine.GetPeripheral(unit.type), nullptr) << name;
            EXPECT_EQ(machine.GetAudioDevices().size(), devicesBefore) << name;
            EXPECT_EQ(machine.GetPageRomId(0), TestMachine::kRomId) << name;
            if (pack.loadFails) {
                ASSERT_EQ(log.Lines().size(), 1u) << name;
                EXPECT_EQ(log.Lines()[0].text.rfind("[AL2 ] Unable to load allophone pack: ", 0), 0u) << name;
            } else {
                EXPECT_TRUE(log.Lines().empty()) << name;
            }
        }
    }
    ResetSharedAllophonePack();
}

TEST_F(SpeechUnitsTest, AUnitPlaysInTheMachineAudioWhileItLives)
{
    for (const UnitWiring& unit : kUnits) {
        ResetSharedAllophonePack(); // the unit is built before the pack's rate is known
        std::unique_ptr<Peripheral> device = peripherals::CreatePeripheral(unit.type, m_machine);
        ASSERT_NE(device, nullptr) << unit.name;
        SP0256AL2& chip = static_cast<SpeechUnit&>(*device).Chip();
        EXPECT_TRUE(device->IsInitialised()) << unit.name;
        EXPECT_TRUE(HasAudioDevice(&chip)) << unit.name;
        EXPECT_EQ(std::count(m_machine.GetAudioDevices().begin(), m_machine.GetAudioDevices().end(), &chip), 1)
            << unit.name;
        EXPECT_EQ(chip.Speed(), SP0256AL2::kNormalSpeed) << unit.name;
        EXPECT_FLOAT_EQ(chip.Step(), 0.25f) << unit.name;
        EXPECT_FALSE(device->IsPagedIn()) << unit.name;

        const size_t devicesWith = m_machine.GetAudioDevices().size();
        device.reset();
        EXPECT_EQ(m_machine.GetAudioDevices().size(), devicesWith - 1) << unit.name;
    }
}

// ---- Ports --------------------------------------------------------------------------

TEST_F(SpeechUnitsTest, StatusReportsBusyWhileTwoAllophonesWait)
{
    for (const UnitWiring& unit : kUnits) {
        SpeechUnit& device = Attach(unit);
        auto status = [&] {
            uint8_t value = 0x5A;
            EXPECT_TRUE(device.ReadPort(unit.statusAddress, &value)) << unit.name;
            return value;
        };
        // Written at one T-state: the first starts playing, the others wait.
        EXPECT_EQ(status(), unit.readyStatus) << unit.name << ", idle";
        EXPECT_TRUE(device.WritePort(unit.allophoneAddress, 0x1B)) << unit.name;
        EXPECT_EQ(device.Chip().CurrentAllophone(), 27u) << unit.name;
        EXPECT_TRUE(device.Chip().IsPlaying()) << unit.name;
        EXPECT_EQ(status(), unit.readyStatus) << unit.name << ", none waiting";
        EXPECT_TRUE(device.WritePort(unit.allophoneAddress, 5)) << unit.name;
        EXPECT_EQ(status(), unit.readyStatus) << unit.name << ", one waiting";
        EXPECT_TRUE(device.WritePort(unit.allophoneAddress, 6)) << unit.name;
        EXPECT_EQ(status(), unit.busyStatus) << unit.name << ", two waiting";

        // The status read catches the chip up: once the playing allophone has ended,
        // the next one plays and the unit is ready again.
        m_machine.Cpu().m_tstates = 10 * TestMachine::kFrameLength / kAudioFrameSamples;
        EXPECT_EQ(status(), unit.readyStatus) << unit.name << ", after one allophone";
        EXPECT_EQ(device.Chip().QueuedAllophones(), 1u) << unit.name;
        m_machine.Cpu().m_tstates = 0;
    }
}

TEST_F(SpeechUnitsTest, EachUnitAnswersOnlyItsOwnAddresses)
{
    const struct {
        PeripheralType type;
        uint16_t address;
        bool readClaimed;
        bool writeClaimed;
    } cases[] = {
        // Fuller Orator: the low byte alone decides.
        {PERIPHERAL_FULLER_ORATOR, 0x00BF, true, false},
        {PERIPHERAL_FULLER_ORATOR, 0xFFBF, true, false},
        {PERIPHERAL_FULLER_ORATOR, 0x009F, false, true},
        {PERIPHERAL_FULLER_ORATOR, 0x7F9F, false, true},
        {PERIPHERAL_FULLER_ORATOR, 0x00BE, false, false},
        {PERIPHERAL_FULLER_ORATOR, 0x9F00, false, false},
        {PERIPHERAL_FULLER_ORATOR, 0x007F, false, false},
        // DK'Tronics: all sixteen bits; OUT (0x7F),A puts A on the high byte.
        {PERIPHERAL_DK_SPEECH_SYNTH, 0x007F, true, true},
        {PERIPHERAL_DK_SPEECH_SYNTH, 0x1B7F, false, false},
        {PERIPHERAL_DK_SPEECH_SYNTH, 0x017F, false, false},
        {PERIPHERAL_DK_SPEECH_SYNTH, 0x00FF, false, false},
        {PERIPHERAL_DK_SPEECH_SYNTH, 0x003F, false, false},
        // Currah MicroSpeech (paged in): the chip at 0x1000-0x1FFF, the speed latch at
        // addresses 0x3000-0x3FFF, nothing else.
        {PERIPHERAL_CURRAH_SPEECH, 0x1000, true, true},
        {PERIPHERAL_CURRAH_SPEECH, 0x1FFF, true, true},
        {PERIPHERAL_CURRAH_SPEECH, 0x0FFF, false, false},
        {PERIPHERAL_CURRAH_SPEECH, 0x2000, false, false},
        {PERIPHERAL_CURRAH_SPEECH, 0x3000, false, true},
        {PERIPHERAL_CURRAH_SPEECH, 0x4000, false, false},
        {PERIPHERAL_CURRAH_SPEECH, 0x9000, false, false},
    };
    for (const UnitWiring& unit : kUnits) Attach(unit);
    for (const auto& c : cases) {
        auto& device = static_cast<SpeechUnit&>(*m_machine.GetPeripheral(c.type));
        const std::string name = std::string(PeripheralTypeName(c.type)) + " at " + std::to_string(c.address);
        uint8_t value = 0x5A;
        EXPECT_EQ(device.ReadPort(c.address, &value), c.readClaimed) << name;
        if (!c.readClaimed) {
            EXPECT_EQ(value, 0x5A) << name;
        }

        device.Chip().Reset();
        const size_t queuedBefore = device.Chip().QueuedAllophones();
        EXPECT_EQ(device.WritePort(c.address, 9), c.writeClaimed) << name;
        const bool spoke = device.Chip().IsPlaying() || device.Chip().QueuedAllophones() != queuedBefore;
        const bool speaks = c.writeClaimed && (c.address & 0xF000) != 0x3000;
        EXPECT_EQ(spoke, speaks) << name;
    }
}

// A program writes allophones through a unit's port mid-frame; the machine's frame ends
// and the chip's samples hold each allophone from the sample of its write on.
TEST_F(SpeechUnitsTest, AllophonesWrittenThroughAUnitSoundFromTheirTStates)
{
    // Allophones 5 and 6, recorded as 11, 12 and 13, 14, written at two T-states. The
    // second write catches the chip up first: written after the first allophone has
    // ended, it sounds from its own T-state; written while it plays, straight after it.
    const struct {
        uint32_t first;
        uint32_t second;
        size_t secondSample; // where allophone 6 starts
    } cases[] = {
        {0, 0, 8},
        {0, 8000, SampleAt(8000)},
        {35000, 35100, SampleAt(35000) + 8},
        {35000, 60000, SampleAt(60000)},
        {TestMachine::kFrameLength - 1, TestMachine::kFrameLength - 1, kAudioFrameSamples},
    };
    for (const UnitWiring& unit : kUnits) {
        SpeechUnit& device = Attach(unit);
        SP0256AL2& chip = device.Chip();
        for (const auto& c : cases) {
            chip.StartFrame();
            m_machine.Cpu().m_tstates = c.first;
            ASSERT_TRUE(device.WritePort(unit.allophoneAddress, 5));
            m_machine.Cpu().m_tstates = c.second;
            ASSERT_TRUE(device.WritePort(unit.allophoneAddress, 6));
            m_machine.Cpu().m_tstates = TestMachine::kFrameLength;
            chip.FinishFrame();
            AudioFrame heard(kAudioFrameSamples, 0);
            chip.MixInto(heard);

            std::vector<int16_t> expected(kAudioFrameSamples, 0);
            const size_t starts[] = {SampleAt(c.first), c.secondSample};
            for (size_t k = 0; k < 2; ++k) {
                for (size_t i = 0; i < 2 * kSamplesPerRecorded && starts[k] + i < kAudioFrameSamples; ++i) {
                    const int recorded = 11 + static_cast<int>(2 * k + i / kSamplesPerRecorded);
                    expected[starts[k] + i] = Rendered(chip, recorded);
                }
            }
            EXPECT_EQ(heard, expected) << unit.name << ", writes at " << c.first << " and " << c.second;

            // Let the rest play out before the next case.
            chip.StartFrame();
            chip.FinishFrame();
            ASSERT_FALSE(chip.IsPlaying());
        }
    }
}

// The whole path: Z80 code in the machine's ROM writes with OUT (C),A, and the machine's
// own frame start and end drive the chip.
TEST_F(SpeechUnitsTest, CodeRunInAFrameSpeaksThroughTheOratorAndTheDKUnit)
{
    for (const UnitWiring& unit : kUnits) {
        if (unit.type == PERIPHERAL_CURRAH_SPEECH) continue; // reached by memory, not ports
        FactoryHost host;
        TestMachine machine(&host);
        machine.PowerOn();
        ASSERT_TRUE(machine.AddPeripheral(unit.type)) << unit.name;
        auto& device = static_cast<SpeechUnit&>(*machine.GetPeripheral(unit.type));
        std::vector<uint32_t> writeTStates;
        machine.m_onPortWrite = [&](uint16_t port, uint8_t value) {
            if (device.WritePort(port, value)) writeTStates.push_back(machine.GetFrameTState());
        };
        const auto low = static_cast<uint8_t>(unit.allophoneAddress);
        const auto high = static_cast<uint8_t>(unit.allophoneAddress >> 8);
        machine.Load(0x0000, {
                                 0xF3,             // DI
                                 0x01, low, high,  // LD BC,port
                                 0x21, 0x00, 0x08, // LD HL,0x0800
                                 0x2B,             // loop: DEC HL
                                 0x7C,             // LD A,H
                                 0xB5,             // OR L
                                 0x20, 0xFB,       // JR NZ,loop
                                 0x3E, 0x14,       // LD A,20
                                 0xED, 0x79,       // OUT (C),A
                                 0x3E, 0x3F,       // LD A,63
                                 0xED, 0x79,       // OUT (C),A
                                 0x76,             // HALT
                             });
        ASSERT_TRUE(machine.RunFrame()) << unit.name;
        ASSERT_EQ(writeTStates.size(), 2u) << unit.name;

        // Allophone 20 recorded as 41, 42, then 63 as 127, 128: the second is written
        // while the first plays, so it follows without a gap.
        const SP0256AL2& chip = device.Chip();
        std::vector<int16_t> expected(kAudioFrameSamples, 0);
        const int recorded[] = {41, 42, 127, 128};
        const size_t first = SampleAt(writeTStates[0]);
        ASSERT_GT(first, 0u) << unit.name;
        for (size_t i = 0; i < 4 * kSamplesPerRecorded; ++i) {
            expected[first + i] = Rendered(chip, recorded[i / kSamplesPerRecorded]);
        }
        EXPECT_EQ(chip.Samples(), expected) << unit.name;
    }
}

// ---- Reset and state ----------------------------------------------------------------

TEST_F(SpeechUnitsTest, ResetSilencesTheChipButKeepsWhatWaits)
{
    for (const UnitWiring& unit : kUnits) {
        SpeechUnit& device = Attach(unit);
        SP0256AL2& chip = device.Chip();
        chip.SetSpeed(CurrahSpeech::kFastSpeed);
        ASSERT_TRUE(device.WritePort(unit.allophoneAddress, 7));
        ASSERT_TRUE(device.WritePort(unit.allophoneAddress, 8));

        device.Reset();
        EXPECT_FALSE(chip.IsPlaying()) << unit.name;
        EXPECT_EQ(chip.CurrentAllophone(), 0u) << unit.name;
        EXPECT_EQ(chip.LastSpoken(), SP0256AL2::kNoAllophone) << unit.name;
        EXPECT_EQ(chip.SpeechText(), "") << unit.name;
        EXPECT_EQ(chip.Speed(), SP0256AL2::kNormalSpeed) << unit.name;
        EXPECT_FLOAT_EQ(chip.Step(), 0.25f) << unit.name;
        EXPECT_EQ(chip.QueuedAllophones(), 1u) << unit.name;
    }
}

TEST_F(SpeechUnitsTest, StateDumpShowsTheChip)
{
    const struct {
        PeripheralType type;
        std::vector<std::string> lines;
    } cases[] = {
        {PERIPHERAL_FULLER_ORATOR,
         {"Fuller Orator", "  Playing allophone: true", "  Current allophone: 12", "  Last allophone: 12"}},
        {PERIPHERAL_DK_SPEECH_SYNTH,
         {"DK'Tronics Speech Synthesizer", "  Playing allophone: true", "  Current allophone: 12",
          "  Last allophone: 12"}},
        {PERIPHERAL_CURRAH_SPEECH,
         {"Currah MicroSpeech", "  Paged in: true", "  Playing allophone: true", "  Current allophone: 12",
          "  Last allophone: 12"}},
    };
    for (const UnitWiring& unit : kUnits) {
        SpeechUnit& device = Attach(unit);
        ASSERT_TRUE(device.WritePort(unit.allophoneAddress, 12));
    }
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        m_machine.GetPeripheral(c.type)->DescribeState(lines);
        EXPECT_EQ(lines, c.lines) << PeripheralTypeName(c.type);
    }
}

// ---- Currah MicroSpeech -------------------------------------------------------------

class CurrahSpeechTest : public SpeechUnitsTest {
protected:
    void SetUp() override
    {
        SpeechUnitsTest::SetUp();
        ASSERT_TRUE(m_machine.AddPeripheral(PERIPHERAL_CURRAH_SPEECH));
        m_unit = static_cast<CurrahSpeech*>(m_machine.GetPeripheral(PERIPHERAL_CURRAH_SPEECH));
    }

    // A read of `address` as the Spectrum's bus makes it: the byte through the page
    // tables, then the unit's answer over it.
    uint8_t BusRead(uint16_t address)
    {
        uint8_t value = m_machine.ReadByte(address);
        m_unit->ReadPort(address, &value);
        return value;
    }

    CurrahSpeech* m_unit = nullptr;
};

TEST_F(CurrahSpeechTest, ItsRomLiesOverTheBottom16KWithTheChipAboveIt)
{
    const std::vector<uint8_t> rom = CurrahRom();
    EXPECT_EQ(m_unit->GetRom().bytes, rom);
    EXPECT_EQ(m_unit->GetRom().romId, ROM_CURRAH_USPEECH);
    const struct {
        uint16_t start;
        uint16_t size;
        bool readsRom;
    } regions[] = {{0x0000, 0x0800, true}, {0x0800, 0x0800, true}, {0x1000, 0x3000, false}};
    ASSERT_EQ(m_unit->GetMemoryMap().size(), std::size(regions));
    for (size_t i = 0; i < std::size(regions); ++i) {
        const MemoryMapEntry& region = m_unit->GetMemoryMap()[i];
        EXPECT_EQ(region.start, regions[i].start) << i;
        EXPECT_EQ(region.size, regions[i].size) << i;
        EXPECT_EQ(region.readData, regions[i].readsRom ? m_unit->GetRom().bytes.data() : nullptr) << i;
        EXPECT_EQ(region.writeData, nullptr) << i;
        EXPECT_EQ(region.romId, ROM_CURRAH_USPEECH) << i;
        EXPECT_EQ(region.ramPage, kNoPageId) << i;
    }
}

TEST_F(CurrahSpeechTest, EachAccessTo0038FlipsThePaging)
{
    const std::vector<uint8_t> rom = CurrahRom();
    EXPECT_FALSE(m_unit->IsPagedIn());
    EXPECT_EQ(BusRead(0x1000), 0xEE); // paged out: the machine's ROM, no status

    // The read that pages in saw the machine's byte; the unit leaves it alone.
    EXPECT_EQ(BusRead(0x0038), 0xEE);
    EXPECT_TRUE(m_unit->IsPagedIn());
    EXPECT_EQ(m_machine.GetPageRomId(0), ROM_CURRAH_USPEECH);
    const struct {
        uint16_t address;
        uint8_t value;
    } pagedIn[] = {
        {0x0000, rom[0x000]}, {0x0037, rom[0x037]}, {0x07FF, rom[0x7FF]}, {0x0800, rom[0x000]},
        {0x0FFF, rom[0x7FF]}, {0x1000, 0x00},       {0x1FFF, 0x00},       {0x2000, 0xFF},
        {0x3000, 0xFF},       {0x3FFF, 0xFF},
    };
    for (const auto& c : pagedIn) EXPECT_EQ(BusRead(c.address), c.value) << c.address;
    m_machine.WriteByte(0x2000, 0x12);
    m_machine.WriteByte(0x0100, 0x12);
    EXPECT_EQ(m_machine.ReadByte(0x2000), 0xFF);
    EXPECT_EQ(m_machine.ReadByte(0x0100), rom[0x100]);
    m_machine.WriteByte(0x4000, 0x12);
    EXPECT_EQ(m_machine.ReadByte(0x4000), 0x12); // RAM above stays

    EXPECT_EQ(BusRead(0x0038), rom[0x038]);
    EXPECT_FALSE(m_unit->IsPagedIn());
    EXPECT_EQ(m_machine.GetPageRomId(0), TestMachine::kRomId);
    EXPECT_EQ(m_machine.ReadByte(0x0000), 0xEE);

    // A write of 0x0038 (memory or port) flips it too.
    EXPECT_TRUE(m_unit->WritePort(0x0038, 0x00));
    EXPECT_TRUE(m_unit->IsPagedIn());
    EXPECT_EQ(m_machine.ReadByte(0x0000), rom[0]);
    uint8_t value = 0x77;
    EXPECT_FALSE(m_unit->ReadPort(0x8038, &value));
    EXPECT_FALSE(m_unit->WritePort(0x0039, 0x00));
    EXPECT_TRUE(m_unit->IsPagedIn());
    EXPECT_EQ(value, 0x77);
}

TEST_F(CurrahSpeechTest, TheSpeedLatchAnswersOnlyWhilePagedIn)
{
    const struct {
        bool pagedIn;
        uint16_t address;
        bool claimed;
        uint32_t speed; // after the write, starting from 107 when paged in
    } cases[] = {
        {true, 0x3000, true, 100},  {true, 0x3FFE, true, 100},  {true, 0x3002, true, 100},
        {true, 0x3001, true, 107},  {true, 0x3FFF, true, 107},  {true, 0x2001, false, 107},
        {true, 0x7001, false, 107}, {false, 0x3000, false, 107}, {false, 0x3001, false, 107},
        {false, 0x1000, false, 107},
    };
    SP0256AL2& chip = m_unit->Chip();
    const float fastStep = static_cast<float>(kPackRate) / 44100.0f * 107.0f / 100.0f;
    for (const auto& c : cases) {
        m_unit->SetPagedIn(true);
        ASSERT_TRUE(m_unit->WritePort(0x3001, 0));
        EXPECT_FLOAT_EQ(chip.Step(), fastStep);
        m_unit->SetPagedIn(c.pagedIn);

        EXPECT_EQ(m_unit->WritePort(c.address, 0), c.claimed) << c.address;
        EXPECT_EQ(chip.Speed(), c.speed) << c.address;
        EXPECT_FLOAT_EQ(chip.Step(), c.speed == 107 ? fastStep : 0.25f) << c.address;
        EXPECT_FALSE(chip.IsPlaying()) << c.address;
    }
}

TEST(CurrahSpeechRomTest, WithoutItsRomItStillSpeaksOverABlankImage)
{
    ResetSharedAllophonePack();
    RomsFolder roms;
    roms.Write("sp0256al2.apac", BuildAllophonePack(kPackRate, TwoSampleRecordings()));
    {
        FactoryHost host;
        TestMachine machine(&host);
        machine.PowerOn();
        ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_CURRAH_SPEECH));
        auto& unit = static_cast<CurrahSpeech&>(*machine.GetPeripheral(PERIPHERAL_CURRAH_SPEECH));

        EXPECT_FALSE(host.m_messages.empty());
        EXPECT_EQ(unit.GetRom().bytes, std::vector<uint8_t>(CurrahSpeech::kRomSize, 0xFF));
        unit.SetPagedIn(true);
        EXPECT_EQ(machine.ReadByte(0x0000), 0xFF);
        EXPECT_TRUE(unit.WritePort(0x1000, 5));
        EXPECT_TRUE(unit.Chip().IsPlaying());
    }
    ResetSharedAllophonePack();
}

} // namespace
