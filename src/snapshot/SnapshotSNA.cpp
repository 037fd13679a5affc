/*
 * Restores a Spectrum from a file whose length alone tells its model. Decode powers that model on,
 * stores the registers and then fills RAM: a 48K file is one image with PC popped from its stack,
 * while a 128K file goes through Load128KBanks, which takes PC from the trailer. Only three exact
 * sizes get past ModelOfSize, so the later reads at fixed offsets need no length checks; only the
 * extra banks, whose number varies, are checked as they are copied.
 */
#include "snapshot/SnapshotSNA.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"

namespace {

using utils::ReadLE16;

// The model of a file of `size` bytes, MACHINE_NONE for a size no SNA file has.
MachineType ModelOfSize(size_t size)
{
    switch (size) {
    case sna::k48KSize: return MACHINE_ZXSPECTRUM48;
    case sna::k128KSize:
    case sna::k128KLongSize: return MACHINE_ZXSPECTRUM128;
    default: return MACHINE_NONE;
    }
}

} // namespace

void ReadSNARegisterHeader(const uint8_t* header, SnapshotReader& reader)
{
    Speccy& speccy = *reader.GetSpeccy();
    zude80::Z80& cpu = *speccy.GetZ80();
    cpu.m_af = ReadLE16(header + 21);
    cpu.m_bc = ReadLE16(header + 13);
    cpu.m_de = ReadLE16(header + 11);
    cpu.m_hl = ReadLE16(header + 9);
    cpu.m_ix = ReadLE16(header + 17);
    cpu.m_iy = ReadLE16(header + 15);
    cpu.m_sp = ReadLE16(header + sna::kSpOffset);
    cpu.m_afAlt = ReadLE16(header + 7);
    cpu.m_bcAlt = ReadLE16(header + 5);
    cpu.m_deAlt = ReadLE16(header + 3);
    cpu.m_hlAlt = ReadLE16(header + 1);
    cpu.m_i = header[0];
    cpu.m_r = header[20];
    // The Z80's refresh counter advances only the low seven bits of R, so bit 7 is kept apart:
    // 0x9C gives 0x80 here.
    cpu.m_r7 = header[20] & 0x80;
    // The file has one bit for both flip-flops: 0x04 sets the two of them, 0x00 clears them.
    cpu.m_iff1 = cpu.m_iff2 = (header[sna::kIffOffset] >> 2) & 1;
    reader.SetInterruptMode(header[25]);
    speccy.SetBorderColour(header[sna::kBorderOffset]);
}

void PopProgramCounter(Speccy& speccy)
{
    zude80::Z80& cpu = *speccy.GetZ80();
    const uint16_t sp = cpu.m_sp;
    const auto above = static_cast<uint16_t>(sp + 1);
    // RAM must be loaded before this. With SP at 0x8000, 0x34 there and 0x12 at 0x8001, PC becomes
    // 0x1234 and SP ends at 0x8002.
    cpu.m_pc = static_cast<uint16_t>(speccy.ReadByte(sp) | speccy.ReadByte(above) << 8);
    speccy.WriteByte(sp, 0);
    speccy.WriteByte(above, 0);
    cpu.m_sp = static_cast<uint16_t>(sp + 2);
}

SnapshotSNA::SnapshotSNA(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_SNA, std::move(data))
{
}

LSError SnapshotSNA::Decode()
{
    const size_t size = DataSize();
    if (size < sna::kHeaderSize) {
        Report(kTag, "The size of the .sna file is less than the expected " + std::to_string(sna::kHeaderSize) +
                         " bytes minimum");
        return LS_SNAPSHOT_BAD_SIZE;
    }
    const MachineType model = ModelOfSize(size);
    if (model == MACHINE_NONE) {
        Report(kTag, "Cannot determine the .sna type (48k/128k) from its length of " + std::to_string(size) + " bytes");
        return LS_SNAPSHOT_BAD_SIZE;
    }
    if (!PowerOnNewMachine(model)) return LS_UNSUPPORTED_HARDWARE;
    ReadSNARegisterHeader(Data(), *this);

    if (model == MACHINE_ZXSPECTRUM128) {
        Load128KBanks();
        return LS_OK;
    }
    Speccy& speccy = *GetSpeccy();
    speccy.LoadRAMImage(std::span<const uint8_t>(Data() + sna::kHeaderSize, size - sna::kHeaderSize));
    PopProgramCounter(speccy);
    return LS_OK;
}

void SnapshotSNA::Load128KBanks()
{
    Speccy& speccy = *GetSpeccy();
    const uint8_t* data = Data();
    speccy.GetZ80()->m_pc = ReadLE16(data + sna::kPcOffset);
    const uint8_t pagedBank = data[sna::kPort7FFDOffset] & 7;

    // The order is that of the file. When bank 5 or 2 is the paged one it is listed twice, and the
    // third copy in the file overwrites the first.
    const uint8_t firstBanks[] = {5, 2, pagedBank};
    for (size_t i = 0; i < std::size(firstBanks); ++i) {
        std::copy_n(data + sna::kHeaderSize + i * sna::kBankSize, sna::kBankSize,
                    speccy.GetRAMPagePointer(firstBanks[i]));
    }
    // The other banks in ascending order, as many as the file holds whole.
    size_t offset = sna::kFirstExtraBank;
    for (uint8_t bank = 0; bank < 8; ++bank) {
        // With bank 0 paged, banks 1, 3, 4, 6 and 7 remain, the five that the shorter file holds.
        // With bank 5 paged, six remain (0, 1, 3, 4, 6 and 7), which takes the longer file.
        if (std::find(std::begin(firstBanks), std::end(firstBanks), bank) != std::end(firstBanks)) continue;
        if (offset + sna::kBankSize > DataSize()) break;
        std::copy_n(data + offset, sna::kBankSize, speccy.GetRAMPagePointer(bank));
        offset += sna::kBankSize;
    }
    // The whole port value is written, not just the bank bits, since it also selects the screen
    // and the ROM. The copies above address banks by number and so do not depend on the paging.
    speccy.Write7FFD(data[sna::kPort7FFDOffset]);
}
