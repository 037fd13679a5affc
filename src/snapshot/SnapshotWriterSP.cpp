/*
 * Saves the machine as two chunks, a header with the registers, border and interrupt state, then
 * one uncompressed run of RAM. Write takes the RAM length from the model and passes it to
 * FillHeader, so the length in the header and the number of bytes copied come from one value. The
 * model is checked before the first chunk is added, which is why a refusal leaves no output
 * behind.
 */
#include "snapshot/SnapshotWriterSP.h"

#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"
#include "snapshot/SnapshotSP.h"

using utils::WriteLE16;

SnapshotWriterSP::SnapshotWriterSP(SnapshotHostServices* host, FileType type, bool embedTapeImages)
    : SnapshotWriter(host, type, embedTapeImages)
{
}

LSError SnapshotWriterSP::Write()
{
    auto* speccy = dynamic_cast<Speccy*>(GetMachine());
    if (speccy == nullptr || speccy->Has7FFDPaging()) return LS_UNSUPPORTED_HARDWARE;
    const uint16_t length = speccy->GetMachineType() == MACHINE_ZXSPECTRUM16 ? 0x4000 : 0xC000;
    FillHeader(AddChunk(sp::kHeaderSize).data(), *speccy, length);
    const std::vector<uint8_t>& ram = speccy->GetRam();
    if (ram.size() >= length) AddChunk(ram.data(), length);
    return LS_OK;
}

void SnapshotWriterSP::FillHeader(uint8_t* header, Speccy& speccy, uint16_t length)
{
    const zude80::Z80& cpu = *speccy.GetZ80();
    header[0] = 'S';
    header[1] = 'P';
    WriteLE16(header + sp::kLengthOffset, length);
    WriteLE16(header + sp::kStartOffset, 0x4000);
    WriteLE16(header + 6, cpu.m_bc);
    WriteLE16(header + 8, cpu.m_de);
    WriteLE16(header + 10, cpu.m_hl);
    WriteLE16(header + 12, cpu.m_af);
    WriteLE16(header + 14, cpu.m_ix);
    WriteLE16(header + 16, cpu.m_iy);
    WriteLE16(header + 18, cpu.m_bcAlt);
    WriteLE16(header + 20, cpu.m_deAlt);
    WriteLE16(header + 22, cpu.m_hlAlt);
    WriteLE16(header + 24, cpu.m_afAlt);
    header[26] = cpu.VisibleR();
    header[27] = cpu.m_i;
    WriteLE16(header + 28, cpu.m_sp);
    WriteLE16(header + 30, cpu.m_pc);
    // Only the low three bits of the port value are the border colour; the mask drops the tape and
    // speaker bits.
    header[sp::kBorderOffset] = speccy.GetLastPortFE() & 7;
    // IM 1 has no bit of its own: it is saved by leaving both mode bits clear.
    uint8_t status = sp::kStatusWriterMark;
    if (cpu.m_iff1 != 0) status |= sp::kStatusIff1;
    if (cpu.m_iff2 != 0) status |= sp::kStatusIff2;
    if (cpu.m_im == 0) status |= sp::kStatusMode0;
    if (cpu.m_im == 2) status |= sp::kStatusMode2;
    header[sp::kStatusOffset] = status;
}
