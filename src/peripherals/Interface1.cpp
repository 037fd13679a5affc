/*
 * Answers the interface's data, control and serial ports and runs a chain of Microdrives through
 * them. Data bytes go to and from drives that have their motor on and a cartridge in; a falling
 * comms clock on the control port moves the motor states one drive along. Status reads, serial
 * reads and motor shifts also hand the current T-state to the ready drives' heads. Listeners hear
 * of a running drive at the next status read, but of the last motor stopping at the shift itself.
 */
#include "peripherals/Interface1.h"

#include <algorithm>
#include <utility>

#include "emulation/Machine.h"
#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/NameTables.h"
#include "foundation/Settings.h"

namespace {

constexpr uint8_t kControlCommsData = 0x01;
constexpr uint8_t kControlCommsClock = 0x02;
constexpr uint8_t kControlSerialEnable = 0x10;
constexpr int kMessageWarning = 1;
// The serial receiver takes a new byte on the fourth enabled read and has shifted it
// out by the twelfth.
constexpr int kSerialByteStart = 4;
constexpr int kSerialByteEnd = 12;


} // namespace

Interface1::Interface1(Machine* machine, int microdriveCount) : Peripheral(machine, PERIPHERAL_INTERFACE1)
{
    SetMicrodriveCount(microdriveCount);
}

bool Interface1::Initialise()
{
    m_machine->FetchRom(ROM_INTERFACE1, m_rom);
    // The cache hands out the catalogue length; the regions below read that much.
    m_rom.bytes.resize(kRomSize, 0xFF);
    // Taken after the resize, which may move the buffer; the regions keep this pointer.
    const uint8_t* rom = m_rom.bytes.data();
    // The ROM decodes only 13 address lines, so it shows twice over the bottom 16 KB.
    m_memoryMap = {
        MemoryMapEntry{0x0000, kRomSize, kRomSize, 0, rom, nullptr, ROM_INTERFACE1, kNoPageId},
        MemoryMapEntry{0x2000, kRomSize, kRomSize, 0, rom, nullptr, ROM_INTERFACE1, kNoPageId},
    };
    m_pagedIn = false;
    m_commsClock = false;
    m_commsData = false;
    m_initialised = true;
    return true;
}

void Interface1::SetCustomRom(const uint8_t* image, size_t length)
{
    // The regions point into the buffer, so it is overwritten in place, never resized.
    m_rom.bytes.resize(kRomSize, 0xFF);
    const size_t taken = std::min(length, kRomSize);
    std::copy_n(image, taken, m_rom.bytes.begin());
    // An image longer than kRomSize is cut, and a shorter one is padded, so no byte of the former
    // ROM remains.
    std::fill(m_rom.bytes.begin() + static_cast<std::ptrdiff_t>(taken), m_rom.bytes.end(), uint8_t{0xFF});
    m_rom.custom = true;
}

void Interface1::Reset()
{
    // Paging and the comms lines start afresh; motors, cartridges and the serial counters are not
    // touched here.
    m_pagedIn = false;
    m_commsClock = false;
    m_commsData = false;
}

bool Interface1::SetMicrodriveCount(int count)
{
    if (count < 0) return false;
    m_runningDrive = 0;
    if (count > kMaxMicrodrives) return false;
    // The old drives go first, each ejecting (and saving) its cartridge.
    m_drives.clear();
    // Units count from 1 and sit at index unit - 1; a count of 0 leaves the interface without
    // drives.
    for (int unit = 1; unit <= count; ++unit) {
        m_drives.push_back(std::make_unique<Microdrive>(m_machine->GetHost(), unit));
    }
    return true;
}

Microdrive* Interface1::GetMicrodrive(int unit) const
{
    if (unit < 1 || unit > GetMicrodriveCount()) return nullptr;
    return m_drives[static_cast<size_t>(unit - 1)].get();
}

LSError Interface1::InsertCartridge(std::shared_ptr<DataSource> source, CartridgeOrigin origin)
{
    if (source == nullptr) return LS_BAD_PARAM;
    if (m_drives.empty()) return LS_HARDWARE_NOT_PRESENT;
    // A running motor in any drive refuses the insertion, not just one in the first drive, which
    // is the one that takes the cartridge.
    for (const auto& drive : m_drives) {
        if (drive->IsMotorOn()) return LS_DEVICE_BUSY;
    }
    // The search begins at the second drive, so a file already in the first is not refused here
    // when it is inserted there again.
    for (size_t k = 1; k < m_drives.size(); ++k) {
        const Microdrive& drive = *m_drives[k];
        if (drive.HasCartridge() && utils::EqualIgnoringAsciiCase(drive.GetCartridge().fullName, source->fullName)) {
            return LS_IN_USE;
        }
    }
    return m_drives.front()->InsertCartridge(std::move(source), false, origin);
}

Interface1::Port Interface1::Decode(uint16_t address)
{
    // Only address bits 3 and 4 count: 0xE7 gives data, 0xEF control, 0xF7 serial, and 0xFF, with
    // both set, is not claimed.
    switch (address & 0x18) {
    case 0x00: return Port::Data;
    case 0x08: return Port::Control;
    case 0x10: return Port::Serial;
    default: return Port::None;
    }
}

bool Interface1::ReadPort(uint16_t address, uint8_t* value)
{
    switch (Decode(address)) {
    case Port::Data: *value = ReadData(); return true;
    case Port::Control: *value = ReadStatus(); return true;
    case Port::Serial: *value = ReadSerial(); return true;
    case Port::None: break;
    }
    return false;
}

bool Interface1::WritePort(uint16_t address, uint8_t value)
{
    switch (Decode(address)) {
    case Port::Data:
        // A written byte goes to every ready drive, whereas a read takes its byte from the first
        // one alone.
        ForEachReadyDrive([value](Microdrive& drive) { drive.WriteByte(value); });
        return true;
    case Port::Control: WriteControl(value); return true;
    case Port::Serial: return true; // nothing listens on the serial line
    case Port::None: break;
    }
    return false;
}

void Interface1::Dump(std::vector<std::string>& lines)
{
    lines.emplace_back("  Microdrives Present:");
    for (const auto& drive : m_drives) {
        lines.push_back("    Microdrive #" + std::to_string(drive->GetUnit()) + " - Has Power: " +
                        utils::TrueFalse(drive->IsMotorOn()) + ", Has Cart: " + utils::TrueFalse(drive->HasCartridge()));
    }
}

uint64_t Interface1::Now() const { return m_machine->GetAbsoluteTstate(); }

template <typename Action> void Interface1::ForEachReadyDrive(Action action)
{
    for (const auto& drive : m_drives) {
        if (drive->IsMotorOn() && drive->HasCartridge()) action(*drive);
    }
}

uint8_t Interface1::ReadStatus()
{
    uint8_t status = 0xFF;
    // The ready drives all work on the same byte, so their answers combine; with none ready it
    // stays 0xFF. The poll comes before the heads are updated, so it sees them as the previous
    // update left them.
    ForEachReadyDrive([&status](Microdrive& drive) { drive.PollStatus(status); });
    const uint64_t now = Now();
    ForEachReadyDrive([now](Microdrive& drive) { drive.UpdateHead(now); });
    AnnounceRunningDrive();
    return status;
}

uint8_t Interface1::ReadData()
{
    for (const auto& drive : m_drives) {
        if (drive->IsMotorOn() && drive->HasCartridge()) return drive->ReadByte();
    }
    if (!m_dataPortWarningGiven) {
        // Neither Reset nor Initialise clears this flag, so a program that keeps reading the port
        // queues the message once.
        m_dataPortWarningGiven = true;
        if (MachineHostServices* host = m_machine->GetHost()) {
            host->QueueMessage("Interface 1's Port $E7 has been read without any Microdrive units being ready and\n"
                               "containing formatted cartridges. This would have frozen a real ZX Spectrum.",
                               kMessageWarning);
        }
    }
    return 0xFF;
}

uint8_t Interface1::ReadSerial()
{
    if (m_serialEnable) {
        ++m_serialBitCount;
        if (m_serialBitCount == kSerialByteStart) {
            // No serial input is ever connected, so no byte arrives.
            m_serialByteFlag = false;
        }
        // Enabled reads 1 to 3 only count. Reads 4 to 12 each put the lowest bit of the shift
        // register on the line, and the twelfth sets the count back to 0, so the next read is the
        // first of a new round.
        if (m_serialBitCount >= kSerialByteStart) {
            m_serialBit = (m_serialShift & 0x01) != 0;
            m_serialShift >>= 1;
        }
        if (m_serialBitCount >= kSerialByteEnd) {
            m_serialBitCount = 0;
            m_serialByteFlag = false;
        }
    } else {
        m_serialBitCount = 0;
        m_serialShift = 0;
    }
    const uint64_t now = Now();
    ForEachReadyDrive([now](Microdrive& drive) { drive.UpdateHead(now); });

    // Bit 0 carries the serial bit and bit 7 the byte flag; with both false the port reads 0x7E.
    uint8_t value = 0xFF;
    if (!m_serialBit) value &= 0xFE;
    if (!m_serialByteFlag) value &= 0x7F;
    return value;
}

void Interface1::WriteControl(uint8_t value)
{
    const bool data = (value & kControlCommsData) != 0;
    const bool clock = (value & kControlCommsClock) != 0;
    // Edges are found against the previous write, so the stored lines may be updated only after
    // both tests. With the clock high before, a write of 0x00 is a falling edge and, data being
    // low, starts the first motor.
    if (data && !m_commsData) m_serialBitCount = 0;
    if (!clock && m_commsClock) ShiftMotors(value);
    m_commsData = data;
    m_commsClock = clock;
    m_serialEnable = (value & kControlSerialEnable) != 0;
}

void Interface1::ShiftMotors(uint8_t value)
{
    m_runningDrive = 0;
    // From the end of the chain down, so each drive takes its neighbour's state from
    // before this write.
    for (int unit = GetMicrodriveCount(); unit >= 2; --unit) {
        Microdrive& drive = *m_drives[static_cast<size_t>(unit - 1)];
        drive.SetMotor(m_drives[static_cast<size_t>(unit - 2)]->IsMotorOn());
        // The loop runs downwards and the first drive is looked at last, so when several motors
        // are on, the lowest unit is kept. If only drive 1 runs and data is high, drive 2 takes
        // over its state, drive 1 stops and the result is 2.
        if (drive.IsMotorOn()) m_runningDrive = unit;
    }
    if (!m_drives.empty()) {
        // Comms data is active low.
        m_drives.front()->SetMotor((value & kControlCommsData) == 0);
        if (m_drives.front()->IsMotorOn()) m_runningDrive = 1;
    }
    const uint64_t now = Now();
    ForEachReadyDrive([now](Microdrive& drive) { drive.UpdateHead(now); });

    // Only the stop is told here. A drive that starts waits for ReadStatus, so units the motor
    // state merely passes through are not announced unless the status is read in between.
    if (m_runningDrive == 0 && m_announcedDrive != 0) {
        m_announcedDrive = 0;
        m_machine->NotifyListeners(kEventInterface1State, 0);
    }
    if (GetSettings().ZXInterface1LogLevel >= 2) {
        std::vector<std::string> lines;
        Dump(lines);
        for (const std::string& line : lines) GetLogger()->Write(0, "[IF1 ] " + line);
    }
}

void Interface1::AnnounceRunningDrive()
{
    // Repeated status reads notify once per change, as the last announced unit is remembered.
    if (m_runningDrive == m_announcedDrive) return;
    m_announcedDrive = m_runningDrive;
    m_machine->NotifyListeners(kEventInterface1State, m_runningDrive);
}
