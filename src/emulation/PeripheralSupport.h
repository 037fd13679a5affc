#pragma once
// Which add-on kinds each model accepts, as masks over the PeripheralType bits: the
// models answer Machine::SupportsPeripheral from here. Header-only, so the models in
// the emulation core use it without linking the peripherals library.
#include <cstdint>

#include "foundation/NameTables.h"
#include "emulation/PeripheralType.h"

inline constexpr uint32_t kPeripheralsSpectrum48 = 0x371FF;    // 0-8, 12, 13, 14, 16, 17
inline constexpr uint32_t kPeripheralsSpectrum128 = 0x207F;    // 0-6, 13
inline constexpr uint32_t kPeripheralsSpectrumPlus3 = 0x202F;  // 0, 1, 2, 3, 5, 13
inline constexpr uint32_t kPeripheralsZX81 = 0x80240;          // 6, 9, 19
inline constexpr uint32_t kPeripheralsZX80 = 0x240;            // 6, 9
inline constexpr uint32_t kPeripheralsJupiterAce = 0x8C00;     // 10, 11, 15

// The kinds a model accepts; 0 for a value that names no model.
constexpr uint32_t SupportedPeripheralMask(MachineType model)
{
    switch (model) {
    case MACHINE_ZXSPECTRUM16:
    case MACHINE_ZXSPECTRUM48: return kPeripheralsSpectrum48;
    case MACHINE_ZXSPECTRUM128:
    case MACHINE_ZXSPECTRUMPLUS2: return kPeripheralsSpectrum128;
    case MACHINE_ZXSPECTRUMPLUS2A:
    case MACHINE_ZXSPECTRUMPLUS3: return kPeripheralsSpectrumPlus3;
    case MACHINE_ZX80: return kPeripheralsZX80;
    case MACHINE_ZX81: return kPeripheralsZX81;
    case MACHINE_JUPITERACE: return kPeripheralsJupiterAce;
    default: return 0;
    }
}

constexpr bool ModelSupportsPeripheral(MachineType model, PeripheralType type)
{
    const auto index = static_cast<uint32_t>(type);
    return index < kPeripheralTypeCount && (SupportedPeripheralMask(model) & (1u << index)) != 0;
}
