// Counting and logging of the CPU's port accesses, and the joystick state that the
// joystick add-ons read. Counting costs a map update per access, so it happens only
// while HardwareLogLevel asks for it.
#include "emulation/Machine.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"

void Machine::CountPortRead(uint16_t port, uint8_t value)
{
    const int32_t level = GetSettings().HardwareLogLevel;
    if (level < 1) return;
    ++m_portReadCounts[port];
    if (level < 2) return;
    const zude80::Z80& cpu = *GetZ80Const();
    GetLogger()->Write(0, "[MACH] Z80 is reading port " + utils::DollarHex4(port) + ". Result: " +
                              utils::DollarHex2(value) + ". PC: " + utils::DollarHex4(cpu.m_instructionPc) +
                              ", T-States: " + std::to_string(cpu.m_tstates));
}

void Machine::CountPortWrite(uint16_t port, uint8_t value)
{
    const int32_t level = GetSettings().HardwareLogLevel;
    if (level < 1) return;
    ++m_portWriteCounts[port];
    if (level < 3) return;
    const zude80::Z80& cpu = *GetZ80Const();
    GetLogger()->Write(0, "[MACH] Z80 is writing value " + utils::DollarHex4(value) + " to port " +
                              utils::DollarHex4(port) + ". PC: " + utils::DollarHex4(cpu.m_instructionPc) +
                              ", T-States: " + std::to_string(cpu.m_tstates));
}

uint8_t Machine::GetJoystickState(int joystickType) const
{
    if (m_input == nullptr) return 0;
    const Settings& settings = GetSettings();
    uint8_t state = 0;
    // The keyboard word carries PC keys from bit 6 up, Backspace among them: only its
    // joystick bits may reach a joystick port.
    constexpr uint16_t kJoystickBits =
        MachineInput::kLeft | MachineInput::kRight | MachineInput::kUp | MachineInput::kDown | MachineInput::kFire;
    if (settings.EmulatedJoystick == joystickType) {
        state |= static_cast<uint8_t>(m_input->keyboardJoystick & kJoystickBits);
    }
    if (settings.Joystick1EmuType == joystickType) state |= m_input->joystick1;
    if (settings.Joystick2EmuType == joystickType) state |= m_input->joystick2;
    return state;
}
