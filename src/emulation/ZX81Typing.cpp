// Text typed into a ZX80 or ZX81. Both editors take a keyword as the one key that
// carries it, so the text is tokenized and each code pressed as its key; each key is
// held for a fixed number of keyboard reads once the ROM is seen waiting for one.
#include <cstdint>
#include <string>
#include <vector>

#include "emulation/KeyboardCommand.h"
#include "emulation/ZX81.h"
#include "emulation/ZX81SystemVariables.h"
#include "basictext/CharacterSets.h"
#include "basictext/TextToKeys.h"

namespace {

// More system variables the typing rules read (ZX80 ROM, then ZX81 ROM).
constexpr uint16_t kZX80Flags = 0x4001;
constexpr uint16_t kZX80Frames = 0x401E;
constexpr uint16_t kZX81ErrNr = 0x4000;
constexpr uint16_t kZX81Debounce = 0x4027;
constexpr uint16_t kSystemVariables = 0x4000; // where IY points while BASIC runs
constexpr uint8_t kEndMarker = 0x80;          // ends the edit line

// The ZX80 ROM only scans the keyboard between pictures: a key is offered once this
// many frames have passed since the last one.
constexpr uint16_t kZX80FramesPerKey = 5;

} // namespace

LSError ZX81::TextToKeys(const std::string& text, KeyboardCommand& command)
{
    const bool zx80Rules = HasZX80Rom();
    // While bit 7 of the ZX80's flags byte is set its editor expects a blank before
    // the text.
    const bool leadingBlank = zx80Rules && (ReadByte(kZX80Flags) & 0x80) != 0;

    std::vector<uint8_t> codes;
    const LSError tokenized = TokeniseBASIC(leadingBlank ? " " + text : text, codes);
    if (tokenized != LS_OK) return tokenized;

    command.text = DetokenizeBasicBytes(GetCharacterMap(), codes.data(), codes.size());
    const bool appendNewline = command.appendEnter != 0;
    return zx80Rules ? ZX80TextToKeys(codes, command.keys, appendNewline)
                     : ZX81TextToKeys(codes, command.keys, appendNewline);
}

bool ZX81::IsReadyForKey()
{
    if (m_cpu.m_iy != kSystemVariables) return false;

    if (!HasZX80Rom()) {
        const uint16_t editLine = ReadWord(kZX81ELine);
        return ReadByte(static_cast<uint16_t>(editLine - 1)) == kEndMarker && ReadByte(kZX81ErrNr) != 0 &&
               ReadByte(kZX81Debounce) == 0;
    }

    // The ZX80 shows no sign of having taken a key, so keys are spaced by its frame
    // count while it sits in the editor.
    const uint16_t editLine = ReadWord(kZX80ELine);
    if (ReadByte(static_cast<uint16_t>(editLine - 1)) != kEndMarker) {
        m_keyFrameSampleValid = false;
        return false;
    }
    const uint16_t frames = ReadWord(kZX80Frames);
    if (!m_keyFrameSampleValid) {
        m_keyFrameSample = frames;
        m_keyFrameSampleValid = true;
        return false;
    }
    if (static_cast<uint16_t>(frames - m_keyFrameSample) <= kZX80FramesPerKey) return false;
    m_keyFrameSample = frames;
    return true;
}
