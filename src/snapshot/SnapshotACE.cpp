/*
 * Loads a Jupiter ACE snapshot by unpacking it into a 64 KB image of the address space and copying
 * from that into the machine. Decode powers on the machine, unpacks, applies the state block and
 * copies the memories, in that order, because the state block sets the RAM size that the copy is
 * checked against. Faults in the packed data are reported but do not fail the load themselves;
 * CopyMemories judges by the end address whether enough was decoded.
 */
#include "snapshot/SnapshotACE.h"

#include <algorithm>
#include <string>
#include <utility>

#include "emulation/Jupiter.h"
#include "foundation/HexText.h"
#include "foundation/LittleEndian.h"

using utils::ReadLE16;

namespace {

// Offsets of the three small memories in the Jupiter's RAM, with the mirror they are
// read from.
struct SmallMemory {
    uint32_t ramOffset;
    uint32_t address;
};
constexpr SmallMemory kSmallMemories[] = {{0x000, 0x2400}, {0x400, 0x2C00}, {0x800, 0x3C00}};
constexpr uint32_t kSmallMemorySize = 0x400;
constexpr uint32_t kRamPackOffset = 0xC00;

} // namespace

SnapshotACE::SnapshotACE(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_ACE, std::move(data))
{
}

uint16_t SnapshotACE::RAMSizeFromRAMTop(uint16_t ramTop)
{
    if ((ramTop & 0x3FFF) != 0) return Jupiter::kBaseRamSize;
    // The base RAM's 0xC00 bytes come before the pack, which starts at 0x4000: 0x8000 gives 0x4C00
    // (19 KB), and 0, standing for 0x10000, wraps to 0xCC00 (51 KB).
    return static_cast<uint16_t>(ramTop - 0x3400);
}

LSError SnapshotACE::Decode()
{
    const size_t size = DataSize();
    if (size < ace::kMinFileSize || size > ace::kMaxFileSize) {
        Report(kTag, "Invalid file size for an ACE snapshot: " + std::to_string(size) + " bytes");
        return LS_SNAPSHOT_BAD_SIZE;
    }
    if (!PowerOnNewMachine(MACHINE_JUPITERACE)) return LS_OUT_OF_MEMORY;
    const auto image = std::make_unique<Image>(); // zero-filled
    const uint32_t imageEnd = DecompressImage(std::span<const uint8_t>(Data(), size), *image);
    if (const LSError status = ApplyStateBlock(*image); status != LS_OK) return status;
    return CopyMemories(*image, imageEnd);
}

uint32_t SnapshotACE::DecompressImage(std::span<const uint8_t> file, Image& image)
{
    size_t in = 0;
    uint32_t out = ace::kImageStart;
    const auto endMarkerAt = [&](size_t at) {
        // `at` never exceeds the file size, so the subtraction cannot wrap.
        return file.size() - at >= 2 && file[at] == ace::kEscape && file[at + 1] == 0;
    };
    while (in < file.size() && out < ace::kImageEnd) {
        const uint8_t byte = file[in++];
        if (byte != ace::kEscape) {
            image[out++] = byte;
            continue;
        }
        if (in == file.size()) {
            Report(kTag, "Bad image: The final byte is an ED marker");
            return out;
        }
        const uint8_t count = file[in++];
        // The regular end of the data; bytes after the marker are not looked at.
        if (count == 0) return out;
        if (in == file.size()) {
            Report(kTag, "Bad image: out of input for the ED repeat byte");
            return out;
        }
        const uint8_t value = file[in++];
        // Compared with the room left. A run that does not fit is dropped whole: at 0xFFF0 a count
        // of 17 writes nothing.
        if (count > ace::kImageEnd - out) {
            Report(kTag, "Bad image: repeated byte would exceed output buffer");
            return out;
        }
        std::fill_n(image.begin() + out, count, value);
        out += count;
    }
    // A full image may still be followed by its end marker.
    if (!endMarkerAt(in)) Report(kTag, "EOF marker (ED,00) not found");
    return out;
}

LSError SnapshotACE::ApplyStateBlock(const Image& image)
{
    const uint16_t ramTop = ReadLE16(image.data() + ace::kRamTopField);
    // 0 is exempt because it stands for a RAM top of 0x10000.
    if (ramTop != 0 && ramTop < ace::kRamPackStart) {
        Report(kTag, "Invalid RAMTOP value of 0x" + utils::LowerHex(ramTop));
        return LS_BAD_SNAPSHOT;
    }
    // A RAM top off a 16 KB boundary is reported but does not stop the load; the size falls back
    // to 3 KB.
    const bool whole = (ramTop & 0x3FFF) == 0;
    if (!whole) Report(kTag, "Unexpected ramTop size of 0x" + utils::LowerHex(ramTop));
    const uint16_t size = RAMSizeFromRAMTop(ramTop);
    Machine& machine = *GetMachine();
    if (!machine.SetRAMSize(size)) {
        Report(kTag, "Unsupported Jupiter RAM size of " + std::to_string(size / 1024) + "K");
        return LS_UNSUPPORTED_HARDWARE;
    }
    if (!whole) Report(kTag, "Unexpected RAMTOP value of 0x" + utils::LowerHex(ramTop));
    Report(kTag, "Memory size " + std::to_string((size / 1024) % 64) + "K");

    // Takes the low 16 bits of a 4-byte field; field 12, for example, lies at 0x2130.
    const auto field = [&](int index) { return ReadLE16(image.data() + ace::kRegisterFields + 4 * index); };
    zude80::Z80& cpu = *machine.GetZ80();
    cpu.m_af = field(0);
    cpu.m_bc = field(1);
    cpu.m_de = field(2);
    cpu.m_hl = field(3);
    cpu.m_ix = field(4);
    cpu.m_iy = field(5);
    cpu.m_sp = field(6);
    cpu.m_pc = field(7);
    cpu.m_afAlt = field(8);
    cpu.m_bcAlt = field(9);
    cpu.m_deAlt = field(10);
    cpu.m_hlAlt = field(11);
    cpu.m_iff1 = (field(13) & 0xFF) != 0 ? 1 : 0;
    cpu.m_iff2 = (field(14) & 0xFF) != 0 ? 1 : 0;
    cpu.m_i = static_cast<uint8_t>(field(15));
    SetInterruptMode(static_cast<uint8_t>(field(12)));
    const auto r = static_cast<uint8_t>(field(16));
    cpu.m_r = r;
    // Bit 7 is kept apart because the Z80's refresh counting changes the lower seven bits only:
    // 0x9A gives 0x80 here.
    cpu.m_r7 = r & 0x80;
    return LS_OK;
}

LSError SnapshotACE::CopyMemories(const Image& image, uint32_t imageEnd)
{
    std::vector<uint8_t>& ram = GetMachine()->GetRam();
    // The small memories end where the pack starts, so an image that reaches 0x4000 covers them
    // all, and their copies fill the first 0xC00 bytes of RAM.
    if (imageEnd < ace::kRamPackStart || ram.size() < Jupiter::kBaseRamSize) {
        Report(kTag, "The image ends at 0x" + utils::LowerHex(imageEnd) + ", short of the user RAM");
        return LS_BAD_SNAPSHOT;
    }
    for (const SmallMemory& memory : kSmallMemories) {
        std::copy_n(image.begin() + memory.address, kSmallMemorySize, ram.begin() + memory.ramOffset);
    }
    const uint32_t packBytes = imageEnd - ace::kRamPackStart;
    if (packBytes == 0) return LS_OK;
    // An image ending at 0x8000 has 0x4000 pack bytes and needs 0x4C00 bytes of RAM, exactly what
    // a RAM top of 0x8000 gives. A shorter image leaves the rest of the pack untouched.
    if (ram.size() < kRamPackOffset + packBytes) {
        Report(kTag, "The image ends at 0x" + utils::LowerHex(imageEnd) + ", past its RAM top");
        return LS_BAD_SNAPSHOT;
    }
    std::copy_n(image.begin() + ace::kRamPackStart, packBytes, ram.begin() + kRamPackOffset);
    return LS_OK;
}
