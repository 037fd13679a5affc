/*
 * Reads a .z80 file into a newly powered-on Spectrum. Decode picks the version from the PC word of
 * the main header, and each version's path powers on its machine before reading the registers,
 * because registers and memory are written straight into it. Versions 2 and 3 first settle
 * m_model, which decides what a page number means, and attach the peripherals before the memory
 * blocks so that an Interface 1 ROM page finds its owner. LoadMemoryBlocks unpacks the blocks one
 * by one and PlacePage stores them. Both paths share DecodeZ80Rle and set m_readPosition when they
 * succeed.
 */
#include "snapshot/SnapshotZ80.h"

#include <algorithm>
#include <utility>

#include "chips/AY8912.h"
#include "emulation/Peripheral.h"
#include "emulation/Speccy.h"
#include "emulation/Speccy128.h"
#include "foundation/LittleEndian.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "snapshot/SnapshotHostServices.h"

using namespace z80;

namespace {

constexpr uint8_t kPentagonMode = 9;
constexpr int kJoystickKempston = 1;

// What a hardware mode stands for: the machine to power on and whether an Interface 1 goes with
// it. MACHINE_NONE marks a mode that cannot be loaded.
struct ModelChoice {
    MachineType model;
    bool interface1;
};

// One mode number with its meaning in each version, since the same number can name different
// machines: 3 is a 128 in version 2 but a 48K in version 3.
struct HardwareMode {
    uint8_t mode;
    ModelChoice version2;
    ModelChoice version3;
};

// Also the starting value in ChooseModel, so a mode missing from the table ends as unsupported
// hardware.
constexpr ModelChoice kNoModel = {MACHINE_NONE, false};
// The hardware modes but 9 (the Pentagon, which the settings decide on).
constexpr HardwareMode kHardwareModes[] = {
    {0, {MACHINE_ZXSPECTRUM48, false}, {MACHINE_ZXSPECTRUM48, false}},
    {1, {MACHINE_ZXSPECTRUM48, true}, {MACHINE_ZXSPECTRUM48, true}},
    {3, {MACHINE_ZXSPECTRUM128, false}, {MACHINE_ZXSPECTRUM48, false}},
    {4, {MACHINE_ZXSPECTRUM128, true}, {MACHINE_ZXSPECTRUM128, false}},
    {5, kNoModel, {MACHINE_ZXSPECTRUM128, true}},
    {6, kNoModel, {MACHINE_ZXSPECTRUM128, false}},
    {7, {MACHINE_ZXSPECTRUMPLUS3, false}, {MACHINE_ZXSPECTRUMPLUS3, false}},
    {8, {MACHINE_ZXSPECTRUMPLUS3, false}, {MACHINE_ZXSPECTRUMPLUS3, false}},
    {12, {MACHINE_ZXSPECTRUMPLUS2, false}, {MACHINE_ZXSPECTRUMPLUS2, false}},
    {13, {MACHINE_ZXSPECTRUMPLUS2A, false}, {MACHINE_ZXSPECTRUMPLUS2A, false}},
};

// What the modified-hardware bit makes of a model.
constexpr std::pair<MachineType, MachineType> kModifiedModels[] = {
    {MACHINE_ZXSPECTRUM48, MACHINE_ZXSPECTRUM16},
    {MACHINE_ZXSPECTRUM128, MACHINE_ZXSPECTRUMPLUS2},
    {MACHINE_ZXSPECTRUMPLUS3, MACHINE_ZXSPECTRUMPLUS2A},
};

// The 16K and 48K page numbers: 8, 4 and 5 hold 0x4000, 0x8000 and 0xC000.
constexpr std::pair<uint8_t, uint8_t> k48KPageBanks[] = {{8, 0}, {4, 1}, {5, 2}};

// Decides which of the two page numberings applies; a model not named here is treated as one of
// the 128K family.
bool Is48KFamily(MachineType model) { return model == MACHINE_ZXSPECTRUM16 || model == MACHINE_ZXSPECTRUM48; }

} // namespace

// Works through references into the result, so the counts are right however the loop ends. A full
// destination ends it even when source bytes remain, which lets a caller pass more source than one
// page needs.
Z80RleResult DecodeZ80Rle(std::span<const uint8_t> source, std::span<uint8_t> destination)
{
    Z80RleResult result;
    size_t& in = result.consumed;
    size_t& out = result.produced;
    while (in < source.size() && out < destination.size()) {
        // A run needs all four bytes of its code. With fewer left, even ED ED is copied as plain
        // bytes, so the reads at in + 2 and in + 3 stay inside the source.
        const bool run = source[in] == 0xED && source.size() - in >= 4 && source[in + 1] == 0xED;
        if (!run) {
            destination[out++] = source[in++];
            continue;
        }
        const size_t count = source[in + 2];
        // Tested before anything is written, so an overlong run leaves its code unconsumed and the
        // destination untouched from `out` on. With 3 bytes of room, ED ED 05 00 stops here; with
        // 5 or more it writes five zeros.
        if (count > destination.size() - out) {
            result.status = LS_BAD_SNAPSHOT;
            break;
        }
        std::fill_n(destination.begin() + static_cast<std::ptrdiff_t>(out), count, source[in + 3]);
        out += count;
        in += 4;
    }
    return result;
}

// The same number means different memory on different models: page 8 is bank 0 (0x4000) on a 48K
// but bank 8 - 3 = 5 on a 128.
uint8_t Z80PageToBank(MachineType model, uint8_t page)
{
    if (Is48KFamily(model)) {
        for (const auto& [number, bank] : k48KPageBanks) {
            if (number == page) return bank;
        }
        return z80::kNoBank;
    }
    if (page >= kFirst128Page && page <= kLast128Page) return static_cast<uint8_t>(page - kFirst128Page);
    return z80::kNoBank;
}

SnapshotZ80::SnapshotZ80(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
    : SnapshotReader(host, FILETYPE_Z80, std::move(data))
{
}

LSError SnapshotZ80::Decode()
{
    const size_t size = DataSize();
    // Guarantees offsets 0 to 29, which covers every read that ReadMainHeader and Flags make.
    if (size < z80::kMainHeaderSize) {
        Report(kTag, "Invalid file size for a Z80 snapshot: " + std::to_string(size) + " bytes");
        return LS_SNAPSHOT_BAD_SIZE;
    }
    m_readPosition = 0;
    const LSError status = utils::ReadLE16(Data() + kPcOffset) == 0 ? DecodeVersion2Or3() : DecodeVersion1();
    if (status != LS_OK) m_readPosition = 0;
    return status;
}

uint8_t SnapshotZ80::Flags() const
{
    const uint8_t flags = Data()[kFlagsOffset];
    return flags == 0xFF ? 1 : flags;
}

// Needs a powered-on machine and at least 30 bytes of data. For versions 2 and 3 the PC set here
// is 0, and the caller replaces it afterwards.
void SnapshotZ80::ReadMainHeader()
{
    const uint8_t* data = Data();
    Speccy& speccy = *GetSpeccy();
    zude80::Z80& cpu = *speccy.GetZ80();
    // AF and its alternate are stored with A first, unlike the little-endian pairs: bytes 3F 44
    // give 0x3F44.
    cpu.m_af = static_cast<uint16_t>(data[0] << 8 | data[1]);
    cpu.m_bc = utils::ReadLE16(data + 2);
    cpu.m_hl = utils::ReadLE16(data + 4);
    cpu.m_pc = utils::ReadLE16(data + kPcOffset);
    cpu.m_sp = utils::ReadLE16(data + 8);
    cpu.m_de = utils::ReadLE16(data + 13);
    cpu.m_bcAlt = utils::ReadLE16(data + 15);
    cpu.m_deAlt = utils::ReadLE16(data + 17);
    cpu.m_hlAlt = utils::ReadLE16(data + 19);
    cpu.m_afAlt = static_cast<uint16_t>(data[21] << 8 | data[22]);
    cpu.m_iy = utils::ReadLE16(data + 23);
    cpu.m_ix = utils::ReadLE16(data + 25);
    cpu.m_i = data[10];
    // The file's R byte supplies seven bits and bit 0 of the flags the eighth: R 0x12 with that
    // bit set becomes 0x92. m_r7 then holds the top bit by itself.
    cpu.m_r = static_cast<uint8_t>((data[11] & 0x7F) | (Flags() & 1) << 7);
    cpu.m_r7 = cpu.m_r & 0x80;
    // One byte packs three settings: 0x41 gives interrupt mode 1, no issue 2 keyboard (bit 2
    // clear) and joystick 1, the Kempston.
    const uint8_t mode = data[kModeOffset];
    SetInterruptMode(mode & 3);
    cpu.m_iff1 = data[27] != 0;
    cpu.m_iff2 = data[28] != 0;
    speccy.SetIssue2((mode & 0x04) != 0);
    const int joystick = mode >> 6;
    Report(kTag, "Joystick type: " + std::to_string(joystick));
    if (joystick == kJoystickKempston) AttachKempstonJoystick();
}

LSError SnapshotZ80::DecodeVersion1()
{
    Report(kTag, "This is a Z80 version 1 snapshot");
    if (!PowerOnNewMachine(MACHINE_ZXSPECTRUM48)) return LS_OUT_OF_MEMORY;
    ReadMainHeader();
    const size_t size = DataSize();
    // Cannot wrap below zero, as Decode has already refused files shorter than the header.
    size_t count = size - z80::kMainHeaderSize;
    if (count > z80::kVersion1RamSize) {
        Report(kTag, "Truncating the memory dump to " + std::to_string(z80::kVersion1RamSize) +
                         " bytes, as it's reporting " + std::to_string(count) + " bytes");
        count = z80::kVersion1RamSize;
    }
    const std::span<const uint8_t> dump(Data() + z80::kMainHeaderSize, count);
    Speccy& speccy = *GetSpeccy();
    size_t left = 0;
    // Asking Flags() rather than the raw byte matters here: a stored 255 reads as 1, so its dump
    // counts as uncompressed.
    if ((Flags() & 0x20) != 0) {
        ReportVerbose(kTag, "The memory dump is compressed");
        // Starts as zeros, so a compressed dump that ends early leaves the rest of RAM at zero
        // instead of failing. An uncompressed dump must have the full 48 KB.
        std::vector<uint8_t> ram(z80::kVersion1RamSize, 0);
        left = count - DecodeZ80Rle(dump, ram).consumed;
        speccy.LoadRAMImage(ram);
    } else {
        ReportVerbose(kTag, "The memory dump is uncompressed");
        if (count != z80::kVersion1RamSize) {
            Report(kTag, "The memory dump is an invalid size: " + std::to_string(count) + " (expected " +
                             std::to_string(z80::kVersion1RamSize) + ")");
            return LS_BAD_SNAPSHOT;
        }
        speccy.LoadRAMImage(dump);
    }
    speccy.SetBorderColour(static_cast<uint8_t>(Flags() >> 1));
    // `left` is the part of the dump the decoder did not need. In a file of 10030 bytes, a dump
    // whose RAM is full after 9996 of its 10000 bytes leaves 4 and gives 10026.
    m_readPosition = size - left;
    return LS_OK;
}

LSError SnapshotZ80::DecodeVersion2Or3()
{
    const uint8_t* data = Data();
    const size_t size = DataSize();
    // Makes the fixed offsets up to 85 readable whatever the length field says; the 0x1FFD byte at
    // 86 is covered by the later check against `blocks`.
    if (size < z80::kMinimumExtendedSize) {
        Report(kTag, "Bad file size for a Z80 v2 snapshot: " + std::to_string(size) + " bytes");
        return LS_SNAPSHOT_BAD_SIZE;
    }
    const uint16_t extraLength = utils::ReadLE16(data + kExtraLengthOffset);
    const bool version3 = extraLength == kVersion3Length || extraLength == kPort1FFDLength;
    const std::string version = version3 ? "3" : "2";
    Report(kTag, "Z80 version " + version + " snapshot. Additional bytes: " + std::to_string(extraLength));
    const std::string mode = std::to_string(data[kHardwareOffset]);
    const std::string modifier = std::to_string(data[kHardwareFlagsOffset] & kModifiedBit);
    GetLogger()->Write(0, std::string(kTag) + "Z80 version " + version + " snapshot. Hardware: " + mode +
                              ", model modifier: " + modifier);
    // Comes before the power-on because it sets m_model, which also steers the page numbering
    // later.
    const bool withInterface1 = ChooseModel(version3);
    if (m_model == MACHINE_NONE) {
        Report(kTag, "Unsupported hardware type " + mode + ". Model modifier: " + modifier);
        return LS_UNSUPPORTED_HARDWARE;
    }
    if (!PowerOnNewMachine(m_model)) return LS_ERROR_CREATING_MACHINE;
    ReadMainHeader();
    Speccy& speccy = *GetSpeccy();

    // The paged-in byte is looked at only once the interface is really attached, so the pointer
    // used below has a peripheral behind it.
    if (withInterface1 && AttachPeripheral(PERIPHERAL_INTERFACE1, 8) && data[kInterface1PagedOffset] != 0) {
        speccy.GetPeripheral(PERIPHERAL_INTERFACE1)->SetPagedIn(true);
    }
    const uint8_t hardware = data[kHardwareFlagsOffset];
    if ((hardware & kSpeechBit) != 0) AttachPeripheral(PERIPHERAL_CURRAH_SPEECH, 0);
    if ((hardware & kSoundChipBit) != 0) {
        AttachPeripheral((hardware & kFullerBit) != 0 ? PERIPHERAL_FULLER_BOX : PERIPHERAL_DIDAKTIK_MELODIK, 0);
    }
    // Overwrites the zero that ReadMainHeader took from the main header, so it has to follow that
    // call.
    speccy.GetZ80()->m_pc = utils::ReadLE16(data + kExtraPcOffset);

    // The length counts from the real PC at offset 32: 54 puts the first block at 86 and 55 at 87,
    // just past the 0x1FFD byte.
    const size_t blocks = kExtraPcOffset + extraLength;
    if (size < blocks) {
        Report(kTag, "The file's body exceeds its length");
        return LS_BAD_SNAPSHOT;
    }
    if (const LSError status = LoadMemoryBlocks(blocks, size - blocks); status != LS_OK) return status;

    speccy.SetBorderColour(static_cast<uint8_t>(Flags() >> 1));
    speccy.Write7FFD(data[kPort7FFDOffset]);
    if (extraLength == kPort1FFDLength) speccy.Write1FFD(data[kPort1FFDOffset]);
    // A shorter version 2 header can end before these offsets; with a length of 23 the blocks
    // already start at 55, and the bytes there are not a T-state position.
    if (version3) {
        // The high counter counts quarters of the frame up to the interrupt, the low one
        // T-states down within the quarter.
        const uint32_t frame = speccy.GetTimings().tstatesPerFrame;
        // With a 48K frame of 69888 a quarter is 17472. High 3 and low 17471 give quarter 1 and
        // T-state 1; high 2 and low 0 give 4 * 17472 = 69888, which the remainder turns into 0.
        const uint32_t quarters = ((data[kTStateHighOffset] + 1u) & 3) + 1;
        speccy.SetFrameTState((quarters * (frame / 4) - utils::ReadLE16(data + kTStateLowOffset)) % frame);
    }
    // Only the built-in chip: an interface's chip gets nothing from the file.
    if (AY8912* ay = speccy.GetAY()) {
        ay->SelectRegister(data[kAYSelectOffset]);
        for (uint8_t reg = 0; reg < 16; ++reg) ay->WriteRegisterNow(reg, data[kAYRegistersOffset + reg]);
    }
    return LS_OK;
}

// Looks the mode up first and applies the modifier to the result, leaving the Interface 1 choice
// alone: mode 4 of version 2 with the bit set becomes a +2 with an Interface 1.
bool SnapshotZ80::ChooseModel(bool version3)
{
    const uint8_t mode = Data()[kHardwareOffset];
    ModelChoice choice = kNoModel;
    if (mode == kPentagonMode) {
        // With the setting off the choice stays at no model, and the caller reports the hardware
        // as unsupported.
        if (GetSettings().SubstitutePentagon128K) {
            choice.model = MACHINE_ZXSPECTRUM128;
            Report(kTag, "Substituting a Spectrum 128 for a Pentagon 128K");
            GetHost()->QueueMessage(
                "Using a Spectrum 128 in place of a Pentagon 128K. The file may not run as expected.", 1);
        }
    } else {
        for (const HardwareMode& entry : kHardwareModes) {
            if (entry.mode == mode) choice = version3 ? entry.version3 : entry.version2;
        }
    }
    // Also applies to a substituted Pentagon, which this bit turns into a +2. A model without an
    // entry in the table keeps its value.
    if ((Data()[kHardwareFlagsOffset] & kModifiedBit) != 0) {
        for (const auto& [stock, modified] : kModifiedModels) {
            if (choice.model == stock) {
                choice.model = modified;
                break;
            }
        }
    }
    m_model = choice.model;
    return choice.interface1;
}

// `p` and `left` move together, so p + left is always the end of the data. Each length is checked
// against `left` before its bytes are used.
LSError SnapshotZ80::LoadMemoryBlocks(size_t offset, size_t length)
{
    const uint8_t* data = Data();
    size_t p = offset;
    size_t left = length;
    // Reused for every block: a short compressed block keeps the previous one's tail.
    std::vector<uint8_t> buffer(z80::kPageSize, 0);
    while (left > 0) {
        if (left < z80::kBlockHeaderSize) {
            GetLogger()->Write(0, std::string(kTag) + "Ignoring " + std::to_string(left) +
                                      " bytes after the last memory block");
            break;
        }
        size_t stored = utils::ReadLE16(data + p);
        const uint8_t page = data[p + 2];
        // Stops before `p` moves on, so m_readPosition ends up at the start of this end marker.
        if (stored == 0) break;
        const uint8_t bank = Z80PageToBank(m_model, page);
        const std::string native = bank == z80::kNoBank ? "" : " (native bank #" + std::to_string(bank) + ")";
        p += z80::kBlockHeaderSize;
        left -= z80::kBlockHeaderSize;
        // 0xFFFF is a marker and not a length; such a block takes exactly 16384 bytes of the file.
        const size_t needed = stored == kStoredPage ? z80::kPageSize : stored;
        if (needed > left) {
            Report(kTag, "The file isn't large enough to contain page # " + std::to_string(page));
            return LS_INCOMPLETE_FILE;
        }
        if (stored == kStoredPage) {
            ReportVerbose(kTag, "Copying Z80 Bank #" + std::to_string(page) + native + ", 16384 bytes");
            std::copy_n(data + p, z80::kPageSize, buffer.begin());
            stored = z80::kPageSize;
        } else {
            ReportVerbose(kTag, "Unpacking Z80 Bank #" + std::to_string(page) + native + ", compressed length " +
                          std::to_string(stored));
            // The whole rest of the file as the source: a page is complete at 16 KB
            // whatever its length field says.
            DecodeZ80Rle(std::span<const uint8_t>(data + p, left), buffer);
        }
        if (const LSError status = PlacePage(page, buffer); status != LS_OK) return status;
        // The next block is found by the length field, not by how many bytes the decoder consumed.
        p += stored;
        left -= stored;
    }
    m_readPosition = p;
    return LS_OK;
}

// Expects a full 16 KB buffer. ROM pages are dealt with first, so what reaches the bank lookup is
// RAM or a number without a place.
LSError SnapshotZ80::PlacePage(uint8_t page, const std::vector<uint8_t>& buffer)
{
    Speccy& speccy = *GetSpeccy();
    const bool family128 = !Is48KFamily(m_model);
    switch (page) {
    case kPage128Rom: speccy.LoadCustomROMs(buffer, family128 ? 1 : 0); return LS_OK;
    case kPage48Rom: speccy.LoadCustomROMs(buffer, 0); return LS_OK;
    case kPageInterface1Rom:
        // A ROM page for an Interface 1 that is not attached is dropped without an error. A
        // Multiface page differs: it attaches the device itself.
        if (Peripheral* interface1 = speccy.GetPeripheral(PERIPHERAL_INTERFACE1)) interface1->ReplaceRomImage(buffer);
        return LS_OK;
    case kPageMultifaceRom:
        if (AttachPeripheral(PERIPHERAL_MULTIFACE, family128 ? 1 : 0)) {
            speccy.GetPeripheral(PERIPHERAL_MULTIFACE)->ReplaceRomImage(buffer);
        }
        return LS_OK;
    default: break;
    }
    const uint8_t bank = Z80PageToBank(m_model, page);
    if (bank == z80::kNoBank) {
        // The 128K family ignores pages from 12 up; the 16K and 48K have no page but three.
        if (family128) return LS_OK;
        Report(kTag, "Unsupported RAM page #" + std::to_string(page));
        return LS_BAD_SNAPSHOT;
    }
    if (auto* speccy128 = dynamic_cast<Speccy128*>(&speccy)) {
        // A bank the machine does not have is skipped, and loading goes on with the next block.
        if (speccy128->HasRAMPage(bank)) std::copy(buffer.begin(), buffer.end(), speccy128->GetRAMPageData(bank));
        return LS_OK;
    }
    // The 16K has RAM at 0x4000 only.
    if (m_model == MACHINE_ZXSPECTRUM48 || bank == 0) {
        std::copy(buffer.begin(), buffer.end(), speccy.GetRam().begin() + bank * z80::kPageSize);
    }
    return LS_OK;
}
