/*
 * Checks how BASIC programs, five-byte numbers and variable areas of the Spectrum, ZX81 and ZX80
 * turn into text. Byte areas are written by hand, with Line and Join for whole program lines, then
 * listed and compared as complete vectors, so a missing or extra entry fails as well as a wrong
 * one. Tests that change GetSettings() belong to the fixture class, and their first expectations
 * depend on the settings still having their starting values.
 */
#include "basictext/BasicListing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include "support/BasicListingPrinters.h"
#include "support/SettingsFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<ListingLine>;
using Variables = std::vector<BasicVariable>;

constexpr uint8_t kPrint = 245, kIf = 250, kThen = 203, kGoTo = 236, kRem = 234, kNotEqual = 201;
// Stands between the digits of a number and its five-byte value in a Spectrum line. The ZX81 test
// passes 126 in its place.
constexpr uint8_t kMarker = 0x0E;

// A Spectrum program line: number (big-endian), length (little-endian), codes, ENTER.
Bytes Line(uint16_t number, const Bytes& codes)
{
    // The length counts the ENTER but not the four bytes of number and length: Line(1, {'a'})
    // gives 0, 1, 2, 0, 'a', 13.
    const size_t length = codes.size() + 1;
    Bytes line = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                  static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    line.insert(line.end(), codes.begin(), codes.end());
    line.push_back(0x0D);
    return line;
}

// Takes loose byte runs as well as complete lines, so a case can put a damaged line straight after
// a sound one.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Lines ListSpectrum(const Bytes& program)
{
    // Starting empty matters, because a message without a line number of its own is numbered from
    // the entry before it.
    Lines lines;
    ListBasicProgram(ByteSpan(program), SpectrumCharMap48(), kMarker, lines);
    return lines;
}

class BasicProgramListingTest : public lumo::test::SettingsFixture {};

TEST_F(BasicProgramListingTest, SpectrumLines)
{
    struct Case {
        const char* name;
        Bytes program;
        Lines lines;
    };
    // The digit '5' is followed by the marker and the value 5 in its integer form; those six bytes
    // must leave no trace in the text.
    const Bytes print5 = Line(10, {kPrint, '5', kMarker, 0, 0, 5, 0, 0});
    const std::vector<Case> cases = {
        {"number right-aligned in four and its hidden form left out", print5, {{10, "  10 PRINT 5"}}},
        {"no space after THEN's space before GO TO",
         Line(20, {kIf, 'a', kNotEqual, 'b', kThen, kGoTo, '1', '0'}), {{20, "  20 IF a<>b THEN GO TO 10"}}},
        {"an unlisted code clears the space flag", Line(30, {13, kPrint}), {{30, "  30\\013 PRINT "}}},
        {"a code the map lacks", Line(40, {'a', 128}), {{40, "  40a\\128"}}},
        {"five-digit line number", Line(16383, {'x'}), {{16383, "16383x"}}},
        {"several lines", Join({Line(1, {'a'}), Line(2, {'b'})}), {{1, "   1a"}, {2, "   2b"}}},
        {"fewer than six bytes", Bytes{0, 10, 1, 0, 13}, {}},
        {"a line number of 0x4000 ends the program", Join({Line(5, {'a'}), Line(0x4000, {'b'})}), {{5, "   5a"}}},
        {"trailing bytes too few for a line", Join({Line(5, {'a'}), Bytes{0, 6, 1, 0, 13}}), {{5, "   5a"}}},
        {"0-length line after line 30", Join({Line(30, {'a'}), Bytes{0, 31, 0, 0, 'x', 13}}),
         {{30, "  30a"}, {40, "<<< 0-length line detected >>>"}}},
        {"0-length line in an empty listing", Bytes{0, 31, 0, 0, 'x', 13}, {{0, "<<< 0-length line detected >>>"}}},
        {"Varno's anti-merge line", Join({Line(1, {'a'}), Bytes{0x27, 0x0F, 0xFF, 0xFF, 0x0D, 0x80, 1, 2}}),
         {{1, "   1a"}, {9999, "9999<<< Varno Anti-Merge technology detected >>>"}}},
        {"a line longer than the program, its last byte left out", Bytes{0, 50, 9, 0, kPrint, 'a', 'b', 'c'},
         {{50, "<<< reported line length (9) exceeds remaining BASIC program size (4) >>> PRINT ab"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ListSpectrum(c.program), c.lines) << c.name;
}

TEST_F(BasicProgramListingTest, HiddenNumbersShownOnlyWhenAsked)
{
    const Bytes program =
        Join({Line(10, {kPrint, '5', kMarker, 0, 0, 5, 0, 0, '+', '.', '5', kMarker, 0x80, 0, 0, 0, 0}),
              Line(20, {'1', kMarker, 0, 0})});
    // This must run before the setting is switched on. "  201" is line number 20 followed by the
    // digit 1, with the incomplete number skipped without a message.
    EXPECT_EQ(ListSpectrum(program), (Lines{{10, "  10 PRINT 5+.5"}, {20, "  201"}}));
    GetSettings().GenShowHiddenNumbers = true;
    // The second line's number is cut off by the end of the program area.
    EXPECT_EQ(ListSpectrum(program), (Lines{{10, "  10 PRINT 5[5]+.5[0.500000]"}, {20, "  201[Not Enough FP Data]"}}));
}

TEST_F(BasicProgramListingTest, LinesHoldingCodeAreCut)
{
    // REM, then 212 bytes listing as six distinct keywords and filler.
    Bytes code = {kRem};
    for (uint8_t keyword : {200, 210, 220, 230, 240, 250}) code.push_back(keyword);
    // The size includes the REM and the six keywords already there, so 205 zeros are added. The
    // 212 in the message counts all these codes, but not the ENTER.
    code.resize(212, 0x00);
    const Bytes remLine = Line(10, code);
    // Five distinct keywords are not enough.
    const Bytes fiveKeywords = Line(20, {kPrint, kPrint, 197, 198, 199, 251, 'a', 'b', 'c'});

    EXPECT_EQ(ListSpectrum(remLine), (Lines{{10, "  10 REM [212 bytes of data hidden by Lumoscrive]"}}));
    EXPECT_EQ(ListSpectrum(Line(10, {kPrint, 200, 210, 220, 230, 240, 250})),
              (Lines{{10, "  10 [7 bytes of data hidden by Lumoscrive]"}}))
        << "a line without REM keeps only its number and a space";
    EXPECT_EQ(ListSpectrum(fiveKeywords), (Lines{{20, "  20 PRINT PRINT OR AND <= CLS abc"}}));

    // Setting this to false turns the cutting off, and the same line is now listed code by code.
    GetSettings().GenShowBasicLinesContainingCode = false;
    const Lines full = ListSpectrum(remLine);
    // An assertion, because full[0] is read next.
    ASSERT_EQ(full.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. It spares the test from spelling out all 205 escaped zeros.
    EXPECT_EQ(full[0].text.rfind("  10 REM >= ERASE BRIGHT NEW LIST IF \\000\\000", 0), 0u) << full[0].text;
}

TEST_F(BasicProgramListingTest, ZX81AndZX80Programs)
{
    // ZX81: PRINT 1, the 1 followed by its hidden number after the marker 126.
    Lines zx81;
    // Code 29 is the digit 1, and 0x81 followed by zeros is 1 as a float. Line closes with 0x0D
    // here too, and that last byte does not appear in the listing.
    const Bytes zx81Program = Line(10, {245, 29, 126, 0x81, 0, 0, 0, 0});
    ListBasicProgram(ByteSpan(zx81Program), ZX81CharMap(), 126, zx81);
    EXPECT_EQ(zx81, (Lines{{10, "  10 PRINT 1"}}));

    // ZX80: number, codes, NEWLINE; PRINT "A", then a line cut off by the end of the area.
    Lines zx80;
    const Bytes zx80Program = {0, 10, 244, 1, 38, 1, 118, 0, 20, 38, 118, 0, 30, 39, 40};
    ListZX80BasicProgram(ByteSpan(zx80Program), zx80);
    EXPECT_EQ(zx80, (Lines{{10, "  10 PRINT \"A\""}, {20, "  20A"}, {30, "  30BC"}}));
    zx80.clear();
    ListZX80BasicProgram(ByteSpan(Bytes{0, 10, 38, 118, 0, 20, 39}), zx80);
    EXPECT_EQ(zx80, (Lines{{10, "  10A"}})) << "three bytes are too few for a line";
    zx80.clear();
    // A high byte of 0x40 in the line number ends a ZX80 program too, so nothing is listed even
    // though the line is otherwise complete.
    ListZX80BasicProgram(ByteSpan(Bytes{0x40, 0, 38, 118}), zx80);
    EXPECT_TRUE(zx80.empty());
}

// An added line gets number 0 in an empty listing and otherwise the last number plus ten, kept in
// 16 bits: 65530 + 10 = 65540, which wraps to 4.
TEST(BasicListingTest, AddListingLineCountsOnFromTheLastLine)
{
    Lines lines;
    AddListingLine("first", lines);
    AddListingLine("second", lines);
    lines.push_back({65530, "last"});
    AddListingLine("wraps", lines);
    EXPECT_EQ(lines, (Lines{{0, "first"}, {10, "second"}, {65530, "last"}, {4, "wraps"}}));
}

// ---- Numbers --------------------------------------------------------------------------

// A comma for the decimal point and grouped thousands, in both the C and the C++ locale
// where the machine has such a locale; the C++ one can always be made.
class CommaLocale {
public:
    CommaLocale()
    {
        // Groups of three with this separator would turn 1000000 into 1.000.000, so any formatting
        // that follows the global C++ locale shows up in the results.
        struct Comma : std::numpunct<char> {
            char do_decimal_point() const override { return ','; }
            char do_thousands_sep() const override { return '.'; }
            std::string do_grouping() const override { return "\3"; }
        };
        // The new locale owns the facet, so nothing here deletes it. A locale built this way has
        // no name and therefore leaves the C locale alone, which is why setlocale is called
        // separately below.
        m_previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
        // The first name the machine knows is used. If it knows none, the C locale stays as it was
        // and only the C++ one has the comma.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
        }
    }
    ~CommaLocale()
    {
        // Restoring a named C++ locale also sets the C locale, so LC_NUMERIC is put back to "C"
        // after it, not before.
        std::locale::global(m_previous);
        std::setlocale(LC_NUMERIC, "C");
    }

private:
    // What std::locale::global returned when the comma locale was installed.
    std::locale m_previous;
};

TEST(BasicListingTest, FiveByteNumbersWhateverTheLocale)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* text;
    };
    // A first byte of 0 marks an integer: sign byte, then 16 bits with the low byte first, less
    // 65536 when the sign is 0xFF, so 1 becomes -65535. Otherwise the first byte less 128 is the
    // power of two, and the top bit of the next byte is the sign, standing where the mantissa's
    // leading 1 belongs. For ten, 0x84 gives 16 and 0x20 stands for 0xA0 / 256 = 0.625; 16 x 0.625
    // = 10.
    const std::vector<Case> cases = {
        {"small integer 0", {0, 0, 0, 0, 0}, "0"},
        {"small integer 1", {0, 0, 1, 0, 0}, "1"},
        {"small integer 65535", {0, 0, 0xFF, 0xFF, 0}, "65535"},
        {"small integer -1", {0, 0xFF, 0xFF, 0xFF, 0}, "-1"},
        {"small integer -65535", {0, 0xFF, 1, 0, 0}, "-65535"},
        {"a half", {0x80, 0, 0, 0, 0}, "0.500000"},
        {"one as a float", {0x81, 0, 0, 0, 0}, "1.000000"},
        {"ten", {0x84, 0x20, 0, 0, 0}, "10.000000"},
        {"minus ten", {0x84, 0xA0, 0, 0, 0}, "-10.000000"},
        {"a million, not grouped", {0x94, 0x74, 0x24, 0, 0}, "1000000.000000"},
        {"pi", {0x82, 0x49, 0x0F, 0xDA, 0xA2}, "3.141593"},
        {"too small for six decimals", {0x01, 0, 0, 0, 0}, "0.000000"},
    };
    // Has to stay alive through every check below, including the bracketed forms after the loop.
    const CommaLocale comma;
    // Only a pointer is passed, with no length, so each case must supply all five bytes.
    for (const Case& c : cases) EXPECT_EQ(FormatSinclairNumber(c.bytes.data()), c.text) << c.name;
    // Offset 1 steps over the leading 9. The next call has only four bytes left after it and gets
    // the message instead of a value.
    EXPECT_EQ(FormatHiddenNumber(ByteSpan(Bytes{9, 0x84, 0x20, 0, 0, 0}), 1), "[10.000000]");
    EXPECT_EQ(FormatHiddenNumber(ByteSpan(Bytes{9, 0x84, 0x20, 0, 0}), 1), "[Not Enough FP Data]");
    EXPECT_EQ(FormatHiddenNumber(ByteSpan(), 0), "[Not Enough FP Data]");
}

// ---- Variables --------------------------------------------------------------------------

Variables ListSpectrumVariables(const Bytes& area, MachineType model = MACHINE_ZXSPECTRUM48)
{
    Variables entries;
    // The 48K model gets its own character set, and every other model passed here gets the 128
    // one.
    const CharMap& charMap = model == MACHINE_ZXSPECTRUM48 ? SpectrumCharMap48() : SpectrumCharMap128();
    ListBasicVariables(ByteSpan(area), entries, charMap, model);
    return entries;
}

// One value in float form and one in integer form, so expected texts show "10.000000" beside a
// plain "1".
const Bytes kTen = {0x84, 0x20, 0, 0, 0};
const Bytes kOne = {0, 0, 1, 0, 0};

// Shared by the Spectrum and ZX80 tests; an empty entries list means that the area must yield
// nothing at all.
struct VariablesCase {
    const char* name;
    Bytes area;
    Variables entries;
};

TEST(BasicVariablesListingTest, SpectrumVariables)
{
    // The top three bits of the first byte give the type and the low five the letter: 0x61 is the
    // number a, 0x41 the string a$, 0xE9 the FOR variable i. A long name ends at the character
    // with bit 7 set. The array a(2,2) declares 25 bytes: 1 for the dimension count, 2 x 2 for the
    // sizes and 4 x 5 for the values; with 24 it is left out. A byte of 0x80 ends the area, but
    // entries that are complete are listed without it.
    const std::vector<VariablesCase> cases = {
        {"empty area", {0x80}, {}},
        {"no end marker", {}, {}},
        {"number", Join({{0x61}, kTen, {0x80}}), {{"a", "10.000000"}}},
        {"string", {0x41, 3, 0, 'a', 'b', 'c', 0x80}, {{"a$", "\"abc\""}}},
        {"keywords in a string keep their spaces", {0x42, 2, 0, kPrint, 'x', 0x80}, {{"b$", "\" PRINT x\""}}},
        {"empty string", {0x41, 0, 0, 0x80}, {{"a$", "\"\""}}},
        {"string longer than the area", {0x41, 9, 0, 'a', 0x80}, {{"a$", "\"\""}}},
        {"long name", Join({{0xA1, 'b', '1' | 0x80}, kOne, {0x80}}), {{"ab1", "1"}}},
        {"long name without its last character", Join({{0xA1, 'b', '1'}, kOne}), {}},
        {"number array a(2,2), last subscript fastest",
         Join({{0x81, 25, 0, 2, 2, 0, 2, 0}, kOne, kTen, kOne, kTen, {0x80}}),
         {{"a(1,1)", "1"}, {"a(1,2)", "10.000000"}, {"a(2,1)", "1"}, {"a(2,2)", "10.000000"}}},
        {"number array with a wrong total length", Join({{0x81, 24, 0, 2, 2, 0, 2, 0}, kOne, kTen, kOne, kTen, {0x80}}),
         {}},
        {"array of no dimensions", {0x81, 1, 0, 0, 0x80, 0x80}, {}},
        {"character array b$(2,3)", {0xC2, 11, 0, 2, 2, 0, 3, 0, 'a', 'b', 'c', 'd', 'e', 'f', 0x80},
         {{"b$(1,1)", "\"a\""}, {"b$(1,2)", "\"b\""}, {"b$(1,3)", "\"c\""}, {"b$(2,1)", "\"d\""},
          {"b$(2,2)", "\"e\""}, {"b$(2,3)", "\"f\""}}},
        {"FOR variable", Join({{0xE9}, kOne, kTen, kOne, {20, 0, 2}, {0x80}}),
         {{"i", "FOR 1 TO 10.000000 STEP 1 @ line 20:2"}}},
        {"FOR variable without its statement byte", Join({{0xE9}, kOne, kTen, kOne, {20, 0}}),
         {{"i", "FOR 1 TO 10.000000 STEP 1 @ line 20"}}},
        {"FOR variable too short", Join({{0xE9}, kOne, kTen, kOne, {20}}), {}},
        {"types 0 and 1 end the listing", Join({{0x61}, kOne, {0x21}, kOne, {0x61}, kOne}), {{"a", "1"}}},
        {"a short number ends the listing", {0x61, 0, 0, 1, 0}, {}},
    };
    for (const VariablesCase& c : cases) EXPECT_EQ(ListSpectrumVariables(c.area), c.entries) << c.name;
    // The 16K model must read the statement byte as the 48K does. at(0) throws if the listing is
    // empty, where operator[] would read past the end.
    EXPECT_EQ(ListSpectrumVariables(Join({{0xE9}, kOne, kTen, kOne, {20, 0, 2}}), MACHINE_ZXSPECTRUM16).at(0).value,
              "FOR 1 TO 10.000000 STEP 1 @ line 20:2");
}

TEST(BasicVariablesListingTest, ZX81Variables)
{
    // ZX81 letters are codes 38 ('A') on; a string holding the code for "A" and PRINT.
    Variables entries;
    // Letters are the low five bits plus 32, so 0x66 gives 38, which is A. The FOR entry has no
    // statement byte here; taking the 0x80 after its line number for one would add ":128" to the
    // text.
    const Bytes area = Join({{0x66}, kOne,                    // A
                             {0x47, 2, 0, 38, 245},           // B$
                             {0xA6, 39, 40 | 0x80}, kTen,     // ABC
                             {0xEB}, kOne, kTen, kOne, {20, 0}, // FOR F
                             {0x80}});
    ListBasicVariables(ByteSpan(area), entries, ZX81CharMap(), MACHINE_ZX81);
    EXPECT_EQ(entries, (Variables{{"A", "1"},
                                  {"B$", "\"A PRINT \""},
                                  {"ABC", "10.000000"},
                                  {"F", "FOR 1 TO 10.000000 STEP 1 @ line 20"}}));
}

TEST(BasicVariablesListingTest, ZX80Variables)
{
    // The type bits mean other things than on the Spectrum: 0x46 starts a long name, 0x86 a string
    // and 0xA6 an integer array. Values are two bytes, low byte first. A string has no length and
    // runs to code 1, so without that code it is dropped. The array's size byte is its highest
    // subscript: 2 gives A(0) to A(2). FOR holds value, limit and line, with no step.
    const std::vector<VariablesCase> cases = {
        {"integer", {0x66, 0xFF, 0xFF, 0x80}, {{"A", "-1"}}},
        {"long name", {0x46, 39, 40 | 0x80, 10, 0, 0x80}, {{"ABC", "10"}}},
        {"string up to its terminator", {0x86, 38, 244, 1, 0x80}, {{"A$", "\"A PRINT \""}}},
        {"string without a terminator", {0x86, 38, 39, 40}, {}},
        {"integer array", {0xA6, 2, 1, 0, 2, 0, 3, 0, 0x80}, {{"A(0)", "1"}, {"A(1)", "2"}, {"A(2)", "3"}}},
        {"integer array cut short", {0xA6, 2, 1, 0, 2, 0, 3}, {}},
        {"FOR variable", {0xE6, 1, 0, 10, 0, 30, 0, 0x80}, {{"A", "FOR 1 TO 10 @ line 30"}}},
        {"unknown type ends the listing", {0x26, 1, 0, 0x66, 1, 0}, {}},
    };
    for (const VariablesCase& c : cases) {
        Variables entries;
        ListZX80BasicVariables(ByteSpan(c.area), entries, ZX80CharMap());
        EXPECT_EQ(entries, c.entries) << c.name;
    }
}

} // namespace
