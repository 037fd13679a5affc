/*
 * Checks the conversions from Spectrum, ZX81 and ZX80 character codes to key presses in three
 * ways: against a hand-written table, over the character maps, and against the keyboard tables
 * inside the ROM images. A key press is 16 bits: the low byte is the key number, the high byte the
 * key held with it, 0xFF for none. Spectrum code 65 thus becomes 0x2726, key 0x26 with key 0x27
 * held. The three conversions share one signature, so the tables of cases carry a pointer to the
 * one they exercise. The character map test looks at the status alone; the others also compare the
 * exact keys.
 */
#include "basictext/TextToKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RomFile.h"
#include "support/SharedData.h"
#include "basictext/CharacterSets.h"

namespace {

using KeyCodes = std::vector<uint8_t>;
using Keys = std::vector<uint16_t>;
using Conversion = LSError (*)(ByteSpan, Keys&, bool);

// One row of the conversion table. The expected keys are compared even when the expected status is
// an error, so a row also fixes what a failed conversion leaves behind.
struct KeysCase {
    const char* name;
    Conversion convert;
    KeyCodes codes;
    // Asks for the machine's ENTER or NEWLINE after the text: 0xFF21 on the Spectrum, 0xFF1E on
    // the ZX81 and ZX80.
    bool appendFinal;
    LSError status;
    Keys keys;
};

TEST(TextToKeysTest, Conversions)
{
    // One code can need two presses: Spectrum code 165 gives 0x2718, which enters extended mode,
    // then 0xFF05 for the key itself. A code without keys ends the conversion where it stands:
    // {97, 128, 98} leaves only 0xFF26, and the final ENTER is not added although it was asked
    // for.
    const std::vector<KeysCase> cases = {
        {"spectrum empty with enter", SpectrumTextToKeys, {}, true, LS_OK, {0xFF21}},
        {"spectrum empty", SpectrumTextToKeys, {}, false, LS_OK, {}},
        {"spectrum keyword alone", SpectrumTextToKeys, {245}, false, LS_OK, {0xFF22}},
        {"spectrum letter alone", SpectrumTextToKeys, {97}, false, LS_OK, {0xFF26}},
        {"spectrum capital", SpectrumTextToKeys, {65}, false, LS_OK, {0x2726}},
        {"spectrum extended", SpectrumTextToKeys, {165}, false, LS_OK, {0x2718, 0xFF05}},
        {"spectrum extended with symbol shift", SpectrumTextToKeys, {126}, false, LS_OK, {0x2718, 0x1826}},
        {"spectrum TAB", SpectrumTextToKeys, {173}, false, LS_OK, {0x2718, 0xFF22}},
        {"spectrum symbol shift", SpectrumTextToKeys, {95}, false, LS_OK, {0x1823}},
        {"spectrum pound", SpectrumTextToKeys, {96}, false, LS_OK, {0x1817}},
        {"spectrum load command", SpectrumTextToKeys, {239, 34, 34}, true, LS_OK, {0xFF09, 0x1822, 0x1822, 0xFF21}},
        {"spectrum control codes", SpectrumTextToKeys, {1, 10, 13}, false, LS_OK, {0xFF20, 0x2703, 0xFF21}},
        {"spectrum code 0", SpectrumTextToKeys, {0}, false, LS_BAD_PARAM, {}},
        {"spectrum graphic keeps the keys before it and adds no enter",
         SpectrumTextToKeys, {97, 128, 98}, true, LS_BAD_PARAM, {0xFF26}},
        {"spectrum user-defined graphic", SpectrumTextToKeys, {144}, false, LS_BAD_PARAM, {}},
        {"zx81 function", ZX81TextToKeys, {199}, false, LS_OK, {0x001E, 0xFF0A}},
        {"zx81 pound", ZX81TextToKeys, {12}, false, LS_OK, {0x0023}},
        {"zx81 slash", ZX81TextToKeys, {24}, false, LS_OK, {0x0004}},
        {"zx81 inverse letter", ZX81TextToKeys, {166, 38}, false, LS_OK, {0xFF05, 0xFF05}},
        {"zx81 space and newline", ZX81TextToKeys, {0}, true, LS_OK, {0xFF23, 0xFF1E}},
        {"zx81 quote image", ZX81TextToKeys, {192}, false, LS_OK, {0x000A}},
        {"zx81 RND cannot be typed", ZX81TextToKeys, {245, 64}, true, LS_BAD_PARAM, {0xFF19}},
        {"zx81 inverse space is no character", ZX81TextToKeys, {128}, false, LS_BAD_PARAM, {}},
        {"zx81 unused keyword code", ZX81TextToKeys, {195}, false, LS_BAD_PARAM, {}},
        {"zx80 quote", ZX80TextToKeys, {1, 212}, false, LS_OK, {0x001D, 0x001D}},
        {"zx80 keyword and newline", ZX80TextToKeys, {244, 38}, true, LS_OK, {0xFF1A, 0xFF05, 0xFF1E}},
        {"zx80 inverse pound", ZX80TextToKeys, {140}, false, LS_OK, {0x0023}},
        {"zx80 graphic", ZX80TextToKeys, {2}, false, LS_BAD_PARAM, {}},
        {"zx80 inverse quote is no character", ZX80TextToKeys, {129}, false, LS_BAD_PARAM, {}},
    };
    for (const KeysCase& c : cases) {
        // The old value would stand before the expected keys if a conversion appended to its
        // output instead of replacing it.
        Keys keys = {0x1234}; // emptied first
        EXPECT_EQ(c.convert(c.codes, keys, c.appendFinal), c.status) << c.name;
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

// Every code the tokenizer can produce for a model can be typed, except where the
// keyboard has no key for it.
TEST(TextToKeysTest, EveryTokenOfTheCharacterSetHasKeys)
{
    struct Case {
        const char* name;
        const CharMap& map;
        Conversion convert;
        // Codes that must give LS_BAD_PARAM. They are tested rather than skipped, so a code that
        // gains keys has to leave this list.
        std::vector<uint8_t> untypeable;
    };
    const std::vector<Case> cases = {
        {"spectrum", SpectrumCharMap48(), SpectrumTextToKeys, {}},
        {"zx81", ZX81CharMap(), ZX81TextToKeys, {64, 65, 66}},
        {"zx80", ZX80CharMap(), ZX80TextToKeys, {}},
    };
    for (const Case& c : cases) {
        for (const auto& [code, entry] : c.map) {
            // User-defined graphics are left out because the conversion refuses them, as the row
            // for code 144 above shows. Comparing the function pointer keeps the exception to the
            // Spectrum; on the other machines the same numbers are tested as usual.
            const bool isUdg = c.convert == SpectrumTextToKeys && code >= 144 && code <= 164;
            if (isUdg) continue;
            Keys keys;
            const bool typeable = std::find(c.untypeable.begin(), c.untypeable.end(), code) == c.untypeable.end();
            EXPECT_EQ(c.convert(KeyCodes{code}, keys, false), typeable ? LS_OK : LS_BAD_PARAM)
                << c.name << " code " << int(code) << " " << entry.text;
        }
    }
}

// The ROMs' keyboard tables list, for each key number, the code the key gives in each
// mode. A key number here is the low byte of our key codes, so the tables let us check
// each assignment against the machine itself.
constexpr unsigned kZXKeyCount = 39;

struct RomKeyTable {
    size_t offset;
    uint16_t prefix; // key code pressed before the key, or 0xFFFF for none
    // High byte of the expected press: 0xFF when the key is struck alone, 0x00 when SHIFT, which
    // is key 0, is held.
    uint8_t firstKey;
};

// Walks one ROM table and expects the conversion to lead back from the code to the key at whose
// place it stands. Place 9 of the ZX81's FUNCTION table is key 10, so its code must become 0x001E
// and then 0xFF0A.
void ExpectRomKeys(const char* name, const std::vector<uint8_t>& rom, const RomKeyTable& table, const CharMap& map,
                   Conversion convert, const KeyCodes& untypeable = {})
{
    for (unsigned index = 0; index < kZXKeyCount; ++index) {
        // at() throws past the end, so a short or empty image fails the test instead of being read
        // out of bounds.
        const uint8_t code = rom.at(table.offset + index);
        const auto entry = map.find(code);
        if (entry == map.end() || entry->second.inverse) continue; // cursor keys, graphics, modes
        if (std::find(untypeable.begin(), untypeable.end(), code) != untypeable.end()) continue;
        const uint8_t key = static_cast<uint8_t>(index + 1); // SHIFT, key 0, has no entry
        Keys expected;
        if (table.prefix != 0xFFFF) expected.push_back(table.prefix);
        expected.push_back(static_cast<uint16_t>(table.firstKey << 8 | key));
        Keys keys;
        EXPECT_EQ(convert(KeyCodes{code}, keys, false), LS_OK) << name << " code " << int(code);
        EXPECT_EQ(keys, expected) << name << " code " << int(code) << " " << entry->second.text;
    }
}

// Works from key to code, the reverse of the conversion: the place of a code in the main table is
// its key number, and the letter or digit found there picks the place in the other tables.
TEST(TextToKeysTest, SpectrumKeysAgreeWithTheRomKeyboardTables)
{
    LUMO_REQUIRE_SHARED(romPath, "roms/48.rom");
    const std::vector<uint8_t> rom = ReadRom(romPath);
    // The main table gives the capital letter, digit, space or ENTER of each key number;
    // the other tables are in alphabetical or digit order.
    for (uint8_t key = 0; key < 0x27; ++key) {
        const uint8_t mainCode = rom.at(0x0205 + key);
        Keys keys;
        if (mainCode >= 'A' && mainCode <= 'Z') {
            const unsigned letter = mainCode - 'A';
            // For key 0x26, where the main table holds A, code 65 needs 0x2726, while code 97 and
            // the keyword code 65 + 0xA5 = 230 both need 0xFF26, since the keyboard's mode tells
            // them apart. Z gives 90 + 0xA5 = 255, so the sum still fits a byte.
            const std::vector<std::pair<uint8_t, Keys>> expectations = {
                {mainCode, {static_cast<uint16_t>(0x2700 | key)}},                               // capital
                {static_cast<uint8_t>(mainCode + 0x20), {static_cast<uint16_t>(0xFF00 | key)}}, // lower case
                {static_cast<uint8_t>(mainCode + 0xA5), {static_cast<uint16_t>(0xFF00 | key)}}, // keyword
                {rom.at(0x022C + letter), {0x2718, static_cast<uint16_t>(0xFF00 | key)}},       // extended
                {rom.at(0x0246 + letter), {0x2718, static_cast<uint16_t>(0x1800 | key)}},       // extended + symbol
                {rom.at(0x026A + letter), {static_cast<uint16_t>(0x1800 | key)}},               // symbol shift
            };
            // The key list is not cleared between codes; the conversion has to empty it, or the
            // second comparison would fail.
            for (const auto& [code, expected] : expectations) {
                EXPECT_EQ(SpectrumTextToKeys(KeyCodes{code}, keys, false), LS_OK) << "code " << int(code);
                EXPECT_EQ(keys, expected) << "letter " << char(mainCode) << " code " << int(code);
            }
        } else if (mainCode >= '0' && mainCode <= '9') {
            EXPECT_EQ(SpectrumTextToKeys(KeyCodes{mainCode}, keys, false), LS_OK);
            EXPECT_EQ(keys, (Keys{static_cast<uint16_t>(0xFF00 | key)})) << "digit " << char(mainCode);
            const uint8_t code = rom.at(0x0284 + (mainCode - '0')); // extended + symbol shift
            EXPECT_EQ(SpectrumTextToKeys(KeyCodes{code}, keys, false), LS_OK) << "code " << int(code);
            EXPECT_EQ(keys, (Keys{0x2718, static_cast<uint16_t>(0x1800 | key)})) << "digit " << char(mainCode);
        } else if (mainCode == ' ' || mainCode == 0x0D) {
            EXPECT_EQ(SpectrumTextToKeys(KeyCodes{mainCode}, keys, false), LS_OK);
            EXPECT_EQ(keys, (Keys{static_cast<uint16_t>(0xFF00 | key)}));
        }
    }
}

// The tables lie end to end with 39 bytes each: 0x007E + 39 = 0x00A5 and 0x00A5 + 39 = 0x00CC on
// the ZX81, 0x006C + 39 = 0x0093 on the ZX80. One walk serves plain and shifted keys; only the
// expected high byte differs.
TEST(TextToKeysTest, ZX81AndZX80KeysAgreeWithTheRomKeyboardTables)
{
    LUMO_REQUIRE_SHARED(romFolder, "roms");
    const std::vector<uint8_t> zx81 = ReadRom(romFolder / "zx81.rom");
    ExpectRomKeys("zx81 plain", zx81, {0x007E, 0xFFFF, 0xFF}, ZX81CharMap(), ZX81TextToKeys);
    ExpectRomKeys("zx81 shifted", zx81, {0x00A5, 0xFFFF, 0x00}, ZX81CharMap(), ZX81TextToKeys);
    // The ROM also gives RND, INKEY$ and PI after FUNCTION; the conversion has no keys for them.
    ExpectRomKeys("zx81 function", zx81, {0x00CC, 0x001E, 0xFF}, ZX81CharMap(), ZX81TextToKeys, {64, 65, 66});
    const std::vector<uint8_t> zx80 = ReadRom(romFolder / "zx80.rom");
    ExpectRomKeys("zx80 plain", zx80, {0x006C, 0xFFFF, 0xFF}, ZX80CharMap(), ZX80TextToKeys);
    ExpectRomKeys("zx80 shifted", zx80, {0x0093, 0xFFFF, 0x00}, ZX80CharMap(), ZX80TextToKeys);

    // In keyword mode both ROMs give the letter's code plus 0xC0.
    struct KeywordMode {
        const char* name;
        const std::vector<uint8_t>& rom;
        size_t plainTable;
        const CharMap& map;
        Conversion convert;
    };
    const KeywordMode modes[] = {
        {"zx81", zx81, 0x007E, ZX81CharMap(), ZX81TextToKeys},
        {"zx80", zx80, 0x006C, ZX80CharMap(), ZX80TextToKeys},
    };
    for (const KeywordMode& mode : modes) {
        for (unsigned index = 0; index < kZXKeyCount; ++index) {
            const uint8_t letter = mode.rom.at(mode.plainTable + index);
            // Letters are codes 38 to 63 on both machines, so their keyword codes run from 230 to
            // 255 and stay within a byte.
            if (letter < 38 || letter > 63) continue;
            const uint8_t keyword = static_cast<uint8_t>(letter + 0xC0);
            if (mode.map.count(keyword) == 0) continue;
            Keys keys;
            EXPECT_EQ(mode.convert(KeyCodes{keyword}, keys, false), LS_OK) << mode.name << " code " << int(keyword);
            // Letter 38 stands at place 4, so its keyword 230 must give 0xFF05, the same press as
            // the letter.
            EXPECT_EQ(keys, (Keys{static_cast<uint16_t>(0xFF00 | (index + 1))})) << mode.name << " code " << int(keyword);
        }
    }
}

} // namespace
