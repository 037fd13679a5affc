#pragma once
// The ZX Interface 1: an 8 KB ROM that the Spectrum's bus pages in over the bottom 16 KB
// when the CPU fetches an opcode at 0x0008 or 0x1708 and out after the fetch at 0x0700,
// three ports (selected by address bits 3 and 4), and up to eight microdrives.
//
//   port 0xE7  data: the byte at the head of the running drive; writes go to every
//              running drive
//   port 0xEF  read: status (bit 0 write-protect, bits 1-2 sync/gap); write: control
//              (bit 0 comms data, bit 1 comms clock, bit 4 serial enable). A falling
//              comms clock shifts the motor states one drive along the chain, and
//              drive 1 takes the inverted comms data bit.
//   port 0xF7  the serial line
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataSource.h"
#include "foundation/LSError.h"
#include "peripherals/Microdrive.h"
#include "emulation/Peripheral.h"

class Machine;

class Interface1 final : public Peripheral {
public:
    static constexpr int kMaxMicrodrives = 8;
    static constexpr size_t kRomSize = 0x2000;

    Interface1(Machine* machine, int microdriveCount);

    bool MapsMemory() override { return true; }
    // Fetches the ROM and lays it out twice over 0x0000-0x3FFF.
    bool Initialise() override;
    // Pages out without re-applying the maps: the machine's reset rebuilds them after.
    void Reset() override;
    bool ReadPort(uint16_t address, uint8_t* value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void Dump(std::vector<std::string>& lines) override;

    // Replaces the drives with `count` new, empty ones; the cartridges of the old drives
    // are ejected (and written back when changed). A count outside 0-8 is refused and
    // changes no drive.
    bool SetMicrodriveCount(int count);
    // Puts a cartridge file into drive 1; `origin` says whether its changes go back to
    // it. LS_DEVICE_BUSY while a motor runs, LS_IN_USE when another drive holds the same
    // file, LS_HARDWARE_NOT_PRESENT without drives; otherwise the load status (drive 1 is
    // empty after a failure).
    LSError InsertCartridge(std::shared_ptr<DataSource> source, CartridgeOrigin origin);

    // Puts a custom ROM image in place of the stock one: at most 8 KB of it, and a
    // shorter image is padded with 0xFF, since the memory regions read 8 KB.
    void SetCustomRom(const uint8_t* image, size_t length);

    int GetMicrodriveCount() const { return static_cast<int>(m_drives.size()); }
    // The drive of a 1-based unit number; null when there is none.
    Microdrive* GetMicrodrive(int unit) const;
    int GetRunningDrive() const { return m_runningDrive; }

private:
    enum class Port { Data, Control, Serial, None };
    static Port Decode(uint16_t address);

    // The machine's T-state count at this moment.
    uint64_t Now() const;
    // Each running drive that holds a cartridge.
    template <typename Action> void ForEachReadyDrive(Action action);

    uint8_t ReadStatus();
    uint8_t ReadData();
    uint8_t ReadSerial();
    void WriteControl(uint8_t value);
    void ShiftMotors(uint8_t value);
    void AnnounceRunningDrive();

    bool m_commsClock = true;
    bool m_commsData = false;
    bool m_serialEnable = false;
    bool m_serialByteFlag = true;
    bool m_serialBit = true;
    int m_runningDrive = 0;
    int m_announcedDrive = -1;
    std::vector<std::unique_ptr<Microdrive>> m_drives;
    // The serial line's receiver. Nothing feeds it, so it only ever shifts in idle bits.
    uint8_t m_serialShift = 0;
    int m_serialBitCount = 0;
    bool m_dataPortWarningGiven = false;
};
