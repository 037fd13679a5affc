// Real programs assembled by this assembler and by Debian's pasmo give the same bytes:
// the sources in tests/fixtures/asm (a sprite routine with its tables, a program of
// macros, conditionals, repeated blocks and included files, and a long generated
// source, made by bench/lumo_bench_assembler --write-source long.asm 2000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Z80AssemblerHarness.h"

namespace {

using zude80::Z80Assembler;
using zude80::test::AssemblerHarness;
using Bytes = std::vector<uint8_t>;

// Assembles each fixture twice, in process through the harness and by running pasmo in a shell,
// and compares the bytes. The pasmo side writes an adapted copy of the fixture into the harness's
// temporary folder and reads the result back from there, so the harness has to outlive that call.
// A file that cannot be opened reads as no bytes; a failed pasmo run gives the same empty result,
// which the test refuses.
Bytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Pasmo closes a REPT block with ENDM; that is the only word its copy changes.
std::string PasmoDialect(const std::string& text)
{
    std::string copy;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; start then lands one past it,
        // which ends the loop, and the copy gains a closing newline.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        const size_t word = line.find_first_not_of(" \t");
        // A word in the first column is a label, so word > 0 leaves it alone.
        if (word != std::string::npos && word > 0 && line.compare(word, 4, "ENDR") == 0) line.replace(word, 4, "ENDM");
        copy += line + "\n";
        start = end + 1;
    }
    return copy;
}

Bytes AssembleWithPasmo(const std::filesystem::path& fixture, const lumo::test::TempFolder& folder)
{
    const std::vector<uint8_t> text = ReadBytes(fixture);
    const std::filesystem::path source = folder / "pasmo.asm";
    const std::filesystem::path output = folder / "pasmo.bin";
    const std::filesystem::path messages = folder / "pasmo.txt";
    // The unnamed stream is closed at the end of this statement, so the copy is complete on disk
    // before pasmo reads it.
    std::ofstream(source, std::ios::binary) << PasmoDialect(std::string(text.begin(), text.end()));
    // The copy lies outside the fixture's folder, so -I names that folder for the files it
    // includes.
    const std::string command = "pasmo -I '" + fixture.parent_path().string() + "' --bin '" + source.string() + "' '" +
                                output.string() + "' >'" + messages.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        const Bytes log = ReadBytes(messages);
        ADD_FAILURE() << command << " failed:\n" << std::string(log.begin(), log.end());
        return {};
    }
    return ReadBytes(output);
}

class PasmoFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(PasmoFixtures, AssembleToTheSameBytes)
{
    LUMO_REQUIRE_TOOL("pasmo");
    const std::filesystem::path fixture = lumo::test::FixturesDir() / "asm" / GetParam();
    AssemblerHarness asm80;
    Z80Assembler::Options options;
    options.source = std::make_shared<DataSource>(fixture.string());
    ASSERT_EQ(asm80.Run(options), LS_OK) << asm80.m_assembler.GetErrorMessage();
    const ByteSpan written = asm80.m_assembler.GetPages().at(0xFF).GetWrittenBytes();
    const Bytes ours(written.data, written.data + written.size);
    const Bytes theirs = AssembleWithPasmo(fixture, asm80.m_folder);
    ASSERT_FALSE(theirs.empty());
    // The comparison stops at the end of the shorter sequence: 3 bytes equal to the first 3 of 5
    // give offset 3.
    const auto [at, _] = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs) << "first difference at offset " << (at - ours.begin()) << " of " << ours.size()
                            << " and " << theirs.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PasmoFixtures, ::testing::Values("sprite.asm", "macros.asm", "long.asm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest wants letters, digits and underscores in a test name, so
                             // "sprite.asm" becomes "sprite".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
