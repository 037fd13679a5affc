#include "peripherals/PeripheralFactory.h"

#include "peripherals/InputInterfaces.h"
#include "peripherals/RomCartridges.h"

namespace peripherals {

namespace {

std::unique_ptr<Peripheral> Construct(PeripheralType type, Machine* machine)
{
    switch (type) {
    case PERIPHERAL_KEMPSTON_JOYSTICK: return std::make_unique<KempstonJoystick>(machine);
    case PERIPHERAL_KEMPSTON_MOUSE: return std::make_unique<KempstonMouse>(machine);
    case PERIPHERAL_INTERFACE2: return std::make_unique<Interface2>(machine);
    case PERIPHERAL_CURRAH_SOURCE: return std::make_unique<CurrahSource>(machine);
    case PERIPHERAL_BOLDFIELD_JOYSTICK: return std::make_unique<BoldfieldJoystick>(machine);
    default: return nullptr;
    }
}

} // namespace

std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType type, Machine& machine,
                                             std::optional<uint32_t> /*variant*/)
{
    std::unique_ptr<Peripheral> device = Construct(type, &machine);
    if (device == nullptr || !device->Initialise()) return nullptr;
    return device;
}

} // namespace peripherals
