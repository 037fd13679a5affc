// The ten built-in snippets a fresh configuration offers to breakpoints.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "foundation/DefaultSnippets.h"
#include "foundation/Settings.h"

namespace {

// Both views refer to string literals, which last for the whole program.
struct ExpectedSnippet {
    std::string_view name;
    // Empty means that the code is not compared by the table test; only the name is.
    std::string_view code;
};

// Snippet 4 is checked on its own below.
const ExpectedSnippet kExpected[] = {
    {"Select A Random Game From Archive",
     "-- Snippet 1\n-- Select a random game from the archive configured in Options->General\n"
     "lums.load_from_archive()\n"},
    {"Fill Screen With 255s",
     "-- Snippet 2\n-- Fill screen with 255s. Sometimes useful when working out how sprites are being drawn and "
     "erased.\nfor i=16384,16384+6143 do\n  lums.poke(i,255)\nend"},
    {"Select Spectrum 48K", "-- Snippet 3\n-- Switch to the Spectrum 48K\nlums.create_machine(\"48k\")\n"},
    {"Print Address And r/w Value (Breakpoints)", ""},
    {"<Empty>", "-- Snippet 5\n"},
    {"<Empty>", "-- Snippet 6\n"},
    {"<Empty>", "-- Snippet 7\n"},
    {"<Empty>", "-- Snippet 8\n"},
    {"<Empty>", "-- Snippet 9\n"},
    {"<Empty>", "-- Snippet 10\n"},
};

// Overwrites each entry with text that matches no default, so an entry that DefaultSnippets
// skipped would still read "user title" and fail.
SnippetSet EditedSnippets()
{
    SnippetSet snippets;
    for (Snippet& snippet : snippets.entries) {
        snippet = {"user title", "print('user code')"};
    }
    return snippets;
}

TEST(SettingsSnippetsTest, DefaultsReplaceEveryNameAndCode)
{
    SnippetSet snippets = EditedSnippets();
    DefaultSnippets(snippets);
    // The index starts at 0 but the snippet texts number from 1, so entries[3] is reported as
    // snippet 4.
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        SCOPED_TRACE("snippet " + std::to_string(i + 1));
        EXPECT_EQ(snippets.entries[i].name, kExpected[i].name);
        if (!kExpected[i].code.empty()) {
            EXPECT_EQ(snippets.entries[i].code, kExpected[i].code);
        }
    }
    EXPECT_TRUE(snippets.changed);
}

// Cuts the text into header, comment block and print line, and checks the block's shape and
// length, not its wording.
TEST(SettingsSnippetsTest, PrintSnippetIsSixCommentsAndOnePrintLine)
{
    SnippetSet snippets = EditedSnippets();
    DefaultSnippets(snippets);
    const std::string& code = snippets.entries[3].code;
    const std::string_view header = "-- Snippet 4\n";
    ASSERT_EQ(code.substr(0, header.size()), header);
    const std::string body = code.substr(header.size());
    // Counts the characters after the 13-character header, newline included.
    EXPECT_EQ(body.size(), 705u);

    const std::string_view printLine = "print(\"PC:\"..lums.eval(\"pc\")..\", mem/port address:\"..lums.eval("
                                       "\"@addr\")..\", R/W value:\"..lums.eval(\"@rw\"))";
    // Guards the unsigned subtraction below, which would wrap on a shorter body and make substr
    // throw.
    ASSERT_GE(body.size(), printLine.size());
    EXPECT_EQ(body.substr(body.size() - printLine.size()), printLine);

    const std::string comments = body.substr(0, body.size() - printLine.size());
    size_t lines = 0;
    // Each pass consumes one line with its newline, so the block must end in a newline right
    // before the print line.
    for (size_t start = 0; start < comments.size(); ++lines) {
        EXPECT_EQ(comments.compare(start, 3, "-- "), 0) << "comment line " << lines + 1;
        const size_t end = comments.find('\n', start);
        // Without this stop, npos + 1 would wrap to 0 and the loop would start over endlessly.
        ASSERT_NE(end, std::string::npos);
        start = end + 1;
    }
    EXPECT_EQ(lines, 6u);
}

} // namespace
