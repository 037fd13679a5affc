// The SNA reader: the register header, the 48K stack pop with its wrap and ROM cases, the
// 128K bank order, the size checks, and the two odd-stack files of libspectrum's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>


#include "foundation/LittleEndian.h"
#include "emulation/Speccy.h"
#include "emulation/Speccy128.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotSNA.h"
#include "support/GzipFile.h"
#include "support/SharedData.h"
#include "SnapshotFormatTest.h"
#include "SnapshotTestHost.h"

namespace {

using lumo::test::MemorySource;
using lumo::test::SnapshotTestHost;
using Bytes = std::vector<uint8_t>;

// Default header values for the tests. The 16-bit ones all differ and each has two different
// bytes, so a swapped pair or a wrong byte order shows up in the comparisons. SP starts in RAM at
// 0x8000, `iff` has just bit 2 set, and `r` has bit 7 set to exercise the part of R that is kept
// apart. A test changes the field it is about and leaves the rest.
struct Registers {
    uint8_t i = 0x3F;
    uint16_t hlAlt = 0x1122, deAlt = 0x3344, bcAlt = 0x5566, afAlt = 0x7788;
    uint16_t hl = 0x99AA, de = 0xBBCC, bc = 0xDDEE, iy = 0x5C3A, ix = 0x0102;
    uint8_t iff = 0x04;
    uint8_t r = 0x85;
    uint16_t af = 0xA5F0, sp = 0x8000;
    uint8_t im = 1;
    uint8_t border = 0x02;
};

// Lays the registers out at their fixed file offsets 0 to 26. From offset 1 the words sit at odd
// offsets, so they are written through WriteLE16 and not by copying the struct, whose padding and
// field order differ from the file's.
Bytes Header(const Registers& r)
{
    Bytes header(sna::kHeaderSize);
    header[0] = r.i;
    utils::WriteLE16(&header[1], r.hlAlt);
    utils::WriteLE16(&header[3], r.deAlt);
    utils::WriteLE16(&header[5], r.bcAlt);
    utils::WriteLE16(&header[7], r.afAlt);
    utils::WriteLE16(&header[9], r.hl);
    utils::WriteLE16(&header[11], r.de);
    utils::WriteLE16(&header[13], r.bc);
    utils::WriteLE16(&header[15], r.iy);
    utils::WriteLE16(&header[17], r.ix);
    header[19] = r.iff;
    header[20] = r.r;
    utils::WriteLE16(&header[21], r.af);
    utils::WriteLE16(&header[23], r.sp);
    header[25] = r.im;
    header[26] = r.border;
    return header;
}

// A 48K file whose RAM byte at address a (0x4000 up) is a's low byte.
Bytes File48K(const Registers& registers)
{
    Bytes file = Header(registers);
    // The counter is 32 bits wide because a uint16_t would wrap to 0 before reaching 0x10000 and
    // the loop would never end. It appends 0xC000 bytes.
    for (uint32_t address = 0x4000; address < 0x10000; ++address) file.push_back(static_cast<uint8_t>(address));
    return file;
}

// Valid from 0x4000 up only: the file holds no ROM, and 0x3FFF would land on the last byte of the
// header. Address 0x8000, for example, is 0x4000 bytes past the header.
void SetRam(Bytes& file48K, uint16_t address, uint8_t value) { file48K[sna::kHeaderSize + address - 0x4000] = value; }

// A 128K file of `size` bytes whose 16 KB blocks after the header are filled with
// 0xB0, 0xB1, ... in file order, with the paging byte and PC in their place.
Bytes File128K(size_t size, uint8_t port7FFD, uint16_t pc)
{
    Bytes file = Header(Registers{});
    // The new bytes are zero, so whatever the block loop below skips stays 0 until the paging byte
    // and PC are written.
    file.resize(size);
    size_t block = 0;
    // The standard size gives eight blocks, 0xB0 to 0xB7, and the long one gives nine, up to 0xB8.
    // The bound is tested before the four-byte jump inside the loop, so `size` has to be one of
    // the complete 128K sizes.
    for (size_t at = sna::kHeaderSize; at + sna::kBankSize <= size; at += sna::kBankSize, ++block) {
        // Three blocks after the header, the position reaches the PC field. The four bytes from
        // there belong to no bank, so the fourth block starts behind them.
        if (at == sna::kPcOffset) at += 4;
        std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at), sna::kBankSize, static_cast<uint8_t>(0xB0 + block));
    }
    utils::WriteLE16(&file[sna::kPcOffset], pc);
    file[sna::kPort7FFDOffset] = port7FFD;
    return file;
}

class SnapshotSNATest : public lumo::test::SnapshotFormatTest {
protected:
    // Loads through the factory, so the choice of reader by file type is tested as well. The
    // reader is gone when this returns; the machine it had made is looked up in `host` afterwards.
    LSError Read(const Bytes& file, const std::wstring& name = L"test.sna")
    {
        std::unique_ptr<SnapshotReader> reader = CreateSnapshotReader(FILETYPE_SNA, &host, MemorySource(file, name));
        return reader->Load();
    }

    // Needs a Spectrum in the host, which is why the tests assert LS_OK before they use it. The
    // machine is looked up at each call, so a loop over several files sees the one from the latest
    // load.
    Speccy& Machine() { return *dynamic_cast<Speccy*>(host.GetMachine()); }
    zude80::Z80& Cpu() { return *Machine().GetZ80(); }
};

TEST_F(SnapshotSNATest, HeaderReachesEveryRegister)
{
    const Registers r;
    ASSERT_EQ(Read(File48K(r)), LS_OK);
    EXPECT_EQ(host.GetMachine()->GetMachineType(), MACHINE_ZXSPECTRUM48);
    const zude80::Z80& cpu = Cpu();
    EXPECT_EQ(cpu.m_i, r.i);
    EXPECT_EQ(cpu.m_hlAlt, r.hlAlt);
    EXPECT_EQ(cpu.m_deAlt, r.deAlt);
    EXPECT_EQ(cpu.m_bcAlt, r.bcAlt);
    EXPECT_EQ(cpu.m_afAlt, r.afAlt);
    EXPECT_EQ(cpu.m_hl, r.hl);
    EXPECT_EQ(cpu.m_de, r.de);
    EXPECT_EQ(cpu.m_bc, r.bc);
    EXPECT_EQ(cpu.m_iy, r.iy);
    EXPECT_EQ(cpu.m_ix, r.ix);
    EXPECT_EQ(cpu.m_iff1, 1);
    EXPECT_EQ(cpu.m_iff2, 1);
    // R is checked in two ways: the whole value 0x85, and its bit 7, which the CPU keeps
    // separately in m_r7 as 0x80.
    EXPECT_EQ(cpu.VisibleR(), 0x85);
    EXPECT_EQ(cpu.m_r7, 0x80);
    EXPECT_EQ(cpu.m_af, r.af);
    EXPECT_EQ(cpu.m_im, 1);
    // The header supplies the three border bits only; the other bits of the port value must still
    // be those left by a reset.
    EXPECT_EQ(Machine().GetLastPortFE(), (Speccy::kPortFEAfterReset & ~7) | 2);
    // RAM from 0x4000 up, and the display built from it.
    EXPECT_EQ(Machine().ReadByte(0x4001), 0x01);
    EXPECT_EQ(Machine().ReadByte(0xFE12), 0x12);
    // Address 0x4001 is the second byte of the top pixel row, so the display must show the value
    // just read from memory there.
    EXPECT_EQ(Machine().GetDisplay()->Line(0)[1], 0x01);
}

TEST_F(SnapshotSNATest, HeaderFlagBytesTakeOnlyTheirBits)
{
    struct Case {
        const char* name;
        uint8_t iff, im, i, border;
        uint8_t expectedIff, expectedIm, expectedPortFE;
    };
    const Case cases[] = {
        {"IFF from bit 2", 0x04, 1, 0, 0, 1, 1, 0x18},
        {"other IFF bits ignored", 0xFB, 1, 0, 0, 0, 1, 0x18},
        {"IM 3 with the ROM's I", 0x00, 3, 0x3F, 0, 0, 1, 0x18},
        {"IM 3 otherwise", 0x00, 3, 0x80, 0, 0, 2, 0x18},
        {"border bits only", 0x00, 2, 0, 0xFF, 0, 2, 0x1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set of defaults for each case keeps one row's bytes from leaking into the next.
        Registers r;
        r.iff = c.iff;
        r.im = c.im;
        r.i = c.i;
        r.border = c.border;
        ASSERT_EQ(Read(File48K(r)), LS_OK);
        EXPECT_EQ(Cpu().m_iff1, c.expectedIff);
        EXPECT_EQ(Cpu().m_iff2, c.expectedIff);
        EXPECT_EQ(Cpu().m_im, c.expectedIm);
        EXPECT_EQ(Machine().GetLastPortFE(), c.expectedPortFE);
    }
}

TEST_F(SnapshotSNATest, ProgramCounterIsPoppedFromTheStack)
{
    // PC takes its low byte from SP and its high byte from SP + 1, then SP moves up by two modulo
    // 0x10000. With SP at 0xFFFF the low byte 0x78 comes from RAM and the high byte 0xF3 from ROM
    // address 0, so PC is 0xF378 and SP ends at 1. With SP at 0x3FFF the low byte 0x3C is the
    // ROM's last one.
    struct Case {
        const char* name;
        uint16_t sp;
        uint8_t low, high; // the file's bytes at SP and SP + 1 (ignored where ROM lies)
        uint16_t pc;
        uint16_t spAfter;
    };
    // The 48K ROM begins F3 AF and holds 0D CD at 0x2000.
    const Case cases[] = {
        {"in RAM", 0x8000, 0x34, 0x12, 0x1234, 0x8002},
        {"wrapping past 0xFFFF into ROM", 0xFFFF, 0x78, 0x00, 0xF378, 0x0001},
        {"straddling ROM and RAM", 0x3FFF, 0x00, 0x56, 0x563C, 0x4001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registers r;
        r.sp = c.sp;
        Bytes file = File48K(r);
        // Each stack byte is tested separately, since one of the two may lie in ROM, which the
        // file cannot hold.
        if (c.sp >= 0x4000) SetRam(file, c.sp, c.low);
        // The addition is done in int, so 0xFFFF + 1 gives 0x10000; the cast brings it back to 0,
        // as the Z80's 16-bit SP would wrap.
        const auto above = static_cast<uint16_t>(c.sp + 1);
        if (above >= 0x4000) SetRam(file, above, c.high);
        ASSERT_EQ(Read(file), LS_OK);
        EXPECT_EQ(Cpu().m_pc, c.pc);
        EXPECT_EQ(Cpu().m_sp, c.spAfter);
        // The popped bytes are cleared where RAM holds them; the ROM is untouched.
        const Bytes rom(Machine().GetRoms()[0].bytes);
        for (uint16_t address : {c.sp, above}) {
            EXPECT_EQ(Machine().ReadByte(address), address < 0x4000 ? rom[address] : 0) << address;
        }
    }
}

TEST_F(SnapshotSNATest, Banks128KComeInFileOrderAndThePagingPortIsWritten)
{
    // The file holds bank 5, bank 2, the paged bank, then the remaining banks in ascending order.
    // For port 0x13 that is 5, 2, 3, 0, 1, 4, 6, 7. When the paged bank is 5 or 2 it comes twice
    // and the third block wins: port 0x05 leaves 0xB2 in bank 5. Six banks then remain, which
    // needs the long file; in the short one with port 0x02, bank 7 has no block.
    struct Case {
        const char* name;
        size_t size;
        uint8_t port;
        // The block (0xB0 + index in file order) each bank 0-7 ends up with; 0 keeps the
        // machine's own content.
        std::array<uint8_t, 8> blocks;
    };
    const Case cases[] = {
        {"bank 3 paged", sna::k128KSize, 0x13, {0xB3, 0xB4, 0xB1, 0xB2, 0xB5, 0xB0, 0xB6, 0xB7}},
        {"bank 5 paged: six banks follow", sna::k128KLongSize, 0x05, {0xB3, 0xB4, 0xB1, 0xB5, 0xB6, 0xB2, 0xB7, 0xB8}},
        {"bank 2 paged in a short file", sna::k128KSize, 0x02, {0xB3, 0xB4, 0xB2, 0xB5, 0xB6, 0xB0, 0xB7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Read(File128K(c.size, c.port, 0x1234)), LS_OK);
        // The reference cast throws if the reader made another kind of machine, which fails the
        // test before any bank is touched.
        auto& speccy = dynamic_cast<Speccy128&>(Machine());
        EXPECT_EQ(speccy.GetMachineType(), MACHINE_ZXSPECTRUM128);
        for (uint8_t bank = 0; bank < 8; ++bank) {
            const uint8_t* page = speccy.GetRAMPageData(bank);
            if (c.blocks[bank] != 0) {
                EXPECT_TRUE(std::all_of(page, page + sna::kBankSize, [&](uint8_t b) { return b == c.blocks[bank]; }))
                    << "bank " << int(bank);
            } else {
                // A bank without a block must not have received one by mistake. Sixteen bytes
                // suffice, because a wrongly loaded block would fill them all with one value from
                // 0xB0 to 0xB8.
                EXPECT_FALSE(std::all_of(page, page + 16, [&](uint8_t b) { return b >= 0xB0 && b <= 0xB8; }))
                    << "bank " << int(bank) << " is not in the file";
            }
        }
        EXPECT_EQ(speccy.GetLast7FFD(), c.port);
        EXPECT_EQ(speccy.GetPagedRAMPage(), c.port & 7);
        // Reads through the CPU's address space, which shows that the port value really switched
        // the bank and was not merely recorded.
        EXPECT_EQ(speccy.ReadByte(0xC000), c.blocks[c.port & 7]);
        // Bit 4 of the port selects the ROM: 0x13 has it set, 0x05 and 0x02 do not.
        EXPECT_EQ(speccy.GetCurrentRomId(), (c.port & 0x10) != 0 ? ROM_ZXSPECTRUM128_1 : ROM_ZXSPECTRUM128_0);
        EXPECT_EQ(Cpu().m_pc, 0x1234);
        EXPECT_EQ(Cpu().m_sp, Registers{}.sp) << "the 128K layout keeps PC out of the stack";
    }
}

TEST_F(SnapshotSNATest, SizesOfNoSnaFileAreRefusedBeforeAMachineIsMade)
{
    // 27 bytes pass the minimum but hold a header without RAM. 49180 and 131104 are each one byte
    // more than a valid size (27 + 49152, and that plus 4 + 5 * 16384), so the match has to be
    // exact.
    struct Case {
        size_t size;
        const char* report;
    };
    const Case cases[] = {
        {0, "The size of the .sna file is less than the expected 27 bytes minimum"},
        {26, "The size of the .sna file is less than the expected 27 bytes minimum"},
        {27, "Cannot determine the .sna type (48k/128k) from its length of 27 bytes"},
        {49180, "Cannot determine the .sna type (48k/128k) from its length of 49180 bytes"},
        {131104, "Cannot determine the .sna type (48k/128k) from its length of 131104 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The whole message list is compared below, so the reports of the previous case have to go
        // first.
        host.m_loadMessages.clear();
        auto source = std::make_shared<DataSource>();
        source->bytes.assign(c.size, 0);
        EXPECT_EQ(CreateSnapshotReader(FILETYPE_SNA, &host, source)->Load(), LS_SNAPSHOT_BAD_SIZE);
        EXPECT_EQ(host.m_loadMessages, std::vector<std::string>{c.report});
        EXPECT_TRUE(host.m_modelsMade.empty());
    }
}

TEST_F(SnapshotSNATest, NoMachineFromTheHostIsUnsupportedHardware)
{
    host.m_refuseMachines = true;
    EXPECT_EQ(Read(File48K(Registers{})), LS_UNSUPPORTED_HARDWARE);
    // The report precedes the attempt to create the machine, so it is there even though the host
    // refuses.
    EXPECT_EQ(host.m_loadMessages, std::vector<std::string>{"Creating machine: ZX Spectrum 48k"});
}

// libspectrum's own test files: all registers 0 and an empty RAM, the stack pointer in
// ROM at 0x2000 or at 0xFFFF. PC comes from the ROM's bytes there (0D CD at 0x2000) or
// from RAM at 0xFFFF and ROM at 0x0000 (F3).
TEST_F(SnapshotSNATest, StackInRomAndWrappingStackFromLibspectrumsTests)
{
    struct Case {
        const char* file;
        uint16_t pc;
        uint16_t sp;
    };
    const Case cases[] = {
        {"testdata/media/spectrum/sp-2000.sna.gz", 0xCD0D, 0x2002},
        {"testdata/media/spectrum/sp-ffff.sna.gz", 0xF300, 0x0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LUMO_REQUIRE_SHARED(path, c.file);
        const Bytes file = lumo::test::ReadGzipFile(path);
        // Checked first, so that a damaged test file is not mistaken for a fault of the reader.
        ASSERT_EQ(file.size(), sna::k48KSize);
        ASSERT_EQ(Read(file), LS_OK);
        const zude80::Z80& cpu = Cpu();
        EXPECT_EQ(cpu.m_pc, c.pc);
        EXPECT_EQ(cpu.m_sp, c.sp);
        for (uint16_t pair : {cpu.m_af, cpu.m_bc, cpu.m_de, cpu.m_hl, cpu.m_ix, cpu.m_iy, cpu.m_afAlt, cpu.m_bcAlt,
                              cpu.m_deAlt, cpu.m_hlAlt}) {
            EXPECT_EQ(pair, 0);
        }
        EXPECT_EQ(cpu.m_i, 0);
        EXPECT_EQ(cpu.VisibleR(), 0);
        // The OR is 0 only if both flip-flops are 0.
        EXPECT_EQ(cpu.m_iff1 | cpu.m_iff2, 0);
        EXPECT_EQ(cpu.m_im, 0);
        EXPECT_EQ(Machine().GetLastPortFE() & 7, 0);
        // In the wrapping case the second popped byte is this one, so clearing the stack bytes
        // must leave it alone.
        EXPECT_EQ(Machine().GetRoms()[0].bytes[0], 0xF3) << "the ROM keeps its byte";
    }
}

} // namespace
