#pragma once
// Makes the add-on devices. The machine asks its host for a device when it attaches
// one (Machine::AddPeripheral, after the model accepted the kind), and the host hands
// the request on to this factory.
#include <cstdint>
#include <memory>
#include <optional>

#include "emulation/Peripheral.h"
#include "emulation/PeripheralType.h"

class Machine;

namespace peripherals {

// A new, initialised device of `type` for `machine`; null when the type names no kind,
// when this program has no device of that kind, or when the device could not be
// initialised. `variant` is what a snapshot restores: Interface 1's microdrive count
// (the setting IF1Microdrives otherwise) and the Multiface's model (null above 2; by
// machine otherwise). The other kinds ignore it.
std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                             std::optional<uint32_t> variant = std::nullopt);

} // namespace peripherals
