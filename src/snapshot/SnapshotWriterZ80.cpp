#include "snapshot/SnapshotWriterZ80.h"

#include <algorithm>
#include <utility>

#include "chips/AY8912.h"
#include "emulation/Peripheral.h"
#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"
#include "foundation/Settings.h"
#include "peripherals/SoundBoards.h"
#include "snapshot/SnapshotZ80.h"

// The page size is always z80::kPageSize, never the machines' 1 KB kPageSize.
using namespace z80;
using utils::WriteLE16;

namespace {

// Bits of the interrupt-mode byte (offset 29) beside the mode.
constexpr uint8_t kIssue2Bit = 0x04;
constexpr uint8_t kVideoSync1 = 0x10;
constexpr uint8_t kKempstonJoystick = 0x40;
// The hardware flags byte: R and LDIR emulation are always on.
constexpr uint8_t kBaseFlags = 0x03;
// The runs an ED ED code stands for: from 5 bytes (2 of ED, which cannot stand as they
// are) up to 255.
constexpr size_t kShortestCodedRun = 5;
constexpr size_t kLongestRun = 255;
// What one step of the compression writes at most: a code.
constexpr size_t kLongestCode = 4;

struct ModelMode {
    MachineType model;
    uint8_t mode;
    uint8_t modeWithInterface1;
    bool modified;
};

constexpr ModelMode kModelModes[] = {
    {MACHINE_ZXSPECTRUM16, 0, 1, true},     {MACHINE_ZXSPECTRUM48, 0, 1, false},
    {MACHINE_ZXSPECTRUM128, 4, 5, false},   {MACHINE_ZXSPECTRUMPLUS2, 12, 12, false},
    {MACHINE_ZXSPECTRUMPLUS2A, 7, 7, true}, {MACHINE_ZXSPECTRUMPLUS3, 7, 7, false},
};

const ModelMode& ModeOf(MachineType model)
{
    for (const ModelMode& entry : kModelModes) {
        if (entry.model == model) return entry;
    }
    return kModelModes[1];
}

// The file's page numbers of the 16K and 48K with the RAM page each holds.
using PageList = std::span<const std::pair<uint8_t, uint8_t>>;
constexpr std::pair<uint8_t, uint8_t> k16KPages[] = {{8, 5}};
constexpr std::pair<uint8_t, uint8_t> k48KPages[] = {{4, 2}, {5, 0}, {8, 5}};

// An image cut to or padded with zero bytes to one page.
std::vector<uint8_t> AsPage(const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> page(z80::kPageSize, 0);
    std::copy_n(image.begin(), std::min(image.size(), z80::kPageSize), page.begin());
    return page;
}

// The chip whose registers the file holds: the machine's own, else a Fuller Box's.
AY8912* ChipToSave(Speccy& speccy)
{
    if (AY8912* chip = speccy.GetAY()) return chip;
    auto* board = dynamic_cast<AYSoundBoard*>(speccy.GetPeripheral(PERIPHERAL_FULLER_BOX));
    return board != nullptr ? &board->Chip() : nullptr;
}

uint8_t HardwareFlags(Speccy& speccy, bool modified)
{
    uint8_t flags = kBaseFlags;
    if (speccy.GetPeripheral(PERIPHERAL_FULLER_BOX) != nullptr) {
        flags |= kSoundChipBit | kFullerBit;
    } else if (speccy.GetPeripheral(PERIPHERAL_DIDAKTIK_MELODIK) != nullptr) {
        flags |= kSoundChipBit;
    }
    if (speccy.GetPeripheral(PERIPHERAL_CURRAH_SPEECH) != nullptr) flags |= kSpeechBit;
    if (modified) flags |= kModifiedBit;
    return flags;
}

} // namespace

bool CompressZ80Page(std::span<const uint8_t> page, std::vector<uint8_t>& out)
{
    out.clear();
    out.reserve(page.size() + kLongestCode);
    size_t at = 0;
    while (at < page.size()) {
        // Once the output is as long as the page, the page is better stored as it is;
        // stopping here keeps the output within one code of the page's size.
        if (out.size() >= page.size()) return false;
        const uint8_t value = page[at];
        size_t run = 1;
        while (at + run < page.size() && run < kLongestRun && page[at + run] == value) ++run;
        if (run >= kShortestCodedRun || (run >= 2 && value == 0xED)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<uint8_t>(run), value});
        } else if (run >= 2) {
            out.insert(out.end(), run, value);
        } else {
            out.push_back(value);
            // A lone ED and the byte after it must not read as a code: that byte goes
            // out as it is and starts no run.
            if (value == 0xED && at + 1 < page.size()) out.push_back(page[at + run++]);
        }
        at += run;
    }
    return !out.empty() && out.size() < page.size();
}

SnapshotWriterZ80::SnapshotWriterZ80(SnapshotHostServices* host, FileType type, bool embedTapeImages)
    : SnapshotWriter(host, type, embedTapeImages)
{
}

LSError SnapshotWriterZ80::Write()
{
    auto* speccy = dynamic_cast<Speccy*>(GetMachine());
    if (speccy == nullptr) return LS_NOT_SUPPORTED;
    WriteHeader(*speccy);
    if (speccy->Has1FFDPaging()) AddChunk(1)[0] = speccy->GetLast1FFD();
    WriteMemoryPages(*speccy);
    return LS_OK;
}

void SnapshotWriterZ80::WriteHeader(Speccy& speccy)
{
    const zude80::Z80& cpu = *speccy.GetZ80();
    const ModelMode& model = ModeOf(speccy.GetMachineType());
    const Peripheral* interface1 = speccy.GetPeripheral(PERIPHERAL_INTERFACE1);
    uint8_t* header = AddChunk(kMinimumExtendedSize).data();

    header[0] = static_cast<uint8_t>(cpu.m_af >> 8);
    header[1] = static_cast<uint8_t>(cpu.m_af);
    WriteLE16(header + 2, cpu.m_bc);
    WriteLE16(header + 4, cpu.m_hl);
    // PC stays 0 here: that marks the file as version 2 or 3.
    WriteLE16(header + 8, cpu.m_sp);
    header[10] = cpu.m_i;
    header[11] = cpu.VisibleR();
    header[kFlagsOffset] = static_cast<uint8_t>((cpu.m_r7 != 0 ? 1 : 0) | (speccy.GetLastPortFE() & 7) << 1);
    WriteLE16(header + 13, cpu.m_de);
    WriteLE16(header + 15, cpu.m_bcAlt);
    WriteLE16(header + 17, cpu.m_deAlt);
    WriteLE16(header + 19, cpu.m_hlAlt);
    header[21] = static_cast<uint8_t>(cpu.m_afAlt >> 8);
    header[22] = static_cast<uint8_t>(cpu.m_afAlt);
    WriteLE16(header + 23, cpu.m_iy);
    WriteLE16(header + 25, cpu.m_ix);
    header[27] = cpu.m_iff1 != 0 ? 1 : 0;
    header[28] = cpu.m_iff2 != 0 ? 1 : 0;
    header[kModeOffset] = static_cast<uint8_t>((cpu.m_im & 3) | (speccy.IsIssue2() ? kIssue2Bit : 0) | kVideoSync1 |
                                               (speccy.GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK) ? kKempstonJoystick : 0));

    WriteLE16(header + kExtraLengthOffset, speccy.Has1FFDPaging() ? kPort1FFDLength : kVersion3Length);
    WriteLE16(header + kExtraPcOffset, cpu.m_pc);
    header[kHardwareOffset] = interface1 != nullptr ? model.modeWithInterface1 : model.mode;
    header[kPort7FFDOffset] = speccy.Has7FFDPaging() ? speccy.GetLast7FFD() : 0;
    header[kInterface1PagedOffset] = interface1 != nullptr && interface1->IsPagedIn() ? 0xFF : 0;
    header[kHardwareFlagsOffset] = HardwareFlags(speccy, model.modified);
    if (const AY8912* chip = ChipToSave(speccy)) {
        header[kAYSelectOffset] = chip->SelectedRegister();
        std::copy(chip->Registers().begin(), chip->Registers().end(), header + kAYRegistersOffset);
    }
    // The inverse of the reader's: quarters of the frame counted from the one before
    // the interrupt, and T-states down to the end of the quarter.
    const uint32_t quarter = speccy.GetTimings().tstatesPerFrame / 4;
    const uint32_t t = cpu.m_tstates;
    WriteLE16(header + kTStateLowOffset, static_cast<uint16_t>(quarter - t % quarter));
    header[kTStateHighOffset] = static_cast<uint8_t>((t / quarter + 3) % 4);
}

void SnapshotWriterZ80::WriteMemoryPages(Speccy& speccy)
{
    std::vector<uint8_t> work;
    const MachineType model = speccy.GetMachineType();
    const std::vector<RomImage>& roms = speccy.GetRoms();
    if (model == MACHINE_ZXSPECTRUM16 || model == MACHINE_ZXSPECTRUM48) {
        if (!roms.empty() && roms[0].custom) WritePage(kPage128Rom, AsPage(roms[0].bytes), work);
        const PageList pages = model == MACHINE_ZXSPECTRUM16 ? PageList(k16KPages) : PageList(k48KPages);
        for (const auto& [number, ramPage] : pages) WriteRAMPage(speccy, number, ramPage, work);
    } else {
        // The +2A and +3 never save their ROMs.
        const bool customRom = std::any_of(roms.begin(), roms.end(), [](const RomImage& rom) { return rom.custom; });
        if (!speccy.Has1FFDPaging() && customRom && roms.size() >= 2) {
            WritePage(kPage128Rom, AsPage(roms[1].bytes), work);
            WritePage(kPage48Rom, AsPage(roms[0].bytes), work);
        }
        for (uint8_t ramPage = 0; ramPage < 8; ++ramPage) {
            WriteRAMPage(speccy, static_cast<uint8_t>(kFirst128Page + ramPage), ramPage, work);
        }
    }
    if (const Peripheral* multiface = speccy.GetPeripheral(PERIPHERAL_MULTIFACE)) {
        WritePage(kPageMultifaceRom, AsPage(multiface->GetRom().bytes), work);
    }
}

void SnapshotWriterZ80::WriteRAMPage(Speccy& speccy, uint8_t number, uint8_t ramPage, std::vector<uint8_t>& work)
{
    if (const uint8_t* bytes = speccy.GetRAMPagePointer(ramPage)) WritePage(number, std::span(bytes, z80::kPageSize), work);
}

void SnapshotWriterZ80::WritePage(uint8_t number, std::span<const uint8_t> bytes, std::vector<uint8_t>& work)
{
    const bool compressed = GetSettings().CompressZ80Snapshot && CompressZ80Page(bytes, work);
    uint8_t* header = AddChunk(z80::kBlockHeaderSize).data();
    WriteLE16(header, compressed ? static_cast<uint16_t>(work.size()) : kStoredPage);
    header[2] = number;
    if (compressed) {
        AddChunk(work.data(), work.size());
    } else {
        AddChunk(bytes.data(), bytes.size());
    }
}
