// The Z80 reader: the run-length decoder's edges, the version 1 dump, the hardware
// modes of versions 2 and 3 with the model each chooses, the memory blocks by page
// number (with the limits of a file cut short), the frame position, the ports, the
// sound chip, the add-ons and the joystick choice that stays with the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chips/AY8912.h"
#include "emulation/Peripheral.h"
#include "emulation/Speccy.h"
#include "emulation/Speccy128.h"
#include "foundation/Settings.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotZ80.h"
#include "support/SharedData.h"
#include "support/TestNames.h"
#include "SnapshotFormatTest.h"
#include "SnapshotTestHost.h"

namespace {

using lumo::test::MemorySource;
using lumo::test::SnapshotTestHost;
using Bytes = std::vector<uint8_t>;

// Takes `first` by value so that the caller's buffer stays as it was, which lets tests build
// several files from one body. Calls nest to append blocks in file order.
Bytes Concat(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The main header: every register pair a value of its own, IM 1, IFF1 only, flags
// 0x0B (R bit 7, border 5), the given mode byte (joystick and issue 2).
Bytes MainHeader(uint16_t pc, uint8_t mode = 0x01, uint8_t flags = 0x0B)
{
    // The order is the file's byte order, 30 bytes in all, and tests patch it by index: the flags
    // are byte 12 and the mode byte is byte 29. Words are stored low byte first, except that A and
    // F, and A' and F', are single bytes with A leading. Moving an entry breaks those indices.
    return {0xA1, 0xF1,  // A, F
            0xC2, 0xB2,  // BC
            0x1C, 0x2C,  // HL
            static_cast<uint8_t>(pc), static_cast<uint8_t>(pc >> 8),
            0x00, 0x80,  // SP
            0x3F, 0x15,  // I, R
            flags,
            0xE4, 0xD4,  // DE
            0xC5, 0xB5,  // BC'
            0xE6, 0xD6,  // DE'
            0x17, 0x27,  // HL'
            0xA8, 0xF8,  // A', F'
            0x3A, 0x5C,  // IY
            0x09, 0x19,  // IX
            1, 0,        // IFF1, IFF2
            mode};
}

// A version 2 or 3 file's headers (PC 0x4321) with `extraLength` bytes after the length.
Bytes Extended(uint8_t hardwareMode, uint8_t hardwareFlags = 0, uint16_t extraLength = 54)
{
    // PC 0 in the main header marks the file as extended, so the real PC goes in bytes 2 and 3 of
    // the additional part. Version 1 files in these tests therefore need a PC other than 0.
    Bytes file = MainHeader(0);
    // The length field doesn't count its own two bytes, hence the 2. Index n here is file byte 30
    // + n: the mode lands at 34 and the hardware flags at 37. With 54 additional bytes the headers
    // end at 86, where the first memory block starts. Bytes not set below stay zero.
    Bytes extra(2 + extraLength, 0);
    extra[0] = static_cast<uint8_t>(extraLength);
    extra[1] = static_cast<uint8_t>(extraLength >> 8);
    extra[2] = 0x21;
    extra[3] = 0x43;
    extra[4] = hardwareMode;
    extra[7] = hardwareFlags;
    return Concat(file, extra);
}

// A compressed 16 KB page of `fill`: 64 runs of 255 and one of 64.
Bytes Page(uint8_t page, uint8_t fill)
{
    // 64 × 255 + 64 = 16,384 bytes once decoded. Encoded it is 65 runs of 4 bytes, 260 in all, so
    // the length field holds 0x04, 0x01 and the block with its three header bytes takes 263.
    Bytes data;
    for (int run = 0; run < 64; ++run) data.insert(data.end(), {0xED, 0xED, 0xFF, fill});
    data.insert(data.end(), {0xED, 0xED, 0x40, fill});
    Bytes block = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8), page};
    return Concat(block, data);
}

// An uncompressed 16 KB page. The length 0xFFFF is a mark, not a count: the data after the three
// header bytes is exactly one page long.
Bytes StoredPage(uint8_t page, uint8_t fill)
{
    Bytes block = {0xFF, 0xFF, page};
    block.resize(3 + z80::kPageSize, fill);
    return block;
}

// The three pages of a 48K machine, 0x4000 up filled with 0x40, 0x80 and 0xC0.
Bytes Pages48K() { return Concat(Concat(Page(8, 0x40), Page(4, 0x80)), Page(5, 0xC0)); }

// Shared by the tests below. Each calls Read with a file built in memory, then looks at three
// places: the machine the host now holds, the messages the host collected, and the reader itself
// for its position and model.
class SnapshotZ80Test : public lumo::test::SnapshotFormatTest {
protected:
    // Clears the messages first because many tests read several files in a row, and a report from
    // the previous file would otherwise satisfy a check on this one. The list of models made isn't
    // cleared here.
    LSError Read(const Bytes& file)
    {
        host.m_loadMessages.clear();
        host.m_messages.clear();
        reader = std::make_unique<SnapshotZ80>(&host, MemorySource(file, L"test.z80"));
        return reader->Load();
    }

    // Looks for the whole message, not a part of it, at any place in the list. Tests that care
    // about the order compare `back()` or the full list instead.
    bool Reported(const std::string& text) const
    {
        return std::find(host.m_loadMessages.begin(), host.m_loadMessages.end(), text) != host.m_loadMessages.end();
    }

    // Dereferences the cast without a check, so call it only after a load that succeeded. Call it
    // again after each Read rather than keeping the reference, since a load can give the host
    // another machine.
    Speccy& Machine() { return *dynamic_cast<Speccy*>(host.GetMachine()); }
    zude80::Z80& Cpu() { return *Machine().GetZ80(); }

    // Kept after Load returns so that tests can inspect `m_readPosition` and `m_model`. The next
    // Read replaces it.
    std::unique_ptr<SnapshotZ80> reader;
};

// ---- Run-length decoding ---------------------------------------------------------------

struct RleCase {
    // `consumed` counts source bytes and `produced` holds the expected output, so a case can tell
    // a decoder that stops early from one that reads too far. `status` is checked along with both,
    // even where decoding fails part of the way.
    const char* name;
    Bytes source;
    size_t destinationSize;
    Bytes produced;
    size_t consumed;
    LSError status;
};

class Z80RleTest : public ::testing::TestWithParam<RleCase> {};

TEST_P(Z80RleTest, Decode)
{
    const RleCase& c = GetParam();
    // The destination starts as 0x55, a value no case produces, so a byte the decoder counts but
    // never writes shows up as a mismatch.
    Bytes destination(c.destinationSize, 0x55);
    const Z80RleResult result = DecodeZ80Rle(c.source, destination);
    EXPECT_EQ(result.consumed, c.consumed);
    EXPECT_EQ(result.status, c.status);
    // This has to be an ASSERT: the comparison below walks `produced.size()` bytes of the
    // destination, which only makes sense when the decoder reports the same count.
    ASSERT_EQ(result.produced, c.produced.size());
    EXPECT_TRUE(std::equal(c.produced.begin(), c.produced.end(), destination.begin()));
}

// A run is 0xED 0xED, count, value; anything that doesn't complete this form is copied as it
// stands. In the last case one byte is written, leaving room for 2, and a run of 3 follows: the
// run is refused whole, so 1 byte is produced and 1 consumed. A destination that is exactly full
// is no error, and the source bytes after it are left unread.
const RleCase kRleCases[] = {
    {"run", {0xED, 0xED, 0x03, 0x41}, 8, {0x41, 0x41, 0x41}, 4, LS_OK},
    {"run_of_none", {0xED, 0xED, 0x00, 0x41, 0x42}, 8, {0x42}, 5, LS_OK},
    {"lone_ed_copied", {0xED, 0x05}, 8, {0xED, 0x05}, 2, LS_OK},
    {"run_of_ed", {0xED, 0xED, 0x02, 0xED}, 8, {0xED, 0xED}, 4, LS_OK},
    {"ed_at_the_end", {0x41, 0xED}, 8, {0x41, 0xED}, 2, LS_OK},
    {"run_cut_short_is_copied", {0xED, 0xED, 0x03}, 8, {0xED, 0xED, 0x03}, 3, LS_OK},
    {"full_destination_leaves_the_rest", {0x41, 0x00, 0xED, 0xED, 0x00}, 1, {0x41}, 1, LS_OK},
    {"run_past_the_destination", {0x41, 0xED, 0xED, 0x03, 0x42}, 3, {0x41}, 1, LS_BAD_SNAPSHOT},
};

INSTANTIATE_TEST_SUITE_P(Forms, Z80RleTest, ::testing::ValuesIn(kRleCases),
                         [](const auto& info) { return lumo::test::TestName(info.param.name); });

// ---- Version 1 -------------------------------------------------------------------------

TEST_F(SnapshotZ80Test, Version1ReadsEveryRegister)
{
    // The first run covers 0x4000 to 0x40FE, so 0x40FF is the first byte of the second value. With
    // 191 more runs of 255 and a last one of 0xC0 (192), the total is 192 × 255 + 192 = 49,152
    // bytes, exactly the 48K of RAM. The checks at 0x40FF and 0xFFFF catch a dump that is shifted
    // by one byte.
    Bytes dump = {0xED, 0xED, 0xFF, 0x11};
    for (int run = 0; run < 191; ++run) dump.insert(dump.end(), {0xED, 0xED, 0xFF, 0x22});
    dump.insert(dump.end(), {0xED, 0xED, 0xC0, 0x33});
    // Flags 0x2B are the usual 0x0B plus 0x20, which marks the dump as compressed. Mode 0x45 is IM
    // 1 in the low bits, issue 2 in bit 2 and joystick type 1 in the top two bits.
    ASSERT_EQ(Read(Concat(MainHeader(0x1234, 0x45, 0x2B), dump)), LS_OK);
    EXPECT_EQ(Machine().GetMachineType(), MACHINE_ZXSPECTRUM48);
    const zude80::Z80& cpu = Cpu();
    EXPECT_EQ(cpu.m_af, 0xA1F1);
    EXPECT_EQ(cpu.m_bc, 0xB2C2);
    EXPECT_EQ(cpu.m_hl, 0x2C1C);
    EXPECT_EQ(cpu.m_pc, 0x1234);
    EXPECT_EQ(cpu.m_sp, 0x8000);
    EXPECT_EQ(cpu.m_i, 0x3F);
    // R is stored as 0x15 with its bit 7 kept apart in bit 0 of the flags, so the register reads
    // 0x15 | 0x80 = 0x95.
    EXPECT_EQ(cpu.VisibleR(), 0x95);
    EXPECT_EQ(cpu.m_de, 0xD4E4);
    EXPECT_EQ(cpu.m_bcAlt, 0xB5C5);
    EXPECT_EQ(cpu.m_deAlt, 0xD6E6);
    EXPECT_EQ(cpu.m_hlAlt, 0x2717);
    EXPECT_EQ(cpu.m_afAlt, 0xA8F8);
    EXPECT_EQ(cpu.m_iy, 0x5C3A);
    EXPECT_EQ(cpu.m_ix, 0x1909);
    EXPECT_EQ(cpu.m_iff1, 1);
    EXPECT_EQ(cpu.m_iff2, 0);
    EXPECT_EQ(cpu.m_im, 1);
    EXPECT_TRUE(Machine().IsIssue2());
    EXPECT_EQ(Machine().GetLastPortFE() & 7, 5);
    EXPECT_EQ(Machine().ReadByte(0x4000), 0x11);
    EXPECT_EQ(Machine().ReadByte(0x40FF), 0x22);
    EXPECT_EQ(Machine().ReadByte(0xFFFF), 0x33);
    EXPECT_EQ(host.m_loadMessages, (std::vector<std::string>{"This is a Z80 version 1 snapshot",
                                                             "Creating machine: ZX Spectrum 48k",
                                                             "Joystick type: 1"}));
}

TEST_F(SnapshotZ80Test, Version1Dumps)
{
    struct Case {
        const char* name;
        Bytes file;
        LSError status;
        std::string report;  // one of the load messages; empty for none in particular
        size_t readPosition;
    };
    // Flags 0 mean an uncompressed dump, which must supply all 49,152 bytes. With the header the
    // file is 49,182 bytes long.
    const Bytes stored = Concat(MainHeader(1, 0, 0), Bytes(0xC000, 0x77));
    // A dump that fills the RAM before its end marker leaves the marker unread.
    Bytes full = MainHeader(1, 0, 0x20);
    for (int run = 0; run < 192; ++run) full.insert(full.end(), {0xED, 0xED, 0xFF, 0x01});
    full.insert(full.end(), {0xED, 0xED, 0xC0, 0x01});
    const Bytes marked = Concat(full, {0x00, 0xED, 0xED, 0x00});
    // A failed load leaves the position at 0. An empty dump is an error when stored but loads when
    // compressed, with the position just after the 30-byte header. For the stored dump with two
    // bytes too many, the position takes in the surplus as well, although only 49,152 bytes are
    // used.
    const Case cases[] = {
        {"29 bytes", Bytes(29, 1), LS_SNAPSHOT_BAD_SIZE, "Invalid file size for a Z80 snapshot: 29 bytes", 0},
        {"empty uncompressed dump", MainHeader(1, 0, 0), LS_BAD_SNAPSHOT,
         "The memory dump is an invalid size: 0 (expected 49152)", 0},
        {"empty compressed dump", MainHeader(1, 0, 0x20), LS_OK, "", 30},
        {"stored dump", stored, LS_OK, "", stored.size()},
        {"longer stored dump", Concat(stored, {1, 2}), LS_OK,
         "Truncating the memory dump to 49152 bytes, as it's reporting 49154 bytes", stored.size() + 2},
        {"compressed dump ending at its marker", marked, LS_OK, "", full.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file), c.status);
        if (!c.report.empty()) {
            EXPECT_TRUE(Reported(c.report));
        }
        EXPECT_EQ(reader->m_readPosition, c.readPosition);
    }
}

TEST_F(SnapshotZ80Test, FlagsOf255ReadAsOne)
{
    for (const bool version1 : {true, false}) {
        SCOPED_TRACE(version1 ? "version 1" : "version 3");
        const Bytes file = version1 ? Concat(MainHeader(1, 0, 0xFF), Bytes(0xC000, 0x77))
                                    : Concat(Extended(0), Pages48K());
        Bytes withFlags = file;
        // Taken bit by bit, 0xFF would give border 7. Read as 1 it leaves only bit 7 of R set and
        // the border 0, and this must hold for both header forms, since they share byte 12.
        withFlags[12] = 0xFF;
        ASSERT_EQ(Read(withFlags), LS_OK);
        EXPECT_EQ(Cpu().VisibleR() & 0x80, 0x80);
        EXPECT_EQ(Machine().GetLastPortFE() & 7, 0);
        if (version1) {
            EXPECT_EQ(Machine().ReadByte(0x8000), 0x77) << "stored, not compressed";
        }
    }
}

// ---- Hardware modes --------------------------------------------------------------------

struct ModeCase {
    const char* name;
    uint8_t mode;
    uint16_t extraLength;  // 23: version 2, 54: version 3
    uint8_t hardwareFlags;
    bool pentagonAllowed;
    MachineType model;     // MACHINE_NONE: refused as unsupported
    bool interface1;
};

// Takes the parameter through WithParamInterface because the fixture already derives from the
// gtest base class; TestWithParam would bring in a second one.
class SnapshotZ80ModeTest : public SnapshotZ80Test, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SnapshotZ80ModeTest, ChoosesTheModel)
{
    const ModeCase& c = GetParam();
    GetSettings().SubstitutePentagon128K = c.pentagonAllowed;
    // Pages 8, 4 and 5 exist on the 48K and on the 128K models alike, where they are banks 5, 1
    // and 2. One set of pages therefore serves every mode, and the additional length alone decides
    // between versions 2 and 3.
    const LSError status = Read(Concat(Extended(c.mode, c.hardwareFlags, c.extraLength), Pages48K()));
    EXPECT_EQ(reader->m_model, c.model);
    if (c.model == MACHINE_NONE) {
        EXPECT_EQ(status, LS_UNSUPPORTED_HARDWARE);
        // The modifier is printed as the masked value, so it would read 128 and not 1 when bit 7
        // is set. The refusal must come before any machine is made, as the next check shows.
        EXPECT_EQ(host.m_loadMessages.back(), "Unsupported hardware type " + std::to_string(c.mode) +
                                                  ". Model modifier: " + std::to_string(c.hardwareFlags & 0x80));
        EXPECT_TRUE(host.m_modelsMade.empty());
        return;
    }
    ASSERT_EQ(status, LS_OK);
    EXPECT_EQ(host.GetMachine()->GetMachineType(), c.model);
    EXPECT_EQ(host.GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE1) != nullptr, c.interface1);
    EXPECT_EQ(Cpu().m_pc, 0x4321);
    // Mode 9 gets this far only in the case that allows the substitution. It must then appear in
    // the load messages and also as a single message in the host's other list; no other mode may
    // put anything there.
    EXPECT_EQ(Reported("Substituting a Spectrum 128 for a Pentagon 128K"), c.mode == 9);
    EXPECT_EQ(host.m_messages.size(), c.mode == 9 ? 1u : 0u);
}

// The same number can mean different machines in the two versions: mode 3 is a 128 in version 2
// but a 48K in version 3, and mode 4 has Interface 1 only in version 2. Bit 7 of the flags turns a
// 48K into a 16K, a 128 into a +2 and a +3 into a +2A, but leaves mode 12 as it is. Keep both
// versions covered when changing a row.
const ModeCase kModeCases[] = {
    {"v2_mode0_48K", 0, 23, 0, false, MACHINE_ZXSPECTRUM48, false},
    {"v3_mode0_48K", 0, 54, 0, false, MACHINE_ZXSPECTRUM48, false},
    {"v3_mode0_modified_16K", 0, 54, 0x80, false, MACHINE_ZXSPECTRUM16, false},
    {"v2_mode1_48K_Interface1", 1, 23, 0, false, MACHINE_ZXSPECTRUM48, true},
    {"v3_mode1_48K_Interface1", 1, 54, 0, false, MACHINE_ZXSPECTRUM48, true},
    {"v2_mode2_unsupported", 2, 23, 0, false, MACHINE_NONE, false},
    {"v2_mode3_128", 3, 23, 0, false, MACHINE_ZXSPECTRUM128, false},
    {"v3_mode3_48K", 3, 54, 0, false, MACHINE_ZXSPECTRUM48, false},
    {"v2_mode4_128_Interface1", 4, 23, 0, false, MACHINE_ZXSPECTRUM128, true},
    {"v3_mode4_128", 4, 54, 0, false, MACHINE_ZXSPECTRUM128, false},
    {"v3_mode4_modified_plus2", 4, 54, 0x80, false, MACHINE_ZXSPECTRUMPLUS2, false},
    {"v2_mode5_unsupported", 5, 23, 0, false, MACHINE_NONE, false},
    {"v3_mode5_128_Interface1", 5, 55, 0, false, MACHINE_ZXSPECTRUM128, true},
    {"v2_mode6_unsupported", 6, 23, 0, false, MACHINE_NONE, false},
    {"v3_mode6_128", 6, 54, 0, false, MACHINE_ZXSPECTRUM128, false},
    {"v2_mode7_plus3", 7, 23, 0, false, MACHINE_ZXSPECTRUMPLUS3, false},
    {"v3_mode8_plus3", 8, 55, 0, false, MACHINE_ZXSPECTRUMPLUS3, false},
    {"v3_mode7_modified_plus2A", 7, 55, 0x80, false, MACHINE_ZXSPECTRUMPLUS2A, false},
    {"v3_mode9_Pentagon_refused", 9, 54, 0, false, MACHINE_NONE, false},
    {"v3_mode9_Pentagon_as_128", 9, 54, 0, true, MACHINE_ZXSPECTRUM128, false},
    {"v2_mode10_unsupported", 10, 23, 0, false, MACHINE_NONE, false},
    {"v3_mode11_unsupported", 11, 54, 0, false, MACHINE_NONE, false},
    {"v2_mode12_plus2", 12, 23, 0, false, MACHINE_ZXSPECTRUMPLUS2, false},
    {"v3_mode12_modified_stays_plus2", 12, 54, 0x80, false, MACHINE_ZXSPECTRUMPLUS2, false},
    {"v3_mode13_plus2A", 13, 55, 0, false, MACHINE_ZXSPECTRUMPLUS2A, false},
    {"v3_mode14_unsupported", 14, 54, 0, false, MACHINE_NONE, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, SnapshotZ80ModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return lumo::test::TestName(info.param.name); });

// ---- Memory blocks ---------------------------------------------------------------------

TEST_F(SnapshotZ80Test, PagesOf48KAnd16KMachines)
{
    ASSERT_EQ(Read(Concat(Extended(0), Pages48K())), LS_OK);
    EXPECT_EQ(Machine().ReadByte(0x4000), 0x40);
    EXPECT_EQ(Machine().ReadByte(0xBFFF), 0x80);
    EXPECT_EQ(Machine().ReadByte(0xC000), 0xC0);

    // The 16K has no place for pages 4 and 5 and ignores them.
    ASSERT_EQ(Read(Concat(Extended(0, 0x80), Pages48K())), LS_OK);
    EXPECT_EQ(Machine().ReadByte(0x4000), 0x40);
    // Nothing is mapped at 0x8000 on a 16K, so it reads 0xFF and not the 0x80 that page 4 carries.
    EXPECT_EQ(Machine().ReadByte(0x8000), 0xFF);
}

TEST_F(SnapshotZ80Test, PagesOf128KMachinesAndTheirPorts)
{
    // The length 55 adds one byte to the headers, file byte 86, which holds the 0x1FFD value.
    Bytes file = Extended(7, 0, 55);
    file[35] = 0x13;                 // 0x7FFD: bank 3 at 0xC000, ROM 1
    file[86] = 0x04;                 // 0x1FFD
    // Page n is bank n - 3, so pages 3 to 10 fill banks 0 to 7 with 0xB0 to 0xB7. Each bank gets
    // its own value to expose a swapped pair, and bank 3 at 0xC000 must read 0xB3.
    for (uint8_t page = 3; page <= 10; ++page) file = Concat(file, Page(page, static_cast<uint8_t>(0xB0 + page - 3)));
    file = Concat(file, Page(12, 0x99)); // no such page: ignored
    ASSERT_EQ(Read(file), LS_OK);
    auto& speccy = dynamic_cast<Speccy128&>(Machine());
    for (uint8_t bank = 0; bank < 8; ++bank) {
        const uint8_t* data = speccy.GetRAMPageData(bank);
        EXPECT_TRUE(std::all_of(data, data + z80::kPageSize, [&](uint8_t b) { return b == 0xB0 + bank; })) << int(bank);
    }
    EXPECT_EQ(speccy.GetLast7FFD(), 0x13);
    EXPECT_EQ(speccy.GetLast1FFD(), 0x04);
    EXPECT_EQ(speccy.ReadByte(0xC000), 0xB3);

    // With 54 additional bytes there is no 0x1FFD value.
    Bytes plain = Concat(Extended(7, 0, 54), Page(5, 0));
    ASSERT_EQ(Read(plain), LS_OK);
    EXPECT_EQ(Machine().GetLast1FFD(), 0x00);
}

TEST_F(SnapshotZ80Test, BlockListEdges)
{
    struct Case {
        const char* name;
        Bytes blocks;  // after a version 3 48K header
        LSError status;
        std::string report;
        // 0xFF stands for "don't check", for the cases that load without writing the page.
        uint8_t at4000;  // RAM at 0x4000 afterwards, when loaded
    };
    const Bytes page8 = Page(8, 0x40);
    // The length still says a full stored page, but the file ends one byte before it does.
    Bytes cut = StoredPage(8, 0x41);
    cut.pop_back();
    Bytes longLength = page8;
    // 263 - 3 + 1 = 261, or 0x0105. Only the low byte changes, from 0x04 to 0x05, so the high byte
    // can stay as Page wrote it.
    longLength[0] = static_cast<uint8_t>(page8.size() - 3 + 1);  // one byte more than is there
    // One or two bytes after the last block are too few for a block header and are ignored, even
    // though 0x05, 0x00 looks like a length. Pages 3 and 12 are refused on a 48K, unlike pages 4
    // and 5 on a 16K, which are skipped.
    const Case cases[] = {
        {"empty list", {}, LS_OK, "", 0xFF},
        {"length 0 ends the list", Concat({0x00, 0x00, 0x08}, page8), LS_OK, "", 0xFF},
        {"one byte after the last block", Concat(page8, {0x05}), LS_OK, "", 0x40},
        {"two bytes after the last block", Concat(page8, {0x05, 0x00}), LS_OK, "", 0x40},
        {"stored page", StoredPage(8, 0x41), LS_OK, "", 0x41},
        {"stored page cut short", cut, LS_INCOMPLETE_FILE, "The file isn't large enough to contain page # 8", 0},
        {"compressed length past the file", longLength, LS_INCOMPLETE_FILE,
         "The file isn't large enough to contain page # 8", 0},
        {"48K page 3", Page(3, 0), LS_BAD_SNAPSHOT, "Unsupported RAM page #3", 0},
        {"48K page 12", Page(12, 0), LS_BAD_SNAPSHOT, "Unsupported RAM page #12", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The power-on fill would hide an unwritten page: start from 0xFF.
        Bytes file = Concat(Extended(0), c.blocks);
        const LSError status = Read(file);
        EXPECT_EQ(status, c.status);
        if (!c.report.empty()) {
            EXPECT_EQ(host.m_loadMessages.back(), c.report);
        }
        if (status != LS_OK) {
            EXPECT_EQ(reader->m_readPosition, 0u);
            continue;
        }
        if (c.at4000 != 0xFF) {
            EXPECT_EQ(Machine().ReadByte(0x4000), c.at4000);
        }
        // Only an upper bound, because the cases differ in how many stray bytes follow the last
        // block. The exact position is tested separately below.
        EXPECT_LE(reader->m_readPosition, file.size());
    }
}

TEST_F(SnapshotZ80Test, ReadPositionStopsAtTheEndOfTheBlockList)
{
    const Bytes body = Concat(Extended(0), Pages48K());
    // An SLT file goes on after a block of length 0.
    const Bytes slt = {0x00, 0x00, 0x00, 'S', 'L', 'T'};
    ASSERT_EQ(Read(Concat(body, slt)), LS_OK);
    // The body is 86 + 3 × 263 = 875 bytes. The position must stop before the three zero bytes of
    // the end block, not after them, and be the same as when the file simply ends there.
    EXPECT_EQ(reader->m_readPosition, body.size());
    ASSERT_EQ(Read(body), LS_OK);
    EXPECT_EQ(reader->m_readPosition, body.size());
}

TEST_F(SnapshotZ80Test, RomPagesReplaceTheMachinesRoms)
{
    // On this machine page 2 replaces the main ROM and page 1 the ROM of the Interface 1. The two
    // first bytes differ so that a mix-up is seen, and both ROMs must be marked custom.
    Bytes file = Concat(Concat(Extended(1), Page(2, 0x21)), Page(1, 0x11));  // with Interface 1
    ASSERT_EQ(Read(file), LS_OK);
    EXPECT_EQ(Machine().GetRoms()[0].bytes[0], 0x21);
    EXPECT_TRUE(Machine().GetRoms()[0].custom);
    const Peripheral* interface1 = Machine().GetPeripheral(PERIPHERAL_INTERFACE1);
    ASSERT_NE(interface1, nullptr);
    EXPECT_EQ(interface1->GetRom().bytes[0], 0x11);
    EXPECT_TRUE(interface1->GetRom().custom);

    // The header bytes after the length, PC and mode are all zero, so page 11 is the only thing in
    // this file that concerns a Multiface.
    file = Concat(Concat(Extended(4, 0, 54), Page(0, 0x01)), Page(11, 0x0B));
    ASSERT_EQ(Read(file), LS_OK);
    EXPECT_EQ(Machine().GetRoms()[1].bytes[0], 0x01) << "page 0 is the 128's second ROM";
    const Peripheral* multiface = Machine().GetPeripheral(PERIPHERAL_MULTIFACE);
    ASSERT_NE(multiface, nullptr);
    EXPECT_EQ(multiface->GetRom().bytes[0], 0x0B);
}

// ---- Frame position, sound and add-ons --------------------------------------------------

TEST_F(SnapshotZ80Test, Version3SetsTheFramePosition)
{
    struct Case {
        uint8_t high;
        uint16_t low;
        uint32_t tstate;
    };
    // 69,888 T-states per 48K frame, 17,472 a quarter. A low counter above the quarter
    // wraps in 32 bits before the modulo: (2^32 - 28) mod 69,888.
    const Case cases[] = {{3, 100, 17372}, {0, 100, 34844}, {2, 0, 0}, {3, 17500, 228}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.high);
        Bytes file = Concat(Extended(0), Pages48K());
        file[55] = static_cast<uint8_t>(c.low);
        file[56] = static_cast<uint8_t>(c.low >> 8);
        file[57] = c.high;
        ASSERT_EQ(Read(file), LS_OK);
        EXPECT_EQ(Machine().GetFrameTState(), c.tstate);
    }
}

TEST_F(SnapshotZ80Test, SoundChipRegistersGoToTheBuiltInChipOnly)
{
    Bytes file = Concat(Extended(4, 0, 54), Page(5, 0));
    // Byte 38 is the selected register and bytes 39 to 54 are the 16 register values. They are
    // numbered from 1, so register n must hold n + 1 and an offset of one is noticed.
    file[38] = 0x07;
    for (uint8_t reg = 0; reg < 16; ++reg) file[39 + reg] = static_cast<uint8_t>(reg + 1);
    ASSERT_EQ(Read(file), LS_OK);
    AY8912& ay = *Machine().GetAY();
    EXPECT_EQ(ay.SelectedRegister(), 0x07);
    EXPECT_EQ(ay.Registers()[0], 1);
    EXPECT_EQ(ay.Registers()[7], 8);
    EXPECT_EQ(ay.Registers()[15], 16);

    // A 48K with a Fuller box: its chip gets nothing.
    file = Concat(Extended(0, 0x44, 54), Pages48K());
    for (uint8_t reg = 0; reg < 16; ++reg) file[39 + reg] = 0x0F;
    ASSERT_EQ(Read(file), LS_OK);
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_FULLER_BOX), nullptr);
    EXPECT_EQ(Machine().GetAY(), nullptr);
    EXPECT_TRUE(Reported("Fuller Box is present"));
}

TEST_F(SnapshotZ80Test, HardwareFlagsAttachAddOns)
{
    struct Case {
        const char* name;
        uint8_t flags;
        PeripheralType type;
    };
    // The speech unit needs an allophone pack, which the ROM folder lacks: it is asked
    // for and reported absent.
    const Case cases[] = {
        {"speech", 0x08, PERIPHERAL_CURRAH_SPEECH},
        {"Melodik", 0x04, PERIPHERAL_DIDAKTIK_MELODIK},
        {"Fuller", 0x44, PERIPHERAL_FULLER_BOX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Read(Concat(Extended(0, c.flags), Pages48K())), LS_OK);
        const bool attached = Machine().GetPeripheral(c.type) != nullptr;
        // The report has to agree with what really happened, whichever way it went. Only the
        // speech unit may be absent; the other two must attach.
        EXPECT_TRUE(Reported(PeripheralTypeName(c.type) + (attached ? " is present" : " not attached")));
        if (c.type != PERIPHERAL_CURRAH_SPEECH) {
            EXPECT_TRUE(attached);
        }
    }
    // Interface 1 paged in by the file.
    Bytes file = Concat(Extended(1), Pages48K());
    // Byte 36 set to 0xFF asks for the Interface 1 ROM to be paged in. Mode 1 has to attach the
    // interface first, or there is nothing to page.
    file[36] = 0xFF;
    ASSERT_EQ(Read(file), LS_OK);
    EXPECT_TRUE(Machine().GetPeripheral(PERIPHERAL_INTERFACE1)->IsPagedIn());
}

TEST_F(SnapshotZ80Test, KempstonJoystickTypeIsTheMachinesChoiceOnly)
{
    Settings& settings = GetSettings();
    settings.AllowControllerOverrides = true;
    // The settings hold 1 and Kempston, in that order, and the machine is expected to hold
    // Kempston and 1. Because the two orders differ, the checks below can tell a change to the
    // machine from one written back to the settings.
    settings.Joystick1EmuType = 1;
    settings.Joystick2EmuType = JOYSTICK_KEMPSTON;
    Bytes file = Concat(Extended(0), Pages48K());
    file[29] = 0x41;  // joystick type 1, IM 1
    ASSERT_EQ(Read(file), LS_OK);
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK), nullptr);
    EXPECT_EQ(Machine().GetJoystickAssignment(), (JoystickAssignment{JOYSTICK_KEMPSTON, 1}));
    EXPECT_EQ(settings.Joystick1EmuType, 1);
    EXPECT_EQ(settings.Joystick2EmuType, JOYSTICK_KEMPSTON);
    EXPECT_TRUE(Reported("Joystick type: 1"));

    // Other joystick types attach nothing.
    file[29] = 0x81;
    ASSERT_EQ(Read(file), LS_OK);
    EXPECT_EQ(Machine().GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK), nullptr);
}

TEST_F(SnapshotZ80Test, ExtendedHeaderLimits)
{
    Bytes short85 = Concat(Extended(0), Pages48K());
    // The headers take 30 + 2 + 54 = 86 bytes, so this cuts off the last one.
    short85.resize(85);
    EXPECT_EQ(Read(short85), LS_SNAPSHOT_BAD_SIZE);
    EXPECT_EQ(host.m_loadMessages.back(), "Bad file size for a Z80 v2 snapshot: 85 bytes");

    // An additional header longer than the file.
    Bytes longHeader = Extended(0, 0, 200);
    longHeader.resize(120);
    EXPECT_EQ(Read(longHeader), LS_BAD_SNAPSHOT);
    EXPECT_EQ(host.m_loadMessages.back(), "The file's body exceeds its length");

    // When the host makes no machine, the error depends on the version: an extended file reports
    // that creation failed, a version 1 file reports lack of memory. Both files are otherwise well
    // formed.
    host.m_refuseMachines = true;
    EXPECT_EQ(Read(Concat(Extended(0), Pages48K())), LS_ERROR_CREATING_MACHINE);
    EXPECT_EQ(Read(Concat(MainHeader(1), Bytes(0xC000))), LS_OUT_OF_MEMORY);
}

} // namespace
