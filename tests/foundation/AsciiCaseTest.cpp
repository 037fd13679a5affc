#include "foundation/AsciiCase.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Only the 26 letters fold: neighbours that differ by the same bit, and letters beyond
// ASCII, keep their case.
TEST(AsciiCase, FoldsOnlyTheAsciiLetters)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"ZXSpectrum48", "zxspectrum48", true},
        {".ZiP", ".zip", true},
        {"", "", true},
        {"@[\\]^", "`{|}~", false},
        {"\xC4", "\xE4", false},
        {"ab", "abc", false},
        {"abc", "ab", false},
    };
    for (const Case& c : cases) EXPECT_EQ(utils::EqualIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(AsciiCase, FoldsUtf16TextTheSameWay)
{
    struct Case {
        std::wstring_view a;
        std::wstring_view b;
        bool equal;
    };
    const Case cases[] = {
        {L"C:\\Games\\A.ZIP:", L"c:\\games\\a.zip:", true},
        {L"\x00C4", L"\x00E4", false},
        // A unit whose low byte is a letter is not that letter.
        {L"\x0141", L"\x0161", false},
        {L"ab", L"a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(utils::EqualIgnoringAsciiCase(c.a, c.b), c.equal);
}

TEST(AsciiCase, ConvertsSingleCharacters)
{
    EXPECT_EQ(utils::AsciiLower('Q'), 'q');
    EXPECT_EQ(utils::AsciiLower('q'), 'q');
    EXPECT_EQ(utils::AsciiLower('@'), '@');
    EXPECT_EQ(utils::AsciiUpper('z'), 'Z');
    EXPECT_EQ(utils::AsciiUpper('{'), '{');
    EXPECT_EQ(utils::AsciiUpper(L'\x00E4'), L'\x00E4');
}

} // namespace
