#pragma once
// The slot interface of a board that colours a monochrome machine's display: an add-on
// that also holds the colour mode the machine draws with. The ZX81 reads the mode after
// each port write the board claimed; the boards themselves live with the other add-ons.
#include <cstdint>

#include "emulation/Peripheral.h"
#include "emulation/PeripheralType.h"

class Machine;

class ColourBoard : public Peripheral {
public:
    // What the board asks of the machine's display: no colour, the colour of each
    // character code, or an attribute file.
    enum ColourMode : uint32_t {
        kColourDisabled = 0,
        kColourCharacterCode = 1,
        kColourAttributeFile = 2,
    };

    virtual ColourMode GetColourMode() const = 0;

protected:
    ColourBoard(Machine* machine, PeripheralType type) : Peripheral(machine, type) {}
};
