/*
 * Writes the register header first and then RAM pages, one chunk each, in an order chosen by the
 * model's paging. Without 7FFD paging, PC travels inside the RAM pages and SP is lowered to match;
 * with it, PC goes into a trailer and the stack is untouched.
 */
#include "snapshot/SnapshotWriterSNA.h"

#include <algorithm>

#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"
#include "snapshot/SnapshotSNA.h"

using utils::WriteLE16;

void FillSNAHeader(uint8_t* header, Speccy& speccy, int spOffset)
{
    const zude80::Z80& cpu = *speccy.GetZ80();
    header[0] = cpu.m_i;
    WriteLE16(header + 1, cpu.m_hlAlt);
    WriteLE16(header + 3, cpu.m_deAlt);
    WriteLE16(header + 5, cpu.m_bcAlt);
    WriteLE16(header + 7, cpu.m_afAlt);
    WriteLE16(header + 9, cpu.m_hl);
    WriteLE16(header + 11, cpu.m_de);
    WriteLE16(header + 13, cpu.m_bc);
    WriteLE16(header + 15, cpu.m_iy);
    WriteLE16(header + 17, cpu.m_ix);
    header[sna::kIffOffset] = cpu.m_iff2 != 0 ? 4 : 0;
    header[20] = cpu.VisibleR();
    WriteLE16(header + 21, cpu.m_af);
    // The sum wraps at 16 bits: SP 0 with an offset of -2 is stored as 0xFFFE.
    WriteLE16(header + sna::kSpOffset, static_cast<uint16_t>(cpu.m_sp + spOffset));
    header[25] = cpu.m_im;
    header[sna::kBorderOffset] = speccy.GetLastPortFE() & 7;
}

// The kept bytes are read through m_low and m_high, so those members must stay declared first.
// With SP at 0x8000, PC's low byte goes to 0x7FFE and its high byte to 0x7FFF.
PushedProgramCounter::PushedProgramCounter(Speccy& speccy)
    : m_speccy(speccy),
      m_low(static_cast<uint16_t>(speccy.GetZ80()->m_sp - 2)),
      m_high(static_cast<uint16_t>(speccy.GetZ80()->m_sp - 1)),
      m_keptLow(speccy.ReadByte(m_low)),
      m_keptHigh(speccy.ReadByte(m_high))
{
    const uint16_t pc = speccy.GetZ80()->m_pc;
    speccy.WriteByte(m_low, static_cast<uint8_t>(pc));
    speccy.WriteByte(m_high, static_cast<uint8_t>(pc >> 8));
}

PushedProgramCounter::~PushedProgramCounter()
{
    m_speccy.WriteByte(m_low, m_keptLow);
    m_speccy.WriteByte(m_high, m_keptHigh);
}

SnapshotWriterSNA::SnapshotWriterSNA(SnapshotHostServices* host, FileType type, bool embedTapeImages)
    : SnapshotWriter(host, type, embedTapeImages)
{
}

LSError SnapshotWriterSNA::Write()
{
    auto* speccy = dynamic_cast<Speccy*>(GetMachine());
    if (speccy == nullptr || speccy->Has1FFDPaging()) return LS_NOT_SUPPORTED;
    if (speccy->Has7FFDPaging()) {
        Write128K(*speccy);
    } else {
        Write48K(*speccy);
    }
    return LS_OK;
}

void SnapshotWriterSNA::Write48K(Speccy& speccy)
{
    // This must outlive the AddPage calls, or the pages would be copied without PC in them.
    const PushedProgramCounter pushed(speccy);
    FillSNAHeader(AddChunk(sna::kHeaderSize).data(), speccy, -2);
    for (uint8_t page : {5, 2, 0}) AddPage(speccy, page);
}

void SnapshotWriterSNA::Write128K(Speccy& speccy)
{
    FillSNAHeader(AddChunk(sna::kHeaderSize).data(), speccy, 0);
    const uint8_t paged = speccy.GetPagedRAMPage();
    const uint8_t firstPages[] = {5, 2, paged};
    for (uint8_t page : firstPages) AddPage(speccy, page);

    std::vector<uint8_t>& trailer = AddChunk(4);
    WriteLE16(trailer.data(), speccy.GetZ80()->m_pc);
    trailer[2] = speccy.GetLast7FFD();
    trailer[3] = 0; // no TR-DOS ROM paged in
    for (uint8_t page = 0; page < 8; ++page) {
        // Pages already written are left out. With page 0 paged in, 1, 3, 4, 6 and 7 follow; with
        // page 5 paged in, it has been written twice and six pages follow: 0, 1, 3, 4, 6 and 7.
        if (std::find(std::begin(firstPages), std::end(firstPages), page) == std::end(firstPages)) {
            AddPage(speccy, page);
        }
    }
}

void SnapshotWriterSNA::AddPage(Speccy& speccy, uint8_t page)
{
    if (const uint8_t* bytes = speccy.GetRAMPagePointer(page)) AddChunk(bytes, sna::kBankSize);
}
