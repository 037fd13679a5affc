#pragma once
// The Spectrum add-ons that speak through an SP0256-AL2: the Fuller Orator, the
// DK'Tronics speech synthesiser and the Currah MicroSpeech. Each owns its chip, hands it
// the machine's clock and puts it into the machine's audio devices while it lives. The
// chip renders lazily, so every status read and allophone write first brings it up to
// the CPU's T-state; the chip counts as busy while two allophones wait.
//
// A unit needs the allophone pack: without one it cannot be initialised, and the
// factory makes no device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulation/Peripheral.h"
#include "chips/SP0256AL2.h"

class Machine;

class SpeechUnit : public Peripheral, private SpeechClock {
public:
    ~SpeechUnit() override;

    // Loads the shared pack if need be; false when it cannot be played.
    bool Initialise() override;
    // The chip falls silent at normal speed; allophones already waiting stay.
    void Reset() override { m_chip.Reset(); }
    void Dump(std::vector<std::string>& lines) override { m_chip.Dump(lines); }
    // The chip logs its speech text as LogSpeech says.
    void ApplyConfig(const MachineConfig& config) override;

    SP0256AL2& Chip() { return m_chip; }

protected:
    // The status byte reads `busyStatus` while the chip is busy, `readyStatus` otherwise.
    SpeechUnit(Machine* machine, PeripheralType type, uint8_t busyStatus, uint8_t readyStatus);

    // What a unit with memory lays out once the pack is known to be good.
    virtual void InitialiseMemory() {}
    // The chip caught up, then the status byte.
    uint8_t ReadStatus();
    // The chip caught up, then the allophone written.
    void WriteAllophone(uint8_t value);

private:
    uint32_t FrameTState() const override;
    uint32_t TStatesPerFrame() const override;
    uint64_t AbsoluteTState() const override;

    uint8_t m_busyStatus;
    uint8_t m_readyStatus;
    SP0256AL2 m_chip;
};

// Status on any port with low byte 0xBF (bit 7 set when ready), allophones on any port
// with low byte 0x9F.
class FullerOrator final : public SpeechUnit {
public:
    static constexpr uint8_t kStatusPortLow = 0xBF;
    static constexpr uint8_t kAllophonePortLow = 0x9F;

    explicit FullerOrator(Machine* machine);

    bool MapsMemory() override { return false; }
    bool ReadPort(uint16_t address, uint8_t* value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
};

// Status (bit 7 set when busy) and allophones on port 0x007F, all sixteen bits decoded,
// so OUT (0x7F),A reaches it only with A = 0.
class DKSpeechSynth final : public SpeechUnit {
public:
    static constexpr uint16_t kPort = 0x007F;

    explicit DKSpeechSynth(Machine* machine);

    bool MapsMemory() override { return false; }
    bool ReadPort(uint16_t address, uint8_t* value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
};

// A 2 KB ROM paged over 0x0000-0x0FFF (twice) with the chip at 0x1000-0x1FFF and its
// speed latch at 0x3000/0x3001. The Spectrum's bus offers it every memory access as well
// as every port access; any access to 0x0038, which the interrupt routine reads every
// frame, flips the paging.
class CurrahSpeech final : public SpeechUnit {
public:
    static constexpr uint16_t kToggleAddress = 0x0038;
    static constexpr size_t kRomSize = 0x0800;
    static constexpr uint32_t kFastSpeed = 107;

    explicit CurrahSpeech(Machine* machine);

    bool MapsMemory() override { return true; }
    bool ReadPort(uint16_t address, uint8_t* value) override;
    bool WritePort(uint16_t address, uint8_t value) override;

private:
    // Fetches the ROM and lays out the regions; the unit stays paged out.
    void InitialiseMemory() override;
    void TogglePaging();
};
