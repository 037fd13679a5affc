/*
 * Emulates a Jupiter Ace on top of the common Machine: its memory map, picture, keyboard, speaker
 * and typed text. The constructor fetches the ROM, then ApplyRamSize sizes m_ram and maps it, and
 * the frame events are scheduled after that. What the CPU writes to video and character memory
 * lands in m_ram, from which OnFrameEnd draws the whole screen at once. TextToKeys turns text into
 * key codes, and reads of even ports bring typed and host keys to the program. Whatever resizes
 * m_ram has to rebuild the map, which holds raw pointers into it.
 */
#include "emulation/Jupiter.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "emulation/KeyMatrix.h"
#include "emulation/ZX81.h"
#include "emulation/Peripheral.h"
#include "basictext/BasicTokenizer.h"
#include "basictext/CharacterSets.h"

namespace {
constexpr uint16_t kVideoRam = 0x2000;
constexpr uint16_t kCharacterSetRam = 0x2800;
constexpr uint16_t kUserRam = 0x3000;
constexpr uint16_t kRamPack = 0x4000;
constexpr uint16_t kBlock = 0x0400;
// Offsets of the three 1 KB memories in m_ram.
constexpr size_t kVideoOffset = 0;
constexpr size_t kCharacterSetOffset = 0x400;
constexpr size_t kUserOffset = 0x800;
constexpr size_t kRamPackOffset = 0xC00;
// RAM top is the RAM size plus this.
constexpr uint32_t kRamTopAboveSize = 0x33FF;

// System variables the keyboard readiness test reads.
constexpr uint16_t kSystemVariables = 0x3C00;
constexpr uint16_t kKeyCode = 0x3C26;
constexpr uint16_t kCursor = 0x3C20;
constexpr uint16_t kEndOfBuffer = 0x3C22;

constexpr uint32_t kRows = 24;
constexpr uint32_t kColumns = 32;

// ---- Keys ----------------------------------------------------------------------------
//
// The keys on address lines A8 to A15, from data bit 0 to bit 4. SHIFT, SYMBOL SHIFT and
// ENTER are written as \x01, \x02 and \n.
constexpr std::array<std::string_view, 8> kKeyLines = {
    "\x01\x02zxc", "asdfg", "qwert", "12345", "09876", "poiuy", "\nlkjh", " mnbv",
};
// These two must match the escapes at the head of kKeyLines. A hex escape takes in every hex digit
// after it, so there a digit or a letter from a to f directly behind it would become part of the
// escape.
constexpr char kShiftChar = '\x01';
constexpr char kSymbolShiftChar = '\x02';

// A key byte: row r is read on address line A(15 - r), column c clears data bit 4 - c.
constexpr uint8_t KeyByte(uint32_t line, uint32_t bit)
{
    return static_cast<uint8_t>((7 - line) | ((4 - bit) << 3));
}

// The key byte of a key character, 0xFF when no key carries it.
uint8_t KeyOf(char key)
{
    for (uint32_t line = 0; line < kKeyLines.size(); ++line) {
        const size_t bit = kKeyLines[line].find(key);
        if (bit != std::string_view::npos) return KeyByte(line, static_cast<uint32_t>(bit));
    }
    return 0xFF;
}

// The symbols, each typed as SYMBOL SHIFT with the key that carries it.
struct SymbolKey {
    char symbol;
    char key;
};
constexpr std::array<SymbolKey, 33> kSymbolKeys = {{
    {'!', '1'}, {'"', 'p'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'&', '6'}, {'\'', '7'}, {'(', '8'}, {')', '9'},
    {'*', 'b'}, {'+', 'k'}, {',', 'n'}, {'-', 'j'}, {'.', 'm'}, {'/', 'v'}, {':', 'z'}, {';', 'o'}, {'<', 'r'},
    {'=', 'l'}, {'>', 't'}, {'?', 'c'}, {'@', '2'}, {'[', 'y'}, {'\\', 'd'}, {']', 'u'}, {'^', 'h'}, {'_', '0'},
    {'`', 'x'}, {'{', 'f'}, {'|', 's'}, {'}', 'g'}, {'~', 'a'}, {'\x7F', 'i'},
}};

constexpr uint16_t kEnterKeyCode = 0xFF21;

uint16_t Pair(uint8_t first, uint8_t second)
{
    return static_cast<uint16_t>((first << 8) | second);
}

// The key code that types a printable ASCII character.
uint16_t KeyCodeOf(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') return Pair(0xFF, KeyOf(c));
    // A gives SHIFT, 0x27, and the key A, 0x26, so 0x2726; in the loop below ! gives SYMBOL SHIFT,
    // 0x1F, and the key 1, 0x24, so 0x1F24.
    if (c >= 'A' && c <= 'Z') return Pair(KeyOf(kShiftChar), KeyOf(static_cast<char>(c - 'A' + 'a')));
    for (const SymbolKey& symbol : kSymbolKeys) {
        if (symbol.symbol == c) return Pair(KeyOf(kSymbolShiftChar), KeyOf(symbol.key));
    }
    return kNoKeys;
}

// Address line and data bit, as positions in kKeyLines: {5, 1} is the second key of poiuy, the O
// that also carries ; in kSymbolKeys.
constexpr MatrixKey kShift{0, 0};
constexpr MatrixKey kSymbolShift{0, 1};

// PC keys typed as the combination that gives the same character or action.
constexpr std::array<ExtraKey, 9> kExtraKeys = {{
    {0x0040, {kShift, MatrixKey{4, 0}}},       // Backspace: DELETE
    {0x0080, {kSymbolShift, MatrixKey{5, 1}}}, // ;
    {0x0100, {kSymbolShift, MatrixKey{7, 1}}}, // .
    {0x0200, {kSymbolShift, MatrixKey{7, 2}}}, // ,
    {0x0400, {kSymbolShift, MatrixKey{6, 3}}}, // -
    {0x0800, {kSymbolShift, MatrixKey{6, 1}}}, // =
    {0x1000, {kSymbolShift, MatrixKey{3, 2}}}, // #
    {0x2000, {kSymbolShift, MatrixKey{7, 4}}}, // /
    {0x4000, {kSymbolShift, MatrixKey{4, 3}}}, // '
}};

// The emulated joystick's left, right, up and down for EmulatedJoystick 1: the shifted
// cursor keys 5, 8, 7 and 6; fire presses nothing.
constexpr MatrixKey kKey5{3, 4}, kKey6{4, 4}, kKey7{4, 3}, kKey8{4, 2};
constexpr std::array<JoystickKeys, 1> kJoystickKeys = {{
    {{{kShift, kKey5}, {kShift, kKey8}, {kShift, kKey7}, {kShift, kKey6}, {kNoKey, kNoKey}}},
}};

constexpr HostKeyLayout kHostKeys{kExtraKeys, kJoystickKeys};

// 3 KB plus a whole number of RAM pack units up to three, else 3 KB.
uint32_t ValidRamSize(uint32_t size)
{
    for (uint32_t units = 0; units <= Jupiter::kMaxRamPackUnits; ++units) {
        if (size == Jupiter::kBaseRamSize + units * Jupiter::kRamPackUnit) return size;
    }
    return Jupiter::kBaseRamSize;
}

} // namespace

Jupiter::Jupiter(MachineHostServices* host, const MachineConfig& config)
    : Machine(MACHINE_JUPITERACE, host, config), m_cpu(*this), m_keyboard(kHostKeys, kSpectrumKeyCodes),
      m_speaker(AudioRole::Speaker)
{
    RegisterEvents();
    m_display.hasBorder = 0;
    m_display.lastUniformBorder = SpeccyDisplayFrame::kNoUniformBorder;
    m_display.width = 256;
    m_display.height = 192;
    for (uint32_t y = 0; y < SpeccyDisplayFrame::kLineCount; ++y) {
        uint8_t* bytes = m_display.Line(y);
        std::fill(bytes + SpeccyDisplayFrame::kAttributeOffset, bytes + SpeccyDisplayFrame::kLineBytes,
                  kPlainAttribute);
    }

    // The ROM has to be fetched before ApplyRamSize, since the map built there takes its pointer
    // and length from m_roms[0].
    m_roms.assign(1, RomImage{});
    FetchRom(ROM_JUPITERACE, m_roms[0]);
    ApplyRamSize(static_cast<uint16_t>(m_config.JupiterRAMSize * 1024));

    m_timings = GetTraits().timings;
    m_display.timings = m_timings;
    m_speaker.SetTStatesPerFrame(m_timings.tstatesPerFrame);
    AddAudioDevice(m_speaker);

    m_scheduler.Clear();
    m_scheduler.Schedule(m_eventFrameStart, 0, true);
    m_scheduler.Schedule(m_eventIntHigh, m_timings.intLength, true);
    m_scheduler.Schedule(m_eventFrameEnd, m_timings.tstatesPerFrame, true);
    m_cpu.m_rCountdown = 0;
    m_cpu.m_rCountdownEnabled = 0;
    DeleteBreakpointsOfType();
}

Jupiter::~Jupiter()
{
    // Done in the destructor's body, while m_speaker still exists; it is destroyed before the
    // Machine base that was given it.
    RemoveAudioDevice(m_speaker);
}

// ---- Memory -------------------------------------------------------------------------

void Jupiter::ApplyRamSize(uint32_t size)
{
    size = ValidRamSize(size);
    // Resizing can move the buffer, so BuildMemoryMap must follow to replace the old pointers.
    // Bytes already held are kept, and added ones are 0.
    m_ram.resize(size, 0);
    // 3 KB gives 0x0C00 + 0x33FF = 0x3FFF, the end of the built-in memory; a RAM pack of n bytes
    // raises that by n.
    m_ramTop = static_cast<uint16_t>(size + kRamTopAboveSize);
    BuildMemoryMap();
    Reset();
}

bool Jupiter::SetRAMSize(uint32_t size)
{
    ApplyRamSize(static_cast<uint16_t>(size));
    return true;
}

void Jupiter::BuildMemoryMap()
{
    m_memoryMap.clear();
    const RomImage& rom = m_roms[0];
    const auto romLength = static_cast<uint16_t>(rom.bytes.size());
    // The third and fourth numbers of an entry are its readable and writable lengths: the ROM has
    // no writable bytes and a null write pointer.
    m_memoryMap.push_back({0x0000, romLength, romLength, 0, rom.bytes.data(), nullptr, rom.romId, kNoPageId});

    uint8_t* video = m_ram.data() + kVideoOffset;
    uint8_t* characterSet = m_ram.data() + kCharacterSetOffset;
    uint8_t* user = m_ram.data() + kUserOffset;
    // Both windows point at the same 1 KB, so a byte written at 0x2005 is also read at 0x2405.
    for (uint16_t start : {kVideoRam, static_cast<uint16_t>(kVideoRam + kBlock)}) {
        m_memoryMap.push_back({start, kBlock, kBlock, kBlock, video, video, kNoPageId, 0});
    }
    // The character set can be written but not read back: reads give 0xFF.
    for (uint16_t start : {kCharacterSetRam, static_cast<uint16_t>(kCharacterSetRam + kBlock)}) {
        m_memoryMap.push_back({start, kBlock, 0, kBlock, nullptr, characterSet, kNoPageId, 0});
    }
    // The 1 KB appears at 0x3000, 0x3400, 0x3800 and 0x3C00; the system variables are read through
    // the last.
    for (uint16_t i = 0; i < 4; ++i) {
        m_memoryMap.push_back({static_cast<uint16_t>(kUserRam + i * kBlock), kBlock, kBlock, kBlock, user, user,
                               kNoPageId, 0});
    }
    if (m_ramTop > 0x3FFF) {
        const auto packSize = static_cast<uint16_t>(m_ramTop - 0x3FFF);
        uint8_t* pack = m_ram.data() + kRamPackOffset;
        m_memoryMap.push_back({kRamPack, packSize, packSize, packSize, pack, pack, kNoPageId, 0});
    }
    ApplyMemoryMaps();
}

void Jupiter::GetMemoryLayout(MemoryLayout& layout)
{
    layout = MemoryLayout{};
    layout.ramTop = m_ramTop;
}

void Jupiter::GetRAMImage(std::vector<uint8_t>& image)
{
    // Indexes are machine addresses, up to and including RAM top; widening first keeps 0xFFFF + 1
    // from becoming 0. The bytes below 0x2000 are not filled from the ROM.
    image.resize(uint32_t{m_ramTop} + 1, 0);
    const auto copyBlock = [&](size_t offset, uint32_t address, size_t length) {
        std::copy_n(m_ram.begin() + static_cast<ptrdiff_t>(offset), length,
                    image.begin() + static_cast<ptrdiff_t>(address));
    };
    for (uint32_t i = 0; i < 2; ++i) {
        copyBlock(kVideoOffset, kVideoRam + i * kBlock, kBlock);
        copyBlock(kCharacterSetOffset, kCharacterSetRam + i * kBlock, kBlock);
    }
    for (uint32_t i = 0; i < 4; ++i) copyBlock(kUserOffset, kUserRam + i * kBlock, kBlock);
    if (m_ramTop >= kRamPack) copyBlock(kRamPackOffset, kRamPack, m_ramTop - 0x3FFFu);
}

// ---- Reset and model answers ----------------------------------------------------------

void Jupiter::Reset()
{
    ZX81::ResetCpu(m_cpu);
    ResetPeripherals();
}

LSError Jupiter::TokeniseBASIC(const std::string& text, std::vector<uint8_t>& out)
{
    return TokenizeBasicText(JupiterCharMap(), text, out, MACHINE_JUPITERACE);
}

LSError Jupiter::ExpandBASIC(const std::vector<uint8_t>& text, std::string& out)
{
    return NormalizeBasicText(JupiterCharMap(), std::string(text.begin(), text.end()), out, MACHINE_JUPITERACE);
}

bool Jupiter::IsReadyForKey()
{
    // The cursor and the end of the buffer are compared by one byte each. IX is tested first, so
    // memory is read only when it holds the base of the system variables.
    return m_cpu.m_ix == kSystemVariables && ReadByte(kKeyCode) == 0 && ReadByte(kCursor) != ReadByte(kEndOfBuffer);
}

LSError Jupiter::TextToKeys(const std::string& text, KeyboardCommand& out)
{
    const CharMap& charMap = JupiterCharMap();
    std::vector<uint8_t> codes;
    const LSError result = TokenizeBasicText(charMap, text, codes, MACHINE_JUPITERACE);
    if (result != LS_OK) return result;
    // The keys are made from the text after a round trip through the tokeniser, so out.text is
    // exactly what gets typed. out is also an input: its appendEnter is read below.
    out.text = DetokenizeBasicBytes(charMap, codes.data(), codes.size());
    out.keys.clear();
    for (char c : out.text) {
        const uint16_t keys = KeyCodeOf(c);
        // out is left half filled here: the text is set and keys holds the codes found so far.
        if (keys == kNoKeys) return LS_BAD_PARAM;
        out.keys.push_back(keys);
    }
    if (out.appendEnter != 0) out.keys.push_back(kEnterKeyCode);
    return LS_OK;
}

// ---- The picture --------------------------------------------------------------------

void Jupiter::OnFrameEnd()
{
    DrawPicture();
    m_displayChanged = true;
}

void Jupiter::DrawPicture()
{
    const uint8_t* video = m_ram.data() + kVideoOffset;
    const uint8_t* characterSet = m_ram.data() + kCharacterSetOffset;
    for (uint32_t row = 0; row < kRows; ++row) {
        for (uint32_t column = 0; column < kColumns; ++column) {
            const uint8_t code = video[row * kColumns + column];
            // Bit 7 of a code inverts the character and the low seven bits choose one of 128
            // shapes of 8 bytes: 0xC1 takes the shape at 0x41 * 8 = 0x208 and flips its pixels.
            const uint8_t inverse = (code & 0x80) != 0 ? 0xFF : 0x00;
            const uint8_t* shape = characterSet + (code & 0x7F) * 8;
            for (uint32_t j = 0; j < 8; ++j) m_display.Line(row * 8 + j)[column] = inverse ^ shape[j];
        }
    }
}

// ---- Ports --------------------------------------------------------------------------

void Jupiter::WritePort(uint16_t port, uint8_t value)
{
    // The written value does not matter: a write to an even port raises the speaker and a read of
    // one lowers it, so a program makes a tone by alternating the two.
    if ((port & 1) == 0) m_speaker.SetLevel(GetFrameTState(), m_speaker.Amplitude());
    if (Peripheral* soundBox = m_rack.Get(PERIPHERAL_EME_SOUNDBOX)) soundBox->WritePort(port, value);
}

uint8_t Jupiter::ReadPort(uint16_t port)
{
    uint8_t value = 0xFF;
    if ((port & 1) != 0) {
        if (Peripheral* soundBox = m_rack.Get(PERIPHERAL_EME_SOUNDBOX)) soundBox->ReadPort(port, &value);
        if (Peripheral* joystick = m_rack.Get(PERIPHERAL_BOLDFIELD_JOYSTICK)) joystick->ReadPort(port, &value);
        return value;
    }
    m_speaker.SetLevel(GetFrameTState(), 0);
    return ApplyKeyboard(port, value);
}

uint8_t Jupiter::ApplyKeyboard(uint16_t port, uint8_t value)
{
    // A typed command holds its keys down through the keyboard queue, and hides the
    // host's keys while it is being typed.
    const uint16_t typed = GetKeyboardAssistKey();
    const bool typing = GetKeyboardQueueState() != KeyboardQueueState::Idle;
    // The high byte of the port selects the key lines, a 0 bit choosing its line: 0xFD has A9 low
    // and reads asdfg. The host's keys stay hidden between two typed keys as well, because the
    // queue state decides this, not the key held.
    return m_keyboard.Read(static_cast<uint8_t>(port >> 8), value, typed, typing ? nullptr : m_input,
                           m_config.EmulatedJoystick);
}
