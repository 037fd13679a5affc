// The SZX writer: the creator manifest, the block order and sizes by model and device,
// the device blocks read back by the SZX reader, and our files as snapdump and snapconv
// see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Speccy.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "peripherals/Interface1.h"
#include "peripherals/Multiface.h"
#include "peripherals/RomCartridges.h"
#include "peripherals/SoundBoards.h"
#include "peripherals/ZXPrinter.h"
#include "snapshot/SZXManifest.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotWriterSZX.h"
#include "support/RomsFolder.h"
#include "support/SharedData.h"
#include "SZXTestFiles.h"
#include "support/SnapdumpOutput.h"
#include "SnapshotTestHost.h"

namespace {

using lumo::test::BlockIds;
using lumo::test::Bytes;
using lumo::test::FindBlock;
using lumo::test::GetLE;
using lumo::test::MemorySource;
using lumo::test::SnapshotTestHost;
using Ids = std::vector<std::string>;

// The text is 192 bytes long and ends the creator block, whose size is 36 + 192 = 228. A change of
// version or producer therefore also moves the sizes expected below, up to the total of the plain
// 48K file.
const std::string kManifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Snapshot>\n"
                              "  <Producer>LumoScrive</Producer>\n"
                              "  <Version>2.0.3</Version>\n"
                              "  <ManifestVersion>[4230143c85]</ManifestVersion>\n"
                              "  <OS>Windows</OS>\n"
                              "</Snapshot>\n";

TEST(SZXManifest, RendersItsPairsLineByLine)
{
    // Without any pairs the declaration and the root element are still written.
    EXPECT_EQ(SZXManifest().Render("Snapshot"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Snapshot>\n</Snapshot>\n");
    SZXManifest manifest;
    // Adding a key twice keeps both entries, in the order of the calls.
    manifest.Add("Key", "a & b");
    manifest.Add("Key", "<c>");
    EXPECT_EQ(manifest.Render("Root"), SZXManifest::kXmlDeclaration +
                                           "\n<Root>\n  <Key>a & b</Key>\n  <Key><c></Key>\n</Root>\n");
    EXPECT_EQ(SZXManifest::ForThisProgram().Render("Snapshot"), kManifest);
    EXPECT_EQ(kManifest.size(), 192u);
}

class SnapshotWriterSZXTest : public ::testing::Test {
protected:
    // The settings are shared by the whole process and some tests turn compression on. Resetting
    // it here keeps the exact sizes expected elsewhere independent of the order in which tests
    // run.
    void SetUp() override { GetSettings().CompressSZXSnapshot = false; }

    Speccy& Make(MachineType model)
    {
        host.PowerOnNewMachine(model);
        return dynamic_cast<Speccy&>(*host.GetMachine());
    }

    Bytes Write()
    {
        std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(FILETYPE_SZX, &host);
        EXPECT_EQ(writer->Write(), LS_OK);
        return writer->Image();
    }

    LSError Read(const Bytes& file)
    {
        // Kept in the fixture, so the reader lives on after the load until the next Read() or the
        // end of the test.
        reader = CreateSnapshotReader(FILETYPE_SZX, &host, MemorySource(file, L"ours.szx"));
        return reader->Load();
    }

    // Call this again after Read(): a load can put a new machine in the host, and references from
    // Make() would then point to a destroyed one.
    Speccy& Machine() { return dynamic_cast<Speccy&>(*host.GetMachine()); }

    // Members are destroyed in reverse order, so the reader goes before the host it was given, and
    // the ROM folder outlasts the host's machine.
    lumo::test::RomsFolder roms;
    SnapshotTestHost host;
    std::unique_ptr<SnapshotReader> reader;
};

TEST_F(SnapshotWriterSZXTest, Plain48KIs49517BytesInTheFixedOrder)
{
    Make(MACHINE_ZXSPECTRUM48);
    const Bytes file = Write();
    // Each uncompressed RAM block takes an 8-byte block header and 16387 bytes of body, 49185 for
    // three. The file header and the other blocks make up the remaining 332, of which the creator
    // block takes 236.
    EXPECT_EQ(file.size(), 49517u);
    EXPECT_EQ(BlockIds(file), (Ids{"CRTR", "Z80R", "SPCR", "KEYB", "JOY", "RAMP", "RAMP", "RAMP"}));
    // The late-timing flag is the machine's mark, which a new machine takes from the setting.
    const uint8_t late = GetSettings().LateTimings ? 1 : 0;
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{'Z', 'X', 'S', 'T', 1, 5, 1, late}));
    const size_t creator = FindBlock(file, "CRTR");
    // FindBlock gives the offset of a block's body; the four bytes before it hold the body's size,
    // low byte first.
    EXPECT_EQ(GetLE(file, creator - 4, 4), 228u);
    // The name is read as a C string and so ends at the first zero byte of its 32-byte field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + creator)), "LumoScrive");
    EXPECT_EQ(GetLE(file, creator + 32, 2), 2u);
    EXPECT_EQ(GetLE(file, creator + 34, 2), 0u);
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(creator + 36),
                          file.begin() + static_cast<std::ptrdiff_t>(creator + 228)),
              kManifest);
    // The page number follows two bytes of flags. Pages 5, 2 and 0 are the 48K's memory in address
    // order, from 0x4000, 0x8000 and 0xC000.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(file[FindBlock(file, "RAMP", n) + 2], (Bytes{5, 2, 0}[n]));
}

TEST_F(SnapshotWriterSZXTest, BlocksByModel)
{
    struct Case {
        MachineType model;
        int ramPages;
        bool ay;
        bool plus3;
    };
    // The 16K has page 5 alone. The +2A has the sound chip but gets no "+3" block, which is left
    // to the model with the disk drive.
    for (const Case& c : {Case{MACHINE_ZXSPECTRUM16, 1, false, false}, Case{MACHINE_ZXSPECTRUM128, 8, true, false},
                          Case{MACHINE_ZXSPECTRUMPLUS2A, 8, true, false}, Case{MACHINE_ZXSPECTRUMPLUS3, 8, true, true}}) {
        Make(c.model);
        const Bytes file = Write();
        const Ids ids = BlockIds(file);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "RAMP"), c.ramPages) << c.model;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "AY"), c.ay ? 1 : 0) << c.model;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "+3"), c.plus3 ? 1 : 0) << c.model;
        // The header byte is compared with the enum itself, so the MachineType values of these
        // models have to stay equal to the machine numbers of the SZX format.
        EXPECT_EQ(file[6], c.model);
        if (c.ramPages == 1) {
            EXPECT_EQ(file[FindBlock(file, "RAMP") + 2], 5);
        }
    }
}

TEST_F(SnapshotWriterSZXTest, CompressedWhenAskedAndSmaller)
{
    GetSettings().CompressSZXSnapshot = true;
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    // Zeros shrink and noise does not, so one file shows that the choice is made for each page and
    // not once for all.
    std::fill_n(speccy.GetRAMPagePointer(5), 0x4000, uint8_t{0});
    uint8_t* noise = speccy.GetRAMPagePointer(2);
    uint32_t seed = 1;
    for (size_t i = 0; i < 0x4000; ++i, seed = seed * 1103515245 + 12345) noise[i] = static_cast<uint8_t>(seed >> 16);
    const Bytes file = Write();
    const size_t page5 = FindBlock(file, "RAMP", 0);
    const size_t page2 = FindBlock(file, "RAMP", 1);
    // Flag 1 marks a compressed page. The noisy page keeps flag 0 and its full body: 2 bytes of
    // flags, 1 of page number and 16384 of data make 16387.
    EXPECT_EQ(GetLE(file, page5, 2), 1u);
    EXPECT_EQ(GetLE(file, page2, 2), 0u); // noise does not shrink
    EXPECT_EQ(GetLE(file, page2 - 4, 4), 16387u);
}

TEST_F(SnapshotWriterSZXTest, MachineReadsBackTheSame)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM128);
    zude80::Z80& cpu = *speccy.GetZ80();
    cpu.m_af = 0x1234;
    cpu.m_hlAlt = 0xBEEF;
    cpu.m_pc = 0x8000;
    cpu.m_sp = 0x7FF0;
    cpu.m_i = 0x3F;
    // R is held in two parts, the counting low bits and a fixed bit 7. They come back joined as
    // 0x80 | 0x05 = 0x85.
    cpu.m_r = 0x05;
    cpu.m_r7 = 0x80;
    cpu.m_im = 2;
    cpu.m_iff1 = cpu.m_iff2 = 1;
    // These three share one flags byte in the Z80R block, so with all of them set the byte at
    // offset 34 is 1 + 2 + 4 = 0x07.
    cpu.m_eiPending = cpu.m_halted = cpu.m_lastSetFlags = 1;
    cpu.m_wz = 0x4321;
    speccy.SetFrameTState(12345);
    speccy.SetLastPortFE(0x1A);
    // 0x13 selects RAM page 3 and ROM 1 and leaves paging unlocked. Page 6, written next, is then
    // not visible to the CPU, so its mark comes back only if unmapped pages are saved too.
    speccy.Write7FFD(0x13);
    speccy.GetRAMPagePointer(6)[100] = 0x66;
    // The selected register and the register contents are separate state, and each is checked
    // after the load.
    speccy.GetAY()->SelectRegister(8);
    speccy.GetAY()->WriteRegisterNow(8, 0x0F);
    speccy.SetLateTimingMark(true);
    const Bytes file = Write();
    EXPECT_EQ(file[FindBlock(file, "Z80R") + 34], 0x07);
    EXPECT_EQ(file[7], 1); // late timings, which the 128 has

    ASSERT_EQ(Read(file), LS_OK);
    const zude80::Z80& back = *Machine().GetZ80();
    EXPECT_EQ(back.m_af, 0x1234);
    EXPECT_EQ(back.m_hlAlt, 0xBEEF);
    EXPECT_EQ(back.m_pc, 0x8000);
    EXPECT_EQ(back.VisibleR(), 0x85);
    EXPECT_EQ(back.m_im, 2);
    // A sum of 3 needs all three flags to have come back.
    EXPECT_EQ(back.m_eiPending + back.m_halted + back.m_lastSetFlags, 3);
    EXPECT_EQ(back.m_wz, 0x4321);
    EXPECT_EQ(back.m_tstates, 12345u);
    EXPECT_EQ(Machine().GetLastPortFE(), 0x1A);
    EXPECT_EQ(Machine().GetLast7FFD(), 0x13);
    EXPECT_EQ(Machine().GetRAMPagePointer(6)[100], 0x66);
    EXPECT_EQ(Machine().GetAY()->SelectedRegister(), 8);
    EXPECT_EQ(Machine().GetAY()->Registers()[8], 0x0F);
    EXPECT_TRUE(Machine().GetLateTimingMark());
}

TEST_F(SnapshotWriterSZXTest, LateTimingFlagIsDroppedOnAPlus2A)
{
    // The mark is set on the machine, yet the header flag stays 0: the writer looks at the model
    // as well as at the mark.
    Make(MACHINE_ZXSPECTRUMPLUS2A).SetLateTimingMark(true);
    EXPECT_EQ(Write()[7], 0);
}

TEST_F(SnapshotWriterSZXTest, Interface2CartridgeThatDoesNotShrinkIsStillSaved)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_INTERFACE2));
    auto& slot = dynamic_cast<Interface2&>(*speccy.GetPeripheral(PERIPHERAL_INTERFACE2));
    Bytes rom(0x4000);
    uint32_t seed = 7;
    // The assignment inside the expression advances the seed for each byte, then bits 16 to 23 are
    // taken. The result is noise that compression makes longer.
    for (uint8_t& byte : rom) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    slot.SetCartridgeRom(rom);
    // Needed for the block to be written at all, as the next test shows.
    slot.SetPagedIn(true);
    const Bytes file = Write();
    ASSERT_NE(FindBlock(file, "IF2R"), 0u);
    // The block's first field is the compressed size. It is larger than the 16 KB cartridge here,
    // and the block must be kept all the same, since there is no other place for the ROM.
    EXPECT_GT(GetLE(file, FindBlock(file, "IF2R"), 4), 0x4000u);

    ASSERT_EQ(Read(file), LS_OK);
    EXPECT_EQ(Machine().GetPeripheral(PERIPHERAL_INTERFACE2)->GetRom().bytes, rom);
    // Reading through the memory map shows that the cartridge is paged in again after the load,
    // not just stored in the device.
    EXPECT_EQ(Machine().ReadByte(0x1234), rom[0x1234]);
}

TEST_F(SnapshotWriterSZXTest, Interface2NotPagedInIsNotSaved)
{
    Make(MACHINE_ZXSPECTRUM48).AddPeripheral(PERIPHERAL_INTERFACE2);
    // FindBlock returns 0 for a missing block. No body can start there, because the file header
    // comes first.
    EXPECT_EQ(FindBlock(Write(), "IF2R"), 0u);
}

TEST_F(SnapshotWriterSZXTest, Interface1WithoutRomOrDrives)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    // The second argument is the number of microdrives; with 0 asked for, the count at offset 2 of
    // the block is still 1.
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_INTERFACE1, 0));
    const Bytes file = Write();
    const size_t body = FindBlock(file, "IF1");
    ASSERT_NE(body, 0u);
    // 40 bytes are the fixed fields alone, with no ROM image after them. Flags of 1 mean enabled,
    // neither compressed nor paged in.
    EXPECT_EQ(GetLE(file, body - 4, 4), 40u);
    EXPECT_EQ(file[body + 2], 1);
    EXPECT_EQ(GetLE(file, body, 2), 1u);
}

TEST_F(SnapshotWriterSZXTest, MultifaceModelAndVisibility)
{
    struct Case {
        MachineType machine;
        int model;
        uint8_t modelByte;
        uint8_t hiddenBit;
    };
    // The model byte depends on the device and the machine together: a Multiface 128 is 1 in a 48K
    // but 0 in a 128. The reader has to use the machine's model to tell that last 0 from a
    // Multiface One.
    for (const Case& c : {Case{MACHINE_ZXSPECTRUM48, Multiface::kModel1, 0, 0x10},
                          Case{MACHINE_ZXSPECTRUM48, Multiface::kModel128, 1, 0x04},
                          Case{MACHINE_ZXSPECTRUM128, Multiface::kModel128, 0, 0x04}}) {
        Speccy& speccy = Make(c.machine);
        ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_MULTIFACE, static_cast<uint32_t>(c.model)));
        auto& device = dynamic_cast<Multiface&>(*speccy.GetPeripheral(PERIPHERAL_MULTIFACE));
        // Disabling the device is what sets the hidden bit. Each model has its own bit for it, and
        // the mask below covers both, so a bit set for the wrong model fails too.
        device.SetEnabled(false);
        device.GetRam()[10] = 0xAB;
        const Bytes file = Write();
        const size_t body = FindBlock(file, "MFCE");
        ASSERT_NE(body, 0u);
        EXPECT_EQ(file[body], c.modelByte);
        EXPECT_EQ(file[body + 1] & (0x10 | 0x04), c.hiddenBit);
        EXPECT_EQ(file[body + 1] & 0x02, 0x02); // compressed whatever the setting

        ASSERT_EQ(Read(file), LS_OK);
        // The device is looked up again because the one in `device` belonged to the machine before
        // the load.
        auto& back = dynamic_cast<Multiface&>(*Machine().GetPeripheral(PERIPHERAL_MULTIFACE));
        EXPECT_EQ(back.GetModel(), c.model);
        EXPECT_FALSE(back.IsEnabled());
        EXPECT_EQ(back.GetRam()[10], 0xAB);
    }
}

TEST_F(SnapshotWriterSZXTest, PrinterRollRoundTrips)
{
    struct Case {
        size_t lines;
        bool saveRoll;
        bool compress;
    };
    // The rows cover an empty roll, a compressed one, one with more lines than 16 bits can count,
    // and a roll that the setting keeps out of the file.
    for (const Case& c : {Case{0, true, false}, Case{3, true, true}, Case{70000, true, false}, Case{2, false, false}}) {
        GetSettings().ZXPrinterSaveRollInSZX = c.saveRoll;
        GetSettings().CompressSZXSnapshot = c.compress;
        Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
        ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_ZX_PRINTER));
        auto& printer = dynamic_cast<ZXPrinter&>(*speccy.GetPeripheral(PERIPHERAL_ZX_PRINTER));
        std::vector<ZXPrinter::Line> roll(c.lines);
        // Each line gets one dot, a column further than the line before and back to the first
        // after 256 lines, so a lost or swapped line changes the comparison.
        for (size_t i = 0; i < roll.size(); ++i) roll[i].set(i % 256);
        printer.ReplaceRoll(roll);
        const Bytes file = Write();
        const size_t paper = FindBlock(file, "ZXPP");
        // The printer's own block is written with or without the paper block.
        EXPECT_NE(FindBlock(file, "ZXPR"), 0u);
        if (!c.saveRoll) {
            EXPECT_EQ(paper, 0u);
            continue;
        }
        ASSERT_NE(paper, 0u) << c.lines;
        // The count field keeps the low 16 bits only: 70000 is stored as 70000 - 65536 = 4464. The
        // roll must still come back with all its lines, so the reader cannot go by this field
        // alone.
        EXPECT_EQ(GetLE(file, paper + 2, 2), c.lines & 0xFFFF);
        if (c.lines == 0) {
            EXPECT_EQ(GetLE(file, paper - 4, 4), 13u);
        }
        ASSERT_EQ(Read(file), LS_OK) << c.lines;
        EXPECT_EQ(dynamic_cast<ZXPrinter&>(*Machine().GetPeripheral(PERIPHERAL_ZX_PRINTER)).Roll(), roll);
    }
}

TEST_F(SnapshotWriterSZXTest, SpecDrumKeepsItsLastValue)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_CHEETAH_SPECDRUM));
    const Bytes file = Write();
    ASSERT_NE(FindBlock(file, "DRUM"), 0u);
    // Nothing has been played since the device was added, so its last value is 0. The block stands
    // after all those of the machine.
    EXPECT_EQ(file[FindBlock(file, "DRUM")], 0);
    EXPECT_EQ(BlockIds(file).back(), "DRUM");
}

// ---- Our files through Debian's tools ------------------------------------------------------

class SZXWriterToolsTest : public SnapshotWriterSZXTest {
protected:
    void SetUp() override
    {
        // The base class runs first to turn compression off; the ROM folder is then linked so that
        // machines are made with the ROMs from the shared data.
        SnapshotWriterSZXTest::SetUp();
        LUMO_REQUIRE_SHARED(romFolder, "roms");
        roms.LinkTo(romFolder);
    }
};

TEST_F(SZXWriterToolsTest, SnapdumpReadsWhatWeWroteAndSnapconvConvertsIt)
{
    LUMO_REQUIRE_TOOL("snapdump");
    LUMO_REQUIRE_TOOL("snapconv");
    for (const char* name : {"tape_48.szx", "tape_128.szx", "tape_plus3.szx"}) {
        SCOPED_TRACE(name);
        LUMO_REQUIRE_SHARED(original, std::string("testdata/media/spectrum/") + name);
        std::ifstream in(original, std::ios::binary);
        // Loading the sample leaves its machine in the host, and both passes of the loop below
        // save that same machine. A writer that changed the machine while saving could make the
        // second pass differ.
        ASSERT_EQ(Read(Bytes(std::istreambuf_iterator<char>(in), {})), LS_OK);
        for (bool compress : {false, true}) {
            GetSettings().CompressSZXSnapshot = compress;
            const std::filesystem::path ours = roms.Base() / "ours.szx";
            std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(FILETYPE_SZX, &host);
            ASSERT_EQ(writer->Write(), LS_OK);
            ASSERT_EQ(writer->WriteToFile(platform::FromFsPath(ours)), LS_OK);

            const std::optional<lumo::test::SnapdumpOutput> theirs = lumo::test::Snapdump(original.string());
            const std::optional<lumo::test::SnapdumpOutput> mine = lumo::test::Snapdump(ours.string());
            ASSERT_TRUE(theirs && mine);
            for (const char* field : {"machine", "PC", "SP", "AF", "AF'", "BC", "BC'", "DE", "DE'", "HL", "HL'", "IX",
                                      "IY", "I", "R", "IFF1", "IFF2", "IM", "halted", "tstates", "ULA", "128 mem",
                                      "+3 mem", "AY", "Peripherals"}) {
                // Only fields that the tool prints for the sample are compared. One that is then
                // absent from our dump makes at() throw, which fails the test.
                if (theirs->Has(field)) {
                    EXPECT_EQ(mine->fields.at(field), theirs->fields.at(field)) << field;
                }
            }
            // The hashes are of page contents, so they must match whether or not either file is
            // compressed.
            EXPECT_EQ(mine->pageSha1, theirs->pageSha1);
            if (theirs->Has("AY registers")) {
                // Our chip keeps each register to its width, as the real one does.
                const AY8912& chip = *Machine().GetAY();
                // The sample's raw values are written to a second chip with the same clock, which
                // trims them just as ours was trimmed on loading. Comparing with the raw bytes
                // would fail wherever the sample holds bits that a register lacks.
                AY8912 reference(chip.TStatesPerFrame(), chip.ClockHz(), chip.Step());
                const Bytes dumped = theirs->Bytes("AY registers");
                for (uint8_t reg = 0; reg < 16; ++reg) reference.WriteRegisterNow(reg, dumped.at(reg));
                EXPECT_EQ(mine->Bytes("AY registers"), Bytes(reference.Registers().begin(), reference.Registers().end()));
            }

            const std::filesystem::path z80 = roms.Base() / "ours.z80";
            // The file of the previous pass is removed, so finding it at the end proves that this
            // conversion wrote one.
            std::filesystem::remove(z80);
            // .z80 has no place for everything SZX holds: snapconv says so for the
            // original too, and must say no more than that of ours.
            const auto convert = [](const std::filesystem::path& from, const std::filesystem::path& to) {
                // Error output is joined to normal output, so that the comparison below sees the
                // tool's complaints.
                return lumo::test::ToolOutput("snapconv '" + from.string() + "' '" + to.string() + "' 2>&1");
            };
            const std::optional<std::string> complaints = convert(ours, z80);
            const std::optional<std::string> usual = convert(original, roms.Base() / "theirs.z80");
            ASSERT_TRUE(complaints && usual);
            EXPECT_EQ(*complaints, *usual);
            EXPECT_TRUE(std::filesystem::exists(z80));
        }
    }
}

TEST_F(SZXWriterToolsTest, SnapdumpSeesOurDevices)
{
    LUMO_REQUIRE_TOOL("snapdump");
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    for (PeripheralType type : {PERIPHERAL_ZX_PRINTER, PERIPHERAL_CHEETAH_SPECDRUM, PERIPHERAL_KEMPSTON_MOUSE,
                                PERIPHERAL_MULTIFACE, PERIPHERAL_FULLER_BOX}) {
        ASSERT_TRUE(speccy.AddPeripheral(type)) << type;
    }
    // The drive count of 4 and the paged-in state set next are what the tool has to report at the
    // end of the test.
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_INTERFACE1, 4));
    speccy.GetPeripheral(PERIPHERAL_INTERFACE1)->SetPagedIn(true);
    const std::filesystem::path path = roms.Base() / "devices.szx";
    std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(FILETYPE_SZX, &host);
    ASSERT_EQ(writer->Write(), LS_OK);
    ASSERT_EQ(writer->WriteToFile(platform::FromFsPath(path)), LS_OK);

    const std::optional<lumo::test::SnapdumpOutput> dump = lumo::test::Snapdump(path.string());
    ASSERT_TRUE(dump);
    // The names searched for are the tool's own spellings and not those of our device classes.
    const std::vector<std::string> devices = dump->Devices();
    for (const char* name : {"Interface I", "ZX Printer", "SpecDrum", "Kempston mouse", "Multiface", "Fuller box"}) {
        EXPECT_NE(std::find(devices.begin(), devices.end(), name), devices.end()) << name;
    }
    EXPECT_EQ(dump->Number("Interface I microdrive count"), 4u);
    EXPECT_EQ(dump->Number("Interface I paged"), 1u);
    // The Multiface was added without a model argument, which gives the Multiface One on this 48K.
    EXPECT_EQ(dump->fields.at("Multiface model"), "Multiface One");
}

} // namespace
