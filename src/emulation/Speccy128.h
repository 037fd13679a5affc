#pragma once
// The ZX Spectrum 128 and +2: two 16 KB ROMs, eight 16 KB RAM pages of which the odd
// ones are contended, the paging port 0x7FFD (RAM page at 0xC000, displayed screen,
// ROM select, lock) and a built-in AY-3-8912.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emulation/Speccy.h"

class Speccy128 : public Speccy {
public:
    static constexpr uint32_t kRamSize = 0x20000;
    static constexpr uint32_t kPageCount128 = 8;
    static constexpr uint16_t kPagingPort = 0x7FFD;
    // Bits of port 0x7FFD.
    static constexpr uint8_t kPageMask = 0x07;
    static constexpr uint8_t kScreenBit = 0x08;
    static constexpr uint8_t kRomBit = 0x10;
    static constexpr uint8_t kLockBit = 0x20;

    ~Speccy128() override;

    LSError PowerOn() override;
    uint8_t GetPagedRAMPage() override { return m_pageC000; }
    uint8_t GetCurrentRAMPage() override { return m_pageC000; }
    void BuildMemoryMap() override;
    void GetRAMPageIds(std::vector<uint8_t>& ids) override;
    bool IsPageable() override { return true; }
    bool HasPagedRAM() override { return true; }
    void GetMemoryLayout(MemoryLayout& layout) override;
    void Reset() override;
    void AppendStateDump(std::vector<std::string>& lines) override;
    bool ReadPagedHook(PagedAddress& address, uint8_t& value) override;
    bool WritePagedHook(PagedAddress& address, uint8_t value) override;

    int GetModelId() override;
    bool SupportsLateTimings() override { return m_machineType == MACHINE_ZXSPECTRUM128; }
    bool Has7FFDPaging() override { return true; }
    bool Runs48Basic() override;
    void Write7FFD(uint8_t value) override;
    uint8_t GetLast7FFD() override { return m_last7FFD; }
    uint8_t GetLastPortWrite(uint16_t port) override
    {
        return port == kPagingPort ? m_last7FFD : Machine::GetLastPortWrite(port);
    }
    uint8_t* GetRAMPagePointer(uint8_t page) override;
    uint8_t* GetScreenMemory() override;
    void WritePort(uint16_t port, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void OnScreenWrite(uint16_t address, uint8_t value) override;
    void CaptureScreen() override;

    // The ROM paged in at 0x0000.
    virtual const RomImage& GetActiveROM();
    // Whether the ROM paged in at 0x0000 is the one that holds 48 BASIC.
    virtual bool Is48BasicRomPaged() { return (m_last7FFD & kRomBit) != 0; }
    virtual bool IsContendedRAMPage(uint8_t page) { return (page & 1) != 0; }

    bool HasRAMPage(uint8_t page) const { return page < kPageCount128; }
    uint8_t* GetRAMPageData(uint8_t page) { return m_ram.data() + page * 0x4000; }
    uint8_t GetDisplayedPage() const { return m_displayedPage; }

protected:
    // Types MACHINE_ZXSPECTRUM128 and MACHINE_ZXSPECTRUMPLUS2.
    Speccy128(MachineType type, MachineHostServices* host, const MachineConfig& config);
    friend std::unique_ptr<Machine> ConstructMachine(MachineType type, MachineHostServices* host,
                                                     const MachineConfig& config);

    // A paging write changed the screen bit: finishes the span shown since the last
    // switch of this frame and records this one.
    void SwitchScreenPage(uint8_t screenBit);
    // Copies the span from the recorded switch up to (line, column) from the page that
    // was displayed since.
    void OnScreenPageChange(int32_t column, int32_t line);

    uint8_t m_last7FFD = 0;
    bool m_switchPending = false;
    uint8_t m_switchScreenBit = 0;
    int32_t m_switchLine = -100;
    int32_t m_switchColumn = 0;
    uint8_t m_screenBit = 0;
    uint8_t m_displayedPage = 5;
    std::array<uint8_t, 4> m_bankPages{kNoPageId, 5, 2, 0};

private:
    void ClearSwitchRecord();
};
