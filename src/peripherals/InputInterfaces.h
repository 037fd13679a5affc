#pragma once
// The add-ons that feed the host's joysticks and mouse to the emulated machine: the
// Kempston joystick and mouse interfaces of the Spectrum and the Boldfield joystick
// interface of the Jupiter ACE. Each answers port reads only, has no memory and keeps
// no state of its own: a read maps the host's current input to the interface's bits.
#include <cstdint>
#include <string>
#include <vector>

#include "emulation/Peripheral.h"

class Machine;

class KempstonJoystick final : public Peripheral {
public:
    explicit KempstonJoystick(Machine* machine) : Peripheral(machine, PERIPHERAL_KEMPSTON_JOYSTICK) {}

    bool MapsMemory() override { return false; }
    // Claims reads whose low byte has bit 5 clear (bits 5 to 7 with a genuine
    // interface) and answers the joysticks that emulate a Kempston joystick.
    bool ReadPort(uint16_t address, uint8_t* value) override;
    void Dump(std::vector<std::string>& lines) override;
};

class KempstonMouse final : public Peripheral {
public:
    explicit KempstonMouse(Machine* machine) : Peripheral(machine, PERIPHERAL_KEMPSTON_MOUSE) {}

    bool MapsMemory() override { return false; }
    // Answers the mouse's X and Y positions and its buttons on their ports.
    bool ReadPort(uint16_t address, uint8_t* value) override;
};

class BoldfieldJoystick final : public Peripheral {
public:
    explicit BoldfieldJoystick(Machine* machine) : Peripheral(machine, PERIPHERAL_BOLDFIELD_JOYSTICK) {}

    bool MapsMemory() override { return false; }
    // Claims odd ports and answers the joysticks that emulate a Boldfield joystick.
    bool ReadPort(uint16_t address, uint8_t* value) override;
};
