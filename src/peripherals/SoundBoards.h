#pragma once
// The sound add-ons. Five boards carry an AY-3-8912: the Fuller Box (with a joystick
// port), the DK'Tronics 3-channel synthesiser and the Didaktik Melodik on the Spectrum,
// the EME Sound Box on the Jupiter ACE and the QS Sound Board on the ZX80/ZX81. The
// Cheetah SpecDrum is an 8-bit sample output on the Spectrum.
//
// Each board owns its audio device and puts it into the machine's list of audio
// devices while it lives, so the machine drives and mixes it with its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/AY8912.h"
#include "chips/Beeper.h"
#include "emulation/Peripheral.h"

class Machine;

// One address decode: the access matches when the address AND `mask` equals `value`.
struct PortDecode {
    uint16_t mask;
    uint16_t value;

    bool Matches(uint16_t address) const { return (address & mask) == value; }
};

// How a board wires its AY: the chip's clock and step, and which addresses select a
// register, write it and read it back (no read on a board without one).
struct AYBoardWiring {
    uint32_t clockHz;
    uint32_t step; // tone-clock ticks per output sample, 19 fraction bits
    PortDecode select;
    PortDecode dataWrite;
    std::optional<PortDecode> dataRead;
};

// A board with an AY chip. Every decoded access is claimed; a register-select write
// stores any byte, a data write reaches the chip at the CPU's T-state in the frame.
class AYSoundBoard : public Peripheral {
public:
    ~AYSoundBoard() override;

    bool MapsMemory() override { return false; }
    void Reset() override { m_chip.Reset(); }
    bool ReadPort(uint16_t address, uint8_t* value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void Dump(std::vector<std::string>& lines) override { m_chip.Dump(lines); }

    AY8912& Chip() { return m_chip; }
    const AYBoardWiring& Wiring() const { return m_wiring; }

protected:
    AYSoundBoard(Machine* machine, PeripheralType type, const AYBoardWiring& wiring);

private:
    AYBoardWiring m_wiring;
    AY8912 m_chip;
};

// The Fuller Box also answers its joystick at port 0x007F.
class FullerBox final : public AYSoundBoard {
public:
    static constexpr uint16_t kJoystickPort = 0x007F;

    explicit FullerBox(Machine* machine);

    bool ReadPort(uint16_t address, uint8_t* value) override;
};

class DK3ChannelSound final : public AYSoundBoard {
public:
    explicit DK3ChannelSound(Machine* machine);
};

class DidaktikMelodik final : public AYSoundBoard {
public:
    explicit DidaktikMelodik(Machine* machine);
};

class EMESoundBox final : public AYSoundBoard {
public:
    explicit EMESoundBox(Machine* machine);
};

// Memory-mapped on the ZX80/ZX81: the machine's bus hands its memory accesses of
// 0x7FFE and 0x7FFF to ReadPort and WritePort, and still writes the byte to memory.
class QSSoundBoard final : public AYSoundBoard {
public:
    static constexpr uint16_t kDataAddress = 0x7FFE;
    static constexpr uint16_t kSelectAddress = 0x7FFF;

    explicit QSSoundBoard(Machine* machine);
};

// An 8-bit DAC on every port write with address bit 5 clear. The byte is heard as
// volume x (byte - 128), so 0x80 is silence.
class CheetahSpecDrum final : public Peripheral {
public:
    explicit CheetahSpecDrum(Machine* machine);
    ~CheetahSpecDrum() override;

    bool MapsMemory() override { return false; }
    // Silences the output from the CPU's T-state on and forgets the last byte.
    void Reset() override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void Dump(std::vector<std::string>& lines) override;

    Beeper& Output() { return m_output; }
    uint8_t LastValue() const { return m_lastValue; }

private:
    Beeper m_output;
    uint8_t m_lastValue = 0;
};
