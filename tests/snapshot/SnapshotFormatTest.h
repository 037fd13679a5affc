#pragma once
// What the tests of the single-file formats share: a fixture with the shared ROMs, a
// test host, loading bytes as a file of a type and saving the host's machine; and a
// set of distinct register values to save and find again after a load.
//   class MyFormatTest : public lumo::test::SnapshotFormatTest {};
//   SetFormatTestRegisters(cpu); Bytes file = Save(FILETYPE_SP); Load(other, FILETYPE_SP, file);
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "emulation/z80/Z80.h"
#include "snapshot/SnapshotFactory.h"
#include "support/RomsFolder.h"
#include "support/SharedData.h"
#include "SnapshotTestHost.h"

namespace lumo::test {

class SnapshotFormatTest : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;

    void SetUp() override
    {
        LUMO_REQUIRE_SHARED(romFolder, "roms");
        roms.LinkTo(romFolder);
    }

    // Reads `bytes` as a file of `type` into the machine of `into`, whose messages and
    // models made then are those of this load only. The reader stays in m_reader.
    LSError Load(SnapshotTestHost& into, FileType type, const Bytes& bytes)
    {
        into.m_loadMessages.clear();
        into.m_modelsMade.clear();
        m_reader = CreateSnapshotReader(type, &into, MemorySource(bytes, L"file"));
        return m_reader->Load();
    }

    // The file a writer of `type` makes of the host's machine; empty when it failed,
    // with the reason in m_saveStatus.
    Bytes Save(FileType type)
    {
        std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(type, &host);
        m_saveStatus = writer->Write();
        return m_saveStatus == LS_OK ? writer->Image() : Bytes();
    }

    RomsFolder roms;
    SnapshotTestHost host;
    std::unique_ptr<SnapshotReader> m_reader;
    LSError m_saveStatus = LS_OK;
};

// A different value in every register, IM 2, IFF1 clear and IFF2 set (unlike the writer
// fixture's set, these show that a format keeps the two flags apart).
inline void SetFormatTestRegisters(zude80::Z80& cpu)
{
    cpu.m_af = 0x1234, cpu.m_bc = 0x2345, cpu.m_de = 0x3456, cpu.m_hl = 0x4567;
    cpu.m_ix = 0x5678, cpu.m_iy = 0x6789, cpu.m_sp = 0x789A, cpu.m_pc = 0x89AB;
    cpu.m_afAlt = 0x9ABC, cpu.m_bcAlt = 0xABCD, cpu.m_deAlt = 0xBCDE, cpu.m_hlAlt = 0xCDEF;
    cpu.m_i = 0x81, cpu.m_r = 0x7F, cpu.m_r7 = 0x80, cpu.m_im = 2, cpu.m_iff1 = 0, cpu.m_iff2 = 1;
}

inline void ExpectFormatTestRegisters(const zude80::Z80& cpu)
{
    EXPECT_EQ(cpu.m_af, 0x1234);
    EXPECT_EQ(cpu.m_bc, 0x2345);
    EXPECT_EQ(cpu.m_de, 0x3456);
    EXPECT_EQ(cpu.m_hl, 0x4567);
    EXPECT_EQ(cpu.m_ix, 0x5678);
    EXPECT_EQ(cpu.m_iy, 0x6789);
    EXPECT_EQ(cpu.m_sp, 0x789A);
    EXPECT_EQ(cpu.m_pc, 0x89AB);
    EXPECT_EQ(cpu.m_afAlt, 0x9ABC);
    EXPECT_EQ(cpu.m_bcAlt, 0xABCD);
    EXPECT_EQ(cpu.m_deAlt, 0xBCDE);
    EXPECT_EQ(cpu.m_hlAlt, 0xCDEF);
    EXPECT_EQ(cpu.m_i, 0x81);
    EXPECT_EQ(cpu.VisibleR(), 0xFF);
    EXPECT_EQ(cpu.m_im, 2);
    EXPECT_EQ(cpu.m_iff1, 0);
    EXPECT_EQ(cpu.m_iff2, 1);
}

} // namespace lumo::test
