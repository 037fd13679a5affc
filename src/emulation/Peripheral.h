#pragma once
// An add-on device plugged into an emulated machine. A machine holds at most one device
// of each kind, in the slot of its type; while a device is paged in, the machine lays
// its memory regions over the address space after the model's own.
//
// This slot interface is all the machines know of their add-ons: the devices themselves
// live in the peripherals library above the machines, which makes them through the host.
#include <cstdint>
#include <string>
#include <vector>

#include "chips/RomImage.h"
#include "emulation/MemoryMap.h"
#include "emulation/PeripheralType.h"

class Machine;
struct MachineConfig;

class Peripheral {
public:
    Peripheral(const Peripheral&) = delete;
    Peripheral& operator=(const Peripheral&) = delete;
    virtual ~Peripheral() = default;

    virtual std::string GetName() { return PeripheralTypeName(m_type); }
    // Whether the device has memory regions.
    virtual bool MapsMemory() = 0;
    // Acquires the device's resources; sets and returns the initialised flag.
    virtual bool Initialise()
    {
        m_initialised = true;
        return true;
    }
    virtual void Reset() {}
    // The machine's changed settings, for a device that keeps a copy of some of them.
    virtual void ApplyConfig(const MachineConfig& /*config*/) {}
    // A bus read; `value` holds the bus value gathered so far. True when claimed.
    virtual bool ReadPort(uint16_t /*address*/, uint8_t* /*value*/) { return false; }
    virtual bool WritePort(uint16_t /*address*/, uint8_t /*value*/) { return false; }
    // Re-applies the machine's memory maps when the flag changes.
    virtual void SetPagedIn(bool pagedIn);
    // Appends the device's own state lines for the machine's state dump.
    virtual void Dump(std::vector<std::string>& /*lines*/) {}

    // A snapshot's copy of the device's ROM: the first bytes given (at most the image's
    // length) replace the image's, in place, and the image is marked custom. A device
    // without a ROM keeps nothing.
    void ReplaceRomImage(const std::vector<uint8_t>& bytes);

    // The device's lines of the state dump: its name, whether it is paged in (for a
    // device with memory), then its own lines.
    void DescribeState(std::vector<std::string>& lines);

    Machine* GetMachine() const { return m_machine; }
    PeripheralType GetType() const { return m_type; }
    bool IsPagedIn() const { return m_pagedIn; }
    bool IsInitialised() const { return m_initialised; }
    const std::vector<MemoryMapEntry>& GetMemoryMap() const { return m_memoryMap; }
    const RomImage& GetRom() const { return m_rom; }

protected:
    Peripheral(Machine* machine, PeripheralType type) : m_machine(machine), m_type(type) {}

    Machine* m_machine;
    PeripheralType m_type;
    std::vector<MemoryMapEntry> m_memoryMap;
    RomImage m_rom;
    bool m_pagedIn = false;
    bool m_initialised = false;
};
