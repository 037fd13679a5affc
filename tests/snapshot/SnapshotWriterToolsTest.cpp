// Our Z80 files of every model and SNA files of the 48K and the 128 through Debian's
// tools (fuse-emulator-utils): snapdump reads them with the model, registers, paging,
// sound chip and RAM we saved, and snapconv turns them into SZX files that load back
// into the same machine.
//
// libspectrum takes a Z80 file's T-state counter as counting from one less than we do,
// so its frame position is one T-state short of ours; and it takes every 128K SNA file
// for a Pentagon's, which our SZX reader loads as the 128 it was when the settings let
// it stand in.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "peripherals/SoundBoards.h"
#include "support/SnapdumpOutput.h"
#include "SnapshotWriterFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using lumo::test::kSpectrumPageSize;
constexpr uint32_t kFrameTState = 23456;

// What a saved machine held, to compare the tools' view and the reloaded machine with.
struct SavedState {
    MachineType model = MACHINE_NONE;
    std::map<std::string, uint32_t> registers;
    std::map<int, Bytes> pages;
    uint8_t port7FFD = 0;
    uint8_t port1FFD = 0;
    uint8_t border = 0;
    Bytes ayRegisters;
};

SavedState Capture(Speccy& speccy)
{
    SavedState state;
    state.model = speccy.GetMachineType();
    state.registers = lumo::test::SnapdumpRegisters(*speccy.GetZ80());
    std::vector<uint8_t> pages;
    speccy.GetRAMPageIds(pages);
    for (uint8_t page : pages) {
        const uint8_t* bytes = speccy.GetRAMPagePointer(page);
        state.pages[page] = Bytes(bytes, bytes + kSpectrumPageSize);
    }
    state.port7FFD = speccy.GetLast7FFD();
    state.port1FFD = speccy.GetLast1FFD();
    state.border = speccy.GetLastPortFE() & 7;
    if (const AY8912* ay = speccy.GetAY()) state.ayRegisters.assign(ay->Registers().begin(), ay->Registers().end());
    return state;
}

class SnapshotWriterToolsTest : public lumo::test::SnapshotWriterFixture {
protected:
    void SetUp() override
    {
        LUMO_REQUIRE_TOOL("snapdump");
        LUMO_REQUIRE_TOOL("snapconv");
        SnapshotWriterFixture::SetUp();
    }

    // A machine with every register, the border, the paging, the sound chip and the RAM
    // pages set to values of their own.
    Speccy& Prepare(MachineType model, uint8_t port7FFD, uint8_t port1FFD = 0)
    {
        Speccy& speccy = Make(model);
        speccy.Write7FFD(port7FFD);
        speccy.Write1FFD(port1FFD);
        zude80::Z80& cpu = *speccy.GetZ80();
        lumo::test::SetDistinctRegisters(cpu);
        speccy.SetBorderColour(5);
        speccy.SetFrameTState(kFrameTState);
        if (AY8912* ay = speccy.GetAY()) {
            for (uint8_t reg = 0; reg < 14; ++reg) ay->WriteRegisterNow(reg, static_cast<uint8_t>(0x0F - reg));
            ay->SelectRegister(9);
        }
        uint32_t seed = 5;
        for (uint8_t page = 0; page < 8; ++page) {
            if (uint8_t* bytes = speccy.GetRAMPagePointer(page)) {
                for (size_t i = 0; i < kSpectrumPageSize; ++i) {
                    seed = seed * 1103515245 + 12345;
                    bytes[i] = i % 64 < 40 ? static_cast<uint8_t>(seed >> 16) : page;
                }
            }
        }
        // The 48K SNA pushes PC below SP for the file, which libspectrum keeps in RAM:
        // the machine holds it there already, so that every page compares.
        speccy.WriteByte(static_cast<uint16_t>(cpu.m_sp - 2), static_cast<uint8_t>(cpu.m_pc));
        speccy.WriteByte(static_cast<uint16_t>(cpu.m_sp - 1), static_cast<uint8_t>(cpu.m_pc >> 8));
        return speccy;
    }

    std::filesystem::path Save(FileType type, const std::string& name)
    {
        const std::filesystem::path path = roms.Base() / name;
        std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(type, &host);
        EXPECT_EQ(writer->Write(), LS_OK);
        EXPECT_EQ(writer->WriteToFile(platform::FromFsPath(path)), LS_OK);
        return path;
    }

    // The SZX file snapconv makes of `path`, loaded with our reader.
    LSError LoadConverted(const std::filesystem::path& path)
    {
        const std::filesystem::path szx = roms.Base() / (path.stem().string() + "-converted.szx");
        EXPECT_TRUE(lumo::test::ToolOutput("snapconv '" + path.string() + "' '" + szx.string() + "' 2>&1"));
        std::ifstream in(szx, std::ios::binary);
        return Read(FILETYPE_SZX, Bytes(std::istreambuf_iterator<char>(in), {}));
    }
};

struct Case {
    const char* name;
    FileType type;
    MachineType model;
    uint8_t port7FFD;
    uint8_t port1FFD;
    bool compress;
    const char* machine; // as snapdump names it
};

TEST_F(SnapshotWriterToolsTest, SnapdumpReadsOurFilesAndSnapconvMakesThemSZX)
{
    GetSettings().SubstitutePentagon128K = true;
    const Case cases[] = {
        {"48K as Z80, compressed", FILETYPE_Z80, MACHINE_ZXSPECTRUM48, 0, 0, true, "Spectrum 48K"},
        {"48K as Z80, stored", FILETYPE_Z80, MACHINE_ZXSPECTRUM48, 0, 0, false, "Spectrum 48K"},
        {"128 as Z80 with page 6 and the second screen", FILETYPE_Z80, MACHINE_ZXSPECTRUM128, 0x1E, 0, true,
         "Spectrum 128K"},
        {"16K as Z80", FILETYPE_Z80, MACHINE_ZXSPECTRUM16, 0, 0, true, "Spectrum 16K"},
        {"+2 as Z80", FILETYPE_Z80, MACHINE_ZXSPECTRUMPLUS2, 0x11, 0, true, "Spectrum +2"},
        {"+2A as Z80", FILETYPE_Z80, MACHINE_ZXSPECTRUMPLUS2A, 0x03, 0x04, true, "Spectrum +2A"},
        {"+3 as Z80 in a special paging mode", FILETYPE_Z80, MACHINE_ZXSPECTRUMPLUS3, 0, 0x05, false, "Spectrum +3"},
        {"48K as SNA", FILETYPE_SNA, MACHINE_ZXSPECTRUM48, 0, 0, false, "Spectrum 48K"},
        {"128 as SNA with page 3", FILETYPE_SNA, MACHINE_ZXSPECTRUM128, 0x13, 0, false, "Pentagon 128K"},
        {"128 as SNA with page 5 twice", FILETYPE_SNA, MACHINE_ZXSPECTRUM128, 0x05, 0, false, "Pentagon 128K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings().CompressZ80Snapshot = c.compress;
        const SavedState saved = Capture(Prepare(c.model, c.port7FFD, c.port1FFD));
        const std::filesystem::path path = Save(c.type, c.type == FILETYPE_Z80 ? "ours.z80" : "ours.sna");

        const std::optional<lumo::test::SnapdumpOutput> dump = lumo::test::Snapdump(path.string());
        ASSERT_TRUE(dump);
        EXPECT_EQ(dump->fields.at("machine"), c.machine);
        for (const auto& [name, value] : saved.registers) EXPECT_EQ(dump->Number(name), value) << name;
        EXPECT_EQ(dump->Number("ULA", 16) & 7, saved.border);
        if (c.model >= MACHINE_ZXSPECTRUM128) {
            EXPECT_EQ(dump->Number("128 mem"), saved.port7FFD);
        }
        if (c.model >= MACHINE_ZXSPECTRUMPLUS2A) {
            EXPECT_EQ(dump->Number("+3 mem"), saved.port1FFD);
        }
        ASSERT_EQ(dump->pageSha1.size(), saved.pages.size());
        for (const auto& [page, bytes] : saved.pages) EXPECT_EQ(dump->pageSha1.at(page), utils::SHA1Hex(bytes)) << page;
        if (c.type == FILETYPE_Z80) {
            EXPECT_EQ(dump->Number("tstates"), kFrameTState - 1);
            if (!saved.ayRegisters.empty()) {
                EXPECT_EQ(dump->Bytes("AY registers"), saved.ayRegisters);
                EXPECT_EQ(dump->Number("AY"), 9u);
            }
        }

        ASSERT_EQ(LoadConverted(path), LS_OK);
        Speccy& loaded = dynamic_cast<Speccy&>(*host.GetMachine());
        const SavedState back = Capture(loaded);
        EXPECT_EQ(back.model, saved.model);
        EXPECT_EQ(back.registers, saved.registers);
        EXPECT_EQ(back.pages, saved.pages);
        EXPECT_EQ(back.port7FFD, saved.port7FFD);
        EXPECT_EQ(back.port1FFD, saved.port1FFD);
        EXPECT_EQ(back.border, saved.border);
        if (c.type == FILETYPE_Z80) {
            EXPECT_EQ(back.ayRegisters, saved.ayRegisters);
            EXPECT_EQ(loaded.GetFrameTState(), kFrameTState - 1);
        }
    }
}

// The add-ons the header names, as libspectrum reads them (it takes nothing from the
// Interface 1 paging byte or a Multiface page, so those are left out).
TEST_F(SnapshotWriterToolsTest, SnapdumpSeesTheAddOnsOfOurZ80Files)
{
    Speccy& speccy = Prepare(MACHINE_ZXSPECTRUM48, 0);
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_FULLER_BOX));
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK));
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_INTERFACE1, 8));
    AY8912& chip = dynamic_cast<AYSoundBoard&>(*speccy.GetPeripheral(PERIPHERAL_FULLER_BOX)).Chip();
    for (uint8_t reg = 0; reg < 14; ++reg) chip.WriteRegisterNow(reg, reg);
    chip.SelectRegister(13);
    const std::filesystem::path path = Save(FILETYPE_Z80, "addons.z80");

    const std::optional<lumo::test::SnapdumpOutput> dump = lumo::test::Snapdump(path.string());
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->Devices(), (std::vector<std::string>{"Fuller box", "Interface I"}));
    EXPECT_EQ(dump->fields.at("Joystick 0 Type"), "Kempston");
    EXPECT_EQ(dump->Bytes("AY registers"), Bytes(chip.Registers().begin(), chip.Registers().end()));
    EXPECT_EQ(dump->Number("AY"), 13u);
}

} // namespace
