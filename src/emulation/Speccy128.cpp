/*
 * Turns writes to the paging port into a new memory map, and keeps the captured picture in step
 * when a program writes to or swaps the screen while the beam draws it. Write7FFD is the hub: it
 * latches the value from which ROM, screen page and lock are derived, rebuilds the map, and passes
 * a changed screen bit to SwitchScreenPage. CaptureScreen copies the whole displayed page into
 * m_display; OnScreenWrite and OnScreenPageChange then correct parts of it by beam position.
 * PowerOn must fill m_roms before Reset, because the map points into them.
 */
#include "emulation/Speccy128.h"

#include <algorithm>

#include "foundation/HexText.h"

namespace {
// The built-in AY runs from half the CPU clock (1.7734 MHz).
constexpr uint32_t kAyClockHz = 1773280;
constexpr uint32_t kAyStep = 0x280000;

constexpr uint32_t kBankSize = 0x4000;

} // namespace

Speccy128::Speccy128(MachineType type, MachineHostServices* host, const MachineConfig& config)
    : Speccy(type, host, config)
{
    m_pageC000 = 0;
    m_ram.assign(kRamSize, 0);
    // The frame length comes from the model's traits here; PowerOn passes it again from m_timings
    // once SetupTimings has run.
    m_ay = std::make_unique<AY8912>(GetTraits().timings.tstatesPerFrame, kAyClockHz, kAyStep);
    m_ay->Reset();
    AddAudioDevice(*m_ay);
    FillRamFromSeed();
}

Speccy128::~Speccy128() = default;

LSError Speccy128::PowerOn()
{
    RomId first = ROM_NONE;
    RomId second = ROM_NONE;
    if (m_machineType == MACHINE_ZXSPECTRUM128) {
        first = ROM_ZXSPECTRUM128_0;
        second = ROM_ZXSPECTRUM128_1;
    } else if (m_machineType == MACHINE_ZXSPECTRUMPLUS2) {
        first = ROM_ZXSPECTRUMPLUS2_0;
        second = ROM_ZXSPECTRUMPLUS2_1;
    } else {
        return LS_BAD_PARAM;
    }
    // The order must match GetActiveROM, which picks index 1 when the ROM bit is set. Replacing
    // the images can leave the old map pointing at freed bytes until Reset rebuilds it through
    // Write7FFD.
    m_roms.assign(2, RomImage{});
    FetchRom(first, m_roms[0]);
    FetchRom(second, m_roms[1]);

    m_ramTop = 0xFFFF;
    SetupTimings();
    ResetFrameState();
    m_ay->SetTStatesPerFrame(m_timings.tstatesPerFrame);
    Reset();
    return LS_OK;
}

void Speccy128::Reset()
{
    ClearSwitchRecord();
    // Cleared before the write below: with the lock bit still latched, Write7FFD would return at
    // once and a reset could not unlock paging.
    m_last7FFD = 0;
    Write7FFD(0);
    Speccy::Reset();
}

void Speccy128::ClearSwitchRecord()
{
    m_switchPending = false;
    m_switchColumn = 0;
    m_switchLine = -100;
}

// ---- Memory ------------------------------------------------------------------------

const RomImage& Speccy128::GetActiveROM()
{
    return m_roms[(m_last7FFD & kRomBit) != 0 ? 1 : 0];
}

// Rebuilds the whole map from m_last7FFD and m_pageC000, so both must be current. The entries hold
// raw pointers into m_roms and m_ram.
void Speccy128::BuildMemoryMap()
{
    const RomImage& rom = GetActiveROM();
    m_memoryMap.clear();
    m_memoryMap.push_back({0x0000, 0x4000, static_cast<uint16_t>(std::min<size_t>(rom.bytes.size(), 0x4000)), 0,
                           rom.bytes.data(), nullptr, rom.romId, kNoPageId});
    m_bankPages = {kNoPageId, 5, 2, m_pageC000};
    for (uint16_t bank = 1; bank < 4; ++bank) {
        uint8_t* bytes = GetRAMPageData(m_bankPages[bank]);
        m_memoryMap.push_back({static_cast<uint16_t>(bank * kBankSize), 0x4000, 0x4000, 0x4000, bytes, bytes,
                               kNoPageId, m_bankPages[bank]});
    }
    // Contention is kept per 8 KB, two entries to a bank: page 7 at 0xC000 is odd, so entries 6
    // and 7 are set, while page 2 leaves 4 and 5 clear. The ROM's two stay false.
    m_contendedBanks[0] = m_contendedBanks[1] = false;
    for (uint32_t bank = 1; bank < 4; ++bank) {
        const bool contended = IsContendedRAMPage(m_bankPages[bank]);
        m_contendedBanks[bank * 2] = m_contendedBanks[bank * 2 + 1] = contended;
    }
    ApplyMemoryMaps();
}

// Appends to ids without clearing it first.
void Speccy128::GetRAMPageIds(std::vector<uint8_t>& ids)
{
    for (uint8_t page = 0; page < kPageCount128; ++page) ids.push_back(page);
}

void Speccy128::GetMemoryLayout(MemoryLayout& layout)
{
    layout = MemoryLayout{0, 0xFFFF, 0xC000, 0x4000, m_pageC000, kPageCount128};
}

// GetRAMPageData does no range check, so page 8 and above must be turned into null here.
uint8_t* Speccy128::GetRAMPagePointer(uint8_t page)
{
    return HasRAMPage(page) ? GetRAMPageData(page) : nullptr;
}

uint8_t* Speccy128::GetScreenMemory()
{
    return GetRAMPageData((m_last7FFD & kScreenBit) != 0 ? 7 : 5);
}

// Reads from the page or ROM named in the address, whether or not it is paged in: page 3 with
// 0xC010 gives byte 0x10 of page 3. On success the other id is reset to kNoPageId, so the address
// names only the memory that answered.
bool Speccy128::ReadPagedHook(PagedAddress& address, uint8_t& value)
{
    if (address.ramPage != kNoPageId && address.address >= 0xC000) {
        if (!HasRAMPage(address.ramPage)) return false;
        value = GetRAMPageData(address.ramPage)[address.address - 0xC000];
        address.romId = kNoPageId;
        return true;
    }
    if (address.romId != kNoPageId && address.address < 0x4000) {
        for (const RomImage& rom : m_roms) {
            if (rom.romId != address.romId || address.address >= rom.bytes.size()) continue;
            value = rom.bytes[address.address];
            address.ramPage = kNoPageId;
            return true;
        }
    }
    return false;
}

bool Speccy128::WritePagedHook(PagedAddress& address, uint8_t value)
{
    if (address.address < 0xC000 || !HasRAMPage(address.ramPage)) return false;
    GetRAMPageData(address.ramPage)[address.address - 0xC000] = value;
    return true;
}

bool Speccy128::Runs48Basic()
{
    // The lock counts as 48 BASIC whichever ROM was selected, since no later port write can change
    // the paging until Reset.
    if ((m_last7FFD & kLockBit) != 0) return true;
    // 128 BASIC calls into the 48 BASIC ROM all the time and waits for its keys with it
    // paged in, so the ROM alone does not tell: 128 BASIC also sets bit 4 of FLAGS, which
    // the 48 BASIC ROM's start (as after USR 0) clears.
    constexpr uint16_t kFlags = 0x5C3B;
    constexpr uint8_t k128BasicFlag = 0x10;
    return Is48BasicRomPaged() && (ReadByte(kFlags) & k128BasicFlag) == 0;
}

int Speccy128::GetModelId()
{
    // A locked 128 is a 48K as far as the state formats care.
    return (m_last7FFD & kLockBit) != 0 ? MACHINE_ZXSPECTRUM48 : m_machineType;
}

void Speccy128::AppendStateDump(std::vector<std::string>& lines)
{
    Speccy::AppendStateDump(lines);
    lines.push_back("Spectrum 128 State:");
    lines.push_back("  RAM page at $C000: " + utils::DollarHex2(m_pageC000));
    lines.push_back("  Display RAM page: " + std::to_string((m_last7FFD & kScreenBit) != 0 ? 7 : 5));
    // Bit 4 set pages in the 48 BASIC ROM, clear the 128 editor ROM.
    lines.push_back(std::string("  ROM paged in: ") + ((m_last7FFD & kRomBit) != 0 ? "48k" : "128k"));
    lines.push_back("  Last port $7FFD value: " + utils::DollarHex2(m_last7FFD));
    lines.push_back(std::string("  Port $7FFD disabled: ") + ((m_last7FFD & kLockBit) != 0 ? "true" : "false"));
    lines.push_back("AY-3-8912 State:");
    m_ay->Dump(lines);
}

// ---- Ports and paging ----------------------------------------------------------------

void Speccy128::WritePort(uint16_t port, uint8_t value)
{
    Speccy::WritePort(port, value);
    if ((port & 0x8002) == 0) Write7FFD(value);
}

uint8_t Speccy128::ReadPort(uint16_t port)
{
    const uint8_t value = Speccy::ReadPort(port);
    // The paging port is write-only but decoded on reads too: an IN latches whatever
    // the bus held.
    if ((port & 0x8002) == 0) WritePort(0x7FFD, value);
    return value;
}

void Speccy128::Write7FFD(uint8_t value)
{
    // A value that sets the lock bit still takes full effect itself; it is the writes after it
    // that are dropped.
    if ((m_last7FFD & kLockBit) != 0) return;
    // Latch and page are stored before the map is built, which reads both. For example, 0x1F puts
    // page 7 at 0xC000, selects ROM 1 and displays page 7.
    m_last7FFD = value;
    m_pageC000 = value & kPageMask;
    BuildMemoryMap();
    const uint8_t screenBit = (value & kScreenBit) != 0 ? 1 : 0;
    m_displayedPage = static_cast<uint8_t>(5 + 2 * screenBit);
    if (screenBit != m_screenBit) SwitchScreenPage(screenBit);
}

// ---- Display ----------------------------------------------------------------------

void Speccy128::CaptureScreen()
{
    CopyScreen(m_display, GetScreenMemory());
    m_displayChanged = true;
    // A switch still pending keeps its page but loses its position, so the next page change copies
    // from the top left corner.
    m_switchLine = -100;
}

void Speccy128::OnScreenWrite(uint16_t address, uint8_t value)
{
    // Compares pages, not addresses: with page 5 also paged in at 0xC000, a write through either
    // bank reaches the picture.
    if (m_bankPages[address >> 14] != m_displayedPage) return;
    const BeamPosition beam = BeamAt(m_cpu.m_tstates);
    const int32_t column = address & 31;
    const int32_t offset = address & 0x3FFF;
    if (offset < kScreenAttributeOffset) {
        // The byte in the column being fetched is already on its way to the screen.
        const int32_t y = ((offset >> 8) & 7) | (((offset >> 5) & 7) << 3) | ((offset >> 11) << 6);
        if (beam.line < y || (beam.line == y && column > beam.column)) m_display.Line(y)[column] = value;
        return;
    }
    const int32_t firstLine = ((offset - kScreenAttributeOffset) / 32) * 8;
    if (beam.line > firstLine + 8) return;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t y = firstLine + i;
        if (beam.line < y || (beam.line == y && column >= beam.column)) {
            m_display.Line(y)[SpeccyDisplayFrame::kAttributeOffset + column] = value;
        }
    }
}

void Speccy128::SwitchScreenPage(uint8_t screenBit)
{
    m_screenBit = screenBit;
    m_displayedPage = static_cast<uint8_t>(5 + 2 * screenBit);
    const BeamPosition beam = BeamAt(m_cpu.m_tstates);
    OnScreenPageChange(beam.column, beam.line);
    if (beam.line <= 191) {
        m_switchScreenBit = screenBit;
        m_switchLine = beam.line;
        m_switchColumn = beam.column;
        m_switchPending = true;
    }
}

void Speccy128::OnScreenPageChange(int32_t column, int32_t line)
{
    if (!m_switchPending) return;
    m_switchPending = false;
    if (line < 0) return;

    int32_t firstLine = m_switchLine;
    int32_t firstColumn = std::min(m_switchColumn, 31);
    // The switch came in the top border, or CaptureScreen has reset its line to -100.
    if (firstLine < 0) {
        firstLine = 0;
        firstColumn = 0;
    }
    const uint8_t* source = GetRAMPageData(m_switchScreenBit != 0 ? 7 : 5);
    const bool endsOnScreen = line < 192;
    const int32_t lastLine = endsOnScreen ? line : 191;
    for (int32_t y = firstLine; y <= lastLine; ++y) {
        const int32_t from = y == firstLine ? firstColumn : 0;
        const int32_t to = (y == lastLine && endsOnScreen) ? std::min(column, 32) : 32;
        CopyScreenLine(m_display, source, static_cast<uint32_t>(y), static_cast<uint32_t>(from),
                       static_cast<uint32_t>(to));
    }
}
