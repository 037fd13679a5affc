/*
 * Checks how typed text is split into a machine's character and keyword codes, and how it looks
 * once normalised. Most tests are tables of text and expected codes run through ExpectTokens, with
 * the character map and the machine type passed as a pair. The last ones call the tokenizer
 * directly with small maps of their own, to see what happens when a map lacks the space or the
 * question mark.
 */
#include "basictext/BasicTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TokenCodes = std::vector<uint8_t>;

struct TokenizeCase {
    const char* name;
    std::string text;
    TokenCodes codes;
};

void ExpectTokens(const CharMap& map, MachineType model, const std::vector<TokenizeCase>& cases)
{
    for (const TokenizeCase& c : cases) {
        // Starting with a code in the vector shows that old contents are replaced and not added
        // to, even for the empty text.
        TokenCodes codes = {0xAA}; // the output is emptied first
        EXPECT_EQ(TokenizeBasicText(map, c.text, codes, model), LS_OK) << c.name;
        EXPECT_EQ(codes, c.codes) << c.name << ": \"" << c.text << "\"";
    }
}

TEST(BasicTokenizerTest, SpectrumKeywordsAndSpaces)
{
    // One space on each side of a keyword such as PRINT goes, because listing the keyword puts it
    // back; a second space is kept as code 32. Operators such as <= are listed without spaces, so
    // theirs stay. A letter just before a keyword, or a letter or digit just after it, leaves the
    // characters as they are: TOTAL, TO1 and a<=b. OPEN # may touch the 4, since it ends in #.
    ExpectTokens(SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, {
        {"lower-case keyword", "print 10", {245, 49, 48}},
        {"spaces on both sides absorbed", "10 PRINT X", {49, 48, 245, 88}},
        {"only one space absorbed on each side", "1  PRINT  X", {49, 32, 245, 32, 88}},
        {"keyword before a string", "LOAD \"\"", {239, 34, 34}},
        {"keyword with a space inside", "go to 10", {236, 49, 48}},
        {"the Spectrum has no GOTO", "GOTO 10", {71, 79, 84, 79, 32, 49, 48}},
        {"keyword followed by a letter is a word", "TOTAL", {84, 79, 84, 65, 76}},
        {"keyword followed by a digit is not a keyword", "TO1", {84, 79, 49}},
        {"a keyword ending in # may touch a digit", "OPEN #4", {211, 52}},
        {"no keyword right after a letter", "a<=b", {97, 60, 61, 98}},
        {"operator keyword keeps its spaces", "a <= b", {97, 32, 199, 32, 98}},
        {"keyword after a digit", "1<>(2)", {49, 201, 40, 50, 41}},
        {"an operator keyword touching a digit stays characters", "1<>2", {49, 60, 62, 50}},
        {"first matching keyword wins", "INKEY$", {166}},
        {"single characters keep their case", "Ab", {65, 98}},
        {"keyword at the end of the text", "x:CLS", {120, 58, 251}},
        {"the empty text", "", {}},
    });
}

TEST(BasicTokenizerTest, SpectrumQuotesAndBackticks)
{
    // Backticks switch keyword matching and leave no code of their own. A closing quote always
    // turns matching on and does not just flip it: in "`" PRINT the opening quote turns it off,
    // the backtick turns it on, and a flip at the closing quote would lose the PRINT.
    ExpectTokens(SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, {
        {"no keywords inside quotes", "PRINT \"PRINT\"", {245, 34, 80, 82, 73, 78, 84, 34}},
        {"backticks switch keywords on inside quotes", "PRINT \"`PRINT`\"", {245, 34, 245, 34}},
        {"keywords in quotes keep their spaces", "\"` PRINT `\"", {34, 32, 245, 32, 34}},
        {"keywords back on after the closing quote whatever the backticks did",
         "\"`\" PRINT", {34, 34, 245}},
        {"backtick switches keywords off", "`PRINT` PRINT", {80, 82, 73, 78, 84, 245}},
        {"keyword after a letter inside quotes when switched on", "\"A`OR`\"", {34, 65, 197, 34}},
    });
}

TEST(BasicTokenizerTest, SpectrumAbbreviationsNotationsAndUnknownCharacters)
{
    // The full stop of an abbreviation is used up with it, so P. gives only the letter P.
    // Notations such as {UKP} obey the rule about a following digit, which is why {UKP}5 is taken
    // character by character. The line feed has an entry in the 48K map and so keeps its code 10,
    // while a tab has none and becomes a question mark.
    ExpectTokens(SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, {
        {"abbreviated keyword", "PR.", {245}},
        {"one letter abbreviates to the letter", "P.", {80}},
        {"lower-case one letter abbreviation", "p.", {80}},
        {"abbreviation followed by more text", "GO.10", {236, 49, 48}},
        {"a full stop after a digit is a character", "2.5", {50, 46, 53}},
        {"user-defined graphic notation", "\\A ", {144, 32}},
        {"lower-case graphic notation", "\\u", {164}},
        {"pound notation", "{UKP}", {96}},
        {"a notation touching a digit stays characters", "{UKP}5", {123, 85, 75, 80, 125, 53}},
        {"unknown byte becomes a question mark", "\xE9", {63}},
        {"tab becomes a question mark", "\t", {63}},
        {"line feed is a code of its own", "\n", {10}},
    });
}

TEST(BasicTokenizerTest, Spectrum128Keywords)
{
    ExpectTokens(SpectrumCharMap128(), MACHINE_ZXSPECTRUM128, {
        {"PLAY", "PLAY \"a\"", {164, 34, 97, 34}},
        {"SPECTRUM", "spectrum", {163}},
    });
    // The 48K set has graphics where the 128 has keywords.
    ExpectTokens(SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, {{"no PLAY on the 48K", "PLAY", {80, 76, 65, 89}}});
}

TEST(BasicTokenizerTest, ZX81AndZX80)
{
    // A small a gives 38, the code of A, and not 166, the inverse letter that the map writes as
    // "a". The quote image is matched like a keyword, so inside a string three quotes stay three
    // codes 11 unless a backtick has switched matching on. The question mark for a missing
    // character is code 15 in this set.
    ExpectTokens(ZX81CharMap(), MACHINE_ZX81, {
        {"keyword and an upper-cased letter", "print a", {245, 38}},
        {"three quotes make the quote image", "\"\"\"", {192}},
        {"two quotes stay quotes", "\"\"", {11, 11}},
        {"no quote image inside a string", "\"A\"\"\"B\"", {11, 38, 11, 11, 11, 39, 11}},
        {"quote image inside a string with keywords on", "\"A`\"\"\"`B\"", {11, 38, 192, 39, 11}},
        {"the ZX81 spells GOTO as one word", "GOTO 10", {236, 29, 28}},
        {"pound sign", "\xA3", {12}},
        {"a character the set lacks", "!", {15}},
    });
    // The ZX80 map has the quote twice, as 1 and as the keyword 212; typed text must give 1.
    ExpectTokens(ZX80CharMap(), MACHINE_ZX80, {
        {"keyword and an upper-cased letter", "print a", {244, 38}},
        {"quote is the first double quote code", "\"A\"", {1, 38, 1}},
        {"ZX80 spelling of RANDOMISE", "RANDOMISE", {239}},
    });
}

TEST(BasicTokenizerTest, JupiterHasNoKeywords)
{
    // Spaces are all kept, as there is no keyword beside them to absorb one.
    ExpectTokens(JupiterCharMap(), MACHINE_JUPITERACE, {{"plain text", ": sq dup * ;", {58, 32, 115, 113, 32, 100, 117, 112, 32, 42, 32, 59}}});
}

TEST(BasicTokenizerTest, MapWithoutSpaceIsRefused)
{
    // This map has the letter of the text but no space, so the space alone is the reason for the
    // refusal.
    CharMap noSpace = {{65, CharMapEntry{"A"}}};
    TokenCodes codes = {1, 2};
    EXPECT_EQ(TokenizeBasicText(noSpace, "A", codes, MACHINE_ZXSPECTRUM48), LS_BAD_PARAM);
    EXPECT_TRUE(codes.empty());

    // On a refusal the two functions differ: TokenizeBasicText empties its output, while
    // NormalizeBasicText leaves its own untouched.
    std::string out = "unchanged";
    EXPECT_EQ(NormalizeBasicText(noSpace, "A", out, MACHINE_ZXSPECTRUM48), LS_BAD_PARAM);
    EXPECT_EQ(out, "unchanged");
}

TEST(BasicTokenizerTest, MapWithoutQuestionMarkDropsUnknownCharacters)
{
    // With no question mark to put in its place, the "!" leaves no code and the call still
    // succeeds.
    CharMap map = {{32, CharMapEntry{" "}}, {65, CharMapEntry{"A"}}};
    TokenCodes codes;
    EXPECT_EQ(TokenizeBasicText(map, "A!A", codes, MACHINE_ZXSPECTRUM48), LS_OK);
    EXPECT_EQ(codes, (TokenCodes{65, 65}));
}

TEST(BasicTokenizerTest, NormalizeBasicText)
{
    struct Case {
        const CharMap& map;
        MachineType model;
        std::string text;
        std::string normalized;
    };
    // Of the two spaces in "print  a" one is absorbed and comes back with PRINT, and the other is
    // kept, so the text still has two. In front of CODE the space is absorbed but not put back,
    // since the 48K lists that keyword with a space after it only. The ZX80 semicolon comes back
    // bare, without the space that keyword code 215 would add.
    const std::vector<Case> cases = {
        {SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, "print a", "PRINT a"},
        {SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, "print  a", "PRINT  a"},
        {SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, "10 if a<>b then go to 10", "10 IF a<>b THEN GO TO 10"},
        {SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, "load \"\" code", "LOAD \"\"CODE "},
        {SpectrumCharMap48(), MACHINE_ZXSPECTRUM48, "ra.", "RANDOMIZE "},
        {ZX81CharMap(), MACHINE_ZX81, "print a$", "PRINT A$"},
        {ZX80CharMap(), MACHINE_ZX80, "print a;b", "PRINT A;B"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(NormalizeBasicText(c.map, c.text, out, c.model), LS_OK);
        EXPECT_EQ(out, c.normalized) << c.text;
    }
}

} // namespace
