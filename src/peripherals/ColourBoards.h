#pragma once
// The colour add-ons of the monochrome machines: the ETI Colour Video board of the
// Jupiter ACE and the Chroma 81 and Chroma 80 interfaces of the ZX81 and ZX80. The
// boards hold the colour state; the machines' display code draws with it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emulation/ColourBoard.h"
#include "emulation/Peripheral.h"

class Machine;

// Colours the Jupiter ACE's character cells. It writes straight into the colour half
// (bytes 32-63 of each 64-byte line) of the machine's display frame: at creation every
// cell becomes colour 7; a write of 0x2700 with bit 7 set latches a colour, and a write
// to a cell of the character screen (0x2400-0x26FF) paints the cell's eight lines with
// the latch.
class ETIColourVideo final : public Peripheral {
public:
    static constexpr uint16_t kLatchAddress = 0x2700;
    static constexpr uint16_t kScreenStart = 0x2400;
    static constexpr uint16_t kScreenEnd = 0x2700; // one past the last cell
    static constexpr uint8_t kInitialColour = 7;

    explicit ETIColourVideo(Machine* machine);

    bool MapsMemory() override { return false; }
    bool WritePort(uint16_t address, uint8_t value) override;
    void Dump(std::vector<std::string>& lines) override;

    uint8_t Latch() const { return m_latch; }

private:
    // Writes `colour` into the colour bytes of `column` on display lines [firstLine,
    // endLine). Nothing when the machine has no display frame of the expected size.
    void PaintColumn(uint32_t firstLine, uint32_t endLine, uint32_t column, uint8_t colour);

    uint8_t m_latch = kInitialColour;
};

// Where a Chroma interface shows one of its two memories in the address space.
struct ChromaWindow {
    uint16_t start;
    uint16_t size;
    bool colourMemory; // false: the RAM
    uint16_t offset;
};

// The Chroma interfaces: 16 KB of colour memory and 16 KB of RAM laid over the
// machine's address space from the start, and one control port, 0x7FEF, that sets the
// colour mode and the border colour.
class ChromaInterface : public ColourBoard {
public:
    static constexpr uint16_t kControlPort = 0x7FEF;
    static constexpr size_t kMemorySize = 0x4000;

    bool MapsMemory() override { return true; }
    // Fills both memories with 0xFF and lays out the regions, paged in.
    bool Initialise() override;
    bool ReadPort(uint16_t address, uint8_t* value) override;
    bool WritePort(uint16_t address, uint8_t value) override;

    ColourMode GetColourMode() const override { return m_colourMode; }
    uint8_t BorderColour() const { return m_borderColour; }
    std::span<const uint8_t> ColourMemory() const { return m_colourMemory; }
    std::span<const uint8_t> Ram() const { return m_ram; }

protected:
    ChromaInterface(Machine* machine, PeripheralType type, std::span<const ChromaWindow> windows,
                    uint8_t portValue);

    ColourMode m_colourMode = kColourDisabled;
    uint8_t m_borderColour = 0;

private:
    std::span<const ChromaWindow> m_windows;
    uint8_t m_portValue;
    std::vector<uint8_t> m_colourMemory;
    std::vector<uint8_t> m_ram;
};

class Chroma81 final : public ChromaInterface {
public:
    explicit Chroma81(Machine* machine);

    void Dump(std::vector<std::string>& lines) override;
};

// The ZX80's interface; no model accepts it, so it is made but never attached.
class Chroma80 final : public ChromaInterface {
public:
    explicit Chroma80(Machine* machine);
};
