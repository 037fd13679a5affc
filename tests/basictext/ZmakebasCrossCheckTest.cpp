// Tokenizes a small listing with the program's tokenizer and with Debian's zmakebas,
// an independent Spectrum BASIC tokenizer, and compares the program bytes line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/SharedData.h"
#include "basictext/BasicTokenizer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ProgramLine {
    unsigned number = 0;
    Bytes codes;
};

// The lines of the listing as number and text, without zmakebas's comment lines.
std::vector<std::pair<unsigned, std::string>> ReadListing(const std::filesystem::path& path)
{
    std::vector<std::pair<unsigned, std::string>> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        lines.emplace_back(static_cast<unsigned>(std::stoul(line.substr(0, space))), line.substr(space + 1));
    }
    return lines;
}

// Splits a raw BASIC program area into lines (number big-endian, length little-endian,
// text ending in ENTER), dropping the ENTER and every hidden number (0x0E and five bytes).
std::vector<ProgramLine> SplitProgram(const Bytes& program)
{
    std::vector<ProgramLine> lines;
    size_t at = 0;
    while (at + 4 <= program.size()) {
        ProgramLine line;
        line.number = program[at] << 8 | program[at + 1];
        const size_t length = program[at + 2] | program[at + 3] << 8;
        at += 4;
        const size_t end = std::min(at + length, program.size());
        for (size_t i = at; i < end; ++i) {
            if (program[i] == 0x0E) {
                i += 5;
            } else if (!(program[i] == 0x0D && i + 1 == end)) {
                line.codes.push_back(program[i]);
            }
        }
        lines.push_back(line);
        at = end;
    }
    return lines;
}

TEST(ZmakebasCrossCheckTest, ProgramBytesAgreeWithZmakebas)
{
    LUMO_REQUIRE_TOOL("zmakebas");
    const std::filesystem::path listing = lumo::test::FixturesDir() / "tape" / "zmakebas_listing.bas";
    lumo::test::TempFolder folder;
    const std::filesystem::path output = folder / "program.bin";
    const std::string command = "zmakebas -r -o '" + output.string() + "' '" + listing.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream file(output, std::ios::binary);
    const Bytes program{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::vector<ProgramLine> expected = SplitProgram(program);
    const auto source = ReadListing(listing);
    ASSERT_EQ(expected.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE(source[i].second);
        EXPECT_EQ(expected[i].number, source[i].first);
        Bytes codes;
        ASSERT_EQ(TokenizeBasicText(SpectrumCharMap48(), source[i].second, codes, MACHINE_ZXSPECTRUM48), LS_OK);
        EXPECT_EQ(codes, expected[i].codes);
    }
}

} // namespace
