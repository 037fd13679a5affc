// The SP snapshot: the checks made before the machine is touched (size, signature, the
// block's placement, a block longer than the file), the model by the block's end, the
// registers and status byte, and the writer's files read back into the same machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LittleEndian.h"
#include "emulation/Speccy.h"
#include "snapshot/SnapshotSP.h"
#include "SnapshotFormatTest.h"

namespace {

using lumo::test::SnapshotTestHost;
using Bytes = std::vector<uint8_t>;

// A file with the block at `start` of `length` bytes of 0xA5, registers 0x0102 upwards
// in header order, R 0x85, I 0x3F, border 5 and `status`.
Bytes SpFile(uint16_t start, uint16_t length, uint8_t status = 0x05)
{
    // Zeroed first, so the header bytes not set below are 0.
    Bytes file(sp::kHeaderSize, 0);
    file[0] = 'S';
    file[1] = 'P';
    utils::WriteLE16(&file[sp::kLengthOffset], length);
    utils::WriteLE16(&file[sp::kStartOffset], start);
    // Ten words from offset 6 to 24, each one built from its offset: at 6 it is 0x0102 + 0x0606 =
    // 0x0708, at 24 it is 0x191A. No byte value repeats, so any register read from the wrong place
    // or in the wrong byte order is caught.
    for (size_t at = 6; at < 26; at += 2) utils::WriteLE16(&file[at], static_cast<uint16_t>(0x0102 + at * 0x0101));
    file[26] = 0x85;
    file[27] = 0x3F;
    utils::WriteLE16(&file[28], 0x8000);
    // SP and then PC. This format has a field for PC, so nothing is popped and SP is expected back
    // unchanged.
    utils::WriteLE16(&file[30], 0x1234);
    // The low three bits are border 5; the higher ones are set to show that the reader drops them.
    file[sp::kBorderOffset] = 0xFD;
    file[sp::kStatusOffset] = status;
    // The data matches the length in the header even where the placement is invalid, so a bad
    // placement is the only thing wrong with such a file.
    file.insert(file.end(), length, 0xA5);
    return file;
}

class SnapshotSPTest : public lumo::test::SnapshotFormatTest {
protected:
    // Takes the host as an argument so that a file can be loaded into a second one, apart from the
    // fixture's own.
    LSError Load(SnapshotTestHost& into, const Bytes& bytes)
    {
        // The qualification is needed: this class's Load hides the base class's function of the
        // same name. The same goes for Save.
        return SnapshotFormatTest::Load(into, FILETYPE_SP, bytes);
    }
    Bytes Save() { return SnapshotFormatTest::Save(FILETYPE_SP); }
    Speccy& speccy() { return dynamic_cast<Speccy&>(*host.GetMachine()); }
};

TEST_F(SnapshotSPTest, BadHeadersAreRefusedBeforeAnyMachineIsMade)
{
    struct Case {
        const char* name;
        Bytes file;
        LSError status;
        std::string message;
    };
    Bytes badSignature = SpFile(0x4000, 0);
    badSignature[1] = 'Q';
    // One byte is cut from a block of 0x100, which gives the 255 of 256 in the report.
    Bytes truncated = SpFile(0x8000, 0x100);
    truncated.pop_back();
    // Each row misses its limit by one: 37 bytes for 38, a start at 0x3FFF just below RAM, and
    // 0xC000 + 0x4001 ending one byte past 0x10000. The 37-byte file has no valid signature
    // either, so its report shows that the size is checked first.
    const Case cases[] = {
        {"37 bytes", Bytes(37, 'S'), LS_SNAPSHOT_BAD_SIZE,
         "The size of the .sp file is less than the expected 38 bytes minimum"},
        {"signature", badSignature, LS_BAD_SNAPSHOT, "The .sp file signature is not valid"},
        {"block in ROM", SpFile(0x3FFF, 1), LS_BAD_SNAPSHOT,
         "Invalid memory start/length values. Start = 16383, length = 1"},
        {"block past the top", SpFile(0xC000, 0x4001), LS_BAD_SNAPSHOT,
         "Invalid memory start/length values. Start = 49152, length = 16385"},
        {"block longer than the file", truncated, LS_SNAPSHOT_BAD_SIZE,
         "The .sp file holds 255 of the 256 bytes of its memory block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(host, c.file), c.status);
        EXPECT_EQ(host.m_loadMessages, std::vector<std::string>{c.message});
        EXPECT_TRUE(host.m_modelsMade.empty());
    }
}

TEST_F(SnapshotSPTest, ModelFollowsTheEndOfTheBlockAndRamOutsideItIsCleared)
{
    // The model depends on where the block ends, not on its length alone. 0x4000 + 0x4000 ends at
    // 0x8000 and still fits the 16K machine; one more byte needs the 48K. A 16 KB block at 0xC000
    // needs it too.
    struct Case {
        const char* name;
        uint16_t start;
        uint16_t length;
        MachineType model;
    };
    const Case cases[] = {
        {"empty block", 0x4000, 0, MACHINE_ZXSPECTRUM16},
        {"16 KB", 0x4000, 0x4000, MACHINE_ZXSPECTRUM16},
        {"one byte more", 0x4000, 0x4001, MACHINE_ZXSPECTRUM48},
        {"to the top", 0xC000, 0x4000, MACHINE_ZXSPECTRUM48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(host, SpFile(c.start, c.length)), LS_OK);
        EXPECT_EQ(host.m_modelsMade, std::vector<MachineType>{c.model});
        const uint32_t top = c.model == MACHINE_ZXSPECTRUM16 ? 0x8000 : 0x10000;
        // The counter and the block's end are 32 bits wide, because both reach 0x10000 in the 48K
        // cases, which a uint16_t cannot hold.
        for (uint32_t address = 0x4000; address < top; ++address) {
            const bool inBlock = address >= c.start && address < uint32_t{c.start} + c.length;
            // ASSERT stops at the first wrong byte; EXPECT could print a failure for each of up to
            // 49152 addresses.
            ASSERT_EQ(speccy().ReadByte(static_cast<uint16_t>(address)), inBlock ? 0xA5 : 0x00) << address;
        }
    }
}

TEST_F(SnapshotSPTest, RegistersAndStatusByte)
{
    ASSERT_EQ(Load(host, SpFile(0x4000, 0, 0x05)), LS_OK);
    const zude80::Z80& cpu = *speccy().GetZ80();
    // BC comes first in the header, at offset 6, and the registers follow in the order checked
    // here.
    EXPECT_EQ(cpu.m_bc, 0x0708);
    EXPECT_EQ(cpu.m_de, 0x090A);
    EXPECT_EQ(cpu.m_hl, 0x0B0C);
    EXPECT_EQ(cpu.m_af, 0x0D0E);
    EXPECT_EQ(cpu.m_ix, 0x0F10);
    EXPECT_EQ(cpu.m_iy, 0x1112);
    EXPECT_EQ(cpu.m_bcAlt, 0x1314);
    EXPECT_EQ(cpu.m_deAlt, 0x1516);
    EXPECT_EQ(cpu.m_hlAlt, 0x1718);
    EXPECT_EQ(cpu.m_afAlt, 0x191A);
    EXPECT_EQ(cpu.VisibleR(), 0x85);
    EXPECT_EQ(cpu.m_i, 0x3F);
    EXPECT_EQ(cpu.m_sp, 0x8000);
    EXPECT_EQ(cpu.m_pc, 0x1234);
    EXPECT_EQ(speccy().GetLastPortFE() & 7, 5);

    // Bit 0 is IFF1 and bit 2 is IFF2, read independently: 0x24 gives 0 and 1. Bit 1 selects IM 2,
    // but bit 3 overrides it with IM 0, as 0x0A shows. With neither bit set the mode is IM 1.
    struct Case {
        uint8_t status;
        uint8_t im, iff1, iff2;
    };
    for (const Case& c : {Case{0x05, 1, 1, 1}, Case{0x0A, 0, 0, 0}, Case{0x02, 2, 0, 0}, Case{0x24, 1, 0, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        ASSERT_EQ(Load(host, SpFile(0x4000, 0, c.status)), LS_OK);
        EXPECT_EQ(speccy().GetZ80()->m_im, c.im);
        EXPECT_EQ(speccy().GetZ80()->m_iff1, c.iff1);
        EXPECT_EQ(speccy().GetZ80()->m_iff2, c.iff2);
    }
}

TEST_F(SnapshotSPTest, WriterSizesAndStatusByte)
{
    // The writer saves all the RAM after a 38-byte header: 38 + 49152 = 49190 and 38 + 16384 =
    // 16422. Each written status has 0x20 set, with the mode and interrupt bits added: 0x25 is
    // 0x20 | 4 | 1, 0x22 adds IM 2 and 0x28 adds IM 0.
    struct Case {
        const char* name;
        MachineType model;
        uint8_t im, iff;
        size_t size; // 0: refused
        uint8_t status;
    };
    const Case cases[] = {
        {"48K, IM 1, enabled", MACHINE_ZXSPECTRUM48, 1, 1, 49190, 0x25},
        {"48K, IM 2, disabled", MACHINE_ZXSPECTRUM48, 2, 0, 49190, 0x22},
        {"16K, IM 0", MACHINE_ZXSPECTRUM16, 0, 0, 16422, 0x28},
        {"128", MACHINE_ZXSPECTRUM128, 1, 1, 0, 0},
        {"+3", MACHINE_ZXSPECTRUMPLUS3, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.PowerOnNewMachine(c.model);
        zude80::Z80& cpu = *speccy().GetZ80();
        cpu.m_im = c.im;
        cpu.m_iff1 = cpu.m_iff2 = c.iff;
        const Bytes file = Save();
        ASSERT_EQ(file.size(), c.size);
        // A refused model yields an empty file, which has no header bytes to index.
        if (c.size == 0) continue;
        EXPECT_EQ(file[sp::kStatusOffset], c.status);
        EXPECT_EQ(file[sp::kStartOffset] | file[sp::kStartOffset + 1] << 8, 0x4000);
        EXPECT_EQ(file[sp::kLengthOffset] | file[sp::kLengthOffset + 1] << 8, c.size - sp::kHeaderSize);
    }
}

TEST_F(SnapshotSPTest, ReaderRestoresWhatTheWriterSaved)
{
    for (MachineType model : {MACHINE_ZXSPECTRUM16, MACHINE_ZXSPECTRUM48}) {
        SCOPED_TRACE(MachineTypeName(model));
        Speccy& saved = dynamic_cast<Speccy&>(*host.PowerOnNewMachine(model));
        lumo::test::SetFormatTestRegisters(*saved.GetZ80());
        saved.SetBorderColour(3);
        // The strict comparison is deliberate for the loop: the 48K machine's top is 0xFFFF, and
        // with <= a uint16_t would wrap and never finish. The top byte therefore keeps its
        // power-on value, yet is still compared below.
        for (uint16_t address = 0x4000; address < saved.GetRamTop(); ++address) {
            saved.WriteByte(address, static_cast<uint8_t>(address * 7));
        }
        const Bytes file = Save();

        // A second host with a machine of its own means that a match can come only from the file,
        // and `saved` stays available for the comparison.
        SnapshotTestHost other;
        ASSERT_EQ(Load(other, file), LS_OK);
        auto& loaded = dynamic_cast<Speccy&>(*other.GetMachine());
        EXPECT_EQ(loaded.GetMachineType(), model);
        lumo::test::ExpectFormatTestRegisters(*loaded.GetZ80());
        EXPECT_EQ(loaded.GetLastPortFE() & 7, 3);
        // GetRamTop is the last RAM address, hence the + 1: for the 48K, 0xFFFF + 1 - 0x4000 =
        // 0xC000 bytes.
        const size_t ramBytes = saved.GetRamTop() + 1u - 0x4000;
        EXPECT_EQ(Bytes(loaded.GetRam().begin(), loaded.GetRam().begin() + ramBytes),
                  Bytes(saved.GetRam().begin(), saved.GetRam().begin() + ramBytes));
    }
}

} // namespace
