/*
 * Connects the AY boards and the SpecDrum to the machine's ports and to its audio mix. The AY
 * boards share one port handler and differ in a constant wiring, which says which addresses reach
 * the chip; a port call returns true when the board claims the access and false when it does not.
 * Data bytes and DAC levels are passed on with the CPU's T-state in the frame, so a sound changes
 * at the moment of the write. Audio devices join the machine's list in the constructor and leave
 * it in the destructor, so the machine must outlive the boards.
 */
#include "peripherals/SoundBoards.h"

#include <array>

#include "emulation/Machine.h"
#include "foundation/HexText.h"
#include "foundation/NameTables.h"

namespace {

constexpr uint32_t kSpectrumAYClock = 1773280;
constexpr uint32_t kEMEClock = 1773400;
constexpr uint32_t kQSClock = 812500;
// Tone-clock ticks per sample with 19 fraction bits: 5.0 for the 1.77 MHz chips,
// 2.25 for the QS board's slower clock.
constexpr uint32_t kStepFive = 0x280000;
// With 19 fraction bits 1.0 is 0x80000, so 2.25 is 0x100000 + 0x20000.
constexpr uint32_t kStepQS = 0x120000;

// The high address byte is ignored: LowByte(0x3F) matches 0x003F and 0xFE3F alike.
constexpr PortDecode LowByte(uint8_t value) { return {0x00FF, value}; }
constexpr PortDecode WholeAddress(uint16_t value) { return {0xFFFF, value}; }

// Writes decode the low byte only, but the read needs the whole address: 0x013F selects a register
// when written and is not claimed when read.
constexpr AYBoardWiring kFullerWiring = {kSpectrumAYClock, kStepFive, LowByte(0x3F), LowByte(0x5F),
                                         WholeAddress(0x003F)};
constexpr AYBoardWiring kDK3ChannelWiring = {kSpectrumAYClock, kStepFive, LowByte(0x3F), LowByte(0x5F),
                                             std::nullopt};
// The Melodik sits on the 128K machines' AY ports, decoded on bits 15, 14 and 1.
constexpr AYBoardWiring kMelodikWiring = {kSpectrumAYClock, kStepFive, {0xC002, 0xC000}, {0xC002, 0x8000},
                                          PortDecode{0xC002, 0xC000}};
constexpr AYBoardWiring kEMEWiring = {kEMEClock, kStepFive, LowByte(0xFD), LowByte(0xFF), LowByte(0xFF)};
constexpr AYBoardWiring kQSWiring = {kQSClock, kStepQS, WholeAddress(QSSoundBoard::kSelectAddress),
                                     WholeAddress(QSSoundBoard::kDataAddress),
                                     WholeAddress(QSSoundBoard::kDataAddress)};

// The Fuller joystick port's bit for each host joystick bit: left, right, up, down, fire.
constexpr std::array<uint8_t, 5> kFullerJoystickBits = {0x04, 0x08, 0x01, 0x02, 0x80};

} // namespace

// ---- AYSoundBoard -------------------------------------------------------------------

AYSoundBoard::AYSoundBoard(Machine* machine, PeripheralType type, const AYBoardWiring& wiring)
    : Peripheral(machine, type), m_wiring(wiring),
      m_chip(machine->GetTimings().tstatesPerFrame, wiring.clockHz, wiring.step)
{
    m_machine->AddAudioDevice(m_chip);
}

AYSoundBoard::~AYSoundBoard()
{
    // The destructor body runs before the members are destroyed, so the chip leaves the machine's
    // list while it still exists.
    m_machine->RemoveAudioDevice(m_chip);
}

bool AYSoundBoard::ReadPort(uint16_t address, uint8_t* value)
{
    // A board without a read decode stops at the first test. An unclaimed read leaves *value
    // untouched.
    if (!m_wiring.dataRead.has_value() || !m_wiring.dataRead->Matches(address)) return false;
    *value = m_chip.ReadData();
    return true;
}

bool AYSoundBoard::WritePort(uint16_t address, uint8_t value)
{
    // In each of the wirings above, no address matches both decodes, so the order of the two tests
    // does not change the result.
    if (m_wiring.select.Matches(address)) {
        m_chip.SelectRegister(value);
        return true;
    }
    if (m_wiring.dataWrite.Matches(address)) {
        m_chip.WriteData(value, m_machine->GetFrameTState());
        return true;
    }
    return false;
}

// ---- The AY boards ------------------------------------------------------------------

FullerBox::FullerBox(Machine* machine) : AYSoundBoard(machine, PERIPHERAL_FULLER_BOX, kFullerWiring) {}

bool FullerBox::ReadPort(uint16_t address, uint8_t* value)
{
    // The joystick port is handled first because the Fuller wiring reads the AY at 0x003F only;
    // the base class would not claim 0x007F.
    if (address != kJoystickPort) return AYSoundBoard::ReadPort(address, value);
    // Only the keyboard joystick's choice wires the host's joysticks to this port;
    // the physical joysticks set to Fuller alone do not.
    uint8_t bits = 0x00;
    if (m_machine->GetConfig().EmulatedJoystick == JOYSTICK_FULLER) {
        const uint8_t host = m_machine->GetJoystickState(JOYSTICK_FULLER);
        // Host bit n becomes table entry n: left and fire, 0x11, give 0x04 | 0x80 = 0x84. Host
        // bits above 4 are ignored.
        for (size_t bit = 0; bit < kFullerJoystickBits.size(); ++bit) {
            if ((host & (1u << bit)) != 0) bits |= kFullerJoystickBits[bit];
        }
    }
    *value = bits;
    // The port is claimed even when no joystick is wired to it, and then reads 0x00.
    return true;
}

DK3ChannelSound::DK3ChannelSound(Machine* machine)
    : AYSoundBoard(machine, PERIPHERAL_DK_3CHANNEL_SOUND, kDK3ChannelWiring)
{
}

// With mask 0xC002, port 0xFFFD gives 0xC000 and so selects a register or reads it back, while
// 0xBFFD gives 0x8000 and writes data.
DidaktikMelodik::DidaktikMelodik(Machine* machine)
    : AYSoundBoard(machine, PERIPHERAL_DIDAKTIK_MELODIK, kMelodikWiring)
{
}

EMESoundBox::EMESoundBox(Machine* machine) : AYSoundBoard(machine, PERIPHERAL_EME_SOUNDBOX, kEMEWiring) {}

QSSoundBoard::QSSoundBoard(Machine* machine) : AYSoundBoard(machine, PERIPHERAL_QS_SOUNDBOARD, kQSWiring) {}

// ---- CheetahSpecDrum ----------------------------------------------------------------

CheetahSpecDrum::CheetahSpecDrum(Machine* machine)
    : Peripheral(machine, PERIPHERAL_CHEETAH_SPECDRUM), m_output(AudioRole::Samples)
{
    // The frame length is set before the device joins the machine's list, so the machine does not
    // meet an output without one.
    m_output.SetTStatesPerFrame(machine->GetTimings().tstatesPerFrame);
    m_machine->AddAudioDevice(m_output);
}

CheetahSpecDrum::~CheetahSpecDrum()
{
    m_machine->RemoveAudioDevice(m_output);
}

void CheetahSpecDrum::Reset()
{
    m_lastValue = 0;
    // Level 0 is what byte 0x80 would give. The stored byte is there for reporting; the level is
    // not worked out from it.
    m_output.SetLevel(m_machine->GetFrameTState(), 0);
}

bool CheetahSpecDrum::WritePort(uint16_t address, uint8_t value)
{
    // Only bit 5 counts: port 0xDF has it clear and is claimed, port 0xFF has it set and is not.
    if ((address & 0x20) != 0) return false;
    m_lastValue = value;
    // At most 100 x 127 and 100 x -128: always a 16-bit sample.
    const auto level = static_cast<int32_t>(m_output.Volume()) * (int32_t{value} - 128);
    m_output.SetLevel(m_machine->GetFrameTState(), static_cast<int16_t>(level));
    return true;
}

void CheetahSpecDrum::Dump(std::vector<std::string>& lines)
{
    lines.push_back("  Last value written to DAC: " + utils::DollarHex2(m_lastValue));
}
