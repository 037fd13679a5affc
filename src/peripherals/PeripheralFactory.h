#pragma once
// Makes the add-on devices. The machine asks its host for a device when it attaches
// one (Machine::AddPeripheral, after the model accepted the kind), and the host hands
// the request on to this factory.
#include <cstdint>
#include <memory>
#include <optional>

#include "peripherals/Peripheral.h"
#include "peripherals/PeripheralType.h"

class Machine;

namespace peripherals {

// A new, initialised device of `type` for `machine`; null when the type names no kind,
// when this program has no device of that kind, or when the device could not be
// initialised. `variant` is meant for the kinds a snapshot restores with a setting of
// their own; the kinds made here ignore it.
std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                             std::optional<uint32_t> variant = std::nullopt);

} // namespace peripherals
