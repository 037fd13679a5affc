/*
 * Checks the bytes that typed BASIC text becomes: line head, keyword codes, digits with their
 * hidden five-byte numbers, and ENTER. OneLine and Codes build a single line in a new builder and
 * give back nothing when the text is refused. The later tests keep one builder over several calls,
 * to see how lines are numbered and that a refused one leaves no trace.
 */
#include "basictext/BasicProgramBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The codes of the single line `text` becomes (line 10), or nothing when it is refused.
Bytes OneLine(const std::string& text)
{
    BasicProgramBuilder builder;
    std::string error;
    if (builder.AddLine(text, error) != LS_OK) return {};
    return builder.Program();
}

// The codes between the line's four-byte head and its ENTER.
Bytes Codes(const std::string& text)
{
    const Bytes line = OneLine(text);
    // A refused text gives an empty vector, and stepping four bytes into that would be invalid.
    // The shortest line is the four-byte head and the ENTER.
    return line.size() < 5 ? Bytes{} : Bytes(line.begin() + 4, line.end() - 1);
}

TEST(BasicProgramBuilderTest, ClearLineIsTheRomsBytes)
{
    // The length 0x0D is 13: the keyword, five digits, the marker, five value bytes and the ENTER.
    // 25999 is 0x658F, stored low byte first as 0x8F, 0x65.
    EXPECT_EQ(OneLine("CLEAR 25999"),
              (Bytes{0x00, 0x0A, 0x0D, 0x00, 0xFD, '2', '5', '9', '9', '9', 0x0E, 0x00, 0x00, 0x8F, 0x65, 0x00, 0x0D}));
}

TEST(BasicProgramBuilderTest, HiddenNumbers)
{
    struct Case {
        const char* name;
        const char* text;
        Bytes codes;
    };
    // In PRINT'"1"2 the apostrophe opens a quoted part, the double quote then becomes the mark
    // that closes it, and so the 1 gets no hidden number while the 2 does. Each run of digits is a
    // number by itself, which makes 2.5 a 2 and a 5.
    const std::vector<Case> cases = {
        {"two numbers", "POKE 26000,3",
         {0xF4, '2', '6', '0', '0', '0', 0x0E, 0, 0, 0x90, 0x65, 0, ',', '3', 0x0E, 0, 0, 3, 0, 0}},
        {"the largest number", "PRINT 65535", {0xF5, '6', '5', '5', '3', '5', 0x0E, 0, 0, 0xFF, 0xFF, 0}},
        {"none inside double quotes", "PRINT\"v2.0.3\"", {0xF5, '"', 'v', '2', '.', '0', '.', '3', '"'}},
        {"none inside apostrophes", "PRINT'1'", {0xF5, '\'', '1', '\''}},
        {"the other quote character takes over as the closing mark", "PRINT'\"1\"2",
         {0xF5, '\'', '"', '1', '"', '2', 0x0E, 0, 0, 2, 0, 0}},
        {"a full stop ends a run", "PRINT 2.5", {0xF5, '2', 0x0E, 0, 0, 2, 0, 0, '.', '5', 0x0E, 0, 0, 5, 0, 0}},
        {"digits after a letter", "LET A1=0", {0xF1, 'A', '1', 0x0E, 0, 0, 1, 0, 0, '=', '0', 0x0E, 0, 0, 0, 0, 0}},
        {"a REM line keeps its digits", "REM 123", {0xEA, '1', '2', '3'}},
        {"REM only counts as the first code", "PRINT 1:REM 2",
         {0xF5, '1', 0x0E, 0, 0, 1, 0, 0, ':', 0xEA, '2', 0x0E, 0, 0, 2, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Codes(c.text), c.codes) << c.name;
}

TEST(BasicProgramBuilderTest, RefusedLinesAddNothing)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // 65536 is one above the largest number accepted. The 25-digit text would not fit in 64 bits
    // either, so it must be refused and not wrap round to something small.
    for (const Case& c : {Case{"", "Empty BASIC line"}, Case{"PRINT 65536", "Number out of range"},
                          Case{"PRINT 1234567890123456789012345", "Number out of range"}}) {
        BasicProgramBuilder builder;
        std::string error;
        EXPECT_EQ(builder.AddLine(c.text, error), LS_BAD_PARAM) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(builder.Program().empty());
        ASSERT_EQ(builder.AddLine("CLS", error), LS_OK);
        EXPECT_EQ(builder.LastLine(), 10) << "a refused line uses up no number";
    }
}

TEST(BasicProgramBuilderTest, LinesAreNumberedInTens)
{
    BasicProgramBuilder builder;
    std::string error;
    for (const char* text : {"CLS", "PRINT", "STOP"}) ASSERT_EQ(builder.AddLine(text, error), LS_OK);
    EXPECT_EQ(builder.LastLine(), 30);
    // Each length of 2 is one keyword code and its ENTER.
    EXPECT_EQ(builder.Program(),
              (Bytes{0, 10, 2, 0, 0xFB, 0x0D, 0, 20, 2, 0, 0xF5, 0x0D, 0, 30, 2, 0, 0xE2, 0x0D}));
}

} // namespace
