/*
 * Checks the character maps of five machines and the functions that turn codes back into text.
 * ExpectEntries and ExpectAbsent sample codes at the edges of each range, one test compares the
 * 48K and 128 maps code by code, and the detokenizing tests show how an entry's flags become
 * spaces. The last test reads the keyword tables out of the ROM images and holds the Spectrum 48K,
 * ZX81 and ZX80 maps against them.
 */
#include "basictext/CharacterSets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RomFile.h"
#include "support/SharedData.h"

namespace {

// What a map must hold for one code. An entry with listable false is known to the map, but its
// code is escaped in a listing: code 10 comes out as \010.
struct EntryCase {
    uint8_t code;
    std::string text;
    bool spaceBefore;
    bool spaceAfter;
    bool inverse;
    bool listable;
};

void ExpectEntries(const CharMap& map, const std::vector<EntryCase>& cases)
{
    for (const EntryCase& c : cases) {
        // Adds the code to each failure below, whose own messages would not say which row was
        // being checked.
        SCOPED_TRACE("code " + std::to_string(c.code));
        const auto found = map.find(c.code);
        // Stops before found is dereferenced. It returns from this helper only, so the rest of
        // this list is skipped while the calling test goes on.
        ASSERT_NE(found, map.end());
        EXPECT_EQ(found->second.text, c.text);
        EXPECT_EQ(found->second.spaceBefore, c.spaceBefore);
        EXPECT_EQ(found->second.spaceAfter, c.spaceAfter);
        EXPECT_EQ(found->second.inverse, c.inverse);
        EXPECT_EQ(found->second.listable, c.listable);
    }
}

// Codes come as unsigned so that the lists can be plain numbers, and are narrowed to the map's key
// type for the lookup.
void ExpectAbsent(const CharMap& map, const std::vector<unsigned>& codes)
{
    for (unsigned code : codes) EXPECT_EQ(map.count(static_cast<uint8_t>(code)), 0u) << "code " << code;
}

TEST(CharacterSetsTest, Spectrum48Entries)
{
    // The rows at 164 and 165 mark the edge between the user-defined graphics, which start at 144
    // with \A, and the keywords. Codes 1, 10 and 13 are present but not listable. The operators
    // 199 and 201 have spaceBefore set just like OPEN #, although they are listed without a space.
    ExpectEntries(SpectrumCharMap48(), {
        {1, "\x01", false, false, false, false},
        {10, "\n", false, false, false, false},
        {13, "\r", false, false, false, false},
        {32, " ", false, false, false, true},
        {65, "A", false, false, false, true},
        {95, "_", false, false, false, true},
        {96, "{UKP}", false, false, false, true},
        {97, "a", false, false, false, true},
        {127, "{C}", false, false, false, true},
        {144, "\\A", false, false, false, true},
        {164, "\\U", false, false, false, true},
        {165, "RND", false, false, false, true},
        {166, "INKEY$", false, false, false, true},
        {167, "PI", false, false, false, true},
        {168, "FN", false, true, false, true},
        {193, "STR$", false, true, false, true},
        {196, "BIN", false, true, false, true},
        {197, "OR", true, true, false, true},
        {199, "<=", true, false, false, true},
        {201, "<>", true, false, false, true},
        {206, "DEF FN", true, true, false, true},
        {211, "OPEN #", true, false, false, true},
        {212, "CLOSE #", true, false, false, true},
        {236, "GO TO", true, true, false, true},
        {249, "RANDOMIZE", true, true, false, true},
        {255, "COPY", true, true, false, true},
    });
    ExpectAbsent(SpectrumCharMap48(), {0, 2, 9, 11, 12, 14, 31, 128, 135, 143});
}

TEST(CharacterSetsTest, Spectrum128DiffersOnlyInTheTwoNewKeywords)
{
    ExpectEntries(SpectrumCharMap128(), {
        {162, "\\S", false, false, false, true},
        {163, "SPECTRUM", true, true, false, true},
        {164, "PLAY", true, true, false, true},
    });
    const CharMap& map48 = SpectrumCharMap48();
    const CharMap& map128 = SpectrumCharMap128();
    for (unsigned code = 0; code < 256; ++code) {
        // On the 48K these two codes are the graphics \T and \U; on the 128 they are SPECTRUM and
        // PLAY.
        if (code == 163 || code == 164) continue;
        const auto in48 = map48.find(static_cast<uint8_t>(code));
        const auto in128 = map128.find(static_cast<uint8_t>(code));
        // Presence is compared first. After that, one check for a missing entry covers both maps,
        // and neither end iterator is dereferenced.
        ASSERT_EQ(in48 == map48.end(), in128 == map128.end()) << "code " << code;
        if (in48 == map48.end()) continue;
        EXPECT_EQ(in48->second.text, in128->second.text) << "code " << code;
        EXPECT_EQ(in48->second.spaceBefore, in128->second.spaceBefore) << "code " << code;
        EXPECT_EQ(in48->second.spaceAfter, in128->second.spaceAfter) << "code " << code;
        EXPECT_EQ(in48->second.listable, in128->second.listable) << "code " << code;
    }
}

TEST(CharacterSetsTest, ZX81Entries)
{
    // Inverse characters lie 128 above the plain ones, and inverse letters are written in lower
    // case to tell them apart: 38 is A, and 38 + 128 = 166 is a. Code 192 is the quote image, two
    // quotes with no spaces round them, just before the spaced keywords that start at 193.
    ExpectEntries(ZX81CharMap(), {
        {0, " ", false, false, false, true},
        {11, "\"", false, false, false, true},
        {12, "\xA3", false, false, false, true},
        {13, "$", false, false, false, true},
        {27, ".", false, false, false, true},
        {28, "0", false, false, false, true},
        {38, "A", false, false, false, true},
        {63, "Z", false, false, false, true},
        {64, "RND", false, false, false, true},
        {66, "PI", false, false, false, true},
        {139, "\"", false, false, true, true},
        {140, "\xA3", false, false, true, true},
        {141, "$", false, false, true, true},
        {166, "a", false, false, true, true},
        {191, "z", false, false, true, true},
        {192, "\"\"", false, false, false, true},
        {193, "AT", true, true, false, true},
        {196, "CODE", true, true, false, true},
        {213, "STR$", true, false, false, true},
        {216, "**", true, false, false, true},
        {221, "<>", true, false, false, true},
        {236, "GOTO", true, true, false, true},
        {245, "PRINT", true, true, false, true},
        {255, "COPY", true, true, false, true},
    });
    ExpectAbsent(ZX81CharMap(), {1, 10, 67, 128, 138, 195});
}

TEST(CharacterSetsTest, ZX80Entries)
{
    // Keywords start at 212 here and include single characters, so the quote is both 1 and 212.
    // The two differ in their space flags, which a listing shows.
    ExpectEntries(ZX80CharMap(), {
        {0, " ", false, false, false, true},
        {1, "\"", false, false, false, true},
        {12, "\xA3", false, false, false, true},
        {18, "-", false, false, false, true},
        {24, "<", false, false, false, true},
        {38, "A", false, false, false, true},
        {140, "\xA3", false, false, true, true},
        {166, "a", false, false, true, true},
        {212, "\"", true, true, false, true},
        {215, ";", true, true, false, true},
        {226, "**", true, true, false, true},
        {239, "RANDOMISE", true, true, false, true},
        {240, "LET", true, true, false, true},
        {243, "NEXT", true, true, false, true},
        {244, "PRINT", true, true, false, true},
        {246, "NEW", true, true, false, true},
        {254, "REM", true, true, false, true},
    });
    ExpectAbsent(ZX80CharMap(), {2, 11, 64, 129, 139, 192, 211, 241, 242, 245, 255});
}

TEST(CharacterSetsTest, JupiterEntries)
{
    // Inverse characters keep their case in this set, so 193 and 225 are A and a, each 128 above
    // its plain code. Only the inverse flag sets them apart from those.
    ExpectEntries(JupiterCharMap(), {
        {32, " ", false, false, false, true},
        {97, "a", false, false, false, true},
        {127, "\x7F", false, false, false, true},
        {160, " ", false, false, true, true},
        {193, "A", false, false, true, true},
        {225, "a", false, false, true, true},
    });
    ExpectAbsent(JupiterCharMap(), {0, 31, 128, 159});
}

struct DetokenizeCase {
    const char* name;
    const CharMap& map;
    std::vector<uint8_t> bytes;
    std::string text;
};

TEST(CharacterSetsTest, DetokenizeBasicBytes)
{
    // A keyword gets its space in front only if the text before it has not just ended in one, so
    // 203, 236 lists as "THEN GO TO" with single spaces. The flag in the map does not decide
    // alone: 201 and 211 both have spaceBefore set, yet "a<>b" has no space and "OPEN #" has one.
    // An escape counts as a character, which is why PRINT after \001 gets its space.
    const std::vector<DetokenizeCase> cases = {
        {"keyword at the start gets no space before", SpectrumCharMap48(), {239, 34, 34}, "LOAD \"\""},
        {"operator keyword alone", SpectrumCharMap48(), {200}, ">="},
        {"keyword after a character gets a space before", SpectrumCharMap48(), {97, 197, 98}, "a OR b"},
        {"no second space after a spaced keyword", SpectrumCharMap48(), {203, 236, 49}, "THEN GO TO 1"},
        {"operator keywords take no spaces", SpectrumCharMap48(), {97, 201, 98}, "a<>b"},
        {"OPEN # gets a space before only", SpectrumCharMap48(), {58, 211, 52}, ": OPEN #4"},
        {"functions RND and PI take no spaces", SpectrumCharMap48(), {165, 43, 167}, "RND+PI"},
        {"unknown and unlisted codes are escaped", SpectrumCharMap48(), {0, 13, 128}, "\\000\\013\\128"},
        {"escape clears the space flag", SpectrumCharMap48(), {1, 245}, "\\001 PRINT "},
        {"udg and notations", SpectrumCharMap48(), {144, 96, 127}, "\\A{UKP}{C}"},
        {"128 keywords", SpectrumCharMap128(), {164, 34, 65, 34}, "PLAY \"A\""},
        {"zx81 keyword and inverse characters", ZX81CharMap(), {245, 11, 166, 167, 11}, "PRINT \"ab\""},
        {"zx81 STR$ has a space before only", ZX81CharMap(), {38, 213, 38}, "A STR$A"},
        {"zx81 quote image takes no spaces", ZX81CharMap(), {38, 192, 38}, "A\"\"A"},
        {"zx80 one-character keyword", ZX80CharMap(), {38, 215, 39}, "A; B"},
        {"jupiter inverse text", JupiterCharMap(), {72, 233}, "Hi"},
    };
    for (const DetokenizeCase& c : cases) {
        EXPECT_EQ(DetokenizeBasicBytes(c.map, c.bytes.data(), c.bytes.size()), c.text) << c.name;
    }
}

TEST(CharacterSetsTest, DetokenizeBasicByteCarriesTheSpaceFlag)
{
    // The caller owns the flag and passes it from byte to byte. Starting from false, PRINT gets a
    // space in front even as the first byte, whereas DetokenizeBasicBytes lists a keyword at the
    // start without one.
    bool spaceFlag = false;
    EXPECT_EQ(DetokenizeBasicByte(SpectrumCharMap48(), 245, spaceFlag), " PRINT ");
    EXPECT_TRUE(spaceFlag);
    // A plain character clears the flag, so a keyword after it would get its space again.
    EXPECT_EQ(DetokenizeBasicByte(SpectrumCharMap48(), 65, spaceFlag), "A");
    EXPECT_FALSE(spaceFlag);
    EXPECT_EQ(DetokenizeBasicByte(SpectrumCharMap48(), 10, spaceFlag), "\\010");
    EXPECT_FALSE(spaceFlag);
}

// The ROMs hold their keyword texts as one table, each text ending in a byte with bit 7
// set; a "?" marks an unused code. Characters are in the machine's own set.
std::vector<std::string> ReadRomKeywords(const std::vector<uint8_t>& rom, size_t offset, size_t count,
                                         const CharMap& charSet)
{
    std::vector<std::string> keywords;
    std::string text;
    // Stops after count texts or at the end of the ROM. A text cut off by the end is not added, so
    // the caller has to check how many came back.
    for (size_t at = offset; at < rom.size() && keywords.size() < count; ++at) {
        // The byte with bit 7 set also holds the last character of its text, so the bit is masked
        // off before the lookup: OR is stored as 0x4F, 0xD2, and 0xD2 & 0x7F is 0x52, the R.
        const uint8_t character = rom[at] & 0x7F;
        const auto found = charSet.find(character);
        // A byte with no entry, or with one longer than a single character, becomes "#", so that
        // each ROM byte still adds exactly one character to the text.
        text += (found != charSet.end() && found->second.text.size() == 1) ? found->second.text : "#";
        if (rom[at] & 0x80) {
            keywords.push_back(text);
            text.clear();
        }
    }
    return keywords;
}

// One ROM table and the codes it covers. Its first text belongs to firstCode and the rest follow
// in code order, both ends included.
struct RomKeywordCase {
    const char* rom;
    size_t tableOffset;
    unsigned firstCode;
    unsigned lastCode;
    const CharMap& map;
    const CharMap& romCharacters; // how the ROM writes the keyword's characters
};

TEST(CharacterSetsTest, KeywordsAgreeWithTheRomKeywordTables)
{
    const std::vector<RomKeywordCase> cases = {
        {"48.rom", 0x0096, 165, 255, SpectrumCharMap48(), SpectrumCharMap48()},
        {"zx81.rom", 0x0112, 192, 255, ZX81CharMap(), ZX81CharMap()},
        {"zx80.rom", 0x00BC, 212, 254, ZX80CharMap(), ZX80CharMap()},
    };
    LUMO_REQUIRE_SHARED(romFolder, "roms");
    for (const RomKeywordCase& c : cases) {
        SCOPED_TRACE(c.rom);
        const std::vector<uint8_t> rom = ReadRom(romFolder / c.rom);
        // The range holds both its ends, hence the + 1: 165 to 255 is 91 texts, 192 to 255 is 64
        // and 212 to 254 is 43.
        const std::vector<std::string> keywords =
            ReadRomKeywords(rom, c.tableOffset, c.lastCode - c.firstCode + 1, c.romCharacters);
        // Must hold before the loop, which indexes keywords by code - firstCode without a check of
        // its own.
        ASSERT_EQ(keywords.size(), c.lastCode - c.firstCode + 1);
        for (unsigned code = c.firstCode; code <= c.lastCode; ++code) {
            const std::string& romText = keywords[code - c.firstCode];
            const auto found = c.map.find(static_cast<uint8_t>(code));
            // A code unused in the ROM must be missing from the map as well, and then there is no
            // text to compare.
            if (romText == "?") {
                EXPECT_EQ(found, c.map.end()) << "code " << code;
                continue;
            }
            ASSERT_NE(found, c.map.end()) << "code " << code << " " << romText;
            // Only the characters are compared. The ROM texts are held against the map's text
            // without its spaces, which the map keeps as separate flags.
            EXPECT_EQ(romText, found->second.text) << "code " << code;
        }
    }
}

} // namespace
