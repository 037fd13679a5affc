/*
 * Pins how three converters between UTF-8 and wide strings treat good and malformed text. Two
 * tests run tables of paired byte and unit strings, one decoding the bytes and the other encoding
 * the units, and expect U+FFFD where input is invalid. The rest check a round trip and a converter
 * that leaves surrogates unpaired.
 */
#include "foundation/TextEncoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::wstring Units(std::initializer_list<uint32_t> units)
{
    std::wstring out;
    // One element per value, so a surrogate pair stays two elements even where wchar_t is 32 bits
    // wide.
    for (uint32_t u : units) out.push_back(static_cast<wchar_t>(u));
    return out;
}

std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

struct DecodeCase {
    const char* name;
    std::string utf8;
    std::wstring utf16;
};

TEST(DecodeUtf8, FollowsTheReplacementRules)
{
    // A cut-off but valid prefix gives one U+FFFD: E2 82 could still start a character. ED A0 80
    // gives three, because A0 may not follow ED, so each byte fails alone.
    const DecodeCase cases[] = {
        {"ascii, two-, three- and four-byte", Bytes({0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}),
         Units({0x41, 0xE9, 0xD83D, 0xDE00})},
        {"overlong two-byte lead", Bytes({0xC0, 0x80}), Units({0xFFFD, 0xFFFD})},
        {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), Units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"overlong three-byte", Bytes({0xE0, 0x80, 0x80}), Units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"truncated at the end", Bytes({0xE2, 0x82}), Units({0xFFFD})},
        {"broken sequence keeps the next character", Bytes({0xC3, 0x41}), Units({0xFFFD, 0x41})},
        {"broken three-byte keeps the next lead", Bytes({0xE2, 0x82, 0xC3, 0xA9}), Units({0xFFFD, 0xE9})},
        {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), Units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},
        {"bytes that never lead", Bytes({0xF5, 0xFF, 0x80}), Units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"largest code point", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), Units({0xDBFF, 0xDFFF})},
        {"empty", "", L""},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(utils::Utf8ToWide(c.utf8), c.utf16) << c.name;
    }
}

TEST(WideToUtf8, FollowsTheReplacementRules)
{
    const DecodeCase cases[] = {
        {"surrogate pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), Units({0xD83D, 0xDE00})},
        {"lone low surrogate", Bytes({0xEF, 0xBF, 0xBD}), Units({0xDE00})},
        {"high surrogate at the end", Bytes({0x61, 0xEF, 0xBF, 0xBD}), Units({0x61, 0xD83D})},
        {"high surrogate keeps the next unit", Bytes({0xEF, 0xBF, 0xBD, 0x41}), Units({0xD83D, 0x41})},
        {"two high surrogates then a low one", Bytes({0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}),
         Units({0xD83D, 0xD83D, 0xDE00})},
        {"two and three bytes", Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC}), Units({0xE9, 0x20AC})},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(utils::WideToUtf8(c.utf16), c.utf8) << c.name;
    }
}

TEST(WideToUtf8, RoundTripsEveryBasicPlaneCharacter)
{
    std::wstring all;
    for (uint32_t u = 1; u < 0x10000; ++u) {
        // Lone surrogates are left out because they encode as EF BF BD and would come back as
        // U+FFFD.
        if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<wchar_t>(u));
    }
    EXPECT_EQ(utils::Utf8ToWide(utils::WideToUtf8(all)), all);
}

TEST(WideToUtf8Codecvt, EncodesEachUnitOnItsOwn)
{
    // D83D becomes ED A0 BD and DE00 becomes ED B8 80, where WideToUtf8 joins the pair into F0 9F
    // 98 80.
    EXPECT_EQ(utils::WideToUtf8Codecvt(Units({0xD83D, 0xDE00})), Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
    EXPECT_EQ(utils::WideToUtf8Codecvt(Units({0x41, 0xE9})), Bytes({0x41, 0xC3, 0xA9}));
}

} // namespace
