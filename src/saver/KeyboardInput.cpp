/*
 * Turns the keyboard's state into the input record of an emulated machine: five-key half-rows plus
 * a word of joystick-like keys. Init builds the input system and then the keyboard, Poll rewrites
 * the record from a fresh reading, and Shutdown lets both objects go. Poll also works without a
 * keyboard and then reports no key pressed.
 */
#include "saver/KeyboardInput.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/Logger.h"
#include "saver/LumoScrive.h"

namespace {

// The half-rows in port order (row n is read with address line A(8 + n) low), column 0
// in bit 0.
constexpr std::array<std::array<uint8_t, 5>, 8> kKeyRows = {{
    {dik::kLeftShift, dik::kZ, dik::kX, dik::kC, dik::kV},
    {dik::kA, dik::kS, dik::kD, dik::kF, dik::kG},
    {dik::kQ, dik::kW, dik::kE, dik::kR, dik::kT},
    {dik::k1, dik::k2, dik::k3, dik::k4, dik::k5},
    {dik::k0, dik::k9, dik::k8, dik::k7, dik::k6},
    {dik::kP, dik::kO, dik::kI, dik::kU, dik::kY},
    {dik::kReturn, dik::kL, dik::kK, dik::kJ, dik::kH},
    {dik::kSpace, dik::kRightShift, dik::kM, dik::kN, dik::kB},
}};

// Pairs a keyboard code with the bit it sets in keyboardJoystick.
struct SpecialKey {
    uint8_t code;
    uint16_t bit;
};
constexpr std::array<SpecialKey, 6> kSpecialKeys = {{
    {dik::kLeft, MachineInput::kLeft},
    {dik::kRight, MachineInput::kRight},
    {dik::kUp, MachineInput::kUp},
    {dik::kDown, MachineInput::kDown},
    {dik::kTab, MachineInput::kFire},
    {dik::kBack, MachineInput::kBackspace},
}};

void LogKeyboard(const std::string& text) { GetLogger()->Write(0, "[DINP] " + text); }

// Hands the code back unchanged, so that Init can report and return in one statement.
HResult FailKeyboardStep(const std::string& text, HResult code)
{
    ReportDisplayError(text, code);
    return code;
}

} // namespace

// Stops at the first failing step and returns its code; objects made by then stay until Shutdown
// or another Init. The data format has to be set before the keyboard is acquired, as DirectInput
// requires.
HResult KeyboardInput::Init(platform::WindowId window)
{
    LogKeyboard("Initialising DInput");
    LogKeyboard("Creating DInput8 object");
    HResult result = m_platform.CreateInputSystem(m_inputSystem);
    if (Failed(result)) return FailKeyboardStep("Couldn't create a DI8 object", result);
    result = m_inputSystem->CreateKeyboard(m_keyboard);
    if (Failed(result)) return FailKeyboardStep("Couldn't create a DI8 device", result);
    result = m_keyboard->SetKeyStateFormat();
    if (Failed(result)) return FailKeyboardStep("Couldn't set DI8 DataFormat", result);
    result = m_keyboard->SetCooperativeLevel(window);
    if (Failed(result)) {
        char text[64];
        std::snprintf(text, sizeof text, "Couldn't set DI8 keyboard cooperative level to 0x%x",
                      platform::dinput::kCooperativeLevel);
        return FailKeyboardStep(text, result);
    }
    // The result is not checked: if the keyboard can't be had yet, Poll asks again after a failed
    // read.
    m_keyboard->Acquire();
    LogKeyboard("DInput initialised OK");
    return kOk;
}

// Can follow a failed Init, as the keyboard may be null. The keyboard goes before the system that
// created it.
void KeyboardInput::Shutdown()
{
    LogKeyboard("Shutting down DInput");
    if (m_keyboard) m_keyboard->Unacquire();
    m_keyboard.reset();
    m_inputSystem.reset();
    LogKeyboard("Shut down DInput OK");
}

// Returns whether F11 is down in this reading, so it stays true on every poll while the key is
// held.
bool KeyboardInput::Poll(MachineInput& input)
{
    m_keyState.fill(0);
    // One acquisition a frame at most: a keyboard another program holds stays silent
    // until it comes back, and the saver's frames go on meanwhile.
    if (m_keyboard && Failed(m_keyboard->ReadKeyState(m_keyState))) {
        // Nothing left in the buffer by the failed read may count as a key. Even if Acquire
        // succeeds, this poll reports no keys and the next one reads again.
        m_keyState.fill(0);
        m_keyboard->Acquire();
    }
    const auto down = [this](uint8_t code) { return m_keyState[code] != 0; };
    for (size_t row = 0; row < kKeyRows.size(); ++row) {
        uint8_t bits = 0;
        for (size_t column = 0; column < kKeyRows[row].size(); ++column) {
            // A set bit means pressed: A and D held together give columns 0 and 2 of row 1, so the
            // value 5.
            if (down(kKeyRows[row][column])) bits |= static_cast<uint8_t>(1u << column);
        }
        input.keyRows[row] = bits;
    }
    uint16_t special = 0;
    for (const SpecialKey& key : kSpecialKeys) {
        if (down(key.code)) special |= key.bit;
    }
    input.keyboardJoystick = special;
    input.joystick1 = 0;
    input.joystick2 = 0;
    // Advances on every poll, whether or not a key changed.
    ++input.generation;
    return down(dik::kF11);
}
