/*
 * Turns port writes into colour state, in two different ways. The ETI board keeps one latched
 * colour and paints it into the display frame as cells are written, so a colour must be latched
 * before the cells that are to show it. The Chroma interfaces hold a mode, a border colour and two
 * memories, which Initialise describes as regions of the memory map. The two models share that
 * code and differ in their window table and the value their port reads as.
 */
#include "peripherals/ColourBoards.h"

#include <array>

#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "foundation/HexText.h"
#include "foundation/NameTables.h"

namespace {

constexpr uint8_t kLatchEnable = 0x80;
constexpr uint8_t kColourBits = 0x7F;
constexpr uint32_t kCellLines = 8;
constexpr uint32_t kColumns = 32;

// Control port bits of the Chroma interfaces.
constexpr uint8_t kBorderBits = 0x0F;
constexpr uint8_t kColourOn = 0x20;
constexpr uint8_t kAttributeFile = 0x10;

} // namespace

// ---- ETIColourVideo -----------------------------------------------------------------

ETIColourVideo::ETIColourVideo(Machine* machine) : Peripheral(machine, PERIPHERAL_ETI_COLOUR_VIDEO)
{
    for (uint32_t column = 0; column < kColumns; ++column) {
        PaintColumn(0, SpeccyDisplayFrame::kLineCount, column, kInitialColour);
    }
}

bool ETIColourVideo::WritePort(uint16_t address, uint8_t value)
{
    if (address == kLatchAddress) {
        // Only a byte with bit 7 set reaches the latch; any other is plain video RAM.
        if ((value & kLatchEnable) == 0) return false;
        // The enable bit is stripped: a write of 0x85 latches colour 0x05.
        m_latch = value & kColourBits;
        return true;
    }
    if (address >= kScreenStart && address < kScreenEnd) {
        const uint32_t cell = address - kScreenStart;
        const uint32_t row = cell / kColumns;
        PaintColumn(row * kCellLines, (row + 1) * kCellLines, cell % kColumns, m_latch);
        return true;
    }
    return false;
}

void ETIColourVideo::Dump(std::vector<std::string>& lines)
{
    lines.push_back("  Colour latched value: " + utils::DollarHex2(m_latch));
}

void ETIColourVideo::PaintColumn(uint32_t firstLine, uint32_t endLine, uint32_t column, uint8_t colour)
{
    SpeccyDisplayFrame* display = m_machine->GetDisplay();
    // Checking the end line covers the whole loop, so a frame that is too small is left untouched,
    // not partly painted. The column is not checked: callers keep it below 32.
    if (display == nullptr || display->lines.size() < endLine * SpeccyDisplayFrame::kLineBytes) return;
    for (uint32_t line = firstLine; line < endLine; ++line) {
        display->Line(line)[SpeccyDisplayFrame::kAttributeOffset + column] = colour;
    }
}

// ---- ChromaInterface ----------------------------------------------------------------

ChromaInterface::ChromaInterface(Machine* machine, PeripheralType type, std::span<const ChromaWindow> windows,
                                 uint8_t portValue)
    : ColourBoard(machine, type), m_windows(windows), m_portValue(portValue)
{
}

bool ChromaInterface::Initialise()
{
    // Both memories get their full size before the regions take pointers into them; resizing them
    // later could leave those pointers dangling.
    m_colourMemory.assign(kMemorySize, 0xFF);
    m_ram.assign(kMemorySize, 0xFF);
    m_memoryMap.clear();
    for (const ChromaWindow& window : m_windows) {
        // Windows with the same offset share bytes: 0x8400 and 0xC400 of the ZX81 table both start
        // at byte 0x0400 of the colour memory.
        uint8_t* data = (window.colourMemory ? m_colourMemory.data() : m_ram.data()) + window.offset;
        m_memoryMap.push_back(MemoryMapEntry{window.start, window.size, window.size, window.size, data, data,
                                             kNoPageId, kRamPageChroma});
    }
    // Always in: the host lays the regions over the machine once every device is attached.
    m_pagedIn = true;
    m_initialised = true;
    return true;
}

bool ChromaInterface::ReadPort(uint16_t address, uint8_t* value)
{
    // The whole address is compared, and the answer is the value fixed at construction, not the
    // last byte written.
    if (address != kControlPort) return false;
    *value = m_portValue;
    return true;
}

bool ChromaInterface::WritePort(uint16_t address, uint8_t value)
{
    if (address != kControlPort) return false;
    m_borderColour = value & kBorderBits;
    // 0x27 selects character code colours and 0x37 the attribute file, both with border 7. 0x17
    // disables colour although bit 4 is set, and still updates the border.
    if ((value & kColourOn) == 0) {
        m_colourMode = kColourDisabled;
    } else {
        m_colourMode = (value & kAttributeFile) != 0 ? kColourAttributeFile : kColourCharacterCode;
    }
    return true;
}

// ---- Chroma81 and Chroma80 ----------------------------------------------------------

namespace {

// The ZX81 interface shows its colour memory in several mirrors and its RAM at 0x4000.
constexpr std::array<ChromaWindow, 7> kChroma81Windows = {{
    {0xC000, 0x0400, true, 0x0000},
    {0x8400, 0x0400, true, 0x0400},
    {0xC400, 0x0400, true, 0x0400},
    {0x2000, 0x2000, true, 0x2000},
    {0xA000, 0x2000, true, 0x2000},
    {0xE000, 0x2000, true, 0x2000},
    {0x4000, 0x4000, false, 0x0000},
}};

// Offset plus size must stay within kMemorySize, as Initialise adds them to the buffers unchecked.
// Here each memory appears once, whole.
constexpr std::array<ChromaWindow, 2> kChroma80Windows = {{
    {0xC000, 0x4000, true, 0x0000},
    {0x4000, 0x4000, false, 0x0000},
}};

} // namespace

Chroma81::Chroma81(Machine* machine) : ChromaInterface(machine, PERIPHERAL_CHROMA81, kChroma81Windows, 0xDF) {}

void Chroma81::Dump(std::vector<std::string>& lines)
{
    // The mode is the index, so the names must follow the order of the ColourMode values.
    static constexpr std::array<const char*, 3> kModeNames = {"disabled", "character code", "attribute file"};
    lines.push_back(std::string("  Colour mode: ") + kModeNames[m_colourMode]);
    lines.push_back("  Border colour: " + utils::DollarHex2(m_borderColour));
}

Chroma80::Chroma80(Machine* machine) : ChromaInterface(machine, PERIPHERAL_CHROMA80, kChroma80Windows, 0xBF) {}
