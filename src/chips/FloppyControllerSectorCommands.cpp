// The sector-level commands of the floppy controller: READ DATA and READ DELETED DATA,
// READ A TRACK, READ ID, WRITE DATA and WRITE DELETED DATA, FORMAT A TRACK and the three
// SCAN commands. Reads fill the output buffer with a whole sector that the CPU then
// takes byte by byte; writes collect a whole sector from the CPU before it is stored.
#include <algorithm>
#include <cstdio>

#include "foundation/HexText.h"
#include "chips/FloppyController.h"

namespace {

// ST0 bits.
constexpr uint8_t kSt0Abnormal = 0x40;
constexpr uint8_t kSt0NotReady = 0x08;
// ST1 bits.
constexpr uint8_t kSt1EndOfCylinder = 0x80;
constexpr uint8_t kSt1DataError = 0x20;
constexpr uint8_t kSt1NoData = 0x04;
constexpr uint8_t kSt1NotWritable = 0x02;
constexpr uint8_t kSt1MissingAddressMark = 0x01;
// ST2 bits.
constexpr uint8_t kSt2ControlMark = 0x40;
constexpr uint8_t kSt2DataError = 0x20;
constexpr uint8_t kSt2WrongCylinder = 0x10;
constexpr uint8_t kSt2ScanHit = 0x08;
constexpr uint8_t kSt2ScanNotSatisfied = 0x04;
constexpr uint8_t kSt2BadCylinder = 0x02;
constexpr uint8_t kSt2MissingDataMark = 0x01;

// The CPU must take or give each data byte within this many microseconds.
constexpr uint64_t kByteTimeMfmUs = 26;
constexpr uint64_t kByteTimeFmUs = 54;

// Bytes of a command that carry the head and unit, the data length and the sector count.
constexpr size_t kHeadUnitByte = 1;
constexpr size_t kDataLengthByte = 8;
constexpr size_t kFormatSizeByte = 2;
constexpr size_t kFormatCountByte = 3;
constexpr size_t kFormatGapByte = 4;
constexpr size_t kFormatFillerByte = 5;

constexpr size_t kFormatIdBytes = 4;
constexpr size_t kDumpBytesPerLine = 16;

bool SameChrn(const SectorId& a, const SectorId& b)
{
    return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}

DiskSector* FindSectorWithR(DiskTrack* track, uint8_t r)
{
    if (!track) return nullptr;
    for (DiskSector& sector : track->sectors) {
        if (sector.id.r == r) return &sector;
    }
    return nullptr;
}

bool IsAbnormal(uint8_t st0, uint8_t st1, uint8_t st2)
{
    return ((st1 | (st2 & 0x37)) & 0xB7) != 0 || (st0 & 0x18) != 0;
}

} // namespace

// ---- Shared steps -----------------------------------------------------------------------------

DiskTrack* FloppyController::CurrentTrack(DriveUnit& unit)
{
    return unit.disk.FindTrack(unit.headPosition, unit.selectedHead);
}

uint8_t FloppyController::ComposeSt0() const
{
    const uint8_t abnormal = IsAbnormal(m_st0, m_st1, m_st2) ? kSt0Abnormal : 0;
    return static_cast<uint8_t>((m_st0 & 0x3F) | abnormal | (m_head << 2) | m_unitSelect);
}

bool FloppyController::AnyUnitMoving() const
{
    return std::any_of(m_units.begin(), m_units.end(), [](const DriveUnit& unit) {
        return unit.state == DriveUnitState::Recalibrating || unit.state == DriveUnitState::Seeking;
    });
}

void FloppyController::TakeHeadAndUnit()
{
    m_unitSelect = CommandByte(kHeadUnitByte) & 3;
    m_head = (CommandByte(kHeadUnitByte) >> 2) & 1;
}

bool FloppyController::CommonStart()
{
    if (AnyUnitMoving()) {
        IssueInvalidCommand();
        return false;
    }
    TakeHeadAndUnit();
    CurrentUnit().senseStatus = 0;
    m_st0 = m_st1 = m_st2 = 0;
    m_id = {CommandByte(2), CommandByte(3), CommandByte(4), CommandByte(5), 0, 0};
    return true;
}

bool FloppyController::UnitHasDisk()
{
    const DriveUnit& unit = CurrentUnit();
    return unit.connected && unit.disk.loaded;
}

void FloppyController::SetByteTimeout()
{
    m_byteTimeout = (Mfm() ? kByteTimeMfmUs : kByteTimeFmUs) * m_machine.GetClockHz() / 1000000;
}

// One rotation step on the current track: true when an ID passed under the head (it is
// then in m_foundId). Each wrap past the last sector, and each step on a track with no
// readable IDs, counts one pass of the index hole.
bool FloppyController::RotateToNextId(DriveUnit& unit, bool needMfm, int& passes)
{
    DiskTrack* track = needMfm && !Mfm() ? nullptr : CurrentTrack(unit);
    if (!track || track->sectors.empty()) {
        ++passes;
        return false;
    }
    if (unit.indexPending) {
        unit.indexPending = false;
        return false;
    }
    bool read = false;
    if (unit.rotationIndex < track->sectors.size()) {
        m_foundId = track->sectors[unit.rotationIndex].id;
        ++unit.rotationIndex;
        read = true;
    }
    if (unit.rotationIndex >= track->sectors.size()) {
        unit.rotationIndex = 0;
        unit.indexPending = true;
        ++passes;
    }
    return read;
}

bool FloppyController::FindSector(DriveUnit& unit)
{
    m_st1 = static_cast<uint8_t>((m_st1 & ~kSt1NoData) | kSt1MissingAddressMark);
    unit.selectedHead = m_head;
    int passes = 0;
    while (passes < 2) {
        if (!RotateToNextId(unit, true, passes)) continue;
        m_st1 &= static_cast<uint8_t>(~kSt1MissingAddressMark);
        if (m_foundId.r != m_id.r) continue;
        if (m_foundId.c != m_id.c) {
            m_st1 |= kSt1NoData;
            m_st2 |= kSt2WrongCylinder;
            if (m_foundId.c == 0xFF) m_st2 |= kSt2BadCylinder;
            return false;
        }
        if (m_foundId.h == m_id.h && m_foundId.n == m_id.n) return true;
    }
    if ((m_st1 & kSt1MissingAddressMark) == 0) m_st1 |= kSt1NoData;
    return false;
}

bool FloppyController::DeliverSector(DriveUnit& unit, uint8_t r)
{
    DiskSector* sector = FindSectorWithR(CurrentTrack(unit), r);
    if (!sector) return false;
    if (sector->copyCount > 1) {
        // A weak sector: each read gives the next of its stored copies.
        const size_t part = sector->data.size() / sector->copyCount;
        const auto first = sector->data.begin() + static_cast<std::ptrdiff_t>(part * sector->nextCopy);
        m_output.assign(first, first + static_cast<std::ptrdiff_t>(part));
        sector->nextCopy = static_cast<uint8_t>((sector->nextCopy + 1) % sector->copyCount);
    } else {
        m_output.assign(sector->data.begin(), sector->data.end());
    }
    sector->written = false;
    sector->lastAccessTState = Now();
    sector->accessed = 1;
    m_machine.NotifyListeners(kEventFloppyActivity, unit.index);
    return true;
}

void FloppyController::FitOutput(size_t size) { m_output.resize(size, 0); }

// Moves m_id to the next sector of a multi-sector transfer: the next R, or sector 1 of
// side 1 after EOT on side 0 with MT. False when the transfer has reached its end.
bool FloppyController::AdvanceToNextSector()
{
    if (m_id.r != EndOfTrack()) {
        ++m_id.r;
        return true;
    }
    if (!MultiTrack() || (m_id.h & 1) != 0) return false;
    m_head ^= 1;
    m_id.h |= 1;
    m_id.r = 1;
    return true;
}

void FloppyController::LogSectorDump()
{
    Log("Sector read bytes below. Bytes read from disk: " + std::to_string(m_bytesRead) + " (0x" +
        utils::LowerHex(m_bytesRead) + ")");
    Log("  CHRN: " + FormatChrn(m_id));
    for (size_t offset = 0; offset < m_output.size(); offset += kDumpBytesPerLine) {
        char position[24];
        std::snprintf(position, sizeof(position), "%5zu", offset);
        std::string line = std::string("   +") + position + "  ";
        const size_t end = std::min(m_output.size(), offset + kDumpBytesPerLine);
        for (size_t i = offset; i < end; ++i) line += utils::Hex2(m_output[i]);
        Log(line);
    }
    Log("== End of sector data ==");
}

void FloppyController::ReadExecutionByte(uint8_t& value)
{
    const bool reading = m_command == kReadData || m_command == kReadDeletedData || m_command == kReadTrack;
    if (!reading || !HasUnreadOutput()) return;
    value = m_output[m_outputIndex++];
    if (m_outputIndex < m_output.size()) return;
    m_output.clear();
    if (m_command == kReadTrack) {
        OnReadTrackBufferEmptied();
    } else {
        OnReadDataBufferEmptied();
    }
}

void FloppyController::WriteExecutionByte(uint8_t value)
{
    m_lastWriteTState = Now();
    m_input.push_back(value);
    if (m_input.size() < m_expectedInputBytes) return;
    switch (m_command) {
    case kFormatTrack: OnFormatIdComplete(); break;
    case kWriteData:
    case kWriteDeletedData: OnWriteSectorComplete(); break;
    case kScanEqual:
    case kScanLowOrEqual:
    case kScanHighOrEqual: OnScanSectorComplete(); break;
    default: break;
    }
}

// ---- READ DATA and READ DELETED DATA ----------------------------------------------------------

void FloppyController::StartReadData()
{
    if (!CommonStart()) return;
    if (!UnitHasDisk()) {
        m_st0 = kSt0NotReady;
        EndReadData(0);
        return;
    }
    CurrentUnit().state = DriveUnitState::Reading;
    if (m_logLevel > 1) {
        Log(std::string(m_command == kReadData ? "Starting READ DATA. CHRN: " : "Starting READ DATA DELETED. CHRN: ") +
            FormatChrn(m_id) + ". EOT: " + std::to_string(EndOfTrack()));
    }
    SetByteTimeout();
    // The first byte is due from now on, not from whenever the CPU last read the port.
    m_lastReadTState = Now();
    ReadNextSector();
}

void FloppyController::ReadNextSector()
{
    DriveUnit& unit = CurrentUnit();
    if (!FindSector(unit)) {
        EndReadData(0);
        return;
    }
    const bool wantDeleted = m_command == kReadDeletedData;
    m_st1 |= m_foundId.st1;
    m_st2 |= wantDeleted ? m_foundId.st2 ^ kSt2ControlMark : m_foundId.st2;
    m_outputIndex = 0;
    DeliverSector(unit, m_id.r);
    if (m_logLevel > 2) LogSectorDump();
    if (m_id.n == 0) FitOutput(CommandByte(kDataLengthByte));
    // Nothing to hand over (a zero data length, or a formatted slot without data).
    if (m_output.empty()) {
        EndReadData(kSt1EndOfCylinder);
        return;
    }
    m_bytesRead += m_output.size();

    const bool deletedMark = (m_foundId.st2 & kSt2ControlMark) != 0;
    if (deletedMark == wantDeleted) return;
    if (wantDeleted) m_st2 |= kSt2ControlMark;
    // A sector with the other data mark is still delivered; it ends the transfer unless
    // SK asks to go on past it.
    if (!SkipDeleted()) {
        m_stopAfterSector = true;
    } else if (m_stopAfterSector || !AdvanceToNextSector()) {
        EndReadData(kSt1EndOfCylinder);
    }
}

void FloppyController::OnReadDataBufferEmptied()
{
    if (!m_stopAfterSector && AdvanceToNextSector()) {
        ReadNextSector();
    } else {
        EndReadData(kSt1EndOfCylinder);
    }
}

void FloppyController::SettleDataStatus(uint8_t extraSt1)
{
    DriveUnit& unit = CurrentUnit();
    unit.interruptPending = false;
    unit.state = DriveUnitState::Idle;
    m_st0 = ComposeSt0();
    m_st1 |= extraSt1;
    const bool badData = (m_st2 & (kSt2DataError | kSt2MissingDataMark)) != 0;
    if ((m_st1 & kSt1MissingAddressMark) != 0 || badData || m_stopAfterSector) {
        m_st1 &= static_cast<uint8_t>(~kSt1EndOfCylinder);
    }
    if (!m_stopAfterSector) m_st0 |= kSt0Abnormal;
}

void FloppyController::EndReadData(uint8_t extraSt1)
{
    SettleDataStatus(extraSt1);
    EnterResultPhaseWithId(m_st0, m_st1, m_st2, m_id);
    if (m_logLevel > 1) Log("Ended disk sector read op.");
}

// ---- READ A TRACK -----------------------------------------------------------------------------

void FloppyController::StartReadTrack()
{
    if (!CommonStart()) return;
    if (!UnitHasDisk()) {
        m_st0 = kSt0NotReady;
        EndReadTrack(0);
        return;
    }
    DriveUnit& unit = CurrentUnit();
    unit.state = DriveUnitState::Reading;
    if (m_logLevel > 1) {
        Log("Starting READ A TRACK. CHRN: " + FormatChrn(m_id) + ". EOT: " + std::to_string(EndOfTrack()));
    }
    SetByteTimeout();
    m_lastReadTState = Now();
    m_sectorCounter = 0;
    // The read starts at the index hole.
    unit.rotationIndex = 0;
    unit.indexPending = true;
    ReadNextTrackSector();
}

// Counts one more sector of the track; false when the read has ended (at EOT on the
// last side).
bool FloppyController::CountTrackSector()
{
    ++m_id.r;
    ++m_sectorCounter;
    if (m_sectorCounter != EndOfTrack()) return true;
    if (!MultiTrack() || m_id.h != 0) {
        EndReadTrack(kSt1EndOfCylinder);
        return false;
    }
    m_head ^= 1;
    m_sectorCounter = 0;
    m_id.h = 1;
    return true;
}

void FloppyController::ReadNextTrackSector()
{
    DriveUnit& unit = CurrentUnit();
    // A sector with nothing to deliver (N = 0 with a data length of 0) is counted and the
    // read moves on to the next one, so the CPU is never left waiting for data that will
    // not come.
    for (;;) {
        m_outputIndex = 0;
        unit.selectedHead = m_head;
        int passes = 0;
        bool found = false;
        while (passes < 2 && !found) found = RotateToNextId(unit, false, passes);
        if (!found) {
            m_sectorCounter = CommandByte(4);
            EndReadTrack(kSt1MissingAddressMark);
            return;
        }
        DeliverSector(unit, m_foundId.r);
        if (m_logLevel > 2) LogSectorDump();
        if (m_id.n == 0) {
            FitOutput(CommandByte(kDataLengthByte));
            if (m_output.empty()) {
                if (!CountTrackSector()) return;
                continue;
            }
        }
        m_bytesRead += m_output.size();
        if ((m_foundId.st1 & kSt1MissingAddressMark) != 0) {
            ++m_sectorCounter;
            EndReadTrack(kSt1MissingAddressMark);
            return;
        }
        FitOutput(SectorSizeOfN(m_id.n));
        if (!SameChrn(m_foundId, m_id) || (m_foundId.st1 & kSt1DataError) != 0) m_st1 |= kSt1NoData;
        if ((m_foundId.st2 & kSt2ControlMark) != 0) {
            m_st2 |= kSt2ControlMark;
            if (SkipDeleted() && !CountTrackSector()) return;
        }
        if (m_foundId.n != m_id.n || (m_foundId.st2 & kSt2DataError) != 0) {
            m_st1 |= kSt1DataError;
            m_st2 |= kSt2DataError;
        }
        if (passes >= 2) {
            m_sectorCounter = CommandByte(4);
            EndReadTrack(kSt1MissingAddressMark);
        }
        return;
    }
}

void FloppyController::OnReadTrackBufferEmptied()
{
    if (CountTrackSector()) ReadNextTrackSector();
}

void FloppyController::EndReadTrack(uint8_t extraSt1)
{
    DriveUnit& unit = CurrentUnit();
    unit.interruptPending = false;
    unit.state = DriveUnitState::Idle;
    const uint8_t provisional = ComposeSt0();
    m_st1 |= extraSt1;
    if ((provisional & kSt0NotReady) == 0) m_id.r = m_sectorCounter;
    const uint8_t base = IsAbnormal(provisional, m_st1, m_st2) ? provisional | kSt0Abnormal : provisional & 0x3F;
    m_st0 = static_cast<uint8_t>(base | (m_head << 2) | m_unitSelect);
    EnterResultPhaseWithId(m_st0, m_st1, m_st2, m_id);
    if (m_logLevel > 1) Log("Ended disk read a track op.");
}

// ---- READ ID ----------------------------------------------------------------------------------

void FloppyController::ReadId()
{
    if (AnyUnitMoving()) {
        IssueInvalidCommand();
        return;
    }
    TakeHeadAndUnit();
    DriveUnit& unit = CurrentUnit();
    unit.senseStatus = 0;
    m_st0 = m_st1 = m_st2 = 0;
    if (!unit.disk.loaded) {
        m_st0 = static_cast<uint8_t>(kSt0Abnormal | kSt0NotReady | (m_head << 2) | m_unitSelect);
        EnterResultPhaseWithId(m_st0, 0, 0, m_foundId);
        return;
    }
    unit.selectedHead = m_head;
    int passes = 0;
    bool found = false;
    while (passes < 2 && !found) found = RotateToNextId(unit, true, passes);
    if (!found) {
        m_st1 |= kSt1MissingAddressMark;
        m_foundId = m_id;
    }
    const uint8_t base = IsAbnormal(m_st0, m_st1, m_st2) ? m_st0 | kSt0Abnormal : m_st0 & 0x3F;
    m_st0 = static_cast<uint8_t>(base | (m_head << 2) | m_unitSelect);
    EnterResultPhaseWithId(m_st0, m_st1, m_st2, m_foundId);
}

// ---- WRITE DATA and WRITE DELETED DATA --------------------------------------------------------

void FloppyController::StartWriteData()
{
    if (!CommonStart()) return;
    if (!UnitHasDisk()) {
        m_st0 = kSt0NotReady;
        EndWriteData(0);
        return;
    }
    DriveUnit& unit = CurrentUnit();
    // A protected disk is ready but refuses the write: the disk operating system must
    // see "not writable", not "not ready".
    if (unit.disk.writeProtected) {
        EndWriteData(kSt1NotWritable);
        return;
    }
    if (m_logLevel > 1) {
        Log(std::string(m_command == kWriteData ? "Starting WRITE DATA. CHRN: " : "Starting WRITE DATA DELETED. CHRN: ") +
            FormatChrn(m_id) + ". EOT: " + std::to_string(EndOfTrack()));
    }
    SetByteTimeout();
    if (FindSector(unit)) {
        ExpectSector(unit);
    } else {
        EndWriteData(0);
    }
}

void FloppyController::ExpectSector(DriveUnit& unit)
{
    m_expectedInputBytes = SectorSizeOfN(m_id.n);
    unit.state = DriveUnitState::Writing;
    m_input.clear();
    m_lastWriteTState = Now();
}

void FloppyController::OnWriteSectorComplete()
{
    TakeHeadAndUnit();
    DriveUnit& unit = CurrentUnit();
    unit.state = DriveUnitState::Idle;
    if (DiskSector* sector = FindSectorWithR(CurrentTrack(unit), m_id.r)) {
        const size_t count = std::min(m_input.size(), sector->data.size());
        std::copy_n(m_input.begin(), count, sector->data.begin());
        if (m_command == kWriteDeletedData) {
            sector->id.st2 |= kSt2ControlMark;
        } else {
            sector->id.st2 &= static_cast<uint8_t>(~kSt2ControlMark);
        }
        sector->written = true;
        sector->lastAccessTState = Now();
        sector->accessed = 1;
        unit.disk.modified = true;
        m_bytesWritten += m_input.size();
        m_machine.NotifyListeners(kEventFloppyActivity, unit.index);
    }
    ContinueWithNextSector(unit);
}

// After a written or scanned sector: on to the next sector of the transfer, or the end.
void FloppyController::ContinueWithNextSector(DriveUnit& unit)
{
    if (m_stopAfterSector || !AdvanceToNextSector()) {
        EndWriteData(kSt1EndOfCylinder);
    } else if (FindSector(unit)) {
        ExpectSector(unit);
    } else {
        EndWriteData(0);
    }
}

void FloppyController::EndWriteData(uint8_t extraSt1)
{
    SettleDataStatus(extraSt1);
    m_expectedInputBytes = 0;
    EnterResultPhaseWithId(m_st0, m_st1, m_st2, m_id);
    Log("Ended disk data write op.");
}

// ---- FORMAT A TRACK ---------------------------------------------------------------------------

void FloppyController::StartFormat()
{
    m_sectorCounter = 0;
    SetByteTimeout();
    if (!CommonStart()) return;
    if (!UnitHasDisk()) {
        m_st0 = kSt0NotReady;
        EndFormat();
        return;
    }
    DriveUnit& unit = CurrentUnit();
    if (unit.disk.writeProtected) {
        EndWriteData(kSt1NotWritable);
        return;
    }
    m_format = {CommandByte(kFormatCountByte), CommandByte(kFormatGapByte), CommandByte(kFormatFillerByte),
                CommandByte(kFormatSizeByte)};
    unit.rotationIndex = 0;
    unit.indexPending = true;
    // The side is the one the head last selected, not the command's.
    unit.disk.FormatTrack(m_format, unit.headPosition, unit.selectedHead);
    m_expectedInputBytes = kFormatIdBytes;
    unit.state = DriveUnitState::Writing;
    m_input.clear();
    m_lastWriteTState = Now();
    // Past the index hole, so the first ID goes to sector 0.
    int passes = 0;
    RotateToNextId(unit, false, passes);
}

void FloppyController::OnFormatIdComplete()
{
    TakeHeadAndUnit();
    DriveUnit& unit = CurrentUnit();
    unit.state = DriveUnitState::Idle;
    m_id = {m_input[0], m_input[1], m_input[2], m_input[3], 0, 0};
    unit.disk.FormatSector(m_id, unit.headPosition, unit.selectedHead, unit.rotationIndex, Now());
    m_bytesWritten += kFormatIdBytes;
    ++m_sectorCounter;
    if (m_sectorCounter == m_format.sc) {
        EndFormat();
        return;
    }
    const DiskTrack* track = CurrentTrack(unit);
    if (!track || track->sectors.empty()) {
        EndFormat();
        return;
    }
    int passes = 0;
    RotateToNextId(unit, false, passes);
    if (unit.indexPending) {
        EndFormat();
        return;
    }
    unit.state = DriveUnitState::Writing;
    m_input.clear();
    m_lastWriteTState = Now();
}

void FloppyController::EndFormat()
{
    DriveUnit& unit = CurrentUnit();
    unit.interruptPending = false;
    unit.state = DriveUnitState::Idle;
    m_st0 = ComposeSt0();
    m_expectedInputBytes = 0;
    m_id.c = static_cast<uint8_t>(m_sectorCounter + 1);
    m_id.r = CommandByte(kFormatCountByte);
    m_id.n = CommandByte(kFormatSizeByte);
    EnterResultPhaseWithId(m_st0, m_st1, m_st2, m_id);
    Log("Ended format track op.");
}

// ---- SCAN EQUAL, SCAN LOW OR EQUAL, SCAN HIGH OR EQUAL -----------------------------------------

void FloppyController::StartScan()
{
    if (!CommonStart()) return;
    if (!UnitHasDisk()) {
        m_st0 = kSt0NotReady;
        EndWriteData(0);
        return;
    }
    if (m_logLevel > 1) {
        Log("Starting CMD SCAN. CHRN: " + FormatChrn(m_id) + ". EOT: " + std::to_string(EndOfTrack()));
    }
    DriveUnit& unit = CurrentUnit();
    if (FindSector(unit)) {
        ExpectSector(unit);
    } else {
        EndWriteData(0);
    }
}

void FloppyController::OnScanSectorComplete()
{
    TakeHeadAndUnit();
    DriveUnit& unit = CurrentUnit();
    unit.state = DriveUnitState::Idle;
    if (DeliverSector(unit, m_foundId.r)) {
        // Only equality counts as a hit, whichever of the three scans this is; a 0xFF on
        // both sides matches anything.
        const size_t count = std::min(m_input.size(), m_output.size());
        bool equal = true;
        for (size_t i = 0; i < count && equal; ++i) {
            if (m_output[i] == 0xFF && m_input[i] == 0xFF) continue;
            equal = m_output[i] == m_input[i];
        }
        m_output.clear();
        if (equal) {
            m_st2 |= kSt2ScanHit;
            m_stopAfterSector = true;
            EndWriteData(0);
            return;
        }
        m_st2 |= kSt2ScanNotSatisfied;
    }
    ContinueWithNextSector(unit);
}
