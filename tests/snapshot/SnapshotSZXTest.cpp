// The SZX reader on files built here: the file header and the block loop with their
// refusals, the size check of every block's fixed fields, and what the core, device and
// printer blocks restore into the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chips/AllophonePack.h"
#include "chips/AllophonePackBuilder.h"
#include "emulation/Speccy.h"
#include "emulation/SpeccyPlus3.h"
#include "foundation/Settings.h"
#include "peripherals/Interface1.h"
#include "peripherals/Multiface.h"
#include "peripherals/RomCartridges.h"
#include "peripherals/SoundBoards.h"
#include "peripherals/ZXPrinter.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotSZX.h"
#include "support/LogCapture.h"
#include "support/RomsFolder.h"
#include "support/SharedData.h"
#include "support/TestNames.h"
#include "SZXTestFiles.h"
#include "SnapshotTestHost.h"

namespace {

using lumo::test::Bytes;
using lumo::test::Compress;
using lumo::test::LogCapture;
using lumo::test::MemorySource;
using lumo::test::PutLE;
using lumo::test::SnapshotTestHost;
using lumo::test::SzxFile;

// Machine ids as they stand in the file header; SzxFile(k48K) is reported as "Machine id 1".
constexpr uint8_t k16K = 0, k48K = 1, k128 = 2, kPlus3 = 5;

// A parameterised case's name is its `name` field.
constexpr auto kSzxCaseName = [](const auto& info) { return lumo::test::TestName(info.param.name); };

// Looks for a whole line, not a part of one, so the expected texts must match to the last
// character, leading spaces included.
bool ContainsLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A full-length Z80R body of 37 bytes. T-states, flags and MEMPTR stay zero, for tests to fill in
// what they need.
Bytes Z80RBody()
{
    Bytes body(37, 0);
    // The twelve register words get the bytes 0x10 to 0x27, so each word has its own value and a
    // swapped pair or byte order shows. AF, the first word, reads 0x1110; PC, at bytes 22 and 23,
    // reads 0x2726.
    for (size_t i = 0; i < 24; ++i) body[i] = static_cast<uint8_t>(0x10 + i);
    body[24] = 0x3F; // I
    body[25] = 0x85; // R
    body[26] = 1;
    body[27] = 1;
    body[28] = 1;
    return body;
}

// Builds on a test host whose machine the reader creates from the file header. A test may load
// several files in turn: each load replaces the reader, and a test that wants the messages of one
// load alone clears m_loadMessages before it.
class SnapshotSZXTest : public ::testing::Test {
protected:
    // Returns the reader's status and keeps the reader, since some tests look at its creator,
    // custom data or MadeMachine afterwards.
    LSError Load(const Bytes& file)
    {
        reader = CreateSnapshotReader(FILETYPE_SZX, &host, MemorySource(file, L"test.szx"));
        return reader->Load();
    }
    // Fetch the machine again after every Load, because the header of the next file makes a new
    // one and references into the former do not carry over.
    Speccy& Machine() { return dynamic_cast<Speccy&>(*host.GetMachine()); }
    // Looks at the messages the reader gave to the host, whereas Logged looks at the captured log.
    bool Reported(const std::string& text) const { return ContainsLine(host.m_loadMessages, text); }
    bool Logged(const std::string& text) const { return ContainsLine(log.Texts(), text); }

    // Members are built in this order and destroyed in reverse. The log therefore captures from
    // before the host exists until after it is gone, and the reader goes before the host it was
    // given a pointer to.
    LogCapture log;
    lumo::test::RomsFolder roms;
    SnapshotTestHost host;
    std::unique_ptr<SnapshotReader> reader;
};

// ---- Header and block loop -------------------------------------------------------------

struct HeaderCase {
    const char* name;
    Bytes file;
    // Goes into the SubstitutePentagon128K setting before the load.
    bool substitutePentagon;
    LSError status;
    const char* message; // reported, or null
};

class SZXHeaderTest : public SnapshotSZXTest, public ::testing::WithParamInterface<HeaderCase> {};

// The setting has to be in place before Load, because the machine is chosen while the header is
// read.
TEST_P(SZXHeaderTest, IsTakenOrRefused)
{
    const HeaderCase& c = GetParam();
    GetSettings().SubstitutePentagon128K = c.substitutePentagon;
    EXPECT_EQ(Load(c.file), c.status);
    if (c.message != nullptr) {
        EXPECT_TRUE(Reported(c.message)) << c.message;
    }
}

// Seven bytes is one short of the eight-byte header, and the wrong magic comes in a file that is
// long enough, so each meets its own check. Machines 6 and 8 are refused although substitution is
// on, which shows that the setting concerns machine 7 alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SZXHeaderTest,
    ::testing::Values(
        HeaderCase{"seven_bytes", {'Z', 'X', 'S', 'T', 1, 5, 1}, false, LS_BAD_SNAPSHOT, "The .szx file is only 7 bytes long"},
        HeaderCase{"wrong_magic", {'Z', 'X', 'S', 'X', 1, 5, 1, 0}, false, LS_BAD_SNAPSHOT, "Missing header of 'ZXST'"},
        HeaderCase{"header_only", SzxFile(k48K).bytes, false, LS_OK, "SZX version 1.5. Machine id 1"},
        HeaderCase{"version_2_0", SzxFile(k128, 2, 0).bytes, false, LS_OK, "SZX version 2.0. Machine id 2"},
        HeaderCase{"machine_6", SzxFile(6).bytes, true, LS_UNSUPPORTED_HARDWARE, nullptr},
        HeaderCase{"pentagon_refused", SzxFile(7).bytes, false, LS_UNSUPPORTED_HARDWARE, nullptr},
        HeaderCase{"pentagon_substituted", SzxFile(7).bytes, true, LS_OK,
                   "Substituting a Spectrum 128 for a Pentagon 128K"},
        HeaderCase{"machine_8", SzxFile(8).bytes, true, LS_UNSUPPORTED_HARDWARE, nullptr}),
    kSzxCaseName);

// The substitution must be shown to the user as a message of its own, besides the line in the load
// messages that the header cases look for.
TEST_F(SnapshotSZXTest, PentagonWarnsTheUser)
{
    GetSettings().SubstitutePentagon128K = true;
    ASSERT_EQ(Load(SzxFile(7).bytes), LS_OK);
    EXPECT_EQ(Machine().GetMachineType(), MACHINE_ZXSPECTRUM128);
    // The text and the number beside it are compared as one pair, so both must match.
    const std::pair<std::string, int> warning{
        "Using a Spectrum 128 in place of a Pentagon 128K. The file may not run as expected.", 1};
    EXPECT_NE(std::find(host.m_messages.begin(), host.m_messages.end(), warning), host.m_messages.end());
}

// A machine id the reader does not take must be refused before the host is asked to make a
// machine, so a failed load makes no new one.
TEST_F(SnapshotSZXTest, RefusedHeaderLeavesNoNewMachine)
{
    Load(SzxFile(9).bytes);
    EXPECT_TRUE(host.m_modelsMade.empty());
    EXPECT_FALSE(reader->MadeMachine());
}

// The tail is appended unchecked to a valid 48K header, so a case can hold block headers whose
// sizes are untrue.
struct LoopCase {
    const char* name;
    Bytes tail; // after the header of a 48K file
    LSError status;
    const char* message;
    size_t remaining; // the count in "Unexpected bytes remaining", 0 for no message
};

// Writes four id characters and a little-endian size without a body. The size is whatever the
// caller claims, which lets a case declare more bytes than follow. The id must have four
// characters, as exactly four are copied.
Bytes BlockHeader(const char id[4], uint32_t size)
{
    Bytes header(id, id + 4);
    PutLE(header, 4, size, 4);
    return header;
}

// Takes the first part by value and extends that copy, so calls can be nested to chain several
// parts.
Bytes ConcatSzx(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SZXBlockLoopTest : public SnapshotSZXTest, public ::testing::WithParamInterface<LoopCase> {};

// Checks the status, the message if one is expected, and the count of unread bytes that the loop
// reports when it ends.
TEST_P(SZXBlockLoopTest, ReadsOrStops)
{
    const LoopCase& c = GetParam();
    EXPECT_EQ(Load(ConcatSzx(SzxFile(k48K).bytes, c.tail)), c.status);
    if (c.message != nullptr) {
        EXPECT_TRUE(Reported(c.message)) << c.message;
    }
    const std::string remaining = "Unexpected bytes remaining after parsing all SZX blocks: ";
    // The comparison works both ways: a case with a count must report exactly that count, and a
    // case with 0 must not report a line ending in 0.
    EXPECT_EQ(Reported(remaining + std::to_string(c.remaining)), c.remaining != 0);
}

// A refused block header is counted among the remaining bytes: the ZXPR block that claims 3 bytes
// but has 2 leaves 8 + 2 = 10. A block that fails while being applied is already consumed: after
// the RAMP block for page 1, which a 48K lacks, the 8 bytes of the FLOR header remain. A size of
// 0x2000001 is 33554433, one above the limit. An empty block at the very end is no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, SZXBlockLoopTest,
    ::testing::Values(
        LoopCase{"stray_tail", {1, 2, 3}, LS_OK, nullptr, 3},
        LoopCase{"empty_final_block", BlockHeader("SIDE", 0), LS_OK, nullptr, 0},
        LoopCase{"block_one_byte_too_long", ConcatSzx(BlockHeader("ZXPR", 3), {1, 0}), LS_BAD_SNAPSHOT,
                 "The SZX snapshot contains a block larger than the remaining file length", 10},
        LoopCase{"block_over_limit", BlockHeader("ZXPR", 0x2000001), LS_BAD_SNAPSHOT,
                 "The SZX snapshot reports a block larger than 33554432 bytes: 33554433", 8},
        LoopCase{"control_character_in_id", ConcatSzx(BlockHeader("Z\x01PR", 2), {1, 0}), LS_BAD_SNAPSHOT,
                 "Encountered a block header with invalid characters", 10},
        LoopCase{"high_character_in_id", ConcatSzx(BlockHeader("Z\x80PR", 2), {1, 0}), LS_BAD_SNAPSHOT,
                 "Encountered a block header with invalid characters", 10},
        LoopCase{"failing_block_then_more", ConcatSzx(ConcatSzx(BlockHeader("RAMP", 3), {0, 0, 1}), BlockHeader("FLOR", 0)),
                 LS_UNSUPPORTED_HARDWARE, nullptr, 8}),
    kSzxCaseName);

TEST_F(SnapshotSZXTest, BlockAtTheSizeLimitPassesTheLimit)
{
    // The limit lets it through; the file is then too short for it.
    Load(ConcatSzx(SzxFile(k48K).bytes, BlockHeader("ZXPR", 0x2000000)));
    // The size here is exactly 33554432. The message about the file length shows that the limit
    // check let the block pass and a later check stopped it.
    EXPECT_TRUE(Reported("The SZX snapshot contains a block larger than the remaining file length"));
}

// The id has three letters, so the fourth byte is zero and prints as a single 0 after 78, 79 and
// 7a. The ZXPR block behind it is found only if the loop steps over exactly the three body bytes.
TEST_F(SnapshotSZXTest, UnknownBlockIsSkippedWithItsIdInHex)
{
    SzxFile file(k48K);
    file.Block("xyz", {1, 2, 3}).Block("ZXPR", {1, 0});
    ASSERT_EQ(Load(file.bytes), LS_OK);
    EXPECT_TRUE(Logged("[SZXR] Skipping unhandled block type of 0x78797a0 (xyz)"));
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_ZX_PRINTER), nullptr);
}

// Every block with a body shorter than its fixed fields is refused before a field is
// read (a creator block of 35 bytes once made its custom-data length wrap around).
struct ShortBlockCase {
    const char* name;
    const char* id;
    // The number of bytes the block's fixed fields take up, and so the shortest body the reader
    // accepts.
    size_t fixed;
};

class SZXShortBlockTest : public SnapshotSZXTest, public ::testing::WithParamInterface<ShortBlockCase> {};

// Each block is given one byte less than its fixed fields need, which is the closest failing size;
// for USPE that is an empty body.
TEST_P(SZXShortBlockTest, IsRefused)
{
    const ShortBlockCase& c = GetParam();
    SzxFile file(k48K);
    // A whole IF1 block goes first because a MDRV block without one is refused for that reason,
    // before its own length would be tested. The other cases are not disturbed by it.
    file.Block("IF1", [] { Bytes body(40, 0); body[0] = 1; return body; }()); // for MDRV
    file.Block(c.id, Bytes(c.fixed - 1, 0));
    EXPECT_EQ(Load(file.bytes), LS_BAD_SNAPSHOT);
    std::string id = c.id;
    EXPECT_TRUE(Reported("Insufficient data in block " + id + ". Expected " + std::to_string(c.fixed) +
                         " bytes, but only have " + std::to_string(c.fixed - 1)));
}

// The +3 block has its own case name because a plus sign is not allowed in a gtest name. The 37
// bytes for Z80R hold for the default file version 1.5; the test below covers the older length.
INSTANTIATE_TEST_SUITE_P(Cases, SZXShortBlockTest,
                         ::testing::Values(ShortBlockCase{"CRTR", "CRTR", 36}, ShortBlockCase{"Z80R", "Z80R", 37},
                                           ShortBlockCase{"SPCR", "SPCR", 8}, ShortBlockCase{"ROM", "ROM", 6},
                                           ShortBlockCase{"RAMP", "RAMP", 3}, ShortBlockCase{"AY", "AY", 18},
                                           ShortBlockCase{"MFCE", "MFCE", 2}, ShortBlockCase{"IF1", "IF1", 40},
                                           ShortBlockCase{"MDRV", "MDRV", 12}, ShortBlockCase{"IF2R", "IF2R", 4},
                                           ShortBlockCase{"ZXPR", "ZXPR", 2}, ShortBlockCase{"ZXPP", "ZXPP", 12},
                                           ShortBlockCase{"KEYB", "KEYB", 5}, ShortBlockCase{"JOY", "JOY", 6},
                                           ShortBlockCase{"USPE", "USPE", 1}, ShortBlockCase{"plus3", "+3", 2},
                                           ShortBlockCase{"DSK", "DSK", 7}, ShortBlockCase{"TAPE", "TAPE", 28},
                                           ShortBlockCase{"AMXM", "AMXM", 1}, ShortBlockCase{"DRUM", "DRUM", 1}),
                         kSzxCaseName);

// Version 1.3 has no MEMPTR word at the end of the block, so 37 - 2 = 35 bytes are enough there.
TEST_F(SnapshotSZXTest, OldCpuBlockWithoutMemptrIsLongEnough)
{
    SzxFile file(k48K, 1, 3);
    file.Block("Z80R", Bytes(35, 0));
    EXPECT_EQ(Load(file.bytes), LS_OK);
}

// ---- Core blocks --------------------------------------------------------------------------

TEST_F(SnapshotSZXTest, CreatorWithoutCustomData)
{
    // 32 bytes of name and two words of version make 36, so nothing is left over as custom data.
    Bytes body(36, 0);
    // With no NUL in the field, the reader has to stop at 32 characters by itself; otherwise the
    // version bytes would end up in the name.
    std::fill_n(body.begin(), 32, 'x'); // a name without NUL
    PutLE(body, 32, 1, 2);
    PutLE(body, 34, 7, 2);
    SzxFile file(k48K);
    ASSERT_EQ(Load(file.Block("CRTR", body).bytes), LS_OK);
    EXPECT_EQ(reader->m_creator, std::string(32, 'x'));
    EXPECT_TRUE(Reported("Created by " + std::string(32, 'x') + " (1.7)"));
    EXPECT_TRUE(Reported("0 bytes of custom creator data are present"));
    EXPECT_TRUE(reader->m_customData.empty());
}

// Expected values follow from Z80RBody: HL' lies at bytes 14 and 15, holding 0x1E and 0x1F, and so
// reads 0x1F1E.
TEST_F(SnapshotSZXTest, CpuRegisters)
{
    Bytes body = Z80RBody();
    // More than one 48K frame of 69888 T-states. The reader brings the count back into the frame,
    // so 70000 becomes 112.
    PutLE(body, 29, 70000, 4);
    // The three low bits set one CPU flag each: EI pending, halted and last instruction set flags.
    // The sum below is 3 only if all of them arrive.
    body[34] = 0x07;
    PutLE(body, 35, 0x1234, 2);
    SzxFile file(k48K);
    ASSERT_EQ(Load(file.Block("Z80R", body).bytes), LS_OK);
    const zude80::Z80& cpu = *Machine().GetZ80();
    EXPECT_EQ(cpu.m_af, 0x1110);
    EXPECT_EQ(cpu.m_hlAlt, 0x1F1E);
    EXPECT_EQ(cpu.m_pc, 0x2726);
    EXPECT_EQ(cpu.m_i, 0x3F);
    // Bit 7 of R is set in the file and must survive, as the CPU's refresh counting does not touch
    // that bit.
    EXPECT_EQ(cpu.VisibleR(), 0x85);
    EXPECT_EQ(cpu.m_im, 1);
    EXPECT_EQ(cpu.m_iff1 + cpu.m_iff2, 2);
    EXPECT_EQ(cpu.m_tstates, 70000u - 69888u);
    EXPECT_EQ(cpu.m_eiPending + cpu.m_halted + cpu.m_lastSetFlags, 3);
    EXPECT_EQ(cpu.m_wz, 0x1234);
}

// Separates the two conditions: version 1.3 carries the word but it is ignored, version 1.4 takes
// it, and a stored zero is not taken even from 1.4 on.
TEST_F(SnapshotSZXTest, MemptrCountsFromVersion1_4AndWhenNotZero)
{
    struct Case {
        uint8_t minor;
        uint16_t stored;
        bool taken;
    };
    for (const Case& c : {Case{3, 0x1234, false}, Case{4, 0x1234, true}, Case{4, 0, false}}) {
        Bytes body = Z80RBody();
        PutLE(body, 35, c.stored, 2);
        SzxFile file(k48K, 1, c.minor);
        ASSERT_EQ(Load(file.Block("Z80R", body).bytes), LS_OK);
        EXPECT_EQ(Machine().GetZ80()->m_wz == 0x1234, c.taken) << int(c.minor) << " " << c.stored;
    }
}

// Byte 0 is the border, byte 1 the value of port 7FFD and byte 3 that of port FE.
TEST_F(SnapshotSZXTest, SpectrumPortsAndPaging)
{
    SzxFile file(k128);
    ASSERT_EQ(Load(file.Block("SPCR", {2, 0x13, 0, 0x1F, 0, 0, 0, 0}).bytes), LS_OK);
    // The low three bits come from the border and the rest from the stored port value: 0x1F
    // without its low three bits is 0x18, and with border 2 that gives 0x1A.
    EXPECT_EQ(Machine().GetLastPortFE(), 0x1A);
    EXPECT_EQ(Machine().GetLast7FFD(), 0x13);
    // The low three bits of 0x13 select RAM page 3 at 0xC000.
    EXPECT_EQ(Machine().GetPageC000(), 3);
}

// Three bytes come before the page data: a flags word, whose bit 0 marks compression, and the page
// number. On a 48K, page 5 is seen at 0x4000 and page 2 at 0x8000.
TEST_F(SnapshotSZXTest, RamPagesPlainAndCompressed)
{
    // Filled with 0xA5 throughout, so the high byte of the flags word keeps that value; the page
    // is still taken as plain, since bit 0 is clear.
    Bytes plain(3 + 0x4000, 0xA5);
    plain[0] = 0;
    plain[2] = 5;
    // Half a page, so the expanded data ends at 0x9FFF.
    Bytes half(0x2000, 0x5A);
    Bytes compressed = {1, 0, 2};
    const Bytes stream = Compress(half);
    compressed.insert(compressed.end(), stream.begin(), stream.end());
    SzxFile file(k48K);
    ASSERT_EQ(Load(file.Block("RAMP", plain).Block("RAMP", compressed).bytes), LS_OK);
    EXPECT_EQ(Machine().ReadByte(0x4000), 0xA5);
    EXPECT_EQ(Machine().ReadByte(0x7FFF), 0xA5);
    // A stream that ends early fills what it reaches.
    EXPECT_EQ(Machine().ReadByte(0x8000), 0x5A);
    EXPECT_EQ(Machine().ReadByte(0x9FFF), 0x5A);
}

// One body of 13 bytes serves all cases, 3 fixed bytes and 10 of data. A plain page needs 3 +
// 16384 = 16387 bytes, and the 0xEE filler is no valid compressed stream. Pages the machine lacks
// must be refused before the data is looked at, or the short data would decide the status.
TEST_F(SnapshotSZXTest, RamPageRefusals)
{
    struct Case {
        uint8_t page;
        uint16_t flags;
        LSError status;
        const char* message;
    };
    const Case cases[] = {
        {1, 0, LS_UNSUPPORTED_HARDWARE, nullptr},
        {9, 0, LS_UNSUPPORTED_HARDWARE, "Unsupported RAM page of 9 encountered"},
        {5, 0, LS_BAD_SNAPSHOT, "Insufficient data in block RAMP. Expected 16387 bytes, but only have 13"},
        {5, 1, LS_BAD_SNAPSHOT, "Unable to inflate RAM page #5"},
    };
    for (const Case& c : cases) {
        // Without this, lines from an earlier pass could satisfy or upset the checks of this one.
        host.m_loadMessages.clear();
        Bytes body(13, 0xEE);
        PutLE(body, 0, c.flags, 2);
        body[2] = c.page;
        SzxFile file(k48K);
        EXPECT_EQ(Load(file.Block("RAMP", body).bytes), c.status) << int(c.page);
        const size_t messages = std::count_if(host.m_loadMessages.begin(), host.m_loadMessages.end(),
                                              [](const std::string& m) { return m.find("RAM") != std::string::npos || m.find("RAMP") != std::string::npos; });
        if (c.message != nullptr) {
            EXPECT_TRUE(Reported(c.message)) << c.message;
        } else {
            // Page 1 exists on other models but not on a 48K; it is refused through the status
            // alone, with no message about RAM.
            EXPECT_EQ(messages, 0u);
        }
    }
}

// The body holds a flags word, the unpacked size in four bytes, and the ROM data from byte 6 on.
TEST_F(SnapshotSZXTest, CustomRomPlainCompressedAndIgnored)
{
    Bytes rom(0x4000);
    // A changing pattern, so that data copied from a wrong offset is likely to show; byte 0x101 is
    // 257 * 7 = 1799, which leaves 0x07.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7);
    Bytes plain(6);
    PutLE(plain, 2, 0x4000, 4);
    plain.insert(plain.end(), rom.begin(), rom.end());
    SzxFile file(k48K);
    ASSERT_EQ(Load(file.Block("ROM", plain).bytes), LS_OK);
    EXPECT_EQ(Machine().ReadByte(0x0101), rom[0x101]);

    Bytes compressed(6);
    PutLE(compressed, 0, 1, 2);
    // The size field gives the expanded length, not the length of the stream that follows.
    PutLE(compressed, 2, 0x4000, 4);
    const Bytes stream = Compress(Bytes(0x4000, 0x77));
    compressed.insert(compressed.end(), stream.begin(), stream.end());
    SzxFile second(k48K);
    ASSERT_EQ(Load(second.Block("ROM", compressed).bytes), LS_OK);
    EXPECT_EQ(Machine().ReadByte(0x1234), 0x77);
    EXPECT_TRUE(Reported("A compressed custom ROM of 16384 bytes is present"));

    Bytes odd(6);
    // 16000 bytes do not make up a 16 KB ROM. The size is reported and the block passed over, and
    // the load as a whole still succeeds.
    PutLE(odd, 2, 16000, 4);
    SzxFile third(k48K);
    EXPECT_EQ(Load(third.Block("ROM", odd).bytes), LS_OK);
    EXPECT_TRUE(Reported("Unsupported custom ROM size of 16000 bytes"));
}

TEST_F(SnapshotSZXTest, CompressedRomIsNotExpandedBeyondTheModelsSlots)
{
    // 64 KB for a 48K, which has one 16 KB slot: only that much is expanded and taken.
    Bytes block(6);
    PutLE(block, 0, 1, 2);
    // The declared size is true to the stream, so the bound on the expansion has to come from the
    // machine's ROM slots and not from the file.
    PutLE(block, 2, 0x10000, 4);
    const Bytes stream = Compress(Bytes(0x10000, 0x42));
    block.insert(block.end(), stream.begin(), stream.end());
    SzxFile file(k48K);
    ASSERT_EQ(Load(file.Block("ROM", block).bytes), LS_OK);
    // The last byte of the slot, which shows that the one slot is filled completely.
    EXPECT_EQ(Machine().ReadByte(0x3FFF), 0x42);
}

// In KEYB, bit 0 of the first byte asks for issue 2 and byte 4 is the keyboard type. In JOY, bytes
// 4 and 5 are the types of joysticks 1 and 2.
TEST_F(SnapshotSZXTest, KeyboardAndJoysticks)
{
    Settings& settings = GetSettings();
    // Without this permission the file is not meant to change the user's controller settings, so
    // it is switched on before the load.
    settings.AllowControllerOverrides = true;
    settings.Joystick1EmuType = JOYSTICK_FULLER;
    settings.Joystick2EmuType = JOYSTICK_KEMPSTON;
    SzxFile file(k48K);
    file.Block("KEYB", {1, 0, 0, 0, 5}).Block("JOY", {0, 0, 0, 0, 0, 5});
    ASSERT_EQ(Load(file.bytes), LS_OK);
    EXPECT_TRUE(Machine().IsIssue2());
    EXPECT_TRUE(Reported("Issue 2 hardware (16k/48k)"));
    EXPECT_TRUE(Reported("Keyboard type 5 -> Native Cursor Keys"));
    EXPECT_TRUE(Reported("Joystick #1 type 0 -> Kempston Interface"));
    EXPECT_TRUE(Reported("Joystick #2 type 5 -> Unsupported"));
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK), nullptr);
    EXPECT_EQ(settings.Joystick1EmuType, JOYSTICK_KEMPSTON);
    // The file gives Kempston to joystick 1, but joystick 2 had it before. Joystick 2 ends up with
    // Fuller, the former type of joystick 1, so the two do not both act as Kempston; its own type
    // 5 in the file is unsupported and sets nothing.
    EXPECT_EQ(settings.Joystick2EmuType, JOYSTICK_FULLER);
}

// What the file chose reaches the machine it made at once: the host's cursor keys and
// first joystick then read as the Kempston joystick.
TEST_F(SnapshotSZXTest, ChosenJoysticksReachTheRunningMachine)
{
    GetSettings().AllowControllerOverrides = true;
    SzxFile file(k48K);
    file.Block("KEYB", {0, 0, 0, 0, 0}).Block("JOY", {0, 0, 0, 0, 0, 8});
    ASSERT_EQ(Load(file.bytes), LS_OK);
    MachineInput input;
    input.keyboardJoystick = MachineInput::kFire;
    input.joystick1 = MachineInput::kUp;
    // The machine is given the address of a local object, so the input has to stay alive until the
    // joystick has been read.
    Machine().m_input = &input;
    // Keyboard and first joystick press different directions here, so the joined value shows that
    // both feed the same emulated joystick.
    EXPECT_EQ(Machine().GetJoystickState(JOYSTICK_KEMPSTON), MachineInput::kFire | MachineInput::kUp);
}

// ---- Devices -------------------------------------------------------------------------------

Bytes AYBody(uint8_t flags)
{
    Bytes body(18);
    body[0] = flags;
    body[1] = 7;
    for (uint8_t i = 0; i < 16; ++i) body[2 + i] = static_cast<uint8_t>(i + 1);
    return body;
}

// Null means that no such board is attached, or that the device is no AYSoundBoard.
AY8912* BoardChip(Machine& machine, PeripheralType type)
{
    auto* board = dynamic_cast<AYSoundBoard*>(machine.GetPeripheral(type));
    return board != nullptr ? &board->Chip() : nullptr;
}

// With flags 0 the data goes to the built-in chip, or to a Melodik attached for the purpose on a
// 48K, which has none. Flag bit 0 sends it to a Fuller box even on a 128, whose own chip must then
// stay untouched.
TEST_F(SnapshotSZXTest, AYGoesToTheChipItNames)
{
    SzxFile on48(k48K);
    ASSERT_EQ(Load(on48.Block("AY", AYBody(0)).bytes), LS_OK);
    AY8912* melodik = BoardChip(Machine(), PERIPHERAL_DIDAKTIK_MELODIK);
    ASSERT_NE(melodik, nullptr);
    EXPECT_EQ(melodik->SelectedRegister(), 7);
    EXPECT_EQ(melodik->Registers()[0], 1);

    SzxFile fuller(k128);
    ASSERT_EQ(Load(fuller.Block("AY", AYBody(1)).bytes), LS_OK);
    ASSERT_NE(BoardChip(Machine(), PERIPHERAL_FULLER_BOX), nullptr);
    EXPECT_EQ(BoardChip(Machine(), PERIPHERAL_FULLER_BOX)->Registers()[0], 1);
    EXPECT_EQ(Machine().GetAY()->Registers()[0], 0);

    SzxFile builtIn(k128);
    ASSERT_EQ(Load(builtIn.Block("AY", AYBody(0)).bytes), LS_OK);
    EXPECT_EQ(Machine().GetAY()->Registers()[0], 1);
    // The 128 already has a chip for this data, so no Melodik may be added.
    EXPECT_EQ(Machine().GetPeripheral(PERIPHERAL_DIDAKTIK_MELODIK), nullptr);
}

// The 40 fixed bytes hold the flags at 0, the number of drives at 2 and the ROM size at 38; the
// ROM follows. Bit 1 of the flags marks a compressed ROM and is set here from the last argument.
// The size field gives the unpacked length in both forms.
Bytes IF1Body(uint16_t flags, uint8_t drives, const Bytes& rom, bool compress)
{
    Bytes body(40);
    PutLE(body, 0, flags | (compress ? 2 : 0), 2);
    body[2] = drives;
    PutLE(body, 38, static_cast<uint32_t>(rom.size()), 2);
    const Bytes data = compress ? Compress(rom) : rom;
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// Flags 0x5 mean enabled (bit 0) and paged in (bit 2). The ROM has 100 bytes, so index 99 is its
// last and index 100 the first byte of padding, 0xFF. The size must come out as the full 8 KB,
// since the paged region is read to its end.
TEST_F(SnapshotSZXTest, Interface1WithShortCustomRomIsPaddedTo8K)
{
    for (bool compress : {false, true}) {
        SzxFile file(k48K);
        ASSERT_EQ(Load(file.Block("IF1", IF1Body(0x5, 3, Bytes(100, 0x3C), compress)).bytes), LS_OK);
        auto* device = dynamic_cast<Interface1*>(Machine().GetPeripheral(PERIPHERAL_INTERFACE1));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetMicrodriveCount(), 3);
        EXPECT_TRUE(device->IsPagedIn());
        ASSERT_EQ(device->GetRom().bytes.size(), Interface1::kRomSize);
        EXPECT_TRUE(device->GetRom().custom);
        EXPECT_EQ(device->GetRom().bytes[99], 0x3C);
        EXPECT_EQ(device->GetRom().bytes[100], 0xFF);
        EXPECT_EQ(Machine().ReadByte(0x1FFF), 0xFF); // paged in, the region reads 8 KB
        EXPECT_TRUE(Reported("3 Microdrives are attached to the IF1"));
    }
}

TEST_F(SnapshotSZXTest, Interface1Refusals)
{
    SzxFile disabled(k48K);
    // Bit 0 is clear, so the block is valid but attaches no device, although it names two drives.
    ASSERT_EQ(Load(disabled.Block("IF1", IF1Body(0x4, 2, {}, false)).bytes), LS_OK);
    EXPECT_EQ(Machine().GetPeripheral(PERIPHERAL_INTERFACE1), nullptr);

    SzxFile tooLong(k48K);
    // One byte above the largest size allowed.
    EXPECT_EQ(Load(tooLong.Block("IF1", IF1Body(0x1, 2, Bytes(16385, 0), false)).bytes), LS_BAD_SNAPSHOT);
    EXPECT_TRUE(Reported("The embedded custom Interface 1 ROM size is 16385, which is larger than the maximum allowed of 16384"));

    Bytes cut = IF1Body(0x1, 2, Bytes(200, 1), false);
    // The size field still says 200, but 199 bytes of ROM are left, so the block is too short for
    // what it declares.
    cut.resize(cut.size() - 1);
    SzxFile shortRom(k48K);
    EXPECT_EQ(Load(shortRom.Block("IF1", cut).bytes), LS_BAD_SNAPSHOT);
    EXPECT_TRUE(Reported("2 Microdrives are attached to the IF1"));
}

TEST_F(SnapshotSZXTest, Interface2RomPagesIn)
{
    Bytes rom(0x4000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i >> 3);
    const Bytes stream = Compress(rom);
    Bytes body(4);
    // Unlike the ROM and IF1 blocks, this field counts the compressed bytes; the expanded size is
    // fixed at 16384.
    PutLE(body, 0, static_cast<uint32_t>(stream.size()), 4);
    body.insert(body.end(), stream.begin(), stream.end());
    SzxFile file(k48K);
    ASSERT_EQ(Load(file.Block("IF2R", body).bytes), LS_OK);
    EXPECT_TRUE(Reported("ZX Interface 2 ROM Present"));
    EXPECT_EQ(Machine().ReadByte(0x0800), rom[0x800]);

    // The stream is sound but expands to just 100 bytes.
    const Bytes shortStream = Compress(Bytes(100, 1));
    Bytes shortBody(4);
    PutLE(shortBody, 0, static_cast<uint32_t>(shortStream.size()), 4);
    shortBody.insert(shortBody.end(), shortStream.begin(), shortStream.end());
    SzxFile shortFile(k48K);
    ASSERT_EQ(Load(shortFile.Block("IF2R", shortBody).bytes), LS_OK);
    EXPECT_TRUE(Reported("The embedded ZX Interface 2 ROM Present has expanded to 100 not the expected 16384 bytes"));
    ASSERT_NE(Machine().GetPeripheral(PERIPHERAL_INTERFACE2), nullptr);
    // The interface stays attached without a ROM to show, so it must not page in and cover the
    // machine's own ROM.
    EXPECT_FALSE(Machine().GetPeripheral(PERIPHERAL_INTERFACE2)->IsPagedIn());
}

// Both the machine in the header and the model byte in the block decide which Multiface is made,
// so each case sets the two apart.
struct MultifaceCase {
    const char* name;
    uint8_t machineId;
    uint8_t modelByte;
    uint8_t flags;
    int model; // -1: none attached
    // Compared with the device's IsEnabled.
    bool visible;
};

class SZXMultifaceTest : public SnapshotSZXTest, public ::testing::WithParamInterface<MultifaceCase> {};

TEST_P(SZXMultifaceTest, ModelAndFlags)
{
    const MultifaceCase& c = GetParam();
    Bytes body = {c.modelByte, c.flags};
    // The 8 KB of RAM follow the two fixed bytes uncompressed.
    const Bytes ram(0x2000, 0x99);
    body.insert(body.end(), ram.begin(), ram.end());
    SzxFile file(c.machineId);
    ASSERT_EQ(Load(file.Block("MFCE", body).bytes), LS_OK);
    auto* device = dynamic_cast<Multiface*>(Machine().GetPeripheral(PERIPHERAL_MULTIFACE));
    // A combination that gives no Multiface is not an error: the load has succeeded, and only the
    // device is missing.
    if (c.model < 0) {
        EXPECT_EQ(device, nullptr);
        return;
    }
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetModel(), c.model);
    EXPECT_EQ(device->IsEnabled(), c.visible);
    // The last byte of the 8 KB, so a copy that stops early is caught.
    EXPECT_EQ(device->GetRam()[0x1FFF], 0x99);
}

// On the 48K the model byte decides: 0 gives the Multiface 1, 1 the 128 and 2 nothing. On the 128
// and +3 the machine decides, whatever the byte says. The same flags 0x10 leave the Multiface 1
// disabled and the 128 enabled, so the flags are read per model. Flags 0x20 attach nothing.
INSTANTIATE_TEST_SUITE_P(Cases, SZXMultifaceTest,
                         ::testing::Values(MultifaceCase{"one_on_48k", k48K, 0, 0x10, Multiface::kModel1, false},
                                           MultifaceCase{"m128_on_48k", k48K, 1, 0x10, Multiface::kModel128, true},
                                           MultifaceCase{"m128_on_128", k128, 0, 0x04, Multiface::kModel128, false},
                                           MultifaceCase{"three_on_plus3", kPlus3, 7, 0x00, Multiface::kModel3, true},
                                           MultifaceCase{"unknown_on_48k", k48K, 2, 0, -1, false},
                                           MultifaceCase{"sixteen_k_ram", k48K, 0, 0x20, -1, false}),
                         kSzxCaseName);

// ---- Printer and small devices -------------------------------------------------------------

Bytes PaperBody(const Bytes& lines, bool compress, uint16_t count)
{
    Bytes body(12);
    PutLE(body, 0, compress ? 1 : 0, 2);
    PutLE(body, 2, count, 2);
    PutLE(body, 4, static_cast<uint32_t>(lines.size()), 4);
    const Bytes data = compress ? Compress(lines) : lines;
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

TEST_F(SnapshotSZXTest, PrinterPaperRoll)
{
    // A line is 256 dots, 8 to a byte, so 32 bytes; 64 bytes make two lines. The highest bit is
    // the leftmost dot.
    Bytes lines(64, 0);
    lines[0] = 0x80;  // dot 0 of line 0
    lines[63] = 0x01; // dot 255 of line 1
    for (bool compress : {false, true}) {
        SzxFile file(k48K);
        // The ZXPR block has to come first, because it attaches the printer that takes the paper.
        ASSERT_EQ(Load(file.Block("ZXPR", {1, 0}).Block("ZXPP", PaperBody(lines, compress, 2)).bytes), LS_OK);
        auto* printer = dynamic_cast<ZXPrinter*>(Machine().GetPeripheral(PERIPHERAL_ZX_PRINTER));
        ASSERT_NE(printer, nullptr);
        ASSERT_EQ(printer->Roll().size(), 2u);
        EXPECT_TRUE(printer->Roll()[0].test(0));
        EXPECT_TRUE(printer->Roll()[1].test(255));
        // Exactly two dots over both lines, which rules out stray ones anywhere between the two
        // corners.
        EXPECT_EQ(printer->Roll()[0].count() + printer->Roll()[1].count(), 2u);
        EXPECT_TRUE(Reported("ZX Printer roll is present containing 2 lines of print-out"));
        EXPECT_FALSE(host.m_notifications.empty());
    }
}

// In turn: paper without a printer, 33 bytes where one line needs 32, no lines at all, and plain
// data one byte shorter than its size field says. The missing printer has a status of its own,
// apart from malformed data.
TEST_F(SnapshotSZXTest, PrinterPaperRefusals)
{
    struct Case {
        bool printer;
        Bytes body;
        LSError status;
    };
    const Case cases[] = {
        {false, PaperBody(Bytes(32, 0), false, 1), LS_HARDWARE_NOT_PRESENT},
        {true, PaperBody(Bytes(33, 0), false, 1), LS_BAD_SNAPSHOT},
        {true, PaperBody({}, false, 0), LS_BAD_SNAPSHOT}, // no line data at all
        {true, [] { Bytes b = PaperBody(Bytes(64, 0), false, 2); b.resize(b.size() - 1); return b; }(), LS_BAD_SNAPSHOT},
    };
    for (const Case& c : cases) {
        SzxFile file(k48K);
        if (c.printer) file.Block("ZXPR", {1, 0});
        EXPECT_EQ(Load(file.Block("ZXPP", c.body).bytes), c.status);
        EXPECT_TRUE(Reported("Unable to restore the ZX Printer paper roll"));
    }
}

TEST_F(SnapshotSZXTest, SmallDevices)
{
    // The uSpeech attaches only with the allophone recordings.
    ResetSharedAllophonePack();
    roms.Write("sp0256al2.apac", lumo::test::BuildAllophonePack(11025, lumo::test::TwoSampleRecordings()));
    SzxFile file(k48K);
    // The first byte of USPE says whether the device is paged in, and that of AMXM is the mouse
    // type. FLOR attaches the Fuller Orator.
    file.Block("USPE", {0}).Block("AMXM", {1, 0, 0, 0, 0, 0, 0}).Block("FLOR", {0, 0}).Block("DRUM", {0xF0});
    ASSERT_EQ(Load(file.bytes), LS_OK);
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_CURRAH_SPEECH), nullptr);
    EXPECT_FALSE(Machine().GetPeripheral(PERIPHERAL_CURRAH_SPEECH)->IsPagedIn());
    EXPECT_TRUE(Reported("Mouse type 1 present"));
    // Mouse type 1 is reported but attaches no Kempston mouse; type 2, loaded below, does.
    EXPECT_EQ(Machine().GetPeripheral(PERIPHERAL_KEMPSTON_MOUSE), nullptr);
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_FULLER_ORATOR), nullptr);
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_CHEETAH_SPECDRUM), nullptr);
    // The volume byte is signed: 0xF0 is 240, and 240 - 256 = -16.
    EXPECT_TRUE(Reported("SpecDrum volume -16"));

    SzxFile mouse(k48K);
    ASSERT_EQ(Load(mouse.Block("AMXM", {2, 0, 0, 0, 0, 0, 0}).Block("USPE", {1}).bytes), LS_OK);
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_KEMPSTON_MOUSE), nullptr);
    EXPECT_TRUE(Machine().GetPeripheral(PERIPHERAL_CURRAH_SPEECH)->IsPagedIn());
    // The shared pack outlives this test, so it is dropped again and later tests do not find these
    // recordings.
    ResetSharedAllophonePack();
}

// ---- Media without the deck ---------------------------------------------------------------

TEST_F(SnapshotSZXTest, MicrodriveBlocks)
{
    Bytes mdrv(12);
    // A valid drive number, so the missing IF1 block is the one reason for the refusal.
    mdrv[2] = 1;
    SzxFile before(k48K);
    EXPECT_EQ(Load(before.Block("MDRV", mdrv).bytes), LS_BAD_SNAPSHOT);
    EXPECT_TRUE(Reported("A Microdrive cartridge block was encountered before an IF1 block"));

    // Drives count from 1. Units 0 and 9 fall outside the eight drives an Interface 1 can have,
    // and unit 3 is beyond the two that this IF1 block declares, so the range in the message
    // changes to 1-2. A cartridge that cannot be placed costs a warning, not the load.
    for (uint8_t unit : {0, 9, 3}) {
        Bytes body(12);
        body[2] = unit;
        SzxFile file(k48K);
        file.Block("IF1", IF1Body(1, 2, {}, false)).Block("MDRV", body);
        EXPECT_EQ(Load(file.bytes), LS_OK) << int(unit);
        const std::string range = unit == 3 ? "2" : "8";
        EXPECT_TRUE(Reported("Warning: ignoring Microdrive cartridge as its drive number is out of range (1-" + range +
                             ") : " + std::to_string(unit)));
    }
}

// Byte 2 is the drive, counted from 0, and four bytes from byte 3 on give the length of the file
// name. The name follows without a NUL, so that length alone bounds it.
Bytes DiskBlock(uint8_t drive, const std::string& name)
{
    Bytes body(7);
    body[2] = drive;
    PutLE(body, 3, static_cast<uint32_t>(name.size()), 4);
    body.insert(body.end(), name.begin(), name.end());
    return body;
}

TEST_F(SnapshotSZXTest, Plus3DrivesAndDisks)
{
    const std::string disk = (lumo::test::FixturesDir() / "disk" / "plus3.dsk").string();
    // Switched off, so that the first file finds no drive B and its disk cannot go in. The failure
    // is reported with its error number and the load goes on.
    GetSettings().EnablePlus3DriveB = false;
    SzxFile absent(kPlus3);
    ASSERT_EQ(Load(absent.Block("DSK", DiskBlock(1, disk)).bytes), LS_OK);
    EXPECT_TRUE(Reported("  Unable to insert disk image: " + disk));
    EXPECT_TRUE(Reported("  Error #: 25"));

    SzxFile twoThenOne(kPlus3);
    // The first byte of +3 is the number of drives and the second the motor. Declaring two drives
    // brings drive B in although the setting is off. Drive numbers 0 and 1 are A and B, so 2 is
    // out of range and its block is ignored.
    twoThenOne.Block("+3", {2, 0}).Block("DSK", DiskBlock(1, disk)).Block("DSK", DiskBlock(2, disk));
    ASSERT_EQ(Load(twoThenOne.bytes), LS_OK);
    EXPECT_TRUE(Reported("Drive B: disk file: " + disk));
    EXPECT_TRUE(Reported("Invalid drive number in ZXSTDSKFILE: 2 . Ignoring this block."));
    FloppyController& floppy = *dynamic_cast<SpeccyPlus3&>(Machine()).GetFloppy();
    EXPECT_TRUE(floppy.GetUnit(1).disk.loaded);

    // A later block declaring one drive takes drive B away, disk and all.
    SzxFile again(kPlus3);
    // The disk goes in between the two +3 blocks, so the second one takes away a drive that is in
    // use.
    again.Block("+3", {2, 1}).Block("DSK", DiskBlock(1, disk)).Block("+3", {1, 1});
    ASSERT_EQ(Load(again.bytes), LS_OK);
    FloppyController& second = *dynamic_cast<SpeccyPlus3&>(Machine()).GetFloppy();
    EXPECT_FALSE(second.GetUnit(1).connected);
    EXPECT_FALSE(second.GetUnit(1).disk.loaded);
    // Drive A and the motor must be unaffected by the removal of drive B.
    EXPECT_TRUE(second.GetUnit(0).connected);
    EXPECT_TRUE(second.IsMotorOn());
    EXPECT_TRUE(Reported("1 floppy drives are present, with power on"));
}

// A block for hardware the model lacks is reported by name and skipped, so the file still loads.
// The disk name is never opened and need not exist.
TEST_F(SnapshotSZXTest, DiskBlocksOnAMachineWithoutController)
{
    Bytes dsk(7);
    dsk[2] = 0;
    PutLE(dsk, 3, 5, 4);
    dsk.insert(dsk.end(), {'a', '.', 'd', 's', 'k'});
    SzxFile file(k128);
    EXPECT_EQ(Load(file.Block("+3", {2, 1}).Block("DSK", dsk).bytes), LS_OK);
    EXPECT_TRUE(Reported("Ignoring block +3 as the machine has no floppy disk controller"));
    EXPECT_TRUE(Reported("Ignoring block DSK as the machine has no floppy disk controller"));
}

// Every block applies to the Spectrum the header made: should the host's machine be
// replaced during the load (here when the linked tape is asked for), the next block that
// finds no Spectrum is refused rather than reaching for one.
TEST_F(SnapshotSZXTest, BlockThatFindsNoSpectrumIsRefused)
{
    const std::string name = "gone.tap";
    Bytes linkedTape(28, 0);
    // The name length lies at byte 8, and the name starts after the 28 fixed bytes.
    PutLE(linkedTape, 8, static_cast<uint32_t>(name.size()), 4);
    linkedTape.insert(linkedTape.end(), name.begin(), name.end());
    // Covers a machine that is no Spectrum as well as no machine at all.
    for (const MachineType after : {MACHINE_ZX81, MACHINE_NONE}) {
        SCOPED_TRACE(after);
        // Tells the host to swap its machine when the linked tape is asked for.
        host.m_machineAfterLinkedFile = after;
        host.m_loadMessages.clear();
        SzxFile file(k48K);
        // TAPE sets off the swap, SPCR is the first block to find the Spectrum gone, and RAMP
        // shows that the loop stopped there.
        file.Block("TAPE", linkedTape).Block("SPCR", Bytes(8, 0)).Block("RAMP", Bytes(3 + 0x4000, 0));
        EXPECT_EQ(Load(file.bytes), LS_REQUIRES_OTHER_MACHINE);
        EXPECT_TRUE(Reported("There is no Spectrum to apply block SPCR to"));
        EXPECT_FALSE(Reported("There is no Spectrum to apply block RAMP to"));
    }
}

} // namespace
