#pragma once
// What the tests of the Z80, SNX and SNA writers add to the format fixture: a register
// set of values of their own, the host's machine as a Spectrum, and a writer's file
// with its status.
//   class MyTest : public lumo::test::SnapshotWriterFixture {};
//   Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
//   SetDistinctRegisters(*speccy.GetZ80());
//   Bytes file;  Write(FILETYPE_Z80, file);  Read(FILETYPE_Z80, file);
#include <cstddef>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "emulation/Speccy.h"
#include "snapshot/SnapshotFactory.h"
#include "SnapshotFormatTest.h"

namespace lumo::test {

// The size of a RAM or ROM page of the Spectrum models.
inline constexpr size_t kSpectrumPageSize = 0x4000;

// Every register pair a value of its own, R with its bit 7 set, both IFFs set and IM 2.
inline void SetDistinctRegisters(zude80::Z80& cpu)
{
    cpu.m_af = 0x1234;
    cpu.m_bc = 0x2345;
    cpu.m_de = 0x3456;
    cpu.m_hl = 0x4567;
    cpu.m_afAlt = 0x5678;
    cpu.m_bcAlt = 0x6789;
    cpu.m_deAlt = 0x789A;
    cpu.m_hlAlt = 0x89AB;
    cpu.m_ix = 0x9ABC;
    cpu.m_iy = 0xABCD;
    cpu.m_sp = 0x8F00;
    cpu.m_pc = 0x7123;
    cpu.m_i = 0x3F;
    cpu.m_r = 0x15;
    cpu.m_r7 = 0x80;
    cpu.m_iff1 = cpu.m_iff2 = 1;
    cpu.m_im = 2;
}

class SnapshotWriterFixture : public SnapshotFormatTest {
protected:
    Speccy& Make(MachineType model)
    {
        host.PowerOnNewMachine(model);
        return Machine();
    }

    Speccy& Machine() { return dynamic_cast<Speccy&>(*host.GetMachine()); }

    // The writer's status, and its chunks as one file.
    LSError Write(FileType type, Bytes& file)
    {
        std::unique_ptr<SnapshotWriter> writer = CreateSnapshotWriter(type, &host);
        const LSError status = writer->Write();
        file = writer->Image();
        return status;
    }

    // The file of a writer expected to succeed.
    Bytes Written(FileType type)
    {
        Bytes file;
        EXPECT_EQ(Write(type, file), LS_OK);
        return file;
    }

    LSError Read(FileType type, const Bytes& file)
    {
        return CreateSnapshotReader(type, &host, MemorySource(file, L"ours"))->Load();
    }
};

} // namespace lumo::test
