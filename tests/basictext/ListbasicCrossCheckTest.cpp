// A BASIC program written as text is made into a tape by Debian's zmakebas; Debian's
// listbasic (fuse-emulator-utils) and the program's lister list the tape's program, and
// the two listings agree line by line once the differences by design are undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "basictext/BasicListing.h"
#include "support/BasicListingPrinters.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where our listing writes a code differently from listbasic, by design.
struct Difference {
    const char* ours;
    const char* listbasic;
    const char* why;
};
const Difference kDifferences[] = {
    {"\\A", "\\a", "a user-defined graphic is named by the capital letter the tokenizer reads back"},
    {"\\B", "\\b", "the same"},
    {"\\U", "\\u", "the same"},
    {"{UKP}", "`", "the pound sign is a notation, not the code 96 that is ASCII's backtick"},
    {"{C}", "\\*", "the copyright sign is a notation of its own"},
    {"\\143", "\\::", "block graphics are not in the character map, so they show as their decimal code"},
    {"\\137", "\\.'", "the same"},
    {"\\016\\002", "", "control codes in strings are shown as their codes; listbasic leaves them out"},
    {"\\017\\007", "", "the same"},
    {"\\016\\003", "", "the same"},
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The data block of a TAP holding one program: the second block without its flag.
std::optional<Bytes> ProgramOfTap(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const Bytes tap{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (tap.size() < 2) return std::nullopt;
    const size_t header = tap[0] | tap[1] << 8;
    const size_t at = 2 + header;
    if (tap.size() < at + 3) return std::nullopt;
    const size_t length = tap[at] | tap[at + 1] << 8;
    if (length < 2 || tap.size() < at + 2 + length) return std::nullopt;
    return Bytes(tap.begin() + static_cast<ptrdiff_t>(at + 3), tap.begin() + static_cast<ptrdiff_t>(at + 2 + length));
}

class ListbasicCrossCheckTest : public lumo::test::SettingsFixture {};

TEST_F(ListbasicCrossCheckTest, ProgramListsAsListbasicListsIt)
{
    LUMO_REQUIRE_TOOL("zmakebas");
    LUMO_REQUIRE_TOOL("listbasic");
    const std::filesystem::path source = lumo::test::FixturesDir() / "tape" / "listbasic_program.bas";
    lumo::test::TempFolder folder;
    const std::filesystem::path tap = folder / "program.tap";
    ASSERT_TRUE(lumo::test::ToolOutput("zmakebas -a 10 -n xcheck -o '" + tap.string() + "' '" + source.string() + "'"));
    const std::optional<std::string> expected = lumo::test::ToolOutput("listbasic '" + tap.string() + "'");
    ASSERT_TRUE(expected);

    // Lines with several keywords would otherwise be taken for hidden machine code,
    // which listbasic knows nothing of.
    GetSettings().GenShowBasicLinesContainingCode = false;
    const std::optional<Bytes> program = ProgramOfTap(tap);
    ASSERT_TRUE(program);
    std::vector<ListingLine> lines;
    ListBasicProgram(ByteSpan(*program), SpectrumCharMap48(), 0x0E, lines);

    std::istringstream listbasic(*expected);
    std::string theirs;
    size_t index = 0;
    while (std::getline(listbasic, theirs)) {
        ASSERT_LT(index, lines.size()) << "listbasic lists more lines: " << theirs;
        // listbasic puts the line number in five columns, we in four.
        std::istringstream fields(theirs);
        unsigned number = 0;
        fields >> number;
        EXPECT_EQ(lines[index].number, number);
        std::string ours = lines[index].text.substr(4);
        for (const Difference& difference : kDifferences) ReplaceAll(ours, difference.ours, difference.listbasic);
        EXPECT_EQ(ours, theirs.substr(5)) << "line " << number;
        ++index;
    }
    EXPECT_EQ(index, lines.size());
    EXPECT_GE(index, 15u);
}

} // namespace
