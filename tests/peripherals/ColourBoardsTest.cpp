// The colour add-ons: the ETI board's latch and cell colours in the display frame, and
// the Chroma interfaces' control port and memory mirrors.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "foundation/NameTables.h"
#include "peripherals/ColourBoards.h"
#include "peripherals/FactoryHost.h"
#include "peripherals/PeripheralFactory.h"

namespace {

using lumo::test::FactoryHost;
using lumo::test::TestMachine;

// Preset for read buffers. It differs from the 0xDF and 0xBF the Chroma boards answer with, so
// finding it afterwards shows that a refused read left the buffer alone.
constexpr uint8_t kColourUntouched = 0xA5;

// A machine with nothing but a display frame, for the board that paints into it.
class DisplayMachine final : public Machine {
public:
    // The model passed here plays no part in the tests, since SupportsPeripheral() accepts every
    // type.
    explicit DisplayMachine(MachineHostServices* host) : Machine(MACHINE_JUPITERACE, host) {}

    void BuildMemoryMap() override { ApplyMemoryMaps(); }
    uint32_t GetFrameTState() override { return 0; }
    SpeccyDisplayFrame* GetDisplay() override { return &m_frame; }
    void GetMemoryLayout(MemoryLayout& layout) override { layout = MemoryLayout{}; }
    int GetNativeSnapshotType() override { return -1; }
    void Reset() override {}
    bool CanSaveAs(FileType) override { return false; }
    // There is no processor to run: both accessors return null, and the tests drive the board by
    // calling its port methods directly.
    const zude80::Z80* GetZ80Const() const override { return nullptr; }
    zude80::Z80* GetZ80() override { return nullptr; }
    bool SupportsPeripheral(PeripheralType) override { return true; }

    // A frame line holds the pixel bytes of columns 0 to 31 first, with the colour byte of each
    // one 32 places further on: the colour of column 5 is at index 37. The column must therefore
    // stay below 32.
    uint8_t Colour(uint32_t line, uint32_t column) { return m_frame.Line(line)[32 + column]; }
    uint8_t Pixels(uint32_t line, uint32_t column) { return m_frame.Line(line)[column]; }

    SpeccyDisplayFrame m_frame;
};

class ETIColourVideoTest : public ::testing::Test {
protected:
    // The host comes before the machine because the machine is given its address when constructed.
    // Members are destroyed in reverse order, so the host also outlives the machine.
    FactoryHost host;
    DisplayMachine machine{&host};
};

TEST_F(ETIColourVideoTest, StartsWithEveryCellInColourSeven)
{
    auto device = peripherals::CreatePeripheral(PERIPHERAL_ETI_COLOUR_VIDEO, machine);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->MapsMemory());
    // No port has been written yet, so creating the board is what sets the colours to 7. The pixel
    // bytes must stay 0. ASSERT stops at the first wrong cell instead of reporting every one.
    for (uint32_t line = 0; line < SpeccyDisplayFrame::kLineCount; ++line) {
        for (uint32_t column = 0; column < 32; ++column) {
            ASSERT_EQ(machine.Colour(line, column), 7) << line << "/" << column;
            ASSERT_EQ(machine.Pixels(line, column), 0) << line << "/" << column;
        }
    }
}

TEST_F(ETIColourVideoTest, LatchesOnlyBytesWithBitSeven)
{
    ETIColourVideo board(&machine);
    const struct {
        uint16_t address;
        uint8_t value;
        bool claimed;
        uint8_t latch;
    } cases[] = {
        {0x2700, 0x85, true, 5},     {0x2700, 0x05, false, 5},  {0x2700, 0xFF, true, 0x7F},
        {0x2700, 0x80, true, 0},     {0x2701, 0x83, false, 0},  {0x26FF, 0x83, true, 0},
        {0x2400, 0x83, true, 0},     {0x23FF, 0x83, false, 0},  {0x3C00, 0x83, false, 0},
    };
    // One board runs through the cases in order, so each expected latch also depends on the writes
    // before it. 0x85 latches 5; 0x05 lacks bit seven, is refused and leaves 5; 0xFF latches 0x7F,
    // the value without bit seven. Writes to 0x2400 and 0x26FF are claimed as cell writes and
    // leave the latch at 0, while 0x23FF and 0x2701 lie outside the board's addresses.
    for (const auto& c : cases) {
        EXPECT_EQ(board.WritePort(c.address, c.value), c.claimed) << std::hex << c.address << " " << int{c.value};
        EXPECT_EQ(board.Latch(), c.latch) << std::hex << c.address << " " << int{c.value};
    }
}

TEST_F(ETIColourVideoTest, ACellWritePaintsItsEightLinesWithTheLatch)
{
    ETIColourVideo board(&machine);
    board.WritePort(0x2700, 0x85);
    const struct {
        uint16_t address;
        uint32_t firstLine;
        uint32_t column;
    } cases[] = {
        {0x2421, 8, 1},
        {0x2400, 0, 0},
        {0x26FF, 184, 31},
        {0x241F, 0, 31},
    };
    for (const auto& c : cases) {
        // The byte written does not choose the colour: 0x00 goes out, and the latched 5 must
        // appear.
        ASSERT_TRUE(board.WritePort(c.address, 0x00));
        for (uint32_t line = c.firstLine; line < c.firstLine + 8; ++line) {
            EXPECT_EQ(machine.Colour(line, c.column), 5) << std::hex << c.address << " line " << line;
        }
        // The cells painted by earlier cases stay painted, so this check and the next hold only
        // while no two cases touch vertically in the same column. The conditions leave out the
        // line above the first row and the one below the last, which do not exist.
        if (c.firstLine > 0) {
            EXPECT_EQ(machine.Colour(c.firstLine - 1, c.column), 7) << std::hex << c.address;
        }
        if (c.firstLine + 8 < SpeccyDisplayFrame::kLineCount) {
            EXPECT_EQ(machine.Colour(c.firstLine + 8, c.column), 7) << std::hex << c.address;
        }
    }
    // Neighbouring columns and the pixel bytes keep theirs.
    EXPECT_EQ(machine.Colour(8, 0), 7);
    EXPECT_EQ(machine.Colour(8, 2), 7);
    EXPECT_EQ(machine.Pixels(8, 1), 0);
}

TEST_F(ETIColourVideoTest, DumpsTheLatch)
{
    ETIColourVideo board(&machine);
    // Bit seven only marks the byte as one to be latched and is not kept, so 0x8C shows as $0C in
    // the dump.
    board.WritePort(0x2700, 0x8C);
    std::vector<std::string> lines;
    board.DescribeState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"ETI Colour Video", "  Colour latched value: $0C"}));
}

TEST(ETIColourVideo, WorksOnAMachineWithoutADisplayFrame)
{
    FactoryHost host;
    TestMachine machine(&host);
    ETIColourVideo board(&machine);
    EXPECT_TRUE(board.WritePort(0x2700, 0x82));
    // The cell write is claimed although there is no frame to paint into; a board that used the
    // display without checking for null would fail here.
    EXPECT_TRUE(board.WritePort(0x2421, 0x00));
    EXPECT_EQ(board.Latch(), 2);
}

class ChromaTest : public ::testing::Test {
protected:
    // Each test starts from a machine that is already powered on, before any board is made or
    // mapped.
    void SetUp() override { machine.PowerOn(); }

    FactoryHost host;
    TestMachine machine{&host};
};

TEST_F(ChromaTest, ControlPortSetsModeAndBorder)
{
    // Bit 5 turns colour on, bit 4 then picks the attribute file over the character code, and the
    // low four bits are the border. 0x2A has bit 5 but not bit 4, so it means character code with
    // border 10. 0x1F has bit 4 alone and stays disabled. The top two bits have no effect: 0xE5
    // works like 0x25. The border is taken over even while colour is disabled.
    const struct {
        uint8_t value;
        ChromaInterface::ColourMode mode;
        uint8_t border;
    } cases[] = {
        {0x30, ChromaInterface::kColourAttributeFile, 0},  {0x2A, ChromaInterface::kColourCharacterCode, 10},
        {0x0F, ChromaInterface::kColourDisabled, 15},      {0x3F, ChromaInterface::kColourAttributeFile, 15},
        {0x20, ChromaInterface::kColourCharacterCode, 0},  {0x1F, ChromaInterface::kColourDisabled, 15},
        {0xE5, ChromaInterface::kColourCharacterCode, 5},  {0xD0, ChromaInterface::kColourDisabled, 0},
    };
    for (PeripheralType type : {PERIPHERAL_CHROMA81, PERIPHERAL_CHROMA80}) {
        auto device = peripherals::CreatePeripheral(type, machine);
        ASSERT_NE(device, nullptr);
        // The factory returns the base type. The cast relies on both Chroma boards deriving from
        // ChromaInterface.
        auto& chroma = static_cast<ChromaInterface&>(*device);
        // The cases share one device, so every write must replace both mode and border of the case
        // before it, as when 0x0F turns off the mode set by 0x2A.
        for (const auto& c : cases) {
            EXPECT_TRUE(chroma.WritePort(ChromaInterface::kControlPort, c.value));
            EXPECT_EQ(chroma.GetColourMode(), c.mode) << type << " " << int{c.value};
            EXPECT_EQ(chroma.BorderColour(), c.border) << type << " " << int{c.value};
        }
    }
}

TEST_F(ChromaTest, AnswersOnlyItsControlPort)
{
    // The whole 16-bit address counts: 0x7EEF and 0xFFEF have the right low byte and are still
    // refused. The value read tells the two boards apart, 0xDF for the Chroma 81 and 0xBF for the
    // Chroma 80.
    const struct {
        PeripheralType type;
        uint16_t port;
        bool claimed;
        uint8_t value;
    } cases[] = {
        {PERIPHERAL_CHROMA81, 0x7FEF, true, 0xDF},  {PERIPHERAL_CHROMA81, 0x7EEF, false, kColourUntouched},
        {PERIPHERAL_CHROMA81, 0xFFEF, false, kColourUntouched}, {PERIPHERAL_CHROMA81, 0x00EF, false, kColourUntouched},
        {PERIPHERAL_CHROMA80, 0x7FEF, true, 0xBF},  {PERIPHERAL_CHROMA80, 0x7FFF, false, kColourUntouched},
    };
    for (const auto& c : cases) {
        // A new device for each case starts out with colour disabled, so a refused write of 0x3F
        // has to leave it disabled, while a claimed one switches to the attribute file.
        auto device = peripherals::CreatePeripheral(c.type, machine);
        auto& chroma = static_cast<ChromaInterface&>(*device);
        uint8_t value = kColourUntouched;
        EXPECT_EQ(chroma.ReadPort(c.port, &value), c.claimed) << std::hex << c.port;
        EXPECT_EQ(value, c.value) << std::hex << c.port;
        EXPECT_EQ(chroma.WritePort(c.port, 0x3F), c.claimed) << std::hex << c.port;
        EXPECT_EQ(chroma.GetColourMode(), c.claimed ? ChromaInterface::kColourAttributeFile
                                                    : ChromaInterface::kColourDisabled);
    }
}

TEST_F(ChromaTest, Chroma81ShowsOneColourMemoryThroughItsMirrors)
{
    ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_CHROMA81));
    Peripheral* device = machine.GetPeripheral(PERIPHERAL_CHROMA81);
    ASSERT_TRUE(device->IsPagedIn());
    // The reads and writes below go through the machine's memory map, so the board's regions have
    // to be applied to it first.
    machine.ApplyMemoryMaps();

    // 0x2000, 0xA000 and 0xE000 show the same 8 KB, and 0x8400 and 0xC400 the same 1 KB. The 1 KB
    // at 0xC000 and the 16 KB at 0x4000 have no mirror. The addresses test both ends: 0x3FFF and
    // 0xBFFF are each the last byte of their 8 KB window.
    const struct {
        uint16_t written;
        uint16_t read;
        bool same;
    } cases[] = {
        {0xA005, 0x2005, true},  {0xA005, 0xE005, true},  {0x3FFF, 0xBFFF, true},  {0x8400, 0xC400, true},
        {0x8400, 0xC000, false}, {0xC3FF, 0xC7FF, false}, {0xC000, 0xC400, false}, {0x2000, 0xC000, false},
        {0x4000, 0xC000, false}, {0x7FFF, 0xFFFF, false},
    };
    uint8_t value = 0;
    for (const auto& c : cases) {
        // The values run from 1 to 10 and the board's memory starts as 0xFF, so a byte left by an
        // earlier case cannot be taken for a mirror of this one.
        ++value;
        machine.WriteByte(c.written, value);
        EXPECT_EQ(machine.ReadByte(c.written), value) << std::hex << c.written;
        EXPECT_EQ(machine.ReadByte(c.read) == value, c.same) << std::hex << c.written << " " << c.read;
    }

    // Looks behind the map at the two buffers. Ram() starts at 0x4000. Colour memory is indexed
    // from 0xC000 once a mirror has been resolved: 0x8401 is the mirror of 0xC401 and lands at
    // 0x401, and 0xE003 lands at 0x2003.
    auto& chroma = static_cast<Chroma81&>(*device);
    machine.WriteByte(0x4123, 0x77);
    EXPECT_EQ(chroma.Ram()[0x123], 0x77);
    machine.WriteByte(0xC002, 0x66);
    EXPECT_EQ(chroma.ColourMemory()[0x002], 0x66);
    machine.WriteByte(0x8401, 0x55);
    EXPECT_EQ(chroma.ColourMemory()[0x401], 0x55);
    machine.WriteByte(0xE003, 0x44);
    EXPECT_EQ(chroma.ColourMemory()[0x2003], 0x44);
}

TEST_F(ChromaTest, LaysItsRegionsAsChromaRamFilledWithFF)
{
    const struct {
        PeripheralType type;
        std::vector<std::pair<uint16_t, uint16_t>> regions; // start, size
    } cases[] = {
        {PERIPHERAL_CHROMA81,
         {{0xC000, 0x400}, {0x8400, 0x400}, {0xC400, 0x400}, {0x2000, 0x2000}, {0xA000, 0x2000},
          {0xE000, 0x2000}, {0x4000, 0x4000}}},
        {PERIPHERAL_CHROMA80, {{0xC000, 0x4000}, {0x4000, 0x4000}}},
    };
    for (const auto& c : cases) {
        auto device = peripherals::CreatePeripheral(c.type, machine);
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(device->MapsMemory());
        EXPECT_TRUE(device->IsPagedIn());
        EXPECT_TRUE(device->IsInitialised());
        const auto& map = device->GetMemoryMap();
        ASSERT_EQ(map.size(), c.regions.size()) << c.type;
        // Regions are compared by index, so their order is part of what is checked, not just the
        // set of ranges.
        for (size_t i = 0; i < map.size(); ++i) {
            EXPECT_EQ(map[i].start, c.regions[i].first) << c.type << " region " << i;
            EXPECT_EQ(map[i].size, c.regions[i].second) << c.type << " region " << i;
            // Reads and writes going to the same bytes make the region plain RAM; the page ids
            // below mark it as Chroma RAM with no ROM behind it.
            EXPECT_EQ(map[i].readData, map[i].writeData);
            EXPECT_EQ(map[i].ramPage, kRamPageChroma);
            EXPECT_EQ(map[i].romId, kNoPageId);
        }
        auto& chroma = static_cast<ChromaInterface&>(*device);
        EXPECT_EQ(chroma.ColourMemory().size(), ChromaInterface::kMemorySize);
        EXPECT_EQ(chroma.Ram().size(), ChromaInterface::kMemorySize);
        for (uint8_t byte : chroma.ColourMemory()) ASSERT_EQ(byte, 0xFF);
        for (uint8_t byte : chroma.Ram()) ASSERT_EQ(byte, 0xFF);
    }
}

TEST_F(ChromaTest, DumpsModeAndBorderOnTheChroma81Only)
{
    const struct {
        PeripheralType type;
        uint8_t control;
        std::vector<std::string> lines;
    } cases[] = {
        {PERIPHERAL_CHROMA81, 0x00,
         {"Chroma 81 Interface", "  Paged in: true", "  Colour mode: disabled", "  Border colour: $00"}},
        {PERIPHERAL_CHROMA81, 0x2A,
         {"Chroma 81 Interface", "  Paged in: true", "  Colour mode: character code", "  Border colour: $0A"}},
        {PERIPHERAL_CHROMA81, 0x3F,
         {"Chroma 81 Interface", "  Paged in: true", "  Colour mode: attribute file", "  Border colour: $0F"}},
        {PERIPHERAL_CHROMA80, 0x3F, {"Chroma 80 Interface", "  Paged in: true"}},
    };
    // Both boards take the control byte, but only the Chroma 81 lists mode and border. The border
    // is printed in hex, so 0x2A shows $0A.
    for (const auto& c : cases) {
        auto device = peripherals::CreatePeripheral(c.type, machine);
        device->WritePort(ChromaInterface::kControlPort, c.control);
        std::vector<std::string> lines;
        device->DescribeState(lines);
        EXPECT_EQ(lines, c.lines) << c.type << " " << int{c.control};
    }
}

} // namespace
