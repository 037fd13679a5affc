// Text typed into a Spectrum: the command becomes the keys a person would press.
//
// The 48K editor takes a keyword as the one key that carries it, so the text is
// tokenized and each code pressed as its key. The 128 editor reads keywords letter by
// letter, so there the normalised text is typed character by character. A 128 running
// 48 BASIC (after USR 0, or with its paging locked) types like a 48K.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emulation/KeyboardCommand.h"
#include "emulation/Speccy.h"
#include "foundation/ByteSpan.h"
#include "basictext/BasicTokenizer.h"
#include "basictext/CharacterSets.h"
#include "basictext/TextToKeys.h"

namespace {

// The characters the 128 editor is given for `codes`: each keyword spelt out as it is
// listed, every other character as itself. Control codes (cursor keys, ENTER) stay the
// one key step they are; listed text would show them as a "\nnn" notation, which would
// be typed as four characters instead.
std::string SpellOutKeywords(const CharMap& charMap, const std::vector<uint8_t>& codes)
{
    std::string typed;
    bool spaceFlag = true; // a keyword at the start of a line takes no space before it
    for (const uint8_t code : codes) {
        if (code < 0x20) {
            typed += static_cast<char>(code);
            spaceFlag = true;
        } else {
            typed += DetokenizeBasicByte(charMap, code, spaceFlag);
        }
    }
    return typed;
}

} // namespace

LSError Speccy::TextToKeys(const std::string& text, KeyboardCommand& command)
{
    const bool appendEnter = command.appendEnter != 0;
    const bool runs48Basic = Runs48Basic();
    const CharMap& charMap = runs48Basic ? SpectrumCharMap48() : SpectrumCharMap128();
    const MachineType model = runs48Basic ? m_machineType : static_cast<MachineType>(GetModelId());

    std::vector<uint8_t> codes;
    const LSError tokenized = TokenizeBasicText(charMap, text, codes, model);
    if (tokenized != LS_OK) return tokenized;
    command.text = DetokenizeBasicBytes(charMap, codes.data(), codes.size());

    if (runs48Basic) return SpectrumTextToKeys(codes, command.keys, appendEnter);
    const std::string typed = SpellOutKeywords(charMap, codes);
    return SpectrumTextToKeys(ByteSpan(std::string_view(typed)), command.keys, appendEnter);
}
