// SZX snapshots saved and loaded by the host: a running 128 with its AY playing, an
// Interface 1 with a cartridge, a +3 with a disk, and the tape in the deck (linked or
// embedded) come back as they were and run on; a snapshot's cartridge is never written
// back to the file it names, and a tape its Spectrum cannot read is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emulation/Speccy.h"
#include "emulation/SpeccyPlus3.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "peripherals/Interface1.h"
#include "HostFixture.h"
#include "HostTestFiles.h"
#include "RZXTestFiles.h"
#include "snapshot/SZXTestFiles.h"
#include "support/LogCapture.h"

namespace {

constexpr int64_t kSzxFrame = 20000000; // ns at 100 %

// Where a TAPE block goes among a file's others.
enum class TapePlace { First, Last };

// `szx` with a TAPE block that embeds `image`, uncompressed, under `extension`.
std::vector<uint8_t> WithEmbeddedTape(const std::vector<uint8_t>& szx, const std::string& extension,
                                      const std::vector<uint8_t>& image, TapePlace place)
{
    using lumo::test::PutLE;
    std::vector<uint8_t> body(28, 0);
    PutLE(body, 2, 1, 2); // embedded
    PutLE(body, 4, static_cast<uint32_t>(image.size()), 4);
    PutLE(body, 8, static_cast<uint32_t>(image.size()), 4);
    std::copy(extension.begin(), extension.end(), body.begin() + 12);
    body.insert(body.end(), image.begin(), image.end());
    if (place == TapePlace::Last) return lumo::test::SzxFile::Append(szx, "TAPE", body);
    constexpr std::ptrdiff_t kHeaderSize = 8;
    std::vector<uint8_t> file = lumo::test::SzxFile::Append({szx.begin(), szx.begin() + kHeaderSize}, "TAPE", body);
    file.insert(file.end(), szx.begin() + kHeaderSize, szx.end());
    return file;
}

// A ZX81 program image whose E_LINE (at byte 11) says it is 20 bytes long.
std::vector<uint8_t> ZX81Program()
{
    std::vector<uint8_t> image(20, 0);
    image[11] = 0x1D;
    image[12] = 0x40;
    return image;
}

// A ZX80 program image whose E_LINE (at byte 10) says it is 12 bytes long.
std::vector<uint8_t> ZX80Program()
{
    std::vector<uint8_t> image(12, 0);
    image[10] = 0x0C;
    image[11] = 0x40;
    return image;
}

// A .p81 image: the name "A" (its last code with bit 7 set), then the program.
std::vector<uint8_t> NamedZX81Program()
{
    std::vector<uint8_t> image{0x26 | 0x80};
    const std::vector<uint8_t> program = ZX81Program();
    image.insert(image.end(), program.begin(), program.end());
    return image;
}

class HostSZXTest : public lumo::test::HostFixture {
protected:
    void RunFrames(int count)
    {
        for (int i = 0; i < count; ++i, m_now += kSzxFrame) host->Update(m_now);
    }

    Speccy& Machine() { return dynamic_cast<Speccy&>(*host->GetMachine()); }

    // Everything of the CPU a snapshot keeps.
    static std::vector<uint32_t> CpuState(const zude80::Z80& cpu)
    {
        return {cpu.m_af, cpu.m_bc,  cpu.m_de,   cpu.m_hl,   cpu.m_afAlt,      cpu.m_bcAlt,   cpu.m_deAlt,
                cpu.m_hlAlt, cpu.m_ix, cpu.m_iy, cpu.m_sp,   cpu.m_pc,         cpu.m_i,       cpu.VisibleR(),
                cpu.m_iff1, cpu.m_iff2, cpu.m_im, cpu.m_halted, cpu.m_eiPending, cpu.m_tstates, cpu.m_wz};
    }

    std::vector<std::vector<uint8_t>> RamPages()
    {
        std::vector<std::vector<uint8_t>> pages;
        for (uint8_t page = 0; page < 8; ++page) {
            if (const uint8_t* bytes = Machine().GetRAMPagePointer(page)) pages.emplace_back(bytes, bytes + 0x4000);
        }
        return pages;
    }

    int64_t m_now = 0;
};

TEST_F(HostSZXTest, Running128WithItsAYPlayingComesBackAndRunsOn)
{
    for (bool compress : {false, true}) {
        GetSettings().CompressSZXSnapshot = compress;
        host->SwitchToMachine(MACHINE_ZXSPECTRUM128);
        RunFrames(100);
        Speccy& speccy = Machine();
        speccy.WritePort(0x7FFD, 0x14);
        for (uint8_t reg = 0; reg < 14; ++reg) {
            speccy.WritePort(0xFFFD, reg);
            speccy.WritePort(0xBFFD, static_cast<uint8_t>(reg * 17 + 3));
        }
        RunFrames(3);
        const std::vector<uint32_t> cpu = CpuState(*speccy.GetZ80());
        const std::vector<std::vector<uint8_t>> ram = RamPages();
        const uint8_t port7FFD = speccy.GetLast7FFD();
        const auto ay = speccy.GetAY()->Registers();

        ASSERT_EQ(host->SaveSnapshot(Path("running.szx"), false), LS_OK);
        host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
        ASSERT_EQ(host->LoadFile(Path("running.szx"), false), LS_OK);
        EXPECT_EQ(Machine().GetMachineType(), MACHINE_ZXSPECTRUM128);
        EXPECT_EQ(CpuState(*Machine().GetZ80()), cpu);
        EXPECT_EQ(RamPages(), ram);
        EXPECT_EQ(Machine().GetLast7FFD(), port7FFD);
        EXPECT_EQ(Machine().GetAY()->Registers(), ay);

        const uint64_t before = Machine().GetTotalTstates();
        RunFrames(5);
        EXPECT_GT(Machine().GetTotalTstates(), before);
    }
}

TEST_F(HostSZXTest, Interface1CartridgeComesBackAndIsNeverWrittenBack)
{
    LUMO_REQUIRE_SHARED(mdr, "testdata/media/spectrum/success.mdr");
    std::filesystem::copy_file(mdr, folder / "cart.mdr");
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    ASSERT_TRUE(host->GetMachine()->AddPeripheral(PERIPHERAL_INTERFACE1, 2));
    ASSERT_EQ(host->LoadFile(Path("cart.mdr"), false), LS_OK);
    ASSERT_EQ(host->SaveSnapshot(Path("if1.szx"), false), LS_OK);

    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    ASSERT_EQ(host->LoadFile(Path("if1.szx"), false), LS_OK);
    auto* if1 = dynamic_cast<Interface1*>(Machine().GetPeripheral(PERIPHERAL_INTERFACE1));
    ASSERT_NE(if1, nullptr);
    EXPECT_EQ(if1->GetMicrodriveCount(), 2);
    const Microdrive& drive = *if1->GetMicrodrive(1);
    EXPECT_TRUE(drive.HasCartridge());
    EXPECT_EQ(drive.GetCartridge().path, Path("cart.mdr"));
    EXPECT_FALSE(drive.MayWriteBack());
    EXPECT_FALSE(if1->GetMicrodrive(2)->HasCartridge());
}

TEST_F(HostSZXTest, Plus3DiskComesBackAndTheMachineRunsOn)
{
    const std::filesystem::path disk = lumo::test::FixturesDir() / "disk" / "plus3.dsk";
    std::filesystem::copy_file(disk, folder / "a.dsk");
    GetSettings().FloppyAutoBoot = false;
    host->SwitchToMachine(MACHINE_ZXSPECTRUMPLUS3);
    ASSERT_EQ(host->LoadFile(Path("a.dsk"), false), LS_OK);
    RunFrames(50);
    const std::vector<uint32_t> cpu = CpuState(*Machine().GetZ80());
    const std::vector<std::vector<uint8_t>> ram = RamPages();
    const uint8_t port1FFD = Machine().GetLast1FFD();
    // Saved with the motor running: the controller refuses a user's disk then, but the
    // snapshot's disk goes back in.
    dynamic_cast<SpeccyPlus3&>(Machine()).GetFloppy()->SetMotor(true);
    ASSERT_EQ(host->SaveSnapshot(Path("plus3.szx"), false), LS_OK);

    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    ASSERT_EQ(host->LoadFile(Path("plus3.szx"), false), LS_OK);
    auto& plus3 = dynamic_cast<SpeccyPlus3&>(Machine());
    EXPECT_EQ(CpuState(*plus3.GetZ80()), cpu);
    EXPECT_EQ(RamPages(), ram);
    EXPECT_EQ(plus3.GetLast1FFD(), port1FFD);
    const DriveUnit& driveA = plus3.GetFloppy()->GetUnit(0);
    ASSERT_TRUE(driveA.disk.loaded);
    EXPECT_EQ(driveA.disk.source->path, Path("a.dsk"));
    EXPECT_TRUE(plus3.GetFloppy()->IsMotorOn());

    const uint64_t before = plus3.GetTotalTstates();
    RunFrames(5);
    EXPECT_GT(plus3.GetTotalTstates(), before);
}

TEST_F(HostSZXTest, TapeIsLinkedOrEmbeddedAndPlaysFromItsBlock)
{
    LUMO_REQUIRE_SHARED(tap, "testdata/media/spectrum/standard-tap.tap");
    std::filesystem::copy_file(tap, folder / "game.tap");
    for (bool embed : {false, true}) {
        GetSettings().EmbedSZXTapeImages = embed;
        host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
        ASSERT_EQ(host->LoadFile(Path("game.tap"), false), LS_OK);
        CassettePlayer& deck = host->GetCassette();
        ASSERT_GE(deck.GetBlockCount(), 2u);
        ASSERT_TRUE(deck.PlayFromBlock(1));
        deck.Stop();
        ASSERT_EQ(host->SaveSnapshot(Path("tape.szx"), false), LS_OK);

        deck.Eject();
        ASSERT_EQ(host->LoadFile(Path("tape.szx"), false), LS_OK);
        ASSERT_TRUE(deck.IsTapeLoaded()) << embed;
        EXPECT_EQ(deck.GetCurrentBlock(), 1u);
        EXPECT_EQ(deck.GetSource()->GetFullNameUtf8(), embed ? "embedded.tap" : utils::WideToUtf8(Path("game.tap")));
    }
}

// An embedded tape that the saved Spectrum cannot read (a Jupiter ACE's, which no machine
// here reads, or a ZX80's or ZX81's, which would need another machine) is refused by the
// deck before it changes anything, wherever the block lies: the snapshot loads without
// it, with a line, on the machine it names. A Spectrum tape in the same places goes into
// the deck.
TEST_F(HostSZXTest, EmbeddedTapeTheSavedSpectrumCannotReadIsLeftOut)
{
    struct Case {
        const char* name;
        const char* extension;
        std::vector<uint8_t> image;
        bool inserted;
    };
    const Case cases[] = {
        {"a Spectrum tape", "tap", {3, 0, 0xFF, 0x42, 0xBD}, true},
        {"a Jupiter ACE tape", "tap", lumo::test::AceTap(), false},
        {"a ZX81 .p tape", "p", ZX81Program(), false},
        {"a ZX81 .81 tape", "81", ZX81Program(), false},
        {"a ZX81 .p81 tape", "p81", NamedZX81Program(), false},
        {"a ZX80 .o tape", "o", ZX80Program(), false},
        {"a ZX80 .80 tape", "80", ZX80Program(), false},
    };
    constexpr char kRefused[] = "Unable to insert tape into player: 11";
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    RunFrames(10);
    const std::vector<uint32_t> cpu = CpuState(*Machine().GetZ80());
    const std::vector<std::vector<uint8_t>> ram = RamPages();
    ASSERT_EQ(host->SaveSnapshot(Path("plain.szx"), false), LS_OK);
    std::ifstream saved(folder / "plain.szx", std::ios::binary);
    const std::vector<uint8_t> plain{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    for (const Case& c : cases) {
        for (const TapePlace place : {TapePlace::First, TapePlace::Last}) {
            SCOPED_TRACE(std::string(c.name) + (place == TapePlace::First ? ", placed first" : ", placed last"));
            host->GetCassette().Eject();
            host->SwitchToMachine(MACHINE_ZXSPECTRUM128);
            const std::vector<uint8_t> file = WithEmbeddedTape(plain, c.extension, c.image, place);
            ASSERT_EQ(host->LoadFile(WriteFile("tape.szx", file), false), LS_OK);
            ASSERT_EQ(host->GetMachine()->GetMachineType(), MACHINE_ZXSPECTRUM48);
            EXPECT_EQ(CpuState(*Machine().GetZ80()), cpu);
            EXPECT_EQ(RamPages(), ram);
            EXPECT_EQ(host->GetCassette().IsTapeLoaded(), c.inserted);
            const auto& lines = host->GetLoadMessages().Lines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), kRefused), c.inserted ? 0 : 1);
        }
    }
}

// A tape in a recording's snapshot, its first or a later one, stays out of the deck with
// a line, whatever machine reads it; the rest of the snapshot loads, and the recording
// plays on the Spectrum it names.
TEST_F(HostSZXTest, ARecordingsSnapshotLeavesItsTapeOut)
{
    struct Case {
        const char* name;
        const char* extension;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {
        {"a Spectrum tape", "tap", {3, 0, 0xFF, 0x42, 0xBD}},
        {"a ZX81 tape", "p", ZX81Program()},
    };
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    RunFrames(10);
    const std::vector<std::vector<uint8_t>> ram = RamPages();
    ASSERT_EQ(host->SaveSnapshot(Path("plain.szx"), false), LS_OK);
    std::ifstream saved(folder / "plain.szx", std::ios::binary);
    const std::vector<uint8_t> plain{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    for (const Case& c : cases) {
        for (const bool later : {false, true}) {
            for (const TapePlace place : {TapePlace::First, TapePlace::Last}) {
                SCOPED_TRACE(std::string(c.name) + (later ? ", later snapshot" : ", first snapshot") +
                             (place == TapePlace::First ? ", placed first" : ", placed last"));
                host->GetCassette().Eject();
                host->SwitchToMachine(MACHINE_ZXSPECTRUM128);
                const std::vector<uint8_t> withTape = WithEmbeddedTape(plain, c.extension, c.image, place);
                lumo::test::RZXFile rzx;
                if (later) rzx.Snapshot("szx", plain).Input({{100, {}}});
                rzx.Snapshot("szx", withTape).Input({{100, {}}});
                const lumo::test::LogCapture log;
                ASSERT_EQ(host->LoadFile(WriteFile("tape.rzx", rzx.bytes), false), LS_OK);
                // The first part's one frame, then the frame that meets the second.
                for (int frame = 0; later && frame < 2; ++frame) host->RunFrame(0);
                ASSERT_TRUE(host->IsPlayingRZX());
                EXPECT_EQ(host->GetCurrentReader().CurrentPart(), later ? 2 : 1);
                ASSERT_EQ(host->GetMachine()->GetMachineType(), MACHINE_ZXSPECTRUM48);
                if (!later) {
                    EXPECT_EQ(RamPages(), ram);
                }
                EXPECT_FALSE(host->GetCassette().IsTapeLoaded());
                const std::vector<std::string> lines = log.Texts();
                EXPECT_EQ(std::count(lines.begin(), lines.end(),
                                     "[SZXR] Ignoring tape image within the .RZX file: embedded." +
                                         std::string(c.extension)),
                          1)
                    << ::testing::PrintToString(lines);
            }
        }
    }
}

TEST_F(HostSZXTest, MissingLinkedTapeLeavesTheDeckEmpty)
{
    LUMO_REQUIRE_SHARED(tap, "testdata/media/spectrum/standard-tap.tap");
    std::filesystem::copy_file(tap, folder / "gone.tap");
    GetSettings().EmbedSZXTapeImages = false;
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    ASSERT_EQ(host->LoadFile(Path("gone.tap"), false), LS_OK);
    ASSERT_EQ(host->SaveSnapshot(Path("linked.szx"), false), LS_OK);
    host->GetCassette().Eject();
    std::filesystem::remove(folder / "gone.tap");
    ASSERT_EQ(host->LoadFile(Path("linked.szx"), false), LS_OK);
    EXPECT_FALSE(host->GetCassette().IsTapeLoaded());
}

} // namespace
