/*
 * Turns the bytes of an SP file into the state of a new Spectrum. Decode proves the size, the
 * signature and the block's address range, and only then asks for a machine, so a refused file
 * leaves the current one in place. ReadRegisters then reads the header again and needs no checks
 * of its own. RAM goes in last, as one 48 KB image.
 */
#include "snapshot/SnapshotSP.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"

using utils::ReadLE16;

SnapshotSP::SnapshotSP(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_SP, std::move(data))
{
}

LSError SnapshotSP::Decode()
{
    const size_t size = DataSize();
    const uint8_t* data = Data();
    if (size < sp::kHeaderSize) {
        Report(kTag, "The size of the .sp file is less than the expected " + std::to_string(sp::kHeaderSize) +
                         " bytes minimum");
        return LS_SNAPSHOT_BAD_SIZE;
    }
    if (data[0] != 'S' || data[1] != 'P') {
        Report(kTag, "The .sp file signature is not valid");
        return LS_BAD_SNAPSHOT;
    }
    // Both words are widened to 32 bits so that their sum cannot wrap: 0xFFFF + 0xFFFF stays
    // 0x1FFFE and is refused below.
    const uint32_t start = ReadLE16(data + sp::kStartOffset);
    const uint32_t length = ReadLE16(data + sp::kLengthOffset);
    // The end is exclusive, so start 0x4000 with length 0xC000 gives exactly 0x10000 and passes.
    if (start < 0x4000 || start + length > 0x10000) {
        Report(kTag, "Invalid memory start/length values. Start = " + std::to_string(start) +
                         ", length = " + std::to_string(length));
        return LS_BAD_SNAPSHOT;
    }
    // The size check above keeps this subtraction from wrapping. Bytes after the block are
    // ignored.
    if (size - sp::kHeaderSize < length) {
        Report(kTag, "The .sp file holds " + std::to_string(size - sp::kHeaderSize) + " of the " +
                         std::to_string(length) + " bytes of its memory block");
        return LS_SNAPSHOT_BAD_SIZE;
    }
    // A block of 0x4000 bytes at 0x4000 ends at 0x8000 and gets a 16K; one byte more selects the
    // 48K.
    if (!PowerOnNewMachine(start + length > 0x8000 ? MACHINE_ZXSPECTRUM48 : MACHINE_ZXSPECTRUM16)) {
        return LS_UNSUPPORTED_HARDWARE;
    }
    Speccy& speccy = *GetSpeccy();
    ReadRegisters(speccy);
    speccy.SetBorderColour(data[sp::kBorderOffset]);

    std::vector<uint8_t> image(0xC000, 0);
    // Index 0 of the image is address 0x4000, so a block starting at 0x5B00 is copied to index
    // 0x1B00.
    std::copy_n(data + sp::kHeaderSize, length, image.begin() + (start - 0x4000));
    speccy.LoadRAMImage(image);
    return LS_OK;
}

void SnapshotSP::ReadRegisters(Speccy& speccy)
{
    const uint8_t* header = Data();
    zude80::Z80& cpu = *speccy.GetZ80();
    cpu.m_bc = ReadLE16(header + 6);
    cpu.m_de = ReadLE16(header + 8);
    cpu.m_hl = ReadLE16(header + 10);
    cpu.m_af = ReadLE16(header + 12);
    cpu.m_ix = ReadLE16(header + 14);
    cpu.m_iy = ReadLE16(header + 16);
    cpu.m_bcAlt = ReadLE16(header + 18);
    cpu.m_deAlt = ReadLE16(header + 20);
    cpu.m_hlAlt = ReadLE16(header + 22);
    cpu.m_afAlt = ReadLE16(header + 24);
    cpu.m_r = header[26];
    // The Z80 counts only the low seven bits of R, so bit 7 is kept apart: 0xC5 gives 0x80 here.
    cpu.m_r7 = header[26] & 0x80;
    cpu.m_i = header[27];
    cpu.m_sp = ReadLE16(header + 28);
    cpu.m_pc = ReadLE16(header + 30);
    const uint8_t status = header[sp::kStatusOffset];
    cpu.m_iff1 = (status & sp::kStatusIff1) != 0 ? 1 : 0;
    cpu.m_iff2 = (status & sp::kStatusIff2) != 0 ? 1 : 0;
    // The mode 0 bit wins over the mode 2 bit: status 0x0A gives IM 0, 0x02 gives IM 2, and
    // neither bit gives IM 1.
    if ((status & sp::kStatusMode0) != 0) {
        cpu.m_im = 0;
    } else {
        cpu.m_im = (status & sp::kStatusMode2) != 0 ? 2 : 1;
    }
}
