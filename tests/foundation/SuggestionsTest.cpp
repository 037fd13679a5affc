/*
 * Checks the edit distance between two words and the "Did you mean" hint built from close
 * candidates. The distance cases fix what counts as one edit; the hint cases fix which candidates
 * are close enough, how they are listed and how the hint joins an existing message. When nothing
 * is close, the message must stay untouched.
 */
#include "foundation/Suggestions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Inserting, deleting and replacing a byte cost 1 each, and case matters: "ld" to "LD" is 2. A
// swap has no discount.
TEST(EditDistance, CountsSingleByteEdits)
{
    struct Case {
        const char* a;
        const char* b;
        size_t distance;
    };
    const Case cases[] = {
        {"LD", "LDX", 1},     {"", "ABC", 3},       {"ABC", "", 3},    {"kitten", "sitting", 3},
        {"LDX", "LDIR", 2},   {"flaw", "lawn", 2},  {"same", "same", 0}, {"ld", "LD", 2},
        {"", "", 0},          {"abc", "cba", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utils::EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        // Swapping the arguments must not change the distance.
        EXPECT_EQ(utils::EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(SuggestSimilar, AppendsTheCloseCandidates)
{
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        std::string input;
        std::string message;
        bool suggested;
        std::string result;
    };
    const std::string prefix = "Unrecognised directive or mnemonic 'LDX'";
    const std::string prefixed = "Unrecognised directive or mnemonic 'LDX'. Did you mean LD?";
    // Distance 2 is too far for the three-byte "LDX" and "LDIR", but close enough for the six-byte
    // "DEFNIE" and "DEFINE".
    const Case cases[] = {
        {"one match", {"LD", "LDIR", "JP"}, "ldx", prefix, true, prefixed},
        {"empty message", {"LD", "LDIR", "JP"}, "ldx", "", true, "Did you mean LD?"},
        {"several matches", {"LD", "LDD", "JP"}, "LDX", "", true, "Did you mean one of the following? LD, LDD"},
        {"prefix rule", {"INCBIN"}, "inc", "", true, "Did you mean INCBIN?"},
        {"no prefix rule under 3 bytes", {"DEFB"}, "DE", "x", false, "x"},
        {"nothing close", {"JP", "CALL"}, "LDX", "x", false, "x"},
        {"listed in upper case, in order", {"plus2", "48k", "plus2a"}, "PLUS2X", "", true,
         "Did you mean one of the following? PLUS2, PLUS2A"},
        {"longer input gets a wider threshold", {"DEFINE"}, "DEFNIE", "", true, "Did you mean DEFINE?"},
        {"no candidates", {}, "LD", "x", false, "x"},
    };
    for (const Case& c : cases) {
        // The hint is written into the argument, so each case works on a copy.
        std::string message = c.message;
        EXPECT_EQ(utils::SuggestSimilar(c.candidates, c.input, message), c.suggested) << c.name;
        EXPECT_EQ(message, c.result) << c.name;
    }
}

// The candidate equals the input both times, so only the length decides: 32 bytes is accepted and
// 33 refused.
TEST(SuggestSimilar, IgnoresInputsLongerThan32Bytes)
{
    const std::string input32(32, 'A');
    std::string message;
    EXPECT_TRUE(utils::SuggestSimilar({input32}, input32, message));
    EXPECT_EQ(message, std::string("Did you mean ").append(input32).append("?"));

    std::string unchanged = "m";
    const std::string input33(33, 'A');
    EXPECT_FALSE(utils::SuggestSimilar({input33}, input33, unchanged));
    EXPECT_EQ(unchanged, "m");
}

} // namespace
