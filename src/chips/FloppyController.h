#pragma once
// The floppy disk controller of the Spectrum +3: a uPD765-compatible command set driven
// byte by byte through a main status register and a data register, without DMA and
// without an interrupt line. It runs four drive units, each of which may hold a disk
// image, and simulates a rotating disk: a unit's rotation position advances one sector
// ID at a time, and an index hole marks each revolution.
//
// A command passes through four phases: Idle (waiting for a command byte), Command
// (collecting its parameter bytes), Execution (sector data moving through the data
// register) and Result (status bytes for the CPU). Head steps and byte overruns are
// timed in absolute T-states and evaluated once per emulated frame by Update.
//
// The drive-control commands live in FloppyController.cpp, the sector-level data
// commands in FloppyControllerData.cpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataSource.h"
#include "foundation/LSError.h"
#include "chips/DiskImage.h"
#include "chips/FloppyControllerLink.h"

enum class FdcPhase : int { Idle = 0, Command = 1, Execution = 2, Result = 3 };

enum class DriveUnitState : int { Idle = 0, Recalibrating = 1, Seeking = 2, Reading = 3, Writing = 4 };

struct DriveUnit {
    DiskImage disk;
    uint8_t index = 0;
    // The side the head last selected.
    uint8_t selectedHead = 0;
    // The physical cylinder under the head.
    uint8_t headPosition = 0;
    uint8_t maxCylinder = 79;
    // Index in the current track's sector list of the next ID to pass under the head.
    uint8_t rotationIndex = 0;
    // The index hole is the next thing to pass under the head.
    bool indexPending = true;
    DriveUnitState state = DriveUnitState::Idle;
    int32_t stepCount = 0;
    // A status waits for SENSE INTERRUPT STATUS.
    bool interruptPending = false;
    bool connected = false;
    // The unit's busy bit in the main status register.
    bool seeking = false;
    uint8_t targetCylinder = 0;
    // The cylinder the controller reports; steps towards the target modulo 256.
    uint8_t presentCylinder = 0;
    uint8_t senseStatus = 0;
    bool ready = false;
    uint64_t lastStepTState = 0;
};

class FloppyController {
public:
    // Command codes (command byte & 0x1F).
    static constexpr uint8_t kReadTrack = 2;
    static constexpr uint8_t kSpecify = 3;
    static constexpr uint8_t kSenseDriveStatus = 4;
    static constexpr uint8_t kWriteData = 5;
    static constexpr uint8_t kReadData = 6;
    static constexpr uint8_t kRecalibrate = 7;
    static constexpr uint8_t kSenseInterruptStatus = 8;
    static constexpr uint8_t kWriteDeletedData = 9;
    static constexpr uint8_t kReadId = 10;
    static constexpr uint8_t kReadDeletedData = 12;
    static constexpr uint8_t kFormatTrack = 13;
    static constexpr uint8_t kSeek = 15;
    static constexpr uint8_t kScanEqual = 17;
    static constexpr uint8_t kScanLowOrEqual = 25;
    static constexpr uint8_t kScanHighOrEqual = 29;

    static constexpr size_t kUnitCount = 4;
    // ST1: the CPU was too slow for a data byte.
    static constexpr uint8_t kSt1Overrun = 0x10;

    // `driveCode` & 3 is the unit mask: the +3 passes 1 for two units.
    FloppyController(FloppyControllerLink& machine, int driveCode);
    ~FloppyController();
    FloppyController(const FloppyController&) = delete;
    FloppyController& operator=(const FloppyController&) = delete;

    // ---- Units -------------------------------------------------------------------------
    void ConnectUnit(uint8_t unit);
    // Clears the unit's disk, then detaches the drive.
    void DisconnectUnit(uint8_t unit);
    // Empties the unit's disk and, when one was loaded, parks the head on cylinder 0 at
    // the index hole; true when a disk was loaded.
    bool ClearDisk(uint8_t unit);
    // LS_OK; LS_BAD_PARAM for a unit above 3; LS_DEVICE_BUSY while a command runs, the
    // unit moves or the motor is on; LS_NOT_FOUND for an unconnected unit; LS_IN_USE
    // when another unit holds the same file; else the loader's status.
    LSError InsertDisk(uint8_t unit, std::shared_ptr<DataSource> file);
    const DriveUnit& GetUnit(uint8_t unit) const { return m_units[unit % kUnitCount]; }
    DriveUnit& GetUnit(uint8_t unit) { return m_units[unit % kUnitCount]; }

    // ---- Ports -------------------------------------------------------------------------
    uint8_t ReadMainStatus();
    uint8_t ReadData();
    void WriteData(uint8_t value);

    // ---- Motor and time ----------------------------------------------------------------
    void SetMotor(bool on);
    bool IsMotorOn() const { return m_motorOn; }
    void UpdateReadyStates();
    // Advances seeks and recalibrations and detects overruns; returns `now`.
    uint64_t Update(uint64_t now);
    // The owner copies FloppyLogLevel in before each frame's Update.
    void SetLogLevel(uint32_t level) { m_logLevel = level; }
    FdcPhase GetPhase() const { return m_phase; }
    uint64_t GetStepTStates() const { return m_stepTStates; }

    static std::string CommandName(uint8_t code);
    static std::string FormatChrn(const SectorId& id);

private:
    // ---- Core ----------------------------------------------------------------------------
    void EnterStandby(bool resetStatusBase);
    void EnterResultPhase();
    void EnterResultPhaseWithId(uint8_t st0, uint8_t st1, uint8_t st2, const SectorId& id);
    void IssueInvalidCommand();
    bool HasUnreadOutput() const { return !m_output.empty() && m_outputIndex < m_output.size(); }
    void ExecuteCommand();
    void Specify();
    void Seek();
    void Recalibrate();
    void StartSeek(DriveUnit& unit, DriveUnitState kind, uint8_t target);
    void SenseInterruptStatus();
    void SenseDriveStatus();
    void StepUnit(DriveUnit& unit, uint64_t now);
    void CompleteSeek(DriveUnit& unit);
    void ReadExecutionByte(uint8_t& value);
    void WriteExecutionByte(uint8_t value);
    uint64_t Now() { return m_machine.GetAbsoluteTstate(); }
    void Log(const std::string& text) const;

    // ---- Data commands ---------------------------------------------------------------------
    DriveUnit& CurrentUnit() { return m_units[m_unitSelect & m_unitMask]; }
    DiskTrack* CurrentTrack(DriveUnit& unit);
    uint8_t ComposeSt0() const;
    bool AnyUnitMoving() const;
    void TakeHeadAndUnit();
    bool CommonStart();
    bool UnitHasDisk();
    void SetByteTimeout();
    bool RotateToNextId(DriveUnit& unit, bool needMfm, int& passes);
    bool FindSector(DriveUnit& unit);
    bool DeliverSector(DriveUnit& unit, uint8_t r);
    void FitOutput(size_t size);
    bool AdvanceToNextSector();
    void LogSectorDump();
    void StartReadData();
    void ReadNextSector();
    void OnReadDataBufferEmptied();
    // Ends a sector read or write: the unit goes idle and the status takes `extraSt1`.
    void SettleDataStatus(uint8_t extraSt1);
    void EndReadData(uint8_t extraSt1);
    void StartReadTrack();
    bool CountTrackSector();
    void ReadNextTrackSector();
    void OnReadTrackBufferEmptied();
    void EndReadTrack(uint8_t extraSt1);
    void ReadId();
    void StartWriteData();
    void ExpectSector(DriveUnit& unit);
    void OnWriteSectorComplete();
    void ContinueWithNextSector(DriveUnit& unit);
    void EndWriteData(uint8_t extraSt1);
    void StartFormat();
    void OnFormatIdComplete();
    void EndFormat();
    void StartScan();
    void OnScanSectorComplete();

    uint8_t CommandByte(size_t index) const { return m_commandBytes[index]; }
    bool MultiTrack() const { return (m_commandBytes[0] & 0x80) != 0; }
    bool Mfm() const { return (m_commandBytes[0] & 0x40) != 0; }
    bool SkipDeleted() const { return (m_commandBytes[0] & 0x20) != 0; }
    uint8_t EndOfTrack() const { return m_commandBytes[6]; }

    FloppyControllerLink& m_machine;
    uint8_t m_unitMask;
    uint8_t m_statusBase = 0;
    uint8_t m_st0 = 0;
    uint8_t m_st1 = 0;
    uint8_t m_st2 = 0;
    FdcPhase m_phase = FdcPhase::Idle;
    uint32_t m_expectedCommandBytes = 0;
    std::vector<uint8_t> m_commandBytes;
    std::vector<uint8_t> m_output;
    uint64_t m_outputIndex = 0;
    std::vector<uint8_t> m_input;
    uint64_t m_expectedInputBytes = 0;
    uint64_t m_lastReadTState = 0;
    uint64_t m_lastWriteTState = 0;
    uint64_t m_byteTimeout = 0;
    uint8_t m_headUnloadTime = 0;
    uint8_t m_stepRateMs = 0;
    uint64_t m_stepTStates = 0;
    uint8_t m_headLoadTime = 0;
    bool m_dmaMode = false;
    bool m_specified = false;
    bool m_stopAfterSector = false;
    bool m_motorOn = false;
    std::array<DriveUnit, kUnitCount> m_units;
    uint64_t m_bytesRead = 0;
    uint64_t m_bytesWritten = 0;
    uint8_t m_command = 0;
    uint8_t m_head = 0;
    uint8_t m_unitSelect = 0;
    uint8_t m_sectorCounter = 0;
    SectorId m_id;
    TrackFormat m_format;
    SectorId m_foundId;
    uint32_t m_logLevel = 0;
};
