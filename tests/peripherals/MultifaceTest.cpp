// The Multiface 1, 128 and 3: models and names, the ROM and RAM over the bottom 16 KB,
// paging by the NMI fetch and by the ports, hiding and revealing, the values the 128 and
// 3 read back from the machine, and the rule that keeps a playing input recording intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulation/MachineFactory.h"
#include "emulation/MachineHostServices.h"
#include "emulation/Speccy128.h"
#include "emulation/SpeccyPlus3.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "foundation/Settings.h"
#include "peripherals/Multiface.h"
#include "peripherals/PeripheralFactory.h"
#include "support/RomsFolder.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::RomsFolder;
using lumo::test::TestMachine;

// A host that makes devices with the real factory and may be playing an input recording.
class RecordingHost final : public MachineHostServices {
public:
    // A constant keeps the runs repeatable.
    int Random() override { return 1; }
    void QueueMessage(const std::string&, int) override {}
    void NotifyListeners(ListenerEvent, int) override {}
    bool IsAudioMuted() const override { return false; }
    void EndSnapshotFrame() override {}
    void RecordFrameTime() override {}
    MachineTapeDeck* GetTapeDeck() override { return nullptr; }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                                 std::optional<uint32_t> option) override
    {
        return peripherals::CreatePeripheral(type, machine, option);
    }
    bool IsPlayingInputRecording() override { return m_playing; }

    // Read through IsPlayingInputRecording on each call, so a test can switch playback on and off
    // around single steps while the device stays attached.
    bool m_playing = false;
};

// One value fills the whole image, so a single read anywhere in the ROM tells which model's file
// was loaded.
std::vector<uint8_t> Filled(uint8_t value) { return std::vector<uint8_t>(Multiface::kRomSize, value); }

// A machine of its own with a Multiface of `model` attached (a machine keeps the first
// device of a kind it was given).
struct Rig {
    // The configuration is taken from the settings when the machine member is built, so a test
    // must change settings before it creates a Rig. The check is an EXPECT because the fatal
    // ASSERT macros cannot be used in a constructor.
    explicit Rig(std::optional<uint32_t> model)
    {
        machine.PowerOn();
        EXPECT_TRUE(machine.AddPeripheral(PERIPHERAL_MULTIFACE, model));
        device = static_cast<Multiface*>(machine.GetPeripheral(PERIPHERAL_MULTIFACE));
    }

    // The host must be declared before the machine, which receives its address: members are built
    // in this order and destroyed in reverse, so the host outlives the machine.
    RecordingHost host;
    TestMachine machine{&host, MACHINE_ZXSPECTRUM48, lumo::test::ConfigFromSettings()};
    Multiface* device = nullptr;
};

class MultifaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        roms.Write("mf1.rom", Filled(0xA1));
        roms.Write("mf128.rom", Filled(0xA2));
        roms.Write("mf3.rom", Filled(0xA3));
        machine.PowerOn();
        // 0xEE differs from the three Multiface images, so a read from the bottom 16 KB tells the
        // machine's own ROM from a paged-in device. The memory map is rebuilt afterwards to bring
        // the new contents into view.
        machine.Rom().assign(0x4000, 0xEE);
        machine.BuildMemoryMap();
    }

    // Use it once per test: a second call on the same machine would still give the first device.
    // Tests that go through several models create a Rig for each.
    Multiface* Attach(std::optional<uint32_t> model)
    {
        EXPECT_TRUE(machine.AddPeripheral(PERIPHERAL_MULTIFACE, model));
        return static_cast<Multiface*>(machine.GetPeripheral(PERIPHERAL_MULTIFACE));
    }

    // An IN: whether it was claimed, and the value.
    static std::pair<bool, uint8_t> In(Multiface& device, uint16_t port)
    {
        // Preset to the value of an undriven bus, so 0xFF in the result means the device supplied
        // nothing of its own, even where it claimed the port. Note that the read is not passive:
        // on the paging ports it also pages the device in or out.
        uint8_t value = 0xFF;
        const bool claimed = device.ReadPort(port, &value);
        return {claimed, value};
    }

    RomsFolder roms; // first: it restores the settings and the ROM cache last
    RecordingHost host;
    TestMachine machine{&host};
};

// ---- Models ------------------------------------------------------------------------------

TEST_F(MultifaceTest, EachMachineGetsItsModel)
{
    // The 128-for-48K option changes the answer for the 48K machine, which appears here with both
    // values.
    const struct {
        MachineType type;
        bool multiface128For48k;
        int model;
    } cases[] = {
        {MACHINE_ZXSPECTRUM16, false, Multiface::kModel1},
        {MACHINE_ZXSPECTRUM48, false, Multiface::kModel1},
        {MACHINE_ZXSPECTRUM48, true, Multiface::kModel128},
        {MACHINE_ZXSPECTRUM128, false, Multiface::kModel128},
        {MACHINE_ZXSPECTRUMPLUS2, false, Multiface::kModel128},
        {MACHINE_ZXSPECTRUMPLUS2A, false, Multiface::kModel3},
        {MACHINE_ZXSPECTRUMPLUS3, false, Multiface::kModel3},
        {MACHINE_ZX81, false, Multiface::kModel1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Multiface::DefaultModel(c.type, c.multiface128For48k), c.model)
            << c.type << " " << c.multiface128For48k;
    }
}

TEST_F(MultifaceTest, TheModelNamesTheDeviceAndPicksItsRom)
{
    const struct {
        uint32_t model;
        const char* name;
        uint8_t romByte;
    } cases[] = {
        {0, "Romantic Robot Multiface 1", 0xA1},
        {1, "Romantic Robot Multiface 128", 0xA2},
        {2, "Romantic Robot Multiface 3", 0xA3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.model);
        EXPECT_EQ(rig.device->GetName(), c.name);
        // The ROM ids must stay consecutive and in model order for this sum to hold.
        EXPECT_EQ(rig.device->GetRom().romId, ROM_MULTIFACE1 + c.model);
        rig.device->SetPagedIn(true);
        // 0x1FFF is the last address of the device's ROM; its RAM starts at 0x2000.
        EXPECT_EQ(rig.machine.ReadByte(0x1FFF), c.romByte);
    }
    // The fixture's machine has no Multiface yet, so the refusal is due to the model number and
    // not to a device already attached.
    EXPECT_FALSE(machine.AddPeripheral(PERIPHERAL_MULTIFACE, 3u)) << "no fourth model";
}

TEST_F(MultifaceTest, PagedInItShowsItsRomAndItsOwnRam)
{
    GetSettings().Multiface1Visible = false;
    // The fixture built its machine before the setting changed, so the new configuration has to be
    // applied before the device is attached.
    machine.ApplyConfig(lumo::test::ConfigFromSettings());
    Multiface* device = Attach(0u);
    std::vector<std::string> lines;
    device->DescribeState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"Romantic Robot Multiface 1", "  Paged in: false", "  Enabled: false"}));
    EXPECT_EQ(machine.ReadByte(0x2000), 0xEE);

    device->SetPagedIn(true);
    EXPECT_EQ(machine.ReadByte(0x0000), 0xA1);
    machine.WriteByte(0x0000, 0x00);
    EXPECT_EQ(machine.ReadByte(0x0000), 0xA1) << "the ROM is not writable";
    machine.WriteByte(0x2000, 0x5C);
    machine.WriteByte(0x3FFF, 0x5D);
    // The device's 8 KB of RAM appears at 0x2000 to 0x3FFF, so the two writes test both ends:
    // 0x2000 maps to offset 0 and 0x3FFF to offset 0x1FFF.
    EXPECT_EQ(device->GetRam()[0], 0x5C);
    EXPECT_EQ(device->GetRam()[0x1FFF], 0x5D);
    EXPECT_EQ(machine.GetPageRamPage(0x2000 / kPageSize), kRamPageMultiface);

    device->SetPagedIn(false);
    EXPECT_EQ(machine.ReadByte(0x2000), 0xEE);
}

// ---- Ports -----------------------------------------------------------------------------

TEST_F(MultifaceTest, AHiddenMultifaceOneIgnoresItsPortsButNotTheNmi)
{
    const struct {
        bool visible;
        bool claimed;
        bool pagedBy9F;
    } cases[] = {
        {false, false, false},
        {true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visible);
        GetSettings().Multiface1Visible = c.visible;
        Rig rig(0u);
        Multiface* device = rig.device;
        // On the Multiface 1 a read of 0x9F pages in and a read of 0x1F pages out. The read has to
        // come before the IsPagedIn check, which tests its side effect.
        EXPECT_EQ(In(*device, 0x9F).first, c.claimed);
        EXPECT_EQ(device->IsPagedIn(), c.pagedBy9F);
        EXPECT_EQ(In(*device, 0x1F).first, c.claimed);
        EXPECT_FALSE(device->IsPagedIn());
        device->SetPagedIn(true);
        EXPECT_TRUE(device->IsPagedIn()) << "the NMI fetch always pages it in";
        EXPECT_EQ(device->IsEnabled(), c.visible) << "the NMI does not reveal a Multiface 1";
    }
}

TEST_F(MultifaceTest, TheMultiface128IsEnabledByItsFirstNmiAndHiddenByItsSoftware)
{
    Multiface* device = Attach(1u);
    // The port is claimed even before the first NMI, but the read neither pages the device in nor
    // supplies a value.
    EXPECT_EQ(In(*device, 0xBF), std::make_pair(true, uint8_t{0xFF}));
    EXPECT_FALSE(device->IsPagedIn()) << "not enabled yet";

    device->SetPagedIn(true);
    EXPECT_TRUE(device->IsEnabled());
    In(*device, 0x3F);
    EXPECT_FALSE(device->IsPagedIn());
    In(*device, 0xBF);
    EXPECT_TRUE(device->IsPagedIn());

    EXPECT_TRUE(device->WritePort(0x3F, 0x00)); // hides it while it runs
    EXPECT_FALSE(device->IsEnabled());
    // The page-out port is read first so that the page-in port is tried from the paged-out state;
    // otherwise the check could not tell a refused page-in from one that worked.
    In(*device, 0x3F);
    In(*device, 0xBF);
    EXPECT_FALSE(device->IsPagedIn()) << "hidden: 0xBF pages nothing";

    EXPECT_TRUE(device->WritePort(0xBF, 0x00));
    EXPECT_FALSE(device->IsEnabled()) << "only software running in it can reveal it";
    EXPECT_FALSE(In(*device, 0x1F).first);
}

TEST_F(MultifaceTest, TheMultiface3PagesInOn3FAndOutOnBF)
{
    Multiface* device = Attach(2u);
    EXPECT_FALSE(device->IsEnabled());
    // The two paging ports are swapped compared with the Multiface 128, and no NMI is needed
    // first: this read both enables the device and pages it in.
    EXPECT_EQ(In(*device, 0x3F), std::make_pair(true, uint8_t{0xFF}));
    EXPECT_TRUE(device->IsPagedIn());
    EXPECT_TRUE(device->IsEnabled());
    In(*device, 0xBF);
    EXPECT_FALSE(device->IsPagedIn());
    EXPECT_FALSE(In(*device, 0x1F).first) << "0x1F does not decode on the Multiface 3";
}

TEST_F(MultifaceTest, WritesAndResetClearTheRedButtonLock)
{
    for (uint32_t model : {0u, 1u, 2u}) {
        SCOPED_TRACE(model);
        Rig rig(model);
        Multiface* device = rig.device;
        device->SetRedButtonDisabled(true);
        EXPECT_FALSE(device->WritePort(0xFE, 0x00));
        EXPECT_TRUE(device->IsRedButtonDisabled()) << "not its port";
        EXPECT_TRUE(device->WritePort(model == 0 ? 0x1F : 0x3F, 0x00));
        EXPECT_FALSE(device->IsRedButtonDisabled());
        // The write has just cleared the lock, so it is set again, together with the paging, to
        // give the reset something to undo.
        device->SetRedButtonDisabled(true);
        device->SetPagedIn(true);
        device->Reset();
        EXPECT_FALSE(device->IsRedButtonDisabled());
        EXPECT_FALSE(device->IsPagedIn());
    }
}

TEST_F(MultifaceTest, APlayingRecordingKeepsThePagingAsItIs)
{
    GetSettings().Multiface1Visible = true;
    const struct {
        bool bestCompatibility;
        bool playing;
        bool pages;
    } cases[] = {
        {false, false, true},
        {false, true, true},
        {true, false, true},
        {true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bestCompatibility) + " " + std::to_string(c.playing));
        GetSettings().BestRZXPlaybackCompatibility = c.bestCompatibility;
        for (uint32_t model : {0u, 1u, 2u}) {
            Rig rig(model);
            Multiface* device = rig.device;
            rig.host.m_playing = c.playing;
            device->SetPagedIn(true);
            EXPECT_EQ(device->IsPagedIn(), c.pages) << model;
            // A Multiface 1 is enabled through its visibility setting, switched on above. The
            // other two are enabled by the NMI fetch itself, so when a recording blocks the paging
            // they stay disabled as well.
            EXPECT_EQ(device->IsEnabled(), model == 0 || c.pages) << model;

            // Playback is turned off briefly because the blocked case could not reach the paged-in
            // state otherwise. It is restored before the page-out is tried.
            rig.host.m_playing = false;
            device->SetPagedIn(true);
            rig.host.m_playing = c.playing;
            const uint16_t pageOut = model == 0 ? 0x1F : (model == 1 ? 0x3F : 0xBF);
            EXPECT_TRUE(In(*device, pageOut).first) << "still answered";
            // With paging allowed the device is now out; with a recording protected it is still
            // in, although the read was claimed in both cases.
            EXPECT_EQ(!device->IsPagedIn(), c.pages) << model;
        }
    }
}

// ---- Values read back from the machine -------------------------------------------------------

TEST_F(MultifaceTest, TheMultiface128TellsTheShownScreenOfA128)
{
    // Bit 3 of the last 0x7FFD value selects the shown screen and comes back in bit 7 of the read.
    // 0x08 has it set and gives 0xFF; 0x17 has other bits set but not bit 3 and gives 0x7F, as
    // 0x00 does.
    const struct {
        uint8_t last7FFD;
        uint8_t read;
    } cases[] = {
        {0x08, 0xFF},
        {0x00, 0x7F},
        {0x17, 0x7F},
    };
    for (const auto& c : cases) {
        RecordingHost ownHost;
        auto speccyOwner = ConstructModel<Speccy128>(MACHINE_ZXSPECTRUM128, &ownHost);
        Speccy128& speccy = *speccyOwner;
        ASSERT_EQ(speccy.PowerOn(), LS_OK);
        // No model is passed, so the machine's default is used, and the check below confirms it.
        ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_MULTIFACE));
        auto* device = static_cast<Multiface*>(speccy.GetPeripheral(PERIPHERAL_MULTIFACE));
        ASSERT_EQ(device->GetModel(), Multiface::kModel128);
        speccy.Write7FFD(c.last7FFD);
        EXPECT_EQ(In(*device, 0xBF).second, 0xFF) << "not enabled: no answer of its own";
        device->SetPagedIn(true);
        EXPECT_EQ(In(*device, 0xBF).second, c.read) << int(c.last7FFD);
    }
}

TEST_F(MultifaceTest, TheMultiface3ReadsBackThePlus3sPorts)
{
    RecordingHost ownHost;
    auto speccyOwner = ConstructModel<SpeccyPlus3>(MACHINE_ZXSPECTRUMPLUS3, &ownHost);
    SpeccyPlus3& speccy = *speccyOwner;
    ASSERT_EQ(speccy.PowerOn(), LS_OK);
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_MULTIFACE));
    auto* device = static_cast<Multiface*>(speccy.GetPeripheral(PERIPHERAL_MULTIFACE));
    ASSERT_EQ(device->GetModel(), Multiface::kModel3);
    // The three latched values 3, 4 and 8 differ, so each answer below identifies the register it
    // came from.
    speccy.Write7FFD(0x03);
    speccy.Write1FFD(0x04);
    speccy.WritePort(0x3FFD, 0x08); // a command byte to the floppy controller
    ASSERT_EQ(speccy.GetLastFdcData(), 0x08);

    // The high byte of the port picks the register and the low byte does the paging: 0x1F returns
    // the last 0x1FFD value, 0x7F the last 0x7FFD value and 0x3F the last floppy data byte. The
    // value is supplied on the page-out port too.
    EXPECT_EQ(In(*device, 0x1F3F).second, 0x04);
    EXPECT_TRUE(device->IsPagedIn());
    EXPECT_EQ(In(*device, 0x7FBF).second, 0x03);
    EXPECT_FALSE(device->IsPagedIn());
    EXPECT_EQ(In(*device, 0x3F3F).second, 0x08);
    EXPECT_EQ(In(*device, 0x5FBF).second, 0xFF) << "no port of the machine behind 0x5F";
}

// The 128's screen answer and the +3's port answers belong to their own family: a model
// fitted to the other family reads nothing back, though both machines latch 0x7FFD.
TEST_F(MultifaceTest, AMultifaceOnTheOtherFamilyReadsNothingBack)
{
    const struct {
        MachineType type;
        uint32_t model;
        uint16_t port;
    } cases[] = {
        {MACHINE_ZXSPECTRUM128, Multiface::kModel3, 0x7F3F},
        {MACHINE_ZXSPECTRUMPLUS3, Multiface::kModel128, 0x00BF},
    };
    for (const auto& c : cases) {
        RecordingHost ownHost;
        auto speccy = ConstructModel<Speccy128>(c.type, &ownHost);
        ASSERT_EQ(speccy->PowerOn(), LS_OK);
        ASSERT_TRUE(speccy->AddPeripheral(PERIPHERAL_MULTIFACE, c.model));
        auto* device = static_cast<Multiface*>(speccy->GetPeripheral(PERIPHERAL_MULTIFACE));
        // With 0x00 latched, a matching pair would not read 0xFF: the 128's answer would be 0x7F
        // and the +3's 0x00. The device is paged in next so that it is enabled, which rules out
        // that reason for an empty answer.
        speccy->Write7FFD(0x00);
        device->SetPagedIn(true);
        EXPECT_EQ(In(*device, c.port).second, 0xFF) << c.type;
    }
}

} // namespace
