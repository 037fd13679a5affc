// The SNX reader: the header checks, every block form with its limits (a block that
// would run past the RAM or the file, a header cut short), the settings bytes with the
// add-ons they attach, and the joystick choice that stays with the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Speccy.h"
#include "foundation/Settings.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotSNX.h"
#include "support/SharedData.h"
#include "support/TestNames.h"
#include "SnapshotFormatTest.h"
#include "SnapshotTestHost.h"

namespace {

using lumo::test::MemorySource;
using lumo::test::SnapshotTestHost;
using Bytes = std::vector<uint8_t>;

// The 43-byte header: registers 0 except SP (0x8000) and I (0x3F), IM 1, the given
// settings bytes (Interface 1 and zy_sw); the others count up from 0xF1 so that each
// report shows its own byte.
Bytes Header(uint8_t interface1 = 0, uint8_t zySw = 3)
{
    // The length is stored high byte first: 0x00 0x25 is 37, the 27 register bytes plus the 10
    // settings bytes. The six bytes written here are not counted in it, which makes 43 in all.
    Bytes file = {'X', 'S', 'N', 'A', 0x00, 0x25};
    Bytes registers(27, 0);
    registers[0] = 0x3F;
    registers[23] = 0x00; // SP
    registers[24] = 0x80;
    registers[25] = 1;
    file.insert(file.end(), registers.begin(), registers.end());
    file.insert(file.end(), {interface1, 0xF1, 0xF2, zySw, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xFF});
    return file;
}

// `first` is taken by value and extended, so the caller's bytes are not changed.
Bytes ConcatSnx(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Blocks that fill the whole RAM with `value`, but put PC 0x1234 on the stack at 0x8000.
Bytes FullRam(uint8_t value)
{
    // 0x4000 bytes of value, the two PC bytes, then the rest.
    return {0x40, 0x00, 0xFF, value, 0xE1, 0x34, 0x12, 0x7F, 0xFE, 0xFF, value};
}

// The factory is used for whole files here; the block tests below construct the reader themselves
// to call its decoder directly.
class SnapshotSNXTest : public lumo::test::SnapshotFormatTest {
protected:
    LSError Read(const Bytes& file)
    {
        // Clearing first lets a test that loads several files compare the complete list of reports
        // from each one.
        host.m_loadMessages.clear();
        return CreateSnapshotReader(FILETYPE_SNX, &host, MemorySource(file, L"test.snx"))->Load();
    }

    Speccy& Machine() { return *dynamic_cast<Speccy*>(host.GetMachine()); }
};

TEST_F(SnapshotSNXTest, HeaderChecksRefuseTheFileBeforeAMachineIsMade)
{
    // The rows follow the order of the checks: size, signature, header length. A file that is too
    // short is refused without a report.
    struct Case {
        const char* name;
        Bytes file;
        LSError status;
        std::vector<std::string> reports;
    };
    // 47 bytes, the smallest size read.
    Bytes wrongSignature = ConcatSnx(Header(), {0xF3, 0x00, 0x00, 0x00});
    wrongSignature[3] = 'B';
    // Starts from the file with the bad signature, so the 'A' must be put back before the length
    // check can be reached.
    Bytes swappedLength = wrongSignature;
    swappedLength[3] = 'A';
    // Bytes 0x25 0x00 read high byte first give 0x2500 = 9472, the number in the report; read low
    // byte first they would pass as 37.
    swappedLength[4] = 0x25;
    swappedLength[5] = 0x00;
    const Case cases[] = {
        {"46 bytes", Bytes(46, 0), LS_SNAPSHOT_BAD_SIZE, {}},
        {"wrong signature", wrongSignature, LS_BAD_SNAPSHOT, {"Missing header of 'XSNA'"}},
        {"header length read high byte first", swappedLength, LS_BAD_SNAPSHOT,
         {"SNX reported header length of 9472 bytes. Expected 37."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file), c.status);
        EXPECT_EQ(host.m_loadMessages, c.reports);
        EXPECT_TRUE(host.m_modelsMade.empty());
    }
}

// One sequence of blocks and what the decoder makes of it. Where `ramStart` ends in 0x55, that
// byte shows where writing stopped.
struct BlockCase {
    const char* name;
    Bytes blocks;
    LSError status;
    Bytes ramStart;          // the first RAM bytes afterwards
    std::string lastReport;  // empty: none
};

// Combines the fixture's host, which collects the reports, with one BlockCase per test.
class SnapshotSNXBlocksTest : public SnapshotSNXTest, public ::testing::WithParamInterface<BlockCase> {};

// Blocks decoded into a RAM buffer of 0x55 bytes, which shows what they left alone.
TEST_P(SnapshotSNXBlocksTest, DecodeIntoRam)
{
    const BlockCase& c = GetParam();
    // DecodeRAM gets its input as a pair of pointers, so the blocks need no file header in front
    // of them.
    SnapshotSNX reader(&host, MemorySource(c.blocks, L"blocks.snx"));
    Bytes ram(snx::kRamSize, 0x55);
    // From 0xE0 up the first byte is a short block: bit 4 means fill and the low four bits are the
    // count less one, so 0xF3 0xAA writes 0xAA four times. Below 0xE0 it starts a two-byte count,
    // high byte first, followed by a marker: 0xFF for a fill, 0x00 for a copy. 0x01 0x00 0xFF 0x00
    // thus fills 256 bytes with 0. The RAM limit is checked before the input's: 0xDF 0xFF 0x00
    // breaks both and reports the RAM.
    EXPECT_EQ(reader.DecodeRAM(ram, c.blocks.data(), c.blocks.data() + c.blocks.size()), c.status);
    // Compares just the length of `ramStart`. A block that fails a check writes nothing, not even
    // the part that would fit, while the blocks before it stay in the buffer.
    EXPECT_TRUE(std::equal(c.ramStart.begin(), c.ramStart.end(), ram.begin()));
    // RAM left partly filled is a warning with LS_OK, so the status alone would not tell it from a
    // complete decode.
    EXPECT_EQ(host.m_loadMessages.empty() ? "" : host.m_loadMessages.back(), c.lastReport);
}

// 0xBF 0xFF: a long block of 49,151 bytes, one short of the RAM.
const BlockCase kBlockCases[] = {
    {"short_fill", {0xF3, 0xAA}, LS_OK, {0xAA, 0xAA, 0xAA, 0xAA, 0x55},
     "Warning! Expected SNX RAM decode to fill 48K memory - only populated 4 bytes"},
    {"short_copy", {0xE1, 0x10, 0x20}, LS_OK, {0x10, 0x20, 0x55},
     "Warning! Expected SNX RAM decode to fill 48K memory - only populated 2 bytes"},
    {"long_fill", {0x01, 0x00, 0xFF, 0x00}, LS_OK, Bytes(256, 0),
     "Warning! Expected SNX RAM decode to fill 48K memory - only populated 256 bytes"},
    {"long_copy_skips_its_marker", {0x00, 0x02, 0x00, 0x41, 0x42}, LS_OK, {0x41, 0x42, 0x55},
     "Warning! Expected SNX RAM decode to fill 48K memory - only populated 2 bytes"},
    {"one_fill_of_the_whole_ram_ignores_what_follows", {0xC0, 0x00, 0xFF, 0x77, 0xE0}, LS_OK, Bytes(snx::kRamSize, 0x77),
     ""},
    {"one_byte_short", {0xBF, 0xFF, 0xFF, 0x01}, LS_OK, Bytes(snx::kRamSize - 1, 0x01),
     "Warning! Expected SNX RAM decode to fill 48K memory - only populated 49151 bytes"},
    {"fill_past_the_ram", {0xBF, 0xFF, 0xFF, 0x01, 0xF1, 0x02}, LS_BAD_SNAPSHOT, {0x01},
     "Block fill count would overflow RAM"},
    {"copy_past_the_ram", {0xBF, 0xFF, 0xFF, 0x01, 0xE1, 0x02, 0x03}, LS_BAD_SNAPSHOT, {0x01},
     "Block copy count would overflow RAM"},
    {"longest_count_past_the_ram", {0xDF, 0xFF, 0x00}, LS_BAD_SNAPSHOT, {0x55}, "Block copy count would overflow RAM"},
    {"copy_past_the_file", {0xE3, 0x01, 0x02}, LS_BAD_SNAPSHOT, {0x55}, "Block copy count would overflow input"},
    {"short_fill_without_its_byte", {0xE0, 0x09, 0xF0}, LS_BAD_SNAPSHOT, {0x09, 0x55},
     "Block header would overflow input"},
    {"long_header_cut_after_one_byte", {0x01}, LS_BAD_SNAPSHOT, {0x55}, "Block header would overflow input"},
    {"long_header_without_marker", {0x01, 0x00}, LS_BAD_SNAPSHOT, {0x55}, "Block header would overflow input"},
    {"long_fill_without_its_byte", {0x01, 0x00, 0xFF}, LS_BAD_SNAPSHOT, {0x55}, "Block header would overflow input"},
};

// The case names become part of the test names, so they have to be unique within the table.
INSTANTIATE_TEST_SUITE_P(Forms, SnapshotSNXBlocksTest, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return lumo::test::TestName(info.param.name); });

TEST_F(SnapshotSNXTest, VerboseDecodeReportsEachBlock)
{
    // Has to be set before the decode; it adds the start, end and per-block lines to the warning.
    GetSettings().VerboseInformation = true;
    // A short fill of 4 bytes, then a long copy of 1, so a long block may have a count that a
    // short one could hold. Together they make the 5 bytes in the warning, which comes before the
    // end line.
    const Bytes blocks = {0xF3, 0xAA, 0x00, 0x01, 0x00, 0x42};
    SnapshotSNX reader(&host, MemorySource(blocks, L"blocks.snx"));
    Bytes ram(snx::kRamSize);
    ASSERT_EQ(reader.DecodeRAM(ram, blocks.data(), blocks.data() + blocks.size()), LS_OK);
    const std::vector<std::string> reports = {
        "-- RAM Decode Start -- ",
        "  Short block, count: 4, compressed: true",
        "  Long block, count: 1, compressed: false",
        "Warning! Expected SNX RAM decode to fill 48K memory - only populated 5 bytes",
        "-- RAM Decode End -- ",
    };
    EXPECT_EQ(host.m_loadMessages, reports);
}

TEST_F(SnapshotSNXTest, LoadsRegistersRamAndPopsTheProgramCounter)
{
    // The RAM blocks add up exactly: a long fill of 0x4000, a short copy of 2 and a long fill of
    // 0x7FFE make 0xC000 bytes. The copied pair lies at 0x8000, where the header's SP points, and
    // is popped as 0x1234.
    ASSERT_EQ(Read(ConcatSnx(Header(), FullRam(0x66))), LS_OK);
    Speccy& speccy = Machine();
    EXPECT_EQ(speccy.GetMachineType(), MACHINE_ZXSPECTRUM48);
    const zude80::Z80& cpu = *speccy.GetZ80();
    EXPECT_EQ(cpu.m_pc, 0x1234);
    EXPECT_EQ(cpu.m_sp, 0x8002);
    EXPECT_EQ(cpu.m_i, 0x3F);
    EXPECT_EQ(cpu.m_im, 1);
    EXPECT_EQ(speccy.ReadByte(0x8000), 0) << "the popped bytes are cleared";
    EXPECT_EQ(speccy.ReadByte(0x4000), 0x66);
    EXPECT_EQ(speccy.ReadByte(0xFFFF), 0x66);
    // The settings bytes are reported in hexadecimal, padded to two places. Comparing the full
    // list also proves that the decode gave no warning and that no add-on was announced for these
    // settings.
    const std::vector<std::string> reports = {
        "Creating machine: ZX Spectrum 48k",
        "Header length: 37",
        "Interface 1:  0",
        "Flash: f1",
        "Attributes: f2",
        "zy_sw:  3",
        "R Emulated: f4",
        "Int. Freq.: f5",
        "RS232: f6",
        "Sound: f7",
        "Border Emu.: f8",
        "IM2 Vector: ff",
    };
    EXPECT_EQ(host.m_loadMessages, reports);
}

TEST_F(SnapshotSNXTest, BadBlocksLeaveTheRamOfTheNewMachineUnwritten)
{
    // The first block is valid and would put 0xAB at 0x4000; the second asks for four bytes and
    // has one. The machine exists by then, so its RAM can be read although the load failed. It
    // must not show the first block, which means nothing is copied over until the whole decode
    // succeeds.
    ASSERT_EQ(Read(ConcatSnx(Header(), {0xF3, 0xAB, 0xE3, 0x01})), LS_BAD_SNAPSHOT);
    EXPECT_EQ(host.m_loadMessages.back(), "Block copy count would overflow input");
    EXPECT_NE(Machine().ReadByte(0x4000), 0xAB);
}

TEST_F(SnapshotSNXTest, SettingsBytesAttachInterfaceOneAndKempston)
{
    // Interface 1 is attached for the value 1, not for 0 or 2. Kempston needs the low two bits of
    // zy_sw both clear, so 0xFC attaches it while 1 and 2 do not.
    struct Case {
        const char* name;
        uint8_t interface1, zySw;
        bool kempston, interface1Attached;
    };
    const Case cases[] = {
        {"neither", 2, 1, false, false},
        {"zy_sw bits 0 and 1 clear", 0, 0xFC, true, false},
        {"Interface 1", 1, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Read(ConcatSnx(Header(c.interface1, c.zySw), FullRam(0))), LS_OK);
        EXPECT_EQ(host.GetMachine()->GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK) != nullptr, c.kempston);
        EXPECT_EQ(host.GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE1) != nullptr, c.interface1Attached);
        // Counts the exact line, so a report given twice fails as well as a missing one.
        const bool reported = std::count(host.m_loadMessages.begin(), host.m_loadMessages.end(),
                                         "ZX Interface 1 is present") == 1;
        EXPECT_EQ(reported, c.interface1Attached);
    }
}

// The Kempston joystick becomes the machine's first emulated joystick; the settings
// record, which the configuration store saves, keeps the user's choice.
TEST_F(SnapshotSNXTest, KempstonBecomesTheFirstJoystickOfThisMachineOnly)
{
    // Type 5 is Kempston. If the second joystick already has it, the two change places: {1, 5}
    // becomes {5, 1}. Otherwise it replaces the first, so the 0 of {0, 3} is lost. With overrides
    // off the user's pair is used as it is, even though the file asks for Kempston.
    struct Case {
        const char* name;
        bool overrides;
        JoystickAssignment user, machine;
    };
    const Case cases[] = {
        {"second is Kempston: swapped", true, {1, 5}, {5, 1}},
        {"neither: the first becomes Kempston", true, {0, 3}, {5, 3}},
        {"first already Kempston", true, {5, 2}, {5, 2}},
        {"overrides off", false, {1, 3}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings& settings = GetSettings();
        // The settings go in before the load, which derives the new machine's assignment from
        // them.
        settings.AllowControllerOverrides = c.overrides;
        settings.Joystick1EmuType = c.user.joystick1;
        settings.Joystick2EmuType = c.user.joystick2;
        // A zy_sw of 0 has its low two bits clear, so every case asks for the Kempston joystick.
        ASSERT_EQ(Read(ConcatSnx(Header(0, 0), FullRam(0))), LS_OK);
        EXPECT_EQ(host.GetMachine()->GetJoystickAssignment(), c.machine);
        // Checked after the load, because a swap made in the settings themselves would also give
        // the machine the right pair.
        EXPECT_EQ(settings.Joystick1EmuType, c.user.joystick1);
        EXPECT_EQ(settings.Joystick2EmuType, c.user.joystick2);
    }
}

} // namespace
