/*
 * Pages memory and answers ports as the +2A and +3 do. A paging write stores its byte first and
 * then rebuilds the map from both stored port bytes, since each port holds part of the selection;
 * all-RAM layouts are built here and normal ones by the 128's code. The floppy controller exists
 * only on a powered-on +3, so the port, motor and frame paths test for it. PowerOn has to create
 * the ROM slots before its closing Reset, because no map is built without them.
 */
#include "emulation/SpeccyPlus3.h"

#include <cstdio>

#include "emulation/MachineHostServices.h"
#include "foundation/HexText.h"
#include "foundation/Settings.h"

namespace {
constexpr uint16_t kPlus3BankSize = 0x4000;
constexpr size_t kRomSlots = 4;
// Indexed by ROM slot: bit 4 of 0x7FFD counts 1 and bit 2 of 0x1FFD counts 2, so both set select
// the last entry.
constexpr std::array<RomId, kRomSlots> kRomIds = {ROM_ZXSPECTRUMPLUS3_0, ROM_ZXSPECTRUMPLUS3_1,
                                                  ROM_ZXSPECTRUMPLUS3_2, ROM_ZXSPECTRUMPLUS3_3};

// The RAM pages at 0x0000, 0x4000, 0x8000 and 0xC000 of the four all-RAM modes.
constexpr std::array<std::array<uint8_t, 4>, 4> kSpecialModes = {{
    {0, 1, 2, 3},
    {4, 5, 6, 7},
    {4, 5, 6, 3},
    {4, 7, 6, 3},
}};

// The +3 wires drive units 0 and 1 (the controller's unit mask).
constexpr int kPlus3DriveCode = 1;
constexpr uint8_t kDriveA = 0;
constexpr uint8_t kDriveB = 1;

// The floating bus address outside the fetch window: the last attribute byte below
// the screen, else an attribute byte of the line's character row.
constexpr uint16_t kLastAttributeAddress = 0x5AFF;
constexpr uint16_t kAttributeStart = 0x5800;

} // namespace

SpeccyPlus3::SpeccyPlus3(MachineType type, MachineHostServices* host, const MachineConfig& config)
    : Speccy128(type, host, config)
{
    m_last1FFD = 0xFF;
    m_lastFdcData = 0xFF;
    // Cycles that move no memory data do not wait on this gate array.
    m_cpu.m_bus.contendInternalCycles = false;
    m_ramTop = 0xFFFF;
}

// The controller goes before the rest of the machine it calls back into.
SpeccyPlus3::~SpeccyPlus3() { m_floppy.reset(); }

LSError SpeccyPlus3::PowerOn()
{
    // Any other model is refused before the machine's state is touched.
    if (m_machineType != MACHINE_ZXSPECTRUMPLUS2A && m_machineType != MACHINE_ZXSPECTRUMPLUS3) return LS_BAD_PARAM;
    SetupTimings();
    ResetFrameState();
    m_ay->SetTStatesPerFrame(m_timings.tstatesPerFrame);

    m_roms.assign(kRomSlots, RomImage{});
    for (size_t slot = 0; slot < kRomSlots; ++slot) FetchRom(kRomIds[slot], m_roms[slot]);

    if (m_machineType == MACHINE_ZXSPECTRUMPLUS3) {
        // A controller left from an earlier power-on goes before its successor is linked to this
        // machine.
        m_floppy.reset();
        m_floppy = std::make_unique<FloppyController>(*this, kPlus3DriveCode);
        m_floppy->ConnectUnit(kDriveA);
        if (m_config.EnablePlus3DriveB) {
            m_floppy->ConnectUnit(kDriveB);
        } else {
            m_floppy->DisconnectUnit(kDriveB);
        }
    }
    Reset();
    return LS_OK;
}

void SpeccyPlus3::Reset()
{
    // The disk motor keeps running through a reset: only the paging is cleared.
    m_last1FFD = 0;
    // The port byte is cleared directly, not through Write1FFD, which would switch a running motor
    // off. It is zero before the base reset as well, so nothing in there sees an all-RAM mode.
    Speccy128::Reset();
    m_last1FFD = 0;
    BuildMemoryMap();
}

// ---- Memory ------------------------------------------------------------------------

std::array<uint8_t, 4> SpeccyPlus3::GetSpecialModePages() const
{
    // Bits 1 and 2 choose the layout: 0x05 gives index 2, pages 4, 5, 6 and 3. Bit 2 is the high
    // ROM bit when special paging is off.
    return kSpecialModes[(m_last1FFD >> 1) & 3];
}

void SpeccyPlus3::BuildMemoryMap()
{
    if (m_roms.size() < kRomSlots) return; // not powered on yet
    if (IsSpecialPaging()) {
        BuildSpecialMemoryMap();
        return;
    }
    // Taken afresh from 0x7FFD, because an all-RAM mode leaves its own top page in this field.
    m_pageC000 = m_last7FFD & kPageMask;
    Speccy128::BuildMemoryMap();
}

void SpeccyPlus3::BuildSpecialMemoryMap()
{
    const std::array<uint8_t, 4> pages = GetSpecialModePages();
    m_pageC000 = pages[3];
    m_memoryMap.clear();
    for (uint16_t bank = 0; bank < 4; ++bank) {
        uint8_t* bytes = GetRAMPageData(pages[bank]);
        // Reads and writes share one pointer, so even the bank at 0x0000 is writable.
        m_memoryMap.push_back(
            {static_cast<uint16_t>(bank * kPlus3BankSize), kPlus3BankSize, kPlus3BankSize, kPlus3BankSize, bytes, bytes, kNoPageId, pages[bank]});
        m_bankPages[bank] = pages[bank];
        const bool contended = IsContendedRAMPage(pages[bank]);
        // Contention is kept per 8 KB, two flags to a bank. With 0x1FFD at 0x03 all four banks
        // wait (pages 4 to 7); with 0x01 none does.
        m_contendedBanks[bank * 2] = m_contendedBanks[bank * 2 + 1] = contended;
    }
    ApplyMemoryMaps();
}

bool SpeccyPlus3::ReadPagedHook(PagedAddress& address, uint8_t& value)
{
    // In an all-RAM mode the 128's paged access is not consulted and the address is reported as
    // not served.
    if (IsSpecialPaging()) return false;
    // Paged reads know the two ROMs the 128 had; the +3's extra two are not served.
    if (address.romId != kNoPageId && (address.romId == kRomIds[2] || address.romId == kRomIds[3])) return false;
    return Speccy128::ReadPagedHook(address, value);
}

bool SpeccyPlus3::WritePagedHook(PagedAddress& address, uint8_t value)
{
    if (IsSpecialPaging()) return false;
    return Speccy128::WritePagedHook(address, value);
}

// ---- Ports and paging ----------------------------------------------------------------

void SpeccyPlus3::Write7FFD(uint8_t value)
{
    // The lock is tested by WritePort, not here, so a direct call pages even a locked machine.
    m_last7FFD = value;
    BuildMemoryMap();
    const uint8_t screenBit = (value & kScreenBit) != 0 ? 1 : 0;
    // Page 5 or 7. It is set before the switch below, which runs only when the choice differs from
    // the one in force.
    m_displayedPage = static_cast<uint8_t>(5 + 2 * screenBit);
    if (screenBit != m_screenBit) SwitchScreenPage(screenBit);
}

void SpeccyPlus3::Write1FFD(uint8_t value)
{
    const uint8_t old = m_last1FFD;
    m_last1FFD = value;
    BuildMemoryMap();
    // Only a change of the motor bit goes on: 0x04 to 0x0C starts the motor, while 0x0C to 0x08
    // changes the paging alone.
    if (m_floppy == nullptr || ((old ^ value) & kMotorBit) == 0) return;
    const bool motorOn = (value & kMotorBit) != 0;
    m_floppy->SetMotor(motorOn);
    NotifyListeners(kEventFloppyMotor, motorOn ? 1 : 0);
}

void SpeccyPlus3::WritePort(uint16_t port, uint8_t value)
{
    // The base class gets every write, even on a locked machine.
    Speccy::WritePort(port, value);
    // The lock freezes both paging ports and keeps writes from the controller.
    if (IsLocked()) return;
    // Ports are decoded by a few address lines, so many addresses reach each one: 0x5FFD masked
    // with 0xC002 is 0x4000 and pages just like 0x7FFD.
    if ((port & 0xF002) == 0x1000) {
        Write1FFD(value);
    } else if ((port & 0xC002) == 0x4000) {
        Write7FFD(value);
    } else if ((port & 0xF002) == 0x3000 && m_floppy != nullptr) {
        m_lastFdcData = value;
        m_floppy->WriteData(value);
    }
}

uint8_t SpeccyPlus3::GetLastPortWrite(uint16_t port)
{
    // Matches the exact port number, unlike the masks used for writing.
    if (port == kSecondPagingPort) return m_last1FFD;
    if (port == kFdcDataPort) return m_lastFdcData;
    return Speccy128::GetLastPortWrite(port);
}

uint8_t SpeccyPlus3::ReadPort(uint16_t port)
{
    // Leaves before the controller is touched, since reading its data register would take a byte
    // from a transfer.
    if (RecordingAnswersPorts()) return Speccy::ReadPort(port);
    if (m_floppy != nullptr) {
        if ((port & 0xF002) == 0x2000) return m_floppy->ReadMainStatus();
        if ((port & 0xF002) == 0x3000) return m_floppy->ReadData();
    }
    // The gate array decodes the AY's register read on 0xBFFD as well as 0xFFFD.
    if ((port & 0x8002) == 0x8000) return m_ay != nullptr ? m_ay->ReadData() : uint8_t{0xFF};
    return Speccy::ReadPort(port);
}

uint8_t SpeccyPlus3::ReadFloatingBus(uint16_t port)
{
    // Only ports with A12 to A15 and A1 clear, such as 0x0FFD, show the bus, and a locked machine
    // always reads 0xFF.
    if ((port & 0xF002) != 0 || IsLocked()) return 0xFF;
    // Signed, so that a time before the first fetch comes out negative instead of wrapping.
    const auto d = static_cast<int64_t>(m_cpu.m_tstates) - static_cast<int64_t>(m_timings.firstFloatingBusTstate);
    uint8_t& lastContended = m_cpu.m_bus.contendedByte;
    if (d < 0) return lastContended | 1;

    const auto line = static_cast<uint32_t>(d / m_timings.tstatesPerLine);
    const auto position = static_cast<uint32_t>(d % m_timings.tstatesPerLine);
    uint16_t address = 0;
    if (line >= 192) {
        address = kLastAttributeAddress;
    } else if (position > 127) {
        address = static_cast<uint16_t>(kAttributeStart + (line / 8) * 32 + 31);
    } else if ((position & 4) != 0) {
        // The second half of each eight T-states repeats the last attribute: positions 12 to 15
        // give column 3, just as position 11 did.
        address = static_cast<uint16_t>(kAttributeStart + (line / 8) * 32 + (position / 8) * 2 + 1);
    } else {
        // Pixel, attribute, pixel, attribute for two columns in each eight T-states.
        const uint32_t column = (position / 8) * 2 + ((position & 2) != 0 ? 1 : 0);
        // Position 10 gives the pixel byte of column 3 and position 11 its attribute.
        address = (position & 1) != 0 ? static_cast<uint16_t>(kAttributeStart + (line / 8) * 32 + column)
                                      : static_cast<uint16_t>(0x4000 + ScreenLineOffset(line) + column);
    }
    // The byte is remembered unaltered for reads before the next fetch window; bit 0 is forced to
    // 1 only in the value returned.
    lastContended = ReadByte(address);
    return lastContended | 1;
}

// ---- Disks and frame time ------------------------------------------------------------

void SpeccyPlus3::EjectDisks()
{
    if (m_floppy == nullptr) return;
    for (uint8_t unit : {kDriveA, kDriveB}) {
        // Listeners hear only of units whose ClearDisk returned true.
        if (m_floppy->ClearDisk(unit)) NotifyListeners(kEventDiskChanged, unit);
    }
}

void SpeccyPlus3::OnFrameEnd()
{
    if (m_floppy != nullptr) {
        // Read again each frame, so a changed setting takes effect without a restart.
        m_floppy->SetLogLevel(static_cast<uint32_t>(GetSettings().FloppyLogLevel));
        // Ready states are left alone while the controller is in any phase but idle.
        if (m_floppy->GetPhase() == FdcPhase::Idle) m_floppy->UpdateReadyStates();
        // Brings the controller up to the present even if the program never touched its ports.
        m_floppy->Update(GetAbsoluteTstate());
    }
    Speccy128::OnFrameEnd();
}

// ---- State dump ------------------------------------------------------------------------

void SpeccyPlus3::AppendStateDump(std::vector<std::string>& lines)
{
    Speccy128::AppendStateDump(lines);
    lines.push_back("Spectrum +3 State:");
    lines.push_back("  Last port $1FFD value: " + utils::DollarHex2(m_last1FFD));
    if (!IsSpecialPaging()) {
        lines.push_back("  Paging mode: Normal");
        lines.push_back("  ROM Paged In: " + std::to_string(GetActiveRomSlot()));
        return;
    }
    lines.push_back("  Paging mode: Special");
    const std::array<uint8_t, 4> pages = GetSpecialModePages();
    for (uint32_t bank = 0; bank < 4; ++bank) {
        char address[8];
        // Padded to four places; the largest value, c000, fits the buffer with room for the
        // terminator.
        std::snprintf(address, sizeof(address), "%4x", bank * kPlus3BankSize);
        lines.push_back(std::string("  RAM Page at ") + address + ": " + utils::DollarHex2(pages[bank]));
    }
}
