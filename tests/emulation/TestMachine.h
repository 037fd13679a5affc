#pragma once
// A minimal machine for tests and benchmarks of the machine framework: a 16 KB ROM at
// 0x0000 and 48 KB of RAM above it, a Spectrum-like frame of 69,888 T-states at 3.5 MHz
// with a 32 T-state INT pulse, and a speaker on bit 4 of port 0xFE. A fake host
// (FakeHost.h) stands in for the emulator host.
//
// API:
//   FakeHost host;  TestMachine machine(&host);  machine.PowerOn();
//   machine.Rom(), machine.GetRam()             the bytes behind the memory map
//   machine.SetMemoryMap({...})                 replaces the model's regions and applies
//   machine.Speaker()                           the port 0xFE beeper (an audio device)
//
// The bus tests breakpoints as the real adapters do: execute breakpoints before each
// instruction, data reads and writes, port reads and writes.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "chips/Beeper.h"
#include "emulation/Breakpoint.h"
#include "emulation/Machine.h"
#include "emulation/z80/Z80.h"
#include "FakeHost.h"
#include "TestPeripheral.h"

namespace lumo::test {

class TestMachine final : public Machine {
public:
    static constexpr uint32_t kFrameLength = 69888;
    static constexpr uint32_t kClockHz = 3500000;
    static constexpr uint32_t kIntLength = 32;
    static constexpr uint8_t kRomId = ROM_ZXSPECTRUM48;
    static constexpr uint8_t kRamPage = 0;

    // `type` is only what the machine reports as its model.
    explicit TestMachine(MachineHostServices* host, MachineType type = MACHINE_ZXSPECTRUM48,
                         const MachineConfig& config = MachineConfig::Defaults())
        : Machine(type, host, config), m_cpu(*this), m_speaker(AudioRole::Speaker)
    {
        RegisterEvents();
        m_roms.push_back(RomImage{std::vector<uint8_t>(0x4000, 0), kRomId, false});
        AddAudioDevice(m_speaker);
    }

    ~TestMachine() override { std::erase(m_audioDevices, &m_speaker); }

    LSError PowerOn() override
    {
        m_timings.clockHz = kClockHz;
        m_timings.tstatesPerFrame = kFrameLength;
        m_timings.intLength = kIntLength;
        m_speaker.SetTStatesPerFrame(kFrameLength);
        m_ram.assign(0xC000, 0);
        FillRamFromSeed();
        BuildMemoryMap();
        m_scheduler.Clear();
        m_scheduler.Schedule(m_eventFrameStart, 0, true);
        m_scheduler.Schedule(m_eventIntHigh, kIntLength, true);
        m_scheduler.Schedule(m_eventFrameEnd, kFrameLength, true);
        return LS_OK;
    }

    void BuildMemoryMap() override
    {
        if (!m_customMap) {
            m_memoryMap = {
                {0x0000, 0x4000, 0x4000, 0, Rom().data(), nullptr, kRomId, kNoPageId},
                {0x4000, 0xC000, 0xC000, 0xC000, m_ram.data(), m_ram.data(), kNoPageId, kRamPage},
            };
        }
        ApplyMemoryMaps();
    }

    void SetMemoryMap(std::vector<MemoryMapEntry> entries)
    {
        m_customMap = true;
        m_memoryMap = std::move(entries);
        ApplyMemoryMaps();
    }

    uint32_t GetFrameTState() override { return m_cpu.m_tstates; }
    SpeccyDisplayFrame* GetDisplay() override { return nullptr; }
    void GetMemoryLayout(MemoryLayout& layout) override { layout = MemoryLayout{0, 0xFFFF}; }
    int GetNativeSnapshotType() override { return -1; }
    void Reset() override {}
    bool CanSaveAs(FileType) override { return false; }
    const zude80::Z80* GetZ80Const() const override { return &m_cpu; }
    zude80::Z80* GetZ80() override { return &m_cpu; }
    bool SupportsPeripheral(PeripheralType type) override { return type != PERIPHERAL_CHROMA80; }

    void OnFrameStart() override
    {
        ++m_frameStarts;
        m_cpu.m_intLine = 0;
    }
    void OnFrameEnd() override { ++m_frameEnds; }
    void SetINTLineHigh() override { m_cpu.m_intLine = 1; }

    std::vector<uint8_t>& Rom() { return m_roms[0].bytes; }
    Beeper& Speaker() { return m_speaker; }
    zude80::Z80& Cpu() { return m_cpu; }
    // Copies bytes into memory through the page tables (ROM included).
    void Load(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t byte : bytes) {
            PagedAddress pa{address++};
            if (pa.address < 0x4000) {
                Rom()[pa.address] = byte;
            } else {
                WritePagedByte(pa, byte);
            }
        }
    }

    int m_frameStarts = 0;
    int m_frameEnds = 0;
    // Called from a port write, to test scheduling in the middle of a run.
    std::function<void(uint16_t, uint8_t)> m_onPortWrite;
    // What every port read gives.
    uint8_t m_portValue = 0xFF;

private:
    // The bus: memory through the page tables, every port access 4 T-states, the
    // speaker on bit 4 of any even port.
    class Bus final : public zude80::Z80 {
    public:
        explicit Bus(TestMachine& machine) : m_machine(machine) {}
        void BeforeFetch(uint16_t pc) override { m_machine.CheckExecuteBreakpoints(pc); }
        void OnHalt(uint16_t) override { m_machine.CheckHaltBreakpoints(); }
        uint8_t ReadMemory(uint16_t address) override
        {
            const uint8_t value = m_machine.ReadByte(address);
            if (m_notM1 != 0 && Watched(BreakpointType::kMemRead)) {
                m_machine.CheckBreakpoints(BreakpointType::kMemRead, address, value);
            }
            return value;
        }
        void WriteMemory(uint16_t address, uint8_t value) override
        {
            if (Watched(BreakpointType::kMemWrite)) m_machine.CheckBreakpoints(BreakpointType::kMemWrite, address, value);
            m_machine.WriteByte(address, value);
        }
        uint8_t ReadPort(uint16_t port) override
        {
            m_tstates += 4;
            const uint8_t value = m_machine.m_portValue;
            if (Watched(BreakpointType::kPortRead)) m_machine.CheckBreakpoints(BreakpointType::kPortRead, port, value);
            return value;
        }
        void WritePort(uint16_t port, uint8_t value) override
        {
            if (Watched(BreakpointType::kPortWrite)) m_machine.CheckBreakpoints(BreakpointType::kPortWrite, port, value);
            if ((port & 1) == 0) {
                Beeper& speaker = m_machine.m_speaker;
                speaker.SetLevel(m_tstates, (value & 0x10) != 0 ? speaker.Amplitude() : int16_t{0});
            }
            if (m_machine.m_onPortWrite) m_machine.m_onPortWrite(port, value);
            m_tstates += 4;
        }

    private:
        bool Watched(uint32_t type) const { return (m_machine.GetEnabledBreakpointTypes() & type) != 0; }

        TestMachine& m_machine;
    };

    Bus m_cpu;
    Beeper m_speaker;
    bool m_customMap = false;
};

} // namespace lumo::test
