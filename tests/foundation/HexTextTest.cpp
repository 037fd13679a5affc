/*
 * Compares the helpers for hex digits, paged addresses, character classes, trimming, fixed-width
 * fields and line splitting with literal results. Many tests loop over a table of input and
 * expected value, so a new case is one more row. The line-splitting tests share a helper that
 * turns the callback interface into a vector of strings. No state passes from one test to the
 * next.
 */
#include "foundation/HexText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(HexText, FormatsFixedWidthUpperCase)
{
    const std::pair<std::string, std::string> cases[] = {
        {utils::Hex2(0x00), "00"},         {utils::Hex2(0xAF), "AF"},
        {utils::Hex4(0x00AF), "00AF"},     {utils::Hex4(0xFFFF), "FFFF"},
        {utils::Hex8(0x12345678), "12345678"}, {utils::Hex8(0x0000000A), "0000000A"},
        {utils::DollarHex2(7), "$07"},     {utils::DollarHex4(0xC000), "$C000"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(HexText, FormatsPagedAddresses)
{
    struct Case {
        PagedAddress address;
        const char* expected;
    };
    // The fields are the address, the RAM page and the ROM id, with 0xFF for none: page 5 without
    // a ROM gives "$05:C000", and with neither the prefix and its colon are left out.
    const Case cases[] = {
        {{0x0038, 0xFF, 2}, "$02:0038"},
        {{0xC000, 5, 0xFF}, "$05:C000"},
        {{0xC000, 0xFF, 0xFF}, "$C000"},
        {{0x0000, 5, 0}, "$00:0000"}, // the ROM id wins over the RAM page
        {PagedAddress{}, "$0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(utils::FormatPagedAddress(c.address), c.expected);
}

TEST(HexText, ReplacesControlAndNonAsciiBytes)
{
    EXPECT_EQ(utils::ReplaceControlChars("a\tb"), "a?b");
    // Replacement goes byte by byte, so one two-byte UTF-8 letter becomes two question marks.
    EXPECT_EQ(utils::ReplaceControlChars("\xC3\xA9"), "??");
    EXPECT_EQ(utils::ReplaceControlChars("\x7F~ "), "\x7F~ ");
    // The explicit length keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(utils::ReplaceControlChars(std::string("\0x", 2)), "?x");
}

TEST(HexText, KnowsAsciiLetters)
{
    for (char c : std::string("AZaz")) EXPECT_TRUE(utils::IsAsciiLetter(c)) << c;
    // The first four characters are the direct neighbours of A, Z, a and z, so a bound that is off
    // by one fails here.
    for (char c : std::string("@[`{09 \xC3")) EXPECT_FALSE(utils::IsAsciiLetter(c)) << c;
}

TEST(HexText, ReadsHexDigitsOfEitherCase)
{
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                                          {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}};
    for (const auto& [c, value] : cases) EXPECT_EQ(utils::HexDigitValue(c), value) << c;
}

TEST(HexText, TrimsWhiteSpaceOnlyAtTheEnds)
{
    const std::pair<std::string, std::string> cases[] = {
        {" \t\r\n\v\fTitle: A  B\f\v\n\r\t ", "Title: A  B"},
        {"   ", ""},
        {"", ""},
        // Control characters outside the white-space run stay.
        {"\x08x\x0E", "\x08x\x0E"},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(utils::TrimWhiteSpace(text), trimmed) << text;
}

TEST(HexText, ReadsFixedFieldsUpToZeroOrWidth)
{
    const uint8_t padded[] = {'M', 'a', 'n', 'i', 'c', 0, 'x', 'y'};
    const uint8_t full[] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(utils::StringFromFixedField(padded, sizeof padded), "Manic");
    // No zero lies within the first three bytes, so the width ends the field and 'D' stays out.
    EXPECT_EQ(utils::StringFromFixedField(full, 3), "ABC");
    EXPECT_EQ(utils::StringFromFixedField(full, 0), "");
}

// Collects the lines as owned strings and checks that the index counts up from 0. The callback
// returns false, which ends the walk, once stopAfter lines are in; as it tests after adding, even
// a stopAfter of 0 would keep one line.
std::vector<std::string> Lines(std::string_view text, size_t stopAfter = SIZE_MAX)
{
    std::vector<std::string> lines;
    utils::ForEachLine(ByteSpan(text), [&](std::string_view line, size_t index) {
        EXPECT_EQ(index, lines.size());
        lines.emplace_back(line);
        return lines.size() < stopAfter;
    });
    return lines;
}

TEST(ForEachLine, SplitsAtEveryKindOfLineEnd)
{
    using L = std::vector<std::string>;
    // CR LF is one line end, but LF CR is two. In "x\n\r\ny" the LF ends "x", the CR LF ends an
    // empty line, and "y" follows. A line end that closes the text opens no further line.
    const std::pair<std::string_view, L> cases[] = {
        {"a\r\nb\rc\n\nd", L{"a", "b", "c", "", "d"}},
        {"", L{}},
        {"one", L{"one"}},
        {"one\n", L{"one"}},
        {"one\r\n", L{"one"}},
        {"\n", L{""}},
        {"\n\r", L{"", ""}},
        {"x\n\r\ny", L{"x", "", "y"}},
        {"x\r", L{"x"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Lines(text), expected) << text;
}

TEST(ForEachLine, StopsWhenTheCallbackSaysSo)
{
    EXPECT_EQ(Lines("a\nb\nc", 2), (std::vector<std::string>{"a", "b"}));
}

} // namespace

namespace {

TEST(LowerHex, WritesAsFewOrExactlyTwoLowerCaseDigits)
{
    EXPECT_EQ(utils::LowerHex(0), "0");
    EXPECT_EQ(utils::LowerHex(0x1F), "1f");
    EXPECT_EQ(utils::LowerHex(0xFFFFFFFFFFFFFFFFull), "ffffffffffffffff");
    EXPECT_EQ(utils::LowerHex2(0x0A), "0a");
    EXPECT_EQ(utils::LowerHex2(0xC5), "c5");
    EXPECT_STREQ(utils::TrueFalse(true), "true");
    EXPECT_STREQ(utils::TrueFalse(false), "false");
}

} // namespace
