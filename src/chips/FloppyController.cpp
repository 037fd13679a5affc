/*
 * Runs the command cycle of the controller and moves the drive heads. Bytes written to the data
 * register are collected until the count from the command table is reached; then the command is
 * dispatched, and it either leaves status bytes for the CPU to read or goes straight back to
 * standby. A seek outlives its command: starting it only records a target, Update makes the steps
 * later, and the outcome waits in the unit until SENSE INTERRUPT STATUS fetches it. The phase, the
 * output buffer and the expected byte counts together decide what a port access means.
 */
#include "chips/FloppyController.h"

#include <algorithm>

#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

namespace {

// Main status register bits.
constexpr uint8_t kRqm = 0x80;
constexpr uint8_t kDio = 0x40;
constexpr uint8_t kExm = 0x20;
constexpr uint8_t kBusy = 0x10;

// ST3 bits.
constexpr uint8_t kSt3WriteProtected = 0x40;
constexpr uint8_t kSt3Ready = 0x20;
constexpr uint8_t kSt3Track0 = 0x10;
constexpr uint8_t kSt3TwoSided = 0x08;

// A recalibration gives up after this many steps without reaching cylinder 0.
constexpr int32_t kMaxRecalibrateSteps = 77;

// Before the first SPECIFY the head steps at the rate the +3 firmware programs.
constexpr uint32_t kInitialStepMs = 6;

struct CommandInfo {
    uint8_t code;
    const char* name;
    uint32_t bytes; // including the command byte
};

// The byte counts decide when ExecuteCommand runs. Handlers index the command bytes without a
// bounds check, so a count must cover the highest index its handler reads: Seek uses bytes 1 and 2
// and needs 3.
constexpr CommandInfo kCommands[] = {
    {FloppyController::kReadTrack, "Read A Track", 9},
    {FloppyController::kSpecify, "Specify", 3},
    {FloppyController::kSenseDriveStatus, "Sense Drive Status", 2},
    {FloppyController::kWriteData, "Write Data", 9},
    {FloppyController::kReadData, "Read Data", 9},
    {FloppyController::kRecalibrate, "Recalibrate", 2},
    {FloppyController::kSenseInterruptStatus, "Sense Interrupt Status", 1},
    {FloppyController::kWriteDeletedData, "Write Deleted Data", 9},
    {FloppyController::kReadId, "Read ID", 2},
    {FloppyController::kReadDeletedData, "Read Deleted Data", 9},
    {FloppyController::kFormatTrack, "Format Track", 6},
    {FloppyController::kSeek, "Seek", 3},
    {FloppyController::kScanEqual, "Scan Equal", 9},
    {FloppyController::kScanLowOrEqual, "Scan Low Or Equal", 9},
    {FloppyController::kScanHighOrEqual, "Scan High Or Equal", 9},
};

// Null marks a code outside the table, such as 0, which WriteData answers with the invalid command
// response.
const CommandInfo* FindCommand(uint8_t code)
{
    for (const CommandInfo& info : kCommands) {
        if (info.code == code) return &info;
    }
    return nullptr;
}

} // namespace

// With a mask of 1, unit selects 2 and 3 reach units 0 and 1 again. The clock is widened to 64
// bits before multiplying; 3,500,000 Hz and 6 ms give 21,000 T-states per step. A negative log
// level becomes 0 instead of a huge unsigned one.
FloppyController::FloppyController(FloppyControllerLink& machine, int driveCode)
    : m_machine(machine),
      m_unitMask(static_cast<uint8_t>(driveCode & 3)),
      m_stepTStates(uint64_t{machine.GetClockHz()} * kInitialStepMs / 1000),
      m_logLevel(static_cast<uint32_t>(std::max(0, GetSettings().FloppyLogLevel)))
{
    // The index must match the array position, because it supplies the unit bits of the main
    // status and of the sense status.
    for (size_t i = 0; i < kUnitCount; ++i) m_units[i].index = static_cast<uint8_t>(i);
    EnterStandby(true);
}

FloppyController::~FloppyController()
{
    for (DriveUnit& unit : m_units) {
        if (unit.connected) ClearDisk(unit.index);
    }
}

std::string FloppyController::CommandName(uint8_t code)
{
    const CommandInfo* info = FindCommand(code);
    return info ? info->name : "";
}

std::string FloppyController::FormatChrn(const SectorId& id)
{
    return "C: " + std::to_string(id.c) + ", H: " + std::to_string(id.h) + ", R: " + std::to_string(id.r) +
           ", N: " + std::to_string(id.n);
}

void FloppyController::Log(const std::string& text) const { GetLogger()->Write(0, "[FDC ] " + text); }

// ---- Units --------------------------------------------------------------------------------

void FloppyController::ConnectUnit(uint8_t unit)
{
    // Only the controller's bookkeeping is reset. The disk and the physical head position stay as
    // they were, so the reported cylinder 0 may differ from headPosition until a recalibration.
    DriveUnit& u = GetUnit(unit);
    u.state = DriveUnitState::Idle;
    u.stepCount = 0;
    u.targetCylinder = 0;
    u.presentCylinder = 0;
    u.senseStatus = 0;
    u.ready = false;
    u.interruptPending = false;
    u.connected = true;
    u.seeking = false;
    u.lastStepTState = 0;
}

void FloppyController::DisconnectUnit(uint8_t unit)
{
    ClearDisk(unit);
    GetUnit(unit).connected = false;
}

bool FloppyController::ClearDisk(uint8_t unit)
{
    DriveUnit& u = GetUnit(unit);
    // Kept before Clear empties the image, since both the head parking and the return value depend
    // on it.
    const bool wasLoaded = u.disk.loaded;
    u.disk.Clear();
    if (wasLoaded) {
        u.headPosition = 0;
        u.rotationIndex = 0;
        u.indexPending = true;
    }
    return wasLoaded;
}

LSError FloppyController::InsertDisk(uint8_t unit, std::shared_ptr<DataSource> file)
{
    if (unit >= kUnitCount) return LS_BAD_PARAM;
    if (m_phase != FdcPhase::Idle) return LS_DEVICE_BUSY;
    DriveUnit& target = m_units[unit];
    if (!target.connected) return LS_NOT_FOUND;
    // With the motor off the unit is not ready whether or not it holds a disk, so no ready change
    // has to be signalled here; the next SetMotor(true) does that.
    if (target.state != DriveUnitState::Idle || m_motorOn) return LS_DEVICE_BUSY;
    if (!file) return LS_BAD_PARAM;
    for (const DriveUnit& other : m_units) {
        if (other.index == unit || !other.connected || !other.disk.loaded) continue;
        if (utils::EqualIgnoringAsciiCase(other.disk.source->fullName, file->fullName)) return LS_IN_USE;
    }
    const LSError status = target.disk.LoadDsk(std::move(file));
    // A failed load leaves the unit empty even if it held a disk before, and listeners are not
    // told.
    if (status != LS_OK) return status;
    m_machine.NotifyListeners(kEventDiskChanged, unit);
    return LS_OK;
}

// ---- Ports --------------------------------------------------------------------------------

uint8_t FloppyController::ReadMainStatus()
{
    uint8_t value = m_statusBase;
    for (const DriveUnit& unit : m_units) {
        if (unit.seeking) value |= static_cast<uint8_t>(1u << unit.index);
    }
    // Cleared where the phase alone settles the handshake bits; otherwise the buffers decide. With
    // no unit seeking and non-DMA mode, a sector byte ready to read gives 0xF0, a byte wanted from
    // the CPU gives 0xB0, and a waiting result byte gives 0xD0.
    bool transferBits = true;
    switch (m_phase) {
    case FdcPhase::Idle:
        value |= kRqm;
        transferBits = false;
        break;
    case FdcPhase::Command:
        if (m_commandBytes.size() < m_expectedCommandBytes) {
            value |= kRqm;
            transferBits = false;
        }
        break;
    case FdcPhase::Execution:
        if (!m_dmaMode) value |= kExm;
        break;
    case FdcPhase::Result:
        break;
    }
    if (transferBits) {
        // Input is tested first, so while the controller wants bytes DIO stays clear even if
        // output is left over.
        const bool waitingForCpu = m_expectedInputBytes != 0 && m_input.size() < m_expectedInputBytes;
        if (waitingForCpu) {
            value |= kRqm;
        } else if (HasUnreadOutput()) {
            value |= kRqm | kDio;
        }
    }
    if (m_logLevel > 3) {
        Log("Client is reading status register: 0x" + utils::LowerHex(value) + " from address 0x" +
            utils::LowerHex(m_machine.GetProgramCounter()));
    }
    return value;
}

uint8_t FloppyController::ReadData()
{
    // Restarts the period that Update measures for a read overrun.
    m_lastReadTState = Now();
    // The CPU sees 0xFF when no byte is available.
    uint8_t value = 0xFF;
    if (m_phase == FdcPhase::Execution) {
        ReadExecutionByte(value);
    } else if (m_phase == FdcPhase::Result && HasUnreadOutput()) {
        value = m_output[m_outputIndex++];
        if (m_outputIndex == m_output.size()) {
            if (m_logLevel > 2) Log("All data for client now read (final byte read shown below)");
            // Reading the last result byte is what ends a command. Standby clears m_output, so the
            // byte has to be copied out first.
            EnterStandby(true);
        }
    }
    if (m_logLevel > 3) {
        Log("Client is reading data byte of 0x" + utils::LowerHex2(value) + " from address 0x" +
            utils::LowerHex(m_machine.GetProgramCounter()));
    }
    return value;
}

void FloppyController::WriteData(uint8_t value)
{
    if (m_logLevel > 2) Log("Write data register: " + utils::LowerHex2(value));
    // Three kinds of write share this port: a parameter while collecting, a new command byte when
    // idle, and in other phases sector data, which is taken only while input is still expected.
    const bool collecting = m_phase == FdcPhase::Command && m_commandBytes.size() < m_expectedCommandBytes;
    if (m_phase != FdcPhase::Idle && !collecting) {
        if (m_expectedInputBytes != 0 && m_input.size() < m_expectedInputBytes) {
            WriteExecutionByte(value);
        } else if (m_logLevel >= 1) {
            Log("Not accepting data reg write");
        }
        return;
    }
    if (collecting) {
        if (m_logLevel > 2) Log("Accepting data register write of 0x" + utils::LowerHex2(value));
        m_commandBytes.push_back(value);
    } else {
        // The upper three bits are option flags and stay available in m_commandBytes[0]. For
        // example 0x46 selects command 6, Read Data, with the MFM flag set.
        m_command = value & 0x1F;
        const CommandInfo* info = FindCommand(m_command);
        if (!info) {
            IssueInvalidCommand();
            return;
        }
        m_expectedCommandBytes = info->bytes;
        m_phase = FdcPhase::Command;
        m_statusBase = kBusy;
        m_commandBytes.push_back(value);
        if (m_logLevel >= 1) {
            Log("Accepting command #" + std::to_string(m_command) + " (" + info->name +
                ") with expected data size of " + std::to_string(info->bytes));
        }
    }
    // Also reached by the command byte itself, so the one-byte Sense Interrupt Status runs within
    // the same write.
    if (m_expectedCommandBytes != 0 && m_commandBytes.size() == m_expectedCommandBytes) ExecuteCommand();
}

// ---- Phases -------------------------------------------------------------------------------

void FloppyController::EnterStandby(bool resetStatusBase)
{
    // Unit states are not touched, so heads keep moving through standby. m_outputIndex may stay
    // stale because an empty buffer never counts as unread and EnterResultPhase rewinds it. The
    // option flag helpers read m_commandBytes[0] and must not be called after this.
    if (resetStatusBase) m_statusBase = 0;
    m_phase = FdcPhase::Idle;
    m_expectedCommandBytes = 0;
    m_command = 0;
    m_commandBytes.clear();
    m_output.clear();
    m_input.clear();
    m_expectedInputBytes = 0;
    if (m_logLevel >= 1) Log("Entered standby");
}

void FloppyController::EnterResultPhase()
{
    // The caller must have filled m_output already; ReadData returns to standby after its last
    // byte.
    m_outputIndex = 0;
    m_phase = FdcPhase::Result;
    if (m_logLevel > 1) {
        std::string bytes;
        for (uint8_t b : m_output) bytes += utils::Hex2(b);
        Log("Result bytes: " + bytes + ". Bytes read from disk: " + std::to_string(m_bytesRead) + " (0x" +
            utils::LowerHex(m_bytesRead) + "). Bytes written to disk: " + std::to_string(m_bytesWritten) + " (0x" +
            utils::LowerHex(m_bytesWritten) + ")");
    }
}

void FloppyController::EnterResultPhaseWithId(uint8_t st0, uint8_t st1, uint8_t st2, const SectorId& id)
{
    m_output = {st0, st1, st2, id.c, id.h, id.r, id.n};
    EnterResultPhase();
}

void FloppyController::IssueInvalidCommand()
{
    // An unknown command byte gets here without passing the step in WriteData that raises the busy
    // bit, so it is raised here. The single byte 0x80 is the ST0 code for an invalid command.
    m_statusBase = kBusy;
    m_output = {0x80};
    EnterResultPhase();
    if (m_logLevel >= 1) Log("Issuing invalid command response");
}

void FloppyController::ExecuteCommand()
{
    if (m_logLevel > 1) {
        std::string bytes;
        for (uint8_t b : m_commandBytes) bytes += utils::Hex2(b);
        Log(CommandName(m_command) + " command bytes: " + bytes);
    }
    // Set before the dispatch because the handlers choose the next phase themselves; setting it
    // afterwards would overwrite their standby or result phase.
    m_phase = FdcPhase::Execution;
    m_stopAfterSector = false;
    m_head = 0;
    m_bytesRead = 0;
    m_bytesWritten = 0;
    switch (m_command) {
    case kReadTrack: StartReadTrack(); break;
    case kSpecify: Specify(); break;
    case kSenseDriveStatus: SenseDriveStatus(); break;
    case kWriteData:
    case kWriteDeletedData: StartWriteData(); break;
    case kReadData:
    case kReadDeletedData: StartReadData(); break;
    case kRecalibrate: Recalibrate(); break;
    case kSenseInterruptStatus: SenseInterruptStatus(); break;
    case kReadId: ReadId(); break;
    case kFormatTrack: StartFormat(); break;
    case kSeek: Seek(); break;
    case kScanEqual:
    case kScanLowOrEqual:
    case kScanHighOrEqual: StartScan(); break;
    // WriteData has already filtered unknown codes through the table, so a command added there
    // also needs a case here.
    default: IssueInvalidCommand(); break;
    }
}

// ---- Drive control ------------------------------------------------------------------------

void FloppyController::Specify()
{
    const uint8_t stepAndUnload = CommandByte(1);
    const uint8_t loadAndMode = CommandByte(2);
    // The low nibble counts units of 16 ms and the high nibble counts down from 16 ms. For 0xAF
    // the unload time is 240 ms and the step rate 16 - 10 = 6 ms. The rate stays within 1 to 16.
    m_headUnloadTime = static_cast<uint8_t>(stepAndUnload << 4);
    m_stepRateMs = static_cast<uint8_t>(16 - (stepAndUnload >> 4));
    m_stepTStates = uint64_t{m_machine.GetClockHz()} * m_stepRateMs / 1000;
    m_headLoadTime = loadAndMode & 0xFE;
    // The lowest bit set means non-DMA; the other seven bits are the load time in 2 ms units,
    // which masking alone turns into milliseconds. 0x03 gives 2 ms and non-DMA.
    m_dmaMode = (loadAndMode & 1) == 0;
    m_specified = true;
    EnterStandby(true);
}

void FloppyController::Seek()
{
    // Bits 0 and 1 select the unit and bit 2 the head: 0x05 is unit 1, head 1. CurrentUnit then
    // applies the unit mask.
    m_unitSelect = CommandByte(1) & 3;
    m_head = (CommandByte(1) >> 2) & 1;
    DriveUnit& unit = CurrentUnit();
    const uint8_t target = CommandByte(2);
    if (m_logLevel > 1) {
        Log("Received command to seek to track " + std::to_string(target) + " (currently at track " +
            std::to_string(unit.targetCylinder) + ")");
    }
    StartSeek(unit, DriveUnitState::Seeking, target);
}

void FloppyController::Recalibrate()
{
    m_unitSelect = CommandByte(1) & 3;
    m_head = (CommandByte(1) >> 2) & 1;
    DriveUnit& unit = CurrentUnit();
    // Starting from 0, the reported cylinder wraps downwards while the head moves out: a head on
    // cylinder 3 passes through 255, 254 and 253 before StepUnit sets it back to 0.
    unit.presentCylinder = 0;
    StartSeek(unit, DriveUnitState::Recalibrating, 0);
}

void FloppyController::StartSeek(DriveUnit& unit, DriveUnitState kind, uint8_t target)
{
    if (unit.connected && m_motorOn) {
        unit.state = kind;
        unit.targetCylinder = target;
        unit.stepCount = 0;
        // The first step falls due one full step time from now.
        unit.lastStepTState = Now();
        unit.seeking = true;
        if (m_logLevel > 1) Log("Issued seek to track " + std::to_string(target));
        // The command ends here while the head still has to move, which leaves the controller free
        // to accept commands for other units.
        EnterStandby(true);
        return;
    }
    if (m_logLevel >= 1) {
        Log(std::string("Seek failed due to one of following being false: floppy present: ") +
            utils::TrueFalse(unit.connected) + ", power on: " + utils::TrueFalse(m_motorOn));
    }
    // ST0 with abnormal termination, seek end and not ready.
    unit.senseStatus = 0x68;
    unit.interruptPending = true;
    // The busy bit stays up until the next command ends.
    EnterStandby(false);
}

void FloppyController::SenseInterruptStatus()
{
    for (DriveUnit& unit : m_units) {
        // Busy bits drop for the units visited up to the one reported; later units keep theirs.
        // Movement goes on regardless, since Update follows the unit's state and not this flag.
        unit.seeking = false;
        if (!unit.interruptPending) continue;
        unit.interruptPending = false;
        // One status is handed out per command, lowest unit first, so several waiting units need
        // several commands.
        m_output = {unit.senseStatus, unit.presentCylinder};
        EnterResultPhase();
        return;
    }
    // With nothing pending the reply is 0x80, which tells software that it has fetched every
    // status.
    IssueInvalidCommand();
}

void FloppyController::SenseDriveStatus()
{
    m_unitSelect = CommandByte(1) & 3;
    m_head = (CommandByte(1) >> 2) & 1;
    if (m_logLevel > 1) Log("Sensing drive status of unit " + std::to_string(m_unitSelect));
    const DriveUnit& unit = CurrentUnit();
    uint8_t st3 = 0;
    // An unconnected unit reports 0. Track 0 comes from the physical head position, not from the
    // cylinder the controller reports.
    if (unit.connected) {
        if (unit.disk.writeProtected) st3 |= kSt3WriteProtected;
        if (m_motorOn && unit.disk.loaded) st3 |= kSt3Ready;
        if (unit.headPosition == 0) st3 |= kSt3Track0;
        if (unit.disk.sideCount == 2) st3 |= kSt3TwoSided;
    }
    m_output = {st3};
    EnterResultPhase();
}

// ---- Motor, ready lines and time ----------------------------------------------------------

void FloppyController::SetMotor(bool on)
{
    if (m_logLevel >= 1) Log(on ? "Powered on" : "Powered off");
    // The flag has to change first, because UpdateReadyStates derives each unit's ready line from
    // it.
    m_motorOn = on;
    UpdateReadyStates();
}

void FloppyController::UpdateReadyStates()
{
    for (DriveUnit& unit : m_units) {
        const bool ready = m_motorOn && unit.connected && unit.disk.loaded;
        // Only a change raises a status, in either direction. Unit 1 reports 0xC1, which replaces
        // any status of that unit not yet fetched.
        if (ready == unit.ready) continue;
        unit.ready = ready;
        unit.interruptPending = true;
        unit.senseStatus = static_cast<uint8_t>(unit.index | 0xC0);
        if (m_logLevel >= 1) {
            Log("Unit " + std::to_string(unit.index) + " has a new ready state of " + utils::TrueFalse(ready));
        }
    }
}

uint64_t FloppyController::Update(uint64_t now)
{
    for (DriveUnit& unit : m_units) {
        switch (unit.state) {
        case DriveUnitState::Recalibrating:
        case DriveUnitState::Seeking: StepUnit(unit, now); break;
        case DriveUnitState::Reading:
            // A read can overrun only while a byte is waiting for the CPU. The differences are
            // unsigned, so `now` must not lie before the stored access times.
            if (HasUnreadOutput() && now - m_lastReadTState > m_byteTimeout) EndReadData(kSt1Overrun);
            break;
        case DriveUnitState::Writing:
            if (now - m_lastWriteTState > m_byteTimeout) EndWriteData(kSt1Overrun);
            break;
        case DriveUnitState::Idle: break;
        }
    }
    return now;
}

// Makes every step that fell due since the last one.
void FloppyController::StepUnit(DriveUnit& unit, uint64_t now)
{
    // With 21,000 T-states per step and 50,000 elapsed, two steps are made and the remaining 8,000
    // carry over to the next call.
    uint64_t elapsed = now - unit.lastStepTState;
    while (elapsed >= m_stepTStates) {
        const bool recalibrating = unit.state == DriveUnitState::Recalibrating;
        // Arrival is tested before stepping, when the next step would be due, so even a seek to
        // the current cylinder takes one step time.
        if (recalibrating && unit.headPosition == 0) {
            unit.presentCylinder = 0;
            CompleteSeek(unit);
            return;
        }
        // The count is compared after the steps are made, so 78 steps pass before giving up. A
        // head on cylinder 79 is then still on 1, and a second recalibration brings it home.
        if (recalibrating && unit.stepCount > kMaxRecalibrateSteps) {
            unit.senseStatus = static_cast<uint8_t>(unit.index | 0x70);
            unit.interruptPending = true;
            unit.state = DriveUnitState::Idle;
            if (m_logLevel >= 1) {
                Log("Unit " + std::to_string(unit.index) + " abandoning recalibration after " +
                    std::to_string(unit.stepCount) + " steps");
            }
            return;
        }
        if (!recalibrating && unit.presentCylinder == unit.targetCylinder) {
            CompleteSeek(unit);
            return;
        }
        // The head stops at its mechanical limits while the reported cylinder counts on. From
        // cylinder 0, a seek to 85 leaves the head on 79; a seek back to 40 then takes 45 steps
        // and puts it on 34.
        if (unit.presentCylinder < unit.targetCylinder) {
            if (unit.headPosition < unit.maxCylinder) ++unit.headPosition;
            ++unit.presentCylinder;
        } else {
            if (unit.headPosition > 0) --unit.headPosition;
            --unit.presentCylinder;
        }
        ++unit.stepCount;
        if (m_logLevel > 2) {
            Log("Unit " + std::to_string(unit.index) + " step #" + std::to_string(unit.stepCount) + " to PCN " +
                std::to_string(unit.presentCylinder) + " (actual headpos " + std::to_string(unit.headPosition) +
                ") -> " + std::to_string(unit.targetCylinder));
        }
        // Advanced by exactly one step time, not to `now`, so the remainder is not lost between
        // frames.
        unit.lastStepTState += m_stepTStates;
        elapsed -= m_stepTStates;
    }
}

void FloppyController::CompleteSeek(DriveUnit& unit)
{
    // 0x20 is the seek end bit of ST0. The unit's busy bit stays up until SENSE INTERRUPT STATUS
    // clears it, although the unit is idle from here on.
    unit.senseStatus = static_cast<uint8_t>(unit.index | 0x20);
    unit.interruptPending = true;
    unit.state = DriveUnitState::Idle;
    if (m_logLevel > 1) {
        Log("Unit " + std::to_string(unit.index) + " has reached track " + std::to_string(unit.targetCylinder));
    }
}
