// The writer framework (chunks to one file, nothing written on failure) and the SNA
// writer: its layouts and sizes, PC pushed for the file only, and files that the SNA
// reader turns back into the same machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Speccy.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "snapshot/SnapshotFactory.h"
#include "snapshot/SnapshotSNA.h"
#include "snapshot/SnapshotWriterSNA.h"
#include "support/RomsFolder.h"
#include "support/SharedData.h"
#include "SnapshotTestHost.h"
#include "SnapshotWriterFixture.h"

namespace {

using lumo::test::MemorySource;
using lumo::test::SnapshotTestHost;
using Bytes = std::vector<uint8_t>;

// A writer that appends chunks of the given sizes, each filled with its index + 1.
class ChunkWriter final : public SnapshotWriter {
public:
    // The sizes are taken by value and moved into the member, so a braced list such as {3, 0, 2}
    // can be passed straight in.
    ChunkWriter(SnapshotHostServices* host, std::vector<size_t> sizes)
        : SnapshotWriter(host, FILETYPE_SNA, false), m_sizes(std::move(sizes))
    {
    }

    LSError Write() override
    {
        // The fill value follows the index and not the number of chunks that held data: sizes {3,
        // 0, 2} give 1 1 1, then nothing, then 3 3. A missing 2 in the file therefore shows that
        // the empty chunk took its turn and added no bytes.
        for (size_t i = 0; i < m_sizes.size(); ++i) {
            const Bytes chunk(m_sizes[i], static_cast<uint8_t>(i + 1));
            // An empty chunk is handed over as well, with length 0 and a data pointer that may be
            // null.
            AddChunk(chunk.data(), chunk.size());
        }
        return LS_OK;
    }

private:
    std::vector<size_t> m_sizes;
};

// Reads the whole file in binary mode, so that no byte is translated. A file that cannot be opened
// gives an empty vector, not an error, so a missing file shows up as a failed comparison in the
// caller.
Bytes ReadWrittenFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the caller goes on. An existing file is truncated.
void WriteText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// Each test gets its own set of these. Members are built in this order and destroyed in reverse,
// so the folders exist before the host and outlive it.
class SnapshotWriterTest : public ::testing::Test {
protected:
    lumo::test::RomsFolder roms;
    lumo::test::TempFolder folder;
    SnapshotTestHost host;
};

TEST_F(SnapshotWriterTest, ChunksBecomeOneFileInOrder)
{
    const std::filesystem::path path = folder / "out.sna";
    WriteText(path, std::string(100, 'x')); // a longer file is replaced whole
    ChunkWriter writer(&host, {3, 0, 2});
    ASSERT_EQ(writer.Write(), LS_OK);
    EXPECT_EQ(writer.WriteToFile(platform::FromFsPath(path)), LS_OK);
    // Five bytes, not 100: none of the old x characters may be left behind the new content.
    EXPECT_EQ(ReadWrittenFile(path), (Bytes{1, 1, 1, 3, 3}));
}

// Two kinds of failure are told apart: no bytes at all is a bad snapshot, and bytes that cannot be
// put at the path are a saving error. Write succeeds in every case, so the status under test comes
// from WriteToFile alone.
TEST_F(SnapshotWriterTest, NothingToWriteOrNowhereToWriteLeavesTheOldFile)
{
    struct Case {
        const char* name;
        std::vector<size_t> chunks;
        std::string file;
        LSError status;
    };
    const Case cases[] = {
        {"no chunks", {}, "old.sna", LS_BAD_SNAPSHOT},
        {"only empty chunks", {0, 0}, "old.sna", LS_BAD_SNAPSHOT},
        {"a folder in the way", {4}, "folder.sna", LS_ERROR_SAVING_FILE},
        {"no such folder", {4}, "missing/new.sna", LS_ERROR_SAVING_FILE},
    };
    // Written once, before the loop, so each case also proves that the ones before it left the
    // file alone.
    WriteText(folder / "old.sna", "previous");
    std::filesystem::create_directory(folder / "folder.sna");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkWriter writer(&host, c.chunks);
        ASSERT_EQ(writer.Write(), LS_OK);
        EXPECT_EQ(writer.WriteToFile(platform::FromFsPath(folder / c.file)), c.status);
        // The parentheses around the braced list keep its commas from being taken as separators of
        // macro arguments.
        EXPECT_EQ(ReadWrittenFile(folder / "old.sna"), Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    }
    // The folder in the way is neither removed nor replaced, and the missing parent folder is not
    // created.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.sna"));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// Both writers are asked after the setting has become false. The first can still answer true only
// if it took the value when it was created.
TEST_F(SnapshotWriterTest, WritersCarryTheTapeEmbeddingSettingAsTheyWereMade)
{
    GetSettings().EmbedSZXTapeImages = true;
    std::unique_ptr<SnapshotWriter> before = CreateSnapshotWriter(FILETYPE_SNA, &host);
    GetSettings().EmbedSZXTapeImages = false;
    std::unique_ptr<SnapshotWriter> after = CreateSnapshotWriter(FILETYPE_SNA, &host);
    EXPECT_TRUE(before->EmbedsTapeImages());
    EXPECT_FALSE(after->EmbedsTapeImages());
}

// ---- SNA ------------------------------------------------------------------------------

class SnapshotWriterSNATest : public lumo::test::SnapshotWriterFixture {};

// A 48K SNA has no field for PC, so the file carries it on the stack. With SP at 0x9000 the two
// bytes belong at 0x8FFE and 0x8FFF; they are given known values first to show that the machine's
// own RAM is not written.
TEST_F(SnapshotWriterSNATest, FortyEightKPushesPcForTheFileOnly)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    zude80::Z80& cpu = *speccy.GetZ80();
    cpu.m_sp = 0x9000;
    cpu.m_pc = 0xABCD;
    speccy.WriteByte(0x8FFE, 0x11);
    speccy.WriteByte(0x8FFF, 0x22);

    const Bytes file = Save(FILETYPE_SNA);
    ASSERT_EQ(file.size(), sna::k48KSize);
    EXPECT_EQ(file[sna::kSpOffset] | file[sna::kSpOffset + 1] << 8, 0x8FFE);
    // The RAM image begins at address 0x4000, right after the header, so 0x8FFE lies 0x4FFE bytes
    // into it. The low byte of PC goes to the lower address, as a PUSH would leave it.
    EXPECT_EQ(file[sna::kHeaderSize + 0x8FFE - 0x4000], 0xCD);
    EXPECT_EQ(file[sna::kHeaderSize + 0x8FFF - 0x4000], 0xAB);
    EXPECT_EQ(speccy.ReadByte(0x8FFE), 0x11) << "the running machine keeps its stack";
    EXPECT_EQ(speccy.ReadByte(0x8FFF), 0x22);
    EXPECT_EQ(cpu.m_sp, 0x9000);
}

// SP 0x0001 less two wraps to 0xFFFF. The low byte 0x23 lands there, in the last byte of the file,
// while the high byte 0x81 would go to address 0x0000, which is ROM and has no place in the file.
TEST_F(SnapshotWriterSNATest, PcPushedAcrossTheTopOfMemoryLosesItsHighByteToRom)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    zude80::Z80& cpu = *speccy.GetZ80();
    cpu.m_sp = 0x0001;
    cpu.m_pc = 0x8123;
    const Bytes file = Save(FILETYPE_SNA);
    ASSERT_EQ(file.size(), sna::k48KSize);
    EXPECT_EQ(file[sna::kSpOffset] | file[sna::kSpOffset + 1] << 8, 0xFFFF);
    EXPECT_EQ(file.back(), 0x23);
    EXPECT_EQ(speccy.ReadByte(0x0000), 0xF3) << "the ROM is unchanged";
}

// The 128K layout stores banks 5, 2 and the one paged in at 0xC000, then the others. With bank 3
// paged that makes eight banks; with bank 5 paged it is stored twice, which makes nine and the
// long size. The 16K shares the 48K layout.
TEST_F(SnapshotWriterSNATest, SizesByModelAndPagedBank)
{
    struct Case {
        const char* name;
        MachineType model;
        uint8_t port7FFD;
        size_t size; // 0: refused
    };
    const Case cases[] = {
        {"16K", MACHINE_ZXSPECTRUM16, 0, sna::k48KSize},
        {"48K", MACHINE_ZXSPECTRUM48, 0, sna::k48KSize},
        {"128, bank 3 paged", MACHINE_ZXSPECTRUM128, 0x03, sna::k128KSize},
        {"+2, bank 5 paged", MACHINE_ZXSPECTRUMPLUS2, 0x05, sna::k128KLongSize},
        {"+2A", MACHINE_ZXSPECTRUMPLUS2A, 0, 0},
        {"+3", MACHINE_ZXSPECTRUMPLUS3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Speccy& speccy = Make(c.model);
        speccy.Write7FFD(c.port7FFD);
        EXPECT_EQ(Save(FILETYPE_SNA).size(), c.size);
    }
}

// A machine written as SNA and read back is the same machine: registers, RAM and paging.
TEST_F(SnapshotWriterSNATest, ReaderRestoresWhatTheWriterSaved)
{
    struct Case {
        const char* name;
        MachineType model;
        uint8_t port7FFD;
    };
    // 0x1E is bank 6 in the low three bits, the second screen in bit 3 and the ROM choice in bit
    // 4. Bank 2 is also fixed at 0x8000, so paging it in covers the long file with a repeated
    // bank.
    const Case cases[] = {
        {"48K", MACHINE_ZXSPECTRUM48, 0},
        {"128 with bank 6 and the second screen", MACHINE_ZXSPECTRUM128, 0x1E},
        {"128 with bank 2 paged", MACHINE_ZXSPECTRUM128, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Speccy& saved = Make(c.model);
        saved.Write7FFD(c.port7FFD);
        zude80::Z80& cpu = *saved.GetZ80();
        cpu.m_af = 0x1234;
        cpu.m_bcAlt = 0x5678;
        cpu.m_ix = 0x9ABC;
        cpu.m_sp = 0xC123;
        cpu.m_pc = 0x6000;
        cpu.m_i = 0x3F;
        cpu.m_r = 0x15;
        // Bit 7 of R is kept apart from the counting bits: 0x15 with 0x80 reads back as 0x95 from
        // VisibleR.
        cpu.m_r7 = 0x80;
        // SNA stores a single interrupt flip-flop, so both are set alike and one is checked
        // afterwards.
        cpu.m_iff1 = cpu.m_iff2 = 1;
        cpu.m_im = 2;
        saved.SetBorderColour(6);
        // The pages are copied, not pointed at, because they are compared after Load has run on
        // the same host. A page the model lacks is kept as an empty vector.
        std::vector<Bytes> pages;
        for (uint8_t page = 0; page < 8; ++page) {
            const uint8_t* bytes = saved.GetRAMPagePointer(page);
            pages.push_back(bytes ? Bytes(bytes, bytes + 0x4000) : Bytes{});
        }
        const Bytes file = Save(FILETYPE_SNA);
        // SP 0xC123 puts PC at 0xC121 and 0xC122, inside page 0 on the 48K. The 128K layout has a
        // field for PC, so its RAM is expected back unaltered.
        if (c.model == MACHINE_ZXSPECTRUM48) {
            // The reader clears the two bytes it pops PC from, as a RET leaves them.
            pages[0][0xC121 - 0xC000] = pages[0][0xC122 - 0xC000] = 0;
        }

        ASSERT_EQ(CreateSnapshotReader(FILETYPE_SNA, &host, MemorySource(file, L"x.sna"))->Load(), LS_OK);
        auto& loaded = dynamic_cast<Speccy&>(*host.GetMachine());
        const zude80::Z80& back = *loaded.GetZ80();
        EXPECT_EQ(loaded.GetMachineType(), c.model);
        EXPECT_EQ(back.m_af, 0x1234);
        EXPECT_EQ(back.m_bcAlt, 0x5678);
        EXPECT_EQ(back.m_ix, 0x9ABC);
        EXPECT_EQ(back.m_sp, 0xC123);
        EXPECT_EQ(back.m_pc, 0x6000);
        EXPECT_EQ(back.m_i, 0x3F);
        EXPECT_EQ(back.VisibleR(), 0x95);
        EXPECT_EQ(back.m_iff1, 1);
        EXPECT_EQ(back.m_im, 2);
        EXPECT_EQ(loaded.GetLastPortFE() & 7, 6);
        // The 48K has no such paging port and reports 0xFF for it, whatever the case table says.
        EXPECT_EQ(loaded.GetLast7FFD(), c.model == MACHINE_ZXSPECTRUM48 ? 0xFF : c.port7FFD);
        for (uint8_t page = 0; page < 8; ++page) {
            const uint8_t* bytes = loaded.GetRAMPagePointer(page);
            const Bytes now = bytes ? Bytes(bytes, bytes + 0x4000) : Bytes{};
            EXPECT_EQ(now, pages[page]) << "page " << int(page);
        }
    }
}

} // namespace
