/*
 * Builds one code-to-text table per machine and uses such a table to turn program bytes back into
 * a readable listing. The build functions fill a CharMap from code ranges and from compact arrays,
 * in which a first code plus the position gives the byte. The accessors keep each result in a
 * function-local static, so the references they return stay valid for later callers. Detokenizing
 * looks each byte up in the map the caller passes and carries a space flag from byte to byte, so a
 * sequence has to be decoded in order.
 */
#include "basictext/CharacterSets.h"

#include <cstdio>
#include <utility>

#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"

namespace {

// Keyword texts in code order. An empty text holds the place of a code that the
// machine leaves unused.
constexpr const char* kSpectrumKeywords[] = {
    "RND", "INKEY$", "PI", "FN", "POINT", "SCREEN$", "ATTR", "AT", "TAB", "VAL$",               // 165
    "CODE", "VAL", "LEN", "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "LN",                        // 175
    "EXP", "INT", "SQR", "SGN", "ABS", "PEEK", "IN", "USR", "STR$", "CHR$",                      // 185
    "NOT", "BIN", "OR", "AND", "<=", ">=", "<>", "LINE", "THEN", "TO",                           // 195
    "STEP", "DEF FN", "CAT", "FORMAT", "MOVE", "ERASE", "OPEN #", "CLOSE #", "MERGE", "VERIFY",  // 205
    "BEEP", "CIRCLE", "INK", "PAPER", "FLASH", "BRIGHT", "INVERSE", "OVER", "OUT", "LPRINT",     // 215
    "LLIST", "STOP", "READ", "DATA", "RESTORE", "NEW", "BORDER", "CONTINUE", "DIM", "REM",       // 225
    "FOR", "GO TO", "GO SUB", "INPUT", "LOAD", "LIST", "LET", "PAUSE", "NEXT", "POKE",           // 235
    "PRINT", "PLOT", "RUN", "SAVE", "RANDOMIZE", "IF", "CLS", "DRAW", "CLEAR", "RETURN",         // 245
    "COPY",                                                                                      // 255
};
constexpr unsigned kSpectrumFirstKeyword = 165;

// Position decides the code, so the empty text at 195 must stay: without it CODE would move from
// 196 to 195 and every later keyword would shift too.
constexpr const char* kZX81Keywords[] = {
    "AT", "TAB", "", "CODE", "VAL", "LEN", "SIN", "COS", "TAN", "ASN",                           // 193
    "ACS", "ATN", "LN", "EXP", "INT", "SQR", "SGN", "ABS", "PEEK", "USR",                        // 203
    "STR$", "CHR$", "NOT", "**", "OR", "AND", "<=", ">=", "<>", "THEN",                          // 213
    "TO", "STEP", "LPRINT", "LLIST", "STOP", "SLOW", "FAST", "NEW", "SCROLL", "CONT",            // 223
    "DIM", "REM", "FOR", "GOTO", "GOSUB", "INPUT", "LOAD", "LIST", "LET", "PAUSE",               // 233
    "NEXT", "POKE", "PRINT", "PLOT", "RUN", "SAVE", "RAND", "IF", "CLS", "UNPLOT",               // 243
    "CLEAR", "RETURN", "COPY",                                                                   // 253
};
constexpr unsigned kZX81FirstKeyword = 193;

// Operators and punctuation are keywords here as well, so they go through ZX80Keyword and get its
// spacing. The empty texts stand at 241, 242 and 245.
constexpr const char* kZX80Keywords[] = {
    "\"", "THEN", "TO", ";", ",", ")", "(", "NOT", "-", "+",                                     // 212
    "*", "/", "AND", "OR", "**", "=", ">", "<", "LIST", "RETURN",                                // 222
    "CLS", "DIM", "SAVE", "FOR", "GO TO", "POKE", "INPUT", "RANDOMISE", "LET", "",               // 232
    "", "NEXT", "PRINT", "", "NEW", "RUN", "STOP", "CONTINUE", "IF", "GO SUB",                   // 242
    "LOAD", "CLEAR", "REM",                                                                      // 252
};
constexpr unsigned kZX80FirstKeyword = 212;

// The printable characters of the ZX81 and ZX80 from their first code upwards; 0xA3
// is the pound sign.
constexpr char kZX81Characters[] = "\"\xA3$:?()><=+-*/;,.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned kZX81FirstCharacter = 11;
constexpr char kZX80Characters[] = "\xA3$:?()-+*/=><;,.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned kZX80FirstCharacter = 12;
constexpr unsigned kInverseOffset = 128;

CharMapEntry Plain(std::string text) { return CharMapEntry{std::move(text), false, false, false, true}; }

// N is deduced from the array, so a table's length never has to be passed separately. makeEntry
// also receives the code because the Spectrum's spacing depends on it.
template <size_t N>
void AddKeywords(CharMap& map, unsigned firstCode, const char* const (&keywords)[N],
                 CharMapEntry (*makeEntry)(unsigned code, const std::string& text))
{
    for (size_t i = 0; i < N; ++i) {
        const std::string text = keywords[i];
        // Skipping leaves the code out of the map, so it lists as an escape such as "\195". It
        // also keeps empty texts away from the makeEntry functions that call text.back().
        if (text.empty()) continue;
        const unsigned code = firstCode + static_cast<unsigned>(i);
        map[static_cast<uint8_t>(code)] = makeEntry(code, text);
    }
}

// The ZX81 and ZX80 hold each character twice: plain, and 128 higher in inverse video
// (shown in lower case so that a listing tells the two apart).
void AddCharactersWithInverse(CharMap& map, unsigned firstCode, const char* characters)
{
    for (unsigned i = 0; characters[i] != '\0'; ++i) {
        const uint8_t code = static_cast<uint8_t>(firstCode + i);
        map[code] = Plain(std::string(1, characters[i]));
        // On the ZX81, for example, "A" is code 38 and its inverse is 38 + 128 = 166, listed as
        // "a".
        map[static_cast<uint8_t>(code + kInverseOffset)] =
            CharMapEntry{std::string(1, utils::AsciiLower(characters[i])), false, false, true, true};
    }
}

struct SpectrumMaps {
    CharMap map48;
    CharMap map128;
};

CharMapEntry SpectrumKeyword(unsigned code, const std::string& text)
{
    // The functions RND, INKEY$ and PI are used inside expressions with nothing after them.
    const bool isConstantFunction = code <= 167;
    const char last = text.back();
    // A final '$' or a character from 'A' upwards earns a space: "STR$" and "PRINT" do, while "<="
    // and "OPEN #" do not. INKEY$ would pass this test too, hence the separate exclusion.
    const bool spaceAfter = !isConstantFunction && (last == '$' || static_cast<unsigned char>(last) >= 'A');
    // Codes from 197 (OR) upwards ask for a space before them. The symbols "<=", ">=" and "<>"
    // fall in that range but never get one, because DetokenizeBasicByte also wants a leading
    // letter.
    return CharMapEntry{text, code >= 197, spaceAfter, false, true};
}

SpectrumMaps BuildSpectrumCharMap()
{
    SpectrumMaps maps;
    CharMap& map = maps.map48;
    for (uint8_t control : {1, 10, 13}) {
        // Not listable, so DetokenizeBasicByte writes "\013" for code 13 rather than putting a raw
        // control character into the listing.
        map[control] = CharMapEntry{std::string(1, static_cast<char>(control)), false, false, false, false};
    }
    for (unsigned code = 32; code <= 126; ++code) {
        if (code != 96) map[static_cast<uint8_t>(code)] = Plain(std::string(1, static_cast<char>(code)));
    }
    map[96] = Plain("{UKP}");
    map[127] = Plain("{C}");
    for (unsigned code = 144; code <= 164; ++code) {
        // Subtracting 79 maps 144 to 'A' (65) and 164 to 'U' (85), giving "\A" to "\U".
        map[static_cast<uint8_t>(code)] = Plain(std::string("\\") + static_cast<char>(code - 79));
    }
    AddKeywords(map, kSpectrumFirstKeyword, kSpectrumKeywords, SpectrumKeyword);

    // The copy has to come after the 48K map is complete, since the 128 differs only in the two
    // entries replaced below, "\T" and "\U".
    maps.map128 = map;
    maps.map128[163] = CharMapEntry{"SPECTRUM", true, true, false, true};
    maps.map128[164] = CharMapEntry{"PLAY", true, true, false, true};
    return maps;
}

const SpectrumMaps& TheSpectrumMaps()
{
    // Asking for either Spectrum map builds both, once.
    static const SpectrumMaps maps = BuildSpectrumCharMap();
    return maps;
}

CharMapEntry ZX81Keyword(unsigned, const std::string& text)
{
    // Unlike on the Spectrum, a final '$' earns no space here: "CHR$" is followed directly by its
    // argument.
    return CharMapEntry{text, true, utils::IsAsciiLetter(text.back()), false, true};
}

CharMapEntry ZX80Keyword(unsigned, const std::string& text) { return CharMapEntry{text, true, true, false, true}; }

CharMap BuildZX81CharMap()
{
    CharMap map;
    map[0] = Plain(" ");
    AddCharactersWithInverse(map, kZX81FirstCharacter, kZX81Characters);
    // These three are names but use Plain, so no spaces are added around them.
    map[64] = Plain("RND");
    map[65] = Plain("INKEY$");
    map[66] = Plain("PI");
    map[192] = Plain("\"\"");
    AddKeywords(map, kZX81FirstKeyword, kZX81Keywords, ZX81Keyword);
    return map;
}

CharMap BuildZX80CharMap()
{
    CharMap map;
    map[0] = Plain(" ");
    map[1] = Plain("\"");
    AddCharactersWithInverse(map, kZX80FirstCharacter, kZX80Characters);
    AddKeywords(map, kZX80FirstKeyword, kZX80Keywords, ZX80Keyword);
    return map;
}

CharMap BuildJupiterCharMap()
{
    CharMap map;
    for (unsigned code = 32; code <= 127; ++code) {
        map[static_cast<uint8_t>(code)] = Plain(std::string(1, static_cast<char>(code)));
        // Both halves carry the same text: 65 and 193 each list as "A", and only the inverse flag
        // differs. Codes below 32 and from 128 to 159 stay out of the map and list as escapes.
        map[static_cast<uint8_t>(code + kInverseOffset)] =
            CharMapEntry{std::string(1, static_cast<char>(code)), false, false, true, true};
    }
    return map;
}

} // namespace

const CharMap& SpectrumCharMap48() { return TheSpectrumMaps().map48; }

const CharMap& SpectrumCharMap128() { return TheSpectrumMaps().map128; }

const CharMap& ZX81CharMap()
{
    static const CharMap map = BuildZX81CharMap();
    return map;
}

const CharMap& ZX80CharMap()
{
    static const CharMap map = BuildZX80CharMap();
    return map;
}

const CharMap& JupiterCharMap()
{
    static const CharMap map = BuildJupiterCharMap();
    return map;
}

std::string DetokenizeBasicByte(const CharMap& charMap, uint8_t code, bool& spaceFlag)
{
    const auto found = charMap.find(code);
    if (found == charMap.end() || !found->second.listable) {
        char escaped[8];
        // A byte needs at most three digits, so the backslash, digits and terminator take five of
        // the eight characters.
        std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(code));
        spaceFlag = false;
        return escaped;
    }
    const CharMapEntry& entry = found->second;
    std::string text;
    // The length and letter tests keep one-character texts and symbols such as "**" tight against
    // what precedes them, even when their entry asks for a space.
    if (entry.spaceBefore && !spaceFlag && entry.text.size() >= 2 && utils::IsAsciiLetter(entry.text[0])) {
        text += ' ';
    }
    text += entry.text;
    if (entry.spaceAfter) text += ' ';
    // Taken from the entry just written, so the next keyword knows a separating space is already
    // there.
    spaceFlag = entry.spaceAfter;
    return text;
}

std::string DetokenizeBasicBytes(const CharMap& charMap, const uint8_t* bytes, size_t length)
{
    std::string text;
    // With the 48K map, bytes 250, 65, 203, 245 give "IF A THEN PRINT ": THEN adds its own leading
    // space because "A" cleared the flag, and PRINT adds none because THEN set it.
    bool spaceFlag = true;
    for (size_t i = 0; i < length; ++i) text += DetokenizeBasicByte(charMap, bytes[i], spaceFlag);
    return text;
}
