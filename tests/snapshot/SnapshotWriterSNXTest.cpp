// The SNX writer: the RAM blocks (short and long, copies and fills) and their decoding
// by the reader, the header with its settings bytes, PC pushed for the file only, the
// models it refuses, and files that the SNX reader turns back into the same machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "snapshot/SnapshotSNA.h"
#include "snapshot/SnapshotSNX.h"
#include "snapshot/SnapshotWriterSNX.h"
#include "support/SnapdumpOutput.h"
#include "SnapshotWriterFixture.h"

namespace {

using lumo::test::MemorySource;
using Bytes = std::vector<uint8_t>;

// 48 KB of zero bytes that start with `head`.
Bytes Ram(const Bytes& head)
{
    // The fill value 0 makes everything after the head one long run of zeros, which ZeroFillAfter
    // describes as a block. The head must fit in the 48 KB, since the copy does not check its
    // length.
    Bytes ram(snx::kRamSize, 0);
    std::copy(head.begin(), head.end(), ram.begin());
    return ram;
}

// Neighbouring bytes always differ, so the encoder finds no run in them and has to copy. The
// values wrap at 8 bits: a count above 256 starts repeating the pattern.
Bytes Counting(size_t count, uint8_t first)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The rest of 48 KB of zeros after `used` bytes, as one long fill.
Bytes ZeroFillAfter(size_t used)
{
    // The length is stored high byte first: after 3 used bytes, 0xC000 - 3 = 0xBFFD gives BF FD FF
    // 00. The long form is right only while more than 16 bytes are left, because shorter fills
    // take one of the short forms.
    const size_t rest = snx::kRamSize - used;
    return {static_cast<uint8_t>(rest >> 8), static_cast<uint8_t>(rest), 0xFF, 0x00};
}

class SnapshotWriterSNXTest : public lumo::test::SnapshotWriterFixture {
protected:
    // Hides the base fixture's Write(type, file), so a test that needs the status of a failing
    // write must name SnapshotWriterFixture explicitly.
    Bytes Write() { return Written(FILETYPE_SNX); }

    // The reader's decoding of blocks into 48 KB.
    Bytes Decode(const Bytes& blocks)
    {
        SnapshotSNX reader(&host, MemorySource(blocks, L"x.snx"));
        // The 0x55 filler shows up bytes that the blocks fail to cover; a zeroed buffer would hide
        // a missing zero fill.
        Bytes ram(snx::kRamSize, 0x55);
        EXPECT_EQ(reader.DecodeRAM(ram, blocks.data(), blocks.data() + blocks.size()), LS_OK);
        return ram;
    }
};

// The expected bytes spell out the format. A short copy is 0xE0 plus length - 1, a short fill 0xF0
// plus length - 1, so 0xE2 copies 3 bytes and 0xF3 repeats one byte 4 times. From 17 bytes on, a
// two-byte length is followed by 0x00 for a copy or 0xFF for a fill. That length is at most 0xC000
// here, so its first byte cannot be taken for a short code.
TEST_F(SnapshotWriterSNXTest, RamBlocks)
{
    struct Case {
        const char* name;
        Bytes ram;
        Bytes blocks;
    };
    const Bytes seventeen = Counting(17, 1);
    const Case cases[] = {
        {"all zero", Ram({}), {0xC0, 0x00, 0xFF, 0x00}},
        {"a run of three stays a copy", Ram({7, 7, 7}), Concat({{0xE2, 7, 7, 7}, ZeroFillAfter(3)})},
        {"a run of four is a short fill", Ram({1, 9, 9, 9, 9}), Concat({{0xE0, 1, 0xF3, 9}, ZeroFillAfter(5)})},
        {"sixteen copied bytes are short", Ram(Counting(16, 1)),
         Concat({{0xEF}, Counting(16, 1), ZeroFillAfter(16)})},
        {"seventeen copied bytes are long", Ram(seventeen), Concat({{0x00, 0x11, 0x00}, seventeen, ZeroFillAfter(17)})},
        {"a run of seventeen is a long fill", Ram(Concat({Bytes(17, 4), {1}})),
         Concat({{0x00, 0x11, 0xFF, 4, 0xE0, 1}, ZeroFillAfter(18)})},
        {"a copy at the end", Concat({Bytes(snx::kRamSize - 2, 0), {1, 2}}),
         {0xBF, 0xFE, 0xFF, 0x00, 0xE1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last row is put together without Ram(), so its size is not given by construction.
        ASSERT_EQ(c.ram.size(), snx::kRamSize);
        const Bytes blocks = EncodeSNXRam(c.ram);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(Decode(blocks), c.ram);
    }
}

TEST_F(SnapshotWriterSNXTest, NoisyRamDecodesToItself)
{
    Bytes ram(snx::kRamSize);
    uint32_t seed = 3;
    for (size_t i = 0; i < ram.size(); ++i) {
        // The top four bits choose: 0, 1 or 2 out of 16 repeat the previous byte, other values
        // take bits 16 to 23 as a new one. The fixed seed makes a failure repeatable.
        seed = seed * 1103515245 + 12345;
        // Mostly noise, with runs of every length up to 40 now and then.
        ram[i] = (seed >> 28) < 3 && i > 0 ? ram[i - 1] : static_cast<uint8_t>(seed >> 16);
    }
    const Bytes blocks = EncodeSNXRam(ram);
    EXPECT_EQ(Decode(blocks), ram);
}

TEST_F(SnapshotWriterSNXTest, HeaderAndSettings)
{
    struct Case {
        const char* name;
        MachineType model;
        std::vector<PeripheralType> addOns;
        uint8_t interface1;
        uint8_t joystick;
    };
    const Case cases[] = {
        {"plain 48K", MACHINE_ZXSPECTRUM48, {}, 0, 0x43},
        {"16K with Kempston joystick", MACHINE_ZXSPECTRUM16, {PERIPHERAL_KEMPSTON_JOYSTICK}, 0, 0x40},
        {"Interface 1", MACHINE_ZXSPECTRUM48, {PERIPHERAL_INTERFACE1}, 1, 0x43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Speccy& speccy = Make(c.model);
        for (PeripheralType type : c.addOns) ASSERT_TRUE(speccy.AddPeripheral(type)) << type;
        speccy.GetZ80()->m_i = 0x3F;
        speccy.SetBorderColour(5);
        const Bytes file = Write();
        // Stops before the ranges below are built from iterators past the end of a short file.
        ASSERT_GE(file.size(), snx::kBlocksOffset);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{'X', 'S', 'N', 'A', 0x00, 0x25}));
        EXPECT_EQ(file[snx::kRegistersOffset], 0x3F);
        EXPECT_EQ(file[snx::kRegistersOffset + sna::kBorderOffset], 5);
        // Of these ten settings bytes only the first and the fourth depend on the add-ons of a
        // row.
        EXPECT_EQ(Bytes(file.begin() + snx::kInterface1Offset, file.begin() + snx::kBlocksOffset),
                  (Bytes{c.interface1, 1, 1, c.joystick, 1, 0, 0, 1, 1, 0xFF}));
    }
}

TEST_F(SnapshotWriterSNXTest, OnlyThe16KAnd48KAreSaved)
{
    for (MachineType model : {MACHINE_ZXSPECTRUM128, MACHINE_ZXSPECTRUMPLUS2, MACHINE_ZXSPECTRUMPLUS3, MACHINE_ZX81}) {
        SCOPED_TRACE(model);
        // Make() would also cast the machine to Speccy, which this test does not need.
        host.PowerOnNewMachine(model);
        Bytes file;
        EXPECT_EQ(SnapshotWriterFixture::Write(FILETYPE_SNX, file), LS_NOT_SUPPORTED);
        EXPECT_TRUE(file.empty());
    }
}

// PC goes on the stack for the file only; the reader pops it again (and clears the two
// bytes, as a RET leaves them) and gets the same machine back.
TEST_F(SnapshotWriterSNXTest, ReaderRestoresWhatTheWriterSaved)
{
    Speccy& saved = Make(MACHINE_ZXSPECTRUM48);
    zude80::Z80& cpu = *saved.GetZ80();
    lumo::test::SetDistinctRegisters(cpu);
    // The two bytes below this SP, 0x8FFE and 0x8FFF, are where the file's copy of PC goes.
    cpu.m_sp = 0x9000;
    cpu.m_pc = 0xABCD;
    const std::map<std::string, uint32_t> registers = lumo::test::SnapdumpRegisters(cpu);
    saved.SetBorderColour(3);
    ASSERT_TRUE(saved.AddPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK));
    Bytes& ram = saved.GetRam();
    // Single bytes with six zeros between them make the encoder alternate between copies and short
    // fills. The two marks under SP have to be written after this loop, or it would overwrite
    // them.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<uint8_t>(i % 7 == 0 ? i / 7 : 0);
    saved.WriteByte(0x8FFE, 0x11);
    saved.WriteByte(0x8FFF, 0x22);
    // A copy, because `ram` refers to the running machine, which the host destroys when a new one
    // is powered on.
    Bytes expectedRam = ram;

    const Bytes file = Write();
    EXPECT_EQ(saved.ReadByte(0x8FFE), 0x11) << "the running machine keeps its stack";
    EXPECT_EQ(saved.ReadByte(0x8FFF), 0x22);
    EXPECT_EQ(cpu.m_sp, 0x9000);
    // SP in the file is 0x9000 - 2 = 0x8FFE, low byte first.
    EXPECT_EQ(file[snx::kRegistersOffset + sna::kSpOffset], 0xFE);
    EXPECT_EQ(file[snx::kRegistersOffset + sna::kSpOffset + 1], 0x8F);

    ASSERT_EQ(Read(FILETYPE_SNX, file), LS_OK);
    Speccy& loaded = Machine();
    EXPECT_EQ(lumo::test::SnapdumpRegisters(*loaded.GetZ80()), registers);
    EXPECT_EQ(loaded.GetLastPortFE() & 7, 3);
    EXPECT_NE(loaded.GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK), nullptr);
    expectedRam[0x8FFE - 0x4000] = expectedRam[0x8FFF - 0x4000] = 0;
    EXPECT_EQ(loaded.GetRam(), expectedRam);
}

} // namespace
