#pragma once
// The ZX Spectrum +2A and +3: four 16 KB ROMs, a second paging port 0x1FFD that selects
// the high ROM, four all-RAM layouts and the disk motor, the gate array's own contention
// (only cycles that move memory data wait, in its own pattern, and only over RAM pages
// 4 to 7) and floating bus, and on the +3 the floppy disk controller at 0x2FFD/0x3FFD.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Speccy128.h"
#include "chips/FloppyController.h"
#include "chips/FloppyControllerLink.h"

class SpeccyPlus3 : public Speccy128, public FloppyControllerLink {
public:
    // The gate array's delay by position within the contended part of a line.
    static constexpr std::array<uint8_t, 8> kGateArrayContentionPattern = {1, 0, 7, 6, 5, 4, 3, 2};
    static constexpr uint16_t kSecondPagingPort = 0x1FFD;
    static constexpr uint16_t kFdcDataPort = 0x3FFD;
    // Bits of port 0x1FFD.
    static constexpr uint8_t kSpecialPagingBit = 0x01;
    static constexpr uint8_t kHighRomBit = 0x04;
    static constexpr uint8_t kMotorBit = 0x08;
    // ROM 3 holds 48 BASIC.
    static constexpr uint8_t k48BasicRomSlot = 3;

    ~SpeccyPlus3() override;

    LSError PowerOn() override;
    void BuildMemoryMap() override;
    void Reset() override;
    void AppendStateDump(std::vector<std::string>& lines) override;
    bool ReadPagedHook(PagedAddress& address, uint8_t& value) override;
    bool WritePagedHook(PagedAddress& address, uint8_t value) override;
    void EjectDisks() override;
    void OnFrameEnd() override;

    uint8_t GetContentionDelay(uint32_t position) override { return kGateArrayContentionPattern[position & 7]; }
    bool SupportsLateTimings() override { return false; }
    bool Has1FFDPaging() override { return true; }
    bool Is48BasicRomPaged() override { return !IsSpecialPaging() && GetActiveRomSlot() == k48BasicRomSlot; }
    void Write7FFD(uint8_t value) override;
    void Write1FFD(uint8_t value) override;
    uint8_t GetLast1FFD() override { return m_last1FFD; }
    uint8_t GetLastPortWrite(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    uint8_t ReadFloatingBus(uint16_t port) override;
    const RomImage& GetActiveROM() override { return m_roms[GetActiveRomSlot()]; }
    bool IsContendedRAMPage(uint8_t page) override { return page > 3; }

    // ---- What the floppy controller asks of its machine --------------------------------
    uint64_t GetAbsoluteTstate() override { return Machine::GetAbsoluteTstate(); }
    uint32_t GetClockHz() const override { return m_timings.clockHz; }
    uint16_t GetProgramCounter() const override { return m_cpu.m_pc; }
    void NotifyListeners(ListenerEvent event, int value) override { Machine::NotifyListeners(event, value); }

    // The ROM slot paged in at 0x0000 while special paging is off.
    uint8_t GetActiveRomSlot() const
    {
        return static_cast<uint8_t>(((m_last7FFD >> 4) & 1) | ((m_last1FFD >> 1) & 2));
    }
    bool IsSpecialPaging() const { return (m_last1FFD & kSpecialPagingBit) != 0; }
    // The RAM pages at 0x0000, 0x4000, 0x8000 and 0xC000 in the current special mode.
    std::array<uint8_t, 4> GetSpecialModePages() const;
    uint8_t GetLastFdcData() const { return m_lastFdcData; }
    // The +3's controller; null on a +2A and before power-on.
    FloppyController* GetFloppy() { return m_floppy.get(); }

protected:
    // Types MACHINE_ZXSPECTRUMPLUS2A and MACHINE_ZXSPECTRUMPLUS3.
    SpeccyPlus3(MachineType type, MachineHostServices* host, const MachineConfig& config);
    friend std::unique_ptr<Machine> ConstructMachine(MachineType type, MachineHostServices* host,
                                                     const MachineConfig& config);

private:
    void BuildSpecialMemoryMap();
    bool IsLocked() const { return (m_last7FFD & kLockBit) != 0; }

    uint8_t m_last1FFD = 0xFF;
    uint8_t m_lastFdcData = 0xFF;
    std::unique_ptr<FloppyController> m_floppy;
};
