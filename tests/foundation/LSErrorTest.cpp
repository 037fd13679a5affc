/*
 * Checks the status codes' two lookups: the message for a code, and the table of script names
 * indexed by code. The table must run in code order without gaps and end with a null name.
 */
#include "foundation/LSError.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(StatusToString, GivesTheMessageOfEveryCode)
{
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "Ok"},
        {5, "Could not open file"},
        {14, "Can't create machine"},
        {18, "General rzx generation error"},
        {21, "No machine available"},
        {33, "Object is read-only"},
        {37, "Prohibited"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusToString(static_cast<LSError>(c.value)), c.text) << c.value;
    }
}

TEST(StatusToString, ValuesOutOfRangeAreReadAsUnsigned)
{
    EXPECT_EQ(StatusToString(static_cast<LSError>(38)), "Status out of range (38)");
    // The number is printed as unsigned 32-bit, so -1 shows as 4294967295.
    EXPECT_EQ(StatusToString(static_cast<LSError>(-1)), "Status out of range (4294967295)");
}

TEST(StatusScriptNames, ListEveryCodeOnceInOrderAndEndWithNull)
{
    std::set<std::string> names;
    for (int32_t i = 0; i < LS_TOTAL; ++i) {
        // ASSERT stops the test here, because building a std::string from a null name below would
        // be undefined.
        ASSERT_NE(kStatusScriptNames[i].name, nullptr);
        EXPECT_EQ(kStatusScriptNames[i].value, i);
        EXPECT_TRUE(names.insert(kStatusScriptNames[i].name).second) << kStatusScriptNames[i].name;
        // rfind with position 0 matches only at the start, so a result of 0 would mean the code
        // has no message.
        EXPECT_NE(StatusToString(static_cast<LSError>(i)).rfind("Status out of range", 0), 0u);
    }
    EXPECT_EQ(kStatusScriptNames[LS_TOTAL].name, nullptr);
    EXPECT_STREQ(kStatusScriptNames[33].name, "read_only");
    EXPECT_STREQ(kStatusScriptNames[37].name, "prohibited");
    EXPECT_STREQ(kStatusScriptNames[5].name, "error_opening_file");
}

} // namespace
