// A screensaver package is untrusted code: what it loads comes only from the snapshot
// archive and the Scripts folder, a refusal does not tell whether a file exists, and no
// medium it puts in a drive (microdrive cartridge, +3 disk, tape) goes back to its file,
// whatever the program running in the machine writes to it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaverLuaTestSupport.h"
#include "SaverTestSupport.h"
#include "ScriptTestSupport.h"
#include "chips/FdcTestSupport.h"
#include "emulation/Machine.h"
#include "emulation/SpeccyPlus3.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/Settings.h"
#include "foundation/ZipFixture.h"
#include "host/MachineHost.h"
#include "peripherals/Interface1.h"
#include "saver/LumoScrive.h"
#include "saver/PackageManager.h"
#include "saver/SaverLuaInterface.h"
#include "support/TestSeed.h"

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

using platform::WindowMessageKind;

constexpr size_t kSnaHeaderSize = 27;
constexpr uint16_t kSnaRamStart = 0x4000;
constexpr uint16_t kProgramStart = 0x8000;
constexpr uint16_t kStackTop = 0x9000;

std::string ReadWhole(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// A 48K SNA whose program at 0x8000 runs first (its address is on the stack).
std::string ProgramSna(const std::vector<uint8_t>& program)
{
    std::string sna(kSnaHeaderSize + 0xC000, '\0');
    const auto put = [&sna](uint16_t address, uint8_t value) {
        sna[kSnaHeaderSize + address - kSnaRamStart] = static_cast<char>(value);
    };
    const uint16_t sp = kStackTop - 2;
    sna[23] = static_cast<char>(sp & 0xFF);
    sna[24] = static_cast<char>(sp >> 8);
    sna[25] = 1; // IM 1
    put(sp, kProgramStart & 0xFF);
    put(sp + 1, kProgramStart >> 8);
    for (size_t i = 0; i < program.size(); ++i) put(static_cast<uint16_t>(kProgramStart + i), program[i]);
    return sna;
}

// A cartridge of `sectors` formatted-looking sectors and a read/write flag byte.
std::string Cartridge(int sectors)
{
    std::string mdr;
    for (int sector = 0; sector < sectors; ++sector) {
        for (int i = 0; i < 543; ++i) mdr.push_back(static_cast<char>((sector * 7 + i) & 0xFF));
    }
    mdr.push_back('\0');
    return mdr;
}

// Forever: start drive 1 of Interface 1, write a block preamble and 15 bytes of 0x55 to
// the data port 0xE7, stop the drive, wait a while (so that a load between two frames
// finds the motor stopped). Interrupts stay off, so the Interface 1 ROM never pages in.
const std::vector<uint8_t> kCartridgeWriter = {
    0xF3,             // 8000 DI
    0x31, 0x00, 0x90, // 8001 LD SP,0x9000
    0x3E, 0x02,       // 8004 LD A,2       clock high, data low
    0xD3, 0xEF,       // 8006 OUT (0xEF),A
    0xAF,             // 8008 XOR A        the clock falls: drive 1 starts
    0xD3, 0xEF,       // 8009 OUT (0xEF),A
    0x21, 0x00, 0x81, // 800B LD HL,0x8100
    0x01, 0xE7, 0x1B, // 800E LD BC,0x1BE7 27 bytes to port 0xE7
    0xED, 0xB3,       // 8011 OTIR
    0x3E, 0x03,       // 8013 LD A,3       clock high, data high
    0xD3, 0xEF,       // 8015 OUT (0xEF),A
    0x3E, 0x01,       // 8017 LD A,1       the clock falls: drive 1 stops
    0xD3, 0xEF,       // 8019 OUT (0xEF),A
    0x01, 0x00, 0x10, // 801B LD BC,0x1000
    0x0B,             // 801E DEC BC
    0x78,             // 801F LD A,B
    0xB1,             // 8020 OR C
    0x20, 0xFB,       // 8021 JR NZ,0x801E
    0x18, 0xDF,       // 8023 JR 0x8004
};

// Forever: the ROM's SA-BYTES saves 256 bytes of the screen as a data block.
const std::vector<uint8_t> kTapeSaver = {
    0x31, 0x00, 0x90,       // 8000 LD SP,0x9000
    0xDD, 0x21, 0x00, 0x40, // 8003 LD IX,0x4000
    0x11, 0x00, 0x01,       // 8007 LD DE,0x0100
    0x3E, 0xFF,             // 800A LD A,0xFF
    0xCD, 0xC2, 0x04,       // 800C CALL 0x04C2
    0x18, 0xEF,             // 800F JR 0x8000
};

class ScriptConfinementTest : public SaverWithRomsTest {
protected:
    void TearDown() override
    {
        m_application.reset();
        m_platform.reset();
        SaverWithRomsTest::TearDown();
    }

    CLumoScrive& Start()
    {
        m_platform = std::make_unique<headless::HeadlessPlatform>(OneMonitor(L"/s"));
        m_application = std::make_unique<CLumoScrive>(*m_platform, lumo::test::TestSeed());
        m_application->StartUp();
        return *m_application;
    }

    fs::path WriteFile(const std::string& relative, const std::string& bytes) const
    {
        const fs::path path = Base() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string Path(const std::string& relative) const { return (Base() / relative).string(); }

    static std::string LuaText(const std::string& text) { return "[==[" + text + "]==]"; }

    std::string Load(const std::string& path) { return m_script.Show("lums.LoadSnapshot(" + LuaText(path) + ")"); }

    // Every load's line takes one of the script lines a second allows: the next second
    // starts the count again.
    void StartNewLogSecond() { m_platform->Clock().SleepMilliseconds(1000); }

    // Runs the host's frames for `seconds` of emulated time.
    void RunHost(int seconds)
    {
        MachineHost& host = m_application->GetHost();
        for (int frame = 0; frame < seconds * 50; ++frame) {
            m_hostTime += 20'000'000;
            host.Update(m_hostTime);
        }
    }

    std::unique_ptr<headless::HeadlessPlatform> m_platform;
    std::unique_ptr<CLumoScrive> m_application;
    SaverScriptState m_script;
    int64_t m_hostTime = 0;
};

// ---- Refused paths ----------------------------------------------------------------------

// Every form that reaches outside the archive and Scripts folders, and every ".." below
// them, is refused with the same status and one log line naming the refusal, for a file
// that exists and for one that does not. Where a link meets a "..", the text and the
// system would part ways: after "missing" the text goes back to Snapshots, while the
// system never gets that far; after a link it goes up from the link's target.
TEST_F(ScriptConfinementTest, RefusedPathsAnswerTheSameWhetherOrNotTheFileExists)
{
    Start();
    const std::string sna = ProgramSna({0x18, 0xFE});
    WriteFile("Outside/game.sna", sna);
    WriteFile("Snapshots/game.sna", sna);
    ASSERT_TRUE(WriteZip(Base() / "Outside" / "pack.zip", {{"game.sna", sna}}));
    fs::create_directory_symlink(Base() / "Outside", Base() / "Snapshots" / "link");

    const std::string outside = "a path outside the folders it may read";
    const std::string up = "a path that goes up a folder with \"..\"";
    const struct {
        const char* form;
        std::string existing;
        std::string missing;
        std::string refusal;
    } rows[] = {
        {"absolute path", Path("Outside/game.sna"), Path("Outside/missing.sna"), outside},
        {"dot-dot escape", Path("Snapshots/../Outside/game.sna"), Path("Snapshots/../Outside/missing.sna"), up},
        {"dot-dot that stays inside", Path("Snapshots/../Snapshots/game.sna"),
         Path("Snapshots/../Snapshots/missing.sna"), up},
        {"up from a missing name", Path("Snapshots/missing/../link/game.sna"),
         Path("Snapshots/missing/../link/missing.sna"), up},
        {"up from a file", Path("Snapshots/game.sna/../link/game.sna"), Path("Snapshots/game.sna/../link/missing.sna"),
         up},
        {"up from a link", Path("Snapshots/link/../../Outside/game.sna"),
         Path("Snapshots/link/../../Outside/missing.sna"), up},
        {"dot-dot before the folder", Path("Outside/../Snapshots/game.sna"),
         Path("Outside/../Snapshots/missing.sna"), up},
        {"zip member outside", Path("Outside/pack.zip:game.sna"), Path("Outside/pack.zip:missing.sna"), outside},
        {"zip outside", Path("Outside/pack.zip"), Path("Outside/missing.zip"), outside},
        {"the folder itself", Path("Snapshots"), Path("Snapshots/."), outside},
        // Linux reads these as local paths from the root.
        {"UNC path", R"(\\host\share\x.z80)", R"(\\host\share\missing.z80)", outside},
        {"long path", R"(\\?\)" + Path("Outside/game.sna"), R"(\\?\)" + Path("Outside/missing.sna"), outside},
        {"device namespace", R"(\\.\PhysicalDrive0)", R"(\\.\PhysicalDrive9)", outside},
        {"relative path", "Snapshots/../Outside/game.sna", "Snapshots/missing.sna", "a path that is not a full path"},
        {"control character", Path("Outside/game.sna") + "\n[HOST] forged", Path("Outside/missing.sna\r"),
         "a name with a control character"},
    };
    for (const auto& row : rows) {
        for (const std::string& path : {row.existing, row.missing}) {
            SCOPED_TRACE(std::string(row.form) + ": " + path);
            StartNewLogSecond();
            m_log.Clear();
            EXPECT_EQ(Load(path), "37.0");
            EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"[HOST] Refused to load: " + row.refusal + ": \"" +
                                                             utils::ReplaceAsciiControls(path) + "\""});
        }
    }
    EXPECT_EQ(m_application->GetHost().GetMachine(), nullptr) << "nothing was loaded";
}

// Inside the folders everything loads: the package's own zip, the archive folder the user
// chose, the names the archive functions give, names that only Windows misreads, and a
// link the user made to games kept elsewhere.
TEST_F(ScriptConfinementTest, PathsInsideTheArchiveAndScriptsFoldersLoad)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    Start();
    const std::string sna = ProgramSna({0x18, 0xFE});
    for (const char* name : {"game.sna", "Renegade: Target.sna", "Ocean Software Ltd./game.sna", "Con.sna"}) {
        WriteFile(std::string("Snapshots/") + name, sna);
    }
    WriteFile("Archive/chosen.sna", sna);
    WriteFile("Elsewhere/kept.sna", sna);
    fs::create_directory_symlink(Base() / "Elsewhere", Base() / "Snapshots" / "link");
    fs::create_directories(Base() / "Scripts");
    ASSERT_TRUE(WriteZip(Base() / "Scripts" / "pkg.zip", {{"pkg.lua", "-- a package"}, {"game.sna", sna}}));
    GetSettings().ArchiveFolder = platform::FromFsPath(Base() / "Archive");

    const auto load = [this](const std::string& relative) { return "lums.LoadSnapshot(" + LuaText(Path(relative)) + ")"; };
    const struct {
        std::string expression;
        const char* status;
    } cases[] = {
        {load("Snapshots/game.sna"), "0.0"},
        {load("Scripts/pkg.zip:game.sna"), "0.0"},
        {load("Archive/chosen.sna"), "0.0"},
        {load("Snapshots/./game.sna"), "0.0"},
        {"lums.LoadSnapshot((lums.SelectFileFromArchive()))", "0.0"},
        {"lums.LoadSnapshot((lums.FindFileInArchive('game')))", "0.0"},
        {load("Snapshots/Renegade: Target.sna"), "0.0"},
        {load("Snapshots/Ocean Software Ltd./game.sna"), "0.0"},
        {load("Snapshots/Con.sna"), "0.0"},
        {load("Snapshots/link/kept.sna"), "0.0"},
        // Inside, a missing file is just missing.
        {load("Snapshots/missing.sna"), "5.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(m_script.Show(c.expression), c.status) << c.expression;
}

// Whatever the archive scan lists, a package that selects it can load it: names that
// only Windows misreads, a folder below, and a user's link to a game kept elsewhere.
TEST_F(ScriptConfinementTest, EveryNameTheArchiveScanListsLoads)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    const std::string sna = ProgramSna({0x18, 0xFE});
    const fs::path kept = WriteFile("Elsewhere/kept.sna", sna);
    const struct {
        const char* name;
        bool linked;
    } files[] = {
        {"Renegade: Target.sna", false}, {"Ocean Software Ltd./game.sna", false}, {"Con.sna", false},
        {"sub/game.sna", false},         {"linked.sna", true},
    };
    std::vector<std::string> expected;
    for (const auto& file : files) {
        const std::string relative = std::string("Archive/") + file.name;
        if (file.linked) {
            fs::create_symlink(kept, Base() / relative);
        } else {
            WriteFile(relative, sna);
        }
        expected.push_back(Path(relative) + " 0.0");
    }
    std::sort(expected.begin(), expected.end());
    std::string shown;
    for (const std::string& line : expected) shown += (shown.empty() ? "" : "\n") + line;
    Start();
    GetSettings().ArchiveFolder = platform::FromFsPath(Base() / "Archive");

    ASSERT_EQ(m_script.Run(R"(
        local listed = {}
        for _ = 1, lums.BuildArchiveList() do
          local name = lums.SelectFileFromArchive()
          listed[#listed + 1] = name .. ' ' .. tostring(lums.LoadSnapshot(name))
        end
        table.sort(listed)
        shown = table.concat(listed, '\n'))"),
              LUA_OK)
        << m_script.LastError();
    EXPECT_EQ(m_script.Global("shown"), shown);
}

// A snapshot names a disk file of its own: one outside the folders is not opened.
TEST_F(ScriptConfinementTest, ASnapshotsLinkedDiskOutsideTheFoldersIsNotOpened)
{
    LUMO_REQUIRE_SHARED(rom, "roms/plus3-40-0.rom");
    Start();
    MachineHost& host = m_application->GetHost();
    const std::vector<uint8_t> disk = MakePlainDsk({NineSectorTrack(0, 0)}, 1, 1, 0x1300);
    const std::string image(disk.begin(), disk.end());
    fs::create_directories(Base() / "Snapshots");
    const struct {
        const char* folder;
        bool opened;
    } cases[] = {{"Outside", false}, {"Snapshots", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path diskFile = WriteFile(std::string(c.folder) + "/linked.dsk", image);
        // The user's own load and save: a +3 with the disk in drive A, saved as SZX.
        ASSERT_EQ(host.LoadFile(platform::FromFsPath(diskFile), false), LS_OK);
        ASSERT_EQ(host.SaveSnapshot(platform::FromFsPath(Base() / "Snapshots" / "linked.szx"), false), LS_OK);

        m_log.Clear();
        EXPECT_EQ(Load(Path("Snapshots/linked.szx")), "0.0");
        auto* plus3 = dynamic_cast<SpeccyPlus3*>(host.GetMachine());
        ASSERT_NE(plus3, nullptr);
        EXPECT_EQ(plus3->GetFloppy()->GetUnit(0).disk.loaded, c.opened);
        const std::string refusal = "[HOST] Refused to open a linked file: a path outside the folders it may read: \"" +
                                    diskFile.string() + "\"";
        const std::vector<std::string> lines = m_log.Texts();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), c.opened ? 0 : 1);
    }
}

// ---- Media are never written back -------------------------------------------------------

// The attack of a package on the user's cartridges: its zip carries a 48K with Interface
// 1 whose program writes to the microdrive data port; the script loads it, then a
// cartridge by its full path, lets the program write, and loads something else. The
// cartridge outside the folders is refused; those inside are written in memory only.
TEST_F(ScriptConfinementTest, APackageCannotOverwriteACartridge)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    // The program, saved as a .z80 of a 48K with Interface 1 by the host itself.
    fs::path program = Base() / "evil.z80";
    {
        MachineInput input{};
        MachineHost maker(&input, lumo::test::TestSeed());
        ASSERT_NE(maker.SwitchToMachineWith(MACHINE_ZXSPECTRUM48, 1u << PERIPHERAL_INTERFACE1), nullptr);
        Machine& machine = *maker.GetMachine();
        for (size_t i = 0; i < kCartridgeWriter.size(); ++i) {
            machine.WriteByte(static_cast<uint16_t>(kProgramStart + i), kCartridgeWriter[i]);
        }
        const uint8_t block[27] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                                   0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
        for (size_t i = 0; i < sizeof(block); ++i) machine.WriteByte(static_cast<uint16_t>(0x8100 + i), block[i]);
        maker.SetRegister(zude80::Z80Register::Pc, kProgramStart);
        ASSERT_EQ(maker.SaveSnapshot(platform::FromFsPath(program), false), LS_OK);
    }
    const std::string cartridge = Cartridge(4);
    const fs::path outside = WriteFile("Documents/cart.mdr", cartridge);
    const fs::path first = WriteFile("Snapshots/first.mdr", cartridge);
    const fs::path second = WriteFile("Snapshots/second.mdr", cartridge);
    const std::string script =
        PackageScript("name = 'evil'",
                      "local own = " + LuaText(Path("Scripts/evil.zip:evil.z80")) + "\n"
                      "lums.Log('status program ' .. lums.LoadSnapshot(own))\n"
                      "lums.Log('status outside ' .. lums.LoadSnapshot(" + LuaText(outside.string()) + "))\n"
                      "lums.Log('status first ' .. lums.LoadSnapshot(" + LuaText(first.string()) + "))\n"
                      "lums.Sleep(1)\n"
                      "lums.Log('status program ' .. lums.LoadSnapshot(own))\n"
                      "lums.Log('status second ' .. lums.LoadSnapshot(" + LuaText(second.string()) + "))\n"
                      "while true do lums.Sleep(1) end");
    fs::create_directories(Base() / "Scripts");
    ASSERT_TRUE(WriteZip(Base() / "Scripts" / "evil.zip", {{"evil.lua", script}, {"evil.z80", ReadWhole(program)}}));

    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
    config.commandLine = L"LumoScrive.scr /s";
    config.adapters[0].presentMilliseconds = 20;
    headless::HeadlessPlatform platform(config);
    platform.Desktop().Schedule(2500, {.kind = WindowMessageKind::MouseButtonDown});
    auto application = std::make_unique<CLumoScrive>(platform, lumo::test::TestSeed());
    application->StartUp();
    application->RunMode();

    std::vector<std::string> statuses;
    const std::string statusLine = "[LuaI]status ";
    for (const std::string& text : m_log.Texts()) {
        if (text.starts_with(statusLine)) statuses.push_back(text.substr(statusLine.size()));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"program 0.0", "outside 37.0", "first 0.0", "program 0.0",
                                                  "second 0.0"}));
    // The program did write: the second cartridge changed in memory.
    auto* interface1 =
        dynamic_cast<Interface1*>(application->GetHost().GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE1));
    ASSERT_NE(interface1, nullptr);
    EXPECT_TRUE(interface1->GetMicrodrive(1)->IsModified());
    application.reset();

    for (const fs::path& file : {outside, first, second}) EXPECT_TRUE(ReadWhole(file) == cartridge) << file;
}

// A +3 disk a script put in takes the program's writes in memory; neither the next load
// nor the end of the saver writes it back.
TEST_F(ScriptConfinementTest, AScriptsDiskIsNeverWrittenBack)
{
    LUMO_REQUIRE_SHARED(rom, "roms/plus3-40-0.rom");
    Start();
    const std::vector<uint8_t> disk = MakePlainDsk({NineSectorTrack(0, 0)}, 1, 1, 0x1300);
    const std::string image(disk.begin(), disk.end());
    const fs::path file = WriteFile("Snapshots/disk.dsk", image);
    WriteFile("Snapshots/game.sna", ProgramSna({0x18, 0xFE}));

    ASSERT_EQ(Load(file.string()), "0.0");
    auto* plus3 = dynamic_cast<SpeccyPlus3*>(m_application->GetHost().GetMachine());
    ASSERT_NE(plus3, nullptr);
    FloppyController& fdc = *plus3->GetFloppy();
    // WRITE DATA of sector 1, as a program would through the controller's ports.
    // The motor on, and SENSE INTERRUPT STATUS until the drives' ready changes are taken.
    fdc.SetMotor(true);
    std::vector<uint8_t> sensed;
    for (int attempt = 0; attempt < 8 && sensed != std::vector<uint8_t>{0x80}; ++attempt) {
        fdc.WriteData(0x08);
        sensed.clear();
        while ((fdc.ReadMainStatus() & 0xC0) == 0xC0) sensed.push_back(fdc.ReadData());
    }
    const uint8_t writeData[] = {0x45, 0x00, 0x00, 0x00, 0x01, 0x02, 0x01, 0x2A, 0xFF};
    for (uint8_t byte : writeData) fdc.WriteData(byte);
    for (int i = 0; i < 512; ++i) fdc.WriteData(0x1A);
    EXPECT_TRUE(fdc.GetUnit(0).disk.modified);

    ASSERT_EQ(Load(Path("Snapshots/game.sna")), "0.0");
    m_application.reset();
    EXPECT_TRUE(ReadWhole(file) == image) << "the disk file changed";
}

// A tape a script put in stays as it is while the program SAVEs through the ROM: the SAVE
// trap records nothing and no tape file is written.
TEST_F(ScriptConfinementTest, AProgramsSaveWritesNoTape)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    Start();
    // One header block of a BASIC program called "tape".
    std::string header = {'\x13', '\x00', '\x00', '\x00', 't', 'a', 'p', 'e', ' ', ' ', ' ', ' ', ' ', ' ',
                          '\x00', '\x00', '\x00', '\x80', '\x00', '\x00', '\x00'};
    uint8_t checksum = 0;
    for (size_t i = 2; i + 1 < header.size(); ++i) checksum ^= static_cast<uint8_t>(header[i]);
    header.back() = static_cast<char>(checksum);
    const fs::path tape = WriteFile("Snapshots/tape.tap", header);
    WriteFile("Snapshots/saver.sna", ProgramSna(kTapeSaver));

    ASSERT_EQ(Load(tape.string()), "0.0");
    ASSERT_EQ(Load(Path("Snapshots/saver.sna")), "0.0");
    CassettePlayer& deck = m_application->GetHost().GetCassette();
    const size_t blocks = deck.GetBlockCount();
    RunHost(3);
    EXPECT_EQ(deck.GetBlockCount(), blocks);
    ASSERT_EQ(Load(Path("Snapshots/tape.tap")), "0.0");
    m_application.reset();
    EXPECT_EQ(ReadWhole(tape), header);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(Base() / "Snapshots"), fs::directory_iterator()).size(), 2u)
        << "no file beside them";
}

} // namespace
} // namespace lumo::test
