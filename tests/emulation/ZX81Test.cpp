// The ZX80 and ZX81: memory mirrors, the picture drawn from display-file fetches, the
// frame swap, the NMI generator, VSYNC and the line counter, the keyboard port, the
// add-ons on the bus, and the real ROMs booting, typing and running a program.
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/MachineFactory.h"
#include "emulation/ZX81.h"
#include "foundation/Settings.h"
#include "chips/AY8912.h"
#include "peripherals/ColourBoards.h"
#include "peripherals/SoundBoards.h"
#include "peripherals/ZXPrinter.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// Keeps the settings these tests change and the ROM cache as they were.
class ZX81SettingsGuard {
public:
    // Takes a copy of all the settings before the test body changes any. The test creates the
    // guard first, so the machine it builds later is destroyed while the changed settings still
    // stand.
    ZX81SettingsGuard() : m_saved(GetSettings()) {}
    // Puts back four fields, not the whole copy. A test here that changes another setting needs
    // that field added to this list, unless the SpeccySettingsGuard member covers it.
    ~ZX81SettingsGuard()
    {
        Settings& settings = GetSettings();
        settings.ZX80RAMSize = m_saved.ZX80RAMSize;
        settings.ZX81RAMSize = m_saved.ZX81RAMSize;
        settings.ZX80UseZX81ROM = m_saved.ZX80UseZX81ROM;
        settings.HardwareLogLevel = m_saved.HardwareLogLevel;
    }
    // A copied guard would run its destructor too and write the saved values back a second time,
    // perhaps in the middle of another test, so copying is ruled out.
    ZX81SettingsGuard(const ZX81SettingsGuard&) = delete;
    ZX81SettingsGuard& operator=(const ZX81SettingsGuard&) = delete;

private:
    // Declared first, so it is built before the copy below is taken and destroyed after this
    // class's destructor body has run. Its own restoring therefore comes last.
    SpeccySettingsGuard m_spectrumSettings;
    Settings m_saved;
};

// ZX81 character codes of upper-case letters, digits and the space.
uint8_t ZX81Code(char c)
{
    // Letters run without gaps from 0x26, so 'K' gives 0x26 + 10 = 0x30, and with bit 7 set 0xB0,
    // the cursor the boot tests look for.
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(0x26 + (c - 'A'));
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(0x1C + (c - '0'));
    // Anything but capitals and digits turns into the code of a space. A search text with lower
    // case or punctuation would thus be compared with blank cells at those places.
    return 0x00;
}

// Whether the cell at (row, column) shows character `code` of the character set at
// `font` in the ROM (bit 7 of the code: inverse).
bool CellShows(const SpeccyDisplayFrame& frame, const std::vector<uint8_t>& rom, uint16_t font, uint32_t row,
               uint32_t column, uint8_t code)
{
    for (uint32_t j = 0; j < 8; ++j) {
        // The character set holds 64 shapes of eight bytes, so only the low six bits of the code
        // choose one. Code 0xB0 in a set at 0x1E00 starts at 0x1E00 + 0x30 x 8 = 0x1F80.
        uint8_t pattern = rom[font + (code & 0x3F) * 8 + j];
        if ((code & 0x80) != 0) pattern = static_cast<uint8_t>(~pattern);
        if (frame.Line(row * 8 + j)[column] != pattern) return false;
    }
    return true;
}

// Whether character `code` shows in `column` starting at any pixel line: the picture of
// a display file whose first lines are empty starts where its first drawn line does.
bool ColumnShows(const SpeccyDisplayFrame& frame, const std::vector<uint8_t>& rom, uint16_t font, uint32_t column,
                 uint8_t code)
{
    // The bound keeps top + 7 inside the frame. Each pixel line is tried, not only multiples of
    // eight, because the machine moves the picture up to the first line drawn.
    for (uint32_t top = 0; top + 8 <= SpeccyDisplayFrame::kLineCount; ++top) {
        bool all = true;
        for (uint32_t j = 0; j < 8 && all; ++j) {
            uint8_t pattern = rom[font + (code & 0x3F) * 8 + j];
            if ((code & 0x80) != 0) pattern = static_cast<uint8_t>(~pattern);
            all = frame.Line(top + j)[column] == pattern;
        }
        if (all) return true;
    }
    return false;
}

// Looks only at whole character cells, unlike ColumnShows, so a picture shifted by a few pixel
// lines does not match. Text longer than 32 characters gives false; empty text matches at the
// first cell.
bool ShowsTextAnywhere(const SpeccyDisplayFrame& frame, const std::vector<uint8_t>& rom, const std::string& text)
{
    constexpr uint16_t kFont = 0x1E00;
    for (uint32_t row = 0; row < 24; ++row) {
        // Written as a sum so that a long text cannot make the limit wrap below zero. A text of 13
        // characters is tried at columns 0 to 19.
        for (uint32_t column = 0; column + text.size() <= 32; ++column) {
            bool all = true;
            for (size_t i = 0; i < text.size() && all; ++i) {
                all = CellShows(frame, rom, kFont, row, column + static_cast<uint32_t>(i), ZX81Code(text[i]));
            }
            if (all) return true;
        }
    }
    return false;
}

// Runs whole frames and asks `done` after each one. The result is the number of frames used, from
// 1 to maxFrames, or maxFrames + 1 when the condition was not met, so callers test for success
// with "at most maxFrames".
template <typename Done> int RunFramesUntil(Machine& machine, int maxFrames, Done done)
{
    for (int frame = 1; frame <= maxFrames; ++frame) {
        // A frame that stops early, as at a breakpoint, returns the same value as running out of
        // frames. A caller that needs to tell the two apart has to look at the machine, as the
        // tape test does with the program counter.
        if (!machine.RunFrame()) return maxFrames + 1;
        if (done()) return frame;
    }
    return maxFrames + 1;
}

// A file that cannot be opened gives an empty vector and no error, so the caller has to check the
// size. Binary mode keeps line-end bytes as they are in the file.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// ---- Memory map ------------------------------------------------------------------------

struct MirrorCase {
    const char* name;
    MachineType type;
    int16_t kilobytes;
    bool zx81Rom;
    uint8_t expectedRomId;
    uint32_t romBytes;
    std::vector<uint16_t> ramMirrors; // where a write at 0x4000 shows; the first is 0x4000
    std::vector<uint16_t> unmapped;   // addresses that read 0xFF and keep nothing
};

class ZX81MemoryMapTest : public ::testing::TestWithParam<MirrorCase> {
protected:
    ZX81SettingsGuard m_guard;
    FakeHost m_host;
};

TEST_P(ZX81MemoryMapTest, RomAndRamAppearAtEveryMirror)
{
    const MirrorCase& c = GetParam();
    Settings& settings = GetSettings();
    // Both sizes are set, so a case needs no branch on its machine type. This has to come before
    // ConfigFromSettings, which builds the machine's configuration from the settings.
    settings.ZX80RAMSize = settings.ZX81RAMSize = c.kilobytes;
    settings.ZX80UseZX81ROM = c.zx81Rom;
    auto machineOwner = ConstructModel<ZX81>(c.type, &m_host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;

    EXPECT_EQ(machine.GetRomId(), c.expectedRomId);
    EXPECT_EQ(machine.GetRoms()[0].bytes.size(), c.romBytes);
    // Checks the first and the last byte of the ROM at each of its four places. A 4 KB ROM at
    // 0x2000 is read at 0x2000 and 0x2FFF, an 8 KB one at 0x2000 and 0x3FFF.
    for (uint16_t start : {0x0000, 0x2000, 0x8000, 0xA000}) {
        for (uint32_t offset : {0u, c.romBytes - 1}) {
            const auto address = static_cast<uint16_t>(start + offset);
            EXPECT_EQ(machine.ReadByte(address), machine.GetRoms()[0].bytes[offset]) << std::hex << address;
            // Writes the complement of the byte that is there, so a write that got through to the
            // ROM would change it whatever its value.
            machine.WriteByte(address, static_cast<uint8_t>(~machine.ReadByte(address)));
            EXPECT_EQ(machine.ReadByte(address), machine.GetRoms()[0].bytes[offset]) << "ROM written at " << address;
        }
    }

    machine.WriteByte(0x4000, 0x5A);
    for (uint16_t mirror : c.ramMirrors) EXPECT_EQ(machine.ReadByte(mirror), 0x5A) << std::hex << mirror;
    // The first check shows that a write at 0x4000 is seen at the mirrors, this one that a write
    // at a mirror is seen at 0x4000. The list of mirrors must not be empty, since its last entry
    // is used here.
    machine.WriteByte(c.ramMirrors.back(), 0xA5);
    EXPECT_EQ(machine.ReadByte(0x4000), 0xA5) << "the last mirror writes the same RAM";

    for (uint16_t address : c.unmapped) {
        // 0x12 differs from the 0xFF that an unmapped address reads as, so a byte that was stored
        // would show.
        machine.WriteByte(address, 0x12);
        EXPECT_EQ(machine.ReadByte(address), 0xFF) << std::hex << address;
    }
    MemoryLayout layout;
    machine.GetMemoryLayout(layout);
    EXPECT_EQ(layout.ramTop, c.kilobytes == 1 ? 0x43FF : 0x7FFF);
}

// With 1 KB the RAM repeats every 0x400 bytes: 0x5C00 is 0x4000 + 7 x 0x400. The 4 KB ROM fills
// only the lower half of each 8 KB ROM area, which leaves gaps such as 0x1000 to 0x1FFF and 0x3000
// to 0x3FFF.
INSTANTIATE_TEST_SUITE_P(
    Models, ZX81MemoryMapTest,
    ::testing::Values(
        MirrorCase{"ZX81_1K", MACHINE_ZX81, 1, false, ROM_ZX81, 0x2000,
                   {0x4000, 0x4400, 0x5C00, 0x7C00, 0xC000, 0xC400, 0xFC00}, {}},
        MirrorCase{"ZX81_16K", MACHINE_ZX81, 16, false, ROM_ZX81, 0x2000, {0x4000, 0xC000}, {}},
        // Sizes other than 1 KB give 16 KB.
        MirrorCase{"ZX81_4K", MACHINE_ZX81, 4, false, ROM_ZX81, 0x2000, {0x4000, 0xC000}, {}},
        MirrorCase{"ZX80_4KRom", MACHINE_ZX80, 16, false, ROM_ZX80, 0x1000, {0x4000, 0xC000},
                   {0x1000, 0x1FFF, 0x3000, 0x3FFF, 0x9000, 0xB000}},
        MirrorCase{"ZX80_1K_ZX81Rom", MACHINE_ZX80, 1, true, ROM_ZX81, 0x2000, {0x4000, 0x7C00, 0xC000, 0xFC00}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZX81Memory, SetRAMSizeRemapsAndStopsTheNmiGenerator)
{
    ZX81SettingsGuard guard;
    GetSettings().ZX81RAMSize = 16;
    FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    // The generator and the program counter get values that differ from a reset machine's, so the
    // checks after SetRAMSize show that the call resets both.
    machine.SetNMIGenerator(true);
    machine.Cpu().m_pc = 0x1234;

    // This call takes bytes, while the RAM settings count kilobytes.
    EXPECT_TRUE(machine.SetRAMSize(1024));
    EXPECT_EQ(machine.GetRamTop(), 0x43FF);
    machine.WriteByte(0x4000, 0x77);
    EXPECT_EQ(machine.ReadByte(0x4400), 0x77);
    EXPECT_FALSE(machine.IsNMIGeneratorOn());
    EXPECT_EQ(machine.Cpu().m_pc, 0);

    // 2048 bytes is not the 1 KB size, so the machine gets 16 KB, as it does for a setting of 4.
    EXPECT_TRUE(machine.SetRAMSize(2048));
    EXPECT_EQ(machine.GetRamTop(), 0x7FFF);
    EXPECT_EQ(machine.ReadByte(0x4000), 0x77) << "RAM keeps its bytes";
    machine.WriteByte(0x4400, 0x01);
    EXPECT_EQ(machine.ReadByte(0x4000), 0x77) << "16 KB has no mirror at 0x4400";
}

TEST(ZX81Memory, PowerOnFillsRamFromTheMachineSeed)
{
    ZX81SettingsGuard guard;
    FakeHost host;
    host.m_random = 1;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    // state = 1 x 214013 + 2531011 = 2745024: its top half is 0x0029.
    EXPECT_EQ(machine.GetRam()[0], 0x29);
    // The two bytes of the generator's top half are stored low byte first: 0x0029 gives 0x29 and
    // then 0x00.
    EXPECT_EQ(machine.GetRam()[1], 0x00);
    EXPECT_EQ(machine.GetRam().size(), 0x4000u);
}

TEST(ZX81Memory, LogsEveryMirrorWhenHardwareLoggingIsOn)
{
    ZX81SettingsGuard guard;
    // Capturing starts before the machine is built, because the mirrors are logged while its
    // memory map is set up.
    lumo::test::LogCapture log;
    GetSettings().HardwareLogLevel = 1;
    GetSettings().ZX80RAMSize = 16;
    FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX80, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    const std::vector<std::string> expected = {
        "[ZX81]   ROM mirror starting at $0000", "[ZX81]   ROM mirror starting at $2000",
        "[ZX81]   ROM mirror starting at $8000", "[ZX81]   ROM mirror starting at $A000",
        "[ZX81]   RAM mirror starting at $4000", "[ZX81]   RAM mirror starting at $C000",
    };
    std::vector<std::string> mirrors;
    // Other messages logged during construction are left out, so the comparison covers just the
    // mirror lines and their order: ROM first, then RAM, each by rising address.
    for (const std::string& text : log.Texts()) {
        if (text.find("mirror") != std::string::npos) mirrors.push_back(text);
    }
    EXPECT_EQ(mirrors, expected);

    log.Clear();
    // The level is raised on a machine that already exists and has to take effect at once. The log
    // was cleared first, so whatever it holds now comes from the port write.
    GetSettings().HardwareLogLevel = 3;
    machine.WritePort(0xFFFF, 0);
    ASSERT_FALSE(log.Texts().empty());
    // rfind with start position 0 tests whether the text begins with this prefix. The T-state
    // number that follows it is left open.
    EXPECT_EQ(log.Texts().back().rfind("[ZX81] Stopping VSYNC due to writing to any port. m _linecntr = 0. ts = ", 0), 0u);
}

// ---- The picture from display-file fetches ----------------------------------------------

// With I = 0x40 the character set is read from RAM at 0x4000, so the shapes are the
// test's own: character 0x26 has 0x3C in pixel row 1.
class ZX81DisplayTest : public ::testing::Test {
protected:
    static constexpr uint16_t kDisplayByte = 0x4200; // fetched through 0xC200
    static constexpr uint64_t kIntAt = 1000;

    void SetUp() override
    {
        m_machine = ConstructModel<ZX81>(MACHINE_ZX81, &m_host, lumo::test::ConfigFromSettings());
        ZX81Z80& cpu = m_machine->Cpu();
        cpu.m_i = 0x40;
        // Power-on fills the RAM with pseudo-random bytes, so the shapes and the display bytes are
        // cleared first. The 64 shapes take 0x4000 to 0x41FF, which leaves 0x4200 free for the
        // display byte.
        for (uint16_t a = 0x4000; a < 0x4400; ++a) m_machine->WriteByte(a, 0);
        m_machine->WriteByte(0x4000 + 0x26 * 8 + 1, 0x3C);
        // An INT accepted at T-state 1000: line counter 1, so pixel row 1 is drawn.
        cpu.m_tstates = kIntAt;
        // The clock has to be set before this call, since lines and columns are worked out from
        // the time of the interrupt. FetchAt counts its T-states from the same moment.
        m_machine->OnInterruptAccepted();
    }

    // Plants a code in RAM, moves the clock and makes the fetch the CPU would make there. The
    // clock alone decides the column, so it must be set before the fetch: 62 T-states after the
    // interrupt is column 0, whatever the address.
    uint8_t FetchAt(uint64_t afterInt, uint16_t address, uint8_t code)
    {
        // Clearing bit 15 turns the fetch address 0xC200 into 0x4200, the RAM behind it. Addresses
        // in the lower half stay as they are.
        m_machine->WriteByte(address & 0x7FFF, code);
        m_machine->Cpu().m_tstates = static_cast<uint32_t>(kIntAt + afterInt);
        return m_machine->FetchDisplayByte(address);
    }

    ZX81SettingsGuard m_guard;
    FakeHost m_host;
    std::unique_ptr<ZX81> m_machine;
};

struct FetchCase {
    const char* name;
    uint16_t address;
    uint8_t code;
    uint64_t afterInt;
    uint8_t expectedByte;
    int32_t drawnColumn; // -1: nothing drawn
    uint8_t expectedPixels;
};

class ZX81FetchTest : public ZX81DisplayTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(ZX81FetchTest, FetchFromTheDisplayFileDrawsACell)
{
    const FetchCase& c = GetParam();
    EXPECT_EQ(FetchAt(c.afterInt, c.address, c.code), c.expectedByte);
    const SpeccyDisplayFrame& back = m_machine->BackFrame();
    for (uint32_t column = 0; column < 32; ++column) {
        const bool drawn = static_cast<int32_t>(column) == c.drawnColumn;
        EXPECT_EQ(back.Line(0)[column], drawn ? c.expectedPixels : 0) << "column " << column;
        EXPECT_EQ(back.Line(0)[SpeccyDisplayFrame::kAttributeOffset + column], ZX81::kPlainAttribute);
    }
}

// A cell takes four T-states and column 0 starts 60 after the interrupt, so the column is (T - 60)
// / 4: 63 gives 0, 64 gives 1 and 184 gives 31. At 59 and 188 nothing is drawn, yet the CPU still
// gets a NOP. Only a code with bit 6 set, such as HALT, or a fetch below 0x8000 returns the byte
// itself. Code 0xA6 is 0x26 inverted, so 0x3C shows as 0xC3.
INSTANTIATE_TEST_SUITE_P(
    Cells, ZX81FetchTest,
    ::testing::Values(FetchCase{"HaltIsExecuted", 0xC200, 0x76, 62, 0x76, -1, 0},
                      FetchCase{"LowerHalfIsPlainCode", 0x4200, 0x26, 62, 0x26, -1, 0},
                      FetchCase{"CharacterBecomesNop", 0xC200, 0x26, 62, 0x00, 0, 0x3C},
                      FetchCase{"InverseCharacter", 0xC200, 0xA6, 62, 0x00, 0, 0xC3},
                      FetchCase{"TooEarlyForColumn0", 0xC200, 0x26, 59, 0x00, -1, 0},
                      FetchCase{"FirstColumnStarts", 0xC200, 0x26, 60, 0x00, 0, 0x3C},
                      FetchCase{"FirstColumnEnds", 0xC200, 0x26, 63, 0x00, 0, 0x3C},
                      FetchCase{"SecondColumn", 0xC200, 0x26, 64, 0x00, 1, 0x3C},
                      FetchCase{"LastColumn", 0xC200, 0x26, 60 + 31 * 4, 0x00, 31, 0x3C},
                      FetchCase{"PastTheLastColumn", 0xC200, 0x26, 60 + 32 * 4, 0x00, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZX81DisplayTest, LinesCountFromTheFirstInterruptAfterVsync)
{
    // Every pixel row of the character is the same here, whatever the line counter.
    for (uint16_t j = 0; j < 8; ++j) m_machine->WriteByte(0x4000 + 0x26 * 8 + j, 0x3C);
    auto lineStartingAt = [&](uint64_t line) {
        m_machine->Cpu().m_tstates = static_cast<uint32_t>(kIntAt + line * 207);
        m_machine->OnInterruptAccepted();
    };

    // Five lines of 207 T-states after the first INT: display line 5 (top line still 0).
    lineStartingAt(5);
    FetchAt(5 * 207 + 62, 0xC200, 0x26);
    EXPECT_EQ(m_machine->BackFrame().Line(5)[0], 0x3C);

    // An OUT sets the top line to 56; a cell drawn on line 10 then moves it up to 10,
    // so that line becomes the picture's first.
    m_machine->WritePort(0xFFFF, 0);
    EXPECT_EQ(m_machine->GetTopLine(), 56u);
    lineStartingAt(10);
    // 66 T-states into the line is (66 - 60) / 4 = column 1, so this cell cannot be mistaken for
    // the one drawn in column 0 before.
    FetchAt(10 * 207 + 66, 0xC200, 0x26);
    EXPECT_EQ(m_machine->GetTopLine(), 10u);
    EXPECT_EQ(m_machine->BackFrame().Line(0)[1], 0x3C);
}

TEST_F(ZX81DisplayTest, InterruptAfterTheLastPictureLineSwapsTheFrames)
{
    FetchAt(62, 0xC200, 0x26);
    // Both addresses are kept from before the swap, so the test can tell that the frames changed
    // places and were not copied.
    SpeccyDisplayFrame* drawn = &m_machine->BackFrame();
    SpeccyDisplayFrame* shown = m_machine->GetDisplay();
    ASSERT_NE(drawn, shown);
    // Some stale picture in the frame that will become the back one.
    shown->Line(100)[7] = 0xFF;
    shown->Line(100)[SpeccyDisplayFrame::kAttributeOffset + 7] = 0x12;

    // The counter is 1 after the INT of SetUp; 191 more bring it to 192.
    for (int i = 0; i < 191; ++i) m_machine->OnInterruptAccepted();
    // Reaching 192 does not swap yet. It takes one more interrupt with the counter already at 192.
    EXPECT_EQ(m_machine->GetDisplay(), shown);
    ASSERT_EQ(m_machine->GetLineCounter(), 192u);
    // Cleared here so that only the interrupt that swaps the frames can set it again.
    m_machine->m_displayChanged = false;

    m_machine->OnInterruptAccepted();
    EXPECT_EQ(m_machine->GetDisplay(), drawn);
    EXPECT_EQ(m_machine->GetDisplay()->Line(0)[0], 0x3C);
    EXPECT_TRUE(m_machine->m_displayChanged);
    EXPECT_EQ(m_machine->BackFrame().Line(100)[7], 0x00) << "the new back frame is cleared";
    EXPECT_EQ(m_machine->BackFrame().Line(100)[SpeccyDisplayFrame::kAttributeOffset + 7], ZX81::kPlainAttribute);
}

// ---- INT from the refresh register --------------------------------------------------------

TEST(ZX81Bus, IntIsRequestedWhileBit6OfTheRefreshAddressIsLow)
{
    ZX81SettingsGuard guard;
    FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    struct Case {
        uint8_t r;
        uint8_t r7;
        // The level of the line, which is active low: 0 requests an interrupt.
        uint8_t intLine;
    };
    // The low seven bits of the refresh address come from m_r and bit 7 from m_r7, so bit 6 of m_r
    // decides alone. 0x3F and 0xBF have it clear and pull the line low; 0x40 and 0x7F have it set.
    for (const Case& c : {Case{0x3F, 0x00, 0}, Case{0x40, 0x00, 1}, Case{0x7F, 0x80, 1}, Case{0xBF, 0x80, 0},
                          Case{0x00, 0x80, 0}}) {
        machine.Cpu().m_r = c.r;
        machine.Cpu().m_r7 = c.r7;
        machine.Cpu().BeforeFetch(0x0000);
        EXPECT_EQ(machine.Cpu().m_intLine, c.intLine) << "R " << int(c.r) << " R7 " << int(c.r7);
    }
}

TEST(ZX81Bus, PortAccessesCostFourTstatesAndFramesLast65000)
{
    ZX81SettingsGuard guard;
    FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    ZX81Z80& cpu = machine.Cpu();
    cpu.m_tstates = 100;
    cpu.ReadPort(0xFFFF);
    EXPECT_EQ(cpu.m_tstates, 104u);
    cpu.WritePort(0xFFFF, 0);
    EXPECT_EQ(cpu.m_tstates, 108u);

    // The first machine's clock was set by hand, so the length of a frame is measured on a new
    // one.
    auto freshOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());

    ZX81& fresh = *freshOwner;
    ASSERT_TRUE(fresh.RunFrame());
    EXPECT_EQ(fresh.GetTimings().clockHz, 3250000u);
    EXPECT_GE(fresh.GetTotalTstates(), 65000u);
    // A frame may overrun by less than the longest Z80 instruction, 23 T-states. 65,000 T-states
    // at 3.25 MHz are 20 ms, which makes 50 frames a second.
    EXPECT_LT(fresh.GetTotalTstates(), 65000u + 23);
}

// ---- NMI generator, VSYNC and the line counter ---------------------------------------------

const ScheduledEvent* FindEntry(ZX81& machine, int32_t id)
{
    // The result points at the scheduler's own entry, so look it up again after the machine has
    // run or the generator was switched. A null result means the event is not scheduled, which the
    // tests expect when the generator is off.
    for (const ScheduledEvent& entry : machine.GetScheduler().Entries()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

struct NmiPortCase {
    uint16_t port;
    bool onBefore;
    bool onAfter;
};

TEST(ZX81Ports, OutSwitchesTheNmiGeneratorByPortBits)
{
    ZX81SettingsGuard guard;
    FakeHost host;
    // Port bit 0 low switches the generator on and bit 1 low switches it off. With both low, as in
    // 0xFC, on wins; with both high, as in 0xFF, the state stays. The high half of the port plays
    // no part, as 0x01FE shows.
    for (const NmiPortCase& c : {NmiPortCase{0xFD, true, false}, NmiPortCase{0xFD, false, false},
                                 NmiPortCase{0xFE, false, true}, NmiPortCase{0xFC, true, true},
                                 NmiPortCase{0xFC, false, true}, NmiPortCase{0xFF, true, true},
                                 NmiPortCase{0xFF, false, false}, NmiPortCase{0x01FE, false, true}}) {
        auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
        ZX81& machine = *machineOwner;
        machine.SetNMIGenerator(c.onBefore);
        machine.Cpu().m_tstates = 500;
        machine.WritePort(c.port, 0);
        EXPECT_EQ(machine.IsNMIGeneratorOn(), c.onAfter) << std::hex << c.port;
        const ScheduledEvent* entry = FindEntry(machine, machine.GetEventGenerateNMI());
        ASSERT_EQ(entry != nullptr, c.onAfter) << std::hex << c.port;
        if (entry != nullptr) {
            // Switching on sets the event 207 T-states ahead, even if the generator was on
            // already: 500 + 207 = 707. Port 0xFF leaves the entry made at T-state 0 alone, so
            // that one is still due at 207.
            EXPECT_EQ(entry->due, c.onBefore && (c.port & 1) != 0 ? 207u : 707u);
        }
    }
}

TEST(ZX81Ports, TheZX80HasNoNmiGenerator)
{
    ZX81SettingsGuard guard;
    GetSettings().ZX80UseZX81ROM = true;
    FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX80, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    // No NMI event was registered for this machine, so its id stays 0. The machine type decides
    // this, not the ROM: the ZX80 here runs the ZX81's.
    EXPECT_EQ(machine.GetEventGenerateNMI(), 0);
    machine.WritePort(0xFE, 0);
    EXPECT_FALSE(machine.IsNMIGeneratorOn());
    ASSERT_TRUE(machine.RunFrame());
    EXPECT_EQ(machine.Cpu().m_nmiPending, 0);
}

TEST(ZX81Ports, EachAcceptedNmiSchedulesTheNext207TstatesLater)
{
    ZX81SettingsGuard guard;
    FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    // NOPs in RAM with interrupts off; the NMI routine of a missing ROM does not matter.
    for (uint16_t a = 0x4000; a < 0x4100; ++a) machine.WriteByte(a, 0x00);
    machine.Cpu().m_pc = 0x4000;
    ASSERT_TRUE(machine.RunToNextEvent() == false); // "Frame start"
    // Switched on only after the frame-start event is out of the way, so the next event to come is
    // the NMI.
    machine.SetNMIGenerator(true);
    const uint32_t linesBefore = machine.GetLineCounter();

    machine.RunToNextEvent(); // "Generate NMI"
    ASSERT_EQ(machine.Cpu().m_nmiPending, 1);
    // The event only marks the NMI as pending; the CPU takes it at the next step and jumps to
    // 0x0066, the Z80's fixed NMI address. Accepting it also counts a line.
    machine.Step();
    EXPECT_EQ(machine.Cpu().m_pc, 0x0066);
    EXPECT_EQ(machine.GetLineCounter(), linesBefore + 1);
    const ScheduledEvent* next = FindEntry(machine, machine.GetEventGenerateNMI());
    ASSERT_NE(next, nullptr);
    // The next NMI is timed from the clock after the acceptance, not from the time the last one
    // was due.
    EXPECT_EQ(next->due, machine.Cpu().m_tstates + 207);
}

TEST(ZX81Ports, EvenInWithTheGeneratorOffStartsVsync)
{
    ZX81SettingsGuard guard;
    FakeHost host;
    struct Case {
        uint16_t port;
        bool generatorOn;
        bool vsync;
    };
    for (const Case& c : {Case{0xFEFE, false, true}, Case{0x00FE, false, true}, Case{0xFEFF, false, false},
                          Case{0xFEFE, true, false}}) {
        auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
        ZX81& machine = *machineOwner;
        machine.SetNMIGenerator(c.generatorOn);
        machine.Cpu().m_tstates = 300;
        // Two interrupts bring the line counter to 2, so a VSYNC that resets it to 0 can be told
        // from a read that leaves it alone.
        machine.OnInterruptAccepted();
        machine.OnInterruptAccepted();
        machine.ReadPort(c.port);
        EXPECT_EQ(machine.IsVSyncActive(), c.vsync) << std::hex << c.port;
        EXPECT_EQ(machine.GetLineCounter(), c.vsync ? 0u : 2u) << std::hex << c.port;
        // Any OUT ends it.
        machine.WritePort(0xFFFF, 0);
        EXPECT_FALSE(machine.IsVSyncActive());
    }
}

// ---- Keyboard ---------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    int32_t joystick;
    uint8_t row;        // host row pressed (address line A8 + row), 0xFF none
    uint8_t rowBits;
    uint16_t extraWord; // of the input block
    std::array<uint8_t, 8> expected; // data bits 0-4 read on each address line, 0 = pressed
};

class ZX81KeyboardTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ZX81KeyboardTest, KeysClearTheirBitsOnTheirAddressLine)
{
    const KeyCase& c = GetParam();
    ZX81SettingsGuard guard;
    GetSettings().EmulatedJoystick = c.joystick;
    FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    MachineInput input;
    // 0xFF stands for no key and must not be used as an index, since the port has only eight rows.
    if (c.row != 0xFF) input.keyRows[c.row] = c.rowBits;
    input.keyboardJoystick = c.extraWord;
    // The machine keeps a pointer to the block, so the block has to live as long as the port reads
    // below.
    machine.m_input = &input;
    for (uint32_t line = 0; line < 8; ++line) {
        const auto port = static_cast<uint16_t>(~(1u << (8 + line)) & 0xFFFE);
        // Only the low five bits carry keys, so the other three are masked off.
        EXPECT_EQ(machine.ReadPort(port) & 0x1F, c.expected[line]) << "A" << 8 + line;
    }
}

constexpr uint8_t kZX81NoKey = 0x1F;
// A pressed key clears its bit: row bits 0x05 give 0x1F - 0x05 = 0x1A. PC keys the ZX81 lacks
// become SHIFT, bit 0 of A8, with a second key: backspace is SHIFT and 0, minus SHIFT and J.
// Joystick setting 1 sends SHIFT with a cursor key and has no fire; setting 2 sends the bare
// digits, with 0 as fire; setting 0 sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, ZX81KeyboardTest,
    ::testing::Values(
        KeyCase{"PlainRow", 0, 2, 0x05, 0, {kZX81NoKey, kZX81NoKey, 0x1A, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"Backspace", 0, 0xFF, 0, 0x0040, {0x1E, kZX81NoKey, kZX81NoKey, kZX81NoKey, 0x1E, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"Semicolon", 0, 0xFF, 0, 0x0080, {0x1A, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"Comma", 0, 0xFF, 0, 0x0200, {0x1E, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, 0x1D}},
        KeyCase{"Minus", 0, 0xFF, 0, 0x0400, {0x1E, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, 0x17, kZX81NoKey}},
        KeyCase{"Equals", 0, 0xFF, 0, 0x0800, {0x1E, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, 0x1D, kZX81NoKey}},
        KeyCase{"Slash", 0, 0xFF, 0, 0x2000, {0x0E, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"CursorJoystickLeft", 1, 0xFF, 0, 0x01, {0x1E, kZX81NoKey, kZX81NoKey, 0x0F, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"CursorJoystickDown", 1, 0xFF, 0, 0x08, {0x1E, kZX81NoKey, kZX81NoKey, kZX81NoKey, 0x0F, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"CursorJoystickIgnoresFire", 1, 0xFF, 0, 0x10, {kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"PlainJoystickRight", 2, 0xFF, 0, 0x02, {kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, 0x1B, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"PlainJoystickFire", 2, 0xFF, 0, 0x10, {kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, 0x1E, kZX81NoKey, kZX81NoKey, kZX81NoKey}},
        KeyCase{"NoJoystickSetting", 0, 0xFF, 0, 0x0F, {kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey, kZX81NoKey}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZX81Keyboard, AllLinesLowReadsEveryRow)
{
    ZX81SettingsGuard guard;
    FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, lumo::test::ConfigFromSettings());
    ZX81& machine = *machineOwner;
    MachineInput input;
    input.keyRows[1] = 0x01;
    input.keyRows[6] = 0x10;
    machine.m_input = &input;
    // With A8 to A15 all low the rows are combined, and a key in any of them clears its bit: 0x1F
    // without 0x01 and 0x10 is 0x0E.
    EXPECT_EQ(machine.ReadPort(0x00FE) & 0x1F, 0x0E);
    EXPECT_EQ(machine.ReadPort(0x00FF), 0xFF) << "odd ports read nothing";
}

// ---- Add-ons on the bus -------------------------------------------------------------------

class ZX81AddOnTest : public ::testing::Test {
protected:
    void SetUp() override { m_machine = ConstructModel<ZX81>(MACHINE_ZX81, &m_host, lumo::test::ConfigFromSettings()); }

    // Builds a device for the machine, hands it to the host and connects it. The plain pointer is
    // taken before the move, since the unique_ptr is empty afterwards, and it is valid only while
    // the host keeps the device.
    template <typename Device> Device* Attach(PeripheralType type)
    {
        auto device = std::make_unique<Device>(m_machine.get());
        device->Initialise();
        Device* raw = device.get();
        m_host.AttachDevice(type, std::move(device));
        EXPECT_TRUE(m_machine->AddPeripheral(type));
        // Rebuilds the memory maps now that the device is connected.
        m_machine->ApplyMemoryMaps();
        return raw;
    }

    // Members are destroyed from the last to the first: the machine goes before the host it points
    // to, and the settings are restored at the end.
    ZX81SettingsGuard m_guard;
    FakeHost m_host;
    std::unique_ptr<ZX81> m_machine;
};

TEST_F(ZX81AddOnTest, QSSoundBoardListensAtTheTopOfRam)
{
    auto* board = Attach<QSSoundBoard>(PERIPHERAL_QS_SOUNDBOARD);
    ZX81Z80& cpu = m_machine->Cpu();
    // 0x7FFF selects a register of the sound chip and 0x7FFE writes its data. Access through the
    // CPU reaches the board, while the machine's own ReadByte below sees just the RAM.
    cpu.WriteMemory(0x7FFF, 0x01);
    cpu.WriteMemory(0x7FFE, 0x0F);
    EXPECT_EQ(board->Chip().Registers()[1], 0x0F);
    // The AY masks its register 1 to four bits; the read comes from the chip, not the RAM.
    cpu.WriteMemory(0x7FFE, 0xFF);
    EXPECT_EQ(cpu.ReadMemory(0x7FFE), 0x0F);
    EXPECT_EQ(m_machine->ReadByte(0x7FFE), 0xFF) << "the RAM underneath keeps the byte";
    EXPECT_EQ(m_machine->ReadByte(0x7FFF), 0x01);
}

TEST_F(ZX81AddOnTest, ZXPrinterGetsThePortsItDecodes)
{
    auto* printer = Attach<ZXPrinter>(PERIPHERAL_ZX_PRINTER);
    // 0xFB has port bit 2 low, the bit the printer decodes. The later OUT to 0xFF has it high, so
    // its 0x04 must not reach the motor.
    m_machine->Cpu().WritePort(0x00FB, 0x00);
    EXPECT_EQ(printer->GetMotor(), ZXPrinter::kMotorFast);
    EXPECT_EQ(m_machine->Cpu().ReadPort(0x00FB), printer->Status());
    m_machine->Cpu().WritePort(0x00FF, 0x04);
    EXPECT_EQ(printer->GetMotor(), ZXPrinter::kMotorFast) << "port bit 2 set: not the printer";
}

TEST_F(ZX81AddOnTest, Chroma81ColoursTheCellsItsModeNames)
{
    Attach<Chroma81>(PERIPHERAL_CHROMA81);
    ZX81Z80& cpu = m_machine->Cpu();
    cpu.m_i = 0x40;
    m_machine->WriteByte(0x4000 + 0x26 * 8 + 1, 0x3C);
    cpu.m_tstates = 1000;
    m_machine->OnInterruptAccepted(); // line counter 1

    struct Case {
        uint8_t control;
        uint32_t mode;
        uint16_t colourAddress; // where the cell's colour byte is read
        uint8_t colour;
        uint8_t attribute;
    };
    // Character-code mode: 0xC000 + code x 8 + pixel row. Attribute-file mode: the
    // fetched address itself (0xC200 shows the Chroma's memory there).
    for (const Case& c : {Case{0x20, 1, 0xC000 + 0x26 * 8 + 1, 0x21, 0x11}, Case{0x30, 2, 0xC200, 0x8A, 0x42},
                          Case{0x00, 0, 0xC200, 0x8A, 0x38}}) {
        cpu.WritePort(ChromaInterface::kControlPort, c.control);
        EXPECT_EQ(m_machine->GetColourMode(), c.mode);
        m_machine->WriteByte(c.colourAddress, c.colour);
        // Written after the colour byte. Where 0xC200 is just a mirror of this RAM, the colour
        // would otherwise overwrite the character code.
        m_machine->WriteByte(0x4200, 0x26);
        cpu.m_tstates = 1062;
        EXPECT_EQ(m_machine->FetchDisplayByte(0xC200), 0x00);
        EXPECT_EQ(m_machine->BackFrame().Line(0)[SpeccyDisplayFrame::kAttributeOffset], c.attribute)
            << "control " << int(c.control);
    }
    m_machine->Reset();
    EXPECT_EQ(m_machine->GetColourMode(), 0u);
}

// ---- The real ROMs ----------------------------------------------------------------------

class ZX81RomTest : public ::testing::Test {
protected:
    // The ROMs test and clear RAM first, which takes them over two seconds.
    static constexpr int kBootFrames = 300;

    std::unique_ptr<ZX81> Build(MachineType type, const std::filesystem::path& rom, RomId id)
    {
        // The ROM file has to be chosen before the machine is built, so that it starts with that
        // ROM.
        SpeccySettingsGuard::UseRomFile(id, rom);
        return ConstructModel<ZX81>(type, &m_host, lumo::test::ConfigFromSettings());
    }

    // A ZX81 whose editor waits for a key, with its cursor at the left of the screen.
    std::unique_ptr<ZX81> BootZX81(const std::filesystem::path& rom)
    {
        auto machine = Build(MACHINE_ZX81, rom, ROM_ZX81);
        const std::vector<uint8_t>& bytes = machine->GetRoms()[0].bytes;
        // Waits for both conditions, since the editor's readiness and its picture need not come in
        // the same frame. 0xB0 is the inverse K, looked for at any pixel line of column 0.
        const int frames = RunFramesUntil(*machine, kBootFrames, [&] {
            return machine->IsReadyForKey() && ColumnShows(*machine->GetDisplay(), bytes, 0x1E00, 0, 0xB0);
        });
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The caller gets the machine even after a failure.
        EXPECT_LE(frames, kBootFrames) << "the ZX81 did not show its cursor";
        return machine;
    }

    ZX81SettingsGuard m_guard;
    FakeHost m_host;
};

TEST_F(ZX81RomTest, ZX81BootsToTheInverseKCursorBottomLeft)
{
    LUMO_REQUIRE_SHARED(rom, "roms/zx81.rom");
    GetSettings().ZX81RAMSize = 16;
    auto machine = BootZX81(rom);
    const std::vector<uint8_t>& bytes = machine->GetRoms()[0].bytes;
    const SpeccyDisplayFrame& frame = *machine->GetDisplay();
    for (uint32_t row = 0; row < 24; ++row) {
        for (uint32_t column = 0; column < 32; ++column) {
            // Row 23, column 0 must hold the cursor and the other 767 cells must be blank, so
            // leftovers of the boot fail the test too.
            const uint8_t code = row == 23 && column == 0 ? 0xB0 : 0x00;
            EXPECT_TRUE(CellShows(frame, bytes, 0x1E00, row, column, code)) << row << "," << column;
        }
    }
    EXPECT_EQ(frame.Line(191)[SpeccyDisplayFrame::kAttributeOffset], ZX81::kPlainAttribute);
    EXPECT_EQ(machine->Cpu().m_iy, 0x4000);
}

TEST_F(ZX81RomTest, ZX81With1KBootsToItsCursor)
{
    LUMO_REQUIRE_SHARED(rom, "roms/zx81.rom");
    GetSettings().ZX81RAMSize = 1;
    auto machine = BootZX81(rom);
    EXPECT_EQ(machine->GetRamTop(), 0x43FF);
    // The ROM found the RAM's end: RAMTOP is 0x4400.
    EXPECT_EQ(machine->ReadWord(0x4004), 0x4400);
}

TEST_F(ZX81RomTest, ZX81TypedPrintShowsItsResult)
{
    LUMO_REQUIRE_SHARED(rom, "roms/zx81.rom");
    auto machine = BootZX81(rom);
    ASSERT_EQ(machine->QueueKeyboardCommand("PRINT 2+2", true), LS_OK);
    const std::vector<uint8_t>& bytes = machine->GetRoms()[0].bytes;
    // The answer at the top left, the report "0/0" at the bottom.
    const int frames = RunFramesUntil(*machine, 400, [&] {
        // The display is asked for anew after each frame, because the swap makes another frame the
        // shown one. A reference kept from before could show an old picture.
        const SpeccyDisplayFrame& frame = *machine->GetDisplay();
        return machine->GetKeyboardQueueState() == KeyboardQueueState::Idle &&
               CellShows(frame, bytes, 0x1E00, 0, 0, ZX81Code('4')) &&
               CellShows(frame, bytes, 0x1E00, 23, 0, ZX81Code('0'));
    });
    ASSERT_LE(frames, 400) << "PRINT 2+2 did not show 4 within 400 frames";
    // A blank next to the 4 shows that the answer is a single digit and not the start of a longer
    // number.
    EXPECT_TRUE(CellShows(*machine->GetDisplay(), bytes, 0x1E00, 0, 1, 0x00));
}

TEST_F(ZX81RomTest, ZX80BootsToItsCursor)
{
    LUMO_REQUIRE_SHARED(rom, "roms/zx80.rom");
    auto machine = Build(MACHINE_ZX80, rom, ROM_ZX80);
    ASSERT_TRUE(machine->HasZX80Rom());
    const std::vector<uint8_t>& bytes = machine->GetRoms()[0].bytes;
    const int frames = RunFramesUntil(*machine, kBootFrames, [&] {
        // The 4 KB ROM has its character set at 0x0E00, where the ZX81's is at 0x1E00. The cursor
        // has the same code in both.
        return ColumnShows(*machine->GetDisplay(), bytes, 0x0E00, 0, 0xB0);
    });
    EXPECT_LE(frames, kBootFrames) << "the ZX80 did not show its cursor";
    EXPECT_FALSE(ColumnShows(*machine->GetDisplay(), bytes, 0x0E00, 1, 0xB0));
}

TEST_F(ZX81RomTest, ProgramPlacedInMemoryRunsTetris)
{
    LUMO_REQUIRE_SHARED(rom, "roms/zx81.rom");
    LUMO_REQUIRE_SHARED(program, "testdata/media/zx81/tetris.p");
    auto machine = BootZX81(rom);

    // LOAD "" until the ROM starts reading the tape; there the program is put in place
    // as a tape load would leave it, and LOAD returns.
    ASSERT_EQ(machine->QueueKeyboardCommand("LOAD \"\"", true), LS_OK);
    Breakpoint tapeRead;
    tapeRead.address = PagedAddress{0x038B, kNoPageId, ROM_ZX81};
    const int32_t id = machine->AddBreakpoint(tapeRead);
    // The condition stays false, so the run ends at the breakpoint or after 400 frames and gives
    // 401 either way. The check of the program counter that follows tells which it was.
    ASSERT_LE(RunFramesUntil(*machine, 400, [] { return false; }), 401);
    ASSERT_EQ(machine->Cpu().m_pc, 0x038B) << "LOAD did not reach the tape";
    // Removed before going on, or the machine would stop again if it came back to this address.
    machine->DeleteBreakpoint(id);

    const std::vector<uint8_t> image = ReadFile(program);
    // 0x74 bytes is the stretch from 0x4009 to 0x407D, where the program starts, so the image must
    // hold more than system variables. An unreadable file, which gives no bytes, fails here as
    // well.
    ASSERT_GT(image.size(), 0x74u);
    // A .P file is a copy of memory from 0x4009 on; the nine bytes below it are not in the file
    // and keep what the ROM put there.
    for (size_t i = 0; i < image.size(); ++i) machine->WriteByte(static_cast<uint16_t>(0x4009 + i), image[i]);
    // Drops two 16-bit words from the stack, the return addresses of the tape routine that is
    // being skipped, before execution goes on at 0x0207.
    machine->Cpu().m_sp = static_cast<uint16_t>(machine->Cpu().m_sp + 4);
    machine->Cpu().m_pc = 0x0207;

    const std::vector<uint8_t>& bytes = machine->GetRoms()[0].bytes;
    // The title screen is searched cell by cell, since the place of the text on it is not fixed by
    // the test. The limit of 500 frames is ten seconds of machine time.
    const int frames = RunFramesUntil(*machine, 500, [&] {
        return ShowsTextAnywhere(*machine->GetDisplay(), bytes, "RUSSELL MARKS");
    });
    EXPECT_LE(frames, 500) << "the title screen's credit line never showed";
}

} // namespace
