#include "emulation/ZX81.h"

#include <algorithm>
#include <string>

#include "emulation/ColourBoard.h"
#include "emulation/KeyMatrix.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "emulation/Peripheral.h"
#include "emulation/MachineTapeDeck.h"

namespace {
constexpr const char* kZX81Tag = "[ZX81] ";
constexpr const char* kEventGenerateNmi = "Generate NMI";

// The ROM is mirrored at each of these addresses (only its own length at each).
constexpr uint16_t kRomMirrors[] = {0x0000, 0x2000, 0x8000, 0xA000};
constexpr uint32_t kRamStart = 0x4000;
constexpr uint32_t kUpperRamStart = 0xC000;
constexpr uint32_t kUpperHalf = 0x8000;
constexpr size_t kRamBytes = 0x4000;

// The display: a cell's pixels are fetched from the character set a fixed time after
// the INT that began the line, one column every 4 T-states.
constexpr uint64_t kFirstColumnDelay = 60;
constexpr uint64_t kColumnTstates = 4;
constexpr uint32_t kColumns = 32;
constexpr uint32_t kPictureLines = 192;
// The line counter reads this when the INT after the last picture line is accepted.
constexpr uint32_t kLinesPerPicture = 192;
// The top line a picture assumes until a drawn cell shows a higher one.
constexpr uint32_t kDefaultTopLine = 56;
constexpr uint8_t kExecutedBit = 0x40; // a display byte with this bit set is executed
constexpr uint8_t kInverseBit = 0x80;
constexpr uint8_t kCharacterBits = 0x3F;
// Character-code colour mode: the Chroma 81's table, 8 bytes per character, with a
// second half for the inverse characters.
constexpr uint16_t kColourTableStart = 0xC000;
constexpr uint16_t kColourTableInverse = 0x200;

constexpr MatrixKey kShift{0, 0};

// PC keys typed as the shifted key that gives the same character or action.
constexpr std::array<ExtraKey, 6> kExtraKeys = {{
    {0x0040, {kShift, MatrixKey{4, 0}}}, // Backspace: RUBOUT
    {0x0080, {kShift, MatrixKey{0, 2}}}, // ;
    {0x0200, {kShift, MatrixKey{7, 1}}}, // ,
    {0x0400, {kShift, MatrixKey{6, 3}}}, // -
    {0x0800, {kShift, MatrixKey{6, 1}}}, // =
    {0x2000, {kShift, MatrixKey{0, 4}}}, // /
}};

// The emulated joystick's left, right, up and down (and fire) for EmulatedJoystick 1
// (the shifted cursor keys) and 2 (the plain keys, 0 for fire).
constexpr MatrixKey kKey0{4, 0}, kKey5{3, 4}, kKey6{4, 4}, kKey7{4, 3}, kKey8{4, 2};
constexpr std::array<JoystickKeys, 2> kJoystickKeys = {{
    {{{kShift, kKey5}, {kShift, kKey8}, {kShift, kKey7}, {kShift, kKey6}, {kNoKey, kNoKey}}},
    {{{kKey5, kNoKey}, {kKey8, kNoKey}, {kKey7, kNoKey}, {kKey6, kNoKey}, {kKey0, kNoKey}}},
}};

constexpr HostKeyLayout kHostKeys{kExtraKeys, kJoystickKeys};

} // namespace

ZX81::ZX81(MachineType type, MachineHostServices* host, const MachineConfig& config)
    : Machine(type, host, config), m_cpu(*this), m_keyboard(kHostKeys, kZX81KeyCodes)
{
    for (SpeccyDisplayFrame& frame : m_frames) {
        frame.hasBorder = 0;
        frame.lastUniformBorder = SpeccyDisplayFrame::kNoUniformBorder;
        frame.width = 256;
        frame.height = 192;
        ClearFrame(frame);
    }
    m_romId = (type == MACHINE_ZX80 && !m_config.ZX80UseZX81ROM) ? ROM_ZX80 : ROM_ZX81;
    RegisterEvents();

    m_ram.assign(kRamBytes, 0);
    FillRamFromSeed();

    m_timings = GetTraits().timings;
    for (SpeccyDisplayFrame& frame : m_frames) frame.timings = m_timings;

    m_roms.assign(1, RomImage{});
    FetchRom(static_cast<RomId>(m_romId), m_roms[0]);
    const int16_t kilobytes = type == MACHINE_ZX81 ? m_config.ZX81RAMSize : m_config.ZX80RAMSize;
    m_ramTop = static_cast<uint16_t>(kilobytes * 1024) == 1024 ? kRamTop1K : kRamTop16K;
    BuildMemoryMap();
    ResetHardware();

    m_scheduler.Clear();
    m_scheduler.Schedule(m_eventFrameStart, 0, true);
    m_scheduler.Schedule(m_eventFrameEnd, m_timings.tstatesPerFrame, true);
    m_cpu.m_rCountdown = 0;
    m_cpu.m_rCountdownEnabled = 0;
    DeleteBreakpointsOfType();

    if (type == MACHINE_ZX81) m_eventGenerateNmi = m_scheduler.Register(kEventGenerateNmi, [this] { OnGenerateNMI(); });
}

// ---- Memory -------------------------------------------------------------------------

void ZX81::BuildMemoryMap()
{
    m_memoryMap.clear();
    const RomImage& rom = m_roms[0];
    const auto romLength = static_cast<uint16_t>(rom.bytes.size());
    for (uint16_t start : kRomMirrors) {
        m_memoryMap.push_back({start, romLength, romLength, 0, rom.bytes.data(), nullptr, rom.romId, kNoPageId});
    }

    // The RAM repeats through 0x4000-0x7FFF and as often again from 0xC000.
    const uint32_t size = m_ramTop - 0x3FFFu;
    uint32_t copies = 0;
    for (uint32_t start = kRamStart; start + size <= kUpperHalf; start += size) ++copies;
    for (uint32_t base : {kRamStart, kUpperRamStart}) {
        for (uint32_t i = 0; i < copies; ++i) {
            const auto start = static_cast<uint16_t>(base + i * size);
            const auto length = static_cast<uint16_t>(size);
            m_memoryMap.push_back({start, length, length, length, m_ram.data(), m_ram.data(), kNoPageId, 0});
        }
    }

    if (LogLevelAtLeast(&Settings::HardwareLogLevel, 1)) {
        for (const MemoryMapEntry& entry : m_memoryMap) {
            const char* what = entry.writeData == nullptr ? "  ROM mirror starting at " : "  RAM mirror starting at ";
            GetLogger()->Write(0, std::string(kZX81Tag) + what + utils::DollarHex4(entry.start));
        }
    }
    ApplyMemoryMaps();
}

void ZX81::GetMemoryLayout(MemoryLayout& layout)
{
    layout = MemoryLayout{};
    layout.ramTop = m_ramTop;
}

bool ZX81::SetRAMSize(uint32_t size)
{
    m_ramTop = static_cast<uint16_t>(size) == 1024 ? kRamTop1K : kRamTop16K;
    BuildMemoryMap();
    ResetHardware();
    return true;
}

// ---- Reset --------------------------------------------------------------------------

void ZX81::Reset()
{
    ResetHardware();
}

void ZX81::ResetHardware()
{
    SetNMIGenerator(false);
    ResetCpu(m_cpu);
    m_colourMode = 0;
    ResetPeripherals();
}

void ZX81::ResetCpu(zude80::Z80& cpu)
{
    cpu.m_nmiLine = cpu.m_intLine = cpu.m_notMreq = 1;
    cpu.m_im = 0;
    cpu.m_halted = cpu.m_eiPending = cpu.m_nmiPending = cpu.m_lastSetFlags = 0;
    cpu.m_pc = cpu.m_instructionPc = 0;
    cpu.m_iff1 = cpu.m_iff2 = 0;
    cpu.m_i = cpu.m_r = cpu.m_r7 = 0;
    cpu.m_af = cpu.m_sp = 0xFFFF;
    cpu.m_notM1 = 1;
    cpu.m_indexPrefix = zude80::Z80::kPrefixNone;
}

// ---- Model answers ------------------------------------------------------------------

void ZX81::GetSystemVariableTables(const SystemVariable* tables[3])
{
    tables[0] = HasZX80Rom() ? kZX80SystemVariables : kZX81SystemVariables;
    tables[1] = tables[2] = nullptr;
}

// ---- The display --------------------------------------------------------------------

uint8_t ZX81::FetchDisplayByte(uint16_t address)
{
    const uint8_t code = ReadByte(address & 0x7FFF);
    if (address < kUpperHalf || (code & kExecutedBit) != 0) return code;

    const uint64_t now = m_totalTstates + static_cast<uint32_t>(m_cpu.m_tstates - m_frameTstates);
    const uint64_t line = (now - m_firstIntTime) / ZX81Z80::kLineTstates;
    if (line < m_topLine) m_topLine = static_cast<uint32_t>(line);
    const uint64_t row = line - m_topLine;
    const uint64_t column = (now - m_lastIntTime - kFirstColumnDelay) / kColumnTstates;
    if (row < kPictureLines && column < kColumns) {
        const auto patternAddress =
            static_cast<uint16_t>(((m_cpu.m_i * 32 + (code & kCharacterBits)) * 8 + (m_linecntr & 7)) & 0x7FFF);
        const uint8_t pattern = ReadByte(patternAddress);
        uint8_t* bytes = BackFrame().Line(static_cast<uint32_t>(row));
        bytes[column] = (code & kInverseBit) != 0 ? static_cast<uint8_t>(~pattern) : pattern;
        bytes[SpeccyDisplayFrame::kAttributeOffset + column] = CellAttribute(address, code);
    }
    // The CPU sees a NOP while the hardware shows the character.
    return 0x00;
}

uint8_t ZX81::CellAttribute(uint16_t address, uint8_t code) const
{
    uint8_t colour = 0;
    if (m_colourMode == ColourBoard::kColourCharacterCode) {
        const uint16_t inverse = (code & kInverseBit) != 0 ? kColourTableInverse : 0;
        colour = ReadByte(static_cast<uint16_t>(kColourTableStart + inverse + (code & kCharacterBits) * 8 +
                                                (m_linecntr & 7)));
    } else if (m_colourMode == ColourBoard::kColourAttributeFile) {
        colour = ReadByte(address | 0x8000);
    } else {
        return kPlainAttribute;
    }
    // Chroma ink in bits 0-2, paper in bits 4-6, bright in bit 3 or 7; a Spectrum
    // attribute has the paper in bits 3-5 and bright in bit 6.
    return static_cast<uint8_t>((colour & 0x07) | ((colour >> 1) & 0x38) | ((colour & 0x88) != 0 ? 0x40 : 0));
}

void ZX81::OnInterruptAccepted()
{
    if (m_linecntr == kLinesPerPicture) {
        m_frontFrame ^= 1;
        m_displayChanged = true;
        ClearFrame(BackFrame());
    }
    ++m_linecntr;
    m_lastIntTime = GetAbsoluteTstate();
    if (m_firstIntTime == 0) m_firstIntTime = m_lastIntTime;
}

void ZX81::OnNmiAccepted()
{
    if (m_eventGenerateNmi != 0) {
        m_scheduler.Schedule(m_eventGenerateNmi, GetFrameTState() + ZX81Z80::kLineTstates, false);
    }
    ++m_linecntr;
}

void ZX81::ClearFrame(SpeccyDisplayFrame& frame)
{
    for (uint32_t y = 0; y < SpeccyDisplayFrame::kLineCount; ++y) {
        uint8_t* bytes = frame.Line(y);
        std::fill(bytes, bytes + kColumns, uint8_t{0});
        std::fill(bytes + SpeccyDisplayFrame::kAttributeOffset, bytes + SpeccyDisplayFrame::kLineBytes,
                  kPlainAttribute);
    }
}

// ---- NMI generator ------------------------------------------------------------------

void ZX81::SetNMIGenerator(bool on)
{
    if (m_machineType == MACHINE_ZX81 && m_eventGenerateNmi != 0) {
        if (on) {
            m_scheduler.Schedule(m_eventGenerateNmi, GetFrameTState() + ZX81Z80::kLineTstates, false);
        } else {
            m_scheduler.Unschedule(m_eventGenerateNmi);
        }
    }
    m_nmiGeneratorOn = on;
}

void ZX81::OnGenerateNMI()
{
    m_cpu.m_nmiLine = 1;
    m_cpu.m_nmiPending = 1;
}

// ---- Ports --------------------------------------------------------------------------

void ZX81::WritePort(uint16_t port, uint8_t value)
{
    if (LogLevelAtLeast(&Settings::HardwareLogLevel, 3)) {
        GetLogger()->Write(0, std::string(kZX81Tag) + "Stopping VSYNC due to writing to any port. m _linecntr = " +
                                  std::to_string(m_linecntr) + ". ts = " + std::to_string(m_cpu.m_tstates));
    }
    if (m_topLine == 0) m_topLine = kDefaultTopLine;
    m_vsyncActive = false;

    if (Peripheral* printer = m_rack.Get(PERIPHERAL_ZX_PRINTER)) printer->WritePort(port, value);
    if (Peripheral* chroma = m_rack.Get(PERIPHERAL_CHROMA81); chroma != nullptr && chroma->WritePort(port, value)) {
        // Only a claimed write can change the mode, so the cast is rare.
        const auto* board = dynamic_cast<const ColourBoard*>(chroma);
        m_colourMode = board != nullptr ? board->GetColourMode() : ColourBoard::kColourDisabled;
    }
    if (m_machineType == MACHINE_ZX80) return;

    // Both bits clear: off, then on again.
    if ((port & 0x02) == 0) {
        if (LogLevelAtLeast(&Settings::HardwareLogLevel, 3)) GetLogger()->Write(0, std::string(kZX81Tag) + "Disabling NMI generator");
        SetNMIGenerator(false);
    }
    if ((port & 0x01) == 0) {
        if (LogLevelAtLeast(&Settings::HardwareLogLevel, 3)) GetLogger()->Write(0, std::string(kZX81Tag) + "Enabling NMI generator");
        SetNMIGenerator(true);
    }
}

uint8_t ZX81::ReadPort(uint16_t port)
{
    uint8_t value = 0xFF;
    if (Peripheral* printer = m_rack.Get(PERIPHERAL_ZX_PRINTER)) printer->ReadPort(port, &value);
    if (Peripheral* chroma = m_rack.Get(PERIPHERAL_CHROMA81)) chroma->ReadPort(port, &value);
    if ((port & 0x01) != 0) return value;

    if (!m_nmiGeneratorOn && !m_vsyncActive) {
        m_vsyncActive = true;
        m_firstIntTime = 0;
        m_linecntr = 0;
    }
    value = ApplyKeyboard(port, value);
    if (MachineTapeDeck* deck = m_host != nullptr ? m_host->GetTapeDeck() : nullptr) {
        TapeSaveTrap(*deck);
        TapeLoadTrap(*deck);
    }
    return value;
}

uint8_t ZX81::ApplyKeyboard(uint16_t port, uint8_t value)
{
    // A typed command holds its keys down through the keyboard queue, and hides the
    // host's keys while it is being typed.
    const uint16_t typed = GetKeyboardAssistKey();
    const bool typing = GetKeyboardQueueState() != KeyboardQueueState::Idle;
    return m_keyboard.Read(static_cast<uint8_t>(port >> 8), value, typed, typing ? nullptr : m_input,
                           m_config.EmulatedJoystick);
}
