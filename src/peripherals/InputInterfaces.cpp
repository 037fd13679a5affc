#include "peripherals/InputInterfaces.h"

#include <array>

#include "emulation/Machine.h"
#include "emulation/MachineInput.h"
#include "foundation/NameTables.h"

namespace {

// The joystick setting value that selects the Boldfield interface; the settings'
// joystick names stop at the Fuller joystick, so it has no name of its own.
constexpr int kBoldfieldJoystickType = 7;

// The interface bit of each host joystick bit: left, right, up, down, fire.
using JoystickLayout = std::array<uint8_t, 5>;
constexpr JoystickLayout kKempstonLayout = {0x02, 0x01, 0x08, 0x04, 0x10};
constexpr JoystickLayout kBoldfieldLayout = {0x08, 0x04, 0x01, 0x02, 0x20};

uint8_t MapJoystick(uint8_t hostBits, const JoystickLayout& layout)
{
    uint8_t result = 0x00;
    for (size_t bit = 0; bit < layout.size(); ++bit) {
        if ((hostBits & (1u << bit)) != 0) result |= layout[bit];
    }
    return result;
}

// Kempston mouse ports: X and Y are told apart by address bits 8 to 10 (bit 5 clear);
// the buttons answer on the rest of the range with bit 9 set.
constexpr uint16_t kMousePositionMask = 0x0720;
constexpr uint16_t kMouseX = 0x0300;
constexpr uint16_t kMouseY = 0x0700;
constexpr uint16_t kMouseButtonsMask = 0x0320;
constexpr uint16_t kMouseButtons = 0x0200;
constexpr uint8_t kLeftButtonBit = 0x02;
constexpr uint8_t kRightButtonBit = 0x01;

} // namespace

// ---- KempstonJoystick ---------------------------------------------------------------

bool KempstonJoystick::ReadPort(uint16_t address, uint8_t* value)
{
    // The original interface decodes bits 5 to 7 of the port; most clones only bit 5.
    const uint8_t mask = m_machine->GetConfig().GenuineKempstonJoystickInterface ? 0xE0 : 0x20;
    if ((address & mask) != 0) return false;
    *value = MapJoystick(m_machine->GetJoystickState(JOYSTICK_KEMPSTON), kKempstonLayout);
    return true;
}

void KempstonJoystick::Dump(std::vector<std::string>& lines)
{
    lines.push_back(std::string("  Genuine Issue 4: ") +
                    (m_machine->GetConfig().GenuineKempstonJoystickInterface ? "true" : "false"));
}

// ---- KempstonMouse ------------------------------------------------------------------

bool KempstonMouse::ReadPort(uint16_t address, uint8_t* value)
{
    const MouseState* mouse = m_machine->m_mouse;
    const uint16_t position = address & kMousePositionMask;
    if (position == kMouseX) {
        *value = mouse != nullptr ? static_cast<uint8_t>(mouse->x) : 0x00;
        return true;
    }
    if (position == kMouseY) {
        // The interface counts upwards, the host's Y downwards.
        *value = mouse != nullptr ? static_cast<uint8_t>(0u - static_cast<uint32_t>(mouse->y)) : 0x00;
        return true;
    }
    if ((address & kMouseButtonsMask) == kMouseButtons) {
        uint8_t buttons = 0xFF;
        if (mouse != nullptr && mouse->leftDown) buttons &= ~kLeftButtonBit;
        if (mouse != nullptr && mouse->rightDown) buttons &= ~kRightButtonBit;
        *value = buttons;
        return true;
    }
    return false;
}

// ---- BoldfieldJoystick --------------------------------------------------------------

bool BoldfieldJoystick::ReadPort(uint16_t address, uint8_t* value)
{
    if ((address & 1) == 0) return false;
    *value = MapJoystick(m_machine->GetJoystickState(kBoldfieldJoystickType), kBoldfieldLayout);
    return true;
}
