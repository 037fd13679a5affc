#pragma once
// What every run of the z80test programs (Spectrum tapes that check flags, MEMPTR and
// the undocumented behaviour of every instruction group against CRCs taken from real
// Zilog Z80s) needs, whatever the CPU runs on: the CODE block of the tape, the text the
// program prints through RST 10h, and the failure reports in that text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PinnedRun.h"

namespace lumo::test {

// The code block of a tape: the data that follows a CODE header, and its load address.
struct CodeBlock {
    uint16_t address = 0;
    std::vector<uint8_t> bytes;
};

// A TAP file is a row of blocks, each a little-endian length and that many bytes: a
// flag byte (0 header, 0xFF data), the payload and a checksum. A CODE header has type 3
// and its load address at offset 14.
inline std::optional<CodeBlock> FindCodeBlock(const std::vector<uint8_t>& tap)
{
    bool afterCodeHeader = false;
    CodeBlock code;
    size_t offset = 0;
    while (offset + 2 <= tap.size()) {
        const size_t length = tap[offset] | (tap[offset + 1] << 8);
        offset += 2;
        if (length > tap.size() - offset) return std::nullopt;
        const uint8_t* block = tap.data() + offset;
        offset += length;
        if (length == 19 && block[0] == 0x00) {
            afterCodeHeader = block[1] == 3;
            code.address = static_cast<uint16_t>(block[14] | (block[15] << 8));
        } else if (length >= 2 && block[0] == 0xFF && afterCodeHeader) {
            code.bytes.assign(block + 1, block + length - 1);
            if (code.address + code.bytes.size() > 0x10000) return std::nullopt;
            return code;
        }
    }
    return std::nullopt;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Takes the character codes a program hands to RST 10h as the ROM's print routine
// would: ENTER ends a line, the colour and position controls (0x10 to 0x17) swallow
// their parameter codes (TAB, which the programs use to align their verdicts, becomes a
// blank), and codes outside ASCII print as '?'.
class PrintedText {
public:
    void Print(uint8_t code)
    {
        if (m_parametersToSkip > 0) {
            --m_parametersToSkip;
        } else if (code == 0x0D) {
            m_text += '\n';
        } else if (code >= 0x10 && code <= 0x15) {
            m_parametersToSkip = 1;
        } else if (code == 0x16 || code == 0x17) {
            m_parametersToSkip = 2;
            if (code == 0x17) m_text += ' ';
        } else if (code >= 0x20 && code < 0x80) {
            m_text += static_cast<char>(code);
        } else if (code >= 0x80) {
            m_text += '?';
        }
    }

    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    int m_parametersToSkip = 0;
};

// The report of each failed test: its "FAILED" line with the line after it, which
// holds the CRC found and the one expected.
inline std::vector<std::string> FailureReports(const std::string& output)
{
    std::vector<std::string> reports;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        if (line.find("FAILED") == std::string::npos) continue;
        std::string crcs;
        std::getline(stream, crcs);
        reports.push_back(line + "  " + crcs);
    }
    return reports;
}

// The last line every program prints when all its tests passed.
inline constexpr const char* kAllTestsPassed = "Result: all tests passed.";

struct SuiteProgram {
    const char* name;
    const char* file;
    PinnedRun pinned; // on the machine the test runs it on
};

// Names the case in test listings and failure messages.
inline void PrintTo(const SuiteProgram& value, std::ostream* stream) { *stream << value.name; }

} // namespace lumo::test
